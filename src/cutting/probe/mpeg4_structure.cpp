#include "cutting/probe/mpeg4_structure.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "frame/files.h"
#include "frame/number_text.h"
#include "frame/process.h"
#include "frame/settings.h"
#include "cutting/probe/ffprobe.h"
#include "cutting/media/avi.h"
#include "cutting/media/coded_pictures.h"
#include "cutting/media/mpeg4_video.h"
#include "cutting/probe/report_lines.h"

namespace bw {

namespace {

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
  for (const std::string& line : lines_of(report)) {
    std::optional<std::int64_t> position, size;
    for (const std::string& field : fields_of(line, '|')) {
      if (field.starts_with("pos=")) position = parse_whole(field.substr(4));
      if (field.starts_with("size=")) size = parse_whole(field.substr(5));
    }
    if (position && size && *size > 0) packets.push_back({*position, static_cast<std::size_t>(*size)});
  }
  return packets;
}

}  // namespace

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
  const auto listed = ffprobe_report(
      config, {"-select_streams", "v:0", "-show_entries", "packet=pos,size", "-of", "compact=p=0", avi},
      {.work = {.bytes = file_bytes(avi)}});
  if (!listed) return std::nullopt;
  return packets_of(*listed);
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
    if (data && !whole && !holds_vop(*data) && packet.size > HEAD_BYTES)
      data = file.read(packet.position, packet.size);
    if (!data) return std::nullopt;
    // A repeated layer header sets the clock anew; one out of range leaves the VOPs behind it unread.
    if (holds_layer_header(*data)) clock = vop_clock(*data);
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
