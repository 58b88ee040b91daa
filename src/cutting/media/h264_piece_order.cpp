#include "cutting/media/h264_piece_order.h"

#include <algorithm>

namespace bw {

namespace {

// The order count a decoder gives a picture of `lsb` behind a reference picture of `previous` (both within one window).
long long order_count(long long lsb, long long previous, long long window) {
  if (lsb < previous && previous - lsb >= window / 2) return lsb + window;
  if (lsb > previous && lsb - previous > window / 2) return lsb - window;
  return lsb;
}

// How far the piece's last reference picture may lie before its last shown one:
// the B-frames x264 puts in front of the last P-frame may include a reference.
constexpr long long LAST_REFERENCE_SPAN = 8;

// x264's order window with B-frames and without pyramid: the smallest power of
// two from 16 on above twice the widest order step, 2 x (B-frames + 2) x 2.
long long pattern_order_window(unsigned bframes) {
  long long window = 16;
  while (window <= 4LL * (bframes + 2)) window *= 2;
  return window;
}

// x264 allows at most 16 B-frames in a row.
constexpr unsigned MOST_BFRAMES = 16;

// Whether a reference picture of the pattern piece, its last one numbered
// `last_reference`, stays held behind the key frame with a number outside the
// key frame's max_num_ref_frames before it. The copy marks by its own numbers
// only: such a picture is never released, and once the numbers wrap round, a
// picture of the copy has its number ("illegal short term buffer state").
// Where a B-frame is stored last, its number is skipped: a gap of d pictures
// up to the key frame leaves the piece's newest references to fill what the
// decoder holds, the oldest of them too old, unless none remains (d of at
// least max_num_ref_frames) or the piece has fewer.
bool stale_reference_left(long last_reference, bool b_frame_last, const PictureOrderStart& start) {
  const long window = start.frame_num_window;
  const long references = start.reference_frames;
  const long key = start.frame_num;
  if (!b_frame_last) return key == last_reference % window;
  const long gap = ((key - last_reference - 1) % window + window) % window;
  if (gap == 0 || gap >= references) return false;
  return last_reference + 1 > references - gap - 1;
}

// The reference pictures ffmpeg invents in front of the key frame: one for every
// frame number between the last stored picture's and the key frame's (none where
// the key frame has the one that picture has or the next), at most max_num_ref_frames.
long invented_references(long last_stored, const PictureOrderStart& start) {
  const long window = start.frame_num_window;
  const long key = start.frame_num;
  if (key == last_stored % window || key == (last_stored + 1) % window) return 0;
  const long gap = ((key - last_stored - 1) % window + window) % window;
  return std::min(gap, static_cast<long>(start.reference_frames));
}

// A piece in the pattern before the key frame: its last reference picture is the
// P-frame it shows last, and behind it the invented pictures count up from there.
bool pattern_piece_fits(long length, unsigned bframes, const PictureOrderStart& start) {
  const long long last = 2LL * (length - 1);
  if (last >= pattern_order_window(bframes)) return false;
  const long turn = bframes + 1;
  const long last_reference = (length - 1 + turn - 1) / turn;
  const bool b_frame_last = length > 1 && (length - 1) % turn != 1;
  if (stale_reference_left(last_reference, b_frame_last, start)) return false;
  const long last_stored = b_frame_last ? last_reference + 1 : last_reference;
  const long long invented = last + 2LL * invented_references(last_stored, start);
  return order_count(start.lsb, last, start.window) > invented;
}

}  // namespace

unsigned pattern_bframes(const PictureOrderStart& start) {
  if (start.frame_num_window == 0 || start.reference_frames < 2) return 0;
  unsigned bframes = 1;
  while (bframes < MOST_BFRAMES && pattern_order_window(bframes) < start.window) ++bframes;
  return bframes;
}

bool reencoded_piece_fits(long length, const PictureOrderStart& start) {
  const long long window = start.window;
  if (length < 1 || length > window || start.lsb >= window) return false;
  const long long last = 2LL * (length - 1);  // the piece's last shown picture
  if (last >= window) return false;
  if (const unsigned bframes = pattern_bframes(start); bframes > 0) return pattern_piece_fits(length, bframes, start);
  // Coded as x264 chooses: any of the last B-frames may have been a reference picture, as many invented as may be.
  const long long invented = last + 2LL * start.reference_frames;  // the gap's last invented picture, at most
  for (long long previous = last; previous >= 0 && previous >= last - LAST_REFERENCE_SPAN; previous -= 2)
    if (order_count(start.lsb, previous, window) <= invented) return false;
  return true;
}

}  // namespace bw
