#pragma once
// The key pictures of an H.264 stream, read from their headers without decoding:
// IDR pictures, and those whose copy may begin where their picture order is
// known; and what the stream's sequence parameter sets let a decoder hold.
#include <optional>
#include <string_view>
#include <vector>

namespace bw {

// A picture's pic_order_cnt_lsb, the window it counts in (MaxPicOrderCntLsb),
// and its SPS's max_num_ref_frames: how many reference pictures a decoder may
// invent for a frame_num gap in front of it (0 where it is not known); then its
// frame_num and the window that counts in (MaxFrameNum, 0 where not known).
struct PictureOrderStart {
  unsigned lsb = 0;
  unsigned window = 0;
  unsigned reference_frames = 0;
  unsigned frame_num = 0;
  unsigned frame_num_window = 0;
  bool operator==(const PictureOrderStart&) const = default;
};

// A key picture of an H.264 stream: an IDR picture, or one whose copy may begin
// where its picture order is known; neither where its headers are out of range.
// `refresh`: a recovery point whose pictures are whole only recovery_frame_cnt
// frames later (periodic intra refresh): no copy begins there, and a decoder
// that starts there shows broken pictures, or none, until then.
struct KeyPicture {
  bool idr = false;
  std::optional<PictureOrderStart> order;
  bool refresh = false;
  bool operator==(const KeyPicture&) const = default;
};
// The pictures of an Annex B stream (start codes before each NAL unit) in stored order.
std::vector<KeyPicture> key_pictures_of_stream(std::string_view annexb);

// What the sequence parameter sets of a stream let a decoder hold, the strictest
// of them: the fewest reference frames (max_num_ref_frames) and the lowest level
// (level_idc, 31 for level 3.1). Nothing where the stream holds no readable SPS.
struct SequenceLimits {
  unsigned reference_frames = 0;
  unsigned level = 0;
  bool operator==(const SequenceLimits&) const = default;
};
std::optional<SequenceLimits> sequence_limits_of_stream(std::string_view annexb);

}  // namespace bw
