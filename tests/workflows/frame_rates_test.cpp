// Recordings whose frame rate is no whole number (NTSC's 30000/1001, film's
// 24000/1001), cut by the real binary from cut points and from cutlists that
// give seconds only, checked frame by frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/recordings.h"
#include "support/support.h"

namespace bw {
namespace {

using test::list_dir;
using test::read_file;
using test::TestHome;
using test::write_file;

const std::string REC = "Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.mp4";
constexpr int BARCODE_FRAMES = 4096;  // the barcode's 12 bits count round

using Parts = std::vector<std::pair<std::int64_t, std::int64_t>>;  // first frame, frames

struct RateCase {
  const char* name;
  std::string rate;  // as ffmpeg takes it
  std::int64_t num, den;
  int seconds;  // length of the recording
  Parts parts;
};

// At 29.97 the rounded rate truncates exact frame times a frame short; at
// 23.976 it runs ahead of the recording, a frame every four minutes.
const RateCase RATES[] = {
    {"ntsc", "30000/1001", 30000, 1001, 14, {{100, 100}, {300, 100}}},
    {"film", "24000/1001", 24000, 1001, 264, {{6100, 100}, {6250, 60}}},
};

// The time of a frame at the case's rate, as players and cut editors write it: six decimals.
std::string time_of(const RateCase& rate, std::int64_t frame) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", static_cast<double>(frame) * rate.den / rate.num);
  return text;
}

// One recording per rate, made once.
const std::string& recording(const RateCase& rate) {
  static test::ScratchDir dir;
  static std::vector<std::pair<std::string, std::string>> made;
  for (const auto& [name, path] : made)
    if (name == rate.name) return path;
  std::vector<std::string> codec = test::H264_WITH_BFRAMES;
  codec.insert(codec.end(), {"-c:a", "aac", "-b:a", "96k"});
  const std::string path = dir / (std::string(rate.name) + ".mp4");
  test::make_numbered_recording(path, "1", codec, rate.seconds, rate.rate);
  made.emplace_back(rate.name, path);
  return made.back().second;
}

std::vector<int> kept_barcodes(const Parts& parts) {
  std::vector<int> frames;
  for (const auto& [first, count] : parts)
    for (std::int64_t f = first; f < first + count; ++f) frames.push_back(static_cast<int>(f % BARCODE_FRAMES));
  return frames;
}

// Runs `bramwelder cut` in `home`; the frames of the one cut file.
std::vector<int> cut_frames(const TestHome& home) {
  const auto result = home.run({"cut"});
  EXPECT_NE(result.out.find("Erfolgreich geschnittene Datei: "), std::string::npos) << result.out << result.err;
  const auto cut_files = list_dir(home.cut());
  if (cut_files.size() != 1) return {};
  return test::frame_numbers(home.cut(cut_files[0]));
}

TEST(ExactFrameRates, CutPointsAtFrameTimesKeepExactlyThoseFrames) {
  for (const RateCase& rate : RATES) {
    SCOPED_TRACE(rate.name);
    TestHome home;
    std::filesystem::copy_file(recording(rate), home.uncut(REC));
    // Each part from the time of its first frame ("cut:") up to one frame past
    // its last frame's successor ("c+1:"), as a player marks them.
    std::string cutpoints;
    for (const auto& [first, count] : rate.parts)
      cutpoints += "cut:" + time_of(rate, first) + "\nc+1:" + time_of(rate, first + count + 1) + "\n";
    write_file(home.uncut(REC + ".cutpoints"), cutpoints);

    EXPECT_EQ(cut_frames(home), kept_barcodes(rate.parts));
    // The cutlist names those frames, with their exact times; its rate is written as before.
    const std::string cutlist = read_file(home.trash(REC + ".cutlist"));
    EXPECT_NE(cutlist.find("\nFramesPerSecond=" + std::string(rate.num == 30000 ? "29.97" : "23.98") + "\n"),
              std::string::npos)
        << cutlist;
    const auto& [first, count] = rate.parts.front();
    char section[160];
    std::snprintf(section, sizeof section, "[Cut0]\nStart=%.12g\nStartFrame=%lld\nDuration=%.12g\nDurationFrames=%lld\n",
                  static_cast<double>(first) * rate.den / rate.num, static_cast<long long>(first),
                  static_cast<double>(count) * rate.den / rate.num, static_cast<long long>(count));
    EXPECT_NE(cutlist.find(section), std::string::npos) << cutlist;
  }
}

TEST(ExactFrameRates, CutlistOfSecondsOnlyKeepsTheFramesItsTimesFallIn) {
  for (const RateCase& rate : RATES) {
    SCOPED_TRACE(rate.name);
    TestHome home;
    std::filesystem::copy_file(recording(rate), home.uncut(REC));
    std::string cutlist = "[General]\r\nApplication=Cut Editor\r\nFramesPerSecond=" + rate.rate +
                          "\r\nNoOfCuts=" + std::to_string(rate.parts.size()) + "\r\nApplyToFile=" + REC + "\r\n";
    for (std::size_t k = 0; k < rate.parts.size(); ++k) {
      const auto& [first, count] = rate.parts[k];
      cutlist += "[Cut" + std::to_string(k) + "]\r\nStart=" + time_of(rate, first) +
                 "\r\nDuration=" + time_of(rate, count) + "\r\n";
    }
    write_file(home.uncut(REC + ".cutlist"), cutlist + "[Info]\r\nAuthor=\r\nRatingByAuthor=4\r\nActualContent=\r\n"
                                                       "UserComment=\r\nSuggestedMovieName=\r\n");

    EXPECT_EQ(cut_frames(home), kept_barcodes(rate.parts));
  }
}

}  // namespace
}  // namespace bw
