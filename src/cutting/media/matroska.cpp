#include "cutting/media/matroska.h"

#include <algorithm>
#include <string>

#include "cutting/media/container_reading.h"
#include "cutting/media/start_codes.h"

namespace bw::matroska {

namespace {

constexpr std::uint32_t CODEC_ID = 0x86;
constexpr std::uint32_t CONTENT_ENCODINGS = 0x6D80;

using ebml::element_at;
using ebml::Element;
using ebml::FileElement;
using ebml::read_element;

void take_first_unsigned(std::optional<std::uint64_t>& field, std::string_view content) {
  if (!field) field = ebml::read_unsigned(content);
}

// The first child with `id` between `at` and `end` of bytes in memory; a cluster ends the search.
std::optional<Element> find_child(std::string_view in, std::size_t at, std::size_t end, std::uint32_t id) {
  while (at < end) {
    const auto element = read_element(in, at, end);
    if (!element) return std::nullopt;
    if (element->id == id) return element;
    if (element->id == ebml::CLUSTER) return std::nullopt;
    if (element->end <= at) return std::nullopt;
    at = element->end;
  }
  return std::nullopt;
}

}  // namespace

TrackEntry read_track_entry(std::string_view entry) {
  TrackEntry track;
  std::optional<std::uint64_t> number, type, default_duration;
  bool named = false;
  for (std::size_t at = 0; at < entry.size();) {
    const auto child = read_element(entry, at, entry.size());
    if (!child || child->unknown_size || child->end > entry.size()) break;
    const std::string_view content = entry.substr(child->data, child->end - child->data);
    if (child->id == ebml::TRACK_NUMBER) take_first_unsigned(number, content);
    if (child->id == ebml::TRACK_TYPE) take_first_unsigned(type, content);
    if (child->id == ebml::DEFAULT_DURATION) take_first_unsigned(default_duration, content);
    if (child->id == CODEC_ID && !named) {
      track.codec_id = without_trailing_zeros(content);
      named = true;
    }
    if (child->id == ebml::CODEC_PRIVATE && !track.codec_private) track.codec_private = content;
    if (child->id == CONTENT_ENCODINGS) track.encoded = true;
    at = child->end;
  }
  track.number = number.value_or(0);
  track.type = type.value_or(0);
  track.default_duration = default_duration.value_or(0);
  return track;
}

std::vector<TrackEntry> track_entries(std::string_view tracks) {
  std::vector<TrackEntry> entries;
  for (std::size_t at = 0; at < tracks.size();) {
    const auto entry = read_element(tracks, at, tracks.size());
    if (!entry || entry->unknown_size || entry->end > tracks.size()) break;
    if (entry->id == ebml::TRACK_ENTRY)
      entries.push_back(read_track_entry(tracks.substr(entry->data, entry->end - entry->data)));
    at = entry->end;
  }
  return entries;
}

std::optional<BlockHead> read_block_head(std::string_view bytes) {
  std::size_t at = 0;
  const auto track = ebml::read_vint(bytes, at, false);
  if (!track || bytes.size() < at + 3) return std::nullopt;
  BlockHead head;
  head.track = *track;
  head.time = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[at]) << 8 |
                                        static_cast<unsigned char>(bytes[at + 1]));
  head.flags = static_cast<unsigned char>(bytes[at + 2]);
  head.size = at + 3;
  return head;
}

std::optional<std::uint64_t> frames_in_block(std::string_view bytes, const BlockHead& head) {
  if (!head.laced()) return 1;
  if (bytes.size() < head.size + 1) return std::nullopt;
  return static_cast<unsigned char>(bytes[head.size]) + 1u;
}

BlockGroup read_block_group(FileWindow& file, const FileElement& group) {
  BlockGroup found;
  for (std::uint64_t at = group.data; at < group.end;) {
    const auto child = element_at(file, at, group.end);
    if (!child || child->unknown_size) {
      found.broken_at = at;
      return found;
    }
    if (child->id == ebml::BLOCK && !found.block) found.block = *child;
    if (child->id == ebml::BLOCK_DURATION && !found.duration) found.duration = *child;
    if (child->id == ebml::REFERENCE_BLOCK) found.refers = true;
    at = child->end;
  }
  return found;
}

std::optional<TrackEntry> first_track_entry(std::string_view head) {
  const auto segment = find_child(head, 0, head.size(), ebml::SEGMENT);
  if (!segment) return std::nullopt;
  const auto tracks = find_child(head, segment->data, segment->end, ebml::TRACKS);
  if (!tracks) return std::nullopt;
  const auto entry = find_child(head, tracks->data, tracks->end, ebml::TRACK_ENTRY);
  if (!entry) return std::nullopt;
  return read_track_entry(head.substr(entry->data, std::min(entry->end, head.size()) - entry->data));
}

std::optional<std::string_view> first_frame(std::string_view in) {
  const auto segment = find_child(in, 0, in.size(), ebml::SEGMENT);
  if (!segment) return std::nullopt;
  const auto cluster = find_child(in, segment->data, segment->end, ebml::CLUSTER);
  if (!cluster) return std::nullopt;
  for (std::size_t at = cluster->data; at < std::min(cluster->end, in.size());) {
    const auto child = read_element(in, at, cluster->end);
    if (!child || child->end <= at) return std::nullopt;
    auto element = child->id == ebml::BLOCK_GROUP ? find_child(in, child->data, child->end, ebml::BLOCK) : child;
    if (element && (element->id == ebml::SIMPLE_BLOCK || element->id == ebml::BLOCK)) {
      // laced blocks are not H.264 frames of ours
      const auto head = read_block_head(in.substr(element->data));
      if (!head || head->laced()) return std::nullopt;
      const std::size_t data = element->data + head->size;
      return in.substr(data, std::min(element->end, in.size()) - data);
    }
    at = child->end;
  }
  return std::nullopt;
}

namespace {

class VideoWalk {
 public:
  VideoWalk(FileWindow& file, MatroskaPass* beside, VideoTaker& video) : file_(file), beside_(beside), video_(video) {}

  Status run() {
    const auto header = element_at(file_, 0, file_.size());
    if (!header || header->id != ebml::HEADER || header->unknown_size)
      return Status::fail("der Dateikopf ist nicht lesbar (Matroska)");
    const auto segment = element_at(file_, header->end, UINT64_MAX);
    if (!segment || segment->id != ebml::SEGMENT)
      return Status::fail("die Datei ist beschädigt (kein Matroska-Segment)");
    if (!segment->unknown_size && segment->end > file_.size()) return Status::fail(cut_short(file_.size()));
    const std::uint64_t end = std::min(segment->end, file_.size());
    for (std::uint64_t at = segment->data; at < end;) {
      const auto element = element_at(file_, at, end);
      if (!element) return Status::fail(cut_short(at));
      if (beside_) beside_->segment_child(file_, *element);
      const auto next = top_level(*element, end);
      if (!next) return Status::fail(next.error);
      at = *next;
    }
    if (!video_number_) return Status::fail("die Datei hat keine Videobilder");
    if (beside_) beside_->segment_walked(file_);
    return Status::ok();
  }

 private:
  // Where the walk goes on behind a top-level element.
  Result<std::uint64_t> top_level(const FileElement& element, std::uint64_t segment_end) {
    using Next = Result<std::uint64_t>;
    if (element.id == ebml::TRACKS && !element.unknown_size && !video_number_) {
      if (const Status taken = track_list(element); !taken) return Next::fail(taken.error);
      return Next::ok(element.end);
    }
    if (element.id == ebml::CLUSTER) {
      if (!video_number_) return Next::fail("die Spurliste fehlt vor den Bildern (vor dem ersten Cluster)");
      return cluster(element, segment_end);
    }
    if (element.unknown_size)
      return Next::fail("die Datei ist ab Byte " + std::to_string(element.data) +
                        " nicht lesbar (Matroska-Element ohne Größe)");
    return Next::ok(element.end);
  }

  Status track_list(const FileElement& element) {
    if (element.end - element.data > LARGEST_PART) return Status::fail("die Spurliste ist zu groß");
    const auto tracks = file_.bytes(element.data, static_cast<std::size_t>(element.end - element.data));
    if (!tracks) return Status::fail(cut_short(element.data));
    const std::vector<TrackEntry> entries = track_entries(*tracks);
    const auto video = std::find_if(entries.begin(), entries.end(),
                                    [](const TrackEntry& entry) { return entry.type == VIDEO_TYPE; });
    if (video == entries.end()) return Status::fail("die Datei hat keine Videospur");
    if (video->encoded) return Status::fail("die Videospur ist komprimiert oder verschlüsselt gespeichert");
    if (const Status taken = video_.track(*video); !taken) return taken;
    video_number_ = video->number;
    return Status::ok();
  }

  Result<std::uint64_t> cluster(const FileElement& cluster, std::uint64_t segment_end) {
    using Next = Result<std::uint64_t>;
    std::uint64_t at = cluster.data;
    cluster_time_ = 0;
    while (at < cluster.end) {
      const auto child = element_at(file_, at, cluster.end);
      if (!child) return Next::fail(cut_short(at));
      if (cluster.unknown_size && ebml::is_top_level(child->id)) return Next::ok(at);
      if (child->unknown_size)
        return Next::fail("die Datei ist ab Byte " + std::to_string(at) +
                          " nicht lesbar (Matroska-Element ohne Größe)");
      // The whole element in the window, so that what walks beside reads it there, not once more.
      if (beside_ && child->end - at <= LARGEST_PART) file_.bytes(at, static_cast<std::size_t>(child->end - at));
      Status done = Status::ok();
      if (child->id == ebml::CLUSTER_TIMESTAMP) done = cluster_time(*child);
      if (child->id == ebml::SIMPLE_BLOCK) done = block(*child, std::nullopt);
      if (child->id == ebml::BLOCK_GROUP) done = block_group(*child);
      if (!done) return Next::fail(done.error);
      if (beside_) beside_->cluster_child(file_, *child);
      at = child->end;
    }
    return Next::ok(std::min(cluster.end, segment_end));
  }

  Status cluster_time(const FileElement& element) {
    if (element.end - element.data > 8) return Status::ok();  // no number: its blocks keep their own times
    const auto content = file_.bytes(element.data, static_cast<std::size_t>(element.end - element.data));
    if (!content) return Status::fail(cut_short(element.data));
    cluster_time_ = ebml::read_unsigned(*content).value_or(0);
    return Status::ok();
  }

  // A block in a group is a key frame where it refers to no other.
  Status block_group(const FileElement& group) {
    const BlockGroup found = read_block_group(file_, group);
    if (found.broken_at) return Status::fail(cut_short(*found.broken_at));
    return found.block ? block(*found.block, !found.refers) : Status::ok();
  }

  // `key`: from the group; a simple block flags it itself.
  Status block(const FileElement& block, std::optional<bool> key) {
    const auto bytes = file_.head(block.data, std::min<std::uint64_t>(ebml::LONGEST_HEADER, block.end - block.data));
    if (!bytes) return Status::fail(cut_short(block.data));
    const auto head = read_block_head(*bytes);
    if (!head)
      return Status::fail("die Datei ist ab Byte " + std::to_string(block.data) +
                          " beschädigt (Matroska-Block nicht lesbar)");
    if (head->track != *video_number_) return Status::ok();
    if (head->laced()) return Status::fail("Videoblöcke mit mehreren Bildern (Lacing) werden nicht unterstützt");
    // Added without sign, so that a time near the end of the range wraps instead of overflowing.
    const auto shown = static_cast<std::int64_t>(cluster_time_ + static_cast<std::uint64_t>(std::int64_t{head->time}));
    const std::uint64_t data = block.data + head->size;
    if (block.end - data > LARGEST_PART) return Status::fail("ein Videoblock ist zu groß");
    const auto frame = file_.bytes(data, static_cast<std::size_t>(block.end - data));
    if (!frame) return Status::fail(cut_short(data));
    return video_.frame(*frame, shown, key.value_or(head->key()));
  }

  FileWindow& file_;
  MatroskaPass* beside_;
  VideoTaker& video_;
  std::uint64_t cluster_time_ = 0;
  std::optional<std::uint64_t> video_number_;  // once its track is taken
};

}  // namespace

Status walk_video(FileWindow& file, MatroskaPass* beside, VideoTaker& video) {
  return VideoWalk(file, beside, video).run();
}

}  // namespace bw::matroska
