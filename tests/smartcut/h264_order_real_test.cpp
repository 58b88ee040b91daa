// Key frames of open-GOP H.264 made by the real x264, read as the cut reads them.
#include <gtest/gtest.h>

#include "frame/process.h"
#include "frame/settings.h"
#include "smartcut/source_structure.h"
#include "support/support.h"

namespace bw {
namespace {

using test::ScratchDir;

// Where copies may begin and the picture order they start at; how many leading
// pictures each has is x264's choice.
using Starts = std::vector<std::pair<long, std::optional<PictureOrderStart>>>;

Starts starts_of(const KeyframeLayout& layout) {
  Starts starts;
  for (const CopyStart& key : layout.keyframes) starts.emplace_back(key.picture, key.order);
  return starts;
}

KeyframeLayout layout_of(const ScratchDir& dir, const std::string& x264_params) {
  const std::string file = dir / (x264_params + ".mkv");
  auto made = run_capture({"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
                           "testsrc2=size=320x240:rate=25:duration=8", "-c:v", "libx264", "-preset", "veryfast", "-bf",
                           "2", "-x264-params", x264_params, file},
                          {.out = Io::pipe, .err = Io::merge});
  EXPECT_TRUE(made && made->status == 0) << (made ? made->out : made.error);
  const auto layout = matroska_keyframes(Config(), file);
  EXPECT_TRUE(layout.has_value());
  return layout.value_or(KeyframeLayout{});
}

TEST(MatroskaKeyframes, RecoveryPointsWithTheirPictureOrder) {
  ScratchDir dir;
  // x264 counts the order in a window of 64 with two B-frames: picture n has 2n mod 64;
  // with B-frames as references its SPS allows 4 reference frames.
  const KeyframeLayout open = layout_of(dir, "keyint=50:min-keyint=50:scenecut=0:open-gop=1");
  EXPECT_EQ(starts_of(open), (Starts{{0, std::nullopt},
                                     {50, PictureOrderStart{36, 64, 4}},
                                     {100, PictureOrderStart{8, 64, 4}},
                                     {150, PictureOrderStart{44, 64, 4}}}));
  EXPECT_EQ(open.pictures, 200);
  // Closed GOPs: every key frame an IDR picture.
  const KeyframeLayout closed = layout_of(dir, "keyint=50:min-keyint=50:scenecut=0");
  EXPECT_EQ(starts_of(closed),
            (Starts{{0, std::nullopt}, {50, std::nullopt}, {100, std::nullopt}, {150, std::nullopt}}));
}

}  // namespace
}  // namespace bw
