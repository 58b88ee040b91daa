// Runs of the real binary where something goes wrong around a cut: no wrong cut
// is announced as a success, and the recording, its cutlist and companion stay
// byte for byte in the uncut folder (or, after a right cut, in the trash).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "frame/process.h"
#include "support/cutlists.h"
#include "support/recordings.h"
#include "support/support.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using test::cutlist_with_frames;
using test::list_dir;
using test::read_file;
using test::TestHome;
using test::write_file;

const std::string MP4 = "Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.mp4";
const long KEPT_FRAMES = 150;  // the two parts of cutlist_with_frames

// The bytes of the sources before a run.
class Sources {
 public:
  Sources(const TestHome& home, const std::vector<std::string>& names) {
    for (const auto& name : names) bytes_[name] = read_file(home.uncut(name));
  }
  // Each source byte for byte in `folder`, and nothing else there but `also`.
  void expect_in(const std::string& folder, const std::vector<std::string>& also = {}) const {
    std::vector<std::string> names = also;
    for (const auto& [name, bytes] : bytes_) {
      names.push_back(name);
      EXPECT_TRUE(test::exists(folder + name) && read_file(folder + name) == bytes) << name << " changed or gone";
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(list_dir(folder), names);
  }

 private:
  std::map<std::string, std::string> bytes_;
};

void write_script(const std::string& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

// A home with an H.264 MP4 recording and its cutlist of 150 frames.
struct Mp4Home : TestHome {
  explicit Mp4Home(const std::vector<std::pair<std::string, std::string>>& programs = {}) : TestHome(programs) {
    test::make_tv_recording(uncut(MP4), "aac", "mp4");
    write_file(uncut(MP4 + ".cutlist"), cutlist_with_frames(MP4));
  }
};

bool succeeded(const test::RunResult& result) { return result.out.find("Erfolgreich") != std::string::npos; }

// Shell lines of a stand-in mkvmerge: the real one, then its output ("-o") cut to half its size.
const std::string HALF_AN_OUTPUT = "mkvmerge \"$@\"\n"
                                   "  prev=; for a; do [ \"$prev\" = -o ] && out=$a; prev=$a; done\n"
                                   "  truncate -s $(( $(stat -c %s \"$out\") / 2 )) \"$out\"\n";

// A cut after a cut that was interrupted: its left pieces must not join this cut.
TEST(CutRunSafety, WorkFilesOfAnInterruptedCutAreNotJoined) {
  Mp4Home home;
  Sources sources(home, {MP4, MP4 + ".cutlist"});
  // What a stopped cut of the whole recording left: its copy split and a sound split.
  const auto copy = run_capture({"mkvmerge", "-q", "-A", "-o", home.work("video_copy.mkv"), home.uncut(MP4)});
  ASSERT_TRUE(copy && copy->status == 0);
  fs::copy_file(home.work("video_copy.mkv"), home.work("video_copy-003.mkv"));
  write_file(home.work("audio_encode.mkv"), "stale");
  write_file(home.work("notes.txt"), "the user's");

  const auto result = home.run({"cut", MP4});
  EXPECT_TRUE(succeeded(result)) << result.out;
  const std::vector<std::string> cuts = list_dir(home.cut());
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_EQ(test::count_video_frames(home.cut(cuts.front())), KEPT_FRAMES);
  sources.expect_in(home.trash());
  EXPECT_EQ(list_dir(home.work()), std::vector<std::string>{"notes.txt"});
}

// `bramwelder cut MP4` in a home whose working folder another run holds (its
// lock, held here): started and read until it says that it waits.
struct CutBehindTheLock {
  explicit CutBehindTheLock(const TestHome& home)
      : lock(::open(home.work("bramwelder.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)),
        locked(lock >= 0 && ::flock(lock, LOCK_EX) == 0),
        run(test::start_bramwelder(home.path(), {"cut", MP4})) {
    while (const auto line = run.read_line()) {
      out += *line;
      if (line->find("Warte, bis er fertig ist") != std::string::npos) break;
    }
  }
  // The other run lets go; what the waiting one writes to its end is read.
  int finish() {
    ::close(lock);
    out += run.read_all().first;
    return run.wait();
  }
  int lock;
  bool locked;
  ChildProcess run;
  std::string out;
};

// Two runs never share the working folder: the second waits until the first lets go.
TEST(CutRunSafety, ASecondRunWaitsForTheWorkingFolder) {
  Mp4Home home;
  Sources sources(home, {MP4, MP4 + ".cutlist"});
  CutBehindTheLock cut(home);
  ASSERT_TRUE(cut.locked);
  const std::string& out = cut.out;
  EXPECT_NE(out.find("Ein anderer Schnitt arbeitet im Arbeitsverzeichnis " + home.base() + "/tmp. Warte, bis er "
                     "fertig ist ...\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(list_dir(home.cut()), std::vector<std::string>{});
  EXPECT_EQ(cut.finish(), 0);
  EXPECT_NE(out.find("Erfolgreich"), std::string::npos) << out;
  sources.expect_in(home.trash());
  EXPECT_EQ(list_dir(home.work()), std::vector<std::string>{});
}

// A recording that the run holding the working folder cuts and moves away
// while this one waits is passed over with a note, not cut from a file that is gone.
TEST(CutRunSafety, ARecordingCutMeanwhileIsPassedOver) {
  Mp4Home home;
  Sources sources(home, {MP4, MP4 + ".cutlist"});
  CutBehindTheLock cut(home);
  ASSERT_TRUE(cut.locked);
  // As the other run leaves them after its cut.
  for (const std::string name : {MP4, MP4 + ".cutlist"}) fs::rename(home.uncut(name), home.trash(name));
  EXPECT_EQ(cut.finish(), 0);
  const std::string& out = cut.out;
  EXPECT_NE(out.find("\n" + MP4 + " wurde inzwischen von einem anderen Lauf geschnitten.\n"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("Fehler"), std::string::npos) << out;
  sources.expect_in(home.trash());
  EXPECT_EQ(list_dir(home.cut()), std::vector<std::string>{});
  EXPECT_EQ(list_dir(home.work()), std::vector<std::string>{});
}

// A timing that ffprobe cannot read is never guessed: ffmpeg seeks an MP4 by
// time, so a guessed delay of the first frame shifts every re-encoded frame; a
// guessed sound start of 0 puts a late sound early against the picture.
TEST(CutRunSafety, UnreadableTimingsFailTheCut) {
  struct Row {
    const char* probe;  // what the failing ffprobe run asks for
    const char* message;
    const char* recording;
  };
  const Row rows[] = {
      {"best_effort_timestamp", "Fehler: Versatz des ersten Bildes nicht messbar (ffprobe)",
       "Plain_24.01.01_20-15_ard_90_TVOON_DE.mpg.mp4"},
      {"packet=stream_index", "Fehler: Zeitlage des Tons nicht lesbar (ffprobe)",
       "Plain_24.01.01_20-15_ard_90_TVOON_DE.mpg.avi"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.probe);
    TestHome home;
    // Only that reading fails; the others work.
    write_script(home.path() + "/ffprobe",
                 std::string("case \"$*\" in *") + row.probe + "*) exit 1;; esac\nexec ffprobe \"$@\"\n");
    home.set("programs", "ffprobe", home.path() + "/ffprobe");
    home.set("rezovedazuriz", "encoder_engine", "ffmpeg");
    const std::string avi = row.recording;
    if (avi.ends_with(".avi")) {
      test::make_mpeg4_avi_recording(home.uncut(avi));
      test::set_avi_sound_start(home.uncut(avi), 8);  // 192 ms of MP3 frames
    } else {
      test::make_tv_recording(home.uncut(avi), "aac");
    }
    write_file(home.uncut(avi + ".cutlist"), cutlist_with_frames(avi));
    Sources sources(home, {avi, avi + ".cutlist"});

    const auto result = home.run({"cut", avi});
    EXPECT_FALSE(succeeded(result)) << result.out;
    EXPECT_NE(result.out.find(row.message), std::string::npos) << result.out;
    sources.expect_in(home.uncut());
    EXPECT_EQ(list_dir(home.cut()), std::vector<std::string>{});
    EXPECT_EQ(list_dir(home.work()), std::vector<std::string>{});
  }
}

TEST(CutRunSafety, NamesWithUmlautsAreCut) {
  TestHome home({}, "Köln");
  const std::string rec = "Grüße aus Köln_24.01.01_20-15_ard_90_TVOON_DE.mpg.HQ.avi";
  test::make_tv_recording(home.uncut(rec), "libmp3lame", "avi");
  write_file(home.uncut(rec + ".cutlist"), cutlist_with_frames(rec));
  Sources sources(home, {rec, rec + ".cutlist"});

  const auto result = home.run({"cut", rec});
  EXPECT_NE(result.out.find("Erfolgreich geschnittene Datei: Grüße aus Köln_24.01.01_20-15_ard_90.mkv\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(test::count_video_frames(home.cut("Grüße aus Köln_24.01.01_20-15_ard_90.mkv")), KEPT_FRAMES);
  sources.expect_in(home.trash());
}

// The join runs out of space half-way (a file size limit stands in for the full disk).
TEST(CutRunSafety, FailedJoinLeavesNoCutFile) {
  test::ScratchDir tools;
  const std::string mkvmerge = tools / "mkvmerge";
  Mp4Home home({{"mkvmerge", mkvmerge}});
  write_script(mkvmerge, "for a in \"$@\"; do case \"$a\" in '" + home.cut() +
                             "'*) ulimit -f 16;; esac; done\nexec mkvmerge \"$@\"\n");
  Sources sources(home, {MP4, MP4 + ".cutlist"});

  const auto result = home.run({"cut", MP4});
  EXPECT_FALSE(succeeded(result)) << result.out;
  EXPECT_NE(result.out.find("Fehler: beim Schreiben des geschnittenen MKVs...\n"), std::string::npos) << result.out;
  EXPECT_EQ(list_dir(home.cut()), std::vector<std::string>{});
  sources.expect_in(home.uncut());
  EXPECT_EQ(list_dir(home.work()), std::vector<std::string>{});
}

TEST(CutRunSafety, CutlistValuesBeyondAnyRecordingCutNothing) {
  const std::pair<const char*, const char*> values[] = {
      {"DurationFrames=75", "DurationFrames=9223372036854775807"},
      {"StartFrame=50", "StartFrame=-9223372036854775808"},
      {"Start=2.0", "Start=1e300"},
  };
  for (const auto& [from, to] : values) {
    SCOPED_TRACE(to);
    TestHome home;
    write_file(home.uncut(MP4), "recording");
    std::string cutlist = cutlist_with_frames(MP4);
    cutlist.replace(cutlist.find(from), std::string(from).size(), to);
    write_file(home.uncut(MP4 + ".cutlist"), cutlist);
    Sources sources(home, {MP4, MP4 + ".cutlist"});

    const auto result = home.run({"cut", MP4});
    EXPECT_NE(result.out.find("Fehler in Cutlist: Wert außerhalb dessen, was eine Aufnahme fassen kann"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("Schneide:"), std::string::npos) << result.out;
    sources.expect_in(home.uncut());
    EXPECT_EQ(list_dir(home.cut()), std::vector<std::string>{});
  }
}

// Tools that end well with a short output: the cut file is looked at before
// anything counts as cut, and a short one goes.
TEST(CutRunSafety, ShortOutputsOfToolsThatEndedWellAreNoSuccess) {
  const struct {
    const char* what;
    const char* run;  // whose output is cut short: the join, or the split of the sound
    const char* message;
  } rows[] = {
      {"join", "*--engage*", "Fehler: Die geschnittene Datei enthält "},
      {"sound split", "*\\ -D\\ *", "Fehler: In der geschnittenen Datei endet Tonspur 1 "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    test::ScratchDir tools;
    write_script(tools / "mkvmerge", std::string("case \"$*\" in ") + row.run + ") " + HALF_AN_OUTPUT +
                                         "  exit 0;;\nesac\nexec mkvmerge \"$@\"\n");
    Mp4Home home({{"mkvmerge", tools / "mkvmerge"}});
    Sources sources(home, {MP4, MP4 + ".cutlist"});

    const auto result = home.run({"cut", MP4});
    EXPECT_FALSE(succeeded(result)) << result.out;
    EXPECT_NE(result.out.find(row.message), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(test::refused_cut_note(home.uncut(MP4)) + "\n"), std::string::npos) << result.out;
    sources.expect_in(home.uncut());
    EXPECT_EQ(list_dir(home.cut()), std::vector<std::string>{});
    EXPECT_EQ(list_dir(home.work()), std::vector<std::string>{});
  }
}

// Frames for the picture, seconds for the sound: a part whose two disagree is no cut to make.
TEST(CutRunSafety, PartWhoseFramesAndSecondsDisagreeIsRefused) {
  Mp4Home home;
  std::string cutlist = cutlist_with_frames(MP4);
  cutlist.replace(cutlist.find("Start=2.0\nStartFrame=50\nDuration=3.0\nDurationFrames=75"),
                  std::string("Start=2.0\nStartFrame=50\nDuration=3.0\nDurationFrames=75").size(),
                  "Start=2.4\nStartFrame=200\nDuration=4\nDurationFrames=100");
  write_file(home.uncut(MP4 + ".cutlist"), cutlist);
  Sources sources(home, {MP4, MP4 + ".cutlist"});

  const auto result = home.run({"cut", MP4});
  EXPECT_FALSE(succeeded(result)) << result.out;
  EXPECT_NE(result.out.find("\nFehler in Cutlist: Bilder und Zeiten eines Abschnitts passen nicht zusammen: "
                            "StartFrame=200, DurationFrames=100 sind 8 s bis 12 s bei 25 Bildern/s, aber Start=2.4, "
                            "Duration=4 sind 2.4 s bis 6.4 s.\n"),
            std::string::npos)
      << result.out;
  sources.expect_in(home.uncut());
  EXPECT_EQ(list_dir(home.cut()), std::vector<std::string>{});
  EXPECT_EQ(list_dir(home.work()), std::vector<std::string>{});
}

// ---- a stop by SIGINT, SIGTERM or SIGHUP in the middle of a cut

// Reads bramwelder's output until the stand-in program writes its process number
// to the FIFO `started`; nothing when bramwelder ended first.
std::optional<pid_t> wait_for_child(ChildProcess& run, const std::string& started, std::string& out) {
  const int fifo = ::open(started.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fifo < 0) return std::nullopt;
  std::string number;
  std::optional<pid_t> pid;
  for (bool open = true; open && !pid;) {
    pollfd fds[2] = {{run.stdout_fd(), POLLIN, 0}, {fifo, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    char buffer[4096];
    if (fds[0].revents) {
      const ssize_t n = ::read(run.stdout_fd(), buffer, sizeof buffer);
      if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
      else open = false;
    }
    if (fds[1].revents & POLLIN) {
      const ssize_t n = ::read(fifo, buffer, sizeof buffer);
      if (n > 0) number.append(buffer, static_cast<std::size_t>(n));
      if (number.find('\n') != std::string::npos) pid = static_cast<pid_t>(std::stol(number));
    }
  }
  ::close(fifo);
  return pid;
}

// Cuts the recording MP4 until a stand-in says its process number to the FIFO
// `started`, then kills bramwelder and that stand-in outright, as a power cut would.
void kill_cut_when_held(const TestHome& home, const std::string& started) {
  ChildProcess run = test::start_bramwelder(home.path(), {"cut", MP4});
  std::string out;
  const std::optional<pid_t> held = wait_for_child(run, started, out);
  ASSERT_TRUE(held) << out;
  ASSERT_EQ(::kill(run.pid(), SIGKILL), 0);
  EXPECT_EQ(run.wait(), 128 + SIGKILL);
  ::kill(*held, SIGKILL);
  run.read_all();
}

struct StopCase {
  const char* name;
  int signal;
  const char* held;  // whose run says its process number: "x264" on a piece, or "mkvmerge" once it has joined
  bool gate_shut;    // x264 then waits at a gate that never opens, or runs the real program at once
  bool parallel = false;
  bool ignores_sigterm = false;  // the held run traps SIGTERM away, as a hung tool may
};

void PrintTo(const StopCase& row, std::ostream* out) { *out << row.name; }

class StopDuringCut : public testing::TestWithParam<StopCase> {};

TEST_P(StopDuringCut, StopsItsChildrenRemovesItsWorkAndEndsByTheSignal) {
  const StopCase& row = GetParam();
  test::ScratchDir tools;
  const std::string started = tools / "started", gate = tools / "gate";
  ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  // The real x264 keeps the process number it said; the join has written the whole cut file when it says it.
  const std::string held = row.held;
  const std::string say = std::string(row.ignores_sigterm ? "trap '' TERM; " : "") + "echo $$ > '" + started + "';",
                    hold = " read go < '" + gate + "';";
  if (held == "x264")
    write_script(tools / held, "case \"$*\" in *--demuxer*) " + say + (row.gate_shut ? hold : "") +
                                   " esac\nexec x264 \"$@\"\n");
  else
    write_script(tools / held, "case \"$*\" in *--engage*) mkvmerge \"$@\"; " + say + hold +
                                   " exit 1;; esac\nexec mkvmerge \"$@\"\n");
  Mp4Home home({{held, tools / held}});
  if (row.parallel) {
    home.set("rezovedazuriz", "single_threaded", Value(false));
    home.set("rezovedazuriz", "single_threaded_automatic", Value(false));
  }
  Sources sources(home, {MP4, MP4 + ".cutlist"});

  ChildProcess run = test::start_bramwelder(home.path(), {"cut", MP4});
  std::string out;
  const std::optional<pid_t> child = wait_for_child(run, started, out);
  ASSERT_TRUE(child) << out;
  const auto signalled = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(run.pid(), row.signal), 0);
  // Bounded here: a bramwelder that waits for its child without end is killed, and the case fails.
  const auto rest = run.read_all_within(60);
  if (!rest) ::kill(run.pid(), SIGKILL);
  EXPECT_TRUE(rest) << "bramwelder did not end";
  if (rest) out += rest->first;
  EXPECT_EQ(run.wait(), 128 + row.signal) << out;
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(15)) << out;

  const bool child_gone = ::kill(*child, 0) != 0 && errno == ESRCH;
  if (!child_gone) ::kill(*child, SIGKILL);
  EXPECT_TRUE(child_gone) << held << " runs on";
  EXPECT_EQ(out.find("Erfolgreich"), std::string::npos) << out;
  sources.expect_in(home.uncut());  // the key-frame list is gone too
  EXPECT_EQ(list_dir(home.cut()), std::vector<std::string>{});
  EXPECT_EQ(list_dir(home.trash()), std::vector<std::string>{});
  EXPECT_EQ(list_dir(home.work()), std::vector<std::string>{});
}

// Killed outright while the join writes (SIGKILL, a power cut): what stands in the
// cut folder is no cut file, and the next run cuts the recording whole.
TEST(CutRunSafety, KilledJoinLeavesNoCutFileAndTheNextRunCutsWhole) {
  test::ScratchDir tools;
  const std::string started = tools / "started", gate = tools / "gate";
  ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  // The join writes half of its file, says so and waits to be killed.
  write_script(tools / "mkvmerge", "case \"$*\" in *--engage*) " + HALF_AN_OUTPUT + "  echo $$ > '" + started +
                                       "'; read go < '" + gate + "'; exit 0;; esac\nexec mkvmerge \"$@\"\n");
  Mp4Home home({{"mkvmerge", tools / "mkvmerge"}});
  Sources sources(home, {MP4, MP4 + ".cutlist"});
  kill_cut_when_held(home, started);

  for (const std::string& name : list_dir(home.cut())) EXPECT_FALSE(name.ends_with(".mkv")) << name;
  sources.expect_in(home.uncut(), {MP4 + ".ffindex_track00.kf.txt", MP4 + ".ffindex_track00.tc.txt"});

  home.set("programs", "mkvmerge", "mkvmerge");
  const auto again = home.run({"cut", MP4});
  EXPECT_TRUE(succeeded(again)) << again.out;
  const std::vector<std::string> cuts = list_dir(home.cut());
  ASSERT_EQ(cuts.size(), 1u) << again.out;  // the half join's file went with it
  EXPECT_EQ(test::count_video_frames(home.cut(cuts.front())), KEPT_FRAMES);
  sources.expect_in(home.trash());
}

// A run killed after it listed the key frames leaves their list beside the
// recording; a new download of the same name must not be cut by that list.
TEST(CutRunSafety, KeyframeListOfAReplacedRecordingIsMadeAnew) {
  test::ScratchDir tools;
  const std::string started = tools / "started", gate = tools / "gate";
  ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  write_script(tools / "x264", "echo $$ > '" + started + "'; read go < '" + gate + "'\nexec x264 \"$@\"\n");
  TestHome home({{"x264", tools / "x264"}});
  const auto h264 = [](const char* keyint) {
    return std::vector<std::string>{"-c:v", "libx264", "-preset", "veryfast", "-g", keyint, "-keyint_min", keyint,
                                    "-sc_threshold", "0", "-bf", "2", "-c:a", "aac"};
  };
  test::make_numbered_recording(home.uncut(MP4), "1", h264("30"));
  const std::string cutlist = test::cutlist_text(MP4, {{2.4, 4.0}});  // frames 60..159
  write_file(home.uncut(MP4 + ".cutlist"), cutlist);

  kill_cut_when_held(home, started);
  ASSERT_TRUE(test::exists(home.uncut(MP4 + ".ffindex_track00.kf.txt")));

  // The new download, key frames elsewhere, comes in through the download folder.
  test::make_numbered_recording(home.downloads(MP4), "1", h264("50"));
  home.set("programs", "x264", "x264");
  const auto result = home.run({"cut", MP4});
  EXPECT_TRUE(succeeded(result)) << result.out;
  const std::vector<std::string> cuts = list_dir(home.cut());
  ASSERT_EQ(cuts.size(), 1u) << result.out;
  std::vector<int> want(100);
  std::iota(want.begin(), want.end(), 60);
  EXPECT_EQ(test::frame_numbers(home.cut(cuts.front())), want);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopDuringCut,
                         testing::Values(StopCase{"SIGINT_encoder_held", SIGINT, "x264", true},
                                         StopCase{"SIGTERM_encoder_held", SIGTERM, "x264", true},
                                         // the terminal closed, the connection dropped
                                         StopCase{"SIGHUP_encoder_held", SIGHUP, "x264", true},
                                         StopCase{"SIGHUP_join_written", SIGHUP, "mkvmerge", true},
                                         StopCase{"SIGTERM_encoder_running", SIGTERM, "x264", false},
                                         StopCase{"SIGTERM_join_written", SIGTERM, "mkvmerge", true},
                                         // the join starts while the other runs are still waited for
                                         StopCase{"SIGTERM_join_written_parallel", SIGTERM, "mkvmerge", true, true},
                                         StopCase{"SIGINT_join_written_parallel", SIGINT, "mkvmerge", true, true},
                                         // a child that ignores SIGTERM is killed after the grace
                                         StopCase{"SIGTERM_encoder_ignores_it", SIGTERM, "x264", true, false, true},
                                         StopCase{"SIGINT_join_ignores_it", SIGINT, "mkvmerge", true, true, true}),
                         [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bw
