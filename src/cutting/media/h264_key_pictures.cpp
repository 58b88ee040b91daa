#include "cutting/media/h264_key_pictures.h"

#include <algorithm>
#include <string>

#include "cutting/media/h264_parameter_sets.h"
#include "cutting/media/h264_syntax.h"

namespace bw {

namespace {

using h264::IDR_SLICE;
using h264::nal_type;
using h264::nal_units;
using h264::NON_IDR_SLICE;
using h264::pictures_of_stream;
using h264::recovery_point_of;
using h264::SEI;
using h264::sequence_fields;
using h264::SequenceFields;
using h264::slice_head;
using h264::SPS;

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

}  // namespace bw
