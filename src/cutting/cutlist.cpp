#include "cutting/cutlist.h"

#include <cmath>
#include <cstdio>

namespace bw {

namespace {

std::string short_decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

std::optional<std::string> Cutlist::frames_against_seconds(double fps) const {
  if (!(fps > 0) || cuts_frames.size() != cuts_seconds.size()) return std::nullopt;
  const double frame_time = 1.0 / fps;
  for (std::size_t i = 0; i < cuts_frames.size(); ++i) {
    const auto [start_frame, frame_count] = cuts_frames[i];
    const auto [start, duration] = cuts_seconds[i];
    const double frames_start = static_cast<double>(start_frame) / fps;
    const double frames_length = static_cast<double>(frame_count) / fps;
    // A little more than a frame's time: the truncated frames of six-decimal seconds stay within it.
    const double tolerance = frame_time + 1e-6;
    if (std::fabs(frames_start - start) <= tolerance && std::fabs(frames_length - duration) <= tolerance) continue;
    return std::string(CUTLIST_ERROR) + "Bilder und Zeiten eines Abschnitts passen nicht zusammen: StartFrame=" +
           std::to_string(start_frame) + ", DurationFrames=" + std::to_string(frame_count) + " sind " +
           short_decimal(frames_start) + " s bis " + short_decimal(frames_start + frames_length) + " s bei " +
           short_decimal(fps) + " Bildern/s, aber Start=" + short_decimal(start) + ", Duration=" +
           short_decimal(duration) + " sind " + short_decimal(start) + " s bis " + short_decimal(start + duration) +
           " s.";
  }
  return std::nullopt;
}

Cutlist::Cutlist(std::string cutlistfile) : local_filename(std::move(cutlistfile)) {}

}  // namespace bw
