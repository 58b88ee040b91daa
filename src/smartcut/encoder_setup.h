#pragma once
// How the re-encoded pieces of a cut are encoded: the ffmpeg engine's words and
// the messages of recordings that cannot be cut.
#include <string>
#include <vector>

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

}  // namespace bw
