#include "support/recordings.h"

#include <gtest/gtest.h>

#include <vector>

#include "frame/number_text.h"
#include "frame/process.h"

namespace bw::test {

namespace {
void must_run(const std::vector<std::string>& argv, const std::string& what) {
  const auto made = run_capture(argv, {.out = Io::pipe, .err = Io::pipe});
  ASSERT_TRUE(made && made->status == 0) << what << ": " << (made ? made->out + made->err : made.error);
}
}  // namespace

void make_tv_recording(const std::string& path, const std::string& audio_codec, const std::string& container,
                       int seconds) {
  std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "testsrc=size=720x576:rate=25", "-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=48000", "-t", std::to_string(seconds), "-vf",
                                "setsar=64/45", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "veryfast",
                                "-bf", "2", "-g", "50", "-keyint_min", "50", "-sc_threshold", "0", "-c:a",
                                audio_codec};
  if (!container.empty()) argv.insert(argv.end(), {"-f", container});
  argv.push_back(path);
  must_run(argv, path);
}

void make_mpeg4_avi_recording(const std::string& path, int seconds) {
  must_run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-f",
            "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", std::to_string(seconds), "-vf",
            "setsar=64/45", "-c:v", "mpeg4", "-vtag", "DX50", "-qscale:v", "3", "-g", "50", "-sc_threshold",
            "1000000000", "-c:a", "libmp3lame", "-b:a", "96k", "-f", "avi", path},
           path);
}

void make_ac3_track(const std::string& path, int seconds) {
  must_run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=660:sample_rate=48000",
            "-t", std::to_string(seconds), "-c:a", "ac3", "-f", "ac3", path},
           path);
}

double probe_duration(const std::string& path) {
  const auto probe =
      run_capture({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", path});
  if (!probe || probe->status != 0) return -1.0;
  return parse_decimal(probe->out).value_or(-1.0);
}

long count_video_frames(const std::string& path) {
  const auto probe = run_capture({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                  "-show_entries", "stream=nb_read_frames", "-of",
                                  "default=nokey=1:noprint_wrappers=1", path});
  if (!probe || probe->status != 0) return -1;
  return static_cast<long>(parse_whole(probe->out).value_or(-1));
}

}  // namespace bw::test
