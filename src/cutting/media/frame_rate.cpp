#include "cutting/media/frame_rate.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "frame/number_text.h"

namespace bw {

namespace {

FrameRate reduced(std::int64_t num, std::int64_t den) {
  const std::int64_t divisor = std::gcd(num, den);
  return {num / divisor, den / divisor};
}

}  // namespace

std::optional<FrameRate> parse_frame_rate(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto num = parse_whole(text.substr(0, slash));
  const auto den = parse_whole(text.substr(slash + 1));
  if (!num || !den || *num <= 0 || *den <= 0) return std::nullopt;
  return reduced(*num, *den);
}

FrameRate decimal_frame_rate(double fps) {
  // ffmpeg writes its rates with two decimals at most.
  constexpr std::int64_t THOUSANDTHS = 1000;
  return reduced(std::llround(fps * THOUSANDTHS), THOUSANDTHS);
}

std::int64_t frames_from_seconds(double seconds, FrameRate rate) {
  const double frames = seconds * static_cast<double>(rate.num) / static_cast<double>(rate.den);
  if (std::isnan(frames)) return 0;
  // Leaning away from zero, so a negative length (an end before its start) loses no frame either.
  const double leaning = std::trunc(frames < 0 ? frames - FRAME_TOLERANCE : frames + FRAME_TOLERANCE);
  return static_cast<std::int64_t>(std::clamp(leaning, -MOST_FRAMES, MOST_FRAMES));
}

double seconds_from_frames(std::int64_t frames, FrameRate rate) {
  return static_cast<double>(frames) * static_cast<double>(rate.den) / static_cast<double>(rate.num);
}

}  // namespace bw
