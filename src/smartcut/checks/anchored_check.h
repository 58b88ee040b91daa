#pragma once
// The last look at the re-encoded pictures of a cut whose recording holds no
// times of its own (AVI). Neither the recording's times nor the cut's place a
// picture exactly there: B-frames and packed chunks shift them by a picture or
// more. So every stretch of re-encoded pictures is placed in the cut's decode
// by the copied pictures right behind it, found bit for bit, or by the start
// or the end of the cut, and each of its pictures must look like the
// recording's picture it was made from more than like one beside that; the
// recording's pictures come from stretches split off it frame by frame.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "smartcut/checks/joint_check.h"
#include "smartcut/plan/stretches.h"

namespace bw {

// A picture of the cut as the plan makes it, in the order shown.
struct PlannedPicture {
  long source = 0;  // the recording's picture it shows
  bool copied = false;
  std::size_t part = 0;
  bool operator==(const PlannedPicture&) const = default;
};
std::vector<PlannedPicture> planned_pictures(const std::vector<PlannedPart>& parts);

// What places a run of re-encoded pictures in the cut's decode.
enum class Anchor {
  copy_behind,  // the copied pictures right behind it
  cut_start,    // the cut's first picture: decoded from the start of the file
  cut_end,      // the cut's last picture: decoded to the end of the file
};

// Re-encoded pictures of the cut one after another, across the parts.
struct AnchoredRun {
  long first = 0;     // the cut's picture it begins with
  long pictures = 0;  // re-encoded ones
  long anchors = 0;   // copied pictures right behind it, compared bit for bit
  Anchor by = Anchor::copy_behind;
  bool operator==(const AnchoredRun&) const = default;
};
std::vector<AnchoredRun> anchored_runs(const std::vector<PlannedPicture>& planned);

// The recording's pictures the runs are compared with, as ranges [first,
// behind): every re-encoded picture's with those beside it, and the anchors'.
std::vector<std::pair<long, long>> pictures_compared(const std::vector<PlannedPicture>& planned,
                                                     const std::vector<AnchoredRun>& runs);

// What the check needs of the cut: its planned pictures and runs, and which of
// the stretches split off the recording it decodes (by their index), how far.
struct AnchoredCheck {
  std::vector<PlannedPicture> planned;
  std::vector<AnchoredRun> runs;
  std::vector<std::pair<std::size_t, long>> decodes;  // stretch, pictures from its start
  std::vector<long> decoded_from;                     // per decode: the recording's picture it shows first
};
// The plan's check; `stretches` hold every picture `pictures_compared` names.
AnchoredCheck anchored_check_of(std::vector<PlannedPicture> planned, std::vector<AnchoredRun> runs,
                                const std::vector<SourceStretch>& stretches);
// Its decodes of the recording's stretches, each from its start, to be decoded ahead.
Stretches anchored_source_decodes(const AnchoredCheck& check, const std::string& ffmpeg,
                                  const std::string& workingdir);

// The recording's pictures by number, from the decodes of its stretches.
using SourcePictures = std::map<long, DecodedPicture>;
SourcePictures source_pictures(const AnchoredCheck& check, const std::vector<DecodedWindow>& decoded);

// The decode of the cut that takes a run with what places it.
Stretch run_decode(const CutDecoding& decoding, const AnchoredRun& run, long cut_pictures);

struct RunFinding {
  bool anchors_wrong = false;         // the copied pictures behind it are not the recording's
  std::optional<long> wrong_picture;  // the recording's picture a re-encoded one does not show
};
RunFinding compare_run(const std::vector<DecodedPicture>& cut, const SourcePictures& source,
                       const std::vector<PlannedPicture>& planned, const AnchoredRun& run);

// Every run decoded from the cut and compared; `meanwhile` runs while the cut is decoded.
JointVerdict check_anchored_runs(const CutDecoding& decoding, long cut_pictures, const AnchoredCheck& check,
                                 SourceWindows& sources, const std::function<void()>& meanwhile = {});

// Pictures the cut's decode is sought ahead of a run, where its times place it a few off.
inline constexpr long CUT_SEEK_SLACK = 12;
// Copied pictures behind a run that place it.
inline constexpr long ANCHORS = 3;

}  // namespace bw
