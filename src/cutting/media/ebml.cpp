#include "cutting/media/ebml.h"

namespace bw::ebml {

std::optional<std::uint64_t> read_vint(std::string_view in, std::size_t& at, bool keep_marker, bool* unknown) {
  if (at >= in.size()) return std::nullopt;
  const auto first = static_cast<unsigned char>(in[at]);
  int length = 1;
  while (length <= 8 && !(first & (0x80 >> (length - 1)))) ++length;
  if (length > 8 || in.size() - at < static_cast<std::size_t>(length)) return std::nullopt;
  std::uint64_t value = first & (0xFF >> length);
  for (int i = 1; i < length; ++i) value = value << 8 | static_cast<unsigned char>(in[at + i]);
  if (unknown) *unknown = value == (std::uint64_t{1} << (7 * length)) - 1;
  if (keep_marker) value |= static_cast<std::uint64_t>(0x80 >> (length - 1)) << (8 * (length - 1));
  at += length;
  return value;
}

std::optional<Element> read_element(std::string_view in, std::size_t at, std::size_t limit) {
  bool unknown_size = false;
  const auto id = read_vint(in, at, true);
  if (!id || *id > 0xFFFFFFFF) return std::nullopt;
  const auto size = read_vint(in, at, false, &unknown_size);
  if (!size) return std::nullopt;
  Element element{static_cast<std::uint32_t>(*id), at, limit, *size, unknown_size};
  if (!unknown_size) {
    // A size beyond what any offset holds is a broken file; it ends at the limit.
    if (*size > SIZE_MAX - at) return std::nullopt;
    element.end = at + static_cast<std::size_t>(*size);
  }
  return element;
}

std::optional<std::uint64_t> read_unsigned(std::string_view content) {
  if (content.size() > 8) return std::nullopt;
  std::uint64_t value = 0;
  for (const char byte : content) value = value << 8 | static_cast<unsigned char>(byte);
  return value;
}

bool is_top_level(std::uint32_t id) {
  switch (id) {
    case SEEK_HEAD:
    case INFO:
    case TRACKS:
    case CLUSTER:
    case CUES:
    case CHAPTERS:
    case TAGS:
    case ATTACHMENTS:
      return true;
    default:
      return false;
  }
}

std::optional<FileElement> element_at(FileWindow& file, std::uint64_t at, std::uint64_t limit) {
  if (at >= limit) return std::nullopt;
  const auto head = file.head(at, LONGEST_HEADER);
  if (!head) return std::nullopt;
  const auto element = read_element(*head, 0, 0);
  if (!element) return std::nullopt;
  FileElement found{element->id, at + element->data, limit, element->unknown_size};
  if (found.data > limit) return std::nullopt;
  if (!element->unknown_size) {
    if (element->size > limit - found.data) return std::nullopt;  // beyond its parent or the file: not whole
    found.end = found.data + element->size;
  }
  return found;
}

}  // namespace bw::ebml
