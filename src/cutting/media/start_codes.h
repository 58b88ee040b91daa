#pragma once
// Streams framed by start codes (00 00 01): H.264's NAL units in Annex B and
// MPEG-4 Part 2's headers and VOPs. The byte behind a start code says what the
// unit is: an MPEG-4 start code's value, an H.264 NAL unit's header.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace bw {

inline constexpr std::string_view START_CODE("\0\0\1", 3);

// Where the next start code begins at or after `from`; npos where none does.
std::size_t next_start_code(std::string_view data, std::size_t from = 0);

// A unit: its start code and what follows up to the next one, or to the end of the data.
struct StartCodeUnit {
  std::size_t at = 0;      // where its start code begins in the data
  std::string_view bytes;  // start code included
  std::size_t end() const { return at + bytes.size(); }
  // Behind the start code, the code byte first.
  std::string_view payload() const { return bytes.substr(START_CODE.size()); }
  // The code byte; nothing where the unit ends right behind its start code.
  std::optional<unsigned char> code() const;
};

// The units of `data` in stored order; what stands in front of the first start code belongs to none.
std::vector<StartCodeUnit> start_code_units(std::string_view data);
// The first unit whose code byte is `code`; nothing where none is.
std::optional<StartCodeUnit> first_unit_of_code(std::string_view data, unsigned char code);

// A unit without the zero bytes behind it, which belong to the framing (a four-byte
// start code's first byte, trailing zeros): a NAL unit ends with a stop bit, a VOP
// with stuffing that is never zero.
std::string_view without_trailing_zeros(std::string_view unit);

}  // namespace bw
