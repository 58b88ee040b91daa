#include "cutting/media/picture_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace bw {
namespace {

// One changed byte anywhere, at every length around the word and lane sizes.
TEST(PictureHash, SeesEveryByte) {
  for (const std::size_t length : {1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 200}) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 37);
    const std::uint64_t whole = hash_bytes(bytes);
    EXPECT_NE(hash_bytes(bytes.substr(0, length - 1)), whole) << length;
    EXPECT_NE(hash_bytes(bytes + '\0'), whole) << length;
    for (std::size_t i = 0; i < length; ++i) {
      std::string changed = bytes;
      changed[i] = static_cast<char>(changed[i] ^ 0x01);
      EXPECT_NE(hash_bytes(changed), whole) << length << " " << i;
    }
  }
}

}  // namespace
}  // namespace bw
