#include "cutting/media/h264_headers.h"

#include <algorithm>
#include <vector>

#include "cutting/media/bit_reader.h"

namespace bw {

namespace {

constexpr int NON_IDR_SLICE = 1;
constexpr int IDR_SLICE = 5;
constexpr int SEI = 6;
constexpr int SPS = 7;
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

int nal_type(std::string_view nal) { return static_cast<unsigned char>(nal[0]) & 0x1F; }

bool within(std::optional<unsigned> value, unsigned most) { return value && *value <= most; }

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

// The recovery_frame_cnt of a recovery point message, whose fields must lie in their ranges.
std::optional<unsigned> recovery_frames_of(std::string_view message) {
  BitReader bits(message);
  const auto frames = bits.ue();
  if (!frames || !bits.skip(2)) return std::nullopt;  // exact match, broken link
  if (!within(bits.bits(2), MAX_SLICE_GROUP_CHANGE)) return std::nullopt;
  return frames;
}

// The recovery point that an SEI NAL unit carries, as its recovery_frame_cnt;
// nothing when it carries none, or a message runs past the unit.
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

// What the first slice header of a picture tells, read through the parameter sets it names.
struct SliceHead {
  SequenceFields sequence;
  bool field = false;
  bool bottom_field = false;
  unsigned frame_num = 0;
  unsigned order_lsb = 0;  // of order type 0
  int bottom_order = 0;    // delta_pic_order_cnt_bottom of a frame, where its PPS gives it
};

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

// A picture from its NAL units, the parameter sets the decoder holds before it
// joined by its own. A key frame that is no IDR picture counts only with a
// recovery point that makes its own pictures whole (recovery_frame_cnt 0),
// coded as a frame (not as fields), its order counted by pic_order_cnt_lsb, and
// every field of its slice header, parameter sets and recovery point in the
// range the H.264 standard gives it.
KeyPicture key_picture(const std::vector<std::string>& nals, ParameterSets& held) {
  std::optional<unsigned> recovery;
  for (const std::string& nal : nals) {
    if (nal.empty()) continue;
    const int type = nal_type(nal);
    if (type == SEI)
      if (const auto frames = recovery_point_of(nal)) recovery = frames;
    add_parameter_set(held, nal);
    if (type != NON_IDR_SLICE && type != IDR_SLICE) continue;
    const auto head = slice_head(nal, held);
    if (!head) return {};
    if (type == IDR_SLICE) return {true, std::nullopt};
    const SequenceFields& sequence = head->sequence;
    if (!recovery || *recovery >= 1u << sequence.frame_num_bits) return {};
    if (*recovery > 0) return {false, std::nullopt, true};
    if (sequence.order_type != 0 || head->field) return {};
    return {false, PictureOrderStart{head->order_lsb, 1u << sequence.order_lsb_bits, sequence.reference_frames,
                                     head->frame_num, 1u << sequence.frame_num_bits}};
  }
  return {};
}


// The NAL units behind the start codes (00 00 01, or 00 00 00 01) of a stream.
std::vector<std::string> nal_units(std::string_view stream) {
  std::vector<std::string> units;
  const auto start_after = [&stream](std::size_t from) {
    const std::size_t code = stream.find(std::string_view("\0\0\1", 3), from);
    return code == std::string_view::npos ? code : code + 3;
  };
  for (std::size_t at = start_after(0); at != std::string_view::npos;) {
    const std::size_t next = start_after(at);
    std::size_t end = next == std::string_view::npos ? stream.size() : next - 3;
    while (end > at && stream[end - 1] == 0) --end;  // a four-byte start code's zero, or trailing zeros
    units.emplace_back(stream.substr(at, end - at));
    at = next;
  }
  return units;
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

// The NAL units of a stream, picture by picture.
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

}  // namespace

std::string sar_of(const PictureShape& shape) {
  return std::to_string(shape.sar_width) + ":" + std::to_string(shape.sar_height);
}

std::string shape_text(const PictureShape& shape) {
  if (!shape.interlaced) return sar_of(shape) + ", Vollbilder";
  return sar_of(shape) + (shape.bottom_first ? ", Halbbilder unten zuerst" : ", Halbbilder oben zuerst");
}

std::optional<PictureShape> picture_shape(std::string_view slice, const ParameterSets& held) {
  const auto head = slice_head(slice, held);
  if (!head || !head->sequence.display) return std::nullopt;
  const auto& display = *head->sequence.display;
  PictureShape shape{display.sar_width, display.sar_height};
  shape.interlaced = !head->sequence.frames_only;
  // A field pair's first field, or a frame's bottom field ordered before its top one.
  if (shape.interlaced) shape.bottom_first = head->field ? head->bottom_field : head->bottom_order < 0;
  return shape;
}

StreamShapes picture_shapes_of_stream(std::string_view annexb) {
  StreamShapes shapes;
  ParameterSets held;
  bool pictures_seen = false;
  for (const auto& nals : pictures_of_stream(annexb)) {
    std::optional<PictureShape> shape;
    bool shaped = false;
    for (const std::string& nal : nals) {
      if (is_parameter_set(nal)) {
        const ParameterSets before = held;
        add_parameter_set(held, nal);
        if (pictures_seen && !holds_all(held, before)) shapes.sequence_replaced = true;
      }
      if (!is_slice(nal) || shaped) continue;
      shape = picture_shape(nal, held);
      shaped = true;
    }
    pictures_seen = pictures_seen || shaped;
    shapes.pictures.push_back(shape);
  }
  return shapes;
}

namespace {

std::vector<KeyPicture> keys_of_pictures(const std::vector<std::vector<std::string>>& pictures) {
  ParameterSets held;
  std::vector<KeyPicture> keys;
  for (const auto& nals : pictures) {
    keys.push_back(key_picture(nals, held));
    for (const std::string& nal : nals) add_parameter_set(held, nal);
  }
  return keys;
}

}  // namespace

std::vector<KeyPicture> key_pictures_of_stream(std::string_view annexb) {
  return keys_of_pictures(pictures_of_stream(annexb));
}

std::optional<SequenceLimits> sequence_limits_of_stream(std::string_view annexb) {
  std::optional<SequenceLimits> limits;
  for (const std::string& nal : nal_units(annexb)) {
    if (nal.empty() || nal_type(nal) != SPS) continue;
    const auto fields = sequence_fields(nal);
    if (!fields) continue;
    if (!limits) limits = SequenceLimits{fields->reference_frames, fields->level};
    limits->reference_frames = std::min(limits->reference_frames, fields->reference_frames);
    limits->level = std::min(limits->level, fields->level);
  }
  return limits;
}

namespace {

// The order count a decoder gives a picture of `lsb` behind a reference picture of `previous` (both within one window).
long long order_count(long long lsb, long long previous, long long window) {
  if (lsb < previous && previous - lsb >= window / 2) return lsb + window;
  if (lsb > previous && lsb - previous > window / 2) return lsb - window;
  return lsb;
}

// How far the piece's last reference picture may lie before its last shown one:
// the B-frames x264 puts in front of the last P-frame may include a reference.
constexpr long long LAST_REFERENCE_SPAN = 8;

// x264's order window with B-frames and without pyramid: the smallest power of
// two from 16 on above twice the widest order step, 2 x (B-frames + 2) x 2.
long long pattern_order_window(unsigned bframes) {
  long long window = 16;
  while (window <= 4LL * (bframes + 2)) window *= 2;
  return window;
}

// x264 allows at most 16 B-frames in a row.
constexpr unsigned MOST_BFRAMES = 16;

// Whether a reference picture of the pattern piece, its last one numbered
// `last_reference`, stays held behind the key frame with a number outside the
// key frame's max_num_ref_frames before it. The copy marks by its own numbers
// only: such a picture is never released, and once the numbers wrap round, a
// picture of the copy has its number ("illegal short term buffer state").
// Where a B-frame is stored last, its number is skipped: a gap of d pictures
// up to the key frame leaves the piece's newest references to fill what the
// decoder holds, the oldest of them too old, unless none remains (d of at
// least max_num_ref_frames) or the piece has fewer.
bool stale_reference_left(long last_reference, bool b_frame_last, const PictureOrderStart& start) {
  const long window = start.frame_num_window;
  const long references = start.reference_frames;
  const long key = start.frame_num;
  if (!b_frame_last) return key == last_reference % window;
  const long gap = ((key - last_reference - 1) % window + window) % window;
  if (gap == 0 || gap >= references) return false;
  return last_reference + 1 > references - gap - 1;
}

// The reference pictures ffmpeg invents in front of the key frame: one for every
// frame number between the last stored picture's and the key frame's (none where
// the key frame has the one that picture has or the next), at most max_num_ref_frames.
long invented_references(long last_stored, const PictureOrderStart& start) {
  const long window = start.frame_num_window;
  const long key = start.frame_num;
  if (key == last_stored % window || key == (last_stored + 1) % window) return 0;
  const long gap = ((key - last_stored - 1) % window + window) % window;
  return std::min(gap, static_cast<long>(start.reference_frames));
}

// A piece in the pattern before the key frame: its last reference picture is the
// P-frame it shows last, and behind it the invented pictures count up from there.
bool pattern_piece_fits(long length, unsigned bframes, const PictureOrderStart& start) {
  const long long last = 2LL * (length - 1);
  if (last >= pattern_order_window(bframes)) return false;
  const long turn = bframes + 1;
  const long last_reference = (length - 1 + turn - 1) / turn;
  const bool b_frame_last = length > 1 && (length - 1) % turn != 1;
  if (stale_reference_left(last_reference, b_frame_last, start)) return false;
  const long last_stored = b_frame_last ? last_reference + 1 : last_reference;
  const long long invented = last + 2LL * invented_references(last_stored, start);
  return order_count(start.lsb, last, start.window) > invented;
}

}  // namespace

unsigned pattern_bframes(const PictureOrderStart& start) {
  if (start.frame_num_window == 0 || start.reference_frames < 2) return 0;
  unsigned bframes = 1;
  while (bframes < MOST_BFRAMES && pattern_order_window(bframes) < start.window) ++bframes;
  return bframes;
}

bool reencoded_piece_fits(long length, const PictureOrderStart& start) {
  const long long window = start.window;
  if (length < 1 || length > window || start.lsb >= window) return false;
  const long long last = 2LL * (length - 1);  // the piece's last shown picture
  if (last >= window) return false;
  if (const unsigned bframes = pattern_bframes(start); bframes > 0) return pattern_piece_fits(length, bframes, start);
  // Coded as x264 chooses: any of the last B-frames may have been a reference picture, as many invented as may be.
  const long long invented = last + 2LL * start.reference_frames;  // the gap's last invented picture, at most
  for (long long previous = last; previous >= 0 && previous >= last - LAST_REFERENCE_SPAN; previous -= 2)
    if (order_count(start.lsb, previous, window) <= invented) return false;
  return true;
}

bool is_slice(std::string_view nal) {
  if (nal.empty()) return false;
  const int type = nal_type(nal);
  return type == NON_IDR_SLICE || type == IDR_SLICE;
}

std::vector<ShapeFrom> shapes_of_key_frames(const std::vector<long>& keyframes,
                                            const std::vector<std::optional<PictureShape>>& shapes) {
  std::vector<ShapeFrom> changes;
  if (keyframes.size() != shapes.size()) return changes;
  for (std::size_t i = 0; i < keyframes.size(); ++i) {
    if (!shapes[i]) return {};
    if (changes.empty() || changes.back().shape != *shapes[i]) changes.push_back({keyframes[i], *shapes[i]});
  }
  return changes;
}

std::optional<PictureShape> shape_at(const std::vector<ShapeFrom>& shapes, long picture) {
  const auto behind = std::upper_bound(shapes.begin(), shapes.end(), picture,
                                       [](long p, const ShapeFrom& from) { return p < from.picture; });
  if (behind == shapes.begin()) return std::nullopt;
  return (behind - 1)->shape;
}

bool same_shape(const PictureShape& cut, const PictureShape& recording) {
  if (cut.interlaced != recording.interlaced || cut.bottom_first != recording.bottom_first) return false;
  // Where the recording's pictures name no aspect, its container's goes for them.
  if (recording.sar_width == 0 || recording.sar_height == 0) return true;
  return cut.sar_width == recording.sar_width && cut.sar_height == recording.sar_height;
}

}  // namespace bw
