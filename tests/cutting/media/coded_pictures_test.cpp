// The coded pictures of one recording, read from the wrappings the real tools
// give it, must be the same pictures.
#include "cutting/media/coded_pictures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include "frame/process.h"
#include "support/recordings.h"
#include "support/support.h"

namespace bw {
namespace {

using test::ScratchDir;

constexpr int SECONDS = 6;
constexpr std::size_t PICTURES = SECONDS * 25;

// The two recordings every test starts from, made once.
struct Sources {
  ScratchDir dir;
  std::string h264;   // MP4, two slices a picture, B-frames
  std::string mpeg4;  // AVI with packed B-frames
  Sources() : h264(dir / "h264.mp4"), mpeg4(dir / "packed.avi") {
    std::vector<std::string> words = test::H264_WITH_BFRAMES;
    words.insert(words.end(), {"-x264-params", "slices=2", "-c:a", "aac", "-movflags", "+faststart"});
    test::make_numbered_recording(h264, "1", words, SECONDS);
    test::make_packed_bframes_avi(mpeg4, SECONDS);
  }
};

const Sources& sources() {
  static const Sources made;
  return made;
}

std::vector<std::string> with_files(std::vector<std::string> argv, const std::string& in, const std::string& out) {
  for (std::string& word : argv) {
    if (word == "IN") word = in;
    if (word == "OUT") word = out;
  }
  return argv;
}

// Runs a tool that must end well (mkvmerge may warn).
void make(const std::vector<std::string>& argv) {
  const auto ran = run_capture(argv, {.in = Io::null, .out = Io::pipe, .err = Io::merge});
  ASSERT_TRUE(ran && (ran->status == 0 || (argv.front() == "mkvmerge" && ran->status == 1)))
      << argv.back() << ": " << (ran ? ran->out : ran.error);
}

// ffmpeg copying the streams of IN to OUT with more words in front of OUT.
std::vector<std::string> ffmpeg_copy(std::vector<std::string> more) {
  more.insert(more.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", "IN", "-c", "copy"});
  return more;
}

std::vector<std::uint64_t> hashes(const std::vector<CodedPicture>& pictures) {
  std::vector<std::uint64_t> found;
  for (const CodedPicture& picture : pictures) found.push_back(picture.hash);
  return found;
}

// Each picture's packet and hash, whatever sets stand in front of it.
std::vector<std::pair<std::size_t, std::uint64_t>> places(const std::vector<CodedPicture>& pictures) {
  std::vector<std::pair<std::size_t, std::uint64_t>> found;
  for (const CodedPicture& picture : pictures) found.emplace_back(picture.packet, picture.hash);
  return found;
}

std::vector<CodedPicture> must_read(const std::string& path) {
  auto pictures = coded_pictures(path);
  EXPECT_TRUE(pictures) << pictures.error;
  return pictures ? *pictures : std::vector<CodedPicture>{};
}

// Each row wraps a source (or an earlier row's file) anew; the pictures must
// stay the same, and where the packets stay one to one, in the same packets.
TEST(CodedPictures, SameInEveryWrapping) {
  struct Row {
    const char* name;
    bool mpeg4;        // made from the MPEG-4 source, else from the H.264 one
    const char* from;  // an earlier row's file instead of the source
    std::vector<std::string> tool;
    bool same_packets;
  };
  const std::vector<std::string> mkvmerge{"mkvmerge", "-q", "-o", "OUT", "IN"};
  const std::vector<Row> table{
      {"remux.mkv", false, nullptr, mkvmerge, true},
      {"in_band.mkv", false, nullptr, ffmpeg_copy({"-bsf:v", "h264_mp4toannexb,dump_extra=freq=keyframe", "OUT"}),
       true},
      // ffmpeg's AVI runs at 50 ticks a second and puts an empty chunk behind every packet.
      {"annex_b.avi", false, nullptr, ffmpeg_copy({"-bsf:v", "h264_mp4toannexb", "-f", "avi", "OUT"}), false},
      {"packed.mkv", true, nullptr, mkvmerge, true},
      {"unpacked.avi", true, nullptr, ffmpeg_copy({"-bsf:v", "mpeg4_unpack_bframes", "-f", "avi", "OUT"}), false},
      {"unpacked.mp4", true, nullptr, ffmpeg_copy({"-bsf:v", "mpeg4_unpack_bframes", "OUT"}), false},
      {"unpacked.mkv", true, "unpacked.mp4", ffmpeg_copy({"OUT"}), false},  // V_MPEG4/ISO/ASP
  };
  const auto h264 = must_read(sources().h264);
  const auto mpeg4 = must_read(sources().mpeg4);
  for (const auto* source : {&h264, &mpeg4}) {
    ASSERT_EQ(source->size(), PICTURES);
    const auto all = hashes(*source);
    EXPECT_EQ(std::set<std::uint64_t>(all.begin(), all.end()).size(), PICTURES);  // no two pictures alike
  }
  for (std::size_t i = 0; i < PICTURES; ++i) EXPECT_EQ(h264[i].packet, i);  // one picture a packet
  std::set<std::size_t> mpeg4_packets;
  for (const CodedPicture& picture : mpeg4) mpeg4_packets.insert(picture.packet);
  EXPECT_LT(mpeg4_packets.size(), PICTURES - 10);  // packed B-frames leave placeholders without a picture

  ScratchDir dir;
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    const std::string source = row.mpeg4 ? sources().mpeg4 : sources().h264;
    const std::string out = dir / row.name;
    make(with_files(row.tool, row.from ? dir / row.from : source, out));
    const auto& expected = row.mpeg4 ? mpeg4 : h264;
    const auto read = must_read(out);
    if (row.same_packets)
      EXPECT_EQ(places(read), places(expected));
    else
      EXPECT_EQ(hashes(read), hashes(expected));
  }

  // Parameter sets are read beside the slices: the codec data's, and those stored in-band.
  const auto source = coded_video(sources().h264);
  const auto in_band = coded_video(dir / "in_band.mkv");
  ASSERT_TRUE(source && in_band);
  ASSERT_TRUE(source->codec_sets && in_band->codec_sets);
  EXPECT_EQ(*in_band->codec_sets, *source->codec_sets);
  EXPECT_TRUE(source->pictures.front().sets.empty());
  ParameterSets stored;
  for (const std::string& set : in_band->pictures.front().sets) EXPECT_TRUE(add_parameter_set(stored, set));
  EXPECT_EQ(stored, *source->codec_sets);
  EXPECT_FALSE(coded_video(sources().mpeg4)->codec_sets);
}

struct Place {
  unsigned long long position = 0;
  unsigned long long size = 0;
};

// Where ffprobe finds video packet `k` (for AVI the chunk's head, for the others its data).
Place video_packet(const std::string& path, std::size_t k) {
  const auto probed = run_capture(
      {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pos,size", "-of", "csv=p=0", path},
      {.in = Io::null, .out = Io::pipe, .err = Io::pipe});
  if (!probed || probed->status != 0) return {};
  const auto lines = test::split_lines(probed->out);
  if (k >= lines.size()) return {};
  Place place;
  std::sscanf(lines[k].c_str(), "%llu,%llu", &place.size, &place.position);
  return place;
}

// One byte changed well inside a packet changes that one picture alone.
TEST(CodedPictures, ChangedByteChangesOnlyItsPicture) {
  struct Row {
    const char* name;
    std::string source;
    std::size_t packet;
  };
  const std::vector<Row> table{
      {"h264.mp4", sources().h264, 37},     // the second of its two slices
      {"packed.avi", sources().mpeg4, 41},  // a P-frame with a B-frame packed behind it
  };
  ScratchDir dir;
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    const auto before = must_read(row.source);
    const Place place = video_packet(row.source, row.packet);
    ASSERT_GT(place.size, 64u);
    const std::string changed = dir / row.name;
    std::string bytes = test::read_file(row.source);
    char& byte = bytes[place.position + place.size * 3 / 4];
    byte = byte == 0x5A ? static_cast<char>(0xA5) : 0x5A;  // neither 00 nor 01: no start code made
    test::write_file(changed, bytes);

    const auto after = must_read(changed);
    ASSERT_EQ(after.size(), before.size());
    std::vector<std::size_t> differing;
    for (std::size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].packet, before[i].packet);
      if (after[i].hash != before[i].hash) differing.push_back(i);
    }
    ASSERT_EQ(differing.size(), 1u);
    EXPECT_EQ(after[differing[0]].packet, row.packet);
  }
}

// Whatever the file, a German message, never a crash.
TEST(CodedPictures, FailsWithAMessage) {
  ScratchDir dir;
  const std::string h264 = sources().h264;
  const auto truncated = [&dir](const std::string& name, std::vector<std::string> tool, const std::string& in) {
    const std::string out = dir / name;
    make(with_files(std::move(tool), in, out));
    EXPECT_EQ(::truncate(out.c_str(), static_cast<off_t>(test::read_file(out).size() * 2 / 3)), 0);
    return out;
  };
  test::write_file(dir / "text.mkv", "kein Film, nur Text");
  make({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1", dir / "sound.m4a"});
  make({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1", dir / "sound.wav"});
  make({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=1", "-c:v", "mpeg2video",
        dir / "mpeg2.mkv"});
  struct Row {
    std::string path;
    std::string says;
  };
  const std::vector<Row> table{
      {dir / "missing.mp4", "nicht lesbar: Datei oder Ordner nicht vorhanden."},
      {dir / "text.mkv", "weder Matroska noch MP4 noch AVI"},
      {dir / "sound.wav", "weder Matroska noch MP4 noch AVI"},
      {dir / "sound.m4a", "keine Videospur"},
      {dir / "mpeg2.mkv", "V_MPEG2 wird nicht unterstützt"},
      {truncated("short.mp4", ffmpeg_copy({"-movflags", "+faststart", "OUT"}), h264), "abgeschnitten"},
      {truncated("short.mkv", {"mkvmerge", "-q", "-o", "OUT", "IN"}, h264), "abgeschnitten"},
      {truncated("short.avi", ffmpeg_copy({"-bsf:v", "h264_mp4toannexb", "-f", "avi", "OUT"}), h264), "abgeschnitten"},
      {truncated("short_packed.avi", {"cp", "IN", "OUT"}, sources().mpeg4), "abgeschnitten"},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.path);
    const auto pictures = coded_pictures(row.path);
    ASSERT_FALSE(pictures);
    EXPECT_NE(pictures.error.find(row.path), std::string::npos) << pictures.error;
    EXPECT_NE(pictures.error.find(row.says), std::string::npos) << pictures.error;
  }
}

}  // namespace
}  // namespace bw
