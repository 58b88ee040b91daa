#include "cutting/cutlist.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bw {
namespace {

using Seconds = std::vector<std::pair<double, double>>;
using Frames = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Picture and sound are cut by different lists; both must name the same stretch.
TEST(Cutlist, FramesAgainstSeconds) {
  const struct {
    const char* what;
    Seconds seconds;
    Frames frames;
    double fps;
    bool agree;
  } rows[] = {
      {"exact", {{2.0, 3.0}, {7.0, 3.0}}, {{50, 75}, {175, 75}}, 25.0, true},
      {"six decimals, truncated frames", {{2.039999, 3.959999}}, {{50, 98}}, 25.0, true},
      {"within one frame's time", {{2.039, 4.0}}, {{51, 100}}, 25.0, true},
      {"start a part apart", {{2.4, 4.0}}, {{200, 100}}, 25.0, false},
      {"start two frames apart", {{2.0, 4.0}}, {{52, 100}}, 25.0, false},
      {"length two frames apart", {{2.0, 4.0}}, {{50, 102}}, 25.0, false},
      {"second part apart", {{2.0, 3.0}, {7.0, 3.0}}, {{50, 75}, {200, 75}}, 25.0, false},
      {"NTSC rate, late in the film", {{3600.0, 10.01}}, {{107892, 300}}, 30000.0 / 1001, true},
      {"no frames", {{2.4, 4.0}}, {}, 25.0, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Cutlist cutlist("a.cutlist");
    cutlist.cuts_seconds = row.seconds;
    cutlist.cuts_frames = row.frames;
    const auto message = cutlist.frames_against_seconds(row.fps);
    EXPECT_EQ(!message, row.agree) << message.value_or("");
    if (message) {
      EXPECT_TRUE(message->starts_with("Fehler in Cutlist: Bilder und Zeiten eines Abschnitts passen nicht "
                                       "zusammen: "))
          << *message;
    }
  }
  Cutlist issue_case("a.cutlist");
  issue_case.cuts_seconds = {{2.4, 4.0}};
  issue_case.cuts_frames = {{200, 100}};
  EXPECT_EQ(issue_case.frames_against_seconds(25.0),
            "Fehler in Cutlist: Bilder und Zeiten eines Abschnitts passen nicht zusammen: StartFrame=200, "
            "DurationFrames=100 sind 8 s bis 12 s bei 25 Bildern/s, aber Start=2.4, Duration=4 sind 2.4 s bis "
            "6.4 s.");
}

}  // namespace
}  // namespace bw
