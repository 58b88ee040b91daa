#include "cutting/media/mp4.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "cutting/media/picture_list.h"

namespace bw {

namespace {

using Pictures = Result<CodedVideo>;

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

}  // namespace

Pictures mp4_video(FileWindow& file, PacketPass* packets) {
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

}  // namespace bw
