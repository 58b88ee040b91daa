#include "smartcut/checks/picture_decode.h"

#include <fcntl.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "frame/number_text.h"
#include "frame/process.h"
#include "cutting/media/coded_pictures.h"
#include "smartcut/checks/cut_file_check.h"

namespace bw {

std::vector<std::string> luma_output_options() { return {"-f", "yuv4mpegpipe", "-"}; }

namespace {

// What an unprivileged process may ask of a pipe (fs.pipe-max-size); where less
// is allowed the pipe keeps its size, which only costs time.
constexpr int PICTURE_PIPE_BYTES = 1 << 20;

// The mean brightness of each of the small picture's cells.
std::string thumbnail_of(std::string_view plane, int width, int height) {
  std::array<std::uint64_t, THUMBNAIL_WIDTH * THUMBNAIL_HEIGHT> sums{};
  std::array<int, THUMBNAIL_WIDTH + 1> column_from{};
  for (int cell = 0; cell <= THUMBNAIL_WIDTH; ++cell) column_from[cell] = cell * width / THUMBNAIL_WIDTH;
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const unsigned char*>(plane.data()) + static_cast<std::size_t>(y) * width;
    std::uint64_t* cells = sums.data() + static_cast<std::size_t>(y * THUMBNAIL_HEIGHT / height) * THUMBNAIL_WIDTH;
    for (int cell = 0; cell < THUMBNAIL_WIDTH; ++cell) {
      unsigned sum = 0;
      for (int x = column_from[cell]; x < column_from[cell + 1]; ++x) sum += row[x];
      cells[cell] += sum;
    }
  }
  std::string thumbnail(sums.size(), '\0');
  for (int cell_row = 0; cell_row < THUMBNAIL_HEIGHT; ++cell_row) {
    const long rows = static_cast<long>((cell_row + 1) * height / THUMBNAIL_HEIGHT) -
                      static_cast<long>(cell_row * height / THUMBNAIL_HEIGHT);
    for (int cell = 0; cell < THUMBNAIL_WIDTH; ++cell) {
      const long count = rows * (column_from[cell + 1] - column_from[cell]);
      const std::size_t at = static_cast<std::size_t>(cell_row) * THUMBNAIL_WIDTH + static_cast<std::size_t>(cell);
      thumbnail[at] = static_cast<char>(count > 0 ? (sums[at] + static_cast<std::uint64_t>(count / 2)) / count : 0);
    }
  }
  return thumbnail;
}

}  // namespace

DecodedPicture summarize_luma(std::string_view plane, int width, int height) {
  return {hash_bytes(plane), thumbnail_of(plane, width, height)};
}

double unlike(const std::string& a, const std::string& b) {
  const std::size_t size = std::min(a.size(), b.size());
  if (size == 0) return std::numeric_limits<double>::max();
  long sum = 0;
  for (std::size_t i = 0; i < size; ++i)
    sum += std::abs(static_cast<int>(static_cast<unsigned char>(a[i])) - static_cast<unsigned char>(b[i]));
  return static_cast<double>(sum) / static_cast<double>(size);
}

namespace {

// A re-encoded picture may differ from the one it was made from by the encoder's
// loss; a picture beside it that looks clearly more like it tells a wrong one.
// Measured on grain and motion: a right picture lies within 0.6 of its own, any
// other at least 1.4 from it.
constexpr double CLEARLY_MORE_ALIKE = 0.5;

}  // namespace

bool more_like_another(const DecodedPicture& picture, const DecodedPicture& own,
                       const std::vector<const DecodedPicture*>& beside) {
  const double to_own = unlike(picture.thumbnail, own.thumbnail);
  return std::any_of(beside.begin(), beside.end(), [&](const DecodedPicture* other) {
    return to_own > unlike(picture.thumbnail, other->thumbnail) + CLEARLY_MORE_ALIKE;
  });
}

namespace {

// No video is wider or higher: a header that says so is no decode of ours, and
// its plane would only take memory.
constexpr std::int64_t MAX_PICTURE_SIDE = 16384;

// A header's "W<pixels>" or "H<pixels>"; 0 where it is no number up to that.
int picture_side(const std::string& word) {
  const auto pixels = parse_whole(std::string_view(word).substr(1));
  return pixels && *pixels > 0 && *pixels <= MAX_PICTURE_SIDE ? static_cast<int>(*pixels) : 0;
}

// No header or frame line is longer.
constexpr std::size_t LONGEST_LINE = 4096;

}  // namespace

bool LumaReader::read_header_(const std::string& line) {
  std::istringstream words(line);
  std::string word;
  if (!(words >> word) || word != "YUV4MPEG2") return false;
  std::string colour;
  while (words >> word) {
    if (word.size() < 2) continue;
    if (word[0] == 'W') width_ = picture_side(word);
    if (word[0] == 'H') height_ = picture_side(word);
    if (word[0] == 'C') colour = word.substr(1);
  }
  return colour == "mono" && width_ > 0 && height_ > 0;
}

void LumaReader::feed(std::string_view bytes) {
  while (!bytes.empty() && !failed_) {
    if (expecting_ == Expecting::plane) {
      const std::size_t size = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
      const std::size_t taken = std::min(bytes.size(), size - plane_.size());
      plane_.append(bytes.substr(0, taken));
      bytes.remove_prefix(taken);
      if (plane_.size() == size) {
        pictures_.push_back(summarize_luma(plane_, width_, height_));
        plane_.clear();
        expecting_ = Expecting::frame_line;
      }
      continue;
    }
    const auto end = bytes.find('\n');
    line_.append(bytes.substr(0, end));
    if (line_.size() > LONGEST_LINE) {
      failed_ = true;
      return;
    }
    if (end == std::string_view::npos) return;
    bytes.remove_prefix(end + 1);
    if (expecting_ == Expecting::header) {
      failed_ = !read_header_(line_);
      plane_.reserve(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
    } else {
      failed_ = line_.rfind("FRAME", 0) != 0;
    }
    line_.clear();
    expecting_ = expecting_ == Expecting::header ? Expecting::frame_line : Expecting::plane;
  }
}

namespace {

// Empty for a decode that ran to its end with whole pictures; otherwise what
// ffmpeg said last, or else how it ended. A stream cut short, even behind an
// exit status of 0, is no decode of the pictures asked for.
std::string why_not_decoded(int status, const LumaReader& reader, const std::string& errors) {
  if (status == 0 && reader.ended_whole()) return {};
  if (const auto how = how_decode_ended(status, errors)) return *how;
  if (!reader.header_read() || reader.failed()) return "ffmpeg gab keine lesbaren Bilder aus";
  return "die Ausgabe von ffmpeg brach mitten in einem Bild ab";
}

}  // namespace

std::vector<DecodedWindow> decode_windows(const std::vector<std::vector<std::string>>& commands,
                                          const std::vector<long>& pictures) {
  struct Running {
    Result<ChildProcess> child;
    LumaReader reader;
    std::string errors;
  };
  std::vector<Running> running;
  running.reserve(commands.size());
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const std::vector<std::string>& argv = commands[i];
    SpawnOptions options;
    options.in = Io::null;
    options.out = Io::pipe;
    options.err = Io::pipe;
    options.limit = limit_for({.decoded = i < pictures.size() ? pictures[i] : 0}, CHECKING_THE_CUT);
    running.push_back({ChildProcess::spawn(argv, options), {}, {}});
    Running& started = running.back();
    // A whole picture per write: with the usual 64 KiB the decoder waits on every sixteenth of one.
    if (started.child) ::fcntl(started.child->stdout_fd(), F_SETPIPE_SZ, PICTURE_PIPE_BYTES);
  }
  // One that outlives its bound is ended; what it wrote is no decode.
  ChildSet decodes(PICTURE_PIPE_BYTES);
  for (Running& decode : running)
    if (decode.child)
      decodes.add(*decode.child, {[&decode](std::string_view bytes) { decode.reader.feed(bytes); },
                                  [&decode](std::string_view bytes) { decode.errors.append(bytes); }});
  decodes.read_until_all_close();
  std::vector<DecodedWindow> windows;
  for (Running& decode : running) {
    std::string failure = decode.child ? why_not_decoded(decode.child->wait(), decode.reader, decode.errors)
                                       : "ffmpeg ließ sich nicht starten: " + decode.child.error;
    if (failure.empty()) windows.emplace_back(std::move(decode.reader.pictures()));
    else windows.emplace_back(std::nullopt);
    windows.back().errors = std::move(decode.errors);
    windows.back().failure = std::move(failure);
  }
  return windows;
}

}  // namespace bw
