#pragma once
// What the container readers share: how a video's packets are framed (from its
// codec's description), and the list that makes coded pictures of its packets.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/result.h"
#include "cutting/media/coded_pictures.h"
#include "cutting/media/container_reading.h"
#include "cutting/media/h264_parameter_sets.h"
#include "cutting/media/mpeg4_video.h"

namespace bw {

struct VideoCodec {
  Framing framing = Framing::start_codes;
  std::size_t length_size = 4;  // bytes of a NAL length prefix
  std::string codec_data;       // where MPEG-4 layer headers may stand
  std::optional<ParameterSets> sets;  // H.264: those of the codec data
};

// Shown as "?" where not printable.
std::string printable(std::string_view text);

// The four-character codes of AVI and Matroska's VfW mode; `extra` the codec data behind.
Result<VideoCodec> codec_of_fourcc(std::string_view fourcc, std::string_view extra);
// An AVC configuration record (avcC, Matroska's CodecPrivate).
Result<VideoCodec> codec_of_avc_record(std::string_view record);
Result<VideoCodec> codec_of_matroska(std::string_view codec_id, std::string_view codec_private);

// Collects the pictures of the packets in stored order.
class PictureList {
 public:
  PictureList(VideoCodec codec, PacketPass* pass);

  Status add(std::string_view packet, const PacketStamp& stamp = {});
  CodedVideo take() { return {std::move(pictures_), std::move(codec_.sets)}; }

 private:
  struct Slices;
  void push(const Slices& slices, std::size_t index);
  Status add_nal_lengths(std::string_view packet, std::size_t index);
  void add_start_codes(std::string_view packet, std::size_t index);
  Status add_mpeg4(std::string_view packet, std::size_t index);

  VideoCodec codec_;
  PacketPass* pass_;
  bool keep_units_ = false;
  std::vector<std::string_view> units_;  // of the packet being added, for the pass
  std::optional<VopClock> vop_clock_;
  std::size_t packets_ = 0;
  std::vector<CodedPicture> pictures_;
  std::vector<std::string> pending_sets_;  // of packets without a picture yet
  ParameterSets held_;                     // H.264: as a decoder holds them, from the codec data on
};

}  // namespace bw
