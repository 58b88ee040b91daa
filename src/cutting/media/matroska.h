#pragma once
// How Matroska lays out its track list and its blocks, and the walk over a
// file's clusters that hands on the blocks of its first video track.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "frame/file_window.h"
#include "frame/result.h"
#include "cutting/media/ebml.h"

namespace bw::matroska {

inline constexpr std::uint64_t VIDEO_TYPE = 1;

// A track entry's children; where one stands twice, the first readable one counts.
struct TrackEntry {
  std::uint64_t number = 0;
  std::uint64_t type = 0;              // 1 video, 2 audio
  std::uint64_t default_duration = 0;  // nanoseconds a frame lasts; 0 when the entry does not say
  std::string_view codec_id;
  std::optional<std::string_view> codec_private;
  bool encoded = false;  // compressed or encrypted frames
};

// A track entry's content in memory; children not whole in it are left out.
TrackEntry read_track_entry(std::string_view entry);
// The entries of a track list's content in memory, in stored order, up to the first that is not whole.
std::vector<TrackEntry> track_entries(std::string_view tracks);

// The head of a (simple) block: track number, 16-bit time, flags.
struct BlockHead {
  std::uint64_t track = 0;
  std::int16_t time = 0;   // relative to its cluster's timestamp
  unsigned char flags = 0;
  std::size_t size = 0;    // bytes of the head: the frame data or the lacing follow
  bool laced() const { return (flags & 0x06) != 0; }
  bool key() const { return (flags & 0x80) != 0; }  // a simple block's own flag
};
// From a block's first bytes; nothing when they do not hold its head.
std::optional<BlockHead> read_block_head(std::string_view bytes);
// How many frames the block holds: the lace count behind a laced block's head;
// nothing when `bytes` end before it.
std::optional<std::uint64_t> frames_in_block(std::string_view bytes, const BlockHead& head);

// The children of a block group that tell of its block.
struct BlockGroup {
  std::optional<ebml::FileElement> block;     // the first
  std::optional<ebml::FileElement> duration;  // the first BlockDuration
  bool refers = false;                        // to another block: then it is no key frame
  std::optional<std::uint64_t> broken_at;     // where a child is not whole: the group is not
};
BlockGroup read_block_group(FileWindow& file, const ebml::FileElement& group);

// From a file's leading bytes, as far as they reach, and before the first cluster:
// the first track entry.
std::optional<TrackEntry> first_track_entry(std::string_view head);
// The frame data of the first block of the first cluster, as far as the leading
// bytes reach; nothing where it is laced.
std::optional<std::string_view> first_frame(std::string_view head);

}  // namespace bw::matroska

namespace bw {

// Shown the elements of a Matroska file as the picture walk passes them, read
// through the walk's own window: one read of the file serves both.
class MatroskaPass {
 public:
  virtual ~MatroskaPass() = default;
  // An element of the segment, before the walk goes into it.
  virtual void segment_child(FileWindow& file, const ebml::FileElement& element) = 0;
  // An element of a cluster, once the walk has taken it.
  virtual void cluster_child(FileWindow& file, const ebml::FileElement& element) = 0;
  // The walk went through the whole segment.
  virtual void segment_walked(FileWindow& file) = 0;
};

namespace matroska {

// Takes the first video track and its frames from the walk.
class VideoTaker {
 public:
  virtual ~VideoTaker() = default;
  // The first video track of the track list; a failure ends the walk with its message.
  virtual Status track(const TrackEntry& video) = 0;
  // One of its unlaced blocks: the frame data, when it is shown (the file's
  // timestamps), and whether it is a key frame.
  virtual Status frame(std::string_view data, std::int64_t shown, bool key) = 0;
};

// Walks the whole segment; fails with a German message where the file is cut
// short or broken, has no video track, or its video comes in laced blocks.
Status walk_video(FileWindow& file, MatroskaPass* beside, VideoTaker& video);

}  // namespace matroska

}  // namespace bw
