#include "cutting/media/encoder_identity.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>

#include "cutting/media/start_codes.h"

namespace bw {

namespace {

constexpr unsigned char VOP = 0xB6;
constexpr unsigned char USER_DATA = 0xB2;

bool is_vol(std::optional<unsigned char> code) { return code && *code >= 0x20 && *code <= 0x2f; }

// The headers of a packet: what stands in front of its first VOP.
std::size_t headers_end(std::string_view packet) {
  const auto vop = first_unit_of_code(packet, VOP);
  return vop ? vop->at : packet.size();
}

std::optional<StartCodeUnit> vol_of(std::string_view headers) {
  for (const StartCodeUnit& unit : start_code_units(headers))
    if (is_vol(unit.code())) return unit;
  return std::nullopt;
}

// The headers' user data units, and the headers without them.
std::pair<std::string, std::string> split_user_data(std::string_view headers) {
  std::string units, rest;
  const std::vector<StartCodeUnit> all = start_code_units(headers);
  rest.append(headers.substr(0, all.empty() ? headers.size() : all.front().at));
  for (const StartCodeUnit& unit : all) (unit.code() == USER_DATA ? units : rest).append(unit.bytes);
  return {units, rest};
}

std::uint32_t le32(std::string_view data, std::size_t at) {
  std::uint32_t value = 0;
  for (int byte = 3; byte >= 0; --byte)
    value = (value << 8) | static_cast<unsigned char>(data[at + static_cast<std::size_t>(byte)]);
  return value;
}

void put_le32(std::string& data, std::size_t at, std::uint32_t value) {
  for (int byte = 0; byte < 4; ++byte)
    data[at + static_cast<std::size_t>(byte)] = static_cast<char>(value >> (8 * byte));
}

std::size_t padded(std::uint32_t size) { return static_cast<std::size_t>(size) + (size & 1); }

// The video stream of an AVI's header list (its body behind "hdrl"): its number,
// which names its chunks, and where its fourcc fields lie within the body.
struct VideoStream {
  std::string chunk_number;                   // "00", "01", ...
  std::size_t handler_at = 0;                 // the stream header's fccHandler
  std::optional<std::size_t> compression_at;  // the format's biCompression
  bool indexed_apart = false;                 // an OpenDML index of its own ("indx"), which points into the file
};

std::optional<VideoStream> video_stream(std::string_view hdrl) {
  int number = 0;
  for (std::size_t at = 0; at + 12 <= hdrl.size(); at += 8 + padded(le32(hdrl, at + 4))) {
    if (hdrl.substr(at, 4) != "LIST" || hdrl.substr(at + 8, 4) != "strl") continue;
    const std::size_t end = std::min(hdrl.size(), at + 8 + le32(hdrl, at + 4));
    VideoStream stream;
    bool video = false;
    for (std::size_t in = at + 12; in + 8 <= end; in += 8 + padded(le32(hdrl, in + 4))) {
      const std::string_view id = hdrl.substr(in, 4);
      const std::uint32_t size = le32(hdrl, in + 4);
      if (id == "strh" && size >= 8 && in + 16 <= end) {
        video = hdrl.substr(in + 8, 4) == "vids";
        stream.handler_at = in + 12;
      } else if (id == "strf" && size >= 20 && in + 28 <= end) {
        stream.compression_at = in + 24;
      } else if (id == "indx") {
        stream.indexed_apart = true;
      }
    }
    if (video) {
      char name[8];
      std::snprintf(name, sizeof name, "%02d", number % 100);
      stream.chunk_number = name;
      return stream;
    }
    ++number;
  }
  return std::nullopt;
}

bool is_video_chunk(std::string_view id, const VideoStream& stream) {
  return id.substr(0, 2) == stream.chunk_number && (id.substr(2) == "dc" || id.substr(2) == "db");
}

std::string fourcc_of(std::string_view hdrl, const VideoStream& stream) {
  return std::string(hdrl.substr(stream.compression_at.value_or(stream.handler_at), 4));
}

}  // namespace

std::optional<std::string> vol_user_data(std::string_view packet) {
  const std::string_view headers = packet.substr(0, headers_end(packet));
  if (!vol_of(headers)) return std::nullopt;
  return split_user_data(headers).first;
}

std::string with_vol_user_data(std::string_view packet, std::string_view user_data) {
  const std::size_t end = headers_end(packet);
  std::string headers = split_user_data(packet.substr(0, end)).second;
  const auto vol = vol_of(headers);
  if (!vol) return std::string(packet);
  // User data stands behind the header it belongs to: right behind the VOL header, where encoders put theirs.
  headers.insert(vol->end(), user_data);
  return headers.append(packet.substr(end));
}

namespace {

// `size` bytes of `in`; nothing where the file holds fewer, so that a size read
// from a broken file takes no memory beyond the file's.
std::optional<std::string> read_bytes(std::ifstream& in, std::uint64_t size) {
  const std::streamoff at = in.tellg();
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  in.seekg(at);
  if (at < 0 || end < at || size > static_cast<std::uint64_t>(end - at)) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<AviVideoStart> avi_video_start(const std::string& avi) {
  std::ifstream in(avi, std::ios::binary);
  std::string head(12, '\0');
  if (!in.read(head.data(), 12) || head.substr(0, 4) != "RIFF" || head.substr(8, 4) != "AVI ") return std::nullopt;
  std::string hdrl;
  std::optional<VideoStream> stream;
  std::string chunk(8, '\0');
  // The top-level chunks up to the movi list, then its chunks up to the first video packet
  // (those of "rec " lists among them: such a list's header is passed, its chunks are read).
  bool in_movi = false;
  while (in.read(chunk.data(), 8)) {
    const std::string id = chunk.substr(0, 4);
    const std::uint32_t size = le32(chunk, 4);
    if (id == "LIST") {
      std::string type(4, '\0');
      if (size < 4 || !in.read(type.data(), 4)) return std::nullopt;
      if (type == "movi" || in_movi) {
        in_movi = true;
        continue;
      }
      if (type == "hdrl") {
        auto list = read_bytes(in, size - 4);
        if (!list) return std::nullopt;
        hdrl = std::move(*list);
        stream = video_stream(hdrl);
        if (size & 1) in.ignore(1);
        continue;
      }
      in.ignore(static_cast<std::streamsize>(padded(size) - 4));
      continue;
    }
    if (in_movi && stream && is_video_chunk(id, *stream) && size > 0) {
      auto packet = read_bytes(in, size);
      if (!packet) return std::nullopt;
      return AviVideoStart{fourcc_of(hdrl, *stream), std::move(*packet)};
    }
    in.ignore(static_cast<std::streamsize>(padded(size)));
  }
  return std::nullopt;
}

std::optional<EncoderIdentity> encoder_identity(const AviVideoStart& start) {
  const auto user_data = vol_user_data(start.packet);
  if (!user_data) return std::nullopt;
  return EncoderIdentity{start.fourcc, *user_data};
}

namespace {

std::string matrix_text(const std::array<int, 64>& matrix) {
  std::string text;
  for (const int value : matrix) {
    if (!text.empty()) text += ',';
    text += std::to_string(value);
  }
  return text;
}

}  // namespace

std::vector<std::string> quantiser_words(const VolQuantiser& quantiser) {
  std::vector<std::string> words{"-mpeg_quant", quantiser.mpeg ? "1" : "0"};
  if (quantiser.intra) words.insert(words.end(), {"-intra_matrix", matrix_text(*quantiser.intra)});
  if (quantiser.inter) words.insert(words.end(), {"-inter_matrix", matrix_text(*quantiser.inter)});
  return words;
}

namespace {

const char* const NOT_REWRITTEN =
    "Ein neu kodiertes Stück ließ sich nicht so kennzeichnen, dass ein Player die kopierten Bilder wie in der "
    "Aufnahme dekodiert (Kennung des Encoders der Aufnahme).";

struct AviLayout {
  std::size_t hdrl = 0;       // where the header list's body begins (behind "hdrl")
  std::size_t hdrl_size = 0;  // and its length
  std::size_t movi = 0;       // the "movi" mark, from which the index counts
  std::size_t movi_end = 0;
  std::optional<std::size_t> idx1;
};

std::optional<AviLayout> layout_of(std::string_view file) {
  if (file.size() < 12 || file.substr(0, 4) != "RIFF" || file.substr(8, 4) != "AVI ") return std::nullopt;
  // One RIFF list alone: an OpenDML file goes on in further ones, which this rewrite would not follow.
  if (8 + static_cast<std::size_t>(le32(file, 4)) < file.size()) return std::nullopt;
  AviLayout layout;
  for (std::size_t at = 12; at + 8 <= file.size(); at += 8 + padded(le32(file, at + 4))) {
    const std::string_view id = file.substr(at, 4);
    const std::size_t end = std::min(file.size(), at + 8 + le32(file, at + 4));
    if (id == "LIST" && at + 12 <= end && file.substr(at + 8, 4) == "hdrl") {
      layout.hdrl = at + 12;
      layout.hdrl_size = end - layout.hdrl;
    } else if (id == "LIST" && at + 12 <= end && file.substr(at + 8, 4) == "movi") {
      layout.movi = at + 8;
      layout.movi_end = end;
    } else if (id == "idx1") {
      layout.idx1 = at;
    }
  }
  if (!layout.hdrl || !layout.movi || !layout.idx1) return std::nullopt;
  return layout;
}

struct MovedChunk {
  std::size_t at = 0;  // its header, from the "movi" mark
  std::uint32_t size = 0;
};

}  // namespace

Status give_encoder_identity(const std::string& avi, const EncoderIdentity& identity) {
  std::string file;
  {
    std::ifstream in(avi, std::ios::binary);
    if (!in) return Status::fail(NOT_REWRITTEN);
    file.assign(std::istreambuf_iterator<char>(in), {});
  }
  const auto layout = layout_of(file);
  if (!layout) return Status::fail(NOT_REWRITTEN);
  const std::string_view hdrl = std::string_view(file).substr(layout->hdrl, layout->hdrl_size);
  const auto stream = video_stream(hdrl);
  if (!stream || stream->indexed_apart || identity.fourcc.size() != 4) return Status::fail(NOT_REWRITTEN);
  file.replace(layout->hdrl + stream->handler_at, 4, identity.fourcc);
  if (stream->compression_at) file.replace(layout->hdrl + *stream->compression_at, 4, identity.fourcc);

  std::string out = file.substr(0, layout->movi + 4);
  std::map<std::size_t, MovedChunk> moved;  // by where the chunk's header stood, from the "movi" mark
  for (std::size_t at = layout->movi + 4; at + 8 <= layout->movi_end; at += 8 + padded(le32(file, at + 4))) {
    const std::string_view id = std::string_view(file).substr(at, 4);
    const std::uint32_t size = le32(file, at + 4);
    // Lists of chunks and OpenDML's own indexes point at chunks apart from idx1.
    if (id == "LIST" || id.substr(0, 2) == "ix" || at + 8 + size > layout->movi_end) return Status::fail(NOT_REWRITTEN);
    const std::string_view payload = std::string_view(file).substr(at + 8, size);
    const std::string written = is_video_chunk(id, *stream) ? with_vol_user_data(payload, identity.user_data)
                                                            : std::string(payload);
    moved[at - layout->movi] = {out.size() - layout->movi, static_cast<std::uint32_t>(written.size())};
    out.append(id).append(4, '\0');
    put_le32(out, out.size() - 4, static_cast<std::uint32_t>(written.size()));
    out.append(written);
    if (written.size() & 1) out.push_back('\0');
  }
  put_le32(out, layout->movi - 4, static_cast<std::uint32_t>(out.size() - layout->movi));
  const std::size_t shift = out.size() - layout->movi_end;  // of what follows the movi list
  out.append(file, layout->movi_end);

  // The index's entries: id, flags, offset from the "movi" mark (or from the file's start), size.
  const std::size_t idx1 = *layout->idx1 + shift;
  const std::size_t entries = std::min<std::size_t>(le32(out, idx1 + 4), out.size() - idx1 - 8) / 16;
  for (std::size_t entry = idx1 + 8; entry < idx1 + 8 + 16 * entries; entry += 16) {
    const std::size_t offset = le32(out, entry + 8);
    auto found = moved.find(offset);
    std::size_t base = 0;
    if (found == moved.end() && offset >= layout->movi) {
      found = moved.find(offset - layout->movi);
      base = layout->movi;
    }
    if (found == moved.end()) return Status::fail(NOT_REWRITTEN);
    put_le32(out, entry + 8, static_cast<std::uint32_t>(found->second.at + base));
    put_le32(out, entry + 12, found->second.size);
  }
  put_le32(out, 4, static_cast<std::uint32_t>(out.size() - 8));

  std::ofstream written(avi, std::ios::binary | std::ios::trunc);
  written << out;
  written.close();
  if (!written) return Status::fail(NOT_REWRITTEN);
  return Status::ok();
}

}  // namespace bw
