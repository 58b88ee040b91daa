#pragma once
// The video pieces of a cut: the encoders of the re-encoded ones and the copy
// split of the copied ones.
#include <string>

namespace bw {

inline constexpr const char* NO_RENDER_ENGINE = "Render Engine nicht vorhanden";
inline constexpr const char* STRUCTURE_NOT_READ =
    "Aufbau des Videos konnte nicht gelesen werden. Ein framegenauer Schnitt ist nicht möglich.";
inline constexpr const char* BEGINS_INSIDE_A_GOP =
    "Die Aufnahme beginnt mitten in einer Bildgruppe: ihre ersten Bilder beziehen sich auf Bilder, die sie nicht "
    "enthält, und kein Player zeigt sie. Die Bildnummern der Cutlist lassen sich darum nicht sicher zuordnen; ein "
    "framegenauer Schnitt ist nicht möglich.";

// The one index file of a cut's x264 runs, in the working folder.
inline constexpr const char* X264_INDEX = "x264.index";
// Whether x264 reads `index_file`, made of `indexed_file`, when it encodes from
// `source`, instead of indexing the source once more and writing it anew.
bool x264_takes_index(const std::string& index_file, const std::string& indexed_file, const std::string& source);

inline constexpr const char* LEADING_NOT_DROPPED =
    "Ein kopiertes Stück ließ sich nicht ohne die Bilder schreiben, die nach seinem Keyframe gespeichert sind, aber "
    "vor ihm gezeigt werden (Bilder der GOP davor).";

}  // namespace bw
