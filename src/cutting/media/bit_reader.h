#pragma once
// Reads a bitstream's fields most significant bit first, as MPEG video
// headers are written; a field that runs past the end, or is wider than 32
// bits, reads as nothing.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bw {

class BitReader {
 public:
  explicit BitReader(std::string_view bytes) : bytes_(bytes) {}

  std::optional<unsigned> bits(int count) {
    if (count < 0 || count > 32) return std::nullopt;
    unsigned value = 0;
    for (int i = 0; i < count; ++i) {
      if (at_ >= bytes_.size() * 8) return std::nullopt;
      value = value << 1 | ((static_cast<unsigned char>(bytes_[at_ / 8]) >> (7 - at_ % 8)) & 1);
      ++at_;
    }
    return value;
  }
  // Exp-Golomb code ue(v) of H.264, up to `most`: at most 31 leading zeros,
  // so the value stays within 32 bits (2^32 - 2).
  std::optional<unsigned> ue(unsigned most = 0xFFFFFFFEu) {
    int zeros = 0;
    for (;;) {
      const auto bit = bits(1);
      if (!bit) return std::nullopt;
      if (*bit) break;
      if (++zeros > 31) return std::nullopt;
    }
    const auto rest = bits(zeros);
    if (!rest) return std::nullopt;
    const unsigned long long value = (1ULL << zeros) - 1 + *rest;
    if (value > most) return std::nullopt;
    return static_cast<unsigned>(value);
  }
  // Signed Exp-Golomb code se(v), within [least, most] (by default all that 32 bits of code give).
  std::optional<int> se(int least = -2147483647, int most = 2147483647) {
    const auto code = ue();
    if (!code) return std::nullopt;
    // 1, 2, 3, 4, ... stand for 1, -1, 2, -2, ...; codes reach 2^32 - 2, so the value fits an int.
    const long long value = *code % 2 ? (*code + 1LL) / 2 : -(*code / 2LL);
    if (value < least || value > most) return std::nullopt;
    return static_cast<int>(value);
  }
  // Fields that only have to be passed.
  bool skip(int count) {
    if (count < 0 || at_ + static_cast<std::size_t>(count) > bytes_.size() * 8) return false;
    at_ += static_cast<std::size_t>(count);
    return true;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// The payload of an H.264 NAL unit behind its header byte, its emulation
// prevention bytes (00 00 03) left out.
inline std::string nal_payload(std::string_view nal) {
  std::string payload;
  int zeros = 0;
  for (std::size_t i = 1; i < nal.size(); ++i) {
    if (zeros >= 2 && nal[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = nal[i] == 0 ? zeros + 1 : 0;
    payload.push_back(nal[i]);
  }
  return payload;
}

}  // namespace bw
