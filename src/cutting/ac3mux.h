#pragma once
// A separate AC3 soundtrack cut by the cutlist's parts and muxed into the
// already cut video, all with mkvmerge.
#include <string>

#include "frame/result.h"

namespace bw {

class Config;
struct Cutlist;

// The pieces of the split AC3 track: "ac3_split-001.mka" and on, in the working folder.
inline constexpr const char* AC3_SPLIT_NAME = "ac3_split";

struct Ac3Mux {
  std::string result;    // the cut video with the cut sound, a Matroska file
  std::string ac3_file;  // the uncut soundtrack, untouched
};

// The split pieces lie in the working folder under AC3_SPLIT_NAME, the joined
// sound beside `filename` (the uncut recording), named after it;
// `cut_video` is removed once the result exists. The message of a failure is a
// bad exit status in decimal, or the start failure followed by ": " and the
// mkvmerge command name.
Result<Ac3Mux> mux_ac3(const Config& config, const std::string& filename, const std::string& cut_video,
                       const std::string& ac3_file, const Cutlist& cutlist);

}  // namespace bw
