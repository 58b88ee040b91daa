#include "cutting/probe/keyframe_layout.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

#include "cutting/probe/ffprobe.h"
#include "cutting/probe/key_stream.h"
#include "cutting/probe/report_lines.h"
#include "frame/number_text.h"
#include "frame/process.h"
#include "frame/text.h"

namespace bw {

namespace {

// Key frames with their leading pictures, from pictures in some order with a
// rank in the other: stored order with the shown rank, or shown order with the
// stored rank. A key frame's leading pictures are the run right behind it in
// stored order (before it in shown order) that the other order puts on its other
// side; it is no start at all when any other picture lies across it.
struct Ranked {
  long long rank;
  bool key;
};

std::vector<long> leading_runs(const std::vector<Ranked>& pictures, bool leading_follow) {
  const std::size_t n = pictures.size();
  std::vector<long long> lowest_after(n + 1, std::numeric_limits<long long>::max());
  std::vector<long long> highest_before(n + 1, std::numeric_limits<long long>::min());
  for (std::size_t i = n; i-- > 0;) lowest_after[i] = std::min(lowest_after[i + 1], pictures[i].rank);
  for (std::size_t i = 0; i < n; ++i) highest_before[i + 1] = std::max(highest_before[i], pictures[i].rank);
  std::vector<long> leading(n, -1);  // -1: no start
  for (std::size_t i = 0; i < n; ++i) {
    if (!pictures[i].key) continue;
    const long long rank = pictures[i].rank;
    if (leading_follow) {  // stored order: the run follows the key frame and ranks below it
      std::size_t j = i + 1;
      while (j < n && pictures[j].rank < rank) ++j;
      if (highest_before[i] < rank && lowest_after[j] > rank) leading[i] = static_cast<long>(j - i - 1);
    } else {  // shown order: the run comes before the key frame and ranks above it
      std::size_t j = i;
      while (j > 0 && pictures[j - 1].rank > rank) --j;
      if (highest_before[j] < rank && lowest_after[i + 1] > rank) leading[i] = static_cast<long>(i - j);
    }
  }
  return leading;
}

// A "pts,flags" line of a video packet: its time, and whether it is flagged as a key frame.
std::optional<std::pair<long long, bool>> packet_line(const std::string& line) {
  const auto fields = fields_of(line, ',');
  if (fields.size() < 2) return std::nullopt;
  const auto pts = parse_whole(fields[0]);
  if (!pts) return std::nullopt;
  return std::pair<long long, bool>(*pts, contains(fields[1], "K"));
}

std::size_t key_packets(const std::string& report) {
  std::size_t keys = 0;
  for (const std::string& line : lines_of(report))
    if (const auto packet = packet_line(line); packet && packet->second) ++keys;
  return keys;
}

}  // namespace

KeyframeLayout keyframes_from_packets(const std::string& report, const std::vector<KeyPicture>& keys) {
  std::vector<PacketStamp> stamps;
  for (const std::string& line : lines_of(report))
    if (const auto read = packet_line(line)) stamps.push_back({read->first, read->second});
  return keyframes_from_stamps(stamps, keys);
}

KeyframeLayout keyframes_from_stamps(const std::vector<PacketStamp>& stamps, const std::vector<KeyPicture>& keys) {
  struct Packet {
    long long pts;
    bool key;
    std::optional<PictureOrderStart> order;
    bool refresh = false;
  };
  std::vector<Packet> packets;  // in stored order
  std::size_t next_key = 0;
  for (const PacketStamp& stamp : stamps) {
    Packet packet{stamp.shown, false, std::nullopt};
    // The key pictures come in the order of the packets flagged as key frames.
    if (stamp.key && next_key < keys.size()) {
      const KeyPicture& key = keys[next_key++];
      packet.key = key.idr || key.order;
      if (!key.idr) packet.order = key.order;
      packet.refresh = key.refresh;
    }
    packets.push_back(packet);
  }
  std::vector<long long> times;
  for (const auto& packet : packets) times.push_back(packet.pts);
  std::sort(times.begin(), times.end());

  std::vector<Ranked> stored;
  for (const Packet& packet : packets)
    stored.push_back({std::lower_bound(times.begin(), times.end(), packet.pts) - times.begin(), packet.key});
  const std::vector<long> leading = leading_runs(stored, true);
  KeyframeLayout layout{{}, static_cast<long>(packets.size())};
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (leading[i] >= 0)
      layout.keyframes.push_back({static_cast<long>(stored[i].rank), leading[i], packets[i].order});
    if (packets[i].refresh) layout.refresh_points.push_back(static_cast<long>(stored[i].rank));
  }
  std::sort(layout.keyframes.begin(), layout.keyframes.end(),
            [](const CopyStart& a, const CopyStart& b) { return a.picture < b.picture; });
  std::sort(layout.refresh_points.begin(), layout.refresh_points.end());
  return layout;
}

KeyframeLayout keyframes_from_pictures(const std::string& report) {
  std::vector<Ranked> shown;
  for (const auto& [key, position] : decoded_pictures_of(report)) shown.push_back({position, key});
  const std::vector<long> leading = leading_runs(shown, false);
  KeyframeLayout layout{{}, static_cast<long>(shown.size())};
  for (std::size_t i = 0; i < shown.size(); ++i)
    if (leading[i] >= 0) layout.keyframes.push_back({static_cast<long>(i), leading[i]});
  return layout;
}

std::optional<KeyframeLayout> keyframes_by_decoding(const Config& config, const std::string& source, long pictures) {
  const auto report = ffprobe_report(config,
                                     {"-select_streams", "v:0", "-show_entries", "frame=key_frame,pkt_pos", "-of",
                                      "csv=p=0", source},
                                     {.work = {.bytes = file_bytes(source), .decoded = pictures}});
  if (!report) return std::nullopt;
  return keyframes_from_pictures(*report);
}

std::optional<KeyframeLayout> matroska_keyframes(const Config& config, const std::string& matroska_source,
                                                 const std::optional<std::vector<KeyPicture>>& known_keys) {
  std::optional<std::string> report;
  const auto read_packets = [&] {
    report = ffprobe_report(config, {"-select_streams", "v:0", "-show_entries", "packet=pts,flags", "-of",
                                     "csv=p=0", matroska_source},
                            {.work = {.bytes = file_bytes(matroska_source)}});
  };
  std::optional<std::vector<KeyPicture>> keys = known_keys;
  const auto read_keys = [&](const std::function<void()>& meanwhile) {
    auto stream = key_pictures_beside(config, matroska_source, meanwhile);
    keys = stream ? std::optional(std::move(stream->pictures)) : std::nullopt;
  };
  if (keys) {
    read_packets();
    // Only where the remux flags the same packets as key frames do the known ones pair with them.
    if (report) {
      if (key_packets(*report) != keys->size()) read_keys([] {});
    }
  } else {
    read_keys(read_packets);
  }
  if (!report || !keys) return std::nullopt;
  return keyframes_from_packets(*report, *keys);
}

}  // namespace bw
