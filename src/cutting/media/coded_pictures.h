#pragma once
// The coded pictures of a file's first video track in stored order, each as a
// hash of its own coded bytes, without decoding: the same picture hashes the
// same in Matroska, MP4 and AVI, with NAL length prefixes or start codes, with
// or without parameter sets in-band, and with MPEG-4 B-frames packed or not.
// So a cut file's copied pieces can be compared packet for packet with the
// recording they were copied from.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/result.h"
#include "cutting/media/matroska.h"
#include "cutting/media/picture_hash.h"
#include "cutting/media/h264_shapes.h"
#include "cutting/media/h264_parameter_sets.h"

namespace bw {

struct CodedPicture {
  // The video packet it stands in, counted from 0 in stored order as mkvmerge counts frames: empty ones not.
  std::size_t packet = 0;
  std::uint64_t hash = 0;
  // H.264: the parameter sets stored in-band in front of its slices since the
  // picture before, whole NAL units in stored order.
  std::vector<std::string> sets;
  // H.264: its shape as a decoder holding the sets up to here (from the codec data on) shows it.
  std::optional<PictureShape> shape = std::nullopt;
  bool operator==(const CodedPicture&) const = default;
};

struct CodedVideo {
  std::vector<CodedPicture> pictures;
  // H.264: the sets of the codec data, which a decoder starts with (none in an
  // AVI); nothing where they cannot be read or the video is MPEG-4.
  std::optional<ParameterSets> codec_sets;
};

// H.264: one per packet with slices, hashing those slice NAL units alone.
// MPEG-4 Part 2: one per coded VOP; placeholders (VOPs not coded) give none.
// Fails with a German message when the file cannot be read, is cut short, or
// its video is neither of these in Matroska, MP4/MOV or AVI.
Result<std::vector<CodedPicture>> coded_pictures(const std::string& path);
Result<CodedVideo> coded_video(const std::string& path);

// The same, with `beside` shown the elements of a Matroska file on the way.
Result<CodedVideo> coded_video(const std::string& path, MatroskaPass& beside);

// How a file's video packets hold their pictures.
enum class Framing { nal_lengths, start_codes, mpeg4 };

// A video packet as its container flags and times it: whether it is a key frame,
// and when it is shown, in the container's own units (Matroska: its timestamps;
// MP4: the track's time scale). An AVI tells neither: all zero there.
struct PacketStamp {
  std::int64_t shown = 0;
  bool key = false;
  bool operator==(const PacketStamp&) const = default;
};

// Shown every video packet of the picture walk in stored order, empty ones not,
// so that one read of the file serves what else needs its packets.
class PacketPass {
 public:
  virtual ~PacketPass() = default;
  // Before the first packet: how the packets are framed, and H.264's sets of the
  // codec data (nothing where it holds none that can be read).
  virtual void codec(Framing framing, const std::optional<ParameterSets>& sets) = 0;
  // H.264: `units` are the NAL units of a key packet as stored; empty for other
  // packets. A failure ends the walk with its message.
  virtual Status packet(const PacketStamp& stamp, const std::vector<std::string_view>& units) = 0;
};
Result<CodedVideo> coded_video(const std::string& path, PacketPass& packets);

}  // namespace bw
