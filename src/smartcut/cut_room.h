#pragma once
// Room on disk for a cut, looked at before any split or encoder starts: a full
// disk is told as such, not by a tool that broke off halfway.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame/result.h"

namespace bw {

// What a cut's estimate goes by.
struct CutSize {
  std::uintmax_t recording_bytes = 0;  // the recording and its companion sound file
  long pictures = 0;                   // the recording's
  long kept_pictures = 0;              // the cutlist's parts, as far as they lie in the recording
  long encoded_pictures = 0;           // those of the re-encoded pieces, once planned
};

// Re-encoded pictures may take up to this many times the recording's bytes per picture.
inline constexpr int ENCODED_PICTURE_MARGIN = 3;

// Bytes that one folder needs for the cut: the kept share of the recording plus
// the re-encoded pieces. The working folder holds the pieces and the sound, the
// cut folder the joined file, so each needs about this much. 0 where the
// recording's pictures are unknown.
std::uintmax_t bytes_for_cut(const CutSize& size);

// The free space of the file system a folder lies on, for the current user.
struct FreeSpace {
  std::uintmax_t device = 0;
  std::uintmax_t free_bytes = 0;
};
using FreeSpaceReading = std::function<std::optional<FreeSpace>(const std::string& folder)>;
// statvfs; nothing where the folder cannot be looked at.
std::optional<FreeSpace> free_space(const std::string& folder);

// Whether each folder has room for `needed` bytes; folders on one file system
// share its free space. A folder whose space cannot be read is not judged.
// The refusal names the folders and the space needed and free.
Status room_in_folders(const std::vector<std::string>& folders, std::uintmax_t needed,
                       const FreeSpaceReading& reading = free_space);

// "1,2 GB" or "0,3 MB": in the unit that suits `scale`, with a decimal comma.
std::string size_text(std::uintmax_t bytes, std::uintmax_t scale);

}  // namespace bw
