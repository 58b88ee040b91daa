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

// Runs ffmsindex (programs/ffmsindex) unless the list of track 00 already
// exists, reads the first list of tracks 00..02 and deletes the index file.
Result<std::vector<long>> get_keyframes_from_file(const Config& config, const std::string& filename);

// Removes the key-frame lists of tracks 00..02 and the index that ffmsindex
// wrote beside `filename`; files only.
void remove_keyframe_files(const std::string& filename);

// The frame numbers after the two header lines of a key-frame list file;
// nothing when a line is no whole number.
std::optional<std::vector<long>> read_keyframe_list(const std::string& content);

// Largest key frame strictly before `frame`; nothing when there is none.
std::optional<long> get_keyframe_in_front_of_frame(const std::vector<long>& keyframes, long frame);
// Smallest key frame strictly after `frame`; nothing when there is none.
std::optional<long> get_keyframe_after_frame(const std::vector<long>& keyframes, long frame);

}  // namespace bw
