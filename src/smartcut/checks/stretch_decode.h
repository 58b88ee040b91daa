#pragma once
// Stretches of video files decoded for the last look at a cut: where each
// begins, how many pictures it takes, and how several go through ffmpeg (one at
// a time, side by side, in turn through one decoder, or beside the join at low
// priority), and a set of them decoded ahead of the check that needs them.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "smartcut/checks/picture_decode.h"

namespace bw {

// Times of pictures in seconds, by their number as shown.
using TimeOfPicture = std::function<double(long)>;

// Where a decode begins: the words in front of its input, and the filter that
// drops what the seek brings in front of the first picture wanted (a filter
// with a trailing comma, or empty). No words: the file is decoded from its start.
struct Seek {
  std::vector<std::string> words;
  std::string keep;
};

// Half a picture before `picture`, as ffmpeg's own seek takes it.
Seek seek_before(long picture, const TimeOfPicture& time_of);
// A decode from `picture` on: the seek aims `beyond` pictures behind its time and
// lands on the key frame at or before it; what that brings in front of the
// picture goes by the pictures' times, half a picture before it, so that no
// rounding of the file's times moves it across.
Seek seek_from(long picture, const TimeOfPicture& time_of, double beyond);
// A decode that shows the pictures from `picture` on but begins at the earlier
// `start`, where only that one decodes whole: the seek aims `beyond` pictures
// behind `start`'s time (no seek for the first picture), and what comes before
// `picture` goes by the pictures' times as with `seek_from`.
Seek seek_from_earlier(long picture, long start, const TimeOfPicture& time_of, double beyond);
// A decode from `picture`, a key frame: the seek aims behind it by ffmpeg's
// allowance as well, so that it lands on that key frame (or, where the file
// does not list it, before), unless another key frame follows that closely.
Seek seek_at_key(long picture, const TimeOfPicture& time_of, const std::vector<double>& key_times);
// A quarter picture: behind the picture's time, before the next picture's.
inline constexpr double JUST_BEHIND = 0.25;

struct Stretch {
  std::string file;
  Seek seek;
  long pictures = 0;
};
struct Stretches {
  std::string ffmpeg;
  std::vector<Stretch> each;
};

std::vector<std::vector<std::string>> decode_commands(const Stretches& stretches);
// The pictures of each stretch, in the order of its commands.
std::vector<long> pictures_each(const Stretches& stretches);
// The stretches decoded in turn through one decoder (`threads` each, or ffmpeg's
// own count); only where that one gives other than every stretch's pictures is
// each decoded on its own.
std::vector<DecodedWindow> decode_in_turn(const Stretches& stretches, const std::string& threads = {});
// Each in a decoder of its own, all at once, two threads each.
std::vector<DecodedWindow> decode_side_by_side(const Stretches& stretches);
// Split into a few runs, each in turn through one one-thread decoder that gives way to the join.
std::vector<DecodedWindow> decode_beside_the_join(const Stretches& stretches);

// The join, which the cut waits for, runs beside the decodes of the calling
// thread: they (its children, which inherit its niceness) give way to it.
void give_way_to_the_join();
inline constexpr const char* THREADS_BESIDE_THE_JOIN = "1";

// Stretches that need nothing of the cut file, decoded ahead: one in each pause
// of a cut that runs one child at a time, or the rest on a thread of their own
// while the join runs.
class DecodedAhead {
 public:
  DecodedAhead();
  explicit DecodedAhead(Stretches stretches);
  DecodedAhead(DecodedAhead&&) noexcept;
  DecodedAhead& operator=(DecodedAhead&&) noexcept;
  ~DecodedAhead();  // waits for decodes still running

  void decode_next();
  void decode_rest_meanwhile();
  // Every stretch's pictures in order, decoding what is left now: one at a time or side by side.
  std::vector<DecodedWindow> take(bool one_at_a_time);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace bw
