#pragma once
#include <string>
#include <vector>

namespace bw::test {

// Writes fields as an H.264 encoder does.
class BitWriter {
 public:
  BitWriter& u(int count, unsigned long long value) {
    for (int i = count; i-- > 0;) bits_.push_back((value >> i) & 1);
    return *this;
  }
  BitWriter& ue(unsigned long long value) {
    int length = 0;
    while ((value + 1) >> (length + 1)) ++length;
    return u(length, 0).u(length + 1, value + 1);
  }
  BitWriter& se(long long value) { return ue(value > 0 ? 2 * value - 1 : -2 * value); }
  // The bits, a stop bit and zeros up to a whole byte.
  std::string bytes() const {
    std::vector<bool> bits = bits_;
    bits.push_back(true);
    while (bits.size() % 8) bits.push_back(false);
    std::string out;
    for (std::size_t at = 0; at < bits.size(); at += 8) {
      unsigned byte = 0;
      for (std::size_t i = 0; i < 8; ++i) byte = byte << 1 | bits[at + i];
      out.push_back(static_cast<char>(byte));
    }
    return out;
  }
  // A NAL unit behind its header byte, with emulation prevention bytes.
  std::string nal(unsigned char header) const {
    std::string out(1, static_cast<char>(header));
    int zeros = 0;
    for (const char byte : bytes()) {
      if (zeros >= 2 && static_cast<unsigned char>(byte) <= 3) {
        out.push_back(3);
        zeros = 0;
      }
      out.push_back(byte);
      zeros = byte == 0 ? zeros + 1 : 0;
    }
    return out;
  }

 private:
  std::vector<bool> bits_;
};

}  // namespace bw::test
