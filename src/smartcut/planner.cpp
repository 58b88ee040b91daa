#include "smartcut/planner.h"

#include <algorithm>
#include <cstdio>

#include "cutting/keyframes.h"

namespace bw {

namespace {

bool is_keyframe(const std::vector<long>& keyframes, long frame) {
  return std::binary_search(keyframes.begin(), keyframes.end(), frame);
}

Piece copy_piece(long first, long behind, PieceCounters& counters) {
  return Piece{false, first + 1, behind + 1, copy_piece_name(++counters.copy_nr)};
}

Piece encode_piece(long first, long frames, PieceCounters& counters) {
  return Piece{true, first, frames, encode_piece_name(++counters.encode_nr)};
}

// A part that starts on a key frame: a copied body and, unless its end is a key frame, an encoded tail.
std::optional<std::vector<Piece>> plan_from_keyframe(long start, long duration, const std::vector<long>& keyframes,
                                                     PieceCounters& counters) {
  const long end = start + duration;
  if (is_keyframe(keyframes, end)) {
    if (end <= start) return std::nullopt;
    return std::vector<Piece>{copy_piece(start, end, counters)};
  }
  const auto last = get_keyframe_in_front_of_frame(keyframes, end);
  if (!last || end <= start) return std::nullopt;  // a frame count of 0 or less is no part
  if (*last <= start) return std::vector<Piece>{encode_piece(start, duration, counters)};
  std::vector<Piece> plan;
  plan.push_back(copy_piece(start, *last, counters));
  plan.push_back(encode_piece(*last, end - *last, counters));
  return plan;
}

}  // namespace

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
  if (is_keyframe(keyframes, start)) return plan_from_keyframe(start, duration, keyframes, counters);

  const auto next = get_keyframe_after_frame(keyframes, start);
  if (!next) return std::nullopt;
  const long end = start + duration;
  // x264 reads "--frames 0" as "to the end of the recording": a part without
  // frames adds no piece, and a negative frame count is a broken cutlist.
  if (duration < 0) return std::nullopt;
  if (duration == 0) return std::vector<Piece>{};
  if (end <= *next) return std::vector<Piece>{encode_piece(start, duration, counters)};

  const PieceCounters before = counters;
  std::vector<Piece> plan{encode_piece(start, *next - start, counters)};
  auto rest = plan_from_keyframe(*next, duration - (*next - start), keyframes, counters);
  if (!rest) {  // not reached: the rest starts on a key frame before its end
    counters = before;
    return std::nullopt;
  }
  plan.insert(plan.end(), rest->begin(), rest->end());
  return plan;
}

}  // namespace bw
