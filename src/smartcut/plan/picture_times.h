#pragma once
// When a recording shows its pictures, as its index lists them. Where a broadcast
// dropped pictures while the times ran on, a frame number stands for a picture
// and that picture's own time; the rate alone would put the sound of every later
// picture as far off as the pictures dropped.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "cutting/media/frame_rate.h"

namespace bw {

// The pictures' times in display order, in seconds from the first.
class PictureTimes {
 public:
  PictureTimes() = default;
  PictureTimes(std::vector<double> times, FrameRate rate) : times_(std::move(times)), rate_(rate) {}
  bool empty() const { return times_.empty(); }
  double frame_seconds() const { return seconds_from_frames(1, rate_); }

  // Every picture one frame time of the rate behind the one before, within half a frame.
  bool evenly_spaced() const;
  // Later pictures are never shown earlier: the times can be followed.
  bool increasing() const;

  // When `picture` is shown; behind the last listed one, whole frames of the rate on.
  double time_of(std::int64_t picture) const;
  // The picture shown at `seconds` (the last that begins by then, with the
  // tolerance by which times become frames at a rate); a length from `start` is
  // the count of pictures that begin within it.
  std::int64_t picture_at(double seconds) const;

  // How much longer than a frame of the rate the picture before `picture` is shown.
  double gap_before(std::int64_t picture) const;

  // A cutlist's parts from one list into the other by these times. A part's
  // seconds end a frame of the rate behind its last picture: a cut shows it that
  // long, whatever gap follows it in the recording.
  std::vector<std::pair<double, double>> seconds_of(
      const std::vector<std::pair<std::int64_t, std::int64_t>>& frames) const;
  std::vector<std::pair<std::int64_t, std::int64_t>> frames_of(const std::vector<std::pair<double, double>>& seconds) const;
  // Whether each part's frames and seconds meet by these times within a frame's time.
  bool agree(const std::vector<std::pair<std::int64_t, std::int64_t>>& frames,
             const std::vector<std::pair<double, double>>& seconds) const;

 private:
  std::vector<double> times_;
  FrameRate rate_{25, 1};
};

}  // namespace bw
