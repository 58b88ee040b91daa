#pragma once
// Whether a re-encoded H.264 piece may come right before the copy of a key frame
// that is no IDR picture, by where that key frame's picture order starts.
// A decoder numbers such a picture from the pictures decoded before it: behind a
// re-encoded piece the copied GOP must be numbered after that piece's pictures,
// or the decoder shows its first pictures out of order or drops them. x264
// numbers a piece's pictures 0, 2, 4, ... from its IDR picture, so the length of
// the re-encoded piece decides where the copied key frame falls.
#include "cutting/media/h264_key_pictures.h"

namespace bw {

// Whether a re-encoded piece of `length` pictures (x264's order counts 0, 2, ...)
// may come right before a copy that starts at a key frame whose order starts at
// `start`: the decoder must number the key frame after every picture of the
// piece, whichever of the piece's last B-frames was its last reference picture.
// The key frame is no IDR picture, so its frame_num jumps from the piece's last
// reference picture and ffmpeg fills the gap with up to `reference_frames`
// invented reference pictures, numbered 2 apart above that one: the key frame
// must also come after the piece's last shown picture + 2 x reference_frames,
// or they slip into the reference lists of the copied GOP's B-frames.
// Such a piece is coded in a fixed pattern, I, then B-frames and a P-frame by
// turns, the last turn cut short, with as many B-frames as give its picture
// order the key frame's window (pattern_bframes): its last reference picture
// is the P-frame it shows last, with frame_num (length - 1) / (B-frames + 1)
// rounded up, and where that P-frame has B-frames before it, one numbered one
// above it is stored last. So the pattern tells its order and its frame numbers
// exactly: ffmpeg invents only the frame numbers between that last stored one
// and the key frame's, and the key frame must come after those alone.
// ffmpeg fills a frame_num gap only from the last stored picture's number:
// the key frame must not have the reference picture's own, and where that
// B-frame's number is skipped, no reference picture of the piece may stay held
// that is older than max_num_ref_frames before the key frame: the copy releases
// by number, never that one, and a picture of the copy runs into it.
bool reencoded_piece_fits(long length, const PictureOrderStart& start);
// The B-frames of that pattern before a key frame of `start`; 0 where its frame
// numbers are not known, or a copy allows one reference frame only.
unsigned pattern_bframes(const PictureOrderStart& start);

}  // namespace bw
