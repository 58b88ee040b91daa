#pragma once
// Key frames of a recording, listed by ffmsindex into a cache file beside it,
// and the key frames around a given frame.
#include <optional>
#include <string>
#include <vector>

#include "frame/result.h"

namespace bw {

class Config;

// Suffix of the cache file of video track 00; the cut run deletes every "*.kf.txt".
inline constexpr const char* KEYFRAME_LIST_SUFFIX = ".ffindex_track00.kf.txt";
// The same for its list of picture times, which the cut run deletes beside them.
inline constexpr const char* TIMECODE_LIST_SUFFIX = ".ffindex_track00.tc.txt";

// Runs ffmsindex (programs/ffmsindex) unless the list of track 00 exists and
// was made from the recording now there (its stamp, below), reads the first
// list of tracks 00..02 and deletes the index file,
// or moves it to `index_target` when one is given, for the encoder runs of a
// cut to read instead of indexing the whole recording once more (deleted
// after all when the move fails).
Result<std::vector<long>> get_keyframes_from_file(const Config& config, const std::string& filename,
                                                  const std::string& index_target = {});

// What the cutter reads of a recording's index: its key frames, and when each
// picture is shown, in seconds from the first, one entry per picture in display order.
struct FrameIndex {
  std::vector<long> keyframes;
  std::vector<double> times;
};
// get_keyframes_from_file with ffmsindex's list of picture times (".tc.txt") beside
// the key-frame list, under the same stamp; fails when either cannot be read.
Result<FrameIndex> get_frame_index(const Config& config, const std::string& filename,
                                   const std::string& index_target = {});
// The times of a timecode list (format v2: one line per picture, in milliseconds),
// in seconds from the first; nothing when a line is no number.
std::optional<std::vector<double>> read_timecode_list(const std::string& content);

// Removes the key-frame and picture time lists of tracks 00..02 and the index
// that ffmsindex wrote beside `filename`; files only.
void remove_keyframe_files(const std::string& filename);

// What identifies the recording a key-frame list was made from: its size and
// modification time, as a list's first line carries it; nothing when the
// recording cannot be read.
std::optional<std::string> recording_stamp(const std::string& filename);
bool list_made_from(const std::string& list_content, const std::string& stamp);
// The list with the stamp at the end of its first line, which readers skip.
std::string list_with_stamp(const std::string& list_content, const std::string& stamp);

// The frame numbers after the two header lines of a key-frame list file;
// nothing when a line is no whole number.
std::optional<std::vector<long>> read_keyframe_list(const std::string& content);

// Largest key frame strictly before `frame`; nothing when there is none.
std::optional<long> get_keyframe_in_front_of_frame(const std::vector<long>& keyframes, long frame);
// Smallest key frame strictly after `frame`; nothing when there is none.
std::optional<long> get_keyframe_after_frame(const std::vector<long>& keyframes, long frame);

}  // namespace bw
