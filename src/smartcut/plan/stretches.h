#pragma once
// Stretches of a recording whose container holds no times of its own (AVI).
// There ffmpeg's seek goes by times it guesses from the chunks, which B-frames
// put a picture or more off, and may land on a chunk it cannot decode from (a
// placeholder flagged as key frame). mkvmerge splits such stretches off frame
// by frame, each from a key frame on; decoded from its start, a stretch shows
// the recording's pictures from that key frame on, one after the other (the
// leading pictures of an open GOP, which need the GOP before, are not shown).
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "smartcut/plan/planner.h"

namespace bw {

struct SourceStretch {
  long key = 0;        // the recording's picture it shows first: a key frame's
  long stored = 0;     // where that key frame is stored, from 0
  long behind = 0;     // stored: where it ends (a key frame's place, or the recording's end)
  long shown_end = 0;  // the first picture it no longer shows
  bool operator==(const SourceStretch&) const = default;
};

// The stretches that show the pictures [first, behind) of every range, in
// order, joined where they overlap. Nothing when a range lies before
// the first key frame or past the recording's pictures.
std::optional<std::vector<SourceStretch>> stretches_showing(const std::vector<std::pair<long, long>>& ranges,
                                                            const std::vector<CopyStart>& keys, long pictures);

// The work file of stretch `index`; one mkvmerge run writes all of them (commands/stretch_commands.h).
inline constexpr const char* SOURCE_STRETCH = "source_stretch.mkv";
std::string stretch_file(const std::string& workingdir, std::size_t index);
// mkvmerge names the split of a single range without a number; it is stretch 0.
void name_single_stretch(const std::string& workingdir, std::size_t stretches);

// Where the pictures [first, behind) are shown: the stretch, and how many of
// its pictures come before `first`.
struct StretchPlace {
  std::size_t stretch = 0;
  long skipped = 0;
  bool operator==(const StretchPlace&) const = default;
};
std::optional<StretchPlace> stretch_place(const std::vector<SourceStretch>& stretches, long first, long behind);

}  // namespace bw
