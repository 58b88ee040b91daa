#include "cutting/media/picture_list.h"

#include <algorithm>
#include <array>

#include "cutting/media/picture_hash.h"
#include "cutting/media/start_codes.h"

namespace bw {

// ------------------------------------------------------------ the codecs

namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  return out;
}

Result<VideoCodec> codec_of_fourcc(std::string_view fourcc, std::string_view extra) {
  static constexpr std::array<std::string_view, 5> H264{"H264", "X264", "AVC1", "DAVC", "VSSH"};
  static constexpr std::array<std::string_view, 10> MPEG4{"DIVX", "DX50", "XVID", "FMP4", "MP4V",
                                                          "M4S2", "MP4S", "3IV2", "RMP4", "UMP4"};
  const std::string code = upper(fourcc);
  if (std::find(H264.begin(), H264.end(), code) != H264.end())
    return Result<VideoCodec>::ok({Framing::start_codes, 4, {}, ParameterSets{}});
  if (std::find(MPEG4.begin(), MPEG4.end(), code) != MPEG4.end())
    return Result<VideoCodec>::ok({Framing::mpeg4, 4, std::string(extra), std::nullopt});
  return Result<VideoCodec>::fail("das Videoformat " + printable(fourcc) + " wird nicht unterstützt");
}

// The NAL length size of an AVC configuration record.
Result<VideoCodec> codec_of_avc_record(std::string_view record) {
  if (record.size() < 5 || record[0] != 1)
    return Result<VideoCodec>::fail("die H.264-Konfiguration (avcC) ist nicht lesbar");
  return Result<VideoCodec>::ok({Framing::nal_lengths, (static_cast<unsigned char>(record[4]) & 3u) + 1u, {},
                                 parameter_sets_of_record(std::string(record))});
}

Result<VideoCodec> codec_of_matroska(std::string_view codec_id, std::string_view codec_private) {
  if (codec_id == "V_MPEG4/ISO/AVC") return codec_of_avc_record(codec_private);
  if (codec_id == "V_MPEG4/ISO/ASP" || codec_id == "V_MPEG4/ISO/SP" || codec_id == "V_MPEG4/ISO/AP")
    return Result<VideoCodec>::ok({Framing::mpeg4, 4, std::string(codec_private), std::nullopt});
  if (codec_id == "V_MS/VFW/FOURCC") {
    // A BITMAPINFOHEADER: the code at 16, codec data behind its 40 bytes.
    if (codec_private.size() < 40)
      return Result<VideoCodec>::fail("die Beschreibung der Videospur ist zu kurz (VfW-Kopf)");
    return codec_of_fourcc(codec_private.substr(16, 4), codec_private.substr(40));
  }
  return Result<VideoCodec>::fail("das Videoformat " + printable(codec_id) + " wird nicht unterstützt");
}

// ---------------------------------------------------------- the pictures

// Slices only: a cut adds parameter sets in-band and may drop SEI. The sets are
// kept beside, in front of the picture they come before.
struct PictureList::Slices {
  // A slice header with the longest fields a picture's shape needs fits in these.
  static constexpr std::size_t SLICE_HEAD_BYTES = 64;

  std::vector<std::string>& sets;
  UnitsHash hash = {};
  bool any = false;
  std::string first_head = {};  // of the first slice
  void add(std::string_view nal) {
    nal = without_trailing_zeros(nal);
    if (nal.empty()) return;
    const int type = static_cast<unsigned char>(nal[0]) & 0x1F;
    if (is_parameter_set(nal)) sets.emplace_back(nal);
    if (type < 1 || type > 5) return;
    hash.add(nal);
    if (!any) first_head = nal.substr(0, SLICE_HEAD_BYTES);
    any = true;
  }
};

PictureList::PictureList(VideoCodec codec, PacketPass* pass) : codec_(std::move(codec)), pass_(pass) {
  if (codec_.framing == Framing::mpeg4) vop_clock_ = vop_clock(codec_.codec_data);
  if (codec_.sets) held_ = *codec_.sets;
  if (pass_) pass_->codec(codec_.framing, codec_.sets);
}

Status PictureList::add(std::string_view packet, const PacketStamp& stamp) {
  // An empty packet is no frame: mkvmerge's frame count and ffmpeg's packets leave it out.
  if (packet.empty()) return Status::ok();
  const std::size_t index = packets_++;
  units_.clear();
  keep_units_ = pass_ && stamp.key;
  Status added = Status::ok();
  switch (codec_.framing) {
    case Framing::nal_lengths:
      added = add_nal_lengths(packet, index);
      break;
    case Framing::start_codes:
      add_start_codes(packet, index);
      break;
    case Framing::mpeg4:
      added = add_mpeg4(packet, index);
      break;
  }
  if (added && pass_) added = pass_->packet(stamp, units_);
  return added;
}

void PictureList::push(const Slices& slices, std::size_t index) {
  if (!slices.any) return;
  for (const std::string& set : pending_sets_) add_parameter_set(held_, set);
  const std::optional<PictureShape> shape = picture_shape(slices.first_head, held_);
  pictures_.push_back({index, slices.hash.value(), std::move(pending_sets_), shape});
  pending_sets_.clear();
}

Status PictureList::add_nal_lengths(std::string_view packet, std::size_t index) {
  const std::size_t n = codec_.length_size;
  Slices slices{pending_sets_};
  for (std::size_t at = 0; at < packet.size();) {
    if (packet.size() - at < n) {
      if (without_trailing_zeros(packet.substr(at)).empty()) break;  // padding
      return Status::fail("das Video ist ab Paket " + std::to_string(index) +
                          " beschädigt (unvollständige NAL-Länge)");
    }
    std::size_t length = 0;
    for (std::size_t i = 0; i < n; ++i) length = length << 8 | static_cast<unsigned char>(packet[at + i]);
    at += n;
    if (length > packet.size() - at)
      return Status::fail("das Video ist ab Paket " + std::to_string(index) +
                          " beschädigt (eine NAL-Einheit ragt über das Paketende)");
    slices.add(packet.substr(at, length));
    if (keep_units_) units_.push_back(packet.substr(at, length));
    at += length;
  }
  push(slices, index);
  return Status::ok();
}

void PictureList::add_start_codes(std::string_view packet, std::size_t index) {
  Slices slices{pending_sets_};
  for (const StartCodeUnit& unit : start_code_units(packet)) {
    slices.add(unit.payload());
    if (keep_units_) units_.push_back(unit.payload());
  }
  push(slices, index);
}

Status PictureList::add_mpeg4(std::string_view packet, std::size_t index) {
  for (const StartCodeUnit& unit : start_code_units(packet)) {
    const std::optional<unsigned char> code = unit.code();
    if (!code) continue;
    if (*code >= 0x20 && *code <= 0x2F) {
      vop_clock_ = vop_clock(unit.bytes);  // a header out of range leaves the VOPs behind it unreadable
    } else if (*code == 0xB6) {
      if (!vop_clock_)
        return Status::fail("das Video ist ab Paket " + std::to_string(index) +
                            " beschädigt (ein MPEG-4-Bild ohne Kopf davor)");
      if (first_vop_kind(unit.bytes, *vop_clock_) == 'N') continue;  // a placeholder for a packed B-frame
      pictures_.push_back({index, hash_bytes(without_trailing_zeros(unit.bytes)), {}});
    }
  }
  return Status::ok();
}

}  // namespace bw
