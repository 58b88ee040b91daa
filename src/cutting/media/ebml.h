#pragma once
// The element structure of Matroska (EBML): ids and sizes as variable-length
// numbers, read from bytes in memory. Offsets count from the start of `in`.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "frame/file_window.h"

namespace bw::ebml {

inline constexpr std::uint32_t HEADER = 0x1A45DFA3;
inline constexpr std::uint32_t SEGMENT = 0x18538067;
inline constexpr std::uint32_t SEEK_HEAD = 0x114D9B74;
inline constexpr std::uint32_t INFO = 0x1549A966;
inline constexpr std::uint32_t TIMESTAMP_SCALE = 0x2AD7B1;
inline constexpr std::uint32_t TRACKS = 0x1654AE6B;
inline constexpr std::uint32_t TRACK_ENTRY = 0xAE;
inline constexpr std::uint32_t TRACK_NUMBER = 0xD7;
inline constexpr std::uint32_t TRACK_TYPE = 0x83;
inline constexpr std::uint32_t DEFAULT_DURATION = 0x23E383;
inline constexpr std::uint32_t CODEC_PRIVATE = 0x63A2;
inline constexpr std::uint32_t CLUSTER = 0x1F43B675;
inline constexpr std::uint32_t CLUSTER_TIMESTAMP = 0xE7;
inline constexpr std::uint32_t SIMPLE_BLOCK = 0xA3;
inline constexpr std::uint32_t BLOCK_GROUP = 0xA0;
inline constexpr std::uint32_t BLOCK = 0xA1;
inline constexpr std::uint32_t BLOCK_DURATION = 0x9B;
inline constexpr std::uint32_t REFERENCE_BLOCK = 0xFB;
inline constexpr std::uint32_t CUES = 0x1C53BB6B;
inline constexpr std::uint32_t CHAPTERS = 0x1043A770;
inline constexpr std::uint32_t TAGS = 0x1254C367;
inline constexpr std::uint32_t ATTACHMENTS = 0x1941A469;

struct Element {
  std::uint32_t id = 0;
  std::size_t data = 0;       // offset of the content
  std::size_t end = 0;        // offset behind the content; the given limit for an unknown size
  std::uint64_t size = 0;     // of the content, as the header says
  bool unknown_size = false;
};

// A variable-length number: the length marker is the first set bit of the first byte.
// An id keeps its marker; a size drops it, and all value bits set means "unknown".
std::optional<std::uint64_t> read_vint(std::string_view in, std::size_t& at, bool keep_marker,
                                       bool* unknown = nullptr);

// The element whose header starts at `at`; its end may lie beyond `in`. Nothing
// when the header itself is not whole in `in`.
std::optional<Element> read_element(std::string_view in, std::size_t at, std::size_t limit);

// An unsigned integer element's content, big-endian, up to eight bytes.
std::optional<std::uint64_t> read_unsigned(std::string_view content);

// Whether an id is one of those that stand directly in a segment.
bool is_top_level(std::uint32_t id);

// The longest element header: an id of four bytes and a size of eight.
inline constexpr std::size_t LONGEST_HEADER = 12;

// An element of a file, with its offsets in the file.
struct FileElement {
  std::uint32_t id = 0;
  std::uint64_t data = 0;
  std::uint64_t end = 0;  // `limit` for an unknown size
  bool unknown_size = false;
};
// The element at `at`; nothing when its header cannot be read or it does not end within `limit`.
std::optional<FileElement> element_at(FileWindow& file, std::uint64_t at, std::uint64_t limit);

}  // namespace bw::ebml
