#pragma once
// What the head of a Matroska video piece tells about its H.264 parameter sets:
// the codec data (CodecPrivate) a decoder starts with, and whether the first
// frame carries its own sets in-band.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace bw {

// H.264 parameter sets as a decoder holds them: each whole NAL unit under the
// id that slices (PPS) and picture parameter sets (SPS) name it by.
struct ParameterSets {
  std::map<unsigned, std::string> sequence;  // SPS by seq_parameter_set_id
  std::map<unsigned, std::string> picture;   // PPS by pic_parameter_set_id
  bool operator==(const ParameterSets&) const = default;
};

struct PieceHead {
  std::optional<std::string> codec_data;  // of the first track; nothing when not found
  bool sets_in_band = false;              // the first frame starts with an SPS and a PPS
  std::optional<ParameterSets> sets;      // those of the codec data; nothing when it cannot be read
};

// Whether a NAL unit is an SPS or a PPS.
bool is_parameter_set(std::string_view nal);
// Adds an SPS or PPS NAL unit under its id; false for other units or an unreadable id.
bool add_parameter_set(ParameterSets& sets, const std::string& nal);
// Whether `held` has every set of `wanted` under the same id with the same bytes.
bool holds_all(const ParameterSets& held, const ParameterSets& wanted);
// The sets of an AVC configuration record; nothing when it is none or one cannot be read.
std::optional<ParameterSets> parameter_sets_of_record(const std::string& record);

// From the file's leading bytes, as far as they reach.
PieceHead read_piece_head(const std::string& head);
// From a file; an unreadable file tells nothing.
PieceHead read_piece_head_of_file(const std::string& path);

}  // namespace bw
