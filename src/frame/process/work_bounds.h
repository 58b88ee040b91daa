#pragma once
// How long a child may take, judged by its work, and the note of one that
// was ended for outliving it.
#include <cstdint>
#include <optional>
#include <string>

namespace bw {

// What a child has to do, by which the time it may take is judged.
struct ChildWork {
  std::uintmax_t bytes = 0;  // read or written
  long decoded = 0;          // pictures decoded
  long encoded = 0;          // pictures encoded
};
// The time a child may take, and what it does meanwhile, in words for the
// message ("beim Prüfen des Schnitts"; may be empty).
struct ChildLimit {
  double seconds = 0;
  std::string doing = {};
};
// Rates far below a slow Raspberry Pi's on a slow SD card, never less than a
// floor that covers a tool's start: a real run never meets it, a hung one does.
inline constexpr double CHILD_FLOOR_SECONDS = 30;
inline constexpr double SLOW_BYTES_PER_SECOND = 512.0 * 1024;
inline constexpr double SLOW_DECODED_PER_SECOND = 2;
inline constexpr double SLOW_ENCODED_PER_SECOND = 0.2;
double bound_seconds(const ChildWork& work);
ChildLimit limit_for(const ChildWork& work, std::string doing = {});
// The size of `path`; 0 where it cannot be read.
std::uintmax_t file_bytes(const std::string& path);
// How long a child that outlived its bound gets after SIGTERM before SIGKILL.
inline constexpr double END_GRACE_SECONDS = 2;

// A child that was ended for outliving its bound, for the message of whoever waited for it.
struct Overrun {
  std::string program;  // the name it was started by, without its folder
  double seconds = 0;
  std::string doing;
};
// "ffmpeg hat sich beim Prüfen des Schnitts nach 30 s nicht beendet und wurde abgebrochen."
std::string overrun_message(const Overrun& overrun);
// The first child ended for its bound since forget_overruns(), on any thread.
std::optional<Overrun> first_overrun();
void forget_overruns();

}  // namespace bw
