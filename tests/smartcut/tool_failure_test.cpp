// The cause a failed tool names, as the tools print it.
#include <gtest/gtest.h>

#include <string>

#include "smartcut/tool_failure.h"

namespace bw {
namespace {

TEST(ToolFailure, TheLastLineThatTellsOfAnErrorIsTheCause) {
  // ffmpeg 5.1 writing a piece onto a full disk, with its statistics behind the cause.
  EXPECT_EQ(named_cause("frame=    1 fps=0.0 q=0.0 size=       6kB time=00:00:00.00 bitrate=N/A speed=   0x    \r"
                        "av_interleaved_write_frame(): No space left on device\n"
                        "Error writing trailer of /w/video_encode-001.avi: No space left on device\n"
                        "Error closing file /w/video_encode-001.avi: No space left on device\n"
                        "[libx264 @ 0x5605d2017f40] kb/s:752.31\n"
                        "Conversion failed!\n"),
            "Error closing file /w/video_encode-001.avi: No space left on device");
  EXPECT_EQ(named_cause("x264 [info]: profile High\nx264 [error]: could not open output file `/w/p.mkv'\n"),
            "x264 [error]: could not open output file `/w/p.mkv'");
  EXPECT_EQ(named_cause("[matroska @ 0x1] Error writing trailer: No space left on device\n"),
            "[matroska @ 0x1] Error writing trailer: No space left on device");
  // mkvmerge's warnings may speak of errors; its own error line is the cause.
  const std::string warning = "Warning: No append mapping was given. Please keep that in mind if mkvmerge aborts "
                              "with an error message regarding invalid '--append-to' options.\n";
  EXPECT_EQ(named_cause(warning), std::nullopt);
  EXPECT_EQ(named_cause(warning + "Error: The file could not be opened for writing: No space left on device.\n"),
            "Error: The file could not be opened for writing: No space left on device.");
  // x264 aborting on a full disk names no cause, nor does a tool that says nothing.
  EXPECT_EQ(named_cause("aborted at input frame 100, output frame 85\nencoded 85 frames\n"), std::nullopt);
  EXPECT_EQ(named_cause(""), std::nullopt);
}

}  // namespace
}  // namespace bw
