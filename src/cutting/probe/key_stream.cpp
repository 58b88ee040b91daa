#include "cutting/probe/key_stream.h"

#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "cutting/probe/ffprobe.h"
#include "cutting/media/h264_syntax.h"
#include "cutting/media/start_codes.h"
#include "frame/process.h"
#include "frame/settings.h"

namespace bw {

namespace {

// A slice's header, with the longest fields a key frame's header can hold, fits in these.
constexpr std::size_t SLICE_HEAD_BYTES = 64;

// The NAL units of an Annex B stream as they arrive, slices cut to their first bytes.
class ShortenedKeyStream {
 public:
  void feed(std::string_view bytes);
  std::string finish();

 private:
  void emit(std::string_view unit);
  std::string pending_;  // from the start of the unit not yet ended
  std::string kept_;
};

void ShortenedKeyStream::feed(std::string_view bytes) {
  pending_.append(bytes);
  const std::vector<StartCodeUnit> units = start_code_units(pending_);
  if (units.empty()) {
    // Nothing has begun yet: keep only what may be the start of a start code.
    if (pending_.size() > 2) pending_.erase(0, pending_.size() - 2);
    return;
  }
  // The last unit may go on in the next bytes.
  for (std::size_t i = 0; i + 1 < units.size(); ++i) emit(units[i].payload());
  pending_.erase(0, units.back().at);
}

std::string ShortenedKeyStream::finish() {
  for (const StartCodeUnit& unit : start_code_units(pending_)) emit(unit.payload());
  pending_.clear();
  return std::move(kept_);
}

void ShortenedKeyStream::emit(std::string_view unit) { append_key_unit(kept_, unit); }

}  // namespace

void append_key_unit(std::string& stream, std::string_view unit) {
  unit = without_trailing_zeros(unit);  // the next start code's leading zero
  if (unit.empty()) return;
  if (is_slice(unit)) unit = unit.substr(0, SLICE_HEAD_BYTES);
  stream.append(START_CODE);
  stream.append(unit);
}

KeyStream key_stream_of(std::string_view shortened) {
  return KeyStream{key_pictures_of_stream(shortened), sequence_limits_of_stream(shortened),
                   picture_shapes_of_stream(shortened)};
}

std::optional<KeyStream> key_pictures_beside(const Config& config, const std::string& source,
                                             const std::function<void()>& meanwhile) {
  SpawnOptions options;
  options.in = Io::null;
  options.out = Io::pipe;
  options.err = Io::null;
  options.limit = limit_for({.bytes = file_bytes(source)}, EXAMINING_THE_RECORDING);
  // The demuxer skips what is no key frame unread; the filter keeps the same where it cannot.
  auto scan = ChildProcess::spawn({config.get_program("ffmpeg"), "-nostdin", "-v", "error", "-discard", "nokey", "-i",
                                   source, "-map", "0:v:0", "-c", "copy", "-bsf:v",
                                   "noise=drop=not(key),h264_mp4toannexb", "-f", "h264", "-"},
                                  options);
  if (!scan) {
    meanwhile();
    return std::nullopt;
  }
  // Read aside: a full pipe would hold ffmpeg until `meanwhile` is done.
  ShortenedKeyStream stream;
  std::thread reader([&stream, fd = scan->stdout_fd()] {
    std::string chunk(1 << 16, '\0');
    for (;;) {
      const ssize_t got = ::read(fd, chunk.data(), chunk.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      stream.feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
    }
  });
  meanwhile();
  // Waited for first: one that outlives its bound is ended, and the reader meets the end.
  const int status = scan->wait();
  reader.join();
  const std::string keys = stream.finish();
  if (status != 0) return std::nullopt;
  return key_stream_of(keys);
}

}  // namespace bw
