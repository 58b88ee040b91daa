#include "smartcut/copy_check.h"

#include <algorithm>

namespace bw {

std::vector<std::uint64_t> copied_pictures(const std::vector<CodedPicture>& source, const Piece& copy,
                                           bool leading_taken_out) {
  // The range text counts packets from 1, up to the one behind the piece.
  const auto first = static_cast<std::size_t>(std::max(0L, copy.start - 1));
  const auto behind = static_cast<std::size_t>(std::max(0L, copy.duration - 1));
  const auto from = std::lower_bound(source.begin(), source.end(), first,
                                     [](const CodedPicture& picture, std::size_t p) { return picture.packet < p; });
  std::vector<std::uint64_t> hashes;
  for (auto it = from; it != source.end() && it->packet < behind; ++it) {
    const auto position = static_cast<long>(it - from);
    // The key frame stays; the pictures right behind it that belong to the GOP before go.
    if (leading_taken_out && position >= 1 && position <= copy.leading) continue;
    hashes.push_back(it->hash);
  }
  return hashes;
}

std::optional<std::size_t> first_piece_not_held(const std::vector<CodedPicture>& cut,
                                                const std::vector<PieceContent>& pieces) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto& hashes = pieces[i].hashes;
    if (cut.size() - at < hashes.size()) return i;
    for (std::size_t k = 0; k < hashes.size(); ++k)
      if (cut[at + k].hash != hashes[k]) return i;
    at += hashes.size();
  }
  if (at != cut.size()) return pieces.size();
  return std::nullopt;
}

}  // namespace bw
