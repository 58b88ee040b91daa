#pragma once
// The syntax of H.264 that the readers of key pictures and shapes share: the
// NAL units of an Annex B stream (start codes before each) and its pictures,
// and the fields of sequence parameter sets, recovery points and slice headers,
// each read within the range the H.264 standard gives it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cutting/media/h264_parameter_sets.h"

namespace bw {

// Whether a NAL unit is a coded slice (of an IDR picture or another).
bool is_slice(std::string_view nal);

namespace h264 {

inline constexpr int NON_IDR_SLICE = 1;
inline constexpr int IDR_SLICE = 5;
inline constexpr int SEI = 6;
inline constexpr int SPS = 7;
inline constexpr int PPS = 8;

// nal_unit_type, of a NAL unit that is not empty.
int nal_type(std::string_view nal);

// What an SPS tells the readers here.
struct SequenceFields {
  unsigned level = 0;  // level_idc
  bool separate_colour_planes = false;
  unsigned frame_num_bits = 0;
  unsigned order_type = 0;
  unsigned order_lsb_bits = 0;  // of order type 0
  unsigned reference_frames = 0;
  bool frames_only = true;
  // Behind those: the sample aspect ratio (0:0 where none is given); nothing where it cannot be read.
  struct Display {
    unsigned sar_width = 0, sar_height = 0;
  };
  std::optional<Display> display;
};
// The fields of an SPS NAL unit; nothing where one up to frame_mbs_only_flag cannot be read or lies out of range.
std::optional<SequenceFields> sequence_fields(const std::string& sps);

// The recovery point that an SEI NAL unit carries, as its recovery_frame_cnt;
// nothing when it carries none, or a message runs past the unit.
std::optional<unsigned> recovery_point_of(const std::string& sei);

// What the first slice header of a picture tells, read through the parameter sets it names.
struct SliceHead {
  SequenceFields sequence;
  bool field = false;
  bool bottom_field = false;
  unsigned frame_num = 0;
  unsigned order_lsb = 0;  // of order type 0
  int bottom_order = 0;    // delta_pic_order_cnt_bottom of a frame, where its PPS gives it
};
// Nothing where a field cannot be read or lies out of range, or the parameter sets it names are not held.
std::optional<SliceHead> slice_head(std::string_view nal, const ParameterSets& held);

// The NAL units behind the start codes (00 00 01, or 00 00 00 01) of a stream.
std::vector<std::string> nal_units(std::string_view stream);
// The NAL units of a stream, picture by picture.
std::vector<std::vector<std::string>> pictures_of_stream(std::string_view annexb);

}  // namespace h264
}  // namespace bw
