#pragma once
// The key frames a copy may begin at, as the recording's structure gives them.
#include <optional>

#include "cutting/media/h264_key_pictures.h"

namespace bw {

// A key frame at which a copy may begin, numbered in shown order. Its leading
// pictures are shown before it but stored behind it and refer to the GOP before:
// a copy that begins here leaves them out (the piece before holds them), one that
// ends here lacks them (the piece after holds them). It is stored as picture
// `picture - leading`.
struct CopyStart {
  long picture = 0;
  long leading = 0;
  // An H.264 key frame that is no IDR picture: a re-encoded piece right before
  // its copy must fit where its picture order starts, unless the copy opens the cut.
  std::optional<PictureOrderStart> order = std::nullopt;

  bool operator==(const CopyStart&) const = default;
};

// Where a key frame is stored, and so where a copy that ends at it ends.
inline long stored_at(const CopyStart& key) { return key.picture - key.leading; }

}  // namespace bw
