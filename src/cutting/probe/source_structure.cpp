#include "cutting/probe/source_structure.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "cutting/ffprobe.h"
#include "frame/number_text.h"
#include "frame/process.h"
#include "frame/settings.h"
#include "frame/text.h"

namespace bw {

namespace {

// Pictures decoded to find B-frames and leading pictures: some GOPs of broadcasts.
constexpr long PICTURES_ORDERED = 300;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> fields_of(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, separator);) fields.push_back(field);
  return fields;
}

// "packet|stream_index=1|pts_time=0.192000" into its section and values.
std::pair<std::string, std::map<std::string, std::string>> compact_line(const std::string& line) {
  const auto fields = fields_of(line, '|');
  std::map<std::string, std::string> values;
  for (std::size_t i = 1; i < fields.size(); ++i) {
    const auto equals = fields[i].find('=');
    if (equals != std::string::npos) values[fields[i].substr(0, equals)] = fields[i].substr(equals + 1);
  }
  return {fields.empty() ? std::string() : fields.front(), values};
}

// A value of a compact line in seconds; nothing when it is missing or no number.
std::optional<double> seconds_of(const std::map<std::string, std::string>& values, const char* key) {
  const auto found = values.find(key);
  return found == values.end() ? std::nullopt : parse_decimal(found->second);
}

// When a packet is shown, else when it is decoded: an AVI stores no presentation
// times, its decoding times start where its header says.
std::optional<double> packet_time(const std::map<std::string, std::string>& values) {
  const auto shown = seconds_of(values, "pts_time");
  return shown ? shown : seconds_of(values, "dts_time");
}

const char* const EXAMINING = EXAMINING_THE_RECORDING;

std::optional<std::string> probe(const Config& config, const std::vector<std::string>& arguments,
                                 const ChildWork& work = {}) {
  return ffprobe_report(config, arguments, {.work = work, .doing = EXAMINING});
}

}  // namespace

std::vector<SoundDelay> sound_delays_from_report(const std::string& report, long pictures_late_ms) {
  bool avi = false, mp4 = false;
  std::map<int, std::string> kinds;  // stream index -> codec type
  std::map<int, double> first;       // stream index -> earliest time of its packets
  for (const std::string& line : lines_of(report)) {
    const auto [section, values] = compact_line(line);
    const auto value = [&values = values](const char* key) {
      const auto found = values.find(key);
      return found == values.end() ? std::string() : found->second;
    };
    if (section == "format") {
      for (const std::string& name : fields_of(value("format_name"), ',')) {
        if (name == "avi") avi = true;
        if (name == "mp4") mp4 = true;
      }
    } else if (section == "stream") {
      if (const auto index = parse_whole(value("index"))) kinds[static_cast<int>(*index)] = value("codec_type");
    } else if (section == "packet") {
      const auto index = parse_whole(value("stream_index"));
      const auto time = packet_time(values);
      if (!index || !time) continue;
      const int stream = static_cast<int>(*index);
      first[stream] = first.contains(stream) ? std::min(first[stream], *time) : *time;
    }
  }
  std::optional<double> picture;
  for (const auto& [index, kind] : kinds)
    if (kind == "video" && first.contains(index) && !picture) picture = first[index];
  std::vector<SoundDelay> delays;
  for (const auto& [index, kind] : kinds) {
    if (kind != "audio") continue;
    const bool start_lost = (avi || mp4) && picture && first.contains(index);
    const long milliseconds =
        (start_lost ? std::lround((first[index] - *picture) * 1000.0) : 0) + pictures_late_ms;
    if (milliseconds != 0) delays.push_back({index, milliseconds});
  }
  return delays;
}

int sound_streams(const std::string& report) {
  int streams = 0;
  for (const std::string& line : lines_of(report)) {
    const auto [section, values] = compact_line(line);
    const auto kind = values.find("codec_type");
    if (section == "stream" && kind != values.end() && kind->second == "audio") ++streams;
  }
  return streams;
}

bool holds_sound(const std::string& report) { return sound_streams(report) > 0; }

std::optional<double> first_picture_from_report(const std::string& report) {
  std::set<std::string> pictures;  // stream indexes of the video
  std::optional<double> first;
  for (const std::string& line : lines_of(report)) {
    const auto [section, values] = compact_line(line);
    const auto field = [&values = values](const char* key) {
      const auto found = values.find(key);
      return found == values.end() ? std::string() : found->second;
    };
    if (section == "stream" && field("codec_type") == "video") pictures.insert(field("index"));
    if (section != "packet" || !pictures.contains(field("stream_index"))) continue;
    auto time = parse_decimal(field("pts_time"));
    if (!time) time = parse_decimal(field("dts_time"));
    if (time) first = first ? std::min(*first, *time) : *time;
  }
  return first;
}

namespace {

std::optional<double> format_field(const std::string& report, const char* key) {
  for (const std::string& line : lines_of(report)) {
    const auto [section, values] = compact_line(line);
    const auto found = values.find(key);
    if (section == "format" && found != values.end()) return parse_decimal(found->second);
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> duration_from_report(const std::string& report) { return format_field(report, "duration"); }

std::optional<double> sound_end(const Config& config, const std::string& file, const std::string& report) {
  const auto seconds = duration_from_report(report);
  if (!seconds) return std::nullopt;
  return sound_end_of(config, file, *seconds);
}

std::optional<double> sound_end_of(const Config& config, const std::string& file, double length) {
  if (!std::isfinite(length)) return std::nullopt;
  // The last seconds' packets: their latest end is where the sound stops.
  const auto tail =
      probe(config, {"-select_streams", "a", "-read_intervals", std::to_string(std::max(0.0, length - 10)) + "%",
                     "-show_entries", "packet=pts_time,dts_time,duration_time", "-of", "compact", file});
  if (!tail) return std::nullopt;
  std::optional<double> end;
  for (const std::string& line : lines_of(*tail)) {
    const auto [section, values] = compact_line(line);
    if (section != "packet") continue;
    const auto time = packet_time(values);
    if (!time) continue;
    const double packet_end = *time + seconds_of(values, "duration_time").value_or(0.0);
    end = end ? std::max(*end, packet_end) : packet_end;
  }
  return end;
}

namespace {

// "1/48000" as seconds; nothing for anything else.
std::optional<double> fraction_of(const std::string& text) {
  const auto slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const auto numerator = parse_whole(text.substr(0, slash));
  const auto denominator = parse_whole(text.substr(slash + 1));
  if (!numerator || !denominator || *denominator <= 0 || *numerator <= 0) return std::nullopt;
  return static_cast<double>(*numerator) / static_cast<double>(*denominator);
}

}  // namespace

std::vector<SoundTiming> sound_timings_from_report(const std::string& report) {
  std::vector<int> audio;  // stream indexes, in order
  std::vector<std::optional<double>> time_bases;
  for (const std::string& line : lines_of(report)) {
    const auto [section, values] = compact_line(line);
    if (section != "stream") continue;
    const auto kind = values.find("codec_type");
    const auto index = values.find("index");
    const auto base = values.find("time_base");
    if (kind != values.end() && kind->second == "audio" && index != values.end())
      if (const auto number = parse_whole(index->second)) {
        audio.push_back(static_cast<int>(*number));
        time_bases.push_back(base == values.end() ? std::nullopt : fraction_of(base->second));
      }
  }
  std::vector<SoundTiming> timings(audio.size());
  for (std::size_t i = 0; i < audio.size(); ++i) timings[i].index = audio[i];
  for (const std::string& line : lines_of(report)) {
    const auto [section, values] = compact_line(line);
    const auto index = values.find("stream_index");
    if (section != "packet" || index == values.end()) continue;
    const auto number = parse_whole(index->second);
    const auto stream = std::find(audio.begin(), audio.end(), number ? static_cast<int>(*number) : -1);
    if (stream == audio.end()) continue;
    SoundTiming& timing = timings[static_cast<std::size_t>(stream - audio.begin())];
    const auto time = packet_time(values);
    if (time) timing.first = timing.first ? std::min(*timing.first, *time) : *time;
    // Its first packet tells the length of its frames: exactly, in ticks of its
    // time base (its six digits of seconds drift a frame in minutes).
    if (timing.frame_read) continue;
    timing.frame_read = true;
    const auto& base = time_bases[static_cast<std::size_t>(stream - audio.begin())];
    const auto ticks = values.find("duration");
    const auto whole = ticks == values.end() ? std::nullopt : parse_whole(ticks->second);
    if (base && whole && *whole > 0) timing.frame = static_cast<double>(*whole) * *base;
    else if (const auto seconds = seconds_of(values, "duration_time"); seconds && *seconds > 0) timing.frame = seconds;
  }
  return timings;
}

std::optional<std::string> sound_report(const Config& config, const std::string& file) {
  return probe(config, {"-read_intervals", "%+3", "-show_entries",
                        "format=format_name,duration:stream=index,codec_type,time_base:packet=stream_index,pts_time,"
                        "dts_time,duration,"
                        "duration_time",
                        "-of", "compact", file});
}

std::vector<std::string> sync_words(const std::vector<SoundDelay>& delays) {
  std::vector<std::string> words;
  for (const SoundDelay& delay : delays)
    words.insert(words.end(), {"--sync", std::to_string(delay.track) + ":" + std::to_string(delay.milliseconds)});
  return words;
}

namespace {

// "key_frame,pkt_pos" lines: key frame, position in the file; in display order.
std::vector<std::pair<bool, long long>> pictures_of(const std::string& report) {
  std::vector<std::pair<bool, long long>> pictures;
  for (const std::string& line : lines_of(report)) {
    const auto fields = fields_of(line, ',');
    if (fields.size() < 2) continue;
    const auto key = parse_whole(fields[0]);
    const auto position = parse_whole(fields[1]);
    if (key && position) pictures.emplace_back(*key == 1, *position);
  }
  return pictures;
}

}  // namespace

PictureOrder picture_order_in_report(const std::string& report) {
  PictureOrder order;
  long long latest_before = -1;  // the furthest stored picture shown so far
  for (const auto& [key, position] : pictures_of(report)) {
    if (latest_before > position) {
      order.reordered = true;
      if (key) order.leading = true;
    }
    latest_before = std::max(latest_before, position);
  }
  return order;
}

Result<ChildProcess> start_picture_order_probe(const Config& config, const std::string& source) {
  // Only the order of the pictures counts: the loop filter is skipped, and every thread helps.
  return start_ffprobe(config,
                       {"-threads", "0", "-skip_loop_filter", "all", "-select_streams", "v:0", "-read_intervals",
                        "%+#" + std::to_string(PICTURES_ORDERED), "-show_entries", "frame=key_frame,pkt_pos", "-of",
                        "csv=p=0", source},
                       {.work = {.decoded = PICTURES_ORDERED}, .doing = EXAMINING});
}

std::optional<PictureOrder> finish_picture_order_probe(ChildProcess& probe) {
  const std::string report = probe.read_all().first;
  if (probe.wait() != 0) return std::nullopt;
  PictureOrder order = picture_order_in_report(report);
  order.pictures = report;
  return order;
}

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

}  // namespace

namespace {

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
  for (const auto& [key, position] : pictures_of(report)) shown.push_back({position, key});
  const std::vector<long> leading = leading_runs(shown, false);
  KeyframeLayout layout{{}, static_cast<long>(shown.size())};
  for (std::size_t i = 0; i < shown.size(); ++i)
    if (leading[i] >= 0) layout.keyframes.push_back({static_cast<long>(i), leading[i]});
  return layout;
}

std::optional<KeyframeLayout> keyframes_by_decoding(const Config& config, const std::string& source, long pictures) {
  const auto report = probe(config, {"-select_streams", "v:0", "-show_entries", "frame=key_frame,pkt_pos", "-of",
                                     "csv=p=0", source},
                            {.bytes = file_bytes(source), .decoded = pictures});
  if (!report) return std::nullopt;
  return keyframes_from_pictures(*report);
}

std::optional<KeyframeLayout> matroska_keyframes(const Config& config, const std::string& matroska_source,
                                                 const std::optional<std::vector<KeyPicture>>& known_keys) {
  std::optional<std::string> report;
  const auto read_packets = [&] {
    report = probe(config, {"-select_streams", "v:0", "-show_entries", "packet=pts,flags", "-of", "csv=p=0",
                            matroska_source},
                   {.bytes = file_bytes(matroska_source)});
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

namespace {

// A slice's header, with the longest fields a key frame's header can hold, fits in these.
constexpr std::size_t SLICE_HEAD_BYTES = 64;
constexpr std::string_view START_CODE("\0\0\1", 3);

// The NAL units of an Annex B stream as they arrive, slices cut to their first bytes.
class ShortenedKeyStream {
 public:
  void feed(std::string_view bytes);
  std::string finish();

 private:
  void emit(std::string_view unit);
  std::string pending_;  // from the start of the unit not yet ended
  std::string kept_;
};

void ShortenedKeyStream::feed(std::string_view bytes) {
  pending_.append(bytes);
  std::size_t unit = pending_.find(START_CODE);
  if (unit == std::string::npos) {
    // Nothing has begun yet: keep only what may be the start of a start code.
    if (pending_.size() > 2) pending_.erase(0, pending_.size() - 2);
    return;
  }
  unit += 3;
  for (std::size_t next; (next = pending_.find(START_CODE, unit)) != std::string::npos; unit = next + 3)
    emit(std::string_view(pending_).substr(unit, next - unit));
  pending_.erase(0, unit - 3);
}

std::string ShortenedKeyStream::finish() {
  if (pending_.starts_with(START_CODE)) emit(std::string_view(pending_).substr(3));
  pending_.clear();
  return std::move(kept_);
}

void ShortenedKeyStream::emit(std::string_view unit) { append_key_unit(kept_, unit); }

}  // namespace

void append_key_unit(std::string& stream, std::string_view unit) {
  while (!unit.empty() && unit.back() == 0) unit.remove_suffix(1);  // the next start code's leading zero
  if (unit.empty()) return;
  if (is_slice(unit)) unit = unit.substr(0, SLICE_HEAD_BYTES);
  stream.append(START_CODE);
  stream.append(unit);
}

KeyStream key_stream_of(std::string_view shortened) {
  return KeyStream{key_pictures_of_stream(shortened), sequence_limits_of_stream(shortened),
                   picture_shapes_of_stream(shortened)};
}

std::optional<KeyStream> key_pictures_beside(const Config& config, const std::string& source,
                                             const std::function<void()>& meanwhile) {
  SpawnOptions options;
  options.in = Io::null;
  options.out = Io::pipe;
  options.err = Io::null;
  options.limit = limit_for({.bytes = file_bytes(source)}, EXAMINING);
  // The demuxer skips what is no key frame unread; the filter keeps the same where it cannot.
  auto scan = ChildProcess::spawn({config.get_program("ffmpeg"), "-nostdin", "-v", "error", "-discard", "nokey", "-i",
                                   source, "-map", "0:v:0", "-c", "copy", "-bsf:v",
                                   "noise=drop=not(key),h264_mp4toannexb", "-f", "h264", "-"},
                                  options);
  if (!scan) {
    meanwhile();
    return std::nullopt;
  }
  // Read aside: a full pipe would hold ffmpeg until `meanwhile` is done.
  ShortenedKeyStream stream;
  std::thread reader([&stream, fd = scan->stdout_fd()] {
    std::string chunk(1 << 16, '\0');
    for (;;) {
      const ssize_t got = ::read(fd, chunk.data(), chunk.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      stream.feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
    }
  });
  meanwhile();
  // Waited for first: one that outlives its bound is ended, and the reader meets the end.
  const int status = scan->wait();
  reader.join();
  const std::string keys = stream.finish();
  if (status != 0) return std::nullopt;
  return key_stream_of(keys);
}

}  // namespace bw
