#include "smartcut/h264_order.h"

#include <algorithm>
#include <vector>

#include "smartcut/bit_reader.h"

namespace bw {

namespace {

constexpr int NON_IDR_SLICE = 1;
constexpr int IDR_SLICE = 5;
constexpr int SEI = 6;
constexpr int RECOVERY_POINT = 6;  // SEI payload type

struct SequenceFields {
  bool separate_colour_planes = false;
  unsigned frame_num_bits = 0;
  unsigned order_type = 0;
  unsigned order_lsb_bits = 0;
  bool frames_only = true;
};

std::optional<int> se(BitReader& bits) {
  const auto code = bits.ue();
  if (!code) return std::nullopt;
  return *code % 2 ? static_cast<int>((*code + 1) / 2) : -static_cast<int>(*code / 2);
}

bool skip_scaling_list(BitReader& bits, int size) {
  int last = 8, next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) {
      const auto delta = se(bits);
      if (!delta) return false;
      next = (last + *delta + 256) % 256;
    }
    last = next == 0 ? last : next;
  }
  return true;
}

std::optional<SequenceFields> sequence_fields(const std::string& sps) {
  const std::string payload = nal_payload(sps);
  BitReader bits(payload);
  const auto profile = bits.bits(8);
  if (!profile || !bits.skip(16) || !bits.ue()) return std::nullopt;  // constraints, level, id
  SequenceFields fields;
  static const std::vector<unsigned> HIGH{100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
  if (std::find(HIGH.begin(), HIGH.end(), *profile) != HIGH.end()) {
    const auto chroma = bits.ue();
    if (!chroma) return std::nullopt;
    if (*chroma == 3) fields.separate_colour_planes = bits.bits(1).value_or(0);
    if (!bits.ue() || !bits.ue() || !bits.skip(1)) return std::nullopt;  // bit depths, lossless bypass
    if (bits.bits(1).value_or(0)) {                                    // scaling matrices
      for (int i = 0; i < (*chroma != 3 ? 8 : 12); ++i)
        if (bits.bits(1).value_or(0) && !skip_scaling_list(bits, i < 6 ? 16 : 64)) return std::nullopt;
    }
  }
  const auto frame_num = bits.ue();
  const auto order_type = bits.ue();
  if (!frame_num || !order_type) return std::nullopt;
  fields.frame_num_bits = *frame_num + 4;
  fields.order_type = *order_type;
  if (*order_type != 0) return fields;
  const auto lsb = bits.ue();
  if (!lsb) return std::nullopt;
  fields.order_lsb_bits = *lsb + 4;
  // References, gaps allowed, width, height: then whether only frames are coded.
  if (!bits.ue() || !bits.skip(1) || !bits.ue() || !bits.ue()) return std::nullopt;
  const auto frames_only = bits.bits(1);
  if (!frames_only) return std::nullopt;
  fields.frames_only = *frames_only;
  return fields;
}

// Whether an SEI NAL unit carries a recovery point.
bool has_recovery_point(const std::string& sei) {
  const std::string payload = nal_payload(sei);
  std::size_t at = 0;
  // Each message: its type and size, each counted in bytes of 255 and a last byte; the
  // trailing bits 0x80 end the unit.
  const auto counted = [&payload, &at]() -> std::optional<unsigned> {
    unsigned value = 0;
    while (at < payload.size() && static_cast<unsigned char>(payload[at]) == 0xFF) {
      value += 255;
      ++at;
    }
    if (at >= payload.size()) return std::nullopt;
    return value + static_cast<unsigned char>(payload[at++]);
  };
  while (at < payload.size() && static_cast<unsigned char>(payload[at]) != 0x80) {
    const auto type = counted();
    const auto size = counted();
    if (!type || !size) return false;
    if (*type == RECOVERY_POINT) return true;
    at += *size;
  }
  return false;
}

}  // namespace

std::optional<PictureOrderStart> recovery_point_order(const std::vector<std::string>& nals, ParameterSets& held) {
  bool recovery_point = false;
  for (const std::string& nal : nals) {
    if (nal.empty()) continue;
    const int type = static_cast<unsigned char>(nal[0]) & 0x1F;
    if (type == SEI && has_recovery_point(nal)) recovery_point = true;
    add_parameter_set(held, nal);
    if (type == IDR_SLICE) return std::nullopt;
    if (type != NON_IDR_SLICE) continue;
    if (!recovery_point) return std::nullopt;

    const std::string payload = nal_payload(nal);
    BitReader slice(payload);
    // First macroblock and slice type, then the PPS; the PPS names the SPS behind its own id.
    if (!slice.ue() || !slice.ue()) return std::nullopt;
    const auto pps_id = slice.ue();
    if (!pps_id || !held.picture.contains(*pps_id)) return std::nullopt;
    const std::string pps_payload = nal_payload(held.picture[*pps_id]);
    BitReader pps(pps_payload);
    if (!pps.ue()) return std::nullopt;
    const auto sps_id = pps.ue();
    if (!sps_id || !held.sequence.contains(*sps_id)) return std::nullopt;
    const auto sequence = sequence_fields(held.sequence[*sps_id]);
    if (!sequence || sequence->order_type != 0) return std::nullopt;
    if (sequence->separate_colour_planes) slice.skip(2);
    if (!slice.skip(static_cast<int>(sequence->frame_num_bits))) return std::nullopt;
    if (!sequence->frames_only && slice.bits(1).value_or(1) != 0) return std::nullopt;  // a field picture
    const auto lsb = slice.bits(static_cast<int>(sequence->order_lsb_bits));
    if (!lsb) return std::nullopt;
    return PictureOrderStart{*lsb, 1u << sequence->order_lsb_bits};
  }
  return std::nullopt;
}

namespace {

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

bool is_slice(const std::string& nal) {
  const int type = static_cast<unsigned char>(nal[0]) & 0x1F;
  return type == NON_IDR_SLICE || type == IDR_SLICE;
}

// Whether a NAL unit that follows a slice begins the next picture: any unit
// that may only stand in front of a picture's slices, or a slice from its first macroblock.
bool begins_picture(const std::string& nal) {
  const int type = static_cast<unsigned char>(nal[0]) & 0x1F;
  if (type >= SEI && type <= 9) return true;  // SEI, SPS, PPS, access unit delimiter
  if (!is_slice(nal)) return false;
  const std::string payload = nal_payload(nal.substr(0, 8));
  BitReader bits(payload);
  return bits.ue() == 0u;
}

}  // namespace

std::vector<KeyPicture> key_pictures_of_stream(std::string_view annexb) {
  std::vector<std::vector<std::string>> pictures;
  bool after_slice = false;
  for (std::string& nal : nal_units(annexb)) {
    if (nal.empty()) continue;
    if (pictures.empty() || (after_slice && begins_picture(nal))) pictures.emplace_back();
    after_slice = is_slice(nal);
    pictures.back().push_back(std::move(nal));
  }
  ParameterSets held;
  std::vector<KeyPicture> keys;
  for (const auto& nals : pictures) {
    KeyPicture key;
    key.idr = std::any_of(nals.begin(), nals.end(),
                          [](const std::string& nal) { return (static_cast<unsigned char>(nal[0]) & 0x1F) == IDR_SLICE; });
    key.order = recovery_point_order(nals, held);
    for (const std::string& nal : nals) add_parameter_set(held, nal);
    keys.push_back(key);
  }
  return keys;
}

namespace {

// The order count a decoder gives a picture of `lsb` behind a reference picture of `previous` (both within one window).
long order_count(long lsb, long previous, long window) {
  if (lsb < previous && previous - lsb >= window / 2) return lsb + window;
  if (lsb > previous && lsb - previous > window / 2) return lsb - window;
  return lsb;
}

// How far the piece's last reference picture may lie before its last shown one:
// the B-frames x264 puts in front of the last P-frame may include a reference.
constexpr long LAST_REFERENCE_SPAN = 8;

}  // namespace

bool reencoded_piece_fits(long length, const PictureOrderStart& start) {
  if (length < 1) return false;
  const long last = 2 * (length - 1);  // the piece's last shown picture
  const long window = start.window;
  if (last >= window) return false;
  for (long previous = last; previous >= 0 && previous >= last - LAST_REFERENCE_SPAN; previous -= 2)
    if (order_count(start.lsb, previous, window) <= last) return false;
  return true;
}

}  // namespace bw
