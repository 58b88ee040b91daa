#pragma once
// Where the picture order of an H.264 key frame that is no IDR picture starts.
// A decoder numbers such a picture from the pictures decoded before it: behind a
// re-encoded piece the copied GOP must be numbered after that piece's pictures,
// or the decoder shows its first pictures out of order or drops them. x264
// numbers a piece's pictures 0, 2, 4, ... from its IDR picture, so the length of
// the re-encoded piece decides where the copied key frame falls.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "smartcut/matroska_head.h"

namespace bw {

// A picture's pic_order_cnt_lsb and the window it counts in (MaxPicOrderCntLsb).
struct PictureOrderStart {
  unsigned lsb = 0;
  unsigned window = 0;
  bool operator==(const PictureOrderStart&) const = default;
};

// From the NAL units of one picture, with the parameter sets the decoder holds
// before it (the picture's own join them): nothing unless the picture is a key
// frame that is no IDR picture with a recovery point, coded as a frame (not as
// fields), whose parameter sets count its order by pic_order_cnt_lsb.
std::optional<PictureOrderStart> recovery_point_order(const std::vector<std::string>& nals, ParameterSets& held);

// A key picture of an H.264 stream: an IDR picture, or one whose copy may begin
// where its picture order is known.
struct KeyPicture {
  bool idr = false;
  std::optional<PictureOrderStart> order;
  bool operator==(const KeyPicture&) const = default;
};
// The pictures of an Annex B stream (start codes before each NAL unit) in stored order.
std::vector<KeyPicture> key_pictures_of_stream(std::string_view annexb);

// Whether a re-encoded piece of `length` pictures (x264's order counts 0, 2, ...)
// may come right before a copy that starts at a key frame whose order starts at
// `start`: the decoder must number the key frame after every picture of the
// piece, whichever of the piece's last B-frames was its last reference picture.
bool reencoded_piece_fits(long length, const PictureOrderStart& start);

}  // namespace bw
