#pragma once
// The codec data (CodecPrivate) of a Matroska file's first track, read from
// the file's headers: for H.264 the parameter sets a decoder starts with.
#include <optional>
#include <string>

namespace bw {

// Nothing when the file cannot be read or its first track carries no codec data.
std::optional<std::string> first_track_codec_data(const std::string& path);

// The same from the file's leading bytes, as far as they reach.
std::optional<std::string> first_track_codec_data_of(const std::string& head);

}  // namespace bw
