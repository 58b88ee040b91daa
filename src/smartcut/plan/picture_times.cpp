#include "smartcut/plan/picture_times.h"

#include <algorithm>
#include <cmath>


namespace bw {

bool PictureTimes::evenly_spaced() const {
  const double frame = seconds_from_frames(1, rate_);
  for (std::size_t i = 1; i < times_.size(); ++i)
    if (std::fabs(times_[i] - times_[0] - static_cast<double>(i) * frame) > frame / 2) return false;
  return true;
}

bool PictureTimes::increasing() const {
  return std::adjacent_find(times_.begin(), times_.end(), [](double a, double b) { return b <= a; }) == times_.end();
}

double PictureTimes::time_of(std::int64_t picture) const {
  if (times_.empty() || picture <= 0) return seconds_from_frames(picture, rate_);
  const auto last = static_cast<std::int64_t>(times_.size()) - 1;
  if (picture <= last) return times_[static_cast<std::size_t>(picture)];
  return times_.back() + seconds_from_frames(picture - last, rate_);
}

std::int64_t PictureTimes::picture_at(double seconds) const {
  const double tolerance = FRAME_TOLERANCE * seconds_from_frames(1, rate_);
  if (times_.empty() || seconds < 0) return frames_from_seconds(seconds, rate_);
  if (seconds + tolerance >= times_.back())
    return static_cast<std::int64_t>(times_.size()) - 1 + frames_from_seconds(seconds - times_.back(), rate_);
  const auto after = std::upper_bound(times_.begin(), times_.end(), seconds + tolerance);
  return static_cast<std::int64_t>(after - times_.begin()) - 1;
}

double PictureTimes::gap_before(std::int64_t picture) const {
  return time_of(picture) - time_of(picture - 1) - seconds_from_frames(1, rate_);
}

std::vector<std::pair<double, double>> PictureTimes::seconds_of(
    const std::vector<std::pair<std::int64_t, std::int64_t>>& frames) const {
  std::vector<std::pair<double, double>> seconds;
  for (const auto& [start, count] : frames) {
    const double begin = time_of(start);
    const double end = count > 0 ? time_of(start + count - 1) + seconds_from_frames(1, rate_) : begin;
    seconds.emplace_back(begin, end - begin);
  }
  return seconds;
}

std::vector<std::pair<std::int64_t, std::int64_t>> PictureTimes::frames_of(
    const std::vector<std::pair<double, double>>& seconds) const {
  std::vector<std::pair<std::int64_t, std::int64_t>> frames;
  for (const auto& [start, duration] : seconds) {
    const std::int64_t first = picture_at(start);
    frames.emplace_back(first, picture_at(start + duration) - first);
  }
  return frames;
}

bool PictureTimes::agree(const std::vector<std::pair<std::int64_t, std::int64_t>>& frames,
                         const std::vector<std::pair<double, double>>& seconds) const {
  if (frames.size() != seconds.size()) return false;
  const double tolerance = seconds_from_frames(1, rate_) + 1e-6;
  const auto by_times = seconds_of(frames);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const double start = by_times[i].first, end = by_times[i].first + by_times[i].second;
    if (std::fabs(start - seconds[i].first) > tolerance ||
        std::fabs(end - (seconds[i].first + seconds[i].second)) > tolerance)
      return false;
  }
  return true;
}

}  // namespace bw
