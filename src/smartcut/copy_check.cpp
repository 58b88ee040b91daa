#include "smartcut/copy_check.h"

#include <algorithm>

namespace bw {

std::vector<std::uint64_t> copied_pictures(const std::vector<CodedPicture>& source, const Piece& copy,
                                           bool leading_taken_out) {
  // The range text counts packets from 1, up to the one behind the piece.
  const auto first = static_cast<std::size_t>(std::max(0L, copy.start - 1));
  // With start 101 and duration 201, `first` is 100 and `behind` 200: packets 100 to 199, counted
  // from 0.
  const auto behind = static_cast<std::size_t>(std::max(0L, copy.duration - 1));
  // The binary search needs `source` ascending by packet. A packet without a picture has no entry,
  // so this lands on the first picture at or behind `first`.
  const auto from = std::lower_bound(source.begin(), source.end(), first,
                                     [](const CodedPicture& picture, std::size_t p) { return picture.packet < p; });
  std::vector<std::uint64_t> hashes;
  for (auto it = from; it != source.end() && it->packet < behind; ++it) {
    // Counted in pictures, not packets: with `leading` 2, positions 1 and 2 are dropped, 0 and 3
    // onwards stay.
    const auto position = static_cast<long>(it - from);
    // The key frame stays; the pictures right behind it that belong to the GOP before go.
    if (leading_taken_out && position >= 1 && position <= copy.leading) continue;
    hashes.push_back(it->hash);
  }
  return hashes;
}

Result<std::vector<PieceContent>> expected_piece_contents(const std::string& source,
                                                          const std::vector<PlannedPart>& parts,
                                                          const std::vector<std::string>& piece_files,
                                                          const std::set<std::size_t>& trimmed) {
  using Contents = Result<std::vector<PieceContent>>;
  std::optional<Result<std::vector<CodedPicture>>> source_pictures;
  std::vector<PieceContent> pieces;
  std::size_t index = 0;
  for (std::size_t part = 0; part < parts.size(); ++part) {
    for (const Piece& piece : parts[part].pieces) {
      PieceContent content{part, !piece.encode, {}};
      if (piece.encode) {
        if (index >= piece_files.size()) return Contents::fail("Ein neu kodiertes Stück fehlt.");
        const auto own = coded_pictures(piece_files[index]);
        if (!own) return Contents::fail(own.error);
        for (const CodedPicture& picture : *own) content.hashes.push_back(picture.hash);
      } else {
        if (!source_pictures) source_pictures = coded_pictures(source);
        if (!*source_pictures) return Contents::fail(source_pictures->error);
        content.hashes = copied_pictures(**source_pictures, piece, trimmed.contains(index));
      }
      pieces.push_back(std::move(content));
      ++index;
    }
  }
  return Contents::ok(std::move(pieces));
}

std::optional<std::size_t> first_piece_not_held(const std::vector<CodedPicture>& cut,
                                                const std::vector<PieceContent>& pieces) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto& hashes = pieces[i].hashes;
    // `at` never passes the cut's size, so the subtraction cannot wrap. With 10 pictures, 8 used
    // and a piece of 3, the 2 left are too few.
    if (cut.size() - at < hashes.size()) return i;
    for (std::size_t k = 0; k < hashes.size(); ++k)
      if (cut[at + k].hash != hashes[k]) return i;
    at += hashes.size();
  }
  if (at != cut.size()) return pieces.size();
  return std::nullopt;
}

}  // namespace bw
