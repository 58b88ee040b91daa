#pragma once
// The cut planner: which frames of one kept part are copied between key frames
// and which are re-encoded. It only plans; it starts nothing and touches no file.
#include <optional>
#include <string>
#include <vector>

namespace bw {

// One piece of the cut video. A copy piece counts `start` and `duration` from 1
// (`duration` is the frame just behind it), the way the copy split's range text
// wants them; an encode piece holds its first frame from 0 and its frame count.
struct Piece {
  bool encode = false;
  long start = 0;
  long duration = 0;
  std::string video_part_filename;

  bool operator==(const Piece&) const = default;
};

// Numbers of the last pieces named; raised before each piece of its kind, never reset.
struct PieceCounters {
  int copy_nr = 0;
  int encode_nr = 0;
};

// "video_copy-001.mkv", "video_copy-1000.mkv": the names the copy split writes.
std::string copy_piece_name(int n);
// "video_encode-001.mkv", "video_encode-0010.mkv": only the encoder and the join read these.
std::string encode_piece_name(int n);

// Plan of the kept part [start, start + duration) against the ascending key frames,
// or nothing when the part cannot be planned. Raises the counters once per piece made.
std::optional<std::vector<Piece>> plan_kept_part(long start, long duration, const std::vector<long>& keyframes,
                                                 PieceCounters& counters);

}  // namespace bw
