#include "cutting/media/coded_pictures.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>

#include "frame/file_window.h"
#include "frame/files.h"
#include "frame/text.h"
#include "cutting/media/ebml.h"
#include "cutting/media/mpeg4_video.h"

namespace bw {

namespace {

using Pictures = Result<CodedVideo>;

// ---------------------------------------------------------------- hashing

constexpr std::uint64_t P1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t P2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t P3 = 0x165667B19E3779F9ULL;

std::uint64_t rotl(std::uint64_t x, int r) { return x << r | x >> (64 - r); }

std::uint64_t word_at(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// One in, one out: for a fixed state every word gives another state, and the
// other way round, so a single changed word always shows in the result.
std::uint64_t step(std::uint64_t state, std::uint64_t word) { return rotl(state + word * P2, 31) * P1; }

std::uint64_t finish(std::uint64_t h) {
  h ^= h >> 33;
  h *= P2;
  h ^= h >> 29;
  h *= P3;
  return h ^ (h >> 32);
}

// --------------------------------------------------------------- the file

// Packets, track headers and movie headers larger than this are broken data,
// not something to allocate.
constexpr std::uint64_t LARGEST_PART = 256ULL * 1024 * 1024;

// Four megabytes a read: a walk over every packet reads each byte once.
constexpr std::size_t WINDOW = 4 * 1024 * 1024;

std::string cut_short(std::uint64_t at) {
  return "die Datei ist abgeschnitten oder beschädigt (bei Byte " + std::to_string(at) + ")";
}

// ---------------------------------------------------------- the pictures

struct VideoCodec {
  Framing framing = Framing::start_codes;
  std::size_t length_size = 4;  // bytes of a NAL length prefix
  std::string codec_data;       // where MPEG-4 layer headers may stand
  std::optional<ParameterSets> sets;  // H.264: those of the codec data
};

constexpr std::size_t npos = std::string_view::npos;

// Where the next start code 00 00 01 begins at or after `from`: a jump to each
// 01 byte, which compressed data holds about once in 256.
std::size_t start_code(std::string_view data, std::size_t from) {
  for (std::size_t at = from + 2; at < data.size();) {
    const void* one = std::memchr(data.data() + at, 1, data.size() - at);
    if (!one) return npos;
    at = static_cast<std::size_t>(static_cast<const char*>(one) - data.data());
    if (data[at - 1] == 0 && data[at - 2] == 0) return at - 2;
    ++at;
  }
  return npos;
}

// Zero bytes behind a unit belong to the framing (a four-byte start code, trailing
// zeros): a NAL unit ends with a stop bit, a VOP with stuffing that is never zero.
std::string_view without_trailing_zeros(std::string_view unit) {
  while (!unit.empty() && unit.back() == 0) unit.remove_suffix(1);
  return unit;
}

// Collects the pictures of the packets in stored order.
class PictureList {
 public:
  PictureList(VideoCodec codec, PacketPass* pass) : codec_(std::move(codec)), pass_(pass) {
    if (codec_.framing == Framing::mpeg4) vop_clock_ = vop_clock(codec_.codec_data);
    if (codec_.sets) held_ = *codec_.sets;
    if (pass_) pass_->codec(codec_.framing, codec_.sets);
  }

  Status add(std::string_view packet, const PacketStamp& stamp = {}) {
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
  CodedVideo take() { return {std::move(pictures_), std::move(codec_.sets)}; }

 private:
  // A slice header with the longest fields a picture's shape needs fits in these.
  static constexpr std::size_t SLICE_HEAD_BYTES = 64;

  // Slices only: a cut adds parameter sets in-band and may drop SEI. The sets are
  // kept beside, in front of the picture they come before.
  struct Slices {
    std::vector<std::string>& sets;
    std::uint64_t hash = 0;
    bool any = false;
    std::string first_head = {};  // of the first slice
    void add(std::string_view nal) {
      nal = without_trailing_zeros(nal);
      if (nal.empty()) return;
      const int type = static_cast<unsigned char>(nal[0]) & 0x1F;
      if (is_parameter_set(nal)) sets.emplace_back(nal);
      if (type < 1 || type > 5) return;
      hash = step(hash, hash_bytes(nal));
      if (!any) first_head = nal.substr(0, SLICE_HEAD_BYTES);
      any = true;
    }
  };

  void push(const Slices& slices, std::size_t index) {
    if (!slices.any) return;
    for (const std::string& set : pending_sets_) add_parameter_set(held_, set);
    const std::optional<PictureShape> shape = picture_shape(slices.first_head, held_);
    pictures_.push_back({index, finish(slices.hash), std::move(pending_sets_), shape});
    pending_sets_.clear();
  }

  Status add_nal_lengths(std::string_view packet, std::size_t index) {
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

  void add_start_codes(std::string_view packet, std::size_t index) {
    Slices slices{pending_sets_};
    for (std::size_t at = start_code(packet, 0); at != npos;) {
      const std::size_t next = start_code(packet, at + 3);
      const std::string_view unit = packet.substr(at + 3, (next == npos ? packet.size() : next) - (at + 3));
      slices.add(unit);
      if (keep_units_) units_.push_back(unit);
      at = next;
    }
    push(slices, index);
  }

  Status add_mpeg4(std::string_view packet, std::size_t index) {
    for (std::size_t at = start_code(packet, 0); at != npos;) {
      const std::size_t next = start_code(packet, at + 3);
      const std::string_view unit = packet.substr(at, (next == npos ? packet.size() : next) - at);
      at = next;
      if (unit.size() < 4) continue;
      const unsigned code = static_cast<unsigned char>(unit[3]);
      if (code >= 0x20 && code <= 0x2F) {
        vop_clock_ = vop_clock(unit);  // a header out of range leaves the VOPs behind it unreadable
      } else if (code == 0xB6) {
        if (!vop_clock_)
          return Status::fail("das Video ist ab Paket " + std::to_string(index) +
                              " beschädigt (ein MPEG-4-Bild ohne Kopf davor)");
        if (first_vop_kind(unit, *vop_clock_) == 'N') continue;  // a placeholder for a packed B-frame
        pictures_.push_back({index, hash_bytes(without_trailing_zeros(unit)), {}});
      }
    }
    return Status::ok();
  }

  VideoCodec codec_;
  PacketPass* pass_;
  bool keep_units_ = false;
  std::vector<std::string_view> units_;  // of the packet being added, for the pass
  std::optional<VopClock> vop_clock_;
  std::size_t packets_ = 0;
  std::vector<CodedPicture> pictures_;
  std::vector<std::string> pending_sets_;  // of packets without a picture yet
  ParameterSets held_;                     // H.264: as a decoder holds them, from the codec data on
};

// ------------------------------------------------------------ the codecs

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  return out;
}

// The four-character codes of AVI and Matroska's VfW mode.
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

// --------------------------------------------------------------- Matroska

constexpr std::uint32_t CODEC_ID = 0x86;
constexpr std::uint32_t CONTENT_ENCODINGS = 0x6D80;
using ebml::element_at;
using ebml::FileElement;

struct MatroskaVideo {
  std::uint64_t number = 0;
  VideoCodec codec;
};

struct TrackEntry {
  std::uint64_t number = 0;
  std::uint64_t type = 0;
  std::string_view codec_id;
  std::string_view codec_private;
  bool encoded = false;  // compressed or encrypted frames
};

TrackEntry read_track_entry(std::string_view entry) {
  TrackEntry track;
  for (std::size_t at = 0; at < entry.size();) {
    const auto child = ebml::read_element(entry, at, entry.size());
    if (!child || child->unknown_size || child->end > entry.size()) break;
    const std::string_view content = entry.substr(child->data, child->end - child->data);
    if (child->id == ebml::TRACK_NUMBER) track.number = ebml::read_unsigned(content).value_or(0);
    if (child->id == ebml::TRACK_TYPE) track.type = ebml::read_unsigned(content).value_or(0);
    if (child->id == CODEC_ID) track.codec_id = without_trailing_zeros(content);
    if (child->id == ebml::CODEC_PRIVATE) track.codec_private = content;
    if (child->id == CONTENT_ENCODINGS) track.encoded = true;
    at = child->end;
  }
  return track;
}

// The first video track of the track list.
Result<MatroskaVideo> video_of_tracks(std::string_view tracks) {
  for (std::size_t at = 0; at < tracks.size();) {
    const auto entry = ebml::read_element(tracks, at, tracks.size());
    if (!entry || entry->unknown_size || entry->end > tracks.size()) break;
    at = entry->end;
    if (entry->id != ebml::TRACK_ENTRY) continue;
    const TrackEntry track = read_track_entry(tracks.substr(entry->data, entry->end - entry->data));
    if (track.type != 1) continue;
    if (track.encoded)
      return Result<MatroskaVideo>::fail("die Videospur ist komprimiert oder verschlüsselt gespeichert");
    auto codec = codec_of_matroska(track.codec_id, track.codec_private);
    if (!codec) return Result<MatroskaVideo>::fail(codec.error);
    return Result<MatroskaVideo>::ok({track.number, std::move(*codec)});
  }
  return Result<MatroskaVideo>::fail("die Datei hat keine Videospur");
}

class MatroskaWalk {
 public:
  MatroskaWalk(FileWindow& file, MatroskaPass* beside, PacketPass* packets)
      : file_(file), beside_(beside), packets_(packets) {}

  Pictures run() {
    const auto header = element_at(file_, 0, file_.size());
    if (!header || header->id != ebml::HEADER || header->unknown_size)
      return Pictures::fail("der Dateikopf ist nicht lesbar (Matroska)");
    const auto segment = element_at(file_, header->end, UINT64_MAX);
    if (!segment || segment->id != ebml::SEGMENT)
      return Pictures::fail("die Datei ist beschädigt (kein Matroska-Segment)");
    if (!segment->unknown_size && segment->end > file_.size()) return Pictures::fail(cut_short(file_.size()));
    const std::uint64_t end = std::min(segment->end, file_.size());
    for (std::uint64_t at = segment->data; at < end;) {
      const auto element = element_at(file_, at, end);
      if (!element) return Pictures::fail(cut_short(at));
      if (beside_) beside_->segment_child(file_, *element);
      const auto next = top_level(*element, end);
      if (!next) return Pictures::fail(next.error);
      at = *next;
    }
    if (!list_) return Pictures::fail("die Datei hat keine Videobilder");
    if (beside_) beside_->segment_walked(file_);
    return Pictures::ok(list_->take());
  }

 private:
  // Where the walk goes on behind a top-level element.
  Result<std::uint64_t> top_level(const FileElement& element, std::uint64_t segment_end) {
    using Next = Result<std::uint64_t>;
    if (element.id == ebml::TRACKS && !element.unknown_size && !video_) {
      if (element.end - element.data > LARGEST_PART) return Next::fail("die Spurliste ist zu groß");
      const auto tracks = file_.bytes(element.data, static_cast<std::size_t>(element.end - element.data));
      if (!tracks) return Next::fail(cut_short(element.data));
      auto video = video_of_tracks(*tracks);
      if (!video) return Next::fail(video.error);
      video_ = std::move(*video);
      list_.emplace(video_->codec, packets_);
      return Next::ok(element.end);
    }
    if (element.id == ebml::CLUSTER) {
      if (!video_) return Next::fail("die Spurliste fehlt vor den Bildern (vor dem ersten Cluster)");
      return cluster(element, segment_end);
    }
    if (element.unknown_size)
      return Next::fail("die Datei ist ab Byte " + std::to_string(element.data) +
                        " nicht lesbar (Matroska-Element ohne Größe)");
    return Next::ok(element.end);
  }

  Result<std::uint64_t> cluster(const FileElement& cluster, std::uint64_t segment_end) {
    using Next = Result<std::uint64_t>;
    std::uint64_t at = cluster.data;
    cluster_time_ = 0;
    while (at < cluster.end) {
      const auto child = element_at(file_, at, cluster.end);
      if (!child) return Next::fail(cut_short(at));
      if (cluster.unknown_size && ebml::is_top_level(child->id)) return Next::ok(at);
      if (child->unknown_size)
        return Next::fail("die Datei ist ab Byte " + std::to_string(at) +
                          " nicht lesbar (Matroska-Element ohne Größe)");
      // The whole element in the window, so that what walks beside reads it there, not once more.
      if (beside_ && child->end - at <= LARGEST_PART) file_.bytes(at, static_cast<std::size_t>(child->end - at));
      Status done = Status::ok();
      if (child->id == ebml::CLUSTER_TIMESTAMP) done = cluster_time(*child);
      if (child->id == ebml::SIMPLE_BLOCK) done = block(*child, std::nullopt);
      if (child->id == ebml::BLOCK_GROUP) done = block_group(*child);
      if (!done) return Next::fail(done.error);
      if (beside_) beside_->cluster_child(file_, *child);
      at = child->end;
    }
    return Next::ok(std::min(cluster.end, segment_end));
  }

  Status cluster_time(const FileElement& element) {
    if (element.end - element.data > 8) return Status::ok();  // no number: its blocks keep their own times
    const auto content = file_.bytes(element.data, static_cast<std::size_t>(element.end - element.data));
    if (!content) return Status::fail(cut_short(element.data));
    cluster_time_ = ebml::read_unsigned(*content).value_or(0);
    return Status::ok();
  }

  // A block in a group is a key frame where it refers to no other.
  Status block_group(const FileElement& group) {
    std::optional<FileElement> found;
    bool refers = false;
    for (std::uint64_t at = group.data; at < group.end;) {
      const auto child = element_at(file_, at, group.end);
      if (!child || child->unknown_size) return Status::fail(cut_short(at));
      if (child->id == ebml::BLOCK && !found) found = *child;
      if (child->id == ebml::REFERENCE_BLOCK) refers = true;
      at = child->end;
    }
    return found ? block(*found, !refers) : Status::ok();
  }

  // `key`: from the group; a simple block flags it itself.
  Status block(const FileElement& block, std::optional<bool> key) {
    const auto head = file_.head(block.data, std::min<std::uint64_t>(ebml::LONGEST_HEADER, block.end - block.data));
    if (!head) return Status::fail(cut_short(block.data));
    std::size_t at = 0;
    const auto track = ebml::read_vint(*head, at, false);
    if (!track || head->size() < at + 3)
      return Status::fail("die Datei ist ab Byte " + std::to_string(block.data) +
                          " beschädigt (Matroska-Block nicht lesbar)");
    if (*track != video_->number) return Status::ok();
    if (static_cast<unsigned char>((*head)[at + 2]) & 0x06)
      return Status::fail("Videoblöcke mit mehreren Bildern (Lacing) werden nicht unterstützt");
    const auto relative = static_cast<std::int16_t>(static_cast<unsigned char>((*head)[at]) << 8 |
                                                    static_cast<unsigned char>((*head)[at + 1]));
    const PacketStamp stamp{static_cast<std::int64_t>(cluster_time_) + relative,
                            key.value_or((static_cast<unsigned char>((*head)[at + 2]) & 0x80) != 0)};
    const std::uint64_t data = block.data + at + 3;
    if (block.end - data > LARGEST_PART) return Status::fail("ein Videoblock ist zu groß");
    const auto packet = file_.bytes(data, static_cast<std::size_t>(block.end - data));
    if (!packet) return Status::fail(cut_short(data));
    return list_->add(*packet, stamp);
  }

  FileWindow& file_;
  MatroskaPass* beside_;
  PacketPass* packets_;
  std::uint64_t cluster_time_ = 0;
  std::optional<MatroskaVideo> video_;
  std::optional<PictureList> list_;
};

// ---------------------------------------------------------------- MP4/MOV

std::uint32_t be32(std::string_view in, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(in[at + i]);
  return value;
}

std::uint64_t be64(std::string_view in, std::size_t at) {
  return static_cast<std::uint64_t>(be32(in, at)) << 32 | be32(in, at + 4);
}

struct BoxHeader {
  std::string_view type;
  std::uint64_t header = 0;  // bytes of size and type
  std::uint64_t size = 0;    // of the whole box; 0 for one reaching to the end of its parent
};

// A box header at the start of `in`; nothing when it is not whole there.
std::optional<BoxHeader> box_header(std::string_view in) {
  if (in.size() < 8) return std::nullopt;
  BoxHeader box{in.substr(4, 4), 8, be32(in, 0)};
  if (box.size == 1) {
    if (in.size() < 16) return std::nullopt;
    box.header = 16;
    box.size = be64(in, 8);
  }
  if (box.size != 0 && box.size < box.header) return std::nullopt;
  return box;
}

// The content of the first child box of `type` in `in` (a box's content held in memory).
std::optional<std::string_view> child_box(std::string_view in, std::string_view type) {
  for (std::size_t at = 0; at < in.size();) {
    const auto box = box_header(in.substr(at));
    if (!box) return std::nullopt;
    const std::uint64_t size = box->size == 0 ? in.size() - at : box->size;
    if (size > in.size() - at) return std::nullopt;
    if (box->type == type)
      return in.substr(at + static_cast<std::size_t>(box->header), static_cast<std::size_t>(size - box->header));
    at += static_cast<std::size_t>(size);
  }
  return std::nullopt;
}

// A chain of boxes down from `in`, e.g. {"mdia", "minf", "stbl"}.
std::optional<std::string_view> box_path(std::string_view in, std::initializer_list<std::string_view> types) {
  std::optional<std::string_view> at = in;
  for (const std::string_view type : types) {
    at = child_box(*at, type);
    if (!at) return std::nullopt;
  }
  return at;
}

// Where the samples of a track lie, as its sample table says.
struct SampleTable {
  std::uint32_t fixed_size = 0;  // of every sample; 0 when `sizes` lists them
  std::uint32_t count = 0;
  std::string_view sizes;        // four bytes a sample
  std::string_view chunks;       // chunk offsets
  std::size_t offset_bytes = 4;  // 8 for co64
  std::string_view runs;         // stsc: first chunk, samples per chunk, description
  std::string_view durations;    // stts: sample count, duration
  std::string_view shifts;       // ctts: sample count, offset from decoding to showing
  std::optional<std::string_view> sync;  // stss: the key samples, counted from 1; all where missing
  std::string_view partial_sync;         // stps: more key samples, as ffmpeg takes them
};

// The entries of a full box with a count: `width` bytes each behind version, flags and count.
std::string_view table_entries(std::optional<std::string_view> box, std::size_t width) {
  if (!box || box->size() < 8) return {};
  return box->substr(8, std::min<std::size_t>(be32(*box, 4), (box->size() - 8) / width) * width);
}

Result<SampleTable> sample_table(std::string_view stbl) {
  using Table = Result<SampleTable>;
  SampleTable table;
  const auto stsz = child_box(stbl, "stsz");
  if (!stsz || stsz->size() < 12) return Table::fail("die Größen der Videopakete (stsz) fehlen");
  table.fixed_size = be32(*stsz, 4);
  table.count = be32(*stsz, 8);
  if (table.fixed_size == 0) {
    table.sizes = stsz->substr(12);
    if (table.sizes.size() / 4 < table.count)
      return Table::fail("die Größen der Videopakete sind unvollständig (stsz zu kurz)");
  }
  auto offsets = child_box(stbl, "stco");
  if (!offsets) {
    offsets = child_box(stbl, "co64");
    table.offset_bytes = 8;
  }
  if (!offsets || offsets->size() < 8) return Table::fail("die Lage der Videopakete (stco/co64) fehlt");
  table.chunks = offsets->substr(8);
  if (table.chunks.size() / table.offset_bytes < be32(*offsets, 4))
    return Table::fail("die Lage der Videopakete ist unvollständig (stco/co64 zu kurz)");
  table.chunks = table.chunks.substr(0, be32(*offsets, 4) * table.offset_bytes);
  const auto stsc = child_box(stbl, "stsc");
  if (!stsc || stsc->size() < 8 || (stsc->size() - 8) / 12 < be32(*stsc, 4))
    return Table::fail("die Lage der Videopakete ist nicht lesbar (stsc)");
  table.runs = stsc->substr(8, be32(*stsc, 4) * 12);
  if (table.runs.empty() || be32(table.runs, 0) != 1)
    return Table::fail("die Lage der Videopakete ist nicht lesbar (stsc beginnt nicht beim ersten Chunk)");
  table.durations = table_entries(child_box(stbl, "stts"), 8);
  table.shifts = table_entries(child_box(stbl, "ctts"), 8);
  if (const auto stss = child_box(stbl, "stss")) table.sync = table_entries(stss, 4);
  table.partial_sync = table_entries(child_box(stbl, "stps"), 4);
  return Table::ok(table);
}

// The key flags and times of the samples, one after the other in stored order.
class SampleStamps {
 public:
  explicit SampleStamps(const SampleTable& table) : table_(table) {}

  PacketStamp next() {
    ++number_;
    const std::int64_t shown = decoded_ + static_cast<std::int32_t>(run_value(table_.shifts, shift_run_, shift_left_));
    decoded_ += run_value(table_.durations, duration_run_, duration_left_);
    const bool key = !table_.sync || listed(*table_.sync, sync_at_) || listed(table_.partial_sync, partial_at_);
    return {shown, key};
  }

 private:
  // The value of the run the current sample is in, runs of (count, value).
  static std::uint32_t run_value(std::string_view runs, std::size_t& run, std::uint32_t& left) {
    while (left == 0 && run + 8 <= runs.size()) {
      left = be32(runs, run);
      run += 8;
    }
    if (left == 0) return 0;
    --left;
    return be32(runs, run - 4);
  }
  bool listed(std::string_view numbers, std::size_t& at) const {
    while (at + 4 <= numbers.size() && be32(numbers, at) < number_) at += 4;
    return at + 4 <= numbers.size() && be32(numbers, at) == number_;
  }

  const SampleTable& table_;
  std::uint32_t number_ = 0;  // of the current sample, from 1
  std::int64_t decoded_ = 0;
  std::size_t duration_run_ = 0, shift_run_ = 0, sync_at_ = 0, partial_at_ = 0;
  std::uint32_t duration_left_ = 0, shift_left_ = 0;
};

// Calls `sample(offset, size)` for every sample in stored order.
template <class Sample>
Status for_each_sample(const SampleTable& table, Sample&& sample) {
  const std::size_t chunks = table.chunks.size() / table.offset_bytes;
  std::size_t run = 0;
  std::uint32_t done = 0;
  for (std::size_t chunk = 0; chunk < chunks && done < table.count; ++chunk) {
    while (run + 1 < table.runs.size() / 12 && be32(table.runs, (run + 1) * 12) <= chunk + 1) ++run;
    const std::uint32_t in_chunk = be32(table.runs, run * 12 + 4);
    std::uint64_t offset = table.offset_bytes == 8 ? be64(table.chunks, chunk * 8) : be32(table.chunks, chunk * 4);
    for (std::uint32_t k = 0; k < in_chunk && done < table.count; ++k, ++done) {
      const std::uint32_t size = table.fixed_size ? table.fixed_size : be32(table.sizes, done * 4u);
      if (Status added = sample(offset, size); !added) return added;
      offset += size;
    }
  }
  if (done < table.count) return Status::fail("die Lage einiger Videopakete fehlt (stco/stsc)");
  return Status::ok();
}

// The codec of a visual sample entry: its own boxes stand behind 78 bytes of fixed fields.
Result<VideoCodec> codec_of_sample_entry(std::string_view stsd) {
  constexpr std::size_t VISUAL_FIELDS = 78;
  if (stsd.size() < 16) return Result<VideoCodec>::fail("die Beschreibung der Videospur (stsd) fehlt");
  const std::string_view entries = stsd.substr(8);
  const auto entry = box_header(entries);
  if (!entry || entry->size > entries.size() || entry->size < entry->header + VISUAL_FIELDS)
    return Result<VideoCodec>::fail("die Beschreibung der Videospur (stsd) ist nicht lesbar");
  const std::string_view boxes = entries.substr(static_cast<std::size_t>(entry->header) + VISUAL_FIELDS,
                                                static_cast<std::size_t>(entry->size - entry->header) - VISUAL_FIELDS);
  if (entry->type == "avc1" || entry->type == "avc3") {
    const auto avcc = child_box(boxes, "avcC");
    if (!avcc) return Result<VideoCodec>::fail("der Videospur fehlt ihre H.264-Konfiguration (avcC)");
    return codec_of_avc_record(*avcc);
  }
  if (entry->type == "mp4v")  // the layer header stands somewhere in its esds box
    return Result<VideoCodec>::ok({Framing::mpeg4, 4, std::string(boxes), std::nullopt});
  return Result<VideoCodec>::fail("das Videoformat " + printable(entry->type) + " wird nicht unterstützt");
}

// The sample table of the first track with a video handler.
struct Mp4Video {
  VideoCodec codec;
  SampleTable table;
};

Result<Mp4Video> video_of_movie(std::string_view moov) {
  using Video = Result<Mp4Video>;
  if (child_box(moov, "mvex")) return Video::fail("fragmentierte MP4-Dateien werden nicht unterstützt");
  for (std::size_t at = 0; at < moov.size();) {
    const auto box = box_header(moov.substr(at));
    if (!box || box->size == 0 || box->size > moov.size() - at) break;
    const std::string_view content =
        moov.substr(at + static_cast<std::size_t>(box->header), static_cast<std::size_t>(box->size - box->header));
    at += static_cast<std::size_t>(box->size);
    const auto handler = box_path(content, {"mdia", "hdlr"});
    if (box->type != "trak" || !handler || handler->size() < 12 || handler->substr(8, 4) != "vide") continue;
    const auto stbl = box_path(content, {"mdia", "minf", "stbl"});
    const auto stsd = stbl ? child_box(*stbl, "stsd") : std::nullopt;
    if (!stsd) return Video::fail("die Videospur hat keine Tabelle ihrer Pakete (stbl)");
    auto codec = codec_of_sample_entry(*stsd);
    if (!codec) return Video::fail(codec.error);
    auto table = sample_table(*stbl);
    if (!table) return Video::fail(table.error);
    return Video::ok({std::move(*codec), *table});
  }
  return Video::fail("die Datei hat keine Videospur");
}

// A copy of the movie box's content, found among the top-level boxes; the
// window moves on while the packets are read.
Result<std::string> movie_box(FileWindow& file) {
  using Movie = Result<std::string>;
  for (std::uint64_t at = 0; at < file.size();) {
    const auto head = file.head(at, 16);
    const auto box = head ? box_header(*head) : std::nullopt;
    if (!box) return Movie::fail(cut_short(at));
    const std::uint64_t size = box->size == 0 ? file.size() - at : box->size;
    if (size > file.size() - at) return Movie::fail(cut_short(file.size()));
    if (box->type == "moov") {
      if (size > LARGEST_PART) return Movie::fail("der Kopf der MP4-Datei (moov) ist zu groß");
      const auto moov = file.bytes(at + box->header, static_cast<std::size_t>(size - box->header));
      if (!moov) return Movie::fail(cut_short(at));
      return Movie::ok(std::string(*moov));
    }
    at += size;
  }
  return Movie::fail("der Kopf der MP4-Datei (moov) fehlt");
}

Pictures walk_mp4(FileWindow& file, PacketPass* packets) {
  const auto moov = movie_box(file);
  if (!moov) return Pictures::fail(moov.error);
  auto video = video_of_movie(*moov);
  if (!video) return Pictures::fail(video.error);
  PictureList list(std::move(video->codec), packets);
  SampleStamps stamps(video->table);
  const Status read = for_each_sample(video->table, [&](std::uint64_t offset, std::uint32_t size) {
    const PacketStamp stamp = stamps.next();
    const auto packet = file.bytes(offset, size);
    if (!packet)
      return Status::fail(offset > file.size() || size > file.size() - offset ? cut_short(file.size()) : "Lesefehler");
    return list.add(*packet, stamp);
  });
  if (!read) return Pictures::fail(read.error);
  return Pictures::ok(list.take());
}

// -------------------------------------------------------------------- AVI

std::uint32_t le32(std::string_view in, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(in[at + i]);
  return value;
}

struct AviVideo {
  std::string chunk_number;  // the stream's two digits in its chunk ids
  VideoCodec codec;
};

// A stream list's headers: "strh" (type, handler) and "strf" (for video a BITMAPINFOHEADER).
Result<VideoCodec> codec_of_stream(std::string_view strh, std::string_view strf) {
  if (strf.size() >= 40) return codec_of_fourcc(strf.substr(16, 4), strf.substr(40));
  return codec_of_fourcc(strh.substr(4, 4), {});
}

// The RIFF chunks of a header list in memory, each as id and content.
template <class Chunk>
void for_each_chunk(std::string_view in, Chunk&& chunk) {
  for (std::size_t at = 0; in.size() - at >= 8;) {
    const std::uint32_t size = le32(in, at + 4);
    if (size > in.size() - at - 8) return;
    if (!chunk(in.substr(at, 4), in.substr(at + 8, size))) return;
    at += 8 + static_cast<std::size_t>(size) + (size & 1);
    if (at > in.size()) return;
  }
}

Result<AviVideo> video_of_header_list(std::string_view hdrl) {
  std::optional<Result<AviVideo>> found;
  int stream = 0;
  for_each_chunk(hdrl, [&](std::string_view id, std::string_view content) {
    if (id != "LIST" || content.size() < 4 || content.substr(0, 4) != "strl") return true;
    std::string_view strh, strf;
    for_each_chunk(content.substr(4), [&](std::string_view inner, std::string_view data) {
      if (inner == "strh") strh = data;
      if (inner == "strf") strf = data;
      return true;
    });
    const int number = stream++;
    if (strh.size() < 8 || strh.substr(0, 4) != "vids") return true;
    auto codec = codec_of_stream(strh, strf);
    if (!codec) {
      found = Result<AviVideo>::fail(codec.error);
    } else {
      const char digits[] = {static_cast<char>('0' + number / 10 % 10), static_cast<char>('0' + number % 10)};
      found = Result<AviVideo>::ok({std::string(digits, 2), std::move(*codec)});
    }
    return false;
  });
  return found.value_or(Result<AviVideo>::fail("die Datei hat keine Videospur"));
}

class AviWalk {
 public:
  explicit AviWalk(FileWindow& file) : file_(file) {}

  // The first RIFF list holds the headers and the packets, 'AVIX' lists behind it more packets.
  Pictures run() {
    for (std::uint64_t at = 0; at < file_.size();) {
      const auto head = file_.head(at, 12);
      if (!head || head->size() < 12 || head->substr(0, 4) != "RIFF") {
        if (at == 0) return Pictures::fail("keine AVI-Datei");
        break;  // something else behind the lists
      }
      const std::uint64_t end = at + 8 + le32(*head, 4);
      if (end > file_.size()) return Pictures::fail(cut_short(file_.size()));
      if (const Status walked = riff_list(at + 12, end); !walked) return Pictures::fail(walked.error);
      at = end + (end & 1);
    }
    if (!list_) return Pictures::fail("die AVI-Datei hat keine Kopfliste (hdrl)");
    return Pictures::ok(list_->take());
  }

 private:
  Status riff_list(std::uint64_t at, std::uint64_t end) {
    while (end - at >= 8) {
      const auto head = file_.bytes(at, 12 <= end - at ? 12 : 8);
      if (!head) return Status::fail("Lesefehler");
      const std::uint32_t size = le32(*head, 4);
      if (size > end - at - 8) return Status::fail(cut_short(at));
      const std::string_view kind = head->size() >= 12 && head->substr(0, 4) == "LIST" ? head->substr(8, 4) : "";
      Status done = Status::ok();
      if (kind == "hdrl") done = header_list(at + 12, size - 4);
      if (kind == "movi") done = packet_list(at + 12, at + 8 + size, 0);
      if (!done) return done;
      at += 8 + static_cast<std::uint64_t>(size) + (size & 1);
    }
    return Status::ok();
  }

  Status header_list(std::uint64_t at, std::uint32_t size) {
    if (list_) return Status::ok();
    if (size > LARGEST_PART) return Status::fail("die Kopfliste (hdrl) ist zu groß");
    const auto hdrl = file_.bytes(at, size);
    if (!hdrl) return Status::fail("Lesefehler");
    auto video = video_of_header_list(*hdrl);
    if (!video) return Status::fail(video.error);
    chunk_number_ = video->chunk_number;
    list_.emplace(std::move(video->codec), nullptr);
    return Status::ok();
  }

  // The chunks of 'movi' in file order, and those of 'rec ' lists within it.
  Status packet_list(std::uint64_t at, std::uint64_t end, int depth) {
    if (!list_) return Status::fail("die Paketliste (movi) steht vor der Kopfliste (hdrl)");
    while (end - at >= 8) {
      const auto head = file_.bytes(at, 8);
      if (!head) return Status::fail("Lesefehler");
      const std::uint32_t size = le32(*head, 4);
      if (size > end - at - 8) return Status::fail(cut_short(at));
      const std::string_view id = head->substr(0, 4);
      if (id == "LIST" && size >= 4 && depth == 0) {
        if (const Status inner = packet_list(at + 12, at + 8 + size, 1); !inner) return inner;
      } else if (id.substr(0, 2) == chunk_number_ && (id.substr(2) == "dc" || id.substr(2) == "db")) {
        const auto packet = file_.bytes(at + 8, size);
        if (!packet) return Status::fail("Lesefehler");
        if (const Status added = list_->add(*packet); !added) return added;
      }
      at += std::min<std::uint64_t>(8 + static_cast<std::uint64_t>(size) + (size & 1), end - at);
    }
    return Status::ok();
  }

  FileWindow& file_;
  std::string chunk_number_;
  std::optional<PictureList> list_;
};

// Where the video packets of an AVI lie, from its index (idx1): its offsets
// count from the 'movi' mark, or in some files from the file's start.
std::optional<std::vector<PacketPlace>> indexed_video_packets(FileWindow& file) {
  const auto riff = file.head(0, 12);
  if (!riff || riff->size() < 12 || riff->substr(0, 4) != "RIFF" || riff->substr(8, 4) != "AVI ") return std::nullopt;
  const std::uint64_t end = std::min<std::uint64_t>(8 + le32(*riff, 4), file.size());
  // An OpenDML file goes on in lists behind the first, which idx1 does not cover.
  if (end + 12 <= file.size()) {
    const auto behind = file.head(end + (end & 1), 4);
    if (behind && *behind == "RIFF") return std::nullopt;
  }
  std::string chunk_number;
  std::optional<std::uint64_t> movi;
  std::optional<std::string> index;
  for (std::uint64_t at = 12; end - at >= 8;) {
    const auto head = file.bytes(at, 12 <= end - at ? 12 : 8);
    if (!head) return std::nullopt;
    const std::uint32_t size = le32(*head, 4);
    if (size > end - at - 8) return std::nullopt;
    const bool list = head->size() >= 12 && head->substr(0, 4) == "LIST";
    if (list && head->substr(8, 4) == "hdrl" && size <= LARGEST_PART) {
      const auto hdrl = file.bytes(at + 12, size - 4);
      if (!hdrl) return std::nullopt;
      const auto video = video_of_header_list(*hdrl);
      if (!video) return std::nullopt;
      chunk_number = video->chunk_number;
    } else if (list && head->substr(8, 4) == "movi") {
      movi = at + 8;  // the 'movi' mark
    } else if (head->substr(0, 4) == "idx1" && size <= LARGEST_PART) {
      const auto entries = file.bytes(at + 8, size);
      if (!entries) return std::nullopt;
      index = std::string(*entries);
    }
    at += 8 + static_cast<std::uint64_t>(size) + (size & 1);
  }
  if (chunk_number.empty() || !movi || !index) return std::nullopt;
  std::vector<PacketPlace> places;
  std::optional<std::uint64_t> base;
  for (std::size_t at = 0; at + 16 <= index->size(); at += 16) {
    const std::string_view id = std::string_view(*index).substr(at, 4);
    if (id.substr(0, 2) != chunk_number || (id.substr(2) != "dc" && id.substr(2) != "db")) continue;
    const std::uint64_t offset = le32(*index, at + 8);
    const std::uint32_t size = le32(*index, at + 12);
    if (!base) {
      // Where the first entry's offset names a chunk of its own id.
      for (const std::uint64_t from : {*movi, std::uint64_t{0}}) {
        const auto named = file.bytes(from + offset, 4);
        if (named && *named == id) {
          base = from;
          break;
        }
      }
      if (!base) return std::nullopt;
    }
    if (size > 0) places.push_back({*base + offset + 8, size});
  }
  return places;
}

// ------------------------------------------------------------ recognition

Pictures walk_file(FileWindow& file, MatroskaPass* beside, PacketPass* packets) {
  const auto head = file.head(0, 12);
  if (!head) return Pictures::fail("Lesefehler");
  if (head->size() >= 4 && be32(*head, 0) == ebml::HEADER) return MatroskaWalk(file, beside, packets).run();
  // An AVI's packets bear neither times nor key flags: none shown.
  if (head->size() >= 12 && head->substr(0, 4) == "RIFF" && head->substr(8, 4) == "AVI ") return AviWalk(file).run();
  static constexpr std::array<std::string_view, 7> MP4_BOXES{"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot"};
  if (head->size() >= 8 && std::find(MP4_BOXES.begin(), MP4_BOXES.end(), head->substr(4, 4)) != MP4_BOXES.end())
    return walk_mp4(file, packets);
  return Pictures::fail("das Dateiformat ist weder Matroska noch MP4 noch AVI");
}

Pictures read_coded_video(const std::string& path, MatroskaPass* beside, PacketPass* packets) {
  const OpenedFile source(path);
  if (source.error())
    return Pictures::fail("Die Datei " + path + " ist nicht lesbar: " + system_reason(source.error()) + ".");
  FileWindow file(source, WINDOW);
  Pictures pictures = walk_file(file, beside, packets);
  if (!pictures && file.failed()) pictures.error = "Lesefehler";
  if (!pictures) return Pictures::fail("Die Bilder von " + path + " sind nicht lesbar: " + pictures.error + ".");
  return pictures;
}

}  // namespace

std::uint64_t hash_bytes(std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  // Four lanes, so that the multiplications of neighbouring words overlap.
  std::uint64_t a = P1 + P2, b = P2, c = 0, d = 0 - P1;
  for (; end - p >= 32; p += 32) {
    a = step(a, word_at(p));
    b = step(b, word_at(p + 8));
    c = step(c, word_at(p + 16));
    d = step(d, word_at(p + 24));
  }
  std::uint64_t h = rotl(a, 1) + rotl(b, 7) + rotl(c, 12) + rotl(d, 18) + bytes.size() * P3;
  for (; end - p >= 8; p += 8) h = step(h, word_at(p));
  if (p < end) {
    std::uint64_t last = 0;
    std::memcpy(&last, p, static_cast<std::size_t>(end - p));
    h = step(h, last);
  }
  return finish(h);
}

std::optional<std::vector<PacketPlace>> avi_video_packets(const std::string& path) {
  const OpenedFile source(path);
  if (source.error()) return std::nullopt;
  FileWindow file(source, WINDOW);
  return indexed_video_packets(file);
}

Result<std::vector<CodedPicture>> coded_pictures(const std::string& path) {
  auto video = coded_video(path);
  if (!video) return Result<std::vector<CodedPicture>>::fail(video.error);
  return Result<std::vector<CodedPicture>>::ok(std::move(video->pictures));
}

Result<CodedVideo> coded_video(const std::string& path) { return read_coded_video(path, nullptr, nullptr); }

Result<CodedVideo> coded_video(const std::string& path, MatroskaPass& beside) {
  return read_coded_video(path, &beside, nullptr);
}

Result<CodedVideo> coded_video(const std::string& path, PacketPass& packets) {
  return read_coded_video(path, nullptr, &packets);
}

}  // namespace bw
