#include "smartcut/matroska_codec_data.h"

#include <cstdint>
#include <fstream>

namespace bw {

namespace {

constexpr std::uint32_t SEGMENT = 0x18538067;
constexpr std::uint32_t TRACKS = 0x1654AE6B;
constexpr std::uint32_t TRACK_ENTRY = 0xAE;
constexpr std::uint32_t CODEC_PRIVATE = 0x63A2;
constexpr std::uint32_t CLUSTER = 0x1F43B675;

// mkvmerge, x264 and ffmpeg write the track headers within the first few
// kilobytes; codec data found nowhere in this counts as unknown.
constexpr std::size_t HEAD_BYTES = 64 * 1024;

struct Element {
  std::uint32_t id = 0;
  std::size_t data = 0;  // offset of the content
  std::size_t end = 0;   // offset behind the content; the end of its parent for an unknown size
};

// A variable-length number: the length marker is the first set bit of the first byte.
// An id keeps its marker; a size drops it, and all value bits set means "unknown".
std::optional<std::uint64_t> read_vint(const std::string& in, std::size_t& at, bool keep_marker,
                                       bool* unknown = nullptr) {
  if (at >= in.size()) return std::nullopt;
  const auto first = static_cast<unsigned char>(in[at]);
  int length = 1;
  while (length <= 8 && !(first & (0x80 >> (length - 1)))) ++length;
  if (length > 8 || at + length > in.size()) return std::nullopt;
  std::uint64_t value = first & (0xFF >> length);
  for (int i = 1; i < length; ++i) value = value << 8 | static_cast<unsigned char>(in[at + i]);
  if (unknown) *unknown = value == (std::uint64_t{1} << (7 * length)) - 1;
  if (keep_marker) value |= static_cast<std::uint64_t>(0x80 >> (length - 1)) << (8 * (length - 1));
  at += length;
  return value;
}

std::optional<Element> read_element(const std::string& in, std::size_t at, std::size_t limit) {
  bool unknown_size = false;
  const auto id = read_vint(in, at, true);
  if (!id) return std::nullopt;
  const auto size = read_vint(in, at, false, &unknown_size);
  if (!size) return std::nullopt;
  Element element{static_cast<std::uint32_t>(*id), at, limit};
  if (!unknown_size) element.end = at + static_cast<std::size_t>(*size);  // may lie beyond what was read
  return element;
}

// The first child with `id` between `at` and `end`; a cluster ends the search.
std::optional<Element> find_child(const std::string& in, std::size_t at, std::size_t end, std::uint32_t id) {
  while (at < end) {
    const auto element = read_element(in, at, end);
    if (!element || element->id == CLUSTER) return std::nullopt;
    if (element->id == id) return element;
    if (element->end <= at) return std::nullopt;
    at = element->end;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> first_track_codec_data_of(const std::string& head) {
  const auto segment = find_child(head, 0, head.size(), SEGMENT);
  if (!segment) return std::nullopt;
  const auto tracks = find_child(head, segment->data, segment->end, TRACKS);
  if (!tracks) return std::nullopt;
  const auto entry = find_child(head, tracks->data, tracks->end, TRACK_ENTRY);
  if (!entry) return std::nullopt;
  const auto codec_data = find_child(head, entry->data, entry->end, CODEC_PRIVATE);
  if (!codec_data || codec_data->end > head.size()) return std::nullopt;
  return head.substr(codec_data->data, codec_data->end - codec_data->data);
}

std::optional<std::string> first_track_codec_data(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string head(HEAD_BYTES, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return first_track_codec_data_of(head);
}

}  // namespace bw
