#include "cutting/media/h264_syntax.h"

#include <algorithm>
#include <vector>

#include "cutting/media/bit_reader.h"
#include "cutting/media/start_codes.h"

namespace bw {
namespace h264 {

namespace {

constexpr int RECOVERY_POINT = 6;  // SEI payload type

// The ranges the H.264 standard gives the fields read here.
constexpr unsigned MAX_SPS_ID = 31;
constexpr unsigned MAX_PPS_ID = 255;
constexpr unsigned MAX_SLICE_TYPE = 9;
constexpr unsigned MAX_COLOUR_PLANE = 2;
constexpr unsigned MAX_IDR_PIC_ID = 65535;
constexpr unsigned MAX_CHROMA_FORMAT = 3;
constexpr unsigned MAX_BIT_DEPTH_MINUS8 = 6;
constexpr unsigned MAX_LOG2_MINUS4 = 12;  // of MaxFrameNum and MaxPicOrderCntLsb
constexpr unsigned MAX_ORDER_TYPE = 2;
constexpr unsigned MAX_ORDER_CYCLE = 255;
constexpr unsigned MAX_REFERENCE_FRAMES = 16;
constexpr unsigned MAX_SLICE_GROUP_CHANGE = 2;
constexpr int MIN_DELTA_SCALE = -128;
constexpr int MAX_DELTA_SCALE = 127;

bool within(std::optional<unsigned> value, unsigned most) { return value && *value <= most; }

bool skip_scaling_list(BitReader& bits, int size) {
  int last = 8, next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) {
      const auto delta = bits.se(MIN_DELTA_SCALE, MAX_DELTA_SCALE);
      if (!delta) return false;
      next = (last + *delta + 256) % 256;
    }
    last = next == 0 ? last : next;
  }
  return true;
}

// The fields the high profiles put between the SPS id and log2_max_frame_num_minus4.
bool read_chroma_fields(BitReader& bits, SequenceFields& fields) {
  const auto chroma = bits.ue(MAX_CHROMA_FORMAT);
  if (!chroma) return false;
  if (*chroma == 3) {
    const auto separate = bits.bits(1);
    if (!separate) return false;
    fields.separate_colour_planes = *separate;
  }
  // Bit depths of luma and chroma, lossless bypass, then whether scaling matrices follow.
  if (!bits.ue(MAX_BIT_DEPTH_MINUS8) || !bits.ue(MAX_BIT_DEPTH_MINUS8) || !bits.skip(1)) return false;
  const auto matrices = bits.bits(1);
  if (!matrices) return false;
  for (int i = 0; *matrices && i < (*chroma != 3 ? 8 : 12); ++i) {
    const auto present = bits.bits(1);
    if (!present || (*present && !skip_scaling_list(bits, i < 6 ? 16 : 64))) return false;
  }
  return true;
}

// pic_order_cnt_type and the fields each type brings.
bool read_order_fields(BitReader& bits, SequenceFields& fields) {
  const auto type = bits.ue(MAX_ORDER_TYPE);
  if (!type) return false;
  fields.order_type = *type;
  if (*type == 0) {
    const auto lsb = bits.ue(MAX_LOG2_MINUS4);
    if (!lsb) return false;
    fields.order_lsb_bits = *lsb + 4;
  } else if (*type == 1) {
    // Always-zero flag, offsets of non-reference pictures and bottom fields, then the cycle's offsets.
    if (!bits.skip(1) || !bits.se() || !bits.se()) return false;
    const auto cycle = bits.ue(MAX_ORDER_CYCLE);
    if (!cycle) return false;
    for (unsigned i = 0; i < *cycle; ++i)
      if (!bits.se()) return false;
  }
  return true;
}

// The sample aspect ratios that aspect_ratio_idc 1 to 16 stand for.
constexpr unsigned SAR_TABLE[17][2] = {{0, 0},   {1, 1},   {12, 11}, {10, 11}, {16, 11},  {40, 33},
                                       {24, 11}, {20, 11}, {32, 11}, {80, 33}, {18, 11},  {15, 11},
                                       {64, 33}, {160, 99}, {4, 3},  {3, 2},   {2, 1}};
constexpr unsigned EXTENDED_SAR = 255;

unsigned common_divisor(unsigned a, unsigned b) { return b == 0 ? a : common_divisor(b, a % b); }

// The SPS's fields behind frame_mbs_only_flag up to the sample aspect ratio of its VUI.
std::optional<SequenceFields::Display> display_fields(BitReader& bits, bool frames_only) {
  SequenceFields::Display display;
  if (!frames_only && !bits.skip(1)) return std::nullopt;  // mb_adaptive_frame_field_flag
  const auto cropped = bits.skip(1) ? bits.bits(1) : std::nullopt;  // direct_8x8_inference_flag, then cropping
  if (!cropped) return std::nullopt;
  for (int i = 0; *cropped && i < 4; ++i)
    if (!bits.ue()) return std::nullopt;
  const auto vui = bits.bits(1);
  const auto aspect = vui && *vui ? bits.bits(1) : vui;
  if (!aspect) return std::nullopt;
  if (!*aspect) return display;
  const auto idc = bits.bits(8);
  if (!idc) return std::nullopt;
  unsigned width = 0, height = 0;
  if (*idc == EXTENDED_SAR) {
    const auto w = bits.bits(16);
    const auto h = bits.bits(16);
    if (!w || !h) return std::nullopt;
    width = *w;
    height = *h;
  } else if (*idc < 17) {
    width = SAR_TABLE[*idc][0];
    height = SAR_TABLE[*idc][1];
  }
  if (width == 0 || height == 0) return display;  // unspecified
  const unsigned divisor = common_divisor(width, height);
  display.sar_width = width / divisor;
  display.sar_height = height / divisor;
  return display;
}

// The recovery_frame_cnt of a recovery point message, whose fields must lie in their ranges.
std::optional<unsigned> recovery_frames_of(std::string_view message) {
  BitReader bits(message);
  const auto frames = bits.ue();
  if (!frames || !bits.skip(2)) return std::nullopt;  // exact match, broken link
  if (!within(bits.bits(2), MAX_SLICE_GROUP_CHANGE)) return std::nullopt;
  return frames;
}

// The SPS fields behind the PPS of `pps_id`, as the decoder holds them; with
// `bottom_order`, whether the PPS has frames give their bottom field's order apart.
std::optional<SequenceFields> sequence_of_picture_set(unsigned pps_id, const ParameterSets& held,
                                                      bool* bottom_order = nullptr) {
  const auto pps = held.picture.find(pps_id);
  if (pps == held.picture.end()) return std::nullopt;
  const std::string payload = nal_payload(pps->second);
  BitReader bits(payload);
  const auto sps_id = bits.ue(MAX_PPS_ID) ? bits.ue(MAX_SPS_ID) : std::nullopt;
  const auto sps = sps_id ? held.sequence.find(*sps_id) : held.sequence.end();
  if (sps == held.sequence.end()) return std::nullopt;
  if (bottom_order) {
    const auto flag = bits.skip(1) ? bits.bits(1) : std::nullopt;  // entropy_coding_mode_flag, then it
    if (!flag) return std::nullopt;
    *bottom_order = *flag;
  }
  return sequence_fields(sps->second);
}

// Whether a NAL unit that follows a slice begins the next picture: any unit
// that may only stand in front of a picture's slices, or a slice from its first macroblock.
bool begins_picture(const std::string& nal) {
  const int type = nal_type(nal);
  if (type >= SEI && type <= 9) return true;  // SEI, SPS, PPS, access unit delimiter
  if (!is_slice(nal)) return false;
  const std::string payload = nal_payload(nal.substr(0, 8));
  BitReader bits(payload);
  return bits.ue() == 0u;
}

}  // namespace

int nal_type(std::string_view nal) { return static_cast<unsigned char>(nal[0]) & 0x1F; }

std::optional<SequenceFields> sequence_fields(const std::string& sps) {
  const std::string payload = nal_payload(sps);
  BitReader bits(payload);
  const auto profile = bits.bits(8);
  const auto level = profile && bits.skip(8) ? bits.bits(8) : std::nullopt;  // behind the constraint flags
  if (!level || !bits.ue(MAX_SPS_ID)) return std::nullopt;
  SequenceFields fields;
  fields.level = *level;
  static const std::vector<unsigned> HIGH{100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
  if (std::find(HIGH.begin(), HIGH.end(), *profile) != HIGH.end() && !read_chroma_fields(bits, fields))
    return std::nullopt;
  const auto frame_num = bits.ue(MAX_LOG2_MINUS4);
  if (!frame_num || !read_order_fields(bits, fields)) return std::nullopt;
  fields.frame_num_bits = *frame_num + 4;
  const auto references = bits.ue(MAX_REFERENCE_FRAMES);
  // Gaps allowed, width, height: then whether only frames are coded.
  if (!references || !bits.skip(1) || !bits.ue() || !bits.ue()) return std::nullopt;
  const auto frames_only = bits.bits(1);
  if (!frames_only) return std::nullopt;
  fields.reference_frames = *references;
  fields.frames_only = *frames_only;
  fields.display = display_fields(bits, fields.frames_only);
  return fields;
}

std::optional<unsigned> recovery_point_of(const std::string& sei) {
  const std::string payload = nal_payload(sei);
  // The messages end before the byte of the stop bit (0x80), the last one that is not zero.
  const std::size_t end = payload.find_last_not_of('\0');
  if (end == std::string::npos) return std::nullopt;
  const std::string_view messages = std::string_view(payload).substr(0, end);
  std::size_t at = 0;
  // Each message: its type and size, each counted in bytes of 255 and a last byte.
  const auto counted = [&messages, &at]() -> std::optional<std::size_t> {
    std::size_t value = 0;
    while (at < messages.size() && static_cast<unsigned char>(messages[at]) == 0xFF) {
      value += 255;
      ++at;
    }
    if (at >= messages.size()) return std::nullopt;
    return value + static_cast<unsigned char>(messages[at++]);
  };
  while (at < messages.size()) {
    const auto type = counted();
    const auto size = counted();
    if (!type || !size || *size > messages.size() - at) return std::nullopt;
    if (*type == RECOVERY_POINT) return recovery_frames_of(messages.substr(at, *size));
    at += *size;
  }
  return std::nullopt;
}

std::optional<SliceHead> slice_head(std::string_view nal, const ParameterSets& held) {
  const std::string payload = nal_payload(nal);
  BitReader slice(payload);
  if (!slice.ue() || !slice.ue(MAX_SLICE_TYPE)) return std::nullopt;  // first macroblock, slice type
  const auto pps_id = slice.ue(MAX_PPS_ID);
  bool bottom_order = false;
  const auto sequence = pps_id ? sequence_of_picture_set(*pps_id, held, &bottom_order) : std::nullopt;
  if (!sequence) return std::nullopt;
  SliceHead head{*sequence};
  if (sequence->separate_colour_planes && !within(slice.bits(2), MAX_COLOUR_PLANE)) return std::nullopt;
  const auto frame_num = slice.bits(static_cast<int>(sequence->frame_num_bits));
  if (!frame_num) return std::nullopt;
  head.frame_num = *frame_num;
  if (!sequence->frames_only) {
    const auto field = slice.bits(1);
    const auto bottom = field && *field ? slice.bits(1) : field;
    if (!field || !bottom) return std::nullopt;
    head.field = *field;
    head.bottom_field = *field && *bottom;
  }
  if (nal_type(nal) == IDR_SLICE && !slice.ue(MAX_IDR_PIC_ID)) return std::nullopt;
  if (sequence->order_type == 0) {
    const auto lsb = slice.bits(static_cast<int>(sequence->order_lsb_bits));
    if (!lsb) return std::nullopt;
    head.order_lsb = *lsb;
    if (bottom_order && !head.field) {
      const auto delta = slice.se();
      if (!delta) return std::nullopt;
      head.bottom_order = *delta;
    }
  }
  return head;
}

std::vector<std::string> nal_units(std::string_view stream) {
  std::vector<std::string> units;
  for (const StartCodeUnit& unit : start_code_units(stream))
    units.emplace_back(without_trailing_zeros(unit.payload()));
  return units;
}

std::vector<std::vector<std::string>> pictures_of_stream(std::string_view annexb) {
  std::vector<std::vector<std::string>> pictures;
  bool after_slice = false;
  for (std::string& nal : nal_units(annexb)) {
    if (nal.empty()) continue;
    if (pictures.empty() || (after_slice && begins_picture(nal))) pictures.emplace_back();
    after_slice = is_slice(nal);
    pictures.back().push_back(std::move(nal));
  }
  return pictures;
}

}  // namespace h264

bool is_slice(std::string_view nal) {
  if (nal.empty()) return false;
  const int type = h264::nal_type(nal);
  return type == h264::NON_IDR_SLICE || type == h264::IDR_SLICE;
}

}  // namespace bw
