#pragma once
// Whether every copied piece of a cut file holds exactly the recording's coded
// pictures the plan gave it, in order, between the re-encoded pieces' own:
// read from the files' packets, nothing decoded.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "smartcut/coded_pictures.h"
#include "smartcut/planner.h"

namespace bw {

// What one piece of the cut must hold, in stored order.
struct PieceContent {
  std::size_t part = 0;
  bool copied = false;
  std::vector<std::uint64_t> hashes;
};

// A copy piece's pictures in the recording: those of the packets it covers, but
// the leading pictures taken out behind its key frame.
std::vector<std::uint64_t> copied_pictures(const std::vector<CodedPicture>& source, const Piece& copy,
                                           bool leading_taken_out);

// The first piece whose pictures the cut does not hold where they belong (a
// piece that is missing, shifted or altered), and one past the last when the cut
// holds more than its pieces; nothing when it holds exactly them.
std::optional<std::size_t> first_piece_not_held(const std::vector<CodedPicture>& cut,
                                                const std::vector<PieceContent>& pieces);

}  // namespace bw
