#include "cutting/media/mpeg4_video.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

#include "cutting/media/bit_reader.h"
#include "cutting/media/start_codes.h"

namespace bw {

namespace {

constexpr unsigned char VOP_START = 0xB6;

// The first video object layer header (start codes 0x20 to 0x2F).
std::optional<StartCodeUnit> layer_header(std::string_view data) {
  for (const StartCodeUnit& unit : start_code_units(data))
    if (const auto code = unit.code(); code && *code >= 0x20 && *code <= 0x2F) return unit;
  return std::nullopt;
}

// A header's bits behind its code byte, up to the end of the data.
std::string_view behind_code(std::string_view data, const StartCodeUnit& unit) {
  return data.substr(unit.at + START_CODE.size() + 1);
}

bool marker(BitReader& bits) { return bits.bits(1) == 1u; }

// Fields of `widths` bits, each followed by a marker bit.
bool skip_marked(BitReader& bits, std::initializer_list<int> widths) {
  for (const int width : widths)
    if (!bits.skip(width) || !marker(bits)) return false;
  return true;
}

constexpr unsigned EXTENDED_ASPECT_RATIO = 15;
constexpr unsigned CHROMA_420 = 1;  // the only chroma_format the standard gives
constexpr unsigned RECTANGULAR = 0;

// The layer header's fields in front of its shape, each in its range; `verid` the layer's version.
bool skip_to_shape(BitReader& vol, unsigned* verid = nullptr) {
  if (!vol.skip(1 + 8)) return false;  // random_accessible_vol, video_object_type_indication
  const auto identifier = vol.bits(1);
  if (!identifier) return false;
  if (verid) *verid = 1;
  if (*identifier) {
    const auto version = vol.bits(4);
    if (!version || !vol.skip(3)) return false;  // priority
    if (verid) *verid = *version;
  }
  const auto aspect = vol.bits(4);
  if (!aspect || *aspect == 0) return false;  // 0 is forbidden
  if (*aspect == EXTENDED_ASPECT_RATIO) {
    const auto width = vol.bits(8);
    const auto height = vol.bits(8);
    if (!width || !height || *width == 0 || *height == 0) return false;
  }
  const auto control = vol.bits(1);
  if (!control) return false;
  if (!*control) return true;
  if (vol.bits(2) != CHROMA_420 || !vol.skip(1)) return false;  // low_delay
  const auto vbv = vol.bits(1);
  // Bit rate, buffer size and occupancy in marked halves.
  return vbv && (!*vbv || skip_marked(vol, {15, 15, 15, 3 + 11, 15}));
}

// The first layer header read up to its clock, rectangular shape only: the reader
// stands behind the clock's marker.
struct HeaderAtClock {
  BitReader vol;
  VopClock clock;
  unsigned verid = 1;
};

std::optional<HeaderAtClock> header_at_clock(std::string_view data) {
  const auto layer = layer_header(data);
  if (!layer) return std::nullopt;
  HeaderAtClock header{BitReader(behind_code(data, *layer)), {}, 1};
  BitReader& vol = header.vol;
  if (!skip_to_shape(vol, &header.verid) || vol.bits(2) != RECTANGULAR || !marker(vol)) return std::nullopt;
  const auto resolution = vol.bits(16);
  if (!resolution || *resolution == 0 || !marker(vol)) return std::nullopt;
  // As decoders count it: the bits of resolution - 1, at least one.
  int bits = 1;
  while ((1u << bits) < *resolution) ++bits;
  header.clock = VopClock{*resolution, bits};
  return header;
}

}  // namespace

std::optional<VopClock> vop_clock(std::string_view data) {
  auto header = header_at_clock(data);
  if (!header || !header->vol.bits(1)) return std::nullopt;  // fixed_vop_rate
  return header->clock;
}

namespace {

constexpr unsigned SPRITE_STATIC = 1;
constexpr unsigned SPRITE_GMC = 2;

// The sprite fields of a layer header, behind its interlaced and obmc_disable bits.
bool skip_sprite(BitReader& vol, unsigned verid) {
  const auto sprite = vol.bits(verid == 1 ? 1 : 2);
  if (!sprite) return false;
  if (*sprite != SPRITE_STATIC && *sprite != SPRITE_GMC) return true;
  if (*sprite == SPRITE_STATIC && !skip_marked(vol, {13, 13, 13, 13})) return false;  // its size and place
  if (!vol.skip(6 + 2 + 1)) return false;  // warping points and accuracy, brightness change
  return *sprite == SPRITE_GMC || vol.skip(1);  // low_latency_sprite_enable
}

// A matrix as the layer header loads it: up to 64 values in zigzag order, a 0
// ending them early, the last value then standing for the rest; given back in raster order.
std::optional<std::array<int, 64>> loaded_matrix(BitReader& vol) {
  static constexpr std::array<int, 64> ZIGZAG{0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                              12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                              35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                              58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
  std::array<int, 64> matrix{};
  int last = 0;
  std::size_t i = 0;
  for (; i < 64; ++i) {
    const auto value = vol.bits(8);
    if (!value) return std::nullopt;
    if (*value == 0) break;
    last = static_cast<int>(*value);
    matrix[static_cast<std::size_t>(ZIGZAG[i])] = last;
  }
  if (last == 0) return std::nullopt;  // a matrix holds at least its first value
  for (; i < 64; ++i) matrix[static_cast<std::size_t>(ZIGZAG[i])] = last;
  return matrix;
}

}  // namespace

std::optional<VolQuantiser> vol_quantiser(std::string_view data) {
  auto header = header_at_clock(data);
  if (!header) return std::nullopt;
  BitReader& vol = header->vol;
  const unsigned verid = header->verid;
  const int bits = header->clock.increment_bits;
  const auto fixed_rate = vol.bits(1);
  if (!fixed_rate || (*fixed_rate && !vol.skip(bits))) return std::nullopt;  // fixed_vop_time_increment
  // The marked width and height, interlaced, obmc_disable, then the sprite's fields.
  if (!marker(vol) || !skip_marked(vol, {13, 13}) || !vol.skip(1 + 1) || !skip_sprite(vol, verid))
    return std::nullopt;
  const auto not_8_bit = vol.bits(1);
  if (!not_8_bit || (*not_8_bit && !vol.skip(4 + 4))) return std::nullopt;  // quant_precision, bits_per_pixel
  const auto quant_type = vol.bits(1);
  if (!quant_type) return std::nullopt;
  VolQuantiser quantiser{*quant_type == 1, std::nullopt, std::nullopt};
  if (!quantiser.mpeg) return quantiser;
  for (auto* matrix : {&quantiser.intra, &quantiser.inter}) {
    const auto load = vol.bits(1);
    if (!load) return std::nullopt;
    if (*load && !(*matrix = loaded_matrix(vol))) return std::nullopt;
  }
  return quantiser;
}

char first_vop_kind(std::string_view data, const VopClock& clock) {
  const auto first = first_unit_of_code(data, VOP_START);
  if (!first) return '?';
  BitReader vop(behind_code(data, *first));
  const auto type = vop.bits(2);
  if (!type) return '?';
  for (int seconds = 0;; ++seconds) {  // modulo_time_base: a one for every whole second
    const auto bit = vop.bits(1);
    if (!bit || seconds > 60) return '?';
    if (*bit == 0) break;
  }
  if (!marker(vop)) return '?';
  const auto increment = vop.bits(clock.increment_bits);
  if (!increment || *increment >= clock.resolution || !marker(vop)) return '?';
  const auto coded = vop.bits(1);
  if (!coded) return '?';
  if (*coded == 0) return 'N';
  return "IPBS"[*type];
}

bool holds_two_vops(std::string_view data) {
  const std::vector<StartCodeUnit> units = start_code_units(data);
  const auto vops = std::count_if(units.begin(), units.end(),
                                  [](const StartCodeUnit& unit) { return unit.code() == VOP_START; });
  return vops >= 2;
}

bool holds_vop(std::string_view data) { return first_unit_of_code(data, VOP_START).has_value(); }

bool holds_layer_header(std::string_view data) { return layer_header(data).has_value(); }

}  // namespace bw
