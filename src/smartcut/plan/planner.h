#pragma once
// The cut planner: which frames of one kept part are copied between key frames
// and which are re-encoded. It only plans; it starts nothing and touches no file.
#include <optional>
#include <string>
#include <vector>

#include "cutting/probe/copy_start.h"

namespace bw {

// One piece of the cut video. A copy piece counts `start` and `duration` from 1
// (`duration` is the frame just behind it), the way the copy split's range text
// wants them; an encode piece holds its first frame from 0 and its frame count.
// Frames of a copy piece count in stored order, which is the shown order except
// around leading pictures (below).
struct Piece {
  bool encode = false;
  long start = 0;
  long duration = 0;
  std::string video_part_filename;
  // Copy piece: the pictures stored right behind its first key frame that belong
  // to the GOP before; they are taken out of the copy.
  long leading = 0;
  // Re-encoded H.264 piece right before a copy from a key frame that is no IDR
  // picture: the B-frames of its fixed pattern (see reencoded_piece_fits), so
  // that its frame numbers end where that key frame's follow them; 0 for others.
  unsigned pattern_bframes = 0;

  bool operator==(const Piece&) const = default;
};

// Of ascending key frames: the last at or before `picture`, and the first behind it; nothing where there is none.
const CopyStart* key_at_or_before(const std::vector<CopyStart>& keys, long picture);
const CopyStart* key_behind(const std::vector<CopyStart>& keys, long picture);
// Where a decode has to begin to show `picture` whole: at the picture itself
// (a seek there lands on a key frame that decodes whole), or, where a refresh
// point (a key frame whose pictures are whole only later) lies between the last
// copy start before it and the picture, at that copy start (the video's first
// picture where there is none). `refresh_points` ascend. Where a seek lands on
// the last key frame stored before the picture's time (`seeks_by_storage`: an
// MP4 with open GOPs, whose leading pictures are stored behind the key frame
// they lead), always at the copy start before it.
long whole_decode_start(const std::vector<CopyStart>& keys, const std::vector<long>& refresh_points, long picture,
                        bool seeks_by_storage = false);

// Key frames without leading pictures.
std::vector<CopyStart> without_leading_pictures(const std::vector<long>& keyframes);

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
// The same where key frames may have leading pictures or a picture order to fit.
// A copy that leaves leading pictures out is split at the first key frame behind
// it without leading pictures, so that only the piece before has to be written anew
// without them; with none before its end it is one piece. A copy begins at the
// first key frame that the piece before it can fit, where needed by a re-encoded
// head split in two; `opens_cut` when nothing of the cut comes before the part.
std::optional<std::vector<Piece>> plan_kept_part(long start, long duration, const std::vector<CopyStart>& keyframes,
                                                 PieceCounters& counters, bool opens_cut = false);

// Re-encoded pieces that reach across one of `pictures` (shown order) split there,
// the piece behind named by the counters: each is encoded in the shape of its own
// pictures where the recording's change their aspect or field coding.
void split_encoded_pieces_at(std::vector<Piece>& plan, const std::vector<long>& pictures, PieceCounters& counters);

}  // namespace bw
