#pragma once
// A recording's frame rate as its video stream declares it (30000/1001 where
// ffmpeg's report rounds to "29.97"), and the one rule by which times become
// frames and frames times at that rate.
#include <cstdint>
#include <optional>
#include <string_view>

namespace bw {

struct FrameRate {
  std::int64_t num = 0;  // frames ...
  std::int64_t den = 1;  // ... per this many seconds
  double per_second() const { return static_cast<double>(num) / static_cast<double>(den); }
  bool operator==(const FrameRate&) const = default;
};

// "30000/1001", "25/1"; nothing for anything else (a part that is 0 or less included).
std::optional<FrameRate> parse_frame_rate(std::string_view text);
// A rate given as a decimal number ("29.97" frames a second) taken as it stands.
FrameRate decimal_frame_rate(double fps);

// How far before a frame's start a time still counts as that frame, in frames.
inline constexpr double FRAME_TOLERANCE = 0.001;
// The whole frames in `seconds` (a start gives the frame it falls in, a length
// its count of frames), truncated toward zero; a time less than FRAME_TOLERANCE
// of a frame before a frame's start counts as that frame, so that times written
// with six decimals, or a hair below their number in binary, keep their frame.
// Held within MOST_FRAMES either way (no time is that far: sums of a few such
// counts stay in 64 bits); no time at all (NaN) is none.
inline constexpr double MOST_FRAMES = 9007199254740992.0;  // 2^53: beyond it a double skips whole frames
std::int64_t frames_from_seconds(double seconds, FrameRate rate);
// The exact time of `frames` frames at `rate`.
double seconds_from_frames(std::int64_t frames, FrameRate rate);

}  // namespace bw
