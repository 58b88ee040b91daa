#pragma once
// How the re-encoded pieces of a cut are encoded: the ffmpeg engine's words and
// the messages of recordings that cannot be cut.
#include <string>
#include <vector>

#include "cutting/media/h264_key_pictures.h"

namespace bw {

inline constexpr const char* FORMAT_NOT_SUPPORTED =
    "Format nicht unterstützt (Nur MP4 H264, HQ H264, HD H264 und AVI H263 sind möglich).";
inline constexpr const char* ENGINE_NOT_SUPPORTED = "Keine unterstützte Render-Engine zum Kodieren eingestellt";

// "Unbekannte Kodierung entdeckt (Codec Core = 148). Datei kann nicht geschnitten werden."
std::string codec_core_message(const std::string& core);

// The ffmpeg engine's words from mediainfo's report lines: the profile and level
// of every "Format profile" line, then libx264 with the x264 options of the
// ffmpeg_*_x264_options setting (its words joined by ":", empty words dropped).
std::vector<std::string> ffmpeg_codec_words(const std::vector<std::string>& report_lines,
                                            const std::vector<std::string>& x264_option_words);

// The encoder words of a re-encoded H.264 piece (x264's, or ffmpeg's with
// libx264) kept within what the copies' parameter sets let a decoder hold: no
// more reference frames, b-pyramid's counted in as x264 counts them, and no
// higher level. A decoder that holds more of a piece's pictures than a copy
// behind it allows drops one at the joint.
std::vector<std::string> within_copy_limits(std::vector<std::string> codec, bool x264_engine,
                                            const SequenceLimits& limits);
// The same for a piece right before a copy from a key frame that is no IDR picture:
// coded in the fixed pattern of `bframes` (Piece::pattern_bframes), so that its
// length alone tells the frame_num of its last pictures (see reencoded_piece_fits).
std::vector<std::string> numbered_by_length(std::vector<std::string> codec, bool x264_engine, unsigned bframes);

}  // namespace bw
