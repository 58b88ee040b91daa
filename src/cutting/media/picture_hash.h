#pragma once
// The hashes a coded picture is known by: of its bytes, or of the units it is
// stored in, so that the same picture hashes the same however it is wrapped.
#include <cstdint>
#include <string_view>

namespace bw {

// The 64-bit hash used for the pictures' bytes: fast, not cryptographic; one
// changed byte always changes it.
std::uint64_t hash_bytes(std::string_view bytes);

// The hash of a picture's units in stored order, each hashed on its own.
class UnitsHash {
 public:
  void add(std::string_view unit);
  std::uint64_t value() const;

 private:
  std::uint64_t state_ = 0;
};

}  // namespace bw
