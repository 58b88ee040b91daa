#pragma once
// What the container readers share about reading a file: how much they take
// in at once, how large a part may be, and how a file cut short is told.
#include <cstddef>
#include <cstdint>
#include <string>

namespace bw {

// Packets, track headers and movie headers larger than this are broken data,
// not something to allocate.
inline constexpr std::uint64_t LARGEST_PART = 256ULL * 1024 * 1024;

// Four megabytes a read: a walk over every packet reads each byte once.
inline constexpr std::size_t WINDOW = 4 * 1024 * 1024;

inline std::string cut_short(std::uint64_t at) {
  return "die Datei ist abgeschnitten oder beschädigt (bei Byte " + std::to_string(at) + ")";
}

}  // namespace bw
