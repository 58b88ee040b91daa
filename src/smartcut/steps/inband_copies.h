#pragma once
// Which H.264 pieces get their parameter sets in-band before the join.
#include <vector>

#include "cutting/media/h264_parameter_sets.h"

namespace bw {

// Which pieces, given the heads of all in join order, need their parameter sets
// put in-band. The decoder starts with the join's codec data, the first piece's,
// and keeps each set under its id until a later one with that id replaces it. A
// piece whose first frame brings its sets along decodes as it is; so does one
// whose sets the decoder holds unchanged by then, played on from the cut's start
// and started at the piece (a player's seek to a joint) alike. The others, and
// those whose sets cannot be read, need them in-band.
std::vector<bool> pieces_needing_inband_sets(const std::vector<PieceHead>& pieces);

}  // namespace bw
