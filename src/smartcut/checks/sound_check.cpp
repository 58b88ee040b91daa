#include "smartcut/checks/sound_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>

#include "cutting/format.h"
#include "frame/number_text.h"
#include "frame/process.h"
#include "smartcut/checks/cut_file_check.h"
#include "smartcut/checks/picture_decode.h"

namespace bw {

namespace {

constexpr int RATE = 8000;
constexpr std::size_t PER_MS = RATE / 1000;
// The loudness of a millisecond is taken over this many around it.
constexpr std::size_t LOUDNESS_SPAN_MS = 10;
// A part this short holds too little sound to place it.
constexpr double SHORTEST_COMPARED = 0.2;
// How well a stretch must fit where it is found to stand for the recording's sound there.
constexpr double FITS = 0.5;
// Sound frames at the start of a part that decode from the part before.
constexpr double FRAMES_AT_A_JOINT = 2;
// What the loudness by milliseconds and the files' times may add to half a sound frame.
constexpr double MEASURED_WITHIN = 0.003;

struct Window {
  double start = 0.0;
  double seconds = 0.0;
};

long samples_of(double seconds) { return std::lround(seconds * RATE); }

// A stretch that begins this near a file's start is read from the start.
constexpr double READ_FROM_THE_START = 1.0;

// One decoder's run over some windows of sound stream `stream` of `file`. The
// windows are given on the file's own clock: sought by their times
// (`-seek_timestamp`, so the clock's start does not move them), or, near the
// start of the file, where an AVI refuses a seek, read from the start on that
// clock (`-copyts`). Each comes out exactly as long as asked, silence where the
// file holds no sound, the sound as a player places it: from its own time on.
using DecodedSound = Result<std::vector<std::string>>;

DecodedSound decode_sound_run(const std::string& ffmpeg, const std::string& file, int stream,
                              const std::vector<Window>& windows, bool from_the_start) {
  std::vector<std::string> argv{ffmpeg, "-nostdin", "-v", "error"};
  if (from_the_start) argv.push_back("-copyts");
  std::string graph;
  std::string joined;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const Window& window = windows[i];
    if (from_the_start) {
      argv.insert(argv.end(), {"-t", get_timecode(window.start + window.seconds), "-i", file});
    } else {
      argv.insert(argv.end(), {"-seek_timestamp", "1", "-ss", get_timecode(window.start), "-t",
                               get_timecode(window.seconds), "-i", file});
    }
    const std::string length = std::to_string(samples_of(window.seconds));
    const std::string name = "[s" + std::to_string(i) + "]";
    graph += "[" + std::to_string(i) + ":a:" + std::to_string(stream) +
             "]aresample=async=1:first_pts=0,aformat=sample_fmts=s16:sample_rates=8000:channel_layouts=mono," +
             (from_the_start ? "atrim=start_sample=" + std::to_string(samples_of(window.start)) + "," : "") +
             "apad=whole_len=" + length + ",atrim=end_sample=" + length + name + ";";
    joined += name;
  }
  graph += joined + "concat=n=" + std::to_string(windows.size()) + ":v=0:a=1[sound]";
  argv.insert(argv.end(), {"-filter_complex", graph, "-map", "[sound]", "-f", "s16le", "-"});
  const auto decoded = run_capture(argv, {.in = Io::null, .out = Io::pipe, .err = Io::pipe,
                                          .limit = limit_for({.bytes = file_bytes(file)}, CHECKING_THE_CUT)});
  if (!decoded) return DecodedSound::fail(decoded.error);
  if (decoded->status != 0)
    return DecodedSound::fail(how_decode_ended(decoded->status, decoded->err).value_or("ffmpeg"));
  std::vector<std::string> each;
  std::size_t at = 0;
  for (const Window& window : windows) {
    const auto bytes = static_cast<std::size_t>(samples_of(window.seconds)) * 2;
    if (at + bytes > decoded->out.size())
      return DecodedSound::fail(how_decode_ended(0, decoded->err).value_or("die Ausgabe von ffmpeg brach ab"));
    each.push_back(decoded->out.substr(at, bytes));
    at += bytes;
  }
  return DecodedSound::ok(std::move(each));
}

// The windows of sound stream `stream` of `file` on its own clock, in order.
DecodedSound decode_sound(const std::string& ffmpeg, const std::string& file, int stream,
                          const std::vector<Window>& windows) {
  std::vector<Window> sought, from_the_start;
  for (const Window& window : windows) {
    if (window.start >= READ_FROM_THE_START) sought.push_back(window);
    // Before the clock's start there is silence: the window is read from 0, and silence put in front.
    else from_the_start.push_back({std::max(0.0, window.start), window.seconds + std::min(0.0, window.start)});
  }
  DecodedSound early = DecodedSound::ok({}), late = DecodedSound::ok({});
  if (!from_the_start.empty() && !(early = decode_sound_run(ffmpeg, file, stream, from_the_start, true)))
    return early;
  if (!sought.empty() && !(late = decode_sound_run(ffmpeg, file, stream, sought, false))) return late;
  std::vector<std::string> each;
  std::size_t next_early = 0, next_late = 0;
  for (const Window& window : windows) {
    if (window.start >= READ_FROM_THE_START) {
      each.push_back((*late)[next_late++]);
      continue;
    }
    const auto silence = static_cast<std::size_t>(samples_of(std::max(0.0, -window.start))) * 2;
    each.push_back(std::string(silence, '\0') + (*early)[next_early++]);
  }
  return DecodedSound::ok(std::move(each));
}

double mean(const std::vector<double>& values, std::size_t from, std::size_t count) {
  double sum = 0.0;
  for (std::size_t i = from; i < from + count; ++i) sum += values[i];
  return sum / static_cast<double>(count);
}

// Loudness that no sound has: the stretch is silence.
constexpr double SILENT = 1.0;
// A loudness that varies less than this share of itself is a held sound.
constexpr double STEADY = 0.05;
// How much better the place found must fit than any other place that lies this far from it.
constexpr double CLEARLY_BETTER = 0.1;
constexpr long APART_MS = 30;

// The start of the frame that `at` lies in, on a grid of frames from `first` on.
double frame_start(double at, double first, double frame) {
  if (!(frame > 0) || at <= first) return std::max(0.0, std::min(at, first));
  return first + std::floor((at - first) / frame) * frame;
}

// What one comparison found: nothing, or a German message.
struct Placement {
  std::size_t part = 0;
  bool at_end = false;
  Window cut;
  Window source;
  double belongs_at = 0.0;  // where in the recording the cut's window should begin
};

std::optional<std::string> judged(const Placement& place, std::size_t track, const std::string& cut_sound,
                                  const std::string& source_sound, double allowed) {
  const auto found = fit_of(loudness_by_ms(cut_sound), loudness_by_ms(source_sound));
  if (!found) return std::nullopt;  // silence on either side: nothing to tell
  const std::string where = (place.at_end ? "Am Ende von Teil " : "In Teil ") + std::to_string(place.part + 1);
  const std::string what = " der Ton von Tonspur " + std::to_string(track + 1);
  if (found->fit < FITS) return where + " passt" + what + " nicht zur Aufnahme.";
  // Where the cut's sound comes from in the recording, against where it belongs: later there is too early here.
  const double off = place.source.start + static_cast<double>(found->offset_ms) / 1000.0 - place.belongs_at;
  if (std::abs(off) <= allowed) return std::nullopt;
  return where + " kommt" + what + " " + german_number_text(std::abs(off), 3) + " s zu " +
         (off > 0 ? "früh" : "spät") + " (erlaubt sind " + german_number_text(allowed, 3) + " s).";
}

// The places compared: every part's start, and the last one's end.
std::vector<Placement> placements(const SoundCheck& check, const SoundTrack& track) {
  std::vector<Placement> places;
  for (std::size_t p = 0; p < check.parts.size(); ++p) {
    const KeptPart& part = check.parts[p];
    // The first sound frames behind a joint decode from what came before them in the cut (an MP3's bit
    // reservoir, the overlap of AAC's transforms), not as the recording's: they are left out.
    const bool from_the_start = part.cut_first == 0 && part.source_first == 0;
    const double joint = from_the_start ? 0.0 : FRAMES_AT_A_JOINT * track.frame;
    const double length = static_cast<double>(part.pictures) * check.frame_seconds - joint;
    const double seconds = std::min(SOUND_COMPARED, length);
    if (seconds < SHORTEST_COMPARED) continue;
    // The cut's stretch from the start of one of its frames; where it belongs in the recording moves with it.
    const auto compared = [&](std::size_t part_index, bool at_end, double cut_from, double belongs_at) {
      const double start = frame_start(cut_from, track.cut_first_frame, track.cut_frame);
      belongs_at -= cut_from - start;
      const double around = belongs_at - SOUND_SEARCHED;
      const double searched = around < 0 ? around : frame_start(around, track.first_frame, track.frame);
      places.push_back({part_index, at_end, {start, seconds},
                        {searched, belongs_at + seconds + SOUND_SEARCHED - searched}, belongs_at});
    };
    compared(p, false, check.cut_time(part.cut_first) + joint,
             track.source_time(part.source_first) + joint - check.shifted);
    if (p + 1 != check.parts.size()) continue;
    const long last = part.pictures - 1;
    const double cut_end = check.cut_time(part.cut_first + last) + check.frame_seconds;
    const double source_end = track.source_time(part.source_first + last) + check.frame_seconds - check.shifted;
    compared(p, true, cut_end - seconds, source_end - seconds);
  }
  return places;
}

std::optional<std::string> track_misplaced(const SoundCheck& check, std::size_t index) {
  const SoundTrack& track = check.tracks[index];
  const std::vector<Placement> places = placements(check, track);
  if (places.empty()) return std::nullopt;
  std::vector<Window> cut_windows, source_windows;
  for (const Placement& place : places) {
    cut_windows.push_back(place.cut);
    source_windows.push_back(place.source);
  }
  auto source_side = std::async(std::launch::async, decode_sound, check.ffmpeg, track.source, track.stream,
                                source_windows);
  const auto cut_sound = decode_sound(check.ffmpeg, check.cut_file, static_cast<int>(index), cut_windows);
  const auto source_sound = source_side.get();
  for (const auto& [sound, whose] : {std::pair{&cut_sound, "der geschnittenen Datei"}, {&source_sound, "der Aufnahme"}})
    if (!*sound)
      return "Der Ton von Tonspur " + std::to_string(index + 1) + " " + whose +
             " ließ sich zum Vergleich nicht dekodieren (" + sound->error + ").";
  const double allowed = track.frame / 2 + MEASURED_WITHIN;
  for (std::size_t k = 0; k < places.size(); ++k)
    if (auto misplaced = judged(places[k], index, (*cut_sound)[k], (*source_sound)[k], allowed)) return misplaced;
  return std::nullopt;
}

}  // namespace

std::vector<double> loudness_by_ms(const std::string& samples) {
  const std::size_t count = samples.size() / 2;
  std::vector<double> squares(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::int16_t sample;
    std::memcpy(&sample, samples.data() + 2 * i, 2);
    squares[i] = static_cast<double>(sample) * static_cast<double>(sample);
  }
  // Over a few periods of any tone: a held note is as loud from one millisecond to the next.
  constexpr std::size_t SPAN = LOUDNESS_SPAN_MS * PER_MS;
  std::vector<double> loudness;
  for (std::size_t from = 0; from + SPAN <= count; from += PER_MS) {
    double sum = 0.0;
    for (std::size_t i = from; i < from + SPAN; ++i) sum += squares[i];
    loudness.push_back(std::sqrt(sum / SPAN));
  }
  return loudness;
}

std::optional<SoundFit> fit_of(const std::vector<double>& stretch, const std::vector<double>& within) {
  const std::size_t n = stretch.size();
  if (n == 0 || within.size() < n) return std::nullopt;
  const double stretch_mean = mean(stretch, 0, n);
  double stretch_spread = 0.0;
  for (double value : stretch) stretch_spread += (value - stretch_mean) * (value - stretch_mean);
  // Silence, or a sound that stays as loud all along, tells no place.
  if (std::sqrt(stretch_spread / static_cast<double>(n)) < std::max(SILENT, STEADY * stretch_mean)) return std::nullopt;
  std::vector<double> fits(within.size() - n + 1, -1.0);
  for (std::size_t offset = 0; offset + n <= within.size(); ++offset) {
    const double within_mean = mean(within, offset, n);
    double product = 0.0, within_spread = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double a = stretch[i] - stretch_mean, b = within[offset + i] - within_mean;
      product += a * b;
      within_spread += b * b;
    }
    if (std::sqrt(within_spread / static_cast<double>(n)) >= SILENT)
      fits[offset] = product / std::sqrt(stretch_spread * within_spread);
  }
  const auto best = std::max_element(fits.begin(), fits.end());
  const auto at = static_cast<long>(best - fits.begin());
  if (*best < 0.0) return SoundFit{0, 0.0};  // sound here, silence in all of the recording's stretch
  // A place that fits hardly better than one frames away is no place: a sound that repeats itself.
  for (std::size_t offset = 0; offset < fits.size(); ++offset)
    if (std::abs(static_cast<long>(offset) - at) > APART_MS && fits[offset] > *best - CLEARLY_BETTER) return std::nullopt;
  return SoundFit{at, *best};
}

std::optional<std::string> sound_misplaced(const SoundCheck& check) {
  std::vector<std::future<std::optional<std::string>>> tracks;
  for (std::size_t t = 0; t < check.tracks.size(); ++t)
    tracks.push_back(std::async(std::launch::async, track_misplaced, std::cref(check), t));
  std::optional<std::string> first;
  for (auto& track : tracks) {
    auto misplaced = track.get();
    if (misplaced && !first) first = std::move(misplaced);
  }
  return first;
}

}  // namespace bw
