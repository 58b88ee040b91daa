#include "cutting/probe/sound_timing.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "cutting/probe/ffprobe.h"
#include "cutting/probe/report_lines.h"
#include "frame/number_text.h"

namespace bw {

namespace {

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

std::optional<double> duration_from_report(const std::string& report) { return format_field(report, "duration"); }

}  // namespace

std::optional<double> sound_end(const Config& config, const std::string& file, const std::string& report) {
  const auto seconds = duration_from_report(report);
  if (!seconds) return std::nullopt;
  return sound_end_of(config, file, *seconds);
}

std::optional<double> sound_end_of(const Config& config, const std::string& file, double length) {
  if (!std::isfinite(length)) return std::nullopt;
  // The last seconds' packets: their latest end is where the sound stops.
  const std::string from = std::to_string(std::max(0.0, length - 10)) + "%";
  const auto tail = ffprobe_report(config, {"-select_streams", "a", "-read_intervals", from, "-show_entries",
                                            "packet=pts_time,dts_time,duration_time", "-of", "compact", file});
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
  return ffprobe_report(config, {"-read_intervals", "%+3", "-show_entries",
                                 "format=format_name,duration:stream=index,codec_type,time_base:packet=stream_index,"
                                 "pts_time,dts_time,duration,duration_time",
                                 "-of", "compact", file});
}

std::vector<std::string> sync_words(const std::vector<SoundDelay>& delays) {
  std::vector<std::string> words;
  for (const SoundDelay& delay : delays)
    words.insert(words.end(), {"--sync", std::to_string(delay.track) + ":" + std::to_string(delay.milliseconds)});
  return words;
}
}  // namespace bw
