#include "smartcut/joint_check.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>

#include "cutting/format.h"
#include "frame/files.h"
#include "frame/process.h"

namespace bw {

namespace {

// A copy's key picture as the recording shows it: stored `leading` pictures
// before the place its copy begins.
long key_picture(const Piece& copy) { return copy.start - 1 + copy.leading; }

const CopyStart* key_after(const std::vector<CopyStart>& keys, long picture) {
  const auto it = std::upper_bound(keys.begin(), keys.end(), picture,
                                   [](long p, const CopyStart& key) { return p < key.picture; });
  return it == keys.end() ? nullptr : &*it;
}

const CopyStart* key_at_or_before(const std::vector<CopyStart>& keys, long picture) {
  const auto it = std::upper_bound(keys.begin(), keys.end(), picture,
                                   [](long p, const CopyStart& key) { return p < key.picture; });
  return it == keys.begin() ? nullptr : &*(it - 1);
}

// Where the pictures of the copy at `index` end: where the next re-encoded piece begins, or the part's end.
long copy_end(const PlannedPart& part, std::size_t index) {
  for (std::size_t i = index + 1; i < part.pieces.size(); ++i)
    if (part.pieces[i].encode) return part.pieces[i].start;
  return part.end;
}

// How far back the recording is decoded for a key frame that keeps what came before it:
// from the key frame before, unless that lies further off than a long GOP.
constexpr long LONGEST_GOP_BACK = 500;

// Where the recording is decoded from for a copy beginning at `key`.
long source_for_copy(const std::vector<CopyStart>& keys, long key) {
  const CopyStart* own = key_at_or_before(keys, key);
  if (!own || own->picture != key || !own->order) return key;  // an IDR picture or an I-VOP: nothing from before
  const CopyStart* previous = key_at_or_before(keys, key - 1);
  if (previous && key - previous->picture <= LONGEST_GOP_BACK) return previous->picture;
  return key;
}

// Half a picture before `picture`: no rounding of the file's times moves it across.
double seek_seconds(long picture, const TimeOfPicture& time_of) {
  if (picture <= 0) return 0.0;
  return std::max(0.0, (time_of(picture - 1) + time_of(picture)) / 2);
}

std::vector<std::string> decode_command(const std::string& ffmpeg, const std::string& file,
                                        const std::vector<std::string>& seek, long pictures, bool mpeg4,
                                        const std::string& thumbnails) {
  std::vector<std::string> argv{ffmpeg, "-nostdin", "-v", "error"};
  if (mpeg4) argv.insert(argv.end(), {"-idct", "simple"});
  argv.insert(argv.end(), seek.begin(), seek.end());
  const std::string frames = std::to_string(pictures);
  const std::string scale =
      "scale=" + std::to_string(THUMBNAIL_WIDTH) + ":" + std::to_string(THUMBNAIL_HEIGHT) + ":flags=area,format=gray";
  argv.insert(argv.end(), {"-i", file, "-map", "0:v:0", "-frames:v", frames, "-fps_mode", "passthrough", "-f",
                           "framehash", "-hash", "murmur3", "-", "-map", "0:v:0", "-frames:v", frames, "-fps_mode",
                           "passthrough", "-vf", scale, "-f", "rawvideo", "-y", thumbnails});
  return argv;
}

// How unlike two thumbnails are: the mean difference of their pixels.
double unlike(const std::string& a, const std::string& b) {
  const std::size_t size = std::min(a.size(), b.size());
  if (size == 0) return std::numeric_limits<double>::max();
  long sum = 0;
  for (std::size_t i = 0; i < size; ++i)
    sum += std::abs(static_cast<int>(static_cast<unsigned char>(a[i])) - static_cast<unsigned char>(b[i]));
  return static_cast<double>(sum) / static_cast<double>(size);
}

// A re-encoded picture may differ from the one it was made from by the encoder's
// loss; a picture beside it that looks clearly more like it tells a wrong one.
// Measured on grain and motion: a right picture lies within 0.6 of its own, any
// other at least 1.4 from it.
constexpr double CLEARLY_MORE_ALIKE = 0.5;
constexpr long PICTURES_BESIDE = 3;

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
    const std::string& picture = cut[static_cast<std::size_t>(at)].thumbnail;
    const double to_own = unlike(picture, source[static_cast<std::size_t>(own)].thumbnail);
    for (long other = std::max(0L, own - PICTURES_BESIDE);
         other <= std::min(static_cast<long>(source.size()) - 1, own + PICTURES_BESIDE); ++other) {
      if (other != own && to_own > unlike(picture, source[static_cast<std::size_t>(other)].thumbnail) + CLEARLY_MORE_ALIKE)
        return first_picture + i;
    }
  }
  return std::nullopt;
}

// Where the copied pictures stand in both decodes: the cut's copy found near its
// place, the recording's by the copy's key picture, which decodes alike whatever
// came before it (the seek only brings the recording near); nothing when the cut
// shows them nowhere as the recording does.
std::optional<std::pair<long, long>> copy_places(const std::vector<DecodedPicture>& cut,
                                                 const std::vector<DecodedPicture>& source, const Joint& joint) {
  const auto copied = static_cast<std::size_t>(joint.copied);
  const auto same = [](const DecodedPicture& a, const DecodedPicture& b) { return a.hash == b.hash; };
  for (long shift = -joint.cut_slack; shift <= joint.cut_slack; ++shift) {
    const long at = joint.before_copy + shift;
    if (at < 0 || static_cast<std::size_t>(at) + copied > cut.size()) continue;
    const auto first = cut.begin() + at;
    for (auto found = source.begin(); found != source.end(); ++found) {
      if (static_cast<std::size_t>(source.end() - found) < copied) break;
      if (found->hash == first->hash && std::equal(first, first + static_cast<long>(copied), found, same))
        return std::pair<long, long>(at, found - source.begin());
    }
  }
  return std::nullopt;
}

}  // namespace

long first_shown(const Piece& piece) { return piece.encode ? piece.start : key_picture(piece); }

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
      const CopyStart* next = key_after(keyframes, key);
      const long end = std::min(copy_end(part, i), next ? next->picture : part.end);
      const long first = behind.value_or(key);
      joints.push_back({p, key, kept_before + (first - part.start), key - first, std::max(0L, end - key),
                        std::min(first, source_for_copy(keyframes, key))});
    }
    // A part that ends re-encoded: those pictures alone.
    if (encoded_from)
      joints.push_back({p, part.end, kept_before + (*encoded_from - part.start), part.end - *encoded_from, 0,
                        *encoded_from});
    kept_before += part.end - part.start;
  }
  return joints;
}

std::vector<std::string> hashes_of_report(const std::string& report) {
  std::vector<std::string> hashes;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.front() == '#') continue;
    const auto comma = line.rfind(',');
    if (comma == std::string::npos) continue;
    std::string hash = line.substr(comma + 1);
    hash.erase(0, hash.find_first_not_of(' '));
    hashes.push_back(hash);
  }
  return hashes;
}

std::vector<std::string> cut_decode_command(const std::string& ffmpeg, const std::string& cut_file, const Joint& joint,
                                            const TimeOfPicture& cut_time, bool mpeg4, const std::string& thumbnails) {
  // Seeks by the file's own times, so that the decoder begins at the joint's
  // first re-encoded picture and the pictures behind it are known by number.
  std::vector<std::string> seek;
  if (joint.cut_start > 0) seek = {"-ss", get_timecode(seek_seconds(joint.cut_start, cut_time))};
  return decode_command(ffmpeg, cut_file, seek, joint.before_copy + joint.copied + joint.cut_slack, mpeg4,
                        thumbnails);
}

long source_decode_first(const Joint& joint) { return std::max(0L, joint.source_from - SOURCE_SLACK); }

std::vector<std::string> source_decode_command(const std::string& ffmpeg, const std::string& source,
                                               const Joint& joint, const TimeOfPicture& source_time, bool mpeg4,
                                               const std::string& thumbnails) {
  const long from = source_decode_first(joint);
  std::vector<std::string> seek;
  if (from > 0) seek = {"-ss", get_timecode(seek_seconds(from, source_time))};
  return decode_command(ffmpeg, source, seek, joint.copy_key - from + joint.copied + SOURCE_SLACK, mpeg4,
                        thumbnails);
}

JointFinding compare_joint(const std::vector<DecodedPicture>& cut, const std::vector<DecodedPicture>& source,
                           const Joint& joint) {
  JointFinding finding;
  const long first = source_decode_first(joint);
  if (joint.copied > 0) {
    if (const auto places = copy_places(cut, source, joint)) {
      if (joint.cut_slack > 0) return finding;  // where the seeks land off, the pictures go by the count
      // The copy tells both places exactly; the re-encoded pictures stand right before it.
      const auto [cut_at, source_at] = *places;
      finding.wrong_picture = first_unlike_picture(cut, cut_at - joint.before_copy, source, joint, [&](long p) {
        return source_at - (joint.copy_key - p);
      });
      return finding;
    }
    finding.copy_wrong = true;
  }
  // Without a copy to go by, the seeks place the pictures: exactly, in a file with times of its own.
  if (joint.cut_slack > 0) return finding;
  finding.wrong_picture = first_unlike_picture(cut, 0, source, joint, [&](long p) { return p - first; });
  return finding;
}

namespace {

Result<ChildProcess> start_decode(const std::vector<std::string>& argv) {
  SpawnOptions options;
  options.in = Io::null;
  options.out = Io::pipe;
  options.err = Io::null;
  return ChildProcess::spawn(argv, options);
}

// The pictures of a decode that ended well: its hashes with the thumbnails it wrote.
std::optional<std::vector<DecodedPicture>> pictures_of(Result<ChildProcess>& decode, const std::string& thumbnails) {
  if (!decode) return std::nullopt;
  const std::string report = decode->read_all().first;
  const bool ended_well = decode->wait() == 0;
  const std::optional<std::string> small = read_text_file(thumbnails).value;
  std::error_code ec;
  std::filesystem::remove(thumbnails, ec);
  if (!ended_well || !small) return std::nullopt;
  const std::vector<std::string> hashes = hashes_of_report(report);
  constexpr std::size_t SIZE = THUMBNAIL_WIDTH * THUMBNAIL_HEIGHT;
  if (small->size() != hashes.size() * SIZE) return std::nullopt;
  std::vector<DecodedPicture> pictures;
  for (std::size_t i = 0; i < hashes.size(); ++i) pictures.push_back({hashes[i], small->substr(i * SIZE, SIZE)});
  return pictures;
}

}  // namespace

JointVerdict check_joints(const JointDecoding& decoding, const std::vector<Joint>& joints) {
  const auto thumbnails = [&decoding](std::size_t index, const char* side) {
    return decoding.scratch + "/joint-" + std::to_string(index) + "-" + side + ".gray";
  };
  const auto start_cut = [&](std::size_t k) {
    return start_decode(cut_decode_command(decoding.ffmpeg, decoding.cut_file, joints[k], decoding.cut_time,
                                           decoding.mpeg4, thumbnails(k, "cut")));
  };
  const auto start_source = [&](std::size_t k) {
    return start_decode(source_decode_command(decoding.ffmpeg, decoding.source, joints[k], decoding.source_time,
                                              decoding.mpeg4, thumbnails(k, "source")));
  };
  JointVerdict verdict;
  using Pictures = std::optional<std::vector<DecodedPicture>>;
  const auto judge = [&](std::size_t k, const Pictures& cut, const Pictures& source) {
    const Joint& joint = joints[k];
    if (!cut || !source) {
      // What cannot be decoded shows nothing right.
      if (joint.copied > 0) verdict.wrong_copies.push_back(joint);
      else if (!verdict.wrong_picture) verdict.wrong_picture = {joint, joint.copy_key - joint.before_copy};
      return;
    }
    const JointFinding finding = compare_joint(*cut, *source, joint);
    if (finding.copy_wrong) verdict.wrong_copies.push_back(joint);
    if (finding.wrong_picture && !verdict.wrong_picture) verdict.wrong_picture = {joint, *finding.wrong_picture};
  };
  if (decoding.one_at_a_time) {
    for (std::size_t k = 0; k < joints.size(); ++k) {
      auto cut = start_cut(k);
      const Pictures cut_pictures = pictures_of(cut, thumbnails(k, "cut"));
      auto source = start_source(k);
      judge(k, cut_pictures, pictures_of(source, thumbnails(k, "source")));
    }
    return verdict;
  }
  // Side by side: every decode starts at once and is read in turn.
  std::vector<std::pair<Result<ChildProcess>, Result<ChildProcess>>> running;
  for (std::size_t k = 0; k < joints.size(); ++k) running.emplace_back(start_cut(k), start_source(k));
  for (std::size_t k = 0; k < joints.size(); ++k) {
    const Pictures cut_pictures = pictures_of(running[k].first, thumbnails(k, "cut"));
    judge(k, cut_pictures, pictures_of(running[k].second, thumbnails(k, "source")));
  }
  return verdict;
}

}  // namespace bw
