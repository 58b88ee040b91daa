#include "cutting/media/start_codes.h"

#include <cstring>

namespace bw {

// A jump to each 01 byte, which compressed data holds about once in 256.
std::size_t next_start_code(std::string_view data, std::size_t from) {
  if (from >= data.size()) return std::string_view::npos;
  for (std::size_t at = from + 2; at < data.size();) {
    const void* one = std::memchr(data.data() + at, 1, data.size() - at);
    if (!one) return std::string_view::npos;
    at = static_cast<std::size_t>(static_cast<const char*>(one) - data.data());
    if (data[at - 1] == 0 && data[at - 2] == 0) return at - 2;
    ++at;
  }
  return std::string_view::npos;
}

std::optional<unsigned char> StartCodeUnit::code() const {
  if (bytes.size() <= START_CODE.size()) return std::nullopt;
  return static_cast<unsigned char>(bytes[START_CODE.size()]);
}

namespace {

// The unit whose start code begins at `at`.
StartCodeUnit unit_at(std::string_view data, std::size_t at) {
  const std::size_t next = next_start_code(data, at + START_CODE.size());
  return {at, data.substr(at, (next == std::string_view::npos ? data.size() : next) - at)};
}

}  // namespace

std::vector<StartCodeUnit> start_code_units(std::string_view data) {
  std::vector<StartCodeUnit> units;
  for (std::size_t at = next_start_code(data); at != std::string_view::npos;
       at = next_start_code(data, units.back().end()))
    units.push_back(unit_at(data, at));
  return units;
}

std::optional<StartCodeUnit> first_unit_of_code(std::string_view data, unsigned char code) {
  for (std::size_t at = next_start_code(data); at != std::string_view::npos;
       at = next_start_code(data, at + START_CODE.size()))
    if (at + START_CODE.size() < data.size() && static_cast<unsigned char>(data[at + START_CODE.size()]) == code)
      return unit_at(data, at);
  return std::nullopt;
}

std::string_view without_trailing_zeros(std::string_view unit) {
  while (!unit.empty() && unit.back() == 0) unit.remove_suffix(1);
  return unit;
}

}  // namespace bw
