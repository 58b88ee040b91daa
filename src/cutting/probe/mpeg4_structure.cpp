#include "cutting/media/mpeg4_video.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <utility>
#include <vector>

#include "frame/files.h"
#include "frame/number_text.h"
#include "frame/process.h"
#include "frame/settings.h"
#include "cutting/media/bit_reader.h"
#include "cutting/media/coded_pictures.h"

namespace bw {

namespace {

constexpr unsigned char VOP_START = 0xB6;
// Packets read whole at the start to see whether B-frames are packed.
constexpr std::size_t PACKETS_LOOKED_THROUGH = 300;
// Bytes read of every packet to find its first VOP header (behind the headers of
// the sequence and layer that key frames may repeat); more where it is not there.
constexpr std::size_t HEAD_BYTES = 256;
// Placeholders beyond those packets whose packet before is read whole to see whether B-frames are packed.
constexpr std::size_t PLACEHOLDERS_LOOKED_AT = 8;
// Key frames this near the end of the decoded first pictures may lack leading
// pictures that were not read; they are not compared.
constexpr long COMPARE_MARGIN = 16;

// Where the next start code 00 00 01 xx begins at or after `from`; npos when none.
std::size_t start_code(std::string_view data, std::size_t from, int code = -1) {
  for (std::size_t i = from; i + 3 < data.size(); ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    if (code < 0 || static_cast<unsigned char>(data[i + 3]) == code) return i;
  }
  return std::string_view::npos;
}

class AviFile {
 public:
  explicit AviFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~AviFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  AviFile(const AviFile&) = delete;
  AviFile& operator=(const AviFile&) = delete;
  bool open() const { return fd_ >= 0; }

  std::optional<std::string> read(long long position, std::size_t size) {
    std::string bytes(size, '\0');
    const std::optional<std::size_t> got = read_at(fd_, static_cast<std::uint64_t>(position), bytes.data(), size);
    if (got != size) return std::nullopt;
    return bytes;
  }

 private:
  int fd_;
};

struct Packet {
  long long position = 0;
  std::size_t size = 0;
};

// ffprobe's "size=...|pos=..." lines, whatever order it puts the fields in.
std::vector<Packet> packets_of(const std::string& report) {
  std::vector<Packet> packets;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    std::optional<std::int64_t> position, size;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '|');) {
      if (field.starts_with("pos=")) position = parse_whole(field.substr(4));
      if (field.starts_with("size=")) size = parse_whole(field.substr(5));
    }
    if (position && size && *size > 0) packets.push_back({*position, static_cast<std::size_t>(*size)});
  }
  return packets;
}

std::size_t layer_header_at(std::string_view data) {
  for (std::size_t at = start_code(data, 0); at != std::string_view::npos; at = start_code(data, at + 4)) {
    const unsigned code = static_cast<unsigned char>(data[at + 3]);
    if (code >= 0x20 && code <= 0x2F) return at;  // video_object_layer_start_code
  }
  return std::string_view::npos;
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

}  // namespace

std::optional<VopClock> vop_clock(std::string_view data) {
  const std::size_t at = layer_header_at(data);
  if (at == std::string_view::npos) return std::nullopt;
  BitReader vol(data.substr(at + 4));
  if (!skip_to_shape(vol) || vol.bits(2) != RECTANGULAR || !marker(vol)) return std::nullopt;
  const auto resolution = vol.bits(16);
  if (!resolution || *resolution == 0 || !marker(vol) || !vol.bits(1)) return std::nullopt;  // fixed_vop_rate
  // As decoders count it: the bits of resolution - 1, at least one.
  int bits = 1;
  while ((1u << bits) < *resolution) ++bits;
  return VopClock{*resolution, bits};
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
  const std::size_t at = layer_header_at(data);
  if (at == std::string_view::npos) return std::nullopt;
  BitReader vol(data.substr(at + 4));
  unsigned verid = 1;
  if (!skip_to_shape(vol, &verid) || vol.bits(2) != RECTANGULAR || !marker(vol)) return std::nullopt;
  const auto resolution = vol.bits(16);
  if (!resolution || *resolution == 0 || !marker(vol)) return std::nullopt;
  int bits = 1;
  while ((1u << bits) < *resolution) ++bits;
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
  const std::size_t at = start_code(data, 0, VOP_START);
  if (at == std::string_view::npos) return '?';
  BitReader vop(data.substr(at + 4));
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
  const std::size_t first = start_code(data, 0, VOP_START);
  return first != std::string_view::npos && start_code(data, first + 4, VOP_START) != std::string_view::npos;
}

std::optional<KeyframeLayout> keyframes_from_vop_kinds(const std::string& kinds, bool packed) {
  KeyframeLayout layout{{}, static_cast<long>(kinds.size())};
  for (std::size_t p = 0; p < kinds.size(); ++p) {
    const char kind = kinds[p];
    if (kind == '?' || (kind == 'N' && !packed)) return std::nullopt;
    if (kind != 'I') continue;
    std::size_t behind = p + 1;
    while (behind < kinds.size() && kinds[behind] == 'B') ++behind;
    long leading = static_cast<long>(behind - p - 1);
    // The B-frame packed with the key frame shows first; the placeholder shows the key frame.
    if (packed && behind < kinds.size() && kinds[behind] == 'N') ++leading;
    layout.keyframes.push_back({static_cast<long>(p) + leading, leading});
  }
  return layout;
}

bool layout_agrees_with_first_pictures(const KeyframeLayout& layout, const std::string& first_pictures) {
  const KeyframeLayout decoded = keyframes_from_pictures(first_pictures);
  if (decoded.pictures == 0) return false;
  const auto within = [&decoded](const std::vector<CopyStart>& keys) {
    std::vector<CopyStart> near;
    for (const CopyStart& key : keys)
      if (key.picture < decoded.pictures - COMPARE_MARGIN) near.push_back(key);
    return near;
  };
  return within(layout.keyframes) == within(decoded.keyframes);
}

namespace {

// Where the video packets lie: from the AVI's own index, else as ffprobe lists them.
std::optional<std::vector<Packet>> video_packets(const Config& config, const std::string& avi) {
  if (const auto indexed = avi_video_packets(avi)) {
    std::vector<Packet> packets;
    for (const PacketPlace& place : *indexed)
      packets.push_back({static_cast<long long>(place.position), place.size});
    return packets;
  }
  SpawnOptions options;
  options.in = Io::null;
  options.err = Io::null;
  options.limit = limit_for({.bytes = file_bytes(avi)}, "beim Untersuchen der Aufnahme");
  const auto listed = run_capture({config.get_program("ffprobe"), "-v", "error", "-select_streams", "v:0",
                                   "-show_entries", "packet=pos,size", "-of", "compact=p=0", avi},
                                  options);
  if (!listed || listed->status != 0) return std::nullopt;
  return packets_of(listed->out);
}

}  // namespace

std::optional<Mpeg4Structure> mpeg4_structure(const Config& config, const std::string& avi) {
  const auto listed = video_packets(config, avi);
  if (!listed) return std::nullopt;
  const std::vector<Packet>& packets = *listed;
  AviFile file(avi);
  if (packets.empty() || !file.open()) return std::nullopt;

  std::optional<VopClock> clock;
  bool packed = false;
  std::string kinds;
  kinds.reserve(packets.size());
  std::vector<std::size_t> placeholders;  // packets whose first VOP is not coded
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const Packet& packet = packets[i];
    const bool whole = i < PACKETS_LOOKED_THROUGH;
    auto data = file.read(packet.position, whole ? packet.size : std::min(packet.size, HEAD_BYTES));
    if (data && !whole && start_code(*data, 0, VOP_START) == std::string::npos && packet.size > HEAD_BYTES)
      data = file.read(packet.position, packet.size);
    if (!data) return std::nullopt;
    // A repeated layer header sets the clock anew; one out of range leaves the VOPs behind it unread.
    if (layer_header_at(*data) != std::string::npos) clock = vop_clock(*data);
    if (whole && holds_two_vops(*data)) packed = true;
    kinds.push_back(clock ? first_vop_kind(*data, *clock) : '?');
    if (kinds.back() == 'N' && i > 0) placeholders.push_back(i);
  }
  // An encoder may switch B-frames on later: where the first placeholders stand, the
  // reference picture in front of them (behind any B-frames) tells whether it packs them.
  for (std::size_t k = 0; k < placeholders.size() && k < PLACEHOLDERS_LOOKED_AT && !packed; ++k) {
    std::size_t before = placeholders[k] - 1;
    while (before > 0 && kinds[before] == 'B') --before;
    const auto data = file.read(packets[before].position, packets[before].size);
    if (!data) return std::nullopt;
    packed = holds_two_vops(*data);
  }
  auto layout = keyframes_from_vop_kinds(kinds, packed);
  if (!layout) return std::nullopt;
  const bool bframes = packed || kinds.find('B') != std::string::npos;
  return Mpeg4Structure{std::move(*layout), bframes, packed};
}

}  // namespace bw
