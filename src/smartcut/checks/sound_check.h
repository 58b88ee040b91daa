#pragma once
// Where each kept part's sound stands against its pictures in the cut, track by
// track. The cut's sound runs on without a mark between the parts, so it is
// found by what it sounds like: a stretch of the cut's decoded sound at the
// start of every part (and at the end of the last) is looked for in the
// recording's sound around the place of the part's first (last) picture; it
// must stand there within half a sound frame.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bw {

// A sound track of the cut, and the recording's stream it was cut from.
struct SoundTrack {
  std::string source;  // the recording, or its companion sound file
  int stream = 0;      // its sound stream, as ffmpeg counts them ("a:N")
  // Seconds on that file's clock (as ffmpeg's seek counts from its start) at
  // which the recording's picture is shown.
  std::function<double(long)> source_time;
  // Seconds of one of the recording's sound frames, on which the cut's sound was
  // split, and where the first of them begins on that file's clock.
  double frame = 0.0;
  double first_frame = 0.0;
  // The same of the cut's track. ffmpeg's seek into a sound stream lands a few
  // milliseconds off between the frames' starts: the stretches compared begin at one.
  double cut_frame = 0.0;
  double cut_first_frame = 0.0;
};

// A kept part: where it is in the cut and in the recording.
struct KeptPart {
  long cut_first = 0;     // the cut's picture it begins with
  long source_first = 0;  // the recording's
  long pictures = 0;
};

struct SoundCheck {
  std::string ffmpeg;
  std::string cut_file;
  std::function<double(long)> cut_time;  // of the cut's pictures, as its seek counts
  double frame_seconds = 0.0;            // of a picture
  std::vector<KeptPart> parts;
  std::vector<SoundTrack> tracks;  // in the cut's order
  // Seconds by which the cut's sound goes later than the recording's against
  // the pictures on purpose (players show an AVI's pictures that much late).
  double shifted = 0.0;
};

// Where a stretch of sound (loudness by milliseconds) lies in a longer one:
// the offset in milliseconds at which it fits best, and how well (a
// correlation from -1 to 1); nothing where the stretch is silent or as loud
// all along, or fits as well elsewhere (a sound that repeats itself).
struct SoundFit {
  long offset_ms = 0;
  double fit = 0.0;
};
std::optional<SoundFit> fit_of(const std::vector<double>& stretch, const std::vector<double>& within);

// The loudness of a mono 16-bit stretch at 8000 samples a second, by
// millisecond, each over the ten milliseconds from it on.
std::vector<double> loudness_by_ms(const std::string& samples);

// Nothing when every part's sound stands where it belongs; otherwise a German
// message naming the part and the track.
std::optional<std::string> sound_misplaced(const SoundCheck& check);

// The stretch of a part's sound compared, and how far around it the recording's is searched.
inline constexpr double SOUND_COMPARED = 2.0;
inline constexpr double SOUND_SEARCHED = 0.4;

}  // namespace bw
