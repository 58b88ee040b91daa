// Loudness measured by the real ffprobe on sound made by ffmpeg.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "cutting/probe/loudness.h"
#include "frame/process.h"
#include "frame/settings.h"
#include "support/support.h"

namespace bw {
namespace {

const char* const NOT_MEASURED = "Volume konnte nicht bestimmt werden.";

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
