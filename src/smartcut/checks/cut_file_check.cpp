#include "smartcut/checks/cut_file_check.h"

#include <signal.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <map>
#include <string_view>

#include "frame/file_window.h"
#include "frame/files.h"
#include "frame/number_text.h"
#include "frame/text.h"
#include "cutting/media/ebml.h"
#include "cutting/media/matroska.h"

namespace bw {

namespace {

constexpr int VIDEO = VIDEO_TRACK;
constexpr int AUDIO = AUDIO_TRACK;
// A block's head: track number, 16-bit time, flags, lace count.
constexpr std::size_t BLOCK_HEAD_BYTES = 8 + 2 + 1 + 1;

// No recording's frame lasts an hour: a longer one tells of a broken file, and
// the allowance its sound gets at the end would pass anything.
constexpr std::uint64_t MAX_FRAME_LENGTH = 3600ull * 1'000'000'000;

// Headers are small and far apart: a window of 256 KB.
constexpr std::size_t WINDOW = 256 * 1024;

using ebml::element_at;
using ebml::FileElement;

// The content of a small element (track entries, segment info, a block's
// duration); one that claims more than such an element can hold reads as empty.
std::string_view content_of(FileWindow& file, const FileElement& element) {
  constexpr std::uint64_t SMALL = 16 * 1024 * 1024;
  if (element.end - element.data > SMALL) return {};
  const std::size_t size = static_cast<std::size_t>(element.end - element.data);
  return file.head(element.data, size).value_or(std::string_view());
}

// The unsigned children of a small element, by id.
std::map<std::uint32_t, std::uint64_t> unsigned_children(std::string_view content) {
  std::map<std::uint32_t, std::uint64_t> values;
  for (std::size_t at = 0; at < content.size();) {
    const auto child = ebml::read_element(content, at, content.size());
    if (!child || child->unknown_size || child->end > content.size() || child->end <= at) break;
    if (const auto value = ebml::read_unsigned(content.substr(child->data, child->end - child->data)))
      values.emplace(child->id, *value);
    at = child->end;
  }
  return values;
}

std::vector<TrackCensus> tracks_of(std::string_view tracks) {
  std::vector<TrackCensus> found;
  for (const matroska::TrackEntry& entry : matroska::track_entries(tracks)) {
    TrackCensus track;
    track.number = entry.number;
    track.type = static_cast<int>(entry.type);
    track.default_duration = entry.default_duration;
    found.push_back(track);
  }
  return found;
}

// Counts the frames of one block and moves the end of its track.
class BlockCounter {
 public:
  BlockCounter(std::vector<TrackCensus>& tracks, std::uint64_t timestamp_scale)
      : tracks_(tracks), scale_(signed_or_out_of_range(timestamp_scale)) {}

  void cluster_time(std::uint64_t ticks) { cluster_ = signed_or_out_of_range(ticks); }

  // `head`: the block's first bytes; `duration`: its BlockDuration in ticks, where it has one;
  // `key`: whether it starts the decoder afresh (for a simple block, its flags tell).
  void count(std::string_view head, std::optional<std::uint64_t> duration, std::optional<bool> key) {
    const auto block = matroska::read_block_head(head);
    if (!block) return;
    TrackCensus* track = find(block->track);
    if (!track) return;
    const auto laced_frames = matroska::frames_in_block(head, *block);
    if (!laced_frames) return;
    const std::uint64_t frames = *laced_frames;
    const std::int64_t start = product(sum(cluster_, block->time), scale_);
    std::int64_t& last_start = last_starts_[track->number];
    if (track->frames > 0) track->last_step = distance(start, last_start);
    last_start = start;
    std::int64_t length = 0;
    if (duration)
      length = product(signed_or_out_of_range(*duration), scale_);
    else if (track->default_duration)
      length = product(signed_or_out_of_range(frames), signed_or_out_of_range(track->default_duration));
    else
      length = track->last_step;  // the best guess a file without lengths leaves
    track->frames += frames;
    track->start = std::min(track->start.value_or(start), start);
    if (track->type == VIDEO) {
      track->picture_starts.push_back(start);
      if (key.value_or(block->key())) track->key_starts.push_back(start);
    }
    const std::int64_t end = sum(start, length);
    track->end = std::max(track->end.value_or(end), end);
  }

  // Whether a time of the file lies beyond what nanoseconds in 64 bits hold:
  // its counts then tell nothing.
  bool out_of_range() const { return out_of_range_; }

 private:
  TrackCensus* find(std::uint64_t number) {
    for (TrackCensus& track : tracks_)
      if (track.number == number) return &track;
    return nullptr;
  }
  std::int64_t signed_or_out_of_range(std::uint64_t value) {
    if (value > static_cast<std::uint64_t>(INT64_MAX)) out_of_range_ = true;
    return out_of_range_ ? 0 : static_cast<std::int64_t>(value);
  }
  std::int64_t sum(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (__builtin_add_overflow(a, b, &result)) out_of_range_ = true;
    return out_of_range_ ? 0 : result;
  }
  std::int64_t product(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (__builtin_mul_overflow(a, b, &result)) out_of_range_ = true;
    return out_of_range_ ? 0 : result;
  }
  std::int64_t distance(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (__builtin_sub_overflow(a, b, &result) || result == INT64_MIN) out_of_range_ = true;
    return out_of_range_ ? 0 : std::abs(result);
  }
  std::vector<TrackCensus>& tracks_;
  bool out_of_range_ = false;
  std::int64_t scale_;
  std::int64_t cluster_ = 0;
  std::map<std::uint64_t, std::int64_t> last_starts_;
};

// A block group's block, counted only when the group is whole.
void count_block_group(FileWindow& file, const FileElement& group, BlockCounter& counter) {
  const matroska::BlockGroup found = matroska::read_block_group(file, group);
  if (found.broken_at || !found.block) return;
  std::optional<std::uint64_t> duration;
  if (found.duration) duration = ebml::read_unsigned(content_of(file, *found.duration));
  counter.count(file.head(found.block->data, BLOCK_HEAD_BYTES).value_or(std::string_view()), duration, !found.refers);
}

// Counts the elements of a segment as a walk over them shows them.
class SegmentCensus final : public MatroskaPass {
 public:
  void segment_child(FileWindow& file, const FileElement& element) override {
    if (element.id == ebml::INFO && !element.unknown_size) {
      const auto values = unsigned_children(content_of(file, element));
      if (const auto scale = values.find(ebml::TIMESTAMP_SCALE); scale != values.end() && scale->second > 0)
        timestamp_scale_ = scale->second;
    } else if (element.id == ebml::TRACKS && !element.unknown_size) {
      census_.tracks = tracks_of(content_of(file, element));
    } else if (element.id == ebml::CLUSTER && !counter_) {
      // Segment information and tracks stand before the first cluster.
      counter_.emplace(census_.tracks, timestamp_scale_);
    }
  }

  void cluster_child(FileWindow& file, const FileElement& child) override {
    if (child.id == ebml::CLUSTER_TIMESTAMP) {
      if (const auto ticks = ebml::read_unsigned(content_of(file, child))) counter_->cluster_time(*ticks);
    } else if (child.id == ebml::SIMPLE_BLOCK) {
      counter_->count(file.head(child.data, BLOCK_HEAD_BYTES).value_or(std::string_view()), std::nullopt,
                      std::nullopt);
    } else if (child.id == ebml::BLOCK_GROUP) {
      count_block_group(file, child, *counter_);
    }
  }

  void segment_walked(FileWindow& file) override {
    walked_ = true;
    read_failed_ = file.failed();
  }
  // Whether a walk went through the whole segment with every read whole.
  bool whole() const { return walked_ && !read_failed_; }

  Result<MatroskaCensus> take(bool read_failed) {
    using Census = Result<MatroskaCensus>;
    if (read_failed) return Census::fail("Lesefehler");
    const bool frame_too_long = std::any_of(census_.tracks.begin(), census_.tracks.end(), [](const TrackCensus& track) {
      return track.default_duration > MAX_FRAME_LENGTH;
    });
    if (frame_too_long || (counter_ && counter_->out_of_range()))
      return Census::fail("Zeitangaben außerhalb des Zahlenbereichs");
    return Census::ok(std::move(census_));
  }

 private:
  MatroskaCensus census_;
  std::uint64_t timestamp_scale_ = 1000000;
  std::optional<BlockCounter> counter_;
  bool walked_ = false;
  bool read_failed_ = false;
};

// Walks a cluster's blocks; returns where the segment goes on behind it.
std::uint64_t count_cluster(FileWindow& file, const FileElement& cluster, SegmentCensus& census) {
  std::uint64_t at = cluster.data;
  while (at < cluster.end) {
    const auto child = element_at(file, at, cluster.end);
    if (!child) return cluster.end;  // cut short: what is whole was counted
    if (cluster.unknown_size && ebml::is_top_level(child->id)) return at;
    if (child->unknown_size) return cluster.end;
    census.cluster_child(file, *child);
    at = child->end;
  }
  return cluster.end;
}

// The census's own walk, which counts what is whole of a file cut short.
Result<MatroskaCensus> walk_segment(FileWindow& file) {
  using Census = Result<MatroskaCensus>;
  const auto header = element_at(file, 0, file.size());
  if (!header || header->id != ebml::HEADER || header->unknown_size) return Census::fail("keine Matroska-Datei");
  // A file cut short ends inside its segment.
  const auto segment = element_at(file, header->end, UINT64_MAX);
  if (!segment || segment->id != ebml::SEGMENT) return Census::fail("kein Matroska-Segment");
  const std::uint64_t segment_end = std::min(segment->end, file.size());

  SegmentCensus census;
  for (std::uint64_t at = segment->data; at < segment_end;) {
    const auto element = element_at(file, at, segment_end);
    if (!element) break;  // cut short
    census.segment_child(file, *element);
    if (element->id == ebml::CLUSTER) {
      at = count_cluster(file, *element, census);
      continue;
    }
    if (element->unknown_size) break;
    at = element->end;
  }
  return census.take(file.failed());
}

std::string seconds_text(std::int64_t nanoseconds) {
  return german_number_text(static_cast<double>(nanoseconds) / 1e9, 3);
}

}  // namespace

Result<MatroskaCensus> census_of_matroska(const std::string& path) {
  const OpenedFile opened(path);
  if (opened.error()) return Result<MatroskaCensus>::fail(system_reason(opened.error()));
  FileWindow file(opened, WINDOW);
  return walk_segment(file);
}

CutFileReading read_cut_file(const std::string& path) {
  SegmentCensus census;
  Result<CodedVideo> video = coded_video(path, census);
  if (video && census.whole()) return {census.take(false), std::move(video)};
  // A file the picture walk cannot go through whole: each told as its own read tells it.
  return {census_of_matroska(path), coded_video(path)};
}

double sound_shortfall(const std::vector<std::pair<double, double>>& parts, double sound_end) {
  double shortfall = 0;
  for (const auto& [start, length] : parts) shortfall += std::max(0.0, start + length - std::max(start, sound_end));
  return shortfall;
}

std::optional<std::string> cut_file_mismatch(const MatroskaCensus& census, const CutExpectation& expected) {
  const TrackCensus* video = nullptr;
  for (const TrackCensus& track : census.tracks)
    if (track.type == VIDEO && !video) video = &track;
  const std::int64_t pictures = video ? static_cast<std::int64_t>(video->frames) : 0;
  if (pictures != expected.pictures)
    return "Die geschnittene Datei enthält " + std::to_string(pictures) + " Bilder statt der " +
           std::to_string(expected.pictures) + " der Cutlist.";

  const std::int64_t frame = expected.fps > 0 ? std::llround(1e9 / expected.fps) : 0;
  const std::int64_t picture_end = video && video->end ? *video->end : pictures * frame;
  int sound = 0;
  for (const TrackCensus& track : census.tracks) {
    if (track.type != AUDIO) continue;
    ++sound;
    const std::int64_t sound_frame = track.default_duration ? static_cast<std::int64_t>(track.default_duration)
                                                            : track.last_step;
    // Each part's sound is split on whole sound frames, which may land up to one
    // frame apart from its picture; one frame more for the encoder's padding.
    // An allowance beyond 64 bits passes every difference that fits in them.
    std::int64_t allowed = 0;
    const bool allowance_counted =
        !__builtin_mul_overflow(static_cast<std::int64_t>(expected.parts + 1), sound_frame, &allowed);
    if (!allowance_counted) allowed = INT64_MAX;
    const double shortfall = static_cast<std::size_t>(sound) <= expected.sound_shortfalls.size()
                                 ? expected.sound_shortfalls[static_cast<std::size_t>(sound) - 1]
                                 : 0.0;
    std::int64_t difference = 0;
    const bool difference_counted =
        !__builtin_sub_overflow(track.end.value_or(0), picture_end, &difference) &&
        !__builtin_add_overflow(difference, std::llround(shortfall * 1e9), &difference) && difference != INT64_MIN;
    if (!difference_counted) difference = track.end.value_or(0) < picture_end ? -INT64_MAX : INT64_MAX;
    if (difference_counted && (!allowance_counted || std::llabs(difference) <= allowed)) continue;
    return "In der geschnittenen Datei endet Tonspur " + std::to_string(sound) + " " +
           seconds_text(std::llabs(difference)) + " s " + (difference < 0 ? "vor" : "nach") +
           " dem Video (erlaubt sind " + seconds_text(allowed) + " s).";
  }
  return std::nullopt;
}

namespace {

constexpr std::string_view REPEATED = "Last message repeated";  // the line before, again

// ffmpeg's error lines that say something, without the white space around them.
std::vector<std::string_view> error_lines(const std::string& errors) {
  std::vector<std::string_view> lines;
  std::size_t from = 0;
  while (from < errors.size()) {
    std::size_t end = errors.find('\n', from);
    if (end == std::string::npos) end = errors.size();
    const std::string_view line = trimmed(std::string_view(errors).substr(from, end - from));
    from = end + 1;
    if (!line.empty() && !line.starts_with(REPEATED)) lines.push_back(line);
  }
  return lines;
}

}  // namespace

std::optional<std::string> decode_fault(const std::string& errors) {
  constexpr std::string_view RELEASED_UNSEEN = "mmco: unref short failure";
  for (const std::string_view line : error_lines(errors))
    if (line.find(RELEASED_UNSEEN) == std::string_view::npos) return std::string(line);
  return std::nullopt;
}

std::string undecodable_message(const std::string& what) {
  return "Die geschnittene Datei lässt sich nicht fehlerfrei dekodieren (ffmpeg: " + what + ").";
}

std::optional<std::string> last_error_line(const std::string& errors) {
  const std::vector<std::string_view> lines = error_lines(errors);
  if (lines.empty()) return std::nullopt;
  return std::string(lines.back());
}

std::optional<std::string> how_decode_ended(int status, const std::string& errors) {
  if (const auto said = last_error_line(errors)) return "ffmpeg: " + *said;
  // Exit statuses above 128 are a signal's, as ChildProcess counts them.
  if (status > 128 && status - 128 < NSIG)
    return "ffmpeg wurde durch Signal " + std::to_string(status - 128) + " beendet";
  if (status != 0) return "ffmpeg endete mit Status " + std::to_string(status);
  return std::nullopt;
}

std::string cut_not_decoded_message(const std::string& why) {
  return "Die geschnittene Datei ließ sich zur Prüfung nicht dekodieren (" + why + ").";
}

std::string recording_not_decoded_message(const std::string& why) {
  return "Die Aufnahme ließ sich zur Prüfung nicht dekodieren (" + why +
         "), die geschnittene Datei also nicht prüfen.";
}

}  // namespace bw
