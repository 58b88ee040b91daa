#include "smartcut/commands/stretch_commands.h"

#include "cutting/mkvmerge.h"

namespace bw {

std::vector<std::string> stretch_split_command(const std::string& mkvmerge, const std::vector<SourceStretch>& stretches,
                                               const std::string& workingdir, const std::string& source) {
  // Frames count from 1 here, up to the one behind each range.
  std::string ranges;
  for (const SourceStretch& stretch : stretches)
    ranges += (ranges.empty() ? "" : ",") + std::to_string(stretch.stored + 1) + "-" + std::to_string(stretch.behind + 1);
  return mkvmerge_command(
      mkvmerge, {"-A", "-S", "--split", "parts-frames:" + ranges, "-o", workingdir + "/" + SOURCE_STRETCH, source});
}

}  // namespace bw
