// Step F's plan of every kept part: which pieces are copied and which re-encoded.
#include "smartcut/steps/video_plan.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <utility>

#include "cutting/cutlist.h"
#include "smartcut/cutter.h"

namespace bw {

namespace {

// A cutlist's part in the planner's frame numbers (long, 32 bits on armhf):
// nothing when its start or end lies beyond them, instead of wrapping round to
// a frame of the recording that the cutlist never named.
std::optional<std::pair<long, long>> planner_frames(std::int64_t start, std::int64_t duration) {
  long end = 0;
  if (!std::in_range<long>(start) || !std::in_range<long>(duration) || __builtin_add_overflow(start, duration, &end))
    return std::nullopt;
  return std::pair<long, long>(static_cast<long>(start), static_cast<long>(duration));
}

// The line that tells, before the cut starts, that nothing of kept part `number`
// [start, end) is copied, and why; nothing when some of it is.
std::optional<std::string> whole_reencode_notice(int number, long start, long end, const std::vector<Piece>& plan,
                                                 const std::vector<CopyStart>& keyframes,
                                                 const std::vector<long>& refresh_points) {
  if (plan.empty() || std::any_of(plan.begin(), plan.end(), [](const Piece& piece) { return !piece.encode; }))
    return std::nullopt;
  const auto first_inside = std::find_if(keyframes.begin(), keyframes.end(),
                                         [start](const CopyStart& key) { return key.picture >= start; });
  const bool refreshed = std::any_of(refresh_points.begin(), refresh_points.end(),
                                     [start, end](long key) { return key >= start && key < end; });
  const bool no_start_inside = first_inside == keyframes.end() || first_inside->picture >= end;
  std::string reason;
  if (no_start_inside && refreshed)
    reason = "die Aufnahme frischt ihre Bilder fortlaufend auf, Intra-Refresh: an ihren Keyframes sind die Bilder "
             "erst einige Bilder später vollständig, dort lässt sich das Video nicht unverändert kopieren; jedes "
             "Stück wird ab dem letzten vollständigen Keyframe davor dekodiert";
  else if (no_start_inside)
    reason = "er enthält keinen Keyframe, ab dem sich das Video unverändert kopieren lässt";
  else if (first_inside + 1 == keyframes.end() || (first_inside + 1)->picture > end)
    // A copy ends where a key frame begins; none follows the first one within the part.
    reason = "er endet vor dem nächsten Keyframe, und unverändert kopieren lässt sich das Video nur bis zu einem "
             "Keyframe";
  else
    reason = "an keinem seiner Keyframes lässt sich das Video unverändert kopieren";
  return "Hinweis: Teil " + std::to_string(number) + " wird ganz neu kodiert; das dauert länger (" + reason + ").";
}

}  // namespace

Status CutRezovEdazuriz::plan_video_pieces_(CutValues& cut) {
  if (!cut.layout_read) {
    if (Status read = read_video_layout_(cut); !read) return read;
    cut.layout_read = true;
  }
  // Where the pictures were counted, a part past the last of them is refused before anything is encoded.
  if (cut.pictures) {
    if (Status inside = parts_within_recording(cut.cutlist->cuts_frames, *cut.pictures); !inside)
      return refuse_before_encoding_(cut, inside);
  }
  int number = 0;  // of the kept part, from 1
  for (const auto& [first, count] : cut.cutlist->cuts_frames) {
    const auto part = planner_frames(first, count);
    if (!part) return Status::fail(CUTLIST_DOES_NOT_FIT);
    const long start = part->first;
    const long frames = part->second;
    const bool opens_cut = cut.videolist.empty();
    auto plan = simulate_smart_mkvmerge_(start, frames, cut.keyframes, opens_cut);
    if (!plan && cut.pictures && start < *cut.pictures &&
        (cut.keyframes.empty() || cut.keyframes.back().picture < *cut.pictures)) {
      // Behind the last key frame where a copy may begin, the end of the video is the
      // next one: the part is re-encoded up to its end instead of being refused.
      std::vector<CopyStart> to_the_end = cut.keyframes;
      to_the_end.push_back({*cut.pictures, 0});
      plan = simulate_smart_mkvmerge_(start, frames, to_the_end, opens_cut);
    }
    if (!plan) return Status::fail(CUTLIST_DOES_NOT_FIT);
    split_at_shape_changes_(cut, *plan);
    ++number;
    if (const auto notice = whole_reencode_notice(number, start, start + frames, *plan, cut.keyframes,
                                                      cut.refresh_points))
      if (cut.notices.insert(*notice).second) std::cout << *notice << std::endl;
    cut.videolist.insert(cut.videolist.end(), plan->begin(), plan->end());
    cut.planned_parts.push_back({start, start + frames, std::move(*plan)});
  }
  // A cutlist without a kept part leaves nothing to join.
  if (cut.videolist.empty()) return Status::fail(CUTLIST_DOES_NOT_FIT);
  return Status::ok();
}

Status parts_within_recording(const std::vector<std::pair<std::int64_t, std::int64_t>>& parts, long pictures) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto [start, count] = parts[i];
    std::int64_t end = 0;
    if (__builtin_add_overflow(start, count, &end)) end = std::numeric_limits<std::int64_t>::max();
    // A part before the first picture is no part the planner can take: told there.
    if (count <= 0 || start < 0 || end <= pictures) continue;
    return Status::fail("Teil " + std::to_string(i + 1) + " der Cutlist (Bilder " + std::to_string(start) + " bis " +
                        std::to_string(end - 1) + ") reicht über das Ende der Aufnahme hinaus, sie hat nur " +
                        std::to_string(pictures) + " Bilder (0 bis " + std::to_string(pictures - 1) +
                        "). Die Aufnahme ist vielleicht unvollständig, oder die Cutlist gehört zu einer anderen "
                        "Fassung.");
  }
  return Status::ok();
}

void CutRezovEdazuriz::split_at_shape_changes_(const CutValues& cut, std::vector<Piece>& plan) {
  std::vector<long> changes;
  for (std::size_t i = 1; i < cut.shapes.size(); ++i) changes.push_back(cut.shapes[i].picture);
  PieceCounters counters{copy_nr, encode_nr};
  split_encoded_pieces_at(plan, changes, counters);
  encode_nr = counters.encode_nr;
}

}  // namespace bw
