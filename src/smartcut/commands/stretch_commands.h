#pragma once
// The command line that splits a recording without times of its own into its stretches.
#include <string>
#include <vector>

#include "smartcut/plan/stretches.h"

namespace bw {

// The one mkvmerge run that writes all `stretches` of `source`, video only.
std::vector<std::string> stretch_split_command(const std::string& mkvmerge, const std::vector<SourceStretch>& stretches,
                                               const std::string& workingdir, const std::string& source);

}  // namespace bw
