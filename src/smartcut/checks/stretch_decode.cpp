#include "smartcut/checks/stretch_decode.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "cutting/format.h"

namespace bw {

namespace {

double seek_seconds(long picture, const TimeOfPicture& time_of) {
  if (picture <= 0) return 0.0;
  return std::max(0.0, (time_of(picture - 1) + time_of(picture)) / 2);
}

// The filter that keeps the pictures from `seconds` of the decode's times on.
std::string keep_from(double seconds) {
  char keep[64];
  std::snprintf(keep, sizeof keep, "select=gte(t\\,%.6f),", seconds);
  return keep;
}

}  // namespace

Seek seek_before(long picture, const TimeOfPicture& time_of) {
  if (picture <= 0) return {};
  return {{"-ss", get_timecode(seek_seconds(picture, time_of))}, {}};
}

Seek seek_from(long picture, const TimeOfPicture& time_of, double beyond) {
  if (picture <= 0) return {};
  const double at = time_of(picture);
  const double step = at - time_of(picture - 1);
  if (!(step > 0)) return seek_before(picture, time_of);  // times that do not run forward: as ever
  const double aim = at + beyond * step;
  // The decode's times count from the point aimed at.
  return {{"-noaccurate_seek", "-ss", get_timecode(aim)}, keep_from(at - step / 2 - aim)};
}

Seek seek_from_earlier(long picture, long start, const TimeOfPicture& time_of, double beyond) {
  if (start >= picture || picture <= 0) return seek_from(picture, time_of, beyond);
  const double at = time_of(picture);
  const double step = at - time_of(picture - 1);
  if (!(step > 0)) return seek_from(picture, time_of, beyond);  // times that do not run forward: as ever
  Seek seek;
  double aim = 0.0;  // the decode's times count from here: the seek's aim, or the file's start
  if (start > 0) {
    const double from = time_of(start);
    const double from_step = from - time_of(start - 1);
    aim = from + beyond * (from_step > 0 ? from_step : step);
    seek.words = {"-noaccurate_seek", "-ss", get_timecode(aim)};
  }
  seek.keep = keep_from(at - step / 2 - aim);
  return seek;
}

namespace {

// Where a file's pictures are reordered, ffmpeg aims its seek this much before
// the time asked (room for decode times): in a Matroska file that is the key
// frame before the one wanted, a whole GOP more to decode.
constexpr double FFMPEG_SEEK_ALLOWANCE = 3.0 / 23;

}  // namespace

Seek seek_at_key(long picture, const TimeOfPicture& time_of, const std::vector<double>& key_times) {
  if (picture <= 0) return {};
  const double at = time_of(picture);
  const double step = at - time_of(picture - 1);
  if (!(step > 0)) return seek_from(picture, time_of, JUST_BEHIND);
  const auto next_key = std::upper_bound(key_times.begin(), key_times.end(), at + step / 2);
  const bool room = next_key == key_times.end() || *next_key > at + FFMPEG_SEEK_ALLOWANCE + step;
  return seek_from(picture, time_of, room ? JUST_BEHIND + FFMPEG_SEEK_ALLOWANCE / step : JUST_BEHIND);
}

void give_way_to_the_join() { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10); }

namespace {

// Decodes that run side by side share the cores: two threads each keep them
// busy, and spare one another the switching between many.
constexpr const char* THREADS_SIDE_BY_SIDE = "2";

// Beside the join only a few decoders run, one thread each: every core kept
// busy beside it slows the join down, and a decoder's frame threads cost more
// work in all than one thread does (on the bench machine eight decodes side by
// side doubled the join's time; two one-thread decoders, each taking its
// stretches in turn, cost it least).
constexpr std::size_t DECODES_BESIDE_THE_JOIN = 2;

std::vector<std::vector<std::string>> with_threads(std::vector<std::vector<std::string>> commands,
                                                   const std::string& threads) {
  for (auto& command : commands)
    if (!command.empty()) command.insert(command.begin() + 1, {"-threads", threads});
  return commands;
}

std::vector<std::vector<std::string>> side_by_side(std::vector<std::vector<std::string>> commands) {
  return with_threads(std::move(commands), THREADS_SIDE_BY_SIDE);
}

// The words that open `file` for decoding from `seek` on.
std::vector<std::string> input_words(const std::string& file, const Seek& seek) {
  std::vector<std::string> words;
  words.insert(words.end(), seek.words.begin(), seek.words.end());
  words.insert(words.end(), {"-i", file});
  return words;
}

std::vector<std::string> decode_command(const std::string& ffmpeg, const std::string& file, const Seek& seek,
                                        long pictures) {
  std::vector<std::string> argv{ffmpeg, "-nostdin", "-v", "error"};
  const std::vector<std::string> input = input_words(file, seek);
  argv.insert(argv.end(), input.begin(), input.end());
  argv.insert(argv.end(), {"-map", "0:v:0", "-frames:v", std::to_string(pictures), "-fps_mode", "passthrough", "-vf",
                           seek.keep + LUMA_FILTER});
  const std::vector<std::string> output = luma_output_options();
  argv.insert(argv.end(), output.begin(), output.end());
  return argv;
}

}  // namespace

std::vector<long> pictures_each(const Stretches& stretches) {
  std::vector<long> pictures;
  for (const Stretch& stretch : stretches.each) pictures.push_back(stretch.pictures);
  return pictures;
}

std::vector<std::vector<std::string>> decode_commands(const Stretches& stretches) {
  std::vector<std::vector<std::string>> commands;
  for (const Stretch& stretch : stretches.each)
    commands.push_back(
        decode_command(stretches.ffmpeg, stretch.file, stretch.seek, stretch.pictures));
  return commands;
}

namespace {

// All of them through one decoder, in turn, which spares a start of ffmpeg for
// each: one input a stretch, each with `threads` (or ffmpeg's own count).
std::vector<std::string> decode_in_one_command(const Stretches& stretches, const std::string& threads) {
  std::vector<std::string> argv{stretches.ffmpeg, "-nostdin", "-v", "error"};
  std::string graph;
  std::string joined;
  for (std::size_t i = 0; i < stretches.each.size(); ++i) {
    const Stretch& stretch = stretches.each[i];
    if (!threads.empty()) argv.insert(argv.end(), {"-threads", threads});
    const std::vector<std::string> input = input_words(stretch.file, stretch.seek);
    argv.insert(argv.end(), input.begin(), input.end());
    const std::string number = std::to_string(i);
    const std::string name = "[w" + number + "]";
    graph.append("[").append(number).append(":v:0]").append(stretch.seek.keep);
    graph += "trim=end_frame=" + std::to_string(stretch.pictures) + name + ";";
    joined += name;
  }
  graph += joined + "concat=n=" + std::to_string(stretches.each.size()) + ":v=1:a=0," + LUMA_FILTER + "[pictures]";
  argv.insert(argv.end(), {"-filter_complex", graph, "-map", "[pictures]", "-fps_mode", "passthrough"});
  const std::vector<std::string> output = luma_output_options();
  argv.insert(argv.end(), output.begin(), output.end());
  return argv;
}

}  // namespace

std::vector<DecodedWindow> decode_in_turn(const Stretches& stretches, const std::string& threads) {
  std::vector<DecodedWindow> decoded;
  if (stretches.each.size() > 1) {
    long expected = 0;
    for (const Stretch& stretch : stretches.each) expected += stretch.pictures;
    DecodedWindow all = std::move(decode_windows({decode_in_one_command(stretches, threads)}, {expected}).front());
    if (all && static_cast<long>(all->size()) == expected) {
      auto from = all->begin();
      // Its errors cannot be told apart by stretch: each carries them.
      for (const Stretch& stretch : stretches.each) {
        decoded.emplace_back(std::vector<DecodedPicture>(from, from + stretch.pictures));
        decoded.back().errors = all.errors;
        from += stretch.pictures;
      }
      return decoded;
    }
  }
  std::vector<std::vector<std::string>> commands = decode_commands(stretches);
  if (!threads.empty()) commands = with_threads(std::move(commands), threads);
  for (std::size_t i = 0; i < commands.size(); ++i)
    decoded.push_back(std::move(decode_windows({commands[i]}, {stretches.each[i].pictures}).front()));
  return decoded;
}

std::vector<DecodedWindow> decode_side_by_side(const Stretches& stretches) {
  return decode_windows(side_by_side(decode_commands(stretches)), pictures_each(stretches));
}

std::vector<DecodedWindow> decode_beside_the_join(const Stretches& stretches) {
  const std::size_t count = stretches.each.size();
  const std::size_t lanes = std::max<std::size_t>(1, std::min(DECODES_BESIDE_THE_JOIN, count));
  std::vector<std::vector<DecodedWindow>> by_lane(lanes);
  const auto lane_of = [&](std::size_t lane) {
    Stretches own{stretches.ffmpeg, {}};
    for (std::size_t i = lane * count / lanes; i < (lane + 1) * count / lanes; ++i)
      own.each.push_back(stretches.each[i]);
    return own;
  };
  const auto run = [&](std::size_t lane) {
    give_way_to_the_join();
    by_lane[lane] = decode_in_turn(lane_of(lane), THREADS_BESIDE_THE_JOIN);
  };
  std::vector<std::thread> others;
  for (std::size_t lane = 1; lane < lanes; ++lane) others.emplace_back(run, lane);
  run(0);
  for (std::thread& other : others) other.join();
  std::vector<DecodedWindow> decoded;
  for (auto& lane : by_lane)
    for (DecodedWindow& window : lane) decoded.push_back(std::move(window));
  return decoded;
}

struct DecodedAhead::State {
  Stretches stretches;
  std::vector<DecodedWindow> windows;  // those decoded, from the first on
  std::thread meanwhile;               // decodes the rest, into `rest`
  std::vector<DecodedWindow> rest;
  Stretches undecoded() const {
    Stretches left = stretches;
    left.each.erase(left.each.begin(), left.each.begin() + static_cast<long>(windows.size()));
    return left;
  }
  bool all_decoded() const { return windows.size() >= stretches.each.size(); }
  ~State() {
    if (meanwhile.joinable()) meanwhile.join();
  }
};

DecodedAhead::DecodedAhead() : state_(std::make_unique<State>()) {}

DecodedAhead::DecodedAhead(Stretches stretches) : state_(std::make_unique<State>()) {
  state_->stretches = std::move(stretches);
}

DecodedAhead::DecodedAhead(DecodedAhead&&) noexcept = default;
DecodedAhead& DecodedAhead::operator=(DecodedAhead&&) noexcept = default;
DecodedAhead::~DecodedAhead() = default;

void DecodedAhead::decode_next() {
  State& state = *state_;
  if (state.meanwhile.joinable() || state.all_decoded()) return;
  const Stretches next{state.stretches.ffmpeg, {state.stretches.each[state.windows.size()]}};
  state.windows.push_back(std::move(decode_windows(decode_commands(next), pictures_each(next)).front()));
}

void DecodedAhead::decode_rest_meanwhile() {
  State& state = *state_;
  if (state.meanwhile.joinable() || state.all_decoded()) return;
  state.meanwhile = std::thread([&state, rest = state.undecoded()] { state.rest = decode_beside_the_join(rest); });
}

std::vector<DecodedWindow> DecodedAhead::take(bool one_at_a_time) {
  State& state = *state_;
  if (state.meanwhile.joinable()) {
    state.meanwhile.join();
    for (DecodedWindow& window : state.rest) state.windows.push_back(std::move(window));
    state.rest.clear();
  }
  if (!state.all_decoded()) {
    // No join runs any more: what is left goes through one decoder, or side by side.
    const Stretches left = state.undecoded();
    for (DecodedWindow& window : one_at_a_time ? decode_in_turn(left) : decode_side_by_side(left))
      state.windows.push_back(std::move(window));
  }
  std::vector<DecodedWindow> windows = std::move(state.windows);
  state.windows.clear();
  state.stretches.each.clear();
  return windows;
}

}  // namespace bw
