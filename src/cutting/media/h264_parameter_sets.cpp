#include "cutting/media/h264_parameter_sets.h"

#include <cstdint>
#include <algorithm>
#include <fstream>

#include "cutting/media/bit_reader.h"
#include "cutting/media/matroska.h"

namespace bw {

namespace {

// mkvmerge, x264 and ffmpeg write the track headers within the first few
// kilobytes; codec data found nowhere in this counts as unknown.
constexpr std::size_t HEAD_BYTES = 64 * 1024;

// Whether an H.264 frame stored with `length_size`-byte NAL lengths starts with
// a sequence and a picture parameter set before its first slice.
bool starts_with_parameter_sets(std::string_view frame, std::size_t length_size) {
  bool sps = false, pps = false;
  for (std::size_t at = 0; at + length_size < frame.size();) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < length_size; ++i) length = length << 8 | static_cast<unsigned char>(frame[at + i]);
    const int type = static_cast<unsigned char>(frame[at + length_size]) & 0x1F;
    if (type == 7) sps = true;
    if (type == 8) pps = true;
    if ((type >= 1 && type <= 5) || (sps && pps)) break;
    at += length_size + length;
  }
  return sps && pps;
}

// Reads the bits of a NAL unit's payload, emulation prevention bytes (00 00 03) left out.
class NalBits {
 public:
  explicit NalBits(const std::string& nal) : payload_(nal_payload(nal)), reader_(payload_) {}
  NalBits(const NalBits&) = delete;
  NalBits& operator=(const NalBits&) = delete;
  std::optional<unsigned> bits(int count) { return reader_.bits(count); }
  std::optional<unsigned> ue() { return reader_.ue(); }

 private:
  std::string payload_;
  BitReader reader_;
};

constexpr int SPS_TYPE = 7;
constexpr int PPS_TYPE = 8;

// Adds an SPS or PPS, whichever `type` says, under its id; false when the NAL unit
// is not of that type or its id cannot be read.
bool add_parameter_set_of_type(ParameterSets& sets, const std::string& nal, int type) {
  if (nal.empty() || (static_cast<unsigned char>(nal[0]) & 0x1F) != type) return false;
  NalBits bits(nal);
  // An SPS names its id behind profile, constraint flags and level; a PPS first.
  if (type == SPS_TYPE && !bits.bits(24)) return false;
  const auto id = bits.ue();
  if (!id || *id > (type == SPS_TYPE ? 31u : 255u)) return false;
  (type == SPS_TYPE ? sets.sequence : sets.picture)[*id] = nal;
  return true;
}

}  // namespace

bool is_parameter_set(std::string_view nal) {
  if (nal.empty()) return false;
  const int type = static_cast<unsigned char>(nal[0]) & 0x1F;
  return type == SPS_TYPE || type == PPS_TYPE;
}

bool add_parameter_set(ParameterSets& sets, const std::string& nal) {
  return is_parameter_set(nal) && add_parameter_set_of_type(sets, nal, static_cast<unsigned char>(nal[0]) & 0x1F);
}

bool holds_all(const ParameterSets& held, const ParameterSets& wanted) {
  const auto holds = [](const auto& table, const auto& entries) {
    return std::all_of(entries.begin(), entries.end(), [&table](const auto& entry) {
      const auto found = table.find(entry.first);
      return found != table.end() && found->second == entry.second;
    });
  };
  return holds(held.sequence, wanted.sequence) && holds(held.picture, wanted.picture);
}

std::optional<ParameterSets> parameter_sets_of_record(const std::string& record) {
  // version 1, profile, compatibility, level, length size, then the counted SPS and PPS with 16-bit lengths
  if (record.size() < 6 || record[0] != 1) return std::nullopt;
  ParameterSets sets;
  std::size_t at = 5;
  for (const int type : {SPS_TYPE, PPS_TYPE}) {
    if (at >= record.size()) return std::nullopt;
    const unsigned count = static_cast<unsigned char>(record[at++]) & (type == SPS_TYPE ? 0x1F : 0xFF);
    for (unsigned i = 0; i < count; ++i) {
      if (at + 2 > record.size()) return std::nullopt;
      const std::size_t length =
          static_cast<std::size_t>(static_cast<unsigned char>(record[at]) << 8 | static_cast<unsigned char>(record[at + 1]));
      at += 2;
      if (at + length > record.size()) return std::nullopt;
      const std::string nal = record.substr(at, length);
      at += length;
      if (!add_parameter_set_of_type(sets, nal, type)) return std::nullopt;
    }
  }
  if (sets.sequence.empty() || sets.picture.empty()) return std::nullopt;
  return sets;
}

PieceHead read_piece_head(const std::string& head) {
  PieceHead piece;
  const auto track = matroska::first_track_entry(head);
  if (!track || !track->codec_private) return piece;
  piece.codec_data = std::string(*track->codec_private);
  piece.sets = parameter_sets_of_record(*piece.codec_data);
  // An AVC configuration record: version 1, then the NAL length size in the low bits of byte 4.
  const std::string& record = *piece.codec_data;
  if (record.size() < 5 || record[0] != 1) return piece;
  const auto frame = matroska::first_frame(head);
  piece.sets_in_band = frame && starts_with_parameter_sets(*frame, (static_cast<unsigned char>(record[4]) & 3) + 1);
  return piece;
}

PieceHead read_piece_head_of_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string head(HEAD_BYTES, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return read_piece_head(head);
}

}  // namespace bw
