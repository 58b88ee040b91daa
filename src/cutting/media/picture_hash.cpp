#include "cutting/media/picture_hash.h"

#include <cstring>

namespace bw {

namespace {

constexpr std::uint64_t P1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t P2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t P3 = 0x165667B19E3779F9ULL;

std::uint64_t rotl(std::uint64_t x, int r) { return x << r | x >> (64 - r); }

std::uint64_t word_at(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// One in, one out: for a fixed state every word gives another state, and the
// other way round, so a single changed word always shows in the result.
std::uint64_t step(std::uint64_t state, std::uint64_t word) { return rotl(state + word * P2, 31) * P1; }

std::uint64_t finish(std::uint64_t h) {
  h ^= h >> 33;
  h *= P2;
  h ^= h >> 29;
  h *= P3;
  return h ^ (h >> 32);
}

}  // namespace

std::uint64_t hash_bytes(std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  // Four lanes, so that the multiplications of neighbouring words overlap.
  std::uint64_t a = P1 + P2, b = P2, c = 0, d = 0 - P1;
  for (; end - p >= 32; p += 32) {
    a = step(a, word_at(p));
    b = step(b, word_at(p + 8));
    c = step(c, word_at(p + 16));
    d = step(d, word_at(p + 24));
  }
  std::uint64_t h = rotl(a, 1) + rotl(b, 7) + rotl(c, 12) + rotl(d, 18) + bytes.size() * P3;
  for (; end - p >= 8; p += 8) h = step(h, word_at(p));
  if (p < end) {
    std::uint64_t last = 0;
    std::memcpy(&last, p, static_cast<std::size_t>(end - p));
    h = step(h, last);
  }
  return finish(h);
}

void UnitsHash::add(std::string_view unit) { state_ = step(state_, hash_bytes(unit)); }

std::uint64_t UnitsHash::value() const { return finish(state_); }

}  // namespace bw
