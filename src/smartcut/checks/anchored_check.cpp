#include "smartcut/checks/anchored_check.h"

#include <algorithm>
#include <thread>

namespace bw {

std::vector<PlannedPicture> planned_pictures(const std::vector<PlannedPart>& parts) {
  std::vector<PlannedPicture> planned;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const std::vector<Piece>& pieces = parts[p].pieces;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const long first = first_shown(pieces[i]);
      // A copy shows its pictures up to where the next piece begins, or the part ends.
      const long behind = pieces[i].encode ? first + pieces[i].duration
                          : i + 1 < pieces.size() ? first_shown(pieces[i + 1])
                                                  : parts[p].end;
      for (long picture = first; picture < behind; ++picture) planned.push_back({picture, !pieces[i].encode, p});
    }
  }
  return planned;
}

namespace {

// Copied pictures from `at` on that follow each other in the recording, at most `most`.
long copied_in_a_row(const std::vector<PlannedPicture>& planned, std::size_t at, long most) {
  long count = 0;
  while (count < most && at + static_cast<std::size_t>(count) < planned.size()) {
    const PlannedPicture& picture = planned[at + static_cast<std::size_t>(count)];
    if (!picture.copied || picture.source != planned[at].source + count) break;
    ++count;
  }
  return count;
}

}  // namespace

std::vector<AnchoredRun> anchored_runs(const std::vector<PlannedPicture>& planned) {
  std::vector<AnchoredRun> runs;
  for (std::size_t at = 0; at < planned.size();) {
    if (planned[at].copied) {
      ++at;
      continue;
    }
    std::size_t behind = at;
    while (behind < planned.size() && !planned[behind].copied) ++behind;
    AnchoredRun run{static_cast<long>(at), static_cast<long>(behind - at), copied_in_a_row(planned, behind, ANCHORS)};
    run.by = at == 0 ? Anchor::cut_start : run.anchors > 0 ? Anchor::copy_behind : Anchor::cut_end;
    runs.push_back(run);
    at = behind;
  }
  return runs;
}

std::vector<std::pair<long, long>> pictures_compared(const std::vector<PlannedPicture>& planned,
                                                     const std::vector<AnchoredRun>& runs) {
  std::vector<std::pair<long, long>> ranges;
  for (const AnchoredRun& run : runs) {
    for (long i = run.first; i < run.first + run.pictures; ++i) {
      const long own = planned[static_cast<std::size_t>(i)].source;
      ranges.emplace_back(own - PICTURES_BESIDE, own + PICTURES_BESIDE + 1);
    }
    if (run.anchors > 0) {
      const long copied = planned[static_cast<std::size_t>(run.first + run.pictures)].source;
      ranges.emplace_back(copied, copied + run.anchors);
    }
  }
  return ranges;
}

AnchoredCheck anchored_check_of(std::vector<PlannedPicture> planned, std::vector<AnchoredRun> runs,
                                const std::vector<SourceStretch>& stretches) {
  AnchoredCheck check{std::move(planned), std::move(runs), {}, {}};
  std::map<std::size_t, long> decoded_to;  // by stretch: the first picture not needed
  const long last = stretches.empty() ? 0 : stretches.back().shown_end;
  for (auto [first, behind] : pictures_compared(check.planned, check.runs)) {
    first = std::max(0L, first);
    behind = std::min(behind, last);
    if (first >= behind) continue;
    // The ranges lie in the stretches split for them; one that does not is left undecoded and fails the comparison.
    for (std::size_t i = 0; i < stretches.size(); ++i) {
      if (stretches[i].key > first || first >= stretches[i].shown_end) continue;
      long& to = decoded_to[i];
      to = std::max(to, std::min(behind, stretches[i].shown_end));
      break;
    }
  }
  for (const auto& [stretch, to] : decoded_to) {
    check.decodes.emplace_back(stretch, to - stretches[stretch].key);
    check.decoded_from.push_back(stretches[stretch].key);
  }
  return check;
}

Stretches anchored_source_decodes(const AnchoredCheck& check, const std::string& ffmpeg,
                                  const std::string& workingdir) {
  Stretches decodes{ffmpeg, {}};
  for (const auto& [stretch, pictures] : check.decodes)
    decodes.each.push_back({stretch_file(workingdir, stretch), {}, pictures});
  return decodes;
}

SourcePictures source_pictures(const AnchoredCheck& check, const std::vector<DecodedWindow>& decoded) {
  SourcePictures pictures;
  for (std::size_t k = 0; k < decoded.size() && k < check.decoded_from.size(); ++k) {
    if (!decoded[k]) continue;
    for (std::size_t j = 0; j < decoded[k]->size(); ++j)
      pictures.emplace(check.decoded_from[k] + static_cast<long>(j), (*decoded[k])[j]);
  }
  return pictures;
}

Stretch run_decode(const CutDecoding& decoding, const AnchoredRun& run, long cut_pictures) {
  if (run.by == Anchor::cut_start) return {decoding.cut_file, {}, run.first + run.pictures + run.anchors};
  // Sought a little ahead: the times of such a cut place a picture a few off, the anchor exactly.
  const long from = std::max(0L, run.first - CUT_SEEK_SLACK);
  const Seek seek = seek_before(from, decoding.cut_time);
  if (run.by == Anchor::cut_end) return {decoding.cut_file, seek, cut_pictures - from + CUT_SEEK_SLACK};
  return {decoding.cut_file, seek, run.first - from + run.pictures + run.anchors + CUT_SEEK_SLACK};
}

namespace {

// Where the run's first picture stands in the cut's decode, by what places it;
// nothing where the copied pictures behind it are nowhere in it.
std::optional<long> run_place(const std::vector<DecodedPicture>& cut, const SourcePictures& source,
                              const std::vector<PlannedPicture>& planned, const AnchoredRun& run) {
  if (run.by == Anchor::cut_start) return run.first;
  if (run.by == Anchor::cut_end) return static_cast<long>(cut.size()) - run.pictures;
  const long copied = planned[static_cast<std::size_t>(run.first + run.pictures)].source;
  std::vector<std::uint64_t> anchors;
  for (long k = 0; k < run.anchors; ++k) {
    const auto found = source.find(copied + k);
    if (found == source.end()) return std::nullopt;
    anchors.push_back(found->second.hash);
  }
  // The anchors nearest to where the seek should have brought them.
  const long expected = std::min(run.first, CUT_SEEK_SLACK) + run.pictures;
  std::optional<long> place;
  for (long at = 0; at + run.anchors <= static_cast<long>(cut.size()); ++at) {
    bool same = true;
    for (long k = 0; k < run.anchors && same; ++k) same = cut[static_cast<std::size_t>(at + k)].hash == anchors[k];
    if (same && (!place || std::abs(at - expected) < std::abs(*place - expected))) place = at;
  }
  if (!place) return std::nullopt;
  return *place - run.pictures;
}

// Whether the copied pictures behind a run placed by the start of the cut stand right behind it.
bool anchors_behind(const std::vector<DecodedPicture>& cut, const SourcePictures& source,
                    const std::vector<PlannedPicture>& planned, const AnchoredRun& run) {
  for (long k = 0; k < run.anchors; ++k) {
    const long at = run.first + run.pictures + k;
    const auto own = source.find(planned[static_cast<std::size_t>(at)].source);
    if (at >= static_cast<long>(cut.size()) || own == source.end() ||
        cut[static_cast<std::size_t>(at)].hash != own->second.hash)
      return false;
  }
  return true;
}

}  // namespace

RunFinding compare_run(const std::vector<DecodedPicture>& cut, const SourcePictures& source,
                       const std::vector<PlannedPicture>& planned, const AnchoredRun& run) {
  RunFinding finding;
  const std::optional<long> place = run_place(cut, source, planned, run);
  if (!place) {
    finding.anchors_wrong = true;
    return finding;
  }
  for (long i = 0; i < run.pictures; ++i) {
    const long own = planned[static_cast<std::size_t>(run.first + i)].source;
    const long at = *place + i;
    const auto made_from = source.find(own);
    if (at < 0 || at >= static_cast<long>(cut.size()) || made_from == source.end()) {
      finding.wrong_picture = own;
      return finding;
    }
    std::vector<const DecodedPicture*> beside;
    for (long other = own - PICTURES_BESIDE; other <= own + PICTURES_BESIDE; ++other) {
      const auto found = source.find(other);
      if (other != own && found != source.end()) beside.push_back(&found->second);
    }
    if (more_like_another(cut[static_cast<std::size_t>(at)], made_from->second, beside)) {
      finding.wrong_picture = own;
      return finding;
    }
  }
  // A run that opens the cut is placed by its start: a picture lost or doubled in it moves the copy behind.
  if (run.by == Anchor::cut_start && run.anchors > 0 && !anchors_behind(cut, source, planned, run))
    finding.anchors_wrong = true;
  return finding;
}

JointVerdict check_anchored_runs(const CutDecoding& decoding, long cut_pictures, const AnchoredCheck& check,
                                 SourceWindows& sources, const std::function<void()>& meanwhile) {
  Stretches cut_decodes{decoding.ffmpeg, {}};
  for (const AnchoredRun& run : check.runs) cut_decodes.each.push_back(run_decode(decoding, run, cut_pictures));
  std::vector<DecodedWindow> cut;
  {
    std::thread decodes([&] {
      if (!decoding.one_at_a_time) {
        cut = decode_side_by_side(cut_decodes);
        return;
      }
      // The run that ends the cut, the last, is decoded to the end, however many pictures that gives: on its
      // own, so that the others go through one decoder by their counts.
      Stretches last{decoding.ffmpeg, {}};
      if (!check.runs.empty() && check.runs.back().by == Anchor::cut_end) {
        last.each.push_back(cut_decodes.each.back());
        cut_decodes.each.pop_back();
      }
      cut = decode_in_turn(cut_decodes);
      for (DecodedWindow& window : decode_in_turn(last)) cut.push_back(std::move(window));
    });
    if (meanwhile) meanwhile();
    decodes.join();
  }
  const std::vector<DecodedWindow> source_decodes = sources.take(decoding.one_at_a_time);
  const SourcePictures source = source_pictures(check, source_decodes);

  JointVerdict verdict;
  verdict.cut_fault = first_decode_fault(cut);
  verdict.not_decoded = decode_failure(source_decodes, cut);
  if (verdict.not_decoded) return verdict;
  for (std::size_t k = 0; k < check.runs.size(); ++k) {
    const AnchoredRun& run = check.runs[k];
    const PlannedPicture& first = check.planned[static_cast<std::size_t>(run.first)];
    if (k >= cut.size() || !cut[k]) {
      // What cannot be decoded shows nothing right.
      if (!verdict.wrong_picture) verdict.wrong_picture = {Joint{first.part}, first.source};
      continue;
    }
    const RunFinding finding = compare_run(*cut[k], source, check.planned, run);
    if (finding.anchors_wrong) {
      const PlannedPicture& copy = check.planned[static_cast<std::size_t>(run.first + run.pictures)];
      verdict.wrong_copies.push_back(Joint{copy.part, copy.source});
    }
    if (finding.wrong_picture && !verdict.wrong_picture) {
      const auto at = std::find_if(check.planned.begin(), check.planned.end(),
                                   [&](const PlannedPicture& p) { return !p.copied && p.source == *finding.wrong_picture; });
      verdict.wrong_picture = {Joint{at == check.planned.end() ? first.part : at->part}, *finding.wrong_picture};
    }
  }
  return verdict;
}

}  // namespace bw
