#include "cutting/probe/media_analysis.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>

#include "cutting/cut.h"
#include "frame/process.h"
#include "frame/settings.h"
#include "support/support.h"

namespace bw {
namespace {

using test::read_file;
using test::ScratchDir;
using test::write_file;

const std::string NO_INFOS = "Es konnten keine Video Infos der zu bearbeitenden Datei ausgelesen werden.";
const std::string BAD_DURATION = "Dauer des Film konnte nicht ausgelesen werden.";
const std::string BAD_VIDEO = "Video Stream Informationen konnte nicht ausgelesen werden.";

const std::string DURATION_10_5 = "  Duration: 00:00:10.50, start: 0.000000, bitrate: 1234 kb/s\n";
const std::string VIDEO_25 =
    "    Stream #0:0: Video: h264 (High), yuv420p, 1280x720 [SAR 1:1 DAR 16:9], 25 fps, 25 tbr, 1k tbn\n";

struct Expect {
  std::string error;  // empty: success with the values below
  double fps = 0;
  std::string dar = {}, sar = {};
  double max_frames = 0;
  std::optional<std::string> ac3_stream = {};
};

void check(const Result<MediaAnalysis>& got, const Expect& want, const std::string& label) {
  if (!want.error.empty()) {
    EXPECT_EQ(got.error, want.error) << label;
    EXPECT_FALSE(got) << label;
    return;
  }
  ASSERT_TRUE(got) << label << ": " << got.error;
  EXPECT_DOUBLE_EQ(got->fps, want.fps) << label;
  EXPECT_EQ(got->dar, want.dar) << label;
  EXPECT_EQ(got->sar, want.sar) << label;
  EXPECT_NEAR(got->max_frames, want.max_frames, 1e-6) << label;
  EXPECT_EQ(got->ac3_stream, want.ac3_stream) << label;
}

TEST(MediaReport, WorkedExamples) {
  struct Case {
    std::string report;
    Expect want;
  } cases[] = {
      {DURATION_10_5 + VIDEO_25, {"", 25, "16:9", "1:1", 262.5, std::nullopt}},
      {"Duration: 00:00:12.34, start: 0\n[SAR 1:1 DAR 4:3], 29.97 fps, 29.97 tbr\n", {"", 29.97, "4:3", "1:1", 369.8298}},
      {"Duration: 00:45:12.34, x\n[SAR 64:45 DAR 16:9], 1227 kb/s, 25 fps, 25 tbr, 25 tbn, 25 tbc\n",
       {"", 25, "16:9", "64:45", 67808.5}},
      // All hour digits count: twelve and ten hours.
      {"Duration: 12:00:00.00, s\n" + VIDEO_25, {"", 25, "16:9", "1:1", 43200.0 * 25}},
      {"Duration: 12:05:10.04, s\n" + VIDEO_25, {"", 25, "16:9", "1:1", 43510.04 * 25}},
      {"Duration: 01:32:10.04, s\n" + VIDEO_25, {"", 25, "16:9", "1:1", 5530.04 * 25}},
      {"Duration: 00:00:00.00, s\n" + VIDEO_25, {NO_INFOS}},
      {"Duration: N/A, start: 0.000000, bitrate: N/A\n" + VIDEO_25, {NO_INFOS}},
      {DURATION_10_5 + "[SAR 1:1 DAR 16:9], 8 fps, 8 tbr\n", {NO_INFOS}},
      {DURATION_10_5 + "  Stream #0:0: Audio: ac3, 48000 Hz\n", {NO_INFOS}},
      {"", {NO_INFOS}},
      {"Duration: 00:00:10:50, x\n" + VIDEO_25, {BAD_DURATION}},
      {DURATION_10_5 + "[SAR 1:1 DAR 16:9], 25..5 tbr\n" + VIDEO_25, {BAD_VIDEO}},
      // Two video streams: the last one counts.
      {DURATION_10_5 + VIDEO_25 + "Stream #0:1: Video: mpeg2 [SAR 64:45 DAR 4:3], 50 fps, 50 tbr\n",
       {"", 50, "4:3", "64:45", 525}},
      // AC3 streams: the last listed; E-AC-3 counts; other codecs do not.
      {DURATION_10_5 + VIDEO_25 + "    Stream #0:1(deu): Audio: ac3, 48000 Hz, 5.1(side), fltp, 448 kb/s\n" +
           "    Stream #0:2(eng): Audio: ac3, 48000 Hz\n    Stream #0:3: Audio: mp2, 48000 Hz\n",
       {"", 25, "16:9", "1:1", 262.5, "0:2"}},
      {DURATION_10_5 + VIDEO_25 + "Stream #0:12: Audio: eac3, 48000 Hz\n", {"", 25, "16:9", "1:1", 262.5, "0:12"}},
      // Of the input number only the last digit is read.
      {DURATION_10_5 + VIDEO_25 + "Stream #10:1: Audio: ac3, 48000 Hz\n", {"", 25, "16:9", "1:1", 262.5, "0:1"}},
      {DURATION_10_5 + VIDEO_25 + "Stream #0:1: Audio: mp3, 48000 Hz, stereo, s16p, 128 kb/s\n",
       {"", 25, "16:9", "1:1", 262.5}},
      // Carriage returns change nothing and reach no text.
      {"Duration: 00:00:10.50, start: 0.000000\r\n[SAR 1:1 DAR 16:9], 25 fps, 25 tbr\r\nStream #0:1: Audio: ac3\r\n",
       {"", 25, "16:9", "1:1", 262.5, "0:1"}},
  };
  for (const auto& c : cases) check(read_media_report(c.report), c.want, c.report);
}

TEST(MediaReport, RealReportsOfTheInstalledFfmpeg) {
  // Captured from ffmpeg 5.1, which prints no "tbc" any more.
  struct Case {
    std::string fixture;
    Expect want;
  } cases[] = {
      {"ffmpeg51_report_avi.txt", {"", 25, "16:9", "64:45", 6.04 * 25}},
      {"ffmpeg51_report_mp4.txt", {"", 50, "16:9", "1:1", 5.01 * 50, "0:1"}},
      {"ffmpeg51_report_mkv.txt", {"", 25, "16:9", "64:45", 6.03 * 25, "0:2"}},
  };
  for (const auto& c : cases)
    check(read_media_report(read_file(std::string(BRAMWELDER_TEST_DATA) + "/cutting/" + c.fixture)), c.want, c.fixture);
}

TEST(MediaReport, LongLinesNeitherCrashNorCrawl) {
  const auto start = std::chrono::steady_clock::now();
  const std::string filler(200000, 'x');
  std::string many_words;
  for (int i = 0; i < 20000; ++i) many_words += "Duration Stream SAR 1:2 ";
  const std::string report = "    title : " + filler + "\n" + many_words + "\n" + DURATION_10_5 + "  " + filler +
                             VIDEO_25 + "Stream #0:1: Audio: ac3 " + filler + "\n";
  check(read_media_report(report), {"", 25, "16:9", "1:1", 262.5, "0:1"}, "long lines");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// A stand-in ffmpeg that prints a given report on standard error and fails.
std::string report_script(const ScratchDir& dir, const std::string& report) {
  write_file(dir / "report.txt", report);
  const std::string script = dir / "fake-ffmpeg";
  write_file(script, "#!/bin/sh\ncat '" + dir.path() + "/report.txt' >&2\nexit 1\n");
  chmod(script.c_str(), 0755);
  return script;
}

TEST(MediaReport, DeclaredRateWhereTheReportRoundsIt) {
  struct Row {
    std::string report;
    double fps;
    std::optional<FrameRate> rate;
  };
  const std::vector<Row> table{
      {"30000/1001\n", 29.97, FrameRate{30000, 1001}},
      {"24000/1001\n", 23.98, FrameRate{24000, 1001}},
      {"25/1\n", 25, FrameRate{25, 1}},
      {"50/1\r\n", 50, FrameRate{50, 1}},
      {"25/1\n30000/1001\n", 29.97, FrameRate{30000, 1001}},  // the last video stream, as in the report
      {"30000/1001\n", 25, std::nullopt},  // another stream than the report's
      {"0/0\n", 25, std::nullopt},
      {"", 25, std::nullopt},
  };
  for (const Row& row : table) EXPECT_EQ(declared_rate_from_report(row.report, row.fps), row.rate) << row.report;
}

TEST(AnalyseMediafile, ToolFromTheSettingsBothForms) {
  ScratchDir dir;
  Config config;
  config.setvalue("programs", "ffmpeg", report_script(dir, DURATION_10_5 + VIDEO_25));
  config.setvalue("programs", "ffprobe", dir / "missing-ffprobe");
  check(analyse_mediafile(config, dir / "any name.avi"), {"", 25, "16:9", "1:1", 262.5}, "free function");
  check(Cut(config).analyse_mediafile(dir / "any name.avi"), {"", 25, "16:9", "1:1", 262.5}, "method");
  // No declared rate to be had: the report's rate as it stands.
  EXPECT_EQ(analyse_mediafile(config, dir / "any name.avi")->rate, (FrameRate{25, 1}));

  config.setvalue("programs", "ffmpeg", dir / "missing-ffmpeg");
  const std::string not_started = "FFMPEG (static) konnte nicht ausgeführt werden!";
  check(analyse_mediafile(config, "x.avi"), {not_started}, "missing tool");
  check(Cut(config).analyse_mediafile("x.avi"), {not_started}, "missing tool, method");
}

}  // namespace
}  // namespace bw
