#include "cutting/loudness.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "frame/process.h"
#include "frame/settings.h"
#include "support/support.h"

namespace bw {
namespace {

const char* const NOT_MEASURED = "Volume konnte nicht bestimmt werden.";

// The last value that is not blank counts, and the gain is -23 minus that value: -18.5 gives
// -4.5dB, -30.2 gives 7.2dB. A value of exactly -23 needs no gain and ends in the same "1.0" with
// message as a missing one.
TEST(NormVolumeFromOutput, LastValueDecides) {
  struct Case {
    const char* output;
    const char* norm_vol;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"-70.000000\n-25.300000\n-18.500000\n", "-4.5dB", ""},
      {"-30.2\n", "7.2dB", ""},
      {"-20.0\n", "-3.0dB", ""},
      {"-25.0\n\n   \n-21.072  \r\n\n", "-1.928dB", ""},
      {"-21.5\r-22.5", "-0.5dB", ""},
      {"-23.000000\n", "1.0", NOT_MEASURED},
      {"", "1.0", NOT_MEASURED},
      // ebur128 gives -70 when it measured nothing: no 47 dB boost.
      {"-70.000000\n-70.000000\n\n", "1.0", NOT_MEASURED},
      {"-20.0\n-70.000000\n", "1.0", NOT_MEASURED},
  };
  for (const auto& c : cases) {
    const auto result = norm_volume_from_output(c.output);
    EXPECT_EQ(result.norm_vol, c.norm_vol) << c.output;
    EXPECT_EQ(result.error, c.error) << c.output;
  }
}

std::string make_audio(const test::ScratchDir& dir, const std::string& name, const std::string& source) {
  const std::string path = dir / name;
  const auto made = run_capture({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-t", "3", "-c:a", "ac3", path});
  EXPECT_TRUE(made && made->status == 0);
  return path;
}

TEST(GetNormVolume, MeasuresAGeneratedToneUnderAnyName) {
  test::ScratchDir dir;
  Config config;
  const std::string tone = make_audio(dir, "tone.ac3", "sine=frequency=1000:sample_rate=48000");
  const auto reference = get_norm_volume(config, tone, "0");
  ASSERT_EQ(reference.error, "");
  // The 1 kHz sine of lavfi measures about -21 LUFS.
  const double gain = std::strtod(reference.norm_vol.c_str(), nullptr);
  EXPECT_NEAR(gain, -2.0, 1.0) << reference.norm_vol;
  EXPECT_EQ(reference.norm_vol.substr(reference.norm_vol.size() - 2), "dB");

  // Characters of the filter syntax in the name measure the same file.
  const std::string odd = dir / "Film: Teil 1, 'Das Ende' [HD];\\x.ac3";
  ASSERT_EQ(std::rename(tone.c_str(), odd.c_str()), 0);
  const auto measured = get_norm_volume(config, odd, "0");
  EXPECT_EQ(measured.norm_vol, reference.norm_vol);
  EXPECT_EQ(measured.error, "");
}

TEST(FiltergraphFilename, QuotesTheOptionThenEscapesTheGraph) {
  EXPECT_EQ(filtergraph_filename("/a/b.ac3"), "\\'/a/b.ac3\\'");
  // A relative name is not taken for a protocol ("Tatort:").
  EXPECT_EQ(filtergraph_filename("Tatort: x,y.ac3"), "\\'./Tatort: x\\,y.ac3\\'");
  // Traced in two steps: quoting the option turns the apostrophe into '\'' and gives '/a'\''b',
  // then the graph level puts a backslash before each quote and each backslash.
  EXPECT_EQ(filtergraph_filename("/a'b"), "\\'/a\\'\\\\\\'\\'b\\'");
}

TEST(GetNormVolume, FailuresGiveFactorOne) {
  test::ScratchDir dir;
  Config config;
  const std::string silence = make_audio(dir, "silence.ac3", "anullsrc=r=48000:cl=mono");
  struct Case {
    std::string program, file, stream;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"ffprobe", silence, "0", NOT_MEASURED},
      {"ffprobe", dir / "missing.ac3", "0", NOT_MEASURED},
      {"ffprobe", silence, "1", NOT_MEASURED},  // no second stream
      {dir / "no-such-ffprobe", silence, "0", "FFMPEG wurde nicht gefunden!"},
  };
  for (const auto& c : cases) {
    config.setvalue("programs", "ffprobe", c.program);
    const auto result = get_norm_volume(config, c.file, c.stream);
    EXPECT_EQ(result.norm_vol, "1.0") << c.file;
    EXPECT_EQ(result.error, c.error) << c.file;
  }
}

}  // namespace
}  // namespace bw
