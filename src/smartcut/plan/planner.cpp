#include "smartcut/plan/planner.h"

#include <algorithm>
#include <cstdio>

#include "cutting/media/h264_piece_order.h"

namespace bw {

namespace {

using Keys = std::vector<CopyStart>;

const CopyStart* keyframe_at(const Keys& keys, long frame) {
  const CopyStart* own = key_at_or_before(keys, frame);
  return own && own->picture == frame ? own : nullptr;
}

const CopyStart* keyframe_after(const Keys& keys, long frame) { return key_behind(keys, frame); }

const CopyStart* keyframe_in_front_of(const Keys& keys, long frame) { return key_at_or_before(keys, frame - 1); }

Piece copy_piece(long first_stored, long behind_stored, long leading, PieceCounters& counters) {
  return Piece{false, first_stored + 1, behind_stored + 1, copy_piece_name(++counters.copy_nr), leading};
}

Piece encode_piece(long first, long frames, PieceCounters& counters) {
  return Piece{true, first, frames, encode_piece_name(++counters.encode_nr)};
}

// The first key frame behind `first` whose copy begins with it, its leading pictures none.
const CopyStart* clean_keyframe_after(const Keys& keys, const CopyStart& first) {
  for (const CopyStart* key = keyframe_after(keys, first.picture); key; key = keyframe_after(keys, key->picture))
    if (key->leading == 0) return key;
  return nullptr;
}

// The copy from key frame `first` up to the stored place `behind`. Where it leaves
// leading pictures out, only its stretch up to a key frame without leading pictures
// is written anew without them: a copy split off at a key frame with leading pictures
// would begin with pictures shown before its own first, which a rewrite of its
// in-band sets moves onto that one's time.
void add_copies(const Keys& keys, const CopyStart& first, long behind, std::vector<Piece>& plan,
                PieceCounters& counters) {
  const CopyStart* clean = first.leading > 0 ? clean_keyframe_after(keys, first) : nullptr;
  if (clean && stored_at(*clean) < behind) {
    plan.push_back(copy_piece(stored_at(first), stored_at(*clean), first.leading, counters));
    plan.push_back(copy_piece(stored_at(*clean), behind, 0, counters));
    return;
  }
  plan.push_back(copy_piece(stored_at(first), behind, first.leading, counters));
}

// A part that starts on a key frame: a copied body and, unless its end is a key
// frame without leading pictures, an encoded tail.
std::optional<std::vector<Piece>> plan_from_keyframe(const CopyStart& first, long duration, const Keys& keys,
                                                     PieceCounters& counters) {
  const long start = first.picture;
  const long end = start + duration;
  const CopyStart* last = keyframe_at(keys, end);
  if (last) {
    if (end <= start) return std::nullopt;
  } else {
    last = keyframe_in_front_of(keys, end);
    if (!last || end <= start) return std::nullopt;  // a frame count of 0 or less is no part
  }
  // The copy ends where the last key frame is stored; its leading pictures go to the tail.
  const long behind = stored_at(*last);
  if (last->picture <= start || behind <= start) return std::vector<Piece>{encode_piece(start, duration, counters)};
  std::vector<Piece> plan;
  add_copies(keys, first, behind, plan, counters);
  if (behind < end) plan.push_back(encode_piece(behind, end - behind, counters));
  return plan;
}

}  // namespace

const CopyStart* key_at_or_before(const std::vector<CopyStart>& keys, long picture) {
  const auto it = std::upper_bound(keys.begin(), keys.end(), picture,
                                   [](long p, const CopyStart& key) { return p < key.picture; });
  return it == keys.begin() ? nullptr : &*(it - 1);
}

const CopyStart* key_behind(const std::vector<CopyStart>& keys, long picture) {
  const auto it = std::upper_bound(keys.begin(), keys.end(), picture,
                                   [](long p, const CopyStart& key) { return p < key.picture; });
  return it == keys.end() ? nullptr : &*it;
}

long whole_decode_start(const std::vector<CopyStart>& keys, const std::vector<long>& refresh_points, long picture,
                        bool seeks_by_storage) {
  const CopyStart* start = key_at_or_before(keys, picture);
  const long from = start ? start->picture : 0;
  if (seeks_by_storage) return from;
  const auto refresh = std::upper_bound(refresh_points.begin(), refresh_points.end(), from);
  return refresh != refresh_points.end() && *refresh <= picture ? from : picture;
}

std::vector<CopyStart> without_leading_pictures(const std::vector<long>& keyframes) {
  std::vector<CopyStart> starts;
  for (long frame : keyframes) starts.push_back({frame, 0});
  return starts;
}

std::string copy_piece_name(int n) {
  char name[40];
  std::snprintf(name, sizeof name, "video_copy-%03d.mkv", n);
  return name;
}

std::string encode_piece_name(int n) {
  return "video_encode-00" + std::to_string(n) + ".mkv";
}

std::optional<std::vector<Piece>> plan_kept_part(long start, long duration, const std::vector<long>& keyframes,
                                                 PieceCounters& counters) {
  return plan_kept_part(start, duration, without_leading_pictures(keyframes), counters);
}

std::optional<std::vector<Piece>> plan_kept_part(long start, long duration, const std::vector<CopyStart>& keyframes,
                                                 PieceCounters& counters, bool opens_cut) {
  const CopyStart* first = keyframe_at(keyframes, start);
  if (!first) first = keyframe_after(keyframes, start);
  if (!first) return std::nullopt;
  // x264 reads "--frames 0" as "to the end of the recording": a part without
  // frames adds no piece, and a negative frame count is a broken cutlist.
  if (first->picture != start && duration < 0) return std::nullopt;
  if (first->picture != start && duration == 0) return std::vector<Piece>{};
  const long end = start + duration;

  // The re-encoded head before the copy, as long as a key frame's picture order needs it.
  std::optional<long> fitting_tail;
  for (; first && first->order && first->picture < end; first = keyframe_after(keyframes, first->picture)) {
    const long head = first->picture - start;
    if (head == 0 && opens_cut) break;
    for (long length = head; length > 0 && !fitting_tail; --length)
      if (reencoded_piece_fits(length, *first->order)) fitting_tail = length;
    if (fitting_tail) break;
  }
  if (!first || end <= first->picture) {
    if (duration < 0 || (duration == 0 && keyframe_at(keyframes, start))) return std::nullopt;
    return std::vector<Piece>{encode_piece(start, duration, counters)};
  }
  if (first->picture == start) return plan_from_keyframe(*first, duration, keyframes, counters);

  // The head holds the key frame's leading pictures too: they are shown before it.
  const PieceCounters before = counters;
  std::vector<Piece> plan;
  const long head = first->picture - start;
  if (fitting_tail && *fitting_tail < head) {
    plan.push_back(encode_piece(start, head - *fitting_tail, counters));
    plan.push_back(encode_piece(first->picture - *fitting_tail, *fitting_tail, counters));
  } else {
    plan.push_back(encode_piece(start, head, counters));
  }
  if (first->order) plan.back().pattern_bframes = pattern_bframes(*first->order);
  auto rest = plan_from_keyframe(*first, end - first->picture, keyframes, counters);
  if (!rest) {  // not reached: the rest starts on a key frame before its end
    counters = before;
    return std::nullopt;
  }
  plan.insert(plan.end(), rest->begin(), rest->end());
  return plan;
}

void split_encoded_pieces_at(std::vector<Piece>& plan, const std::vector<long>& pictures, PieceCounters& counters) {
  std::vector<Piece> split;
  for (Piece piece : plan) {
    for (long picture : pictures) {
      const long end = piece.start + piece.duration;
      if (!piece.encode || picture <= piece.start || picture >= end) continue;
      Piece head = piece;
      head.duration = picture - piece.start;
      head.pattern_bframes = 0;
      split.push_back(head);
      const unsigned pattern = piece.pattern_bframes;
      piece = encode_piece(picture, end - picture, counters);
      piece.pattern_bframes = pattern;
    }
    split.push_back(piece);
  }
  plan = std::move(split);
}

}  // namespace bw
