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

#include "cutting/media/h264_parameter_sets.h"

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

// Whether a re-encoded piece of `length` pictures (x264's order counts 0, 2, ...)
// may come right before a copy that starts at a key frame whose order starts at
// `start`: the decoder must number the key frame after every picture of the
// piece, whichever of the piece's last B-frames was its last reference picture.
// The key frame is no IDR picture, so its frame_num jumps from the piece's last
// reference picture and ffmpeg fills the gap with up to `reference_frames`
// invented reference pictures, numbered 2 apart above that one: the key frame
// must also come after the piece's last shown picture + 2 x reference_frames,
// or they slip into the reference lists of the copied GOP's B-frames.
// Such a piece is coded in a fixed pattern, I, then B-frames and a P-frame by
// turns, the last turn cut short, with as many B-frames as give its picture
// order the key frame's window (pattern_bframes): its last reference picture
// is the P-frame it shows last, with frame_num (length - 1) / (B-frames + 1)
// rounded up, and where that P-frame has B-frames before it, one numbered one
// above it is stored last. So the pattern tells its order and its frame numbers
// exactly: ffmpeg invents only the frame numbers between that last stored one
// and the key frame's, and the key frame must come after those alone.
// ffmpeg fills a frame_num gap only from the last stored picture's number:
// the key frame must not have the reference picture's own, and where that
// B-frame's number is skipped, no reference picture of the piece may stay held
// that is older than max_num_ref_frames before the key frame: the copy releases
// by number, never that one, and a picture of the copy runs into it.
bool reencoded_piece_fits(long length, const PictureOrderStart& start);
// The B-frames of that pattern before a key frame of `start`; 0 where its frame
// numbers are not known, or a copy allows one reference frame only.
unsigned pattern_bframes(const PictureOrderStart& start);

// Whether a NAL unit is a coded slice (of an IDR picture or another).
bool is_slice(std::string_view nal);

// How a picture is coded for display: the sample aspect ratio of its SPS (0:0
// where the SPS gives none), whether it is coded interlaced (its SPS codes
// fields: as field pictures or as frames of field macroblock pairs), and then
// which field comes first.
struct PictureShape {
  unsigned sar_width = 0;
  unsigned sar_height = 0;
  bool interlaced = false;
  bool bottom_first = false;
  bool operator==(const PictureShape&) const = default;
};
// The aspect as the media analysis writes it ("16:15").
std::string sar_of(const PictureShape& shape);
// "16:15, Vollbilder", "16:15, Halbbilder oben zuerst": as the cut's messages name it.
std::string shape_text(const PictureShape& shape);
// The shape of the picture whose first slice is `slice`, read through the
// parameter sets the decoder holds; nothing where they or it cannot be read.
std::optional<PictureShape> picture_shape(std::string_view slice, const ParameterSets& held);
// The shapes of the pictures of an Annex B stream, in stored order, and whether
// a parameter set in it replaces another of the same id by other bytes (as an
// SPS does where a channel switches 4:3 and 16:9).
struct StreamShapes {
  std::vector<std::optional<PictureShape>> pictures;
  bool sequence_replaced = false;
};
StreamShapes picture_shapes_of_stream(std::string_view annexb);

// The shape of a recording's pictures from a key frame on (in shown order),
// where it differs from the key frame's before.
struct ShapeFrom {
  long picture = 0;
  PictureShape shape;
  bool operator==(const ShapeFrom&) const = default;
};
// The key frames of an index (shown order) paired with the shapes of the key
// pictures (stored order, one each: key frames are stored in the order they are
// shown); empty where they do not pair or a shape is unknown.
std::vector<ShapeFrom> shapes_of_key_frames(const std::vector<long>& keyframes,
                                            const std::vector<std::optional<PictureShape>>& shapes);
// The shape of `picture`: that of the last key frame at or before it; nothing where unknown.
std::optional<PictureShape> shape_at(const std::vector<ShapeFrom>& shapes, long picture);
// Whether a picture of the cut shows the recording's picture as it is coded: in
// its field coding, and in its aspect where the recording's names one (where it
// does not, the container's goes for the picture, whatever the cut's says).
bool same_shape(const PictureShape& cut, const PictureShape& recording);

}  // namespace bw
