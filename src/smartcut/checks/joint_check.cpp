#include "smartcut/checks/joint_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <thread>

#include "cutting/format.h"

namespace bw {

namespace {

// A copy's key picture as the recording shows it: stored `leading` pictures
// before the place its copy begins.
long key_picture(const Piece& copy) { return copy.start - 1 + copy.leading; }

// Where the pictures of the copy at `index` end: where the next re-encoded piece begins, or the part's end.
long copy_end(const PlannedPart& part, std::size_t index) {
  for (std::size_t i = index + 1; i < part.pieces.size(); ++i)
    if (part.pieces[i].encode) return part.pieces[i].start;
  return part.end;
}

// How far back the recording is decoded for a key frame that keeps what came before it:
// from the key frame before, unless that lies further off than a long GOP.
constexpr long LONGEST_GOP_BACK = 500;

// Whether a decoder that starts at `key` holds nothing from before it: an IDR
// picture, an I-VOP. Then the copied bytes, which are the recording's, decode as
// the recording's whatever came before; a key frame with a recovery point keeps
// what the decoder held.
const CopyStart* key_at(const std::vector<CopyStart>& keys, long picture) {
  const CopyStart* own = key_at_or_before(keys, picture);
  return own && own->picture == picture ? own : nullptr;
}

bool starts_afresh(const std::vector<CopyStart>& keys, long key) {
  const CopyStart* own = key_at(keys, key);
  return !own || !own->order;
}

// Whether `picture` is such a key frame itself.
bool is_fresh_key(const std::vector<CopyStart>& keys, long picture) {
  const CopyStart* own = key_at(keys, picture);
  return own && !own->order;
}

// Where the recording is decoded from for a copy beginning at a key frame with a
// recovery point: the key frame before.
long source_for_copy(const std::vector<CopyStart>& keys, long key) {
  const CopyStart* previous = key_at_or_before(keys, key - 1);
  if (previous && key - previous->picture <= LONGEST_GOP_BACK) return previous->picture;
  return key;
}

// Seeks by the file's own times, so that the decoder begins at the joint's
// first re-encoded picture and the pictures behind it are known by number.
Seek cut_seek(long cut_start, const CutDecoding& decoding) {
  return seek_at_key(cut_start, decoding.cut_time, decoding.key_times);
}

// The first re-encoded picture (by the recording's number) that looks more like
// another picture beside it; `source_index(p)` places picture p in the source's list.
template <typename SourceIndex>
std::optional<long> first_unlike_picture(const std::vector<DecodedPicture>& cut, long cut_first,
                                         const std::vector<DecodedPicture>& source, const Joint& joint,
                                         SourceIndex source_index) {
  const long first_picture = joint.copy_key - joint.before_copy;
  for (long i = 0; i < joint.before_copy; ++i) {
    const long at = cut_first + i;
    const long own = source_index(first_picture + i);
    if (at < 0 || at >= static_cast<long>(cut.size()) || own < 0 || own >= static_cast<long>(source.size()))
      return first_picture + i;
    std::vector<const DecodedPicture*> beside;
    for (long other = std::max(0L, own - PICTURES_BESIDE);
         other <= std::min(static_cast<long>(source.size()) - 1, own + PICTURES_BESIDE); ++other)
      if (other != own) beside.push_back(&source[static_cast<std::size_t>(other)]);
    if (more_like_another(cut[static_cast<std::size_t>(at)], source[static_cast<std::size_t>(own)], beside))
      return first_picture + i;
  }
  return std::nullopt;
}

// Where the copied pictures stand in both decodes: the cut's copy at its place,
// the recording's by the copy's key picture, which decodes alike whatever came
// before it (the seek only brings the recording near); nothing when the cut
// shows them nowhere as the recording does.
std::optional<std::pair<long, long>> copy_places(const std::vector<DecodedPicture>& cut,
                                                 const std::vector<DecodedPicture>& source, const Joint& joint) {
  const auto copied = static_cast<std::size_t>(joint.copied);
  const auto same = [](const DecodedPicture& a, const DecodedPicture& b) { return a.hash == b.hash; };
  const long at = joint.before_copy;
  if (static_cast<std::size_t>(at) + copied > cut.size()) return std::nullopt;
  const auto first = cut.begin() + at;
  for (auto found = source.begin(); found != source.end(); ++found) {
    if (static_cast<std::size_t>(source.end() - found) < copied) break;
    if (found->hash == first->hash && std::equal(first, first + static_cast<long>(copied), found, same))
      return std::pair<long, long>(at, found - source.begin());
  }
  return std::nullopt;
}

// The pictures of the cut a joint's comparison takes.
long cut_pictures_of(const Joint& joint) { return joint.before_copy + joint.copied; }

// The recording's first picture in its decode (the seek may bring it a little off).
long source_decode_first(const Joint& joint) {
  return joint.source_at_key ? joint.source_from : std::max(0L, joint.source_from - SOURCE_SLACK);
}

Stretch source_stretch(const SourceDecoding& decoding, const Joint& joint) {
  const long from = source_decode_first(joint);
  const long start = decoding.whole_from ? decoding.whole_from(from) : from;
  return {decoding.source, seek_from_earlier(from, start, decoding.source_time, JUST_BEHIND),
          joint.copy_key - from + joint.copied + SOURCE_SLACK};
}

}  // namespace

long first_shown(const Piece& piece) { return piece.encode ? piece.start : key_picture(piece); }

CutDecoding cut_decoding(const std::string& ffmpeg, const std::string& cut_file, const MatroskaCensus& census,
                         double fps) {
  const TrackCensus* video = nullptr;
  std::optional<std::int64_t> file_start;  // where ffmpeg's seeks count from
  for (const TrackCensus& track : census.tracks) {
    if (track.start) file_start = std::min(file_start.value_or(*track.start), *track.start);
    if (track.type == VIDEO_TRACK && !video) video = &track;
  }
  const std::int64_t start = file_start.value_or(0);
  const auto seconds = [start](std::int64_t nanoseconds) { return static_cast<double>(nanoseconds - start) / 1e9; };
  std::vector<double> shown;  // the pictures' times, in the order shown
  std::vector<double> key_times;
  if (video) {
    std::transform(video->picture_starts.begin(), video->picture_starts.end(), std::back_inserter(shown), seconds);
    std::transform(video->key_starts.begin(), video->key_starts.end(), std::back_inserter(key_times), seconds);
  }
  std::sort(shown.begin(), shown.end());
  std::sort(key_times.begin(), key_times.end());
  const auto cut_time = [shown = std::move(shown), fps](long picture) {
    if (picture >= 0 && static_cast<std::size_t>(picture) < shown.size()) return shown[static_cast<std::size_t>(picture)];
    return static_cast<double>(picture) / fps;
  };
  return {ffmpeg, cut_file, cut_time, std::move(key_times)};
}

std::vector<std::string> cut_decode_command(const CutDecoding& decoding, long cut_start, long pictures) {
  const Stretches stretch{decoding.ffmpeg, {{decoding.cut_file, cut_seek(cut_start, decoding), pictures}}};
  return decode_commands(stretch).front();
}

std::vector<Joint> joints_of_plan(const std::vector<PlannedPart>& parts, const std::vector<CopyStart>& keyframes) {
  std::vector<Joint> joints;
  long kept_before = 0;  // pictures of the cut before the part
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const PlannedPart& part = parts[p];
    std::optional<long> encoded_from;  // first picture of the re-encoded run right before
    for (std::size_t i = 0; i < part.pieces.size(); ++i) {
      const Piece& piece = part.pieces[i];
      if (piece.encode) {
        if (!encoded_from) encoded_from = piece.start;
        continue;
      }
      const std::optional<long> behind = encoded_from;
      encoded_from.reset();
      const bool opens_cut = p == 0 && i == 0;
      if (!behind && !opens_cut) continue;  // a copy that goes on from the copy before it
      const long key = key_picture(piece);
      const bool afresh = starts_afresh(keyframes, key);
      if (afresh && !behind) continue;  // the packets alone tell its pictures
      const CopyStart* next = key_behind(keyframes, key);
      const long end = std::min(copy_end(part, i), next ? next->picture : part.end);
      const long first = behind.value_or(key);
      // Behind a key frame that starts the decoder afresh, the re-encoded pictures alone are compared.
      const long copied = afresh ? 0 : std::max(0L, end - key);
      joints.push_back({p, key, kept_before + (first - part.start), key - first, copied,
                        afresh ? first : std::min(first, source_for_copy(keyframes, key)),
                        copied == 0 && is_fresh_key(keyframes, first)});
    }
    // A part that ends re-encoded: those pictures alone.
    if (encoded_from)
      joints.push_back({p, part.end, kept_before + (*encoded_from - part.start), part.end - *encoded_from, 0,
                        *encoded_from, is_fresh_key(keyframes, *encoded_from)});
    kept_before += part.end - part.start;
  }
  return joints;
}

std::vector<CutWindow> cut_windows(const std::vector<Joint>& joints) {
  std::vector<CutWindow> windows;
  for (std::size_t k = 0; k < joints.size(); ++k) {
    if (!windows.empty()) {
      const Joint& last = joints[k - 1];
      const bool follows = last.cut_start + cut_pictures_of(last) == joints[k].cut_start;
      if (follows) {
        ++windows.back().joints;
        continue;
      }
    }
    windows.push_back({k, 1});
  }
  return windows;
}

JointFinding compare_joint(const std::vector<DecodedPicture>& cut, const std::vector<DecodedPicture>& source,
                           const Joint& joint) {
  JointFinding finding;
  const long first = source_decode_first(joint);
  if (joint.copied > 0) {
    if (const auto places = copy_places(cut, source, joint)) {
      // The copy tells both places exactly; the re-encoded pictures stand right before it.
      const auto [cut_at, source_at] = *places;
      // Copied into the capture: clang before 16 captures no structured binding.
      finding.wrong_picture = first_unlike_picture(cut, cut_at - joint.before_copy, source, joint,
                                                   [&joint, copy_place = source_at](long p) {
                                                     return copy_place - (joint.copy_key - p);
                                                   });
      return finding;
    }
    finding.copy_wrong = true;
  }
  // Without a copy to go by, the seeks place the pictures: exactly, in a file with times of its own.
  finding.wrong_picture = first_unlike_picture(cut, 0, source, joint, [&](long p) { return p - first; });
  return finding;
}

SourceWindows::SourceWindows() = default;

SourceWindows::SourceWindows(const SourceDecoding& decoding, std::vector<Joint> joints) : joints_(std::move(joints)) {
  Stretches stretches{decoding.ffmpeg, {}};
  for (const Joint& joint : joints_) stretches.each.push_back(source_stretch(decoding, joint));
  decoded_ = DecodedAhead(std::move(stretches));
}

SourceWindows::SourceWindows(Stretches stretches) : decoded_(std::move(stretches)) {}

namespace {

// The cut's stretches (first picture, pictures) decoded side by side, or in turn through one decoder.
std::vector<DecodedWindow> decode_cut_windows(const CutDecoding& decoding,
                                              const std::vector<std::pair<long, long>>& stretches) {
  Stretches own{decoding.ffmpeg, {}};
  for (const auto& [start, pictures] : stretches)
    own.each.push_back({decoding.cut_file, cut_seek(start, decoding), pictures});
  return decoding.one_at_a_time ? decode_in_turn(own) : decode_side_by_side(own);
}

}  // namespace

std::vector<std::size_t> pieces_of_joint(const std::vector<PlannedPart>& parts, const Joint& joint) {
  if (joint.copied > 0 || joint.part >= parts.size()) return {};
  std::size_t index = 0;
  for (std::size_t p = 0; p < joint.part; ++p) index += parts[p].pieces.size();
  std::vector<std::size_t> pieces;
  long next = joint.copy_key - joint.before_copy;
  const std::vector<Piece>& own = parts[joint.part].pieces;
  for (std::size_t i = 0; i < own.size() && next < joint.copy_key; ++i) {
    if (!own[i].encode || own[i].start != next) continue;
    pieces.push_back(index + i);
    next += own[i].duration;
  }
  if (pieces.empty() || next != joint.copy_key) return {};
  return pieces;
}

namespace {

PieceDecodes decode_joint_pieces(const std::string& ffmpeg, const std::vector<Joint>& joints,
                                 const std::vector<PlannedPart>& parts, const std::vector<std::string>& piece_files) {
  std::vector<long> durations;  // by place in the join
  for (const PlannedPart& part : parts)
    for (const Piece& piece : part.pieces) durations.push_back(piece.duration);
  PieceDecodes by_joint(joints.size());
  // Every piece of every joint, each from its start, through one decoder.
  Stretches all{ffmpeg, {}};
  for (std::size_t k = 0; k < joints.size(); ++k) {
    std::vector<std::size_t> pieces = pieces_of_joint(parts, joints[k]);
    if (pieces.empty() || pieces.back() >= piece_files.size()) continue;
    for (const std::size_t piece : pieces) all.each.push_back({piece_files[piece], {}, durations[piece]});
    by_joint[k] = PieceDecode{std::move(pieces), std::nullopt};
  }
  std::vector<DecodedWindow> decoded = decode_in_turn(all, THREADS_BESIDE_THE_JOIN);
  auto window = decoded.begin();
  for (std::optional<PieceDecode>& joint : by_joint) {
    if (!joint) continue;
    std::vector<DecodedPicture> pictures;
    std::string errors;
    bool whole = true;
    for (const std::size_t piece : joint->pieces) {
      const DecodedWindow& own = *window++;
      whole = whole && own && static_cast<long>(own->size()) == durations[piece];
      if (whole) pictures.insert(pictures.end(), own->begin(), own->end());
      errors += own.errors;
    }
    if (whole) joint->pictures = std::move(pictures);
    joint->pictures.errors = std::move(errors);
  }
  return by_joint;
}

// The pictures of `selected` joints as the cut shows them, by joint: those that
// follow on each other decoded in one run.
std::vector<DecodedWindow> decode_from_cut(const CutDecoding& decoding, const std::vector<Joint>& joints,
                                           const std::vector<std::size_t>& selected) {
  std::vector<DecodedWindow> by_joint(joints.size());
  if (selected.empty()) return by_joint;
  std::vector<Joint> chosen;
  for (const std::size_t k : selected) chosen.push_back(joints[k]);
  const std::vector<CutWindow> windows = cut_windows(chosen);
  std::vector<std::pair<long, long>> stretches;  // of the cut: first picture, pictures
  for (const CutWindow& window : windows) {
    long pictures = 0;
    for (std::size_t c = window.first; c < window.first + window.joints; ++c) pictures += cut_pictures_of(chosen[c]);
    stretches.emplace_back(chosen[window.first].cut_start, pictures);
  }
  const std::vector<DecodedWindow> decoded = decode_cut_windows(decoding, stretches);
  for (std::size_t w = 0; w < windows.size(); ++w) {
    long offset = 0;  // of the joint's pictures in the window's decode
    for (std::size_t c = windows[w].first; c < windows[w].first + windows[w].joints; ++c) {
      const long pictures = cut_pictures_of(chosen[c]);
      if (decoded[w]) {
        const auto& all = *decoded[w];
        const long from = std::min(offset, static_cast<long>(all.size()));
        const long to = std::min(offset + pictures, static_cast<long>(all.size()));
        by_joint[selected[c]].emplace(all.begin() + from, all.begin() + to);
      }
      by_joint[selected[c]].errors = decoded[w].errors;
      by_joint[selected[c]].failure = decoded[w].failure;
      offset += pictures;
    }
  }
  return by_joint;
}

}  // namespace

std::future<PieceDecodes> decode_joint_pieces_meanwhile(const std::string& ffmpeg, const std::vector<Joint>& joints,
                                                        const std::vector<PlannedPart>& parts,
                                                        const std::vector<std::string>& piece_files) {
  return std::async(std::launch::async, [=] {
    give_way_to_the_join();
    return decode_joint_pieces(ffmpeg, joints, parts, piece_files);
  });
}

std::optional<std::string> first_decode_fault(const std::vector<DecodedWindow>& windows) {
  for (const DecodedWindow& window : windows)
    if (auto fault = decode_fault(window.errors)) return fault;
  return std::nullopt;
}

std::optional<std::string> decode_failure(const std::vector<DecodedWindow>& source,
                                          const std::vector<DecodedWindow>& cut) {
  const auto failed = [](const DecodedWindow& window) { return !window.failure.empty(); };
  if (const auto own = std::find_if(source.begin(), source.end(), failed); own != source.end())
    return recording_not_decoded_message(own->failure);
  if (const auto own = std::find_if(cut.begin(), cut.end(), failed); own != cut.end())
    return cut_not_decoded_message(own->failure);
  return std::nullopt;
}

JointVerdict check_joints(const CutDecoding& decoding, SourceWindows& sources, PieceDecodes from_pieces,
                          const std::function<std::vector<bool>()>& meanwhile) {
  const std::vector<Joint>& joints = sources.joints();
  from_pieces.resize(joints.size());
  const auto decoded_from_pieces = [&](std::size_t k) { return from_pieces[k] && from_pieces[k]->pictures; };
  std::vector<std::size_t> first_round;
  for (std::size_t k = 0; k < joints.size(); ++k)
    if (!decoded_from_pieces(k)) first_round.push_back(k);
  std::vector<DecodedWindow> cut;
  std::vector<bool> as_own;
  {
    std::thread decodes([&] { cut = decode_from_cut(decoding, joints, first_round); });
    if (meanwhile) as_own = meanwhile();
    decodes.join();
  }
  // The pieces' own pictures stand for the cut's only where the cut holds every one of them as it is.
  std::vector<std::size_t> second_round;
  for (std::size_t k = 0; k < joints.size(); ++k) {
    if (!decoded_from_pieces(k)) continue;
    const auto& pieces = from_pieces[k]->pieces;
    const bool stands =
        std::all_of(pieces.begin(), pieces.end(), [&](std::size_t p) { return p < as_own.size() && as_own[p]; });
    if (stands) cut[k] = std::move(from_pieces[k]->pictures);
    else second_round.push_back(k);
  }
  if (!second_round.empty()) {
    std::vector<DecodedWindow> late = decode_from_cut(decoding, joints, second_round);
    for (const std::size_t k : second_round) cut[k] = std::move(late[k]);
  }
  const std::vector<DecodedWindow> source = sources.take(decoding.one_at_a_time);

  JointVerdict verdict;
  verdict.cut_fault = first_decode_fault(cut);
  verdict.not_decoded = decode_failure(source, cut);
  if (verdict.not_decoded) return verdict;
  for (std::size_t k = 0; k < joints.size(); ++k) {
    const Joint& joint = joints[k];
    if (!cut[k] || k >= source.size() || !source[k]) {
      // What cannot be decoded shows nothing right.
      if (joint.copied > 0) verdict.wrong_copies.push_back(joint);
      else if (!verdict.wrong_picture) verdict.wrong_picture = {joint, joint.copy_key - joint.before_copy};
      continue;
    }
    const JointFinding finding = compare_joint(*cut[k], *source[k], joint);
    if (finding.copy_wrong) verdict.wrong_copies.push_back(joint);
    if (finding.wrong_picture && !verdict.wrong_picture) verdict.wrong_picture = {joint, *finding.wrong_picture};
  }
  return verdict;
}

}  // namespace bw
