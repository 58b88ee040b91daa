#include "support/recordings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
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

void make_ac3_track(const std::string& path, int seconds) {
  must_run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=660:sample_rate=48000",
            "-t", std::to_string(seconds), "-c:a", "ac3", "-f", "ac3", path},
           path);
}

void set_avi_sound_start(const std::string& path, unsigned start) {
  std::string avi;
  {
    std::ifstream in(path, std::ios::binary);
    avi.assign(std::istreambuf_iterator<char>(in), {});
  }
  // "strh", chunk size, "auds", handler, flags, priority and language,
  // initial frames, scale, rate, then the start field.
  std::size_t at = 0;
  while ((at = avi.find("strh", at)) != std::string::npos && avi.compare(at + 8, 4, "auds") != 0) at += 4;
  ASSERT_NE(at, std::string::npos) << path << ": no sound stream header";
  const std::size_t field = at + 8 + 28;
  ASSERT_LE(field + 4, avi.size());
  for (int byte = 0; byte < 4; ++byte) avi[field + byte] = static_cast<char>((start >> (8 * byte)) & 0xff);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << avi;
  ASSERT_TRUE(out.good()) << path;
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
