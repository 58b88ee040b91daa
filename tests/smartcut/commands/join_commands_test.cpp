// The join's command lines: the in-band copy of a piece and the mkvmerge join.
#include "smartcut/commands/join_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

using Words = std::vector<std::string>;

TEST(JoinCommands, JoinAndInbandCopy) {
  EXPECT_EQ(join_command("mkvmerge", "/c/F-cut.mkv", {"/w/a.mkv", "+/w/b.mkv"}, "/w/audio_copy.mkv"),
            (Words{"mkvmerge", "--engage", "no_cue_duration", "--engage", "no_cue_relative_position", "--ui-language",
                   "en_US", "-o", "/c/F-cut.mkv", "/w/a.mkv", "+/w/b.mkv", "/w/audio_copy.mkv"}));
  EXPECT_EQ(inband_headers_command("ffmpeg", "/w/p.mkv", "/w/inband-p.mkv"),
            (Words{"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", "/w/p.mkv", "-map", "0", "-c", "copy", "-bsf:v",
                   "h264_mp4toannexb,dump_extra=freq=keyframe", "/w/inband-p.mkv"}));
}

}  // namespace
}  // namespace bw
