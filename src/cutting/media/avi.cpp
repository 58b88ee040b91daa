#include "cutting/media/avi.h"

#include <algorithm>
#include <string_view>

#include "frame/files.h"
#include "cutting/media/picture_list.h"

namespace bw {

namespace {

using Pictures = Result<CodedVideo>;

std::uint32_t le32(std::string_view in, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(in[at + i]);
  return value;
}

struct AviVideo {
  std::string chunk_number;  // the stream's two digits in its chunk ids
  VideoCodec codec;
};

// A stream list's headers: "strh" (type, handler) and "strf" (for video a BITMAPINFOHEADER).
Result<VideoCodec> codec_of_stream(std::string_view strh, std::string_view strf) {
  if (strf.size() >= 40) return codec_of_fourcc(strf.substr(16, 4), strf.substr(40));
  return codec_of_fourcc(strh.substr(4, 4), {});
}

// The RIFF chunks of a header list in memory, each as id and content.
template <class Chunk>
void for_each_chunk(std::string_view in, Chunk&& chunk) {
  for (std::size_t at = 0; in.size() - at >= 8;) {
    const std::uint32_t size = le32(in, at + 4);
    if (size > in.size() - at - 8) return;
    if (!chunk(in.substr(at, 4), in.substr(at + 8, size))) return;
    at += 8 + static_cast<std::size_t>(size) + (size & 1);
    if (at > in.size()) return;
  }
}

Result<AviVideo> video_of_header_list(std::string_view hdrl) {
  std::optional<Result<AviVideo>> found;
  int stream = 0;
  for_each_chunk(hdrl, [&](std::string_view id, std::string_view content) {
    if (id != "LIST" || content.size() < 4 || content.substr(0, 4) != "strl") return true;
    std::string_view strh, strf;
    for_each_chunk(content.substr(4), [&](std::string_view inner, std::string_view data) {
      if (inner == "strh") strh = data;
      if (inner == "strf") strf = data;
      return true;
    });
    const int number = stream++;
    if (strh.size() < 8 || strh.substr(0, 4) != "vids") return true;
    auto codec = codec_of_stream(strh, strf);
    if (!codec) {
      found = Result<AviVideo>::fail(codec.error);
    } else {
      const char digits[] = {static_cast<char>('0' + number / 10 % 10), static_cast<char>('0' + number % 10)};
      found = Result<AviVideo>::ok({std::string(digits, 2), std::move(*codec)});
    }
    return false;
  });
  return found.value_or(Result<AviVideo>::fail("die Datei hat keine Videospur"));
}

class AviWalk {
 public:
  explicit AviWalk(FileWindow& file) : file_(file) {}

  // The first RIFF list holds the headers and the packets, 'AVIX' lists behind it more packets.
  Pictures run() {
    for (std::uint64_t at = 0; at < file_.size();) {
      const auto head = file_.head(at, 12);
      if (!head || head->size() < 12 || head->substr(0, 4) != "RIFF") {
        if (at == 0) return Pictures::fail("keine AVI-Datei");
        break;  // something else behind the lists
      }
      const std::uint64_t end = at + 8 + le32(*head, 4);
      if (end > file_.size()) return Pictures::fail(cut_short(file_.size()));
      if (const Status walked = riff_list(at + 12, end); !walked) return Pictures::fail(walked.error);
      at = end + (end & 1);
    }
    if (!list_) return Pictures::fail("die AVI-Datei hat keine Kopfliste (hdrl)");
    return Pictures::ok(list_->take());
  }

 private:
  Status riff_list(std::uint64_t at, std::uint64_t end) {
    while (end - at >= 8) {
      const auto head = file_.bytes(at, 12 <= end - at ? 12 : 8);
      if (!head) return Status::fail("Lesefehler");
      const std::uint32_t size = le32(*head, 4);
      if (size > end - at - 8) return Status::fail(cut_short(at));
      const std::string_view kind = head->size() >= 12 && head->substr(0, 4) == "LIST" ? head->substr(8, 4) : "";
      Status done = Status::ok();
      if (kind == "hdrl") done = header_list(at + 12, size - 4);
      if (kind == "movi") done = packet_list(at + 12, at + 8 + size, 0);
      if (!done) return done;
      at += 8 + static_cast<std::uint64_t>(size) + (size & 1);
    }
    return Status::ok();
  }

  Status header_list(std::uint64_t at, std::uint32_t size) {
    if (list_) return Status::ok();
    if (size > LARGEST_PART) return Status::fail("die Kopfliste (hdrl) ist zu groß");
    const auto hdrl = file_.bytes(at, size);
    if (!hdrl) return Status::fail("Lesefehler");
    auto video = video_of_header_list(*hdrl);
    if (!video) return Status::fail(video.error);
    chunk_number_ = video->chunk_number;
    list_.emplace(std::move(video->codec), nullptr);
    return Status::ok();
  }

  // The chunks of 'movi' in file order, and those of 'rec ' lists within it.
  Status packet_list(std::uint64_t at, std::uint64_t end, int depth) {
    if (!list_) return Status::fail("die Paketliste (movi) steht vor der Kopfliste (hdrl)");
    while (end - at >= 8) {
      const auto head = file_.bytes(at, 8);
      if (!head) return Status::fail("Lesefehler");
      const std::uint32_t size = le32(*head, 4);
      if (size > end - at - 8) return Status::fail(cut_short(at));
      const std::string_view id = head->substr(0, 4);
      if (id == "LIST" && size >= 4 && depth == 0) {
        if (const Status inner = packet_list(at + 12, at + 8 + size, 1); !inner) return inner;
      } else if (id.substr(0, 2) == chunk_number_ && (id.substr(2) == "dc" || id.substr(2) == "db")) {
        const auto packet = file_.bytes(at + 8, size);
        if (!packet) return Status::fail("Lesefehler");
        if (const Status added = list_->add(*packet); !added) return added;
      }
      at += std::min<std::uint64_t>(8 + static_cast<std::uint64_t>(size) + (size & 1), end - at);
    }
    return Status::ok();
  }

  FileWindow& file_;
  std::string chunk_number_;
  std::optional<PictureList> list_;
};

// Where the video packets of an AVI lie, from its index (idx1): its offsets
// count from the 'movi' mark, or in some files from the file's start.
std::optional<std::vector<PacketPlace>> indexed_video_packets(FileWindow& file) {
  const auto riff = file.head(0, 12);
  if (!riff || riff->size() < 12 || riff->substr(0, 4) != "RIFF" || riff->substr(8, 4) != "AVI ") return std::nullopt;
  const std::uint64_t end = std::min<std::uint64_t>(8 + le32(*riff, 4), file.size());
  // An OpenDML file goes on in lists behind the first, which idx1 does not cover.
  if (end + 12 <= file.size()) {
    const auto behind = file.head(end + (end & 1), 4);
    if (behind && *behind == "RIFF") return std::nullopt;
  }
  std::string chunk_number;
  std::optional<std::uint64_t> movi;
  std::optional<std::string> index;
  for (std::uint64_t at = 12; end - at >= 8;) {
    const auto head = file.bytes(at, 12 <= end - at ? 12 : 8);
    if (!head) return std::nullopt;
    const std::uint32_t size = le32(*head, 4);
    if (size > end - at - 8) return std::nullopt;
    const bool list = head->size() >= 12 && head->substr(0, 4) == "LIST";
    if (list && head->substr(8, 4) == "hdrl" && size <= LARGEST_PART) {
      const auto hdrl = file.bytes(at + 12, size - 4);
      if (!hdrl) return std::nullopt;
      const auto video = video_of_header_list(*hdrl);
      if (!video) return std::nullopt;
      chunk_number = video->chunk_number;
    } else if (list && head->substr(8, 4) == "movi") {
      movi = at + 8;  // the 'movi' mark
    } else if (head->substr(0, 4) == "idx1" && size <= LARGEST_PART) {
      const auto entries = file.bytes(at + 8, size);
      if (!entries) return std::nullopt;
      index = std::string(*entries);
    }
    at += 8 + static_cast<std::uint64_t>(size) + (size & 1);
  }
  if (chunk_number.empty() || !movi || !index) return std::nullopt;
  std::vector<PacketPlace> places;
  std::optional<std::uint64_t> base;
  for (std::size_t at = 0; at + 16 <= index->size(); at += 16) {
    const std::string_view id = std::string_view(*index).substr(at, 4);
    if (id.substr(0, 2) != chunk_number || (id.substr(2) != "dc" && id.substr(2) != "db")) continue;
    const std::uint64_t offset = le32(*index, at + 8);
    const std::uint32_t size = le32(*index, at + 12);
    if (!base) {
      // Where the first entry's offset names a chunk of its own id.
      for (const std::uint64_t from : {*movi, std::uint64_t{0}}) {
        const auto named = file.bytes(from + offset, 4);
        if (named && *named == id) {
          base = from;
          break;
        }
      }
      if (!base) return std::nullopt;
    }
    if (size > 0) places.push_back({*base + offset + 8, size});
  }
  return places;
}

}  // namespace

Result<CodedVideo> avi_video(FileWindow& file) { return AviWalk(file).run(); }

std::optional<std::vector<PacketPlace>> avi_video_packets(const std::string& path) {
  const OpenedFile source(path);
  if (source.error()) return std::nullopt;
  FileWindow file(source, WINDOW);
  return indexed_video_packets(file);
}

}  // namespace bw
