// Feeds arbitrary bytes, as the index's list of picture times, to its reader and
// turns frames into seconds and back by what it read, at the rates of broadcasts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "cutting/probe/keyframes.h"
#include "smartcut/plan/picture_times.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto times = bw::read_timecode_list(std::string(reinterpret_cast<const char*>(data), size));
  if (!times) return 0;
  const auto last = static_cast<std::int64_t>(times->size()) - 1;
  for (const bw::FrameRate rate : {bw::FrameRate{25, 1}, bw::FrameRate{30000, 1001}}) {
    const bw::PictureTimes list(*times, rate);
    (void)list.evenly_spaced();
    (void)list.increasing();
    // The parts of a cutlist as far as the cutter takes one: 100 hours.
    const std::vector<std::pair<std::int64_t, std::int64_t>> frames{
        {0, 1}, {last, 2}, {last + 1, 10}, {43'000'000, 200'000}};
    const std::vector<std::pair<double, double>> seconds{{0, 0.04}, {1.5, 2.25}, {359'000, 999}, {12.0, -3.0}};
    for (const auto& [picture, count] : frames) {
      (void)list.time_of(picture);
      (void)list.gap_before(picture);
      (void)list.picture_at(list.time_of(picture));
    }
    (void)list.frames_of(list.seconds_of(frames));
    (void)list.frames_of(seconds);
    (void)list.agree(frames, seconds);
  }
  return 0;
}
