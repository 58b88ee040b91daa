// The sound's command lines: the mkvmerge split and the ffmpeg re-encode.
#include "smartcut/commands/sound_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

using Words = std::vector<std::string>;

TEST(SoundCommands, Split) {
  EXPECT_EQ(audio_split_command("mkvmerge", "R", "/w", {"/u/F.HQ.avi", "/u/F.HD.ac3"}),
            (Words{"mkvmerge", "--ui-language", "en_US", "-D", "--split", "parts:R", "-o", "/w/audio_copy.mkv",
                   "/u/F.HQ.avi", "/u/F.HD.ac3"}));
}

TEST(SoundCommands, ReencodeNamesOnlyTheEncodedStreams) {
  const Words head{"ffmpeg", "-loglevel", "info", "-y", "-copyts", "-drc_scale", "1.0", "-i", "/w/audio_copy.mkv"};
  const Words end{"-vn", "-vsync", "1", "-dts_delta_threshold", "100", "-threads", "0", "/w/audio_encode.mkv"};
  const auto command = [&](Words middle) {
    Words all = head;
    all.insert(all.end(), middle.begin(), middle.end());
    all.insert(all.end(), end.begin(), end.end());
    return all;
  };
  EXPECT_EQ(audio_encode_command("ffmpeg", "/w", "originale MP3 Spur kopieren", "AC3 Spur entfernen", true, {}),
            command({"-map", "0:a:0", "-c:a", "copy", "-c:a:2", "aac", "-strict", "-2", "-profile:a:2", "aac_low",
                     "-ab", "192k", "-cutoff", "18000", "-filter:a:2", "atrim=start_sample=1024"}));
  EXPECT_EQ(audio_encode_command("ffmpeg", "/w", "AAC 2-Kanal", "AAC", false, {"1.3dB", "1.0"}),
            command({"-map", "0", "-c:a", "copy", "-c:a", "aac", "-strict", "-2", "-profile:a", "aac_low", "-ab",
                     "192k", "-cutoff", "18000", "-ac:0", "2", "-filter:a", "atrim=start_sample=1024", "-filter:a:0",
                     "volume=volume=1.3dB,atrim=start_sample=1024", "-filter:a:1",
                     "volume=volume=1.0,atrim=start_sample=1024"}));
  EXPECT_EQ(audio_encode_command("/opt/nonfree/ffmpeg", "/w", "AC3", "MP3 AAC", true, {"-4.25dB"}),
            (Words{"/opt/nonfree/ffmpeg", "-loglevel", "info", "-y", "-copyts", "-drc_scale", "1.0", "-i", "/w/audio_copy.mkv",
                   "-map", "0:a:1", "-map", "0:a:1", "-c:a", "copy", "-c:a:2", "libfdk_aac", "-flags", "+qscale",
                   "-profile:a:2", "aac_low", "-global_quality", "5", "-afterburner", "1", "-vn", "-vsync", "1",
                   "-dts_delta_threshold", "100", "-threads", "0", "/w/audio_encode.mkv"}));
  struct Maps {
    bool ac3;
    const char *first, *second;
    Words maps;
  };
  const std::vector<Maps> maps{
      {false, "AC3", "AC3 Spur entfernen", {"-map", "0"}},
      {true, "MP3", "AC3 Spur kopieren", {"-map", "0:a:0", "-map", "0:a:1"}},
      {true, "MP3", "AC3 Spur entfernen", {"-map", "0:a:0"}},
      {true, "AC3", "kopieren", {"-map", "0:a:1", "-map", "0:a:1"}},
      {true, "AC3", "AC3 Spur entfernen", {"-map", "0:a:1"}},
  };
  for (const Maps& row : maps) {
    const Words argv = audio_encode_command("ffmpeg", "/w", row.first, row.second, row.ac3, {});
    EXPECT_EQ(Words(argv.begin() + 9, argv.begin() + 9 + static_cast<long>(row.maps.size())), row.maps)
        << row.first << " / " << row.second;
  }
}

}  // namespace
}  // namespace bw
