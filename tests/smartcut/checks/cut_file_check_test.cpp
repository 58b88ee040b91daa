#include "smartcut/checks/cut_file_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "frame/process.h"
#include "support/support.h"

namespace bw {
namespace {

using test::ScratchDir;
using test::write_file;

const TrackCensus* track_of_type(const MatroskaCensus& census, int type) {
  for (const TrackCensus& track : census.tracks)
    if (track.type == type) return &track;
  return nullptr;
}

// Counted from the blocks of files as mkvmerge writes them; a file cut short
// counts what is whole of it.
TEST(MatroskaCensus, CountsPicturesAndTheSoundsEnd) {
  ScratchDir dir;
  test::run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=6", "-f",
          "lavfi", "-i", "sine=duration=6:sample_rate=48000", "-c:v", "libx264", "-preset", "veryfast", "-bf", "2",
          "-g", "50", "-c:a", "libmp3lame", dir / "made.mp4"});
  // mkvmerge laces eight MP3 frames into one block: they count one by one. Its
  // blocks are simple ones, or groups with their lengths.
  test::run_tool({"mkvmerge", "-q", "-o", dir / "whole.mkv", dir / "made.mp4"});
  test::run_tool({"mkvmerge", "-q", "--engage", "no_simpleblocks", "-o", dir / "groups.mkv", dir / "made.mp4"});

  for (const char* name : {"whole.mkv", "groups.mkv"}) {
    SCOPED_TRACE(name);
    const auto census = census_of_matroska(dir / name);
    ASSERT_TRUE(census) << census.error;
    const TrackCensus* video = track_of_type(*census, 1);
    const TrackCensus* sound = track_of_type(*census, 2);
    ASSERT_TRUE(video && sound);
    EXPECT_EQ(video->frames, 150u);
    ASSERT_TRUE(video->end);
    EXPECT_LE(std::llabs(*video->end - 6'000'000'000), 40'000'000) << *video->end;
    EXPECT_EQ(sound->default_duration, 24'000'000u);  // 1152 samples at 48 kHz
    EXPECT_NEAR(static_cast<double>(sound->frames), 250.0, 2.0);
    ASSERT_TRUE(sound->end);
    EXPECT_LE(std::llabs(*sound->end - 6'000'000'000), 48'000'000) << *sound->end;
  }

  ASSERT_EQ(::truncate((dir / "whole.mkv").c_str(), 40'000), 0);
  const auto short_census = census_of_matroska(dir / "whole.mkv");
  ASSERT_TRUE(short_census) << short_census.error;
  const TrackCensus* video = track_of_type(*short_census, 1);
  ASSERT_TRUE(video);
  EXPECT_GT(video->frames, 0u);
  EXPECT_LT(video->frames, 150u);

  write_file(dir / "text.mkv", "no Matroska at all");
  EXPECT_EQ(census_of_matroska(dir / "text.mkv").error, "keine Matroska-Datei");
  EXPECT_EQ(census_of_matroska(dir / "missing.mkv").error, "Datei oder Ordner nicht vorhanden");
}

TrackCensus track(int type, std::uint64_t frames, std::int64_t end_ms, std::uint64_t frame_ms) {
  TrackCensus made;
  made.number = type;
  made.type = type;
  made.frames = frames;
  made.end = end_ms * 1'000'000;
  made.default_duration = frame_ms * 1'000'000;
  return made;
}

TEST(CutFileMismatch, PicturesExactSoundWithinAFramePerJoint) {
  const CutExpectation three_parts{250, 25.0, 3};  // 10 s of picture
  const struct {
    const char* what;
    MatroskaCensus census;
    std::optional<std::string> mismatch;
  } rows[] = {
      {"exact", {{track(1, 250, 10'000, 40), track(2, 417, 10'008, 24)}}, std::nullopt},
      {"sound within (3 + 1) frames", {{track(1, 250, 10'000, 40), track(2, 413, 9'904, 24)}}, std::nullopt},
      {"a picture short", {{track(1, 249, 9'960, 40), track(2, 417, 10'008, 24)}},
       "Die geschnittene Datei enthält 249 Bilder statt der 250 der Cutlist."},
      {"no picture at all", {{track(2, 417, 10'008, 24)}},
       "Die geschnittene Datei enthält 0 Bilder statt der 250 der Cutlist."},
      {"sound short", {{track(1, 250, 10'000, 40), track(2, 200, 4'800, 24)}},
       "In der geschnittenen Datei endet Tonspur 1 5,200 s vor dem Video (erlaubt sind 0,096 s)."},
      {"second sound long", {{track(1, 250, 10'000, 40), track(2, 417, 10'008, 24), track(2, 340, 10'880, 32)}},
       "In der geschnittenen Datei endet Tonspur 2 0,880 s nach dem Video (erlaubt sind 0,128 s)."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(cut_file_mismatch(row.census, three_parts), row.mismatch);
  }

  // Without a frame length in the file, the step between its last blocks stands in.
  TrackCensus unknown_frames = track(2, 417, 10'300, 0);
  unknown_frames.last_step = 24'000'000;
  EXPECT_EQ(cut_file_mismatch({{track(1, 250, 10'000, 40), unknown_frames}}, three_parts),
            "In der geschnittenen Datei endet Tonspur 1 0,300 s nach dem Video (erlaubt sind 0,096 s).");
}

// ffmpeg's error lines of the whole cut's decode: the copies' release of pictures the decoder never
// saw, and its repetitions, tell of no fault; the first other line does.
TEST(DecodeFault, IsTheFirstErrorLineButTheReleaseOfUnseenPictures) {
  EXPECT_EQ(decode_fault(""), std::nullopt);
  EXPECT_EQ(decode_fault("[h264 @ 0x55d0] mmco: unref short failure\n    Last message repeated 1 times\n"), std::nullopt);
  EXPECT_EQ(decode_fault("[h264 @ 0x55d0] mmco: unref short failure\n"
                         "[h264 @ 0x55d0] illegal short term buffer state detected\r\n"
                         "[h264 @ 0x55d0] number of reference frames (0+3) exceeds max (2; probably corrupt input), "
                         "discarding one\n"),
            "[h264 @ 0x55d0] illegal short term buffer state detected");
  EXPECT_EQ(decode_fault("Error while decoding stream #0:0: Invalid data found when processing input"),
            "Error while decoding stream #0:0: Invalid data found when processing input");
  EXPECT_EQ(undecodable_message("[h264 @ 0x1] no frame!"),
            "Die geschnittene Datei lässt sich nicht fehlerfrei dekodieren (ffmpeg: [h264 @ 0x1] no frame!).");
}

// A Matroska file element by element, each size in eight bytes.
std::string element(std::string_view id, const std::string& content) {
  std::string out(id);
  out += '\x01';
  for (int shift = 48; shift >= 0; shift -= 8) out += static_cast<char>(content.size() >> shift);
  return out + content;
}
std::string unsigned_element(std::string_view id, std::uint64_t value) {
  std::string bytes;
  for (int shift = 56; shift >= 0; shift -= 8) bytes += static_cast<char>(value >> shift);
  return element(id, bytes);
}
// A picture track 1 and a sound track 2 (frames of `sound_frame` ns) with a block each
// in one cluster, at `scale` ns a tick.
std::string census_fixture(std::uint64_t scale, std::uint64_t cluster_ticks, std::uint64_t sound_frame) {
  const auto entry = [](std::uint64_t number, std::uint64_t type, std::uint64_t frame) {
    return element("\xAE", unsigned_element("\xD7", number) + unsigned_element("\x83", type) +
                               unsigned_element("\x23\xE3\x83", frame));
  };
  const auto block = [](char track) { return element("\xA3", std::string{track, 0, 0, '\x80', 'x', 'y'}); };
  return element("\x1A\x45\xDF\xA3", "") +
         element("\x18\x53\x80\x67",
                 element("\x15\x49\xA9\x66", unsigned_element("\x2A\xD7\xB1", scale)) +
                     element("\x16\x54\xAE\x6B", entry(1, 1, 40'000'000) + entry(2, 2, sound_frame)) +
                     element("\x1F\x43\xB6\x75",
                             unsigned_element("\xE7", cluster_ticks) + block('\x81') + block('\x82')));
}

// Times that nanoseconds in 64 bits cannot hold, by the scale, a cluster's time or
// a sound frame of centuries, make the file unreadable: its counts would tell nothing.
TEST(MatroskaCensus, RefusesTimesBeyondSixtyFourBits) {
  ScratchDir dir;
  write_file(dir / "fits.mkv", census_fixture(1'000'000, 1000, 24'000'000));
  const auto fits = census_of_matroska(dir / "fits.mkv");
  ASSERT_TRUE(fits) << fits.error;
  ASSERT_EQ(fits->tracks.size(), 2u);
  EXPECT_EQ(fits->tracks[1].end, 1'024'000'000);

  const struct {
    const char* what;
    std::uint64_t scale, cluster_ticks, sound_frame;
  } rows[] = {
      {"a scale that multiplies past 2^63", std::uint64_t{1} << 62, 1000, 24'000'000},
      {"a scale beyond signed 64 bits", UINT64_MAX, 1000, 24'000'000},
      {"a cluster time beyond signed 64 bits", 1, UINT64_MAX - 5, 24'000'000},
      {"a sound frame near 2^63 ns", 1'000'000, 0, INT64_MAX},
      {"a sound frame of 2^63 ns", 1'000'000, 0, std::uint64_t{1} << 63},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    write_file(dir / "absurd.mkv", census_fixture(row.scale, row.cluster_ticks, row.sound_frame));
    EXPECT_EQ(census_of_matroska(dir / "absurd.mkv").error, "Zeitangaben außerhalb des Zahlenbereichs");
  }
}

// A sound end so far from the picture's that their difference passes 64 bits is beyond every allowance.
TEST(CutFileMismatch, ADifferenceBeyondSixtyFourBitsIsNoFit) {
  TrackCensus picture = track(1, 25, 0, 40);
  picture.end = -40'000'000;
  TrackCensus sound = track(2, 42, 0, 24);
  sound.end = INT64_MAX;
  EXPECT_EQ(cut_file_mismatch({{picture, sound}}, {25, 25.0, 1}),
            "In der geschnittenen Datei endet Tonspur 1 9223372036,855 s nach dem Video (erlaubt sind 0,048 s).");
}


// The bytes this process has read so far, as the kernel counts them.
std::uint64_t bytes_read_so_far() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

void expect_same_census(const Result<MatroskaCensus>& got, const Result<MatroskaCensus>& own) {
  ASSERT_EQ(bool(got), bool(own));
  EXPECT_EQ(got.error, own.error);
  if (!own) return;
  ASSERT_EQ(got->tracks.size(), own->tracks.size());
  for (std::size_t i = 0; i < own->tracks.size(); ++i) {
    const TrackCensus& a = got->tracks[i];
    const TrackCensus& b = own->tracks[i];
    EXPECT_EQ(a.number, b.number);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.default_duration, b.default_duration);
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_EQ(a.start, b.start);
    EXPECT_EQ(a.picture_starts, b.picture_starts);
    EXPECT_EQ(a.key_starts, b.key_starts);
    EXPECT_EQ(a.end, b.end);
    EXPECT_EQ(a.last_step, b.last_step);
  }
}

// The cut file's census and its coded pictures come from one read of it (of a file
// larger than the read window), each as its own read tells it; a file cut short
// is told as each tells it alone.
TEST(ReadCutFile, OneReadGivesTheCensusAndThePictures) {
  ScratchDir dir;
  test::run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=8,noise=alls=30:allf=t", "-f",
                  "lavfi", "-i", "sine=duration=8:sample_rate=48000", "-c:v", "libx264", "-preset", "veryfast", "-bf",
                  "2", "-g", "50", "-qp", "12", "-c:a", "aac", dir / "made.mp4"});
  test::run_tool({"mkvmerge", "-q", "-o", dir / "whole.mkv", dir / "made.mp4"});
  test::run_tool({"mkvmerge", "-q", "--engage", "no_simpleblocks", "-o", dir / "groups.mkv", dir / "made.mp4"});

  for (const char* name : {"whole.mkv", "groups.mkv"}) {
    SCOPED_TRACE(name);
    const std::uint64_t before = bytes_read_so_far();
    const CutFileReading reading = read_cut_file(dir / name);
    const std::uint64_t read = bytes_read_so_far() - before;
    const auto size = std::filesystem::file_size(dir / name);
    ASSERT_GT(size, 8u << 20);
    EXPECT_LT(read, size + size / 4) << read << " bytes read of a file of " << size;
    expect_same_census(reading.census, census_of_matroska(dir / name));
    const auto own = coded_video(dir / name);
    ASSERT_TRUE(reading.video) << reading.video.error;
    ASSERT_TRUE(own);
    EXPECT_EQ(reading.video->pictures, own->pictures);
    EXPECT_EQ(reading.video->pictures.size(), 200u);
  }

  const auto size = std::filesystem::file_size(dir / "whole.mkv");
  ASSERT_EQ(::truncate((dir / "whole.mkv").c_str(), static_cast<off_t>(size / 2)), 0);
  const CutFileReading short_reading = read_cut_file(dir / "whole.mkv");
  expect_same_census(short_reading.census, census_of_matroska(dir / "whole.mkv"));
  ASSERT_TRUE(short_reading.census);
  EXPECT_FALSE(short_reading.video);
  EXPECT_EQ(short_reading.video.error, coded_video(dir / "whole.mkv").error);

  write_file(dir / "text.mkv", "no Matroska at all");
  EXPECT_EQ(read_cut_file(dir / "text.mkv").census.error, "keine Matroska-Datei");
}

}  // namespace
}  // namespace bw

