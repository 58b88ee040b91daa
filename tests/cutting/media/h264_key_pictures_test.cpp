#include "cutting/media/h264_key_pictures.h"

#include <gtest/gtest.h>

#include <climits>

#include "support/bit_writer.h"

namespace bw {
namespace {

using test::BitWriter;

// The headers of one picture, each field as written; the defaults make a key
// frame with a recovery point whose order starts at 36 in a window of 64.
struct Headers {
  bool idr = false;
  unsigned profile = 100;
  unsigned long long sps_id = 0;
  unsigned long long chroma_format = 1;
  unsigned long long bit_depth = 0;  // of luma and chroma, minus 8
  std::optional<long long> delta_scale = std::nullopt;  // the first of a scaling list
  unsigned long long frame_num_bits = 0;  // minus 4
  unsigned long long order_type = 0;
  unsigned long long order_lsb_bits = 2;  // minus 4
  unsigned long long reference_frames = 4;
  bool frames_only = true;
  unsigned long long pps_sps_id = 0;
  unsigned long long first_mb = 0;
  unsigned long long slice_type = 7;
  unsigned long long slice_pps_id = 0;
  unsigned colour_plane = 0;
  bool field = false;
  unsigned long long lsb = 36;
  bool recovery_point = true;
  unsigned long long recovery_frames = 0;
  unsigned slice_group_change = 0;
  unsigned sei_size_beyond = 0;  // bytes the recovery point's size claims past the unit
};

std::string sps_of(const Headers& h) {
  BitWriter sps;
  sps.u(8, h.profile).u(8, 0).u(8, 40).ue(h.sps_id);
  if (h.profile == 100) {
    sps.ue(h.chroma_format);
    if (h.chroma_format == 3) sps.u(1, 1);  // separate colour planes
    sps.ue(h.bit_depth).ue(h.bit_depth).u(1, 0).u(1, h.delta_scale.has_value());
    for (int i = 0; h.delta_scale && i < (h.chroma_format == 3 ? 12 : 8); ++i) {
      sps.u(1, i == 0);
      if (i != 0) continue;
      sps.se(*h.delta_scale);
      if ((8 + *h.delta_scale) % 256 != 0)
        for (int j = 1; j < 16; ++j) sps.se(0);
    }
  }
  sps.ue(h.frame_num_bits).ue(h.order_type);
  if (h.order_type == 0) sps.ue(h.order_lsb_bits);
  if (h.order_type == 1) sps.u(1, 0).se(0).se(0).ue(1).se(2);
  sps.ue(h.reference_frames).u(1, 0).ue(19).ue(14).u(1, h.frames_only);
  if (!h.frames_only) sps.u(1, 0);
  return sps.u(1, 1).u(1, 0).u(1, 0).nal(0x67);  // direct 8x8, no cropping, no VUI
}

std::string sei_of(const Headers& h) {
  const std::string message = BitWriter().ue(h.recovery_frames).u(1, 1).u(1, 0).u(2, h.slice_group_change).bytes();
  return std::string("\x06\x06", 2) + static_cast<char>(message.size() + h.sei_size_beyond) + message + "\x80";
}

std::string slice_of(const Headers& h) {
  BitWriter slice;
  slice.ue(h.first_mb).ue(h.slice_type).ue(h.slice_pps_id);
  if (h.chroma_format == 3) slice.u(2, h.colour_plane);
  slice.u(static_cast<int>(h.frame_num_bits + 4), h.idr ? 0 : 5);
  if (!h.frames_only) slice.u(1, h.field).u(h.field ? 1 : 0, 0);
  if (h.idr) slice.ue(0);
  if (h.order_type == 0) slice.u(static_cast<int>(h.order_lsb_bits + 4), h.lsb);
  return slice.ue(0).nal(h.idr ? 0x65 : 0x61);
}

// Start codes and the units of the picture: its SPS, PPS, recovery point and slice.
std::string picture_of(const Headers& h) {
  // Ids, then CABAC, one slice group, one reference each, no weights, QP offsets 0, deblocking control.
  const std::string pps =
      BitWriter().ue(0).ue(h.pps_sps_id).u(1, 1).u(1, 0).ue(0).ue(0).ue(0).u(3, 0).se(0).se(0).se(0).u(3, 4).nal(0x68);
  std::string stream;
  for (const std::string& nal : {sps_of(h), pps, h.recovery_point ? sei_of(h) : std::string(), slice_of(h)})
    if (!nal.empty()) stream += std::string("\0\0\0\1", 4) + nal;
  return stream;
}

// Each picture follows an IDR picture with good headers: its own sets replace those
// the decoder holds, so a set out of range is no copy start even where one was in range before.
TEST(KeyPicturesOfStream, OnlyWhereEveryHeaderIsInRange) {
  struct Row {
    const char* name;
    Headers headers;
    KeyPicture key;
  };
  const KeyPicture none{};
  const KeyPicture refresh{false, std::nullopt, true};
  // The slices are frame 5 in a window of 16.
  const auto at = [](unsigned lsb, unsigned window = 64, unsigned reference_frames = 4, unsigned frame_nums = 16) {
    return KeyPicture{false, PictureOrderStart{lsb, window, reference_frames, 5, frame_nums}};
  };
  const Row table[] = {
      {"recovery point", {}, at(36)},
      {"main profile", {.profile = 77}, at(36)},
      {"IDR picture", {.idr = true, .recovery_point = false}, KeyPicture{true, std::nullopt}},
      {"scaling list", {.delta_scale = 127}, at(36)},
      {"scaling list ends", {.delta_scale = -8}, at(36)},
      {"4:4:4 in colour planes", {.chroma_format = 3, .colour_plane = 2}, at(36)},
      {"widest fields",
       {.bit_depth = 6, .frame_num_bits = 12, .order_lsb_bits = 12, .reference_frames = 16, .lsb = 40000,
        .recovery_frames = 0},
       at(40000, 65536, 16, 65536)},
      {"frame of a field stream", {.frames_only = false}, at(36)},
      {"no reference frames", {.reference_frames = 0}, at(36, 64, 0)},
      // Not a start, though every field is in range.
      {"no recovery point", {.recovery_point = false}, none},
      {"field picture", {.frames_only = false, .field = true}, none},
      {"order counted otherwise", {.order_type = 1}, none},
      {"order counted from frame_num", {.order_type = 2}, none},
      // Out of range.
      {"SPS id", {.sps_id = 32, .pps_sps_id = 32}, none},
      {"PPS id", {.slice_pps_id = 256}, none},
      {"chroma_format_idc", {.chroma_format = 4}, none},
      {"bit depth", {.bit_depth = 7}, none},
      {"scale delta above", {.delta_scale = 128}, none},
      {"scale delta below", {.delta_scale = -129}, none},
      {"scale delta of 31 bits", {.delta_scale = INT_MAX}, none},
      {"log2_max_frame_num_minus4", {.frame_num_bits = 13}, none},
      {"pic_order_cnt_type", {.order_type = 3}, none},
      {"log2_max_pic_order_cnt_lsb_minus4", {.order_lsb_bits = 13}, none},
      {"log2_max_pic_order_cnt_lsb_minus4 of 28", {.order_lsb_bits = 28}, none},
      {"max_num_ref_frames", {.reference_frames = 17}, none},
      {"slice type", {.slice_type = 10}, none},
      {"colour plane", {.chroma_format = 3, .colour_plane = 3}, none},
      {"Exp-Golomb code beyond 32 bits", {.first_mb = 0xFFFFFFFFull}, none},
      {"recovery_frame_cnt", {.frame_num_bits = 0, .recovery_frames = 16}, none},
      {"changing_slice_group_idc", {.slice_group_change = 3}, none},
      {"SEI message past the unit", {.sei_size_beyond = 1}, none},
      {"IDR picture with an SPS out of range", {.idr = true, .order_lsb_bits = 28, .recovery_point = false}, none},
      // Pictures whole only frames later (periodic intra refresh): no start, whatever else they hold.
      {"recovery point of a refresh", {.frame_num_bits = 2, .slice_type = 5, .recovery_frames = 46}, refresh},
      {"refresh of the widest recovery_frame_cnt", {.frame_num_bits = 12, .recovery_frames = 65535}, refresh},
      {"refresh counted from frame_num", {.order_type = 2, .recovery_frames = 9}, refresh},
      {"refresh of an I-picture", {.recovery_frames = 1}, refresh},
  };
  const std::string idr = picture_of(Headers{.idr = true, .recovery_point = false});
  for (const Row& row : table) {
    const std::vector<KeyPicture> keys = key_pictures_of_stream(idr + picture_of(row.headers));
    ASSERT_EQ(keys.size(), 2u) << row.name;
    EXPECT_EQ(keys[0], (KeyPicture{true, std::nullopt})) << row.name;
    EXPECT_EQ(keys[1], row.key) << row.name;
  }
}

}  // namespace
}  // namespace bw
