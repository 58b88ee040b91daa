#include "smartcut/plan/stretches.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>


namespace bw {

namespace {

// The stretch from the key frame at or before `first` to the first key frame
// whose own place lies behind every picture of the range.
std::optional<SourceStretch> stretch_showing(long first, long behind, const std::vector<CopyStart>& keys,
                                             long pictures) {
  const CopyStart* key = key_at_or_before(keys, first);
  if (!key) return std::nullopt;
  // Pictures shown before a key frame but stored behind it need that key frame too.
  const CopyStart* end = key_behind(keys, first);
  while (end && stored_at(*end) < behind) end = key_behind(keys, end->picture);
  if (!end) return SourceStretch{key->picture, stored_at(*key), pictures, pictures};
  return SourceStretch{key->picture, stored_at(*key), stored_at(*end), stored_at(*end)};
}

}  // namespace

std::optional<std::vector<SourceStretch>> stretches_showing(const std::vector<std::pair<long, long>>& ranges,
                                                            const std::vector<CopyStart>& keys, long pictures) {
  std::vector<SourceStretch> stretches;
  for (auto [first, behind] : ranges) {
    first = std::max(0L, first);
    behind = std::min(behind, pictures);
    if (first >= behind) continue;
    const auto stretch = stretch_showing(first, behind, keys, pictures);
    if (!stretch) return std::nullopt;
    stretches.push_back(*stretch);
  }
  std::sort(stretches.begin(), stretches.end(),
            [](const SourceStretch& a, const SourceStretch& b) { return a.stored < b.stored; });
  std::vector<SourceStretch> joined;
  for (const SourceStretch& stretch : stretches) {
    // Stretches that meet stay apart: each is decoded from its own key frame.
    if (!joined.empty() && stretch.stored < joined.back().behind) {
      joined.back().behind = std::max(joined.back().behind, stretch.behind);
      joined.back().shown_end = std::max(joined.back().shown_end, stretch.shown_end);
      continue;
    }
    joined.push_back(stretch);
  }
  return joined;
}

std::string stretch_file(const std::string& workingdir, std::size_t index) {
  char name[48];
  std::snprintf(name, sizeof name, "/source_stretch-%03zu.mkv", index + 1);
  return workingdir + name;
}

void name_single_stretch(const std::string& workingdir, std::size_t stretches) {
  const std::filesystem::path single = workingdir + "/" + SOURCE_STRETCH;
  std::error_code ec;
  if (stretches == 1 && std::filesystem::is_regular_file(single, ec))
    std::filesystem::rename(single, stretch_file(workingdir, 0), ec);
}

std::optional<StretchPlace> stretch_place(const std::vector<SourceStretch>& stretches, long first, long behind) {
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    const SourceStretch& stretch = stretches[i];
    if (stretch.key <= first && behind <= stretch.shown_end) return StretchPlace{i, first - stretch.key};
  }
  return std::nullopt;
}

}  // namespace bw
