// Real cuts of small generated recordings, checked frame by frame: every frame
// carries its number as a barcode, every whole second of sound starts a beep.
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "cutting/cutlist.h"
#include "frame/number_text.h"
#include "frame/process.h"
#include "frame/settings.h"
#include "smartcut/cutter.h"
#include "smartcut/steps/video_layout.h"
#include "support/recordings.h"
#include "support/support.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using test::audio_stream_count;
using test::beep_source;
using test::exists;
using test::frame_numbers;
using test::H264_WITH_BFRAMES;
using test::make_dirs;
using test::ScratchDir;
using test::write_file;

constexpr int SAMPLE_RATE = 48000;

const char* const HQ = "Film_TVOON_DE.mpg.HQ.avi";
const char* const HQ_AC3 = "Film_TVOON_DE.mpg.HD.ac3";
const char* const MP4 = "Clip_TVOON_DE.mpg.mp4";
const char* const AVI = "Plain_TVOON_DE.mpg.avi";
// As broadcasters and their encoders make them: H.264 whose key frames may be
// preceded in display by frames of the GOP before (open GOPs); MPEG-4 with two
// frames packed in one AVI chunk; an AVI whose sound starts behind its picture.
const char* const OPEN_GOP = "Open_TVOON_DE.mpg.HQ.avi";
const char* const PACKED = "Packed_TVOON_DE.mpg.avi";
const char* const LATE_SOUND = "Late_TVOON_DE.mpg.avi";
// Packed B-frames as other writers store them: picture k in chunk k, no empty chunk at the start.
const char* const PACKED_IN_PLACE = "InPlace_TVOON_DE.mpg.avi";
constexpr unsigned LATE_SOUND_MP3_FRAMES = 8;  // 192 ms

Captured run(const std::vector<std::string>& argv) {
  SpawnOptions options;
  options.in = Io::null;
  options.out = Io::pipe;
  options.err = Io::pipe;
  auto result = run_capture(argv, options);
  if (!result) throw std::runtime_error(argv[0] + ": " + result.error);
  return *result;
}

void must_run(const std::vector<std::string>& argv) {
  const Captured result = run(argv);
  if (result.status != 0) throw std::runtime_error("failed: " + argv[0] + " " + result.err);
}

// Seconds at which a beep begins in audio stream `stream`, whatever its loudness:
// loud after at least 10 ms of quiet, so that a beep cut short at the end of a
// part stays apart from the next part's first beep.
std::vector<double> beep_onsets(const std::string& file, int stream) {
  const Captured decoded =
      run({"ffmpeg", "-v", "error", "-i", file, "-map", "0:a:" + std::to_string(stream), "-af",
           "aresample=async=1:first_pts=0", "-ac", "1", "-ar", std::to_string(SAMPLE_RATE), "-f", "s16le", "-"});
  std::vector<double> onsets;
  long last_loud = -SAMPLE_RATE;
  const auto* samples = reinterpret_cast<const std::int16_t*>(decoded.out.data());
  const long count = static_cast<long>(decoded.out.size() / 2);
  int loudest = 0;
  for (long i = 0; i < count; ++i) loudest = std::max(loudest, std::abs(static_cast<int>(samples[i])));
  for (long i = 0; i < count; ++i) {
    if (std::abs(static_cast<int>(samples[i])) < loudest / 3) continue;
    if (i - last_loud > SAMPLE_RATE / 100) onsets.push_back(static_cast<double>(i) / SAMPLE_RATE);
    last_loud = i;
  }
  return onsets;
}

// MPEG-4 ASP with two B-frames and no closed GOPs: every key frame after the first
// has two leading pictures.
const char* const OPEN_ASP = "OpenAsp_TVOON_DE.mpg.avi";
// Open-GOP H.264 whose parameter sets stand only in the MP4's header.
const char* const OPEN_GOP_MP4 = "OpenClip_TVOON_DE.mpg.mp4";
// The same with its parameter sets in front of every key frame, as broadcasts carry them.
const char* const OPEN_GOP_MP4_SETS = "OpenSets_TVOON_DE.mpg.mp4";
// The same cut off mid-GOP: it begins with packets in front of its first key frame.
const char* const CUT_OFF_OPEN_GOP_MP4 = "CutOff_TVOON_DE.mpg.mp4";
// Content that gives the encoder real work (test::make_natural_recording), 1000 pictures.
const char* const LONG_TAKES = "Nature_TVOON_DE.mpg.mp4";
const char* const SHORT_TAKES = "Takes_TVOON_DE.mpg.mp4";
// The long takes with closed GOPs: every key frame an IDR picture.
const char* const CLOSED_TAKES = "Closed_TVOON_DE.mpg.mp4";
// The long takes as the service's AVIs come (test::Encoding): H.264 (HQ), Xvid
// as ffmpeg's AVI muxer writes it (packed, and unpacked), DivX whose B-frames begin at picture 350.
const char* const NATURAL_HQ = "NatureHq_TVOON_DE.mpg.HQ.avi";
const char* const NATURAL_XVID = "NatureXvid_TVOON_DE.mpg.avi";
const char* const NATURAL_UNPACKED = "NatureUnpacked_TVOON_DE.mpg.avi";
const char* const NATURAL_BFRAMES_LATER = "NatureLater_TVOON_DE.mpg.avi";
// The long takes with AAC and a later AC3 track in an MP4.
const char* const TWO_TRACKS = "NatureTwo_TVOON_DE.mpg.mp4";
// A broadcast that dropped pictures 300 to 309 while its times ran on.
const char* const PICTURE_GAP = "Gap_TVOON_DE.mpg.mp4";
// HQ recordings whose sound ends 0.1 s, 0.5 s and 2 s before their last picture.
const char* const SOUND_ENDS_EARLY[] = {"Early1_TVOON_DE.mpg.HQ.avi", "Early5_TVOON_DE.mpg.HQ.avi",
                                        "Early20_TVOON_DE.mpg.HQ.avi"};
// Recordings without sound: an HQ recording, and open-GOP H.264 in an MP4.
const char* const MUTE_HQ = "Mute_TVOON_DE.mpg.HQ.avi";
const char* const MUTE_OPEN_GOP = "MuteOpen_TVOON_DE.mpg.mp4";

// Natural content with open GOPs as other broadcasters send them, whose SPS allows two reference frames (no
// B-pyramid): GOPs of 12 pictures; HD at 1280x720 and 50 pictures a second, without sound (the sound's checks
// count 25 pictures a second).
const char* const OPEN_GOP_12 = "Gop12_TVOON_DE.mpg.mp4";
const char* const HD_720P50 = "Hd50_TVOON_DE.mpg.HD.mp4";
// Periodic intra refresh: the first picture the only IDR one, recovery points every 100 pictures.
const char* const INTRA_REFRESH = "Refresh_TVOON_DE.mpg.mp4";
// The same with IDR pictures at the cuts between takes (100, 115, 225, 325, 340, 450, 550, 565), recovery
// points between them (215, 440).
const char* const INTRA_REFRESH_CUTS = "RefreshCuts_TVOON_DE.mpg.mp4";
// HQ recordings whose pictures change their shape: 4:3 and 16:9 by turns, and coded interlaced.
const char* const ASPECT_SWITCH = "Aspect_TVOON_DE.mpg.HQ.avi";
const char* const INTERLACED = "Fields_TVOON_DE.mpg.HQ.avi";

const std::map<std::string, test::Encoding> NATURAL_AVIS{{NATURAL_HQ, test::Encoding::h264_avi},
                                                       {NATURAL_XVID, test::Encoding::xvid_packed},
                                                       {NATURAL_UNPACKED, test::Encoding::xvid_unpacked},
                                                       {NATURAL_BFRAMES_LATER, test::Encoding::bframes_later},
                                                       {TWO_TRACKS, test::Encoding::h264_mp4_aac_and_later_ac3}};

// Xvid of the long takes, 16 seconds (398 pictures), plain and with the
// encoder's further tools: its MPEG quantiser, quarter-pel, global motion
// compensation, a DivX fourcc, and MPEG's quantiser with matrices of its own.
const char* const XVID_H263 = "XvidH263_TVOON_DE.mpg.avi";
const char* const XVID_MPEG_QUANT = "XvidMpegQuant_TVOON_DE.mpg.avi";
const char* const XVID_QPEL = "XvidQpel_TVOON_DE.mpg.avi";
const char* const XVID_GMC = "XvidGmc_TVOON_DE.mpg.avi";
const char* const XVID_AS_DIVX = "XvidDivx_TVOON_DE.mpg.avi";
const char* const XVID_OWN_MATRICES = "XvidMatrices_TVOON_DE.mpg.avi";
const char* const INTRA_MATRIX = "8,9,10,11,12,13,14,15,9,10,11,12,13,14,15,16,10,11,12,13,14,15,16,17,11,12,13,14,15,"
                                 "16,17,18,12,13,14,15,16,17,18,19,13,14,15,16,17,18,19,20,14,15,16,17,18,19,20,21,15,"
                                 "16,17,18,19,20,21,22";
const char* const INTER_MATRIX = "16,17,18,19,20,21,22,23,17,18,19,20,21,22,23,24,18,19,20,21,22,23,24,25,19,20,21,22,"
                                 "23,24,25,26,20,21,22,23,24,25,26,27,21,22,23,24,25,26,27,28,22,23,24,25,26,27,28,29,"
                                 "23,24,25,26,27,28,29,30";
const std::map<std::string, std::vector<std::string>> XVID_TOOLS{{XVID_H263, {}},
                                                                 {XVID_MPEG_QUANT, {"-mpeg_quant", "1"}},
                                                                 {XVID_QPEL, {"-flags", "+qpel"}},
                                                                 {XVID_GMC, {"-gmc", "1"}},
                                                                 {XVID_AS_DIVX, {"-vtag", "DX50"}},
                                                                 {XVID_OWN_MATRICES,
                                                                  {"-intra_matrix", INTRA_MATRIX, "-inter_matrix",
                                                                   INTER_MATRIX}}};

// The recordings, each made the first time a case asks for it.
struct Recordings {
  ScratchDir dir;
  std::string uncut = dir / "decoded";
  std::string converted = dir / "converted";
  std::string no_copies = dir / "no_copies";
  std::set<std::string> made;

  Recordings() {
    make_dirs(uncut);
    make_dirs(converted);
    make_dirs(no_copies);
  }

  // The path of the recording `name` in the uncut folder; the HQ recording comes
  // with its companion AC3 file and its converted copy.
  std::string path(const std::string& name) {
    const std::string recording = name == HQ_AC3 ? HQ : name;
    if (made.insert(recording).second) make(recording);
    return uncut + "/" + name;
  }

 private:
  void make(const std::string& name) {
    const std::string file = uncut + "/" + name;
    const std::vector<std::string> mpeg4_avi{"-c:v", "mpeg4", "-vtag", "DX50", "-qscale:v", "3", "-g", "50",
                                             "-sc_threshold", "1000000000", "-c:a", "libmp3lame", "-b:a", "96k"};
    std::vector<std::string> h264 = H264_WITH_BFRAMES;
    if (name == HQ) {
      h264.insert(h264.end(), {"-c:a", "libmp3lame", "-b:a", "96k"});
      test::make_numbered_recording(file, "1", h264);
      must_run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", beep_source(), "-c:a", "ac3", "-b:a", "192k",
                uncut + "/" + HQ_AC3});
      must_run({"mkvmerge", "-q", "-o", converted + "/Film_TVOON_DE.mpg.HQ.mkv", file});
    } else if (name == MP4) {
      h264.insert(h264.end(), {"-c:a", "aac", "-b:a", "96k"});
      test::make_numbered_recording(file, "1", h264);
    } else if (name == AVI) {
      test::make_numbered_recording(file, "64/45", mpeg4_avi);
    } else if (name == OPEN_GOP) {
      h264.insert(h264.end(), {"-x264-params", "open-gop=1", "-c:a", "libmp3lame", "-b:a", "96k"});
      test::make_numbered_recording(file, "1", h264);
    } else if (name == PACKED) {
      test::make_numbered_recording(file, "64/45",
                                    {"-c:v", "libxvid", "-vtag", "XVID", "-bf", "2", "-qscale:v", "3", "-g", "50",
                                     "-c:a", "libmp3lame", "-b:a", "96k"});
    } else if (name == LATE_SOUND) {
      test::make_numbered_recording(file, "64/45", mpeg4_avi);
      test::set_avi_sound_start(file, LATE_SOUND_MP3_FRAMES);
    } else if (name == PACKED_IN_PLACE) {
      test::make_packed_bframes_avi(file);
    } else if (name == OPEN_GOP_MP4) {
      h264.insert(h264.end(), {"-x264-params", "open-gop=1", "-c:a", "aac", "-b:a", "96k"});
      test::make_numbered_recording(file, "1", h264);
    } else if (name == LONG_TAKES || name == SHORT_TAKES) {
      test::make_natural_recording(file, name == LONG_TAKES ? test::Takes::long_takes : test::Takes::short_takes);
    } else if (name == CLOSED_TAKES) {
      test::make_natural_recording(file, test::Takes::long_takes, 40, test::Gops::closed);
    } else if (const auto avi = NATURAL_AVIS.find(name); avi != NATURAL_AVIS.end()) {
      // The HQ AVI with closed GOPs: its own pictures, not a Matroska copy of them, are cut.
      test::make_natural_recording(file, test::Takes::long_takes, 40, test::Gops::closed, avi->second);
    } else if (name == PICTURE_GAP) {
      std::vector<std::string> gap{"-vf", "select=not(between(n\\,300\\,309))", "-fps_mode", "passthrough"};
      gap.insert(gap.end(), h264.begin(), h264.end());
      gap.insert(gap.end(), {"-c:a", "aac", "-b:a", "96k"});
      test::make_numbered_recording(file, "1", gap, 30);
    } else if (const auto early = std::find(std::begin(SOUND_ENDS_EARLY), std::end(SOUND_ENDS_EARLY), name);
               early != std::end(SOUND_ENDS_EARLY)) {
      const double short_by[] = {0.1, 0.5, 2.0};
      h264.insert(h264.end(), {"-c:a", "libmp3lame", "-b:a", "96k"});
      test::make_numbered_recording(file, "1", h264, 12, "25", 12 - short_by[early - std::begin(SOUND_ENDS_EARLY)]);
    } else if (name == MUTE_HQ || name == MUTE_OPEN_GOP) {
      if (name == MUTE_OPEN_GOP) h264.insert(h264.end(), {"-x264-params", "open-gop=1"});
      h264.push_back("-an");
      test::make_numbered_recording(file, "1", h264);
    } else if (name == OPEN_ASP) {
      std::vector<std::string> open_asp = mpeg4_avi;
      open_asp.insert(open_asp.end(), {"-bf", "2"});
      test::make_numbered_recording(file, "64/45", open_asp);
    } else if (name == OPEN_GOP_12) {
      test::make_natural_h264(file, "352x192", "25", 8,
                              {"-g", "12", "-bf", "2", "-x264-params", "open-gop=1:b-pyramid=none:ref=2"}, true);
    } else if (name == HD_720P50) {
      test::make_natural_h264(file, "1280x720", "50", 5,
                              {"-g", "50", "-bf", "2", "-x264-params", "open-gop=1:b-pyramid=none:ref=2"}, false);
    } else if (name == INTRA_REFRESH || name == INTRA_REFRESH_CUTS) {
      test::make_intra_refresh_recording(file, 24, name == INTRA_REFRESH_CUTS);
    } else if (const auto xvid = XVID_TOOLS.find(name); xvid != XVID_TOOLS.end()) {
      test::make_natural_xvid(file, xvid->second, 16);
    } else if (name == ASPECT_SWITCH) {
      test::make_aspect_switching_hq_avi(file);
    } else if (name == INTERLACED) {
      test::make_interlaced_hq_avi(file);
    } else if (name == OPEN_GOP_MP4_SETS) {
      test::with_sets_at_every_key_frame(path(OPEN_GOP_MP4), file);
    } else if (name == CUT_OFF_OPEN_GOP_MP4) {
      test::make_cut_off_open_gop_mp4(file);
    } else {
      throw std::runtime_error("no such recording: " + name);
    }
  }
};

Recordings& recordings() {
  static Recordings made;
  return made;
}

using Parts = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Key frames every 50 frames (0, 50, ..., 250).
const Parts BETWEEN_KEYFRAMES{{30, 100}, {160, 30}, {210, 25}};  // re-encoded heads and tails, copied middles
const Parts ON_A_KEYFRAME{{50, 120}, {180, 40}};                 // the cut begins with a copied piece
const Parts ONLY_REENCODED{{10, 30}, {120, 20}};                 // nothing to copy
// From the first frame; from one frame before a key frame into a copied GOP; from
// a key frame to mid-GOP; from mid-GOP up to a key frame; up to the last frame.
const Parts AT_THE_EDGES{{0, 12}, {49, 60}, {150, 30}, {190, 10}, {249, 51}};
// Five parts that each start and end mid-GOP.
const Parts MID_GOP{{10, 40}, {65, 30}, {121, 41}, {178, 35}, {231, 40}};
// Of the 16 seconds of Xvid: two parts from mid-GOP on, each with a copy behind its re-encoded head
// (key frames 100 and 325), up to the next key frame (224 and 340).
const Parts XVID_PARTS{{40, 200}, {250, 140}};
const std::vector<std::pair<int, int>> XVID_COPIED{{100, 224}, {325, 340}};

// Of the long takes: parts that begin ten pictures before the recovery points 100 and 675.
const Parts SHORT_HEADS{{90, 150}, {665, 200}};

struct CutCase {
  const char* name;
  const char* recording;
  bool with_converted_copy;
  const char* engine;
  bool single_threaded;
  bool reencode_sound;
  Parts parts;
  double sound_frame;  // seconds of one frame of the recording's sound
  // Beeps checked against the pictures as players show them; libxvid's AVI as
  // ffmpeg writes it stores its pictures some chunks behind where they belong,
  // its cut's beeps are checked against where the pieces put the pictures,
  // one picture later, as the sound of every AVI with B-frames goes.
  bool sync_with_pictures = true;
  // Frames [first, behind) of the recording that the cut must copy: their
  // pictures come out bit-identical to the recording's.
  std::vector<std::pair<int, int>> copied = {};
  // Copies begin at H.264 recovery points: x264's pictures behind one release
  // pictures from before it, which the decoder reports missing, as it does when
  // the recording itself is played from such a key frame.
  bool recovery_point_copies = false;
  // The cutlist gives its parts in seconds too, as frames at 25 a second.
  bool seconds_at_25 = false;
  // Every picture compared whole with the recording's, not only its barcode band.
  bool whole_pictures = false;
  // Whether the cut makes a work copy of the whole video, as the commands it ran tell; unchecked where not given.
  std::optional<bool> work_copy = std::nullopt;
};

Config cut_config(const ScratchDir& work, const CutCase& row) {
  Config config;
  config.setvalue("general", "folder_uncut_avis", recordings().uncut);
  config.setvalue("general", "folder_converted_avis",
                  row.with_converted_copy ? recordings().converted : recordings().no_copies);
  config.setvalue("general", "folder_cut_avis", work / "cut");
  config.setvalue("rezovedazuriz", "workingdir", work / "tmp");
  config.setvalue("rezovedazuriz", "encoder_engine", row.engine);
  config.setvalue("rezovedazuriz", "single_threaded", row.single_threaded);
  config.setvalue("rezovedazuriz", "single_threaded_automatic", false);
  if (row.reencode_sound) {
    config.setvalue("rezovedazuriz", "first_audio_stream", "AAC");
    config.setvalue("rezovedazuriz", "normalize_audio", true);
  }
  make_dirs(work / "cut");
  make_dirs(work / "tmp");
  return config;
}

// A cut of `recording` by a cutlist of `parts` in frames; the cutter, and with it
// its clean-up, is gone when this returns.
Result<std::string> cut_by_frames(const Config& config, const ScratchDir& work, const std::string& recording,
                                  const Parts& parts) {
  Cutlist cutlist(work / "x.cutlist");
  cutlist.cuts_frames = parts;
  CutRezovEdazuriz cutter(config);
  return cutter.cut_file_by_cutlist(recording, cutlist);
}

std::vector<int> kept_frames(const Parts& parts) {
  std::vector<int> frames;
  for (const auto& [start, count] : parts)
    for (std::int64_t f = start; f < start + count; ++f) frames.push_back(static_cast<int>(f));
  return frames;
}

// The same taken from the pictures the recording really holds: libxvid's AVI
// ends two pictures short (frames 297 and 298 never decode), the others hold every frame.
std::vector<int> kept_frames_of(const std::string& recording, const Parts& parts) {
  const std::vector<int> held = frame_numbers(recording);
  std::vector<int> frames;
  for (int f : kept_frames(parts))
    if (f < static_cast<int>(held.size())) frames.push_back(held[static_cast<std::size_t>(f)]);
  return frames;
}

// Where the beeps of the source's kept parts land in the cut; the source's own
// onsets carry its encoder's delay, which the cut keeps.
std::vector<double> expected_onsets(const Parts& parts, const std::vector<double>& source_onsets) {
  std::vector<double> onsets;
  double offset = 0;
  for (const auto& [start, count] : parts) {
    const double begin = start / 25.0, end = (start + count) / 25.0;
    for (double onset : source_onsets)
      // A beep cut at its start has a shorter onset; only whole beeps are compared.
      if (onset >= begin + 0.05 && onset + 0.1 <= end) onsets.push_back(offset + onset - begin);
    offset += count / 25.0;
  }
  return onsets;
}

void PrintTo(const CutCase& row, std::ostream* out) { *out << row.name; }

// When each picture is shown, by the number it carries: the decoded frames'
// best-effort time stamps, which players go by.
std::map<int, double> shown_at(const std::string& file) {
  // Lines frames.frame.<n>.best_effort_timestamp_time="<seconds>", whatever side data a frame carries.
  const Captured probe = run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                              "frame=best_effort_timestamp_time", "-of", "flat", file});
  const std::vector<int> numbers = frame_numbers(file);
  std::map<int, double> times;
  std::istringstream lines(probe.out);
  for (std::string line; std::getline(lines, line);) {
    int frame = 0;
    char time[32] = "";
    if (std::sscanf(line.c_str(), "frames.frame.%d.best_effort_timestamp_time=\"%31[^\"]", &frame, time) != 2) continue;
    const auto seconds = parse_decimal(time);
    if (seconds && frame >= 0 && frame < static_cast<int>(numbers.size()))
      times.emplace(numbers[static_cast<std::size_t>(frame)], *seconds);
  }
  return times;
}

// When the source means each picture to be shown. An AVI holds no display
// times: picture k of these recordings belongs at its chunk's time, k / 25
// (decoders that lack display times lag it by the pictures they hold back,
// packed or not). Other containers carry their own times.
std::map<int, double> meant_at(const std::string& source) {
  if (!source.ends_with(".avi")) return shown_at(source);
  std::map<int, double> times;
  for (int number : frame_numbers(source)) times.emplace(number, number / 25.0);
  return times;
}

// Where a file's time stamps start: ffmpeg decodes its sound from there on.
double file_start(const std::string& file) {
  const Captured probe = run({"ffprobe", "-v", "error", "-show_entries", "format=start_time", "-of", "csv=p=0", file});
  return parse_decimal(probe.out).value_or(0.0);
}

// Each whole beep of the kept parts belongs to the picture of its whole second.
// How far it sounds behind that picture: in the source as the source means it,
// in the cut as players show it; by picture. The source's pictures are those
// of `recording`, its beeps those of `sound`; the cut's beeps are those of its
// sound stream `stream`.
struct SyncOffsets {
  std::map<int, double> source, cut;
};
struct SoundStream {
  std::string file;
  int stream = 0;
};
SyncOffsets sync_offsets(const std::string& recording, const SoundStream& sound, const std::string& cut_file,
                         int stream, const Parts& parts, double sound_frame) {
  const auto source_times = meant_at(recording);
  const auto cut_times = shown_at(cut_file);
  std::vector<double> cut_onsets = beep_onsets(cut_file, stream);
  for (double& onset : cut_onsets) onset += file_start(cut_file);
  const double sound_start = file_start(sound.file);
  SyncOffsets offsets;
  for (double onset : beep_onsets(sound.file, sound.stream)) {
    onset += sound_start;
    const int picture = 25 * static_cast<int>(std::lround(onset));
    // The first frames behind a joint decode from the part before them (an MP3's
    // bit reservoir, AAC's overlapping transforms): a beep there has no clean onset.
    const bool whole_beep_kept = std::any_of(parts.begin(), parts.end(), [&](const auto& part) {
      return onset >= part.first / 25.0 + std::max(0.05, 3 * sound_frame) &&
             onset + 0.1 <= (part.first + part.second) / 25.0;
    });
    if (!whole_beep_kept || !source_times.contains(picture) || !cut_times.contains(picture)) continue;
    const double in_source = onset - source_times.at(picture);
    double in_cut = 1e9;
    for (double found : cut_onsets)
      if (std::abs(found - cut_times.at(picture) - in_source) < std::abs(in_cut - in_source))
        in_cut = found - cut_times.at(picture);
    offsets.source[picture] = in_source;
    offsets.cut[picture] = in_cut;
  }
  return offsets;
}

// Seconds of one frame of a sound stream, as its first packet lasts.
double sound_frame_of(const SoundStream& sound) {
  const Captured probe = run({"ffprobe", "-v", "error", "-select_streams", "a:" + std::to_string(sound.stream),
                              "-read_intervals", "%+#1", "-show_entries", "packet=duration_time", "-of",
                              "default=noprint_wrappers=1:nokey=1", sound.file});
  return parse_decimal(probe.out.substr(0, probe.out.find('\n'))).value_or(0.032);
}

// A hash of every decoded picture, in order, decoded as players decode it:
// MPEG-4 with the inverse transform, the workarounds and the frame threads
// that ffmpeg picks by the encoder the stream names where it starts.
std::vector<std::string> picture_hashes(const std::string& file) {
  const Captured decoded =
      run({"ffmpeg", "-v", "error", "-i", file, "-map", "0:v:0", "-fps_mode", "passthrough", "-f", "framemd5", "-"});
  std::vector<std::string> hashes;
  std::istringstream lines(decoded.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line.front() != '#') hashes.push_back(line.substr(line.rfind(',') + 1));
  return hashes;
}

// The frames of `copied` whose picture in the cut differs from the recording's.
std::vector<int> copied_frames_that_differ(const std::string& recording, const std::string& cut_file,
                                           const Parts& parts, const std::vector<std::pair<int, int>>& copied) {
  const std::vector<std::string> source = picture_hashes(recording);
  const std::vector<std::string> cut = picture_hashes(cut_file);
  const std::vector<int> kept = kept_frames(parts);
  std::vector<int> differ;
  for (const auto& [first, behind] : copied) {
    for (int frame = first; frame < behind; ++frame) {
      const auto at = static_cast<std::size_t>(std::find(kept.begin(), kept.end(), frame) - kept.begin());
      const auto index = static_cast<std::size_t>(frame);
      if (at >= cut.size() || index >= source.size() || cut[at] != source[index]) differ.push_back(frame);
    }
  }
  return differ;
}

// ffmpeg's error output without its reports of pictures to release that it never saw.
std::string without_released_picture_reports(const std::string& errors) {
  std::istringstream lines(errors);
  std::string kept;
  for (std::string line; std::getline(lines, line);)
    if (line.find("mmco: unref short failure") == std::string::npos &&
        line.find("Last message repeated") == std::string::npos)
      kept += line + "\n";
  return kept;
}

// Where the frames first go wrong, for a readable failure.
std::string first_difference(const std::vector<int>& got, const std::vector<int>& want) {
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  if (at == got.size() && at == want.size()) return "";
  std::ostringstream text;
  text << got.size() << " frames instead of " << want.size() << "; from place " << at << " got";
  for (std::size_t i = at; i < got.size() && i < at + 8; ++i) text << ' ' << got[i];
  text << ", want";
  for (std::size_t i = at; i < want.size() && i < at + 8; ++i) text << ' ' << want[i];
  return text.str();
}

// The kept frames whose picture in the cut lies further from the recording's
// anywhere than re-encoding brings it, both scaled down to 88x48 (a picture
// decoded from a refresh point before it is whole keeps its barcode band, left,
// but not the rest). The recording is decoded from its start.
std::vector<int> frames_not_whole(const std::string& recording, const std::string& cut_file, const Parts& parts) {
  constexpr std::size_t SIZE = 88 * 48;
  constexpr int MOST_APART = 32;
  const auto gray = [](const std::string& file) {
    return run({"ffmpeg", "-v", "error", "-i", file, "-map", "0:v:0", "-fps_mode", "passthrough", "-vf",
                "scale=88:48:flags=area", "-f", "rawvideo", "-pix_fmt", "gray", "-"})
        .out;
  };
  const std::string source = gray(recording);
  const std::string cut = gray(cut_file);
  const std::vector<int> kept = kept_frames(parts);
  std::vector<int> broken;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const std::size_t own = static_cast<std::size_t>(kept[i]);
    if ((i + 1) * SIZE > cut.size() || (own + 1) * SIZE > source.size()) {
      broken.push_back(kept[i]);
      continue;
    }
    for (std::size_t at = 0; at < SIZE; ++at) {
      const int shown = static_cast<unsigned char>(cut[i * SIZE + at]);
      const int meant = static_cast<unsigned char>(source[own * SIZE + at]);
      if (std::abs(shown - meant) > MOST_APART) {
        broken.push_back(kept[i]);
        break;
      }
    }
  }
  return broken;
}

// The codec of a file's first video stream, as ffprobe names it.
std::string video_codec(const std::string& file) {
  const Captured probe = run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name",
                              "-of", "default=nw=1:nk=1", file});
  return probe.out.substr(0, probe.out.find('\n'));
}

// How an H.264 stream codes each picture, by the number it carries: its sample
// aspect ratio, and whether it is coded interlaced and with which field first.
// Read from its stream of start codes, where no container's aspect stands in
// for the pictures' own; `annexb` is the scratch file for that stream, which
// gets the codec data in front of every key frame (a cut may open on one that is no IDR picture).
std::map<int, std::string> coded_shapes(const std::string& file, const std::string& annexb) {
  must_run({"ffmpeg", "-v", "error", "-y", "-i", file, "-map", "0:v:0", "-c", "copy", "-bsf:v",
            "h264_mp4toannexb,dump_extra=freq=keyframe", "-f", "h264", annexb});
  const Captured probe = run({"ffprobe", "-v", "error", "-show_entries",
                              "frame=sample_aspect_ratio,interlaced_frame,top_field_first", "-of", "flat", annexb});
  std::map<int, std::map<std::string, std::string>> fields;  // by decoded picture
  std::istringstream lines(probe.out);
  for (std::string line; std::getline(lines, line);) {
    int frame = 0;
    char key[32] = "", value[32] = "";
    // Texts stand in quotes, numbers without.
    if (std::sscanf(line.c_str(), "frames.frame.%d.%31[a-z_]=%31s", &frame, key, value) != 3) continue;
    std::string text = value;
    std::erase(text, '"');
    fields[frame][key] = text;
  }
  const std::vector<int> numbers = frame_numbers(annexb);
  std::map<int, std::string> shapes;
  for (auto& [frame, field] : fields) {
    if (frame >= static_cast<int>(numbers.size())) continue;
    const bool interlaced = field["interlaced_frame"] == "1";
    shapes[numbers[static_cast<std::size_t>(frame)]] =
        field["sample_aspect_ratio"] + (interlaced ? (field["top_field_first"] == "1" ? " tff" : " bff") : " frame");
  }
  std::remove(annexb.c_str());
  return shapes;
}

// The kept pictures whose shape in the cut differs from the recording's, as "picture: cut / recording".
std::vector<std::string> shapes_that_differ(const std::map<int, std::string>& source,
                                            const std::map<int, std::string>& cut, const std::vector<int>& kept) {
  std::vector<std::string> differ;
  for (int picture : kept) {
    const auto in_source = source.find(picture), in_cut = cut.find(picture);
    const std::string want = in_source == source.end() ? "?" : in_source->second;
    const std::string got = in_cut == cut.end() ? "?" : in_cut->second;
    if (got != want) differ.push_back(std::to_string(picture) + ": " + got + " / " + want);
  }
  return differ;
}

// The sample aspect ratio that a file's first video stream declares for all its
// pictures (in Matroska: its display size against its pixels), as a number.
double declared_sar(const std::string& file) {
  const Captured probe = run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                              "stream=sample_aspect_ratio", "-of", "default=nw=1:nk=1", file});
  int num = 0, den = 0;
  if (std::sscanf(probe.out.c_str(), "%d:%d", &num, &den) != 2 || den == 0) return 0.0;
  return static_cast<double>(num) / den;
}

void write_script(const std::string& path, const std::string& body);

// ffmpeg and mkvmerge as stand-ins in `work` that write their command lines to `log` and run the real tools.
void log_commands(Config& config, const ScratchDir& work, const std::string& log) {
  for (const std::string tool : {"ffmpeg", "mkvmerge"}) {
    write_script(work / tool, "printf '%s\\n' \"$*\" >>'" + log + "'\nexec " + tool + " \"$@\"\n");
    config.setvalue("programs", tool, work / tool);
  }
}

class CutByFrames : public testing::TestWithParam<CutCase> {};

TEST_P(CutByFrames, KeepsExactlyTheKeptFramesInSyncWithTheSound) {
  const CutCase& row = GetParam();
  ScratchDir work;
  Config config = cut_config(work, row);
  const std::string commands = work / "commands";
  if (row.work_copy) log_commands(config, work, commands);
  Cutlist cutlist(work / "x.cutlist");
  cutlist.cuts_frames = row.parts;
  if (row.seconds_at_25)
    for (const auto& [start, count] : row.parts) cutlist.cuts_seconds.emplace_back(start / 25.0, count / 25.0);

  std::string cut_file;
  {
    CutRezovEdazuriz cutter(config);
    const auto result = cutter.cut_file_by_cutlist(recordings().path(row.recording), cutlist);
    ASSERT_TRUE(result.has_value()) << result.error;
    cut_file = *result;
  }
  EXPECT_EQ(fs::path(cut_file).parent_path(), fs::path(work / "cut"));
  EXPECT_EQ(fs::path(cut_file).extension(), ".mkv");
  EXPECT_TRUE(test::list_dir(work / "tmp").empty()) << "work files left behind";
  if (row.work_copy)
    EXPECT_EQ(test::read_file(commands).find(REMUXED_SOURCE) != std::string::npos, *row.work_copy)
        << test::read_file(commands);

  EXPECT_EQ(first_difference(frame_numbers(cut_file),
                             kept_frames_of(recordings().path(row.recording), row.parts)),
            "");
  if (video_codec(recordings().path(row.recording)) == "h264") {
    // Each picture as the recording codes it: its aspect, and its fields as they were.
    const auto source_shapes = coded_shapes(recordings().path(row.recording), work / "source.h264");
    const auto cut_shapes = coded_shapes(cut_file, work / "cut.h264");
    const std::vector<int> kept = kept_frames_of(recordings().path(row.recording), row.parts);
    EXPECT_EQ(shapes_that_differ(source_shapes, cut_shapes, kept), std::vector<std::string>{})
        << "pictures shaped unlike the recording's (cut / recording)";
    // The cut declares the aspect of its first part.
    ASSERT_FALSE(kept.empty());
    const auto first = source_shapes.find(kept.front());
    ASSERT_NE(first, source_shapes.end());
    int sar_num = 0, sar_den = 1;
    std::sscanf(first->second.c_str(), "%d:%d", &sar_num, &sar_den);
    EXPECT_NEAR(declared_sar(cut_file), static_cast<double>(sar_num) / std::max(sar_den, 1), 0.005)
        << "aspect the cut declares, its first picture " << first->second;
  }
  const Captured decode = run({"ffmpeg", "-v", "error", "-i", cut_file, "-f", "null", "-"});
  EXPECT_EQ(decode.status, 0);
  const std::string errors = row.recovery_point_copies ? without_released_picture_reports(decode.err) : decode.err;
  EXPECT_EQ(errors, "") << "decoding errors: " << errors.substr(0, 400);
  EXPECT_EQ(copied_frames_that_differ(recordings().path(row.recording), cut_file, row.parts, row.copied),
            std::vector<int>{})
      << "pictures the cut should have copied unchanged";
  if (row.whole_pictures)
    EXPECT_EQ(frames_not_whole(recordings().path(row.recording), cut_file, row.parts), std::vector<int>{})
        << "pictures of the cut that are not the recording's whole";

  // The sound streams in the order the cut keeps them: the recording's, then the companion AC3 file's.
  std::vector<SoundStream> sources;
  for (int stream = 0; stream < audio_stream_count(recordings().path(row.recording)); ++stream)
    sources.push_back({recordings().path(row.recording), stream});
  if (row.recording == std::string(HQ)) sources.push_back({recordings().path(HQ_AC3), 0});
  const int streams = audio_stream_count(cut_file);
  ASSERT_EQ(streams, static_cast<int>(sources.size()));
  for (int stream = 0; stream < streams; ++stream) {
    if (row.sync_with_pictures) {
      // Every beep with its picture as players show the cut, within half a sound frame of the source
      // (and the milliseconds its onset is found within).
      const double frame = sound_frame_of(sources[stream]);
      const SyncOffsets sync = sync_offsets(recordings().path(row.recording), sources[stream], cut_file, stream,
                                            row.parts, frame);
      const double allowed = frame / 2 + 0.003;
      EXPECT_FALSE(sync.source.empty()) << "stream " << stream << ": no whole beep kept";
      for (const auto& [picture, in_source] : sync.source) {
        EXPECT_LE(std::abs(sync.cut.at(picture) - in_source), allowed)
            << "stream " << stream << ", picture " << picture << ": beep " << in_source
            << " s behind it in the source, " << sync.cut.at(picture) << " s in the cut";
      }
      continue;
    }
    std::vector<double> expected = expected_onsets(row.parts, beep_onsets(sources[stream].file, sources[stream].stream));
    for (double& onset : expected) onset += 1 / 25.0;
    // On the cut's own clock, where its pictures are placed.
    std::vector<double> found = beep_onsets(cut_file, stream);
    for (double& onset : found) onset += file_start(cut_file);
    for (double onset : expected) {
      double nearest = 1e9;
      for (double f : found)
        if (std::abs(f - onset) < std::abs(nearest - onset)) nearest = f;
      EXPECT_LE(std::abs(nearest - onset), row.sound_frame + 0.002)
          << "stream " << stream << ": beep expected at " << onset << " s, nearest at " << nearest << " s";
    }
  }
}

constexpr double MP3_FRAME = 1152.0 / SAMPLE_RATE;
constexpr double AAC_FRAME = 1024.0 / SAMPLE_RATE;

INSTANTIATE_TEST_SUITE_P(
    Recordings, CutByFrames,
    testing::Values(
        CutCase{"hq_x264_single_copy", HQ, false, "x264", true, false, BETWEEN_KEYFRAMES, MP3_FRAME},
        CutCase{"hq_x264_parallel_copy", HQ, false, "x264", false, false, ON_A_KEYFRAME, MP3_FRAME},
        CutCase{"hq_ffmpeg_parallel_reencode", HQ, false, "ffmpeg", false, true, ONLY_REENCODED, MP3_FRAME},
        CutCase{"converted_x264_parallel_copy", HQ, true, "x264", false, false, BETWEEN_KEYFRAMES, MP3_FRAME},
        CutCase{"converted_ffmpeg_single_copy", HQ, true, "ffmpeg", true, false, ON_A_KEYFRAME, MP3_FRAME},
        CutCase{"mp4_x264_parallel_copy", MP4, false, "x264", false, false, BETWEEN_KEYFRAMES, AAC_FRAME},
        CutCase{"mp4_ffmpeg_single_reencode", MP4, false, "ffmpeg", true, true, ON_A_KEYFRAME, AAC_FRAME},
        CutCase{"mp4_x264_single_copy", MP4, false, "x264", true, false, ONLY_REENCODED, AAC_FRAME},
        CutCase{"avi_parallel_copy", AVI, false, "x264", false, false, BETWEEN_KEYFRAMES, MP3_FRAME},
        CutCase{"avi_single_reencode", AVI, false, "ffmpeg", true, true, ON_A_KEYFRAME, MP3_FRAME},
        CutCase{"avi_parallel_copy_only_reencoded", AVI, false, "ffmpeg", false, false, ONLY_REENCODED,
                MP3_FRAME},
        CutCase{"hq_x264_edges", HQ, false, "x264", false, false, AT_THE_EDGES, MP3_FRAME},
        CutCase{"mp4_x264_edges", MP4, false, "x264", false, false, AT_THE_EDGES, AAC_FRAME},
        CutCase{"avi_edges", AVI, false, "ffmpeg", false, false, AT_THE_EDGES, MP3_FRAME},
        CutCase{"open_gop_x264_edges", OPEN_GOP, false, "x264", false, false, AT_THE_EDGES, MP3_FRAME},
        // Behind the last key frame without leading pictures (250): re-encoded to the end.
        CutCase{"open_gop_behind_the_last_clean_key_frame", OPEN_GOP, false, "x264", true, false,
                {{120, 30}, {262, 38}}, MP3_FRAME},
        CutCase{"open_gop_ffmpeg_edges", OPEN_GOP, false, "ffmpeg", true, false, AT_THE_EDGES, MP3_FRAME},
        // Key frames after the first are no IDR pictures: a copy that opens the cut, and one behind a re-encoded
        // head split so that the key frame's picture order fits behind it.
        CutCase{"open_gop_copied", OPEN_GOP, false, "x264", false, false, {{50, 100}, {160, 90}}, MP3_FRAME, true,
                {{50, 148}, {200, 250}}, true},
        CutCase{"open_gop_mp4_copied", OPEN_GOP_MP4, false, "x264", true, false, {{50, 100}, {160, 90}}, AAC_FRAME,
                true, {{50, 148}, {200, 250}}, true, false, false, true},
        // libxvid's AVI holds 298 pictures: the last part ends with the last of them.
        CutCase{"packed_bframes_edges", PACKED, false, "ffmpeg", false, false,
                {{0, 12}, {49, 60}, {150, 30}, {190, 10}, {249, 49}}, MP3_FRAME, false},
        CutCase{"packed_bframes_copied", PACKED, false, "ffmpeg", true, true, {{80, 100}, {200, 40}}, MP3_FRAME,
                false},
        // A copy from a key frame with leading pictures, split at the next key frame without any, up to one with
        // leading pictures; then a part that starts on such a key frame.
        CutCase{"packed_bframes_open_gop", PACKED, false, "ffmpeg", false, false, {{20, 120}}, MP3_FRAME, false,
                {{32, 127}}},
        CutCase{"open_asp_copied", OPEN_ASP, false, "ffmpeg", true, false, {{30, 200}, {243, 57}}, MP3_FRAME, true,
                {{51, 193}, {243, 289}}},
        CutCase{"open_asp_edges", OPEN_ASP, false, "ffmpeg", false, true, AT_THE_EDGES, MP3_FRAME, true, {{51, 97}}},
        CutCase{"packed_in_place_mid_gop", PACKED_IN_PLACE, false, "ffmpeg", false, false, MID_GOP, MP3_FRAME},
        CutCase{"packed_in_place_edges", PACKED_IN_PLACE, false, "ffmpeg", false, false, AT_THE_EDGES, MP3_FRAME},
        CutCase{"packed_in_place_reencoded", PACKED_IN_PLACE, false, "ffmpeg", true, true, BETWEEN_KEYFRAMES,
                MP3_FRAME},
        // Parts behind the last key frame (250) of closed GOPs: re-encoded to their ends.
        CutCase{"hq_last_gop", HQ, false, "x264", false, false, {{30, 100}, {262, 20}, {299, 1}}, MP3_FRAME},
        CutCase{"mp4_last_gop", MP4, false, "ffmpeg", true, false, {{270, 30}}, AAC_FRAME},
        // Natural content, open GOPs: copies behind re-encoded heads begin at key frames that are no
        // IDR pictures, with and without leading pictures, also where the first pictures show none.
        CutCase{"natural_long_takes", LONG_TAKES, false, "x264", false, false, {{180, 200}, {640, 300}}, AAC_FRAME,
                true, {{230, 320}, {680, 880}}, true},
        CutCase{"natural_long_takes_single", LONG_TAKES, false, "ffmpeg", true, false, {{63, 273}, {495, 61}},
                AAC_FRAME, true, {{120, 320}}, true},
        CutCase{"natural_short_takes", SHORT_TAKES, false, "x264", false, false, {{25, 135}, {245, 125}, {375, 200}},
                AAC_FRAME, true, {{60, 100}, {280, 350}, {410, 520}}, true},
        // Natural content, closed GOPs, one child at a time: the copies begin at IDR pictures, and the
        // pictures re-encoded at their joints are checked by decoding the pieces while the join runs.
        CutCase{"natural_closed_gops_single", CLOSED_TAKES, false, "x264", true, false,
                {{150, 200}, {430, 300}, {900, 50}}, AAC_FRAME, true, {{200, 321}, {450, 675}}},
        // Natural content in the AVIs the service sends: every re-encoded picture placed by the copies beside it
        // and compared with the recording's, which come from stretches split off it frame by frame. Xvid's key
        // frames are flagged twice (the I-VOP and its placeholder); one short part lies in the GOP behind one.
        CutCase{"natural_hq_avi", NATURAL_HQ, false, "x264", false, false, {{63, 273}, {495, 61}, {700, 150}},
                MP3_FRAME},
        CutCase{"natural_hq_avi_ffmpeg_single", NATURAL_HQ, false, "ffmpeg", true, false, {{63, 273}, {700, 150}},
                MP3_FRAME},
        CutCase{"natural_xvid", NATURAL_XVID, false, "ffmpeg", true, false, {{57, 300}, {560, 3}, {700, 200}},
                MP3_FRAME},
        CutCase{"natural_xvid_unpacked", NATURAL_UNPACKED, false, "ffmpeg", false, false,
                {{57, 300}, {560, 3}, {700, 200}}, MP3_FRAME},
        // B-frames only from picture 350 on: the pieces before them take B-frames as well.
        CutCase{"natural_bframes_later", NATURAL_BFRAMES_LATER, false, "ffmpeg", true, false, {{320, 200}, {700, 80}},
                MP3_FRAME},
        CutCase{"natural_bframes_later_parallel", NATURAL_BFRAMES_LATER, false, "ffmpeg", false, false,
                {{100, 300}, {560, 100}}, MP3_FRAME},
        // Two sound tracks of different starts, each kept in sync with the pictures by itself.
        CutCase{"two_tracks", TWO_TRACKS, false, "x264", true, false, {{100, 200}, {400, 150}, {700, 250}},
                AAC_FRAME, true, {}, true},
        CutCase{"two_tracks_parallel", TWO_TRACKS, false, "ffmpeg", false, false, {{63, 273}, {495, 61}},
                AAC_FRAME, true, {}, true},
        // Pictures dropped from the recording: each kept picture keeps its own sound.
        CutCase{"picture_gap", PICTURE_GAP, false, "x264", false, false, {{100, 150}, {280, 40}, {500, 100}},
                AAC_FRAME, true, {}, false, true},
        // Sound that ends before the last picture, cut up to it: the cut's sound ends as early.
        CutCase{"sound_ends_early_0_1", SOUND_ENDS_EARLY[0], false, "x264", false, false, {{30, 100}, {250, 50}},
                MP3_FRAME},
        CutCase{"sound_ends_early_0_5", SOUND_ENDS_EARLY[1], false, "x264", true, false, {{30, 100}, {250, 50}},
                MP3_FRAME},
        CutCase{"sound_ends_early_2", SOUND_ENDS_EARLY[2], false, "ffmpeg", false, false, {{30, 100}, {220, 80}},
                MP3_FRAME},
        // No sound at all: the pictures alone.
        CutCase{"without_sound_hq", MUTE_HQ, false, "x264", false, false, BETWEEN_KEYFRAMES, MP3_FRAME},
        CutCase{"without_sound_open_gop", MUTE_OPEN_GOP, false, "x264", true, false, BETWEEN_KEYFRAMES, AAC_FRAME,
                true, {}, true},
        CutCase{"late_sound_edges", LATE_SOUND, false, "ffmpeg", false, false, AT_THE_EDGES, MP3_FRAME},
        CutCase{"late_sound_reencoded", LATE_SOUND, false, "ffmpeg", true, true, BETWEEN_KEYFRAMES, MP3_FRAME},
        // Re-encoded pieces hold no more reference pictures than the copies' settings allow: a decoder
        // keeps no picture of a piece that a copy behind it does not expect.
        CutCase{"open_gop_12", OPEN_GOP_12, false, "ffmpeg", true, false, {{30, 25}, {70, 40}, {130, 50}}, AAC_FRAME,
                true, {}, true},
        CutCase{"hd_720p50", HD_720P50, false, "ffmpeg", false, false, {{20, 90}, {140, 80}}, AAC_FRAME, true, {},
                true},
        // Periodic intra refresh: no recovery point is a copy start, every part is re-encoded from pictures
        // decoded whole, also where a part begins right behind a recovery point.
        CutCase{"intra_refresh", INTRA_REFRESH, false, "x264", false, false, {{60, 170}, {280, 150}, {510, 70}},
                AAC_FRAME, true, {}, false, false, true},
        CutCase{"intra_refresh_ffmpeg_single", INTRA_REFRESH, false, "ffmpeg", true, false,
                {{105, 100}, {310, 90}, {520, 60}}, AAC_FRAME, true, {}, false, false, true},
        // Copies from the IDR pictures, none from the recovery points; the re-encoded pieces behind those
        // decoded from the IDR picture before them.
        CutCase{"intra_refresh_idr_at_cuts", INTRA_REFRESH_CUTS, false, "x264", false, false,
                {{10, 50}, {90, 120}, {220, 40}, {445, 110}}, AAC_FRAME, true, {{100, 115}, {450, 550}}, false, false,
                true},
        // Xvid cut from mid-GOP on: the pieces re-encoded in front of the copies name the recording's encoder and
        // share its quantiser, so that players decode the copies behind them as they decode the recording.
        CutCase{"xvid_h263_copied", XVID_H263, false, "ffmpeg", false, false, XVID_PARTS, MP3_FRAME, true, XVID_COPIED},
        CutCase{"xvid_mpeg_quant_copied", XVID_MPEG_QUANT, false, "ffmpeg", true, false, XVID_PARTS, MP3_FRAME, true,
                XVID_COPIED},
        CutCase{"xvid_qpel_copied", XVID_QPEL, false, "ffmpeg", false, false, XVID_PARTS, MP3_FRAME, true, XVID_COPIED},
        CutCase{"xvid_gmc_copied", XVID_GMC, false, "ffmpeg", true, false, XVID_PARTS, MP3_FRAME, true, XVID_COPIED},
        CutCase{"xvid_as_divx_copied", XVID_AS_DIVX, false, "ffmpeg", false, false, XVID_PARTS, MP3_FRAME, true,
                XVID_COPIED},
        CutCase{"xvid_own_matrices_copied", XVID_OWN_MATRICES, false, "ffmpeg", false, false, XVID_PARTS, MP3_FRAME,
                true, XVID_COPIED},
        // 4:3 to 16:9 at 150 and back at 350, each at an IDR picture with a new SPS: six parts across both
        // switches, and a cut whose first part is 16:9.
        CutCase{"aspect_switch", ASPECT_SWITCH, false, "x264", false, false,
                {{20, 40}, {120, 120}, {260, 20}, {300, 80}, {400, 40}, {455, 40}}, MP3_FRAME},
        CutCase{"aspect_switch_ffmpeg_single", ASPECT_SWITCH, false, "ffmpeg", true, false,
                {{160, 30}, {200, 140}, {340, 50}, {440, 20}}, MP3_FRAME},
        // Interlaced, top field first: the re-encoded pictures too.
        CutCase{"interlaced", INTERLACED, false, "x264", false, false, {{63, 273}, {400, 60}}, MP3_FRAME},
        CutCase{"interlaced_ffmpeg_single", INTERLACED, false, "ffmpeg", true, false, {{30, 150}, {310, 120}},
                MP3_FRAME},
        // GOPs of 12, every key frame but those at scene cuts (58, 103, 139, ...) with leading pictures: a copy
        // behind a re-encoded head goes on over several GOPs, without its first leading pictures, to the first
        // key frame without any, where the next copy begins; the second part begins with a copy.
        CutCase{"open_gop_12_copies_in_a_row", OPEN_GOP_12, false, "ffmpeg", false, false, {{22, 70}, {100, 60}},
                AAC_FRAME, true, {{24, 80}, {103, 151}}, true},
        // Recovery point 98 (frame_num 7) behind a piece: left to x264's B-frames the piece ended on a B-frame
        // numbered 6 behind its last reference picture 5, and the copy's first P-frame released a picture 6 the
        // decoder never held, holding three reference frames where the copy allows two. No piece of the pattern
        // fits there; the copy begins at 115 behind one.
        CutCase{"hd_720p50_frame_numbers", HD_720P50, false, "ffmpeg", true, false, {{80, 90}}, AAC_FRAME, true,
                {{115, 160}}, true},
        // Recovery points 100 and 675 ten pictures behind the cuts: heads in the pattern end on the P-frame they
        // show last, and the key frames' order (8, 6) follows them and the frame numbers the decoder invents
        // before them. The copies begin there, not a GOP later.
        CutCase{"natural_short_heads_before_recovery_points", LONG_TAKES, false, "ffmpeg", false, false,
                SHORT_HEADS, AAC_FRAME, true, {{100, 225}, {675, 771}}, true},
        // Open GOPs in an MP4 whose key frames bring their sets in-band: the pieces come straight off it, without
        // a work copy of the whole video; from the key frames that are no IDR pictures the copies bring their sets.
        CutCase{"open_gop_mp4_sets_at_key_frames", OPEN_GOP_MP4_SETS, false, "x264", false, false,
                {{50, 100}, {160, 90}}, AAC_FRAME, true, {{50, 148}, {200, 250}}, true, false, false, false},
        CutCase{"open_gop_mp4_sets_at_key_frames_edges", OPEN_GOP_MP4_SETS, false, "ffmpeg", true, false,
                AT_THE_EDGES, AAC_FRAME, true, {}, true, false, false, false}),
    [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// The pictures a recording really holds are what can be cut: a part that runs
// past the last of them is no cut of the cutlist, whatever the tools said.
TEST(CutFileCheck, PartPastTheLastPictureIsNoSuccess) {
  ScratchDir work;
  const CutCase row{"packed_past_the_end", PACKED, false, "ffmpeg", false, false, AT_THE_EDGES, MP3_FRAME};
  const Config config = cut_config(work, row);
  // Up to frame 299 of the 298 held.
  const auto result = cut_by_frames(config, work, recordings().path(PACKED), AT_THE_EDGES);
  EXPECT_EQ(result.error,
            "Teil 5 der Cutlist (Bilder 249 bis 299) reicht über das Ende der Aufnahme hinaus, sie hat nur 298 Bilder "
            "(0 bis 297). Die Aufnahme ist vielleicht unvollständig, oder die Cutlist gehört zu einer anderen Fassung.");
  EXPECT_TRUE(test::list_dir(work / "cut").empty());
}

// ---- failures leave the recording as it was

void write_script(const std::string& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

// A stand-in that runs `program` with every word matching the shell pattern
// `words` replaced by what `rewrite` (shell code reading "$a") prints.
void write_rewriting_stand_in(const std::string& path, const std::string& program, const std::string& words,
                              const std::string& rewrite) {
  write_script(path, "for a do shift\n  case \"$a\" in " + words + ") a=\"$(" + rewrite +
                         ")\";; esac\n  set -- \"$@\" \"$a\"\ndone\nexec " + program + " \"$@\"\n");
}

// MPEG-4 AVIs with B-frames, packed or not: their key frames come from their
// packets and the decode of the first pictures, not from decoding every picture.
TEST(Mpeg4WithBFrames, IsCutWithoutDecodingEveryPicture) {
  for (const char* recording : {PACKED, OPEN_ASP}) {
    ScratchDir work;
    const CutCase row{"first_pictures_only", recording, false, "ffmpeg", false, false, BETWEEN_KEYFRAMES, MP3_FRAME};
    Config config = cut_config(work, row);
    write_script(
        work / "ffprobe",
        "case \"$*\" in *frame=key_frame,pkt_pos*) case \"$*\" in *read_intervals*) ;; *) exit 1;; esac;; esac\n"
        "exec ffprobe \"$@\"\n");
    config.setvalue("programs", "ffprobe", work / "ffprobe");
    const auto result = cut_by_frames(config, work, recordings().path(recording), row.parts);
    ASSERT_TRUE(result.has_value()) << recording << ": " << result.error;
    EXPECT_EQ(first_difference(frame_numbers(*result), kept_frames_of(recordings().path(recording), row.parts)), "")
        << recording;
  }
}

// What mkvmerge 74 prints when the disk fills up under it, and its status then.
const std::string MKVMERGE_FULL_LINE =
    "Error: An exception occurred when writing the destination file. The drive may be full. Exception details: "
    "reading from/writing to the file error; No space left to write to";
const std::string MKVMERGE_DISK_FULL = "printf 'Progress: 25%%\\rThe cue entries (the index) are being written...\\n"
                                       "%s\\n' '" + MKVMERGE_FULL_LINE + "'; ";

struct FailureCase {
  const char* name;
  const char* recording;  // a copy of `source` under this name
  Parts parts;
  std::vector<std::pair<std::string, std::string>> programs;  // key, stand-in body ("" = missing program)
  std::string expected;  // "$dir" stands for the scratch folder
  const char* source = HQ;
};

void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.name; }

class CutFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(CutFailure, GivesItsMessageAndLeavesTheRecording) {
  const FailureCase& row = GetParam();
  ScratchDir work;
  make_dirs(work / "decoded");
  const std::string recording = work / (std::string("decoded/") + row.recording);
  fs::copy_file(recordings().path(row.source), recording);
  const std::string original = test::read_file(recording);

  CutCase base{row.name, row.source, false, "x264", false, false, row.parts, 0};
  Config config = cut_config(work, base);
  config.setvalue("general", "folder_uncut_avis", work / "decoded");
  for (const auto& [key, body] : row.programs) {
    const std::string program = work / ("standin-" + key);
    if (!body.empty()) write_script(program, body);
    config.setvalue("programs", key, program);
  }
  Cutlist cutlist(work / "x.cutlist");
  cutlist.cuts_frames = row.parts;
  {
    CutRezovEdazuriz cutter(config);
    const auto result = cutter.cut_file_by_cutlist(recording, cutlist);
    std::string expected = row.expected;
    if (const auto at = expected.find("$dir"); at != std::string::npos) expected.replace(at, 4, work.path());
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(result.error, expected);
  }
  EXPECT_EQ(test::read_file(recording), original);
  EXPECT_TRUE(test::list_dir(work / "cut").empty());
  EXPECT_TRUE(test::list_dir(work / "tmp").empty()) << "work files left behind";
}

// Stand-ins for the check decodes: ffmpeg ends those whose words match the shell pattern `decode` as the
// shell code `failure` does, and marks that it did; from then on the encoders (x264, ffmpeg with -vframes)
// refuse to run, so that a second attempt of the cut ends with "beim Kodieren ...".
std::vector<std::pair<std::string, std::string>> failing_check_decode(const std::string& decode,
                                                                      const std::string& failure) {
  const std::string failed = "\"${0%/*}/check-decode-failed\"";
  return {{"ffmpeg", "case \"$*\" in " + decode + ") touch " + failed + "\n  " + failure + ";;\n  *-vframes*) [ -e " +
                         failed + " ] && exit 2;; esac\nexec ffmpeg \"$@\"\n"},
          {"x264", "[ -e " + failed + " ] && exit 2\nexec x264 \"$@\"\n"}};
}
// The cut's decodes read the join's file; the recording's its work copy or the stretches split off it.
const char* const CUT_DECODE = "*'.part '*yuv4mpegpipe*";
const char* const RECORDING_DECODE = "*source*yuv4mpegpipe*";
const char* const READ_ERROR = "echo '[matroska @ 0x1] Read error' >&2; exit 1";
// 100000 bytes of grey pictures of 180x96 end inside the sixth.
const char* const CUT_SHORT = "ffmpeg \"$@\" 2>/dev/null | head -c 100000; exit 0";
const char* const KILLED = "ffmpeg \"$@\" 2>/dev/null | head -c 100000; kill -KILL $$";

INSTANTIATE_TEST_SUITE_P(
    Recordings, CutFailure,
    testing::Values(
        FailureCase{"mkvmerge_missing", HQ, BETWEEN_KEYFRAMES, {{"mkvmerge", ""}},
                    "No such file or directory: $dir/standin-mkvmerge"},
        FailureCase{"x264_missing", HQ, BETWEEN_KEYFRAMES, {{"x264", ""}},
                    "No such file or directory: Render Engine nicht vorhanden"},
        FailureCase{"mkvmerge_exits_2", HQ, BETWEEN_KEYFRAMES, {{"mkvmerge", "exit 2\n"}},
                    "beim Schneiden der Originaldatei..."},
        FailureCase{"x264_exits_2", HQ, BETWEEN_KEYFRAMES, {{"x264", "exit 2\n"}}, "beim Kodieren ..."},
        FailureCase{"structure_unreadable", HQ, BETWEEN_KEYFRAMES,
                    {{"ffprobe", "case \"$*\" in *key_frame*) exit 1;; esac\nexec ffprobe \"$@\"\n"}},
                    "Aufbau des Videos konnte nicht gelesen werden. Ein framegenauer Schnitt ist nicht möglich."},
        // The recording holds 300 pictures: a part up to frame 310 is no cut of this recording.
        FailureCase{"part_past_the_last_picture", HQ, {{30, 100}, {280, 30}}, {},
                    "Teil 2 der Cutlist (Bilder 280 bis 309) reicht über das Ende der Aufnahme hinaus, sie hat nur 300 "
                    "Bilder (0 bis 299). Die Aufnahme ist vielleicht unvollständig, oder die Cutlist gehört zu einer "
                    "anderen Fassung."},
        FailureCase{"hd_of_another_codec_core", "Film_TVOON_DE.mpg.HD.avi", BETWEEN_KEYFRAMES, {},
                    "Unbekannte Kodierung entdeckt (Codec Core = 164). Datei kann nicht geschnitten werden."},
        FailureCase{"unknown_format", "Film_TVOON_DE.mpg.ts", BETWEEN_KEYFRAMES, {},
                    "Format nicht unterstützt (Nur MP4 H264, HQ H264, HD H264 und AVI H263 sind möglich)."},
        // The cut's decodes around its joints: an error beside the tolerated one is no success.
        FailureCase{"decoder_reports_an_error", HQ, BETWEEN_KEYFRAMES,
                    {{"ffmpeg", "case \"$*\" in *'.part '*) printf '%s\\n' '[h264 @ 0x1] mmco: unref short failure' "
                                "'[h264 @ 0x1] illegal short term buffer state detected' >&2;; esac\n"
                                "exec ffmpeg \"$@\"\n"}},
                    "Die geschnittene Datei lässt sich nicht fehlerfrei dekodieren (ffmpeg: [h264 @ 0x1] illegal short "
                    "term buffer state detected). "
                    "Die geschnittene Datei wurde gelöscht; Aufnahme und Cutlist bleiben in $dir/decoded."},
        // A check decode that fails shows no pictures, neither right nor wrong: it is told as such, and no second
        // attempt is made (its x264 would fail). The open GOPs' key frames at 50 and 100 keep what the decoder
        // held: the cut's decode behind them is what replans a copy whose pictures differ.
        FailureCase{"cut_decode_fails", OPEN_GOP_MP4, {{50, 100}, {160, 90}},
                    failing_check_decode(CUT_DECODE, READ_ERROR),
                    "Die geschnittene Datei ließ sich zur Prüfung nicht dekodieren (ffmpeg: [matroska @ 0x1] Read "
                    "error). "
                    "Die geschnittene Datei wurde gelöscht; Aufnahme und Cutlist bleiben in $dir/decoded.",
                    OPEN_GOP_MP4},
        FailureCase{"recording_decode_fails", OPEN_GOP_MP4, {{50, 100}, {160, 90}},
                    failing_check_decode(RECORDING_DECODE, READ_ERROR),
                    "Die Aufnahme ließ sich zur Prüfung nicht dekodieren (ffmpeg: [matroska @ 0x1] Read error), die "
                    "geschnittene Datei also nicht prüfen. "
                    "Die geschnittene Datei wurde gelöscht; Aufnahme und Cutlist bleiben in $dir/decoded.",
                    OPEN_GOP_MP4},
        // The same where the copies place the re-encoded pictures (an AVI), also for decodes cut short.
        FailureCase{"avi_cut_decode_fails", HQ, BETWEEN_KEYFRAMES, failing_check_decode(CUT_DECODE, READ_ERROR),
                    "Die geschnittene Datei ließ sich zur Prüfung nicht dekodieren (ffmpeg: [matroska @ 0x1] Read "
                    "error). "
                    "Die geschnittene Datei wurde gelöscht; Aufnahme und Cutlist bleiben in $dir/decoded."},
        FailureCase{"avi_cut_decode_cut_short", HQ, BETWEEN_KEYFRAMES, failing_check_decode(CUT_DECODE, CUT_SHORT),
                    "Die geschnittene Datei ließ sich zur Prüfung nicht dekodieren (die Ausgabe von ffmpeg brach "
                    "mitten in einem Bild ab). "
                    "Die geschnittene Datei wurde gelöscht; Aufnahme und Cutlist bleiben in $dir/decoded."},
        FailureCase{"avi_cut_decode_killed", HQ, BETWEEN_KEYFRAMES, failing_check_decode(CUT_DECODE, KILLED),
                    "Die geschnittene Datei ließ sich zur Prüfung nicht dekodieren (ffmpeg wurde durch Signal 9 "
                    "beendet). "
                    "Die geschnittene Datei wurde gelöscht; Aufnahme und Cutlist bleiben in $dir/decoded."},
        FailureCase{"avi_recording_decode_fails", HQ, BETWEEN_KEYFRAMES,
                    failing_check_decode(RECORDING_DECODE, READ_ERROR),
                    "Die Aufnahme ließ sich zur Prüfung nicht dekodieren (ffmpeg: [matroska @ 0x1] Read error), die "
                    "geschnittene Datei also nicht prüfen. "
                    "Die geschnittene Datei wurde gelöscht; Aufnahme und Cutlist bleiben in $dir/decoded."},
        // The sound check's decodes likewise: the track that could not be compared, and why.
        FailureCase{"sound_decode_fails", HQ, BETWEEN_KEYFRAMES,
                    failing_check_decode("*'.part '*s16le*", "echo '[mp3float @ 0x1] Header missing' >&2; exit 1"),
                    "Der Ton von Tonspur 1 der geschnittenen Datei ließ sich zum Vergleich nicht dekodieren (ffmpeg: "
                    "[mp3float @ 0x1] Header missing). "
                    "Die geschnittene Datei wurde gelöscht; Aufnahme und Cutlist bleiben in $dir/decoded."},
        // A full disk as mkvmerge tells it, in the splits and in the join: the cause follows the step.
        FailureCase{"mkvmerge_disk_full", HQ, BETWEEN_KEYFRAMES, {{"mkvmerge", MKVMERGE_DISK_FULL + "exit 2\n"}},
                    "beim Schneiden der Originaldatei... (standin-mkvmerge: " + MKVMERGE_FULL_LINE + ")"},
        FailureCase{"join_disk_full", HQ, BETWEEN_KEYFRAMES,
                    {{"mkvmerge", "case \"$*\" in *.part*) " + MKVMERGE_DISK_FULL + "exit 2;; esac\n"
                                  "exec mkvmerge \"$@\"\n"}},
                    "beim Schreiben des geschnittenen MKVs... (standin-mkvmerge: " + MKVMERGE_FULL_LINE + ")"},
        // A part past the end refused before the planner meets it: also one that begins there.
        FailureCase{"part_behind_the_last_picture", HQ, {{30, 100}, {300, 20}}, {},
                    "Teil 2 der Cutlist (Bilder 300 bis 319) reicht über das Ende der Aufnahme hinaus, sie hat nur 300 "
                    "Bilder (0 bis 299). Die Aufnahme ist vielleicht unvollständig, oder die Cutlist gehört zu einer "
                    "anderen Fassung."},
        // An open-GOP MP4 cut off mid-GOP: its first packets and the first key frame's leading picture refer to
        // pictures it does not hold; players show none of them, so the cutlist's numbers cannot be placed.
        FailureCase{"begins_inside_a_gop", CUT_OFF_OPEN_GOP_MP4, {{80, 70}, {160, 25}}, {},
                    "Die Aufnahme beginnt mitten in einer Bildgruppe: ihre ersten Bilder beziehen sich auf Bilder, "
                    "die sie nicht enthält, und kein Player zeigt sie. Die Bildnummern der Cutlist lassen sich darum "
                    "nicht sicher zuordnen; ein framegenauer Schnitt ist nicht möglich.",
                    CUT_OFF_OPEN_GOP_MP4}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// ---- the last look at the pictures: a copy that is not the recording's is no success

// The copy split shifted by one GOP: every copied picture is a real one of the
// recording, but not the one the plan asked for.
TEST(CopyCheck, CopyOfTheWrongGopIsRefused) {
  ScratchDir work;
  const CutCase row{"shifted_copy", MP4, false, "x264", false, false, BETWEEN_KEYFRAMES, AAC_FRAME};
  Config config = cut_config(work, row);
  write_rewriting_stand_in(work / "mkvmerge", "mkvmerge", "parts-frames:*",
                           "printf 'parts-frames:'; echo \"${a#parts-frames:}\" | tr ',' '\\n' |"
                           " awk -F- '{printf \"%s%d-%d\", (NR > 1 ? \",\" : \"\"), $1 + 50, $2 + 50}'");
  config.setvalue("programs", "mkvmerge", work / "mkvmerge");
  const auto result = cut_by_frames(config, work, recordings().path(MP4), row.parts);
  EXPECT_EQ(result.error,
            "In Teil 1 enthält die geschnittene Datei nicht genau die Bilder, die aus der Aufnahme kopiert werden "
            "sollten." + test::refused_cut_note(recordings().path(MP4)));
  EXPECT_TRUE(test::list_dir(work / "cut").empty());
}

// A re-encoded piece of an AVI that starts a picture late, of the right length:
// the copies, whole and in place, and the picture count give nothing away; the
// pictures placed by the copy behind them do. x264 seeks by frame number, ffmpeg
// counts the pictures of the recording's stretch.
struct LatePieceRow {
  const char* name;
  const char* recording;
  const char* engine;  // and the program that stands in for it
};

void PrintTo(const LatePieceRow& row, std::ostream* out) { *out << row.name; }

class LatePiece : public testing::TestWithParam<LatePieceRow> {};

TEST_P(LatePiece, IsRefused) {
  const LatePieceRow& row = GetParam();
  ScratchDir work;
  const Parts parts{{60, 200}, {500, 100}};
  const CutCase cut_row{row.name, row.recording, false, row.engine, true, false, parts, MP3_FRAME};
  Config config = cut_config(work, cut_row);
  const std::string once = work / "once";
  write_script(work / row.engine,
               "if [ ! -e '" + once + "' ] && case \"$*\" in *-vframes*|*--frames*) true;; *) false;; esac; then\n"
               "  touch '" + once + "'\n"
               "  seek=\n"
               "  for a do shift\n"
               "    if [ -n \"$seek\" ]; then a=$((a + 1)); seek=; fi\n"
               "    case $a in --seek) seek=1;;\n"
               "      trim=start_frame=*) n=${a#trim=start_frame=}; a=\"trim=start_frame=$((${n%%,*} + 1)),${n#*,}\";;\n"
               "    esac\n"
               "    set -- \"$@\" \"$a\"\n"
               "  done\n"
               "fi\nexec " + std::string(row.engine) + " \"$@\"\n");
  config.setvalue("programs", row.engine, work / row.engine);
  const auto result = cut_by_frames(config, work, recordings().path(row.recording), parts);
  EXPECT_EQ(result.error,
            "In Teil 1 zeigt die geschnittene Datei an der Stelle von Bild 60 der Aufnahme ein anderes Bild." +
                test::refused_cut_note(recordings().path(row.recording)));
  EXPECT_TRUE(test::list_dir(work / "cut").empty());
  EXPECT_TRUE(test::list_dir(work / "tmp").empty()) << "work files left behind";
}

INSTANTIATE_TEST_SUITE_P(Avi, LatePiece,
                         testing::Values(LatePieceRow{"hq_x264", NATURAL_HQ, "x264"},
                                         LatePieceRow{"xvid_ffmpeg", NATURAL_XVID, "ffmpeg"}),
                         [](const testing::TestParamInfo<LatePieceRow>& info) { return std::string(info.param.name); });

// A sound split that takes part 2's sound a tenth of a second late in the
// recording: the pictures and the sound's end give nothing away, the sound
// found where it belongs does.
TEST(SoundCheck, PartWhoseSoundIsMovedIsRefused) {
  ScratchDir work;
  const CutCase row{"moved_sound", MP4, false, "x264", true, false, BETWEEN_KEYFRAMES, AAC_FRAME};
  Config config = cut_config(work, row);
  write_rewriting_stand_in(
      work / "mkvmerge", "mkvmerge", "parts:*",
      "printf 'parts:'; printf '%s' \"${a#parts:}\" | awk -F, '{\n"
      "    for (i = 1; i <= NF; i++) {\n"
      "      if (i == 2) {\n"
      "        split(substr($i, 2), t, \"-\"); out = \"+\"\n"
      "        for (k = 1; k <= 2; k++) { split(t[k], h, \":\"); s = h[1] * 3600 + h[2] * 60 + h[3] + 0.1;\n"
      "          out = out sprintf(\"%02d:%02d:%09.6f\", int(s / 3600), int(s % 3600 / 60), s - 60 * int(s / 60))"
      " (k == 1 ? \"-\" : \"\") }\n"
      "        $i = out\n"
      "      }\n"
      "      printf \"%s%s\", (i > 1 ? \",\" : \"\"), $i\n"
      "    } }'");
  config.setvalue("programs", "mkvmerge", work / "mkvmerge");
  const auto result = cut_by_frames(config, work, recordings().path(MP4), row.parts);
  // A tenth of a second, but for where the frames of AAC fall: half of one is allowed, and what is measured within.
  EXPECT_EQ(result.error,
            "In Teil 2 kommt der Ton von Tonspur 1 0,096 s zu früh (erlaubt sind 0,014 s)." +
                test::refused_cut_note(recordings().path(MP4)));
  EXPECT_TRUE(test::list_dir(work / "cut").empty());
  EXPECT_TRUE(test::list_dir(work / "tmp").empty()) << "work files left behind";
}

// Twenty minutes of AAC: a grid of sound frames built from a rounded frame
// length (0.021333 s) falls behind the real one by a frame in minutes, and the
// later parts' sound with it. Every part's beeps stand with its pictures.
TEST(SoundGrid, LatePartsOfALongRecordingKeepTheirSoundWithTheirPictures) {
  ScratchDir work;
  const CutCase row{"long", MP4, false, "x264", true, false, {}, AAC_FRAME};
  const Config config = cut_config(work, row);
  const std::string recording = recordings().uncut + "/Long_TVOON_DE.mpg.mp4";
  constexpr int SECONDS = 1200;
  must_run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
            "color=c=gray:s=96x64:r=25:d=" + std::to_string(SECONDS) + ",noise=alls=20:allf=t", "-f", "lavfi", "-i",
            beep_source(SECONDS), "-c:v", "libx264", "-preset", "veryfast", "-g", "250", "-c:a", "aac", "-b:a", "64k",
            recording});
  const Parts parts{{1500, 2000}, {14000, 1500}, {22000, 3000}, {28500, 1000}};
  const auto result = cut_by_frames(config, work, recording, parts);
  ASSERT_TRUE(result.has_value()) << result.error;
  // Where the recording's beeps sound behind their whole seconds.
  const double late = beep_onsets(recording, 0).front() - 0.0;
  const std::vector<double> found = beep_onsets(*result, 0);
  double cut_start = 0.0;  // of the part, in the cut
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const auto [first, count] = parts[p];
    for (long second = first / 25 + 1; (second + 1) * 25 <= first + count; ++second) {
      const double expected = cut_start + second + late - first / 25.0;
      double nearest = 1e9;
      for (double onset : found)
        if (std::abs(onset - expected) < std::abs(nearest - expected)) nearest = onset;
      EXPECT_LE(std::abs(nearest - expected), AAC_FRAME / 2 + 0.003)
          << "part " << p + 1 << ", beep of second " << second << ": at " << nearest << " s, not " << expected;
    }
    cut_start += count / 25.0;
  }
  std::filesystem::remove(recording);
}

// A copy whose pictures differ behind its joint, as a decoder would show them
// where the pieces before it leave it other pictures to refer to: here ffmpeg's
// decode of the cut shows one copied picture changed, once or every time.
struct JointRow {
  const char* name;
  bool every_time;
  std::string error;
  bool single_threaded = true;
};

void PrintTo(const JointRow& row, std::ostream* out) { *out << row.name; }

class JointCheck : public testing::TestWithParam<JointRow> {};

TEST_P(JointCheck, PlansThePartAgainWithoutThatCopyStartOrRefuses) {
  const JointRow& row = GetParam();
  ScratchDir work;
  const CutCase cut_row{row.name, OPEN_GOP, false, "x264", row.single_threaded, false, {{30, 200}}, MP3_FRAME};
  Config config = cut_config(work, cut_row);
  const std::string changed = work / "changed";
  // The last picture of the first stretch decoded when it reaches into a copy (longer
  // than the re-encoded tail's 30 pictures), the copy's last compared, is shown negated.
  write_script(
      work / "ffmpeg",
      "case \"$*\" in *.part*yuv4mpegpipe*) if [ " + std::string(row.every_time ? "1" : "! -e '" + changed + "'") +
          " ]; then\n  first=$(printf '%s\\n' \"$*\" | sed -n -e 's/.*\\[0:v:0\\]trim=end_frame=\\([0-9]*\\).*/\\1/p' "
          "-e 's/.*-frames:v \\([0-9]*\\).*/\\1/p' | head -1)\n"
          // Counted once changed: in parallel mode the stretches' decodes start side by side, in any order.
          "  if [ \"${first:-0}\" -ge 40 ]; then touch '" + changed +
          "'; for a in \"$@\"; do shift; case $a in *format=gray*) "
          "a=$(printf '%s' \"$a\" | sed \"s/format=gray/format=gray,negate=enable='eq(n,$((first - 1)))'/\");; "
          "esac; set -- \"$@\" \"$a\"; done; fi\n  exec ffmpeg \"$@\"; fi;; esac\nexec ffmpeg \"$@\"\n");
  config.setvalue("programs", "ffmpeg", work / "ffmpeg");
  testing::internal::CaptureStdout();
  const auto result = cut_by_frames(config, work, recordings().path(OPEN_GOP), cut_row.parts);
  const std::string out = testing::internal::GetCapturedStdout();
  // Key frames every 50 pictures: the first copy begins at 50, the next plan's at 100.
  EXPECT_NE(out.find("Hinweis: Teil 1 wird noch einmal geschnitten und dabei ab Bild 50 neu kodiert statt kopiert; "
                     "die kopierten Bilder nach der Schnittstelle stimmten nicht mit der Aufnahme überein.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(result.error, row.error.empty() ? "" : row.error + test::refused_cut_note(recordings().path(OPEN_GOP)));
  if (result) {
    EXPECT_EQ(first_difference(frame_numbers(*result), kept_frames(cut_row.parts)), "");
  } else {
    EXPECT_TRUE(test::list_dir(work / "cut").empty());
  }
  EXPECT_TRUE(test::list_dir(work / "tmp").empty()) << "work files left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Decoded, JointCheck,
    testing::Values(JointRow{"once", false, ""},
                    JointRow{"every_time", true,
                             "In Teil 1 zeigt die geschnittene Datei nach der Schnittstelle bei Bild 100 andere "
                             "Bilder als die Aufnahme."},
                    // the join's file checked in the pauses behind the children, as soon as it is whole
                    JointRow{"once_parallel", false, "", false}),
    [](const testing::TestParamInfo<JointRow>& info) { return std::string(info.param.name); });

// ---- the new HD format: converted first, then cut from the converted copy

TEST(NewHdFormat, IsConvertedAndCutFromItsCopy) {
  ScratchDir work;
  make_dirs(work / "decoded");
  const char* name = "Neu_TVOON_DE.mpg.HD.avi";
  fs::copy_file(recordings().path(HQ), work / (std::string("decoded/") + name));
  CutCase base{"new_hd", name, false, "x264", false, false, BETWEEN_KEYFRAMES, 0};
  Config config = cut_config(work, base);
  make_dirs(work / "converted");
  config.setvalue("general", "folder_uncut_avis", work / "decoded");
  config.setvalue("general", "folder_converted_avis", work / "converted");
  // mediainfo as it reports a recording of the new HD format
  write_script(work / "mediainfo",
               "echo 'Format profile                           : Main@L3.2'\n"
               "echo 'Frame rate                               : 25.000 FPS'\n");
  config.setvalue("programs", "mediainfo", work / "mediainfo");

  Cutlist cutlist(work / "x.cutlist");
  cutlist.cuts_frames = BETWEEN_KEYFRAMES;
  testing::internal::CaptureStdout();
  std::string cut_file;
  {
    CutRezovEdazuriz cutter(config);
    const auto result = cutter.cut_file_by_cutlist(work / (std::string("decoded/") + name), cutlist);
    cut_file = result.value.value_or("");
    EXPECT_EQ(result.error, "");
  }
  const std::string out = testing::internal::GetCapturedStdout();
  // mkvmerge shares the terminal and may add a line of its own before the run's closing blank line.
  EXPECT_EQ(out.rfind(std::string("Neues HD Format entdeckt\nKonvertiere: ") + name + "\n", 0), 0u) << out;
  // The cut's notes on parts re-encoded whole follow the conversion's closing blank line.
  const std::string conversion = out.substr(0, out.find("Hinweis: "));
  ASSERT_GE(conversion.size(), 2u) << out;
  EXPECT_EQ(conversion.substr(conversion.size() - 2), "\n\n");
  EXPECT_TRUE(exists(work / "converted/Neu_TVOON_DE.mpg.HD.mkv"));
  EXPECT_EQ(cut_file, work / "cut/Neu_TVOON_DE.mpg.HD-cut.mkv");
  EXPECT_EQ(first_difference(frame_numbers(cut_file), kept_frames(BETWEEN_KEYFRAMES)), "");
}

// ---- an earlier cut of the same name is the user's file

TEST(CutFileName, TakesTheFirstFreeNameAndLeavesAnEarlierCut) {
  ScratchDir work;
  CutCase row{"again", MP4, false, "x264", false, false, ONLY_REENCODED, 0};
  const Config config = cut_config(work, row);
  const std::string earlier = work / "cut/Clip_TVOON_DE.mpg-cut.mkv";
  write_file(earlier, "an earlier cut");
  const auto result = cut_by_frames(config, work, recordings().path(MP4), row.parts);
  ASSERT_TRUE(result.has_value()) << result.error;
  EXPECT_EQ(*result, work / "cut/Clip_TVOON_DE.mpg-cut.1.mkv");
  EXPECT_EQ(test::read_file(earlier), "an earlier cut");
}

// ---- every picture in the recording's shape: a piece of another aspect or field coding is no success

// An encoder that leaves out the words that give the pieces their shape: x264 then
// takes the aspect its reader reports, ffmpeg codes the pictures as frames.
struct ShapeRow {
  const char* name;
  const char* recording;
  const char* engine;  // and the program that stands in for it
  const char* dropped;  // the word left out, with the one behind it
  Parts parts;
  std::string error;
};

void PrintTo(const ShapeRow& row, std::ostream* out) { *out << row.name; }

class ShapeCheck : public testing::TestWithParam<ShapeRow> {};

TEST_P(ShapeCheck, PiecesOfAnotherShapeAreRefused) {
  const ShapeRow& row = GetParam();
  ScratchDir work;
  const CutCase cut_row{row.name, row.recording, false, row.engine, true, false, row.parts, MP3_FRAME};
  Config config = cut_config(work, cut_row);
  write_script(work / row.engine, "skip=\nfor a do shift\n  if [ -n \"$skip\" ]; then skip=; continue; fi\n"
                                  "  if [ \"$a\" = '" + std::string(row.dropped) + "' ]; then skip=1; continue; fi\n"
                                  "  set -- \"$@\" \"$a\"\ndone\nexec " + std::string(row.engine) + " \"$@\"\n");
  config.setvalue("programs", row.engine, work / row.engine);
  const auto result = cut_by_frames(config, work, recordings().path(row.recording), row.parts);
  EXPECT_EQ(result.error, row.error + test::refused_cut_note(recordings().path(row.recording)));
  EXPECT_TRUE(test::list_dir(work / "cut").empty());
  EXPECT_TRUE(test::list_dir(work / "tmp").empty()) << "work files left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, ShapeCheck,
    testing::Values(ShapeRow{"aspect", ASPECT_SWITCH, "x264", "--sar", {{200, 140}},
                             "In Teil 1 würde ein Player Bild 200 der Aufnahme anders darstellen als dort "
                             "(geschnittene Datei: 16:15, Vollbilder; Aufnahme: 64:45, Vollbilder)."},
                    ShapeRow{"fields", INTERLACED, "ffmpeg", "-flags", {{30, 150}},
                             "In Teil 1 würde ein Player Bild 30 der Aufnahme anders darstellen als dort "
                             "(geschnittene Datei: 1:1, Vollbilder; Aufnahme: 1:1, Halbbilder oben zuerst)."}),
    [](const testing::TestParamInfo<ShapeRow>& info) { return std::string(info.param.name); });

// ---- reception errors of the recording

// Overwrites the middle of the video packets [from, to) (in decode order) as a reception error does.
void damage_packets(const std::string& path, std::size_t from, std::size_t to) {
  const Captured packets = run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                "packet=size,pos", "-of", "csv=p=0", path});
  std::istringstream lines(packets.out);
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  std::string line;
  for (std::size_t i = 0; i < to; ++i) {
    ASSERT_TRUE(std::getline(lines, line)) << "no packet " << i;
    if (i < from) continue;
    long size = 0, pos = 0;  // ffprobe's order, whatever the order asked
    ASSERT_EQ(std::sscanf(line.c_str(), "%ld,%ld", &size, &pos), 2) << line;
    const long damaged = std::min(16L, size / 4);
    file.seekp(pos + size / 2);
    file.write(std::string(static_cast<std::size_t>(damaged), '\xff').data(), damaged);
  }
  ASSERT_TRUE(file.good());
}

// Pictures damaged in reception inside a stretch the cut copies, away from its
// joints: the cut holds those bytes as the recording does and decodes there as
// the recording does. The fault is the recording's, not the cut's.
TEST(CutFileCheck, ReceptionErrorInACopiedStretchIsTheRecordings) {
  for (const bool single_threaded : {false, true}) {
    ScratchDir work;
    make_dirs(work / "decoded");
    const std::string recording = work / (std::string("decoded/") + HQ);
    fs::copy_file(recordings().path(HQ), recording);
    // Key frames every 50 pictures: the copy runs from 50 to 200, its first GOP up to 100.
    damage_packets(recording, 115, 135);
    ASSERT_NE(run({"ffmpeg", "-nostdin", "-v", "error", "-i", recording, "-f", "null", "-"}).err, "");
    const Parts parts{{30, 200}};
    const CutCase row{"reception_error", HQ, false, "x264", single_threaded, false, parts, 0};
    Config config = cut_config(work, row);
    config.setvalue("general", "folder_uncut_avis", work / "decoded");
    const auto result = cut_by_frames(config, work, recording, parts);
    ASSERT_TRUE(result.has_value()) << result.error;
    EXPECT_EQ(first_difference(frame_numbers(*result), kept_frames_of(recording, parts)), "");
    EXPECT_TRUE(test::list_dir(work / "tmp").empty()) << "work files left behind";
  }
}

// A decoder of the cut's check that stops writing without ending, and ignores
// SIGTERM, as one on a damaged file may: it is ended at its bound (the floor, for
// this short recording), and the cut fails naming it, leaving nothing behind.
TEST(HungTool, CheckDecodeIsEndedAtItsBoundAndTheCutFails) {
  ScratchDir work;
  make_dirs(work / "decoded");
  const std::string recording = work / (std::string("decoded/") + HQ);
  fs::copy_file(recordings().path(HQ), recording);
  const std::string original = test::read_file(recording);
  const CutCase row{"hung_check_decode", HQ, false, "x264", false, false, BETWEEN_KEYFRAMES, 0};
  Config config = cut_config(work, row);
  config.setvalue("general", "folder_uncut_avis", work / "decoded");
  // The first decode of the joined file hangs; the stand-in's own process number stays in `hung/pid`.
  const std::string hung = work / "hung";
  write_script(work / "ffmpeg", "case \"$*\" in *'.part '*yuv4mpegpipe*) if mkdir '" + hung +
                                    "' 2>/dev/null; then echo $$ > '" + hung +
                                    "/pid'; trap '' TERM; exec sleep 1000; fi;; esac\nexec ffmpeg \"$@\"\n");
  config.setvalue("programs", "ffmpeg", work / "ffmpeg");
  const auto hung_pid = [&hung]() -> pid_t {
    std::ifstream in(hung + "/pid");
    long pid = 0;
    return in >> pid ? static_cast<pid_t>(pid) : 0;
  };
  // Waited for without end, the decode is killed here after two minutes, and the test fails.
  std::atomic<bool> returned{false}, watchdog_ended_it{false};
  std::thread watchdog([&] {
    for (int tenth = 0; tenth < 1200 && !returned; ++tenth) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!returned && hung_pid() > 0) watchdog_ended_it = ::kill(hung_pid(), SIGKILL) == 0;
  });
  const auto result = cut_by_frames(config, work, recording, row.parts);
  returned = true;
  watchdog.join();

  EXPECT_FALSE(result.has_value());
  // Whichever of the check's decodes hangs first (the stand-in takes the first it meets) sets the bound.
  EXPECT_TRUE(result.error.starts_with("ffmpeg hat sich beim Prüfen des Schnitts nach ") &&
              result.error.ends_with(" s nicht beendet und wurde abgebrochen."))
      << result.error;
  EXPECT_FALSE(watchdog_ended_it) << "the cut waited for the hung decoder without end";
  ASSERT_GT(hung_pid(), 0) << "no decode of the joined file";
  EXPECT_TRUE(::kill(hung_pid(), 0) != 0 && errno == ESRCH) << "the hung decoder runs on";
  EXPECT_EQ(test::read_file(recording), original);
  EXPECT_TRUE(test::list_dir(work / "cut").empty());
  EXPECT_TRUE(test::list_dir(work / "tmp").empty()) << "work files left behind";
}

// The cut folder on a file system with no room for the cut: refused before any
// split or encoder starts (stand-ins that fail stand in for them), naming the
// folder and the room. A file system of its own takes root: it is mounted in a
// mount namespace of this test alone and goes with it.
TEST(CutRoom, FullCutFolderIsRefusedBeforeAnySplitOrEncoder) {
  if (::geteuid() != 0) GTEST_SKIP() << "a small file system of its own needs root";
  ScratchDir work;
  const std::string recording = recordings().path(HQ);
  const CutCase row{"full_cut_folder", HQ, false, "x264", false, false, BETWEEN_KEYFRAMES, MP3_FRAME};
  Config config = cut_config(work, row);
  for (const char* tool : {"mkvmerge", "x264"}) {
    write_script(work / tool, "exit 3\n");
    config.setvalue("programs", tool, work / tool);
  }
  const std::string cut_folder = work / "cut";
  // A machine that lets no one mount (a container without the right) cannot show it.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", cut_folder.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no small file system of its own can be mounted here";
  const auto result = cut_by_frames(config, work, recording, row.parts);
  const bool empty = test::list_dir(cut_folder).empty();
  ::umount2(cut_folder.c_str(), MNT_DETACH);
  const std::string start = "Im Ordner " + cut_folder + " ist nicht genug Platz für den Schnitt: gebraucht etwa ";
  EXPECT_EQ(result.error.substr(0, start.size()), start) << result.error;
  EXPECT_TRUE(result.error.ends_with(" MB, frei 0,1 MB.")) << result.error;
  EXPECT_TRUE(empty);
  EXPECT_TRUE(test::list_dir(work / "tmp").empty()) << "work files left behind";
}

// Short heads before recovery points: only the heads and the tails behind the
// copies are re-encoded (10 and 15, 10 and 94 pictures), as the encoder's
// command lines tell, and every picture of the cut is the kept one.
TEST(OpenGopHeads, ReencodeNoMoreThanTheirOwnPictures) {
  ScratchDir work;
  const CutCase row{"short_heads", LONG_TAKES, false, "ffmpeg", false, false, SHORT_HEADS, AAC_FRAME};
  Config config = cut_config(work, row);
  const std::string log = work / "encoded";
  write_script(work / "ffmpeg", "case \"$*\" in *-vframes*) printf '%s\\n' \"$*\" >>'" + log +
                                    "';; esac\nexec ffmpeg \"$@\"\n");
  config.setvalue("programs", "ffmpeg", work / "ffmpeg");
  const auto result = cut_by_frames(config, work, recordings().path(LONG_TAKES), row.parts);
  ASSERT_TRUE(result.has_value()) << result.error;
  EXPECT_EQ(first_difference(frame_numbers(*result), kept_frames(row.parts)), "");
  long encoded = 0;
  std::istringstream lines(test::read_file(log));
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find(" -vframes ");
    if (at != std::string::npos) encoded += std::atol(line.c_str() + at + 10);
  }
  EXPECT_EQ(encoded, 10 + 15 + 10 + 94);
}

}  // namespace
}  // namespace bw
