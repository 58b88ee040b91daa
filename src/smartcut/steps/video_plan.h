#pragma once
// The plan of a cut's kept parts.
#include <cstdint>
#include <utility>
#include <vector>

#include "frame/result.h"

namespace bw {

inline constexpr const char* CUTLIST_DOES_NOT_FIT =
    "Cutlist oder zu schneidende Datei passen nicht zusammen oder sind fehlerhaft.";
// A part of the cutlist that reaches past the last of the recording's `pictures`
// is refused before anything is encoded: named by its number, its pictures and
// the recording's length.
Status parts_within_recording(const std::vector<std::pair<std::int64_t, std::int64_t>>& parts, long pictures);

}  // namespace bw
