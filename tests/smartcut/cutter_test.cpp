#include "smartcut/cutter.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <gtest/gtest.h>

#include "cutting/cutlist.h"
#include "frame/settings.h"
#include "support/support.h"

namespace bw {

// Reaches the cutter's steps and fields that the cut keeps to itself.
struct CutterTestAccess {
  static Status prepare_working_folder(CutRezovEdazuriz& cutter, CutValues& cut) {
    return cutter.prepare_working_folder_(cut);
  }
  static Status wait_for_children(CutRezovEdazuriz& cutter, CutValues& cut) { return cutter.wait_for_children_(cut); }
  static Result<ChildProcess> start_tool(CutRezovEdazuriz& cutter, const CutValues& cut,
                                         const std::vector<std::string>& argv, bool with_my_env) {
    return cutter.start_tool_(cut, argv, with_my_env);
  }
  static void set_up(CutRezovEdazuriz& cutter, CutValues& cut, const std::string& filename, Cutlist& cutlist) {
    cutter.set_up_(cut, filename, cutlist);
  }
  static void drain_if_single_threaded(CutRezovEdazuriz& cutter, CutValues& cut, ChildProcess& process) {
    cutter.drain_if_single_threaded_(cut, process);
  }
  static void set_readings(CutRezovEdazuriz& cutter, SystemReadings readings) { cutter.readings_ = std::move(readings); }
  static Status start_piece_encoders(CutRezovEdazuriz& cutter, CutValues& cut) {
    return cutter.start_piece_encoders_(cut);
  }
};

namespace {

namespace fs = std::filesystem;
using test::exists;
using test::ScratchDir;
using test::write_file;

// ---- step B: frames and seconds of the cutlist

constexpr FrameRate NTSC{30000, 1001};
constexpr FrameRate PAL{25, 1};

// A list is computed only when it is empty and the other is not. If both have entries, neither is
// touched, even when they disagree.
TEST(CutterFrames, CompletesWhicheverListIsEmpty) {
  Cutlist from_seconds("a.cutlist");
  from_seconds.cuts_seconds = {{12.34, 5.5}};
  complete_cut_lists(from_seconds, NTSC);
  // 12.34 s * 30000 / 1001 is about 369.83 and 5.5 s about 164.84; both are cut down, not rounded,
  // to 369 and 164.
  EXPECT_EQ(from_seconds.cuts_frames, (std::vector<std::pair<std::int64_t, std::int64_t>>{{369, 164}}));
  EXPECT_EQ(from_seconds.cuts_seconds, (std::vector<std::pair<double, double>>{{12.34, 5.5}}));

  Cutlist from_frames("b.cutlist");
  from_frames.cuts_frames = {{250, 137}, {29, 1}};
  complete_cut_lists(from_frames, PAL);
  // Frames divided by the rate: 250 / 25 = 10.0 and 137 / 25 = 5.48. The doubles are compared with
  // ==, so a detour over a rounded frame duration could already fail here.
  EXPECT_EQ(from_frames.cuts_seconds, (std::vector<std::pair<double, double>>{{10.0, 5.48}, {1.16, 0.04}}));

  // The exact times of the frames at the recording's rate, not at the rounded 29.97.
  Cutlist ntsc_frames("e.cutlist");
  ntsc_frames.cuts_frames = {{30000, 1001}};
  complete_cut_lists(ntsc_frames, NTSC);
  // 30000 frames * 1001 / 30000 are exactly 1001.0 s; at 29.97 they would be about 1001.001 s.
  EXPECT_EQ(ntsc_frames.cuts_seconds, (std::vector<std::pair<double, double>>{{1001.0, 1001.0 * 1001 / 30000}}));

  Cutlist both("c.cutlist");
  both.cuts_seconds = {{10.0, 2.0}};
  both.cuts_frames = {{1, 2}};  // disagrees with the seconds and stays so
  complete_cut_lists(both, PAL);
  EXPECT_EQ(both.cuts_frames, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 2}}));
  EXPECT_EQ(both.cuts_seconds, (std::vector<std::pair<double, double>>{{10.0, 2.0}}));

  Cutlist none("d.cutlist");
  complete_cut_lists(none, PAL);
  EXPECT_TRUE(none.cuts_frames.empty());
  EXPECT_TRUE(none.cuts_seconds.empty());
}

// ---- step D: thread mode

struct Machine {
  // By default 1000 kilobytes are free and the recording has 1000 kilobytes, so the memory rule
  // just fails. A table row names only what differs from that.
  int processors = 4;  // 0: the count cannot be read
  std::optional<std::int64_t> mem_free = 1000;  // nothing: no "MemFree" line
  bool meminfo_fails = false;
  bool size_fails = false;
  std::uintmax_t size = 1000 * 1024;
};

// The closures hold their own copies of `machine`, so they stay usable after a temporary argument
// is gone. Failures come in two forms: meminfo returns a table without the entry, while the
// processor count and the file size throw.
SystemReadings readings_of(const Machine& machine) {
  SystemReadings readings;
  readings.meminfo = [machine]() {
    std::map<std::string, std::int64_t> table;
    if (machine.meminfo_fails) return table;  // the query tells nothing
    table["MemTotal"] = 4000000;
    if (machine.mem_free) table["MemFree"] = *machine.mem_free;
    return table;
  };
  readings.cpu_count = [machine]() {
    if (machine.processors == 0) throw std::runtime_error("Can not determine number of CPUs on this system");
    return machine.processors;
  };
  readings.file_size = [machine](const std::string&) -> std::uintmax_t {
    if (machine.size_fails) throw std::runtime_error("no size");
    return machine.size;
  };
  return readings;
}

// `expected` true means single-threaded. Without `automatic` the setting decides alone. With it,
// one thread is chosen when there is more than one processor and MemFree exceeds the file size in
// whole kilobytes; a reading that is needed but cannot be had brings back the setting.
TEST(CutterThreadMode, AutomaticRuleAndItsFallback) {
  struct Row {
    bool single_threaded, automatic;
    Machine machine;
    bool expected;
  };
  // In the equal row 1000 * 1024 + 1023 bytes still count as 1000 kilobytes, and 1000 is not more
  // than 1000. In the row whose size is not read, a failed size query would bring back the
  // setting, true; the expected false shows that the single processor settles it earlier. Without
  // meminfo even one processor leads to the setting, so that table has to be there before the
  // processor rule applies.
  const std::vector<Row> table{
      {true, false, {.processors = 1}, true},                         // setting, machine not asked
      {false, false, {.mem_free = 99999999}, false},
      {false, true, {.mem_free = 1001}, true},                        // more free memory than kilobytes of file
      {true, true, {.mem_free = 1000, .size = 1000 * 1024 + 1023}, false},  // equal: parallel
      {true, true, {.mem_free = 999}, false},
      {true, true, {.processors = 1, .mem_free = 99999999, .size_fails = true}, false},  // size not read
      {false, true, {.processors = 2, .mem_free = 1001}, true},
      {true, true, {.processors = 0}, true},                          // no processor count: the setting
      {false, true, {.processors = 0, .mem_free = 99999999}, false},
      {false, true, {.mem_free = std::nullopt}, false},               // no MemFree line: the setting
      {true, true, {.mem_free = std::nullopt}, true},
      {false, true, {.processors = 1, .meminfo_fails = true}, false},
      {true, true, {.processors = 1, .meminfo_fails = true}, true},
      {false, true, {.mem_free = 99999999, .size_fails = true}, false},
  };
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Row& row = table[i];
    EXPECT_EQ(decide_single_thread(row.single_threaded, row.automatic, "rec.avi", readings_of(row.machine)),
              row.expected)
        << "row " << i;
  }
}

// ---- step D: working folder

struct FolderCase {
  // Fresh for every pass, because set_up and prepare_working_folder write into `cut`. Settings go
  // into `config` before the cutter is constructed from it.
  Config config;
  Cutlist cutlist{"x.cutlist"};
  CutValues cut;
};

// Trailing slashes, "." and ".." parts and a relative path have to end up as the same absolute
// folder without a slash at its end.
TEST(CutterWorkingFolder, SettingIsTestedAndMadeAbsolute) {
  ScratchDir scratch;
  test::make_dirs(scratch / "tmp");
  const std::string cwd = fs::current_path().string();
  const std::string relative = fs::relative(scratch / "tmp", cwd).string();
  const std::vector<std::pair<std::string, std::string>> usable{
      {scratch / "tmp//", scratch / "tmp"},
      {scratch / "tmp/../tmp/./", scratch / "tmp"},
      {relative, scratch / "tmp"},
  };
  for (const auto& [setting, expected] : usable) {
    FolderCase c;
    c.config.setvalue("rezovedazuriz", "workingdir", setting);
    CutRezovEdazuriz cutter(c.config);
    CutterTestAccess::set_up(cutter, c.cut, scratch / "rec.HQ.avi", c.cutlist);
    // An AC3 file is listed after the recording, which stays first. Neither file exists here, so
    // the list is made from the names alone.
    c.cut.ac3_file = scratch / "rec.HD.ac3";
    ASSERT_TRUE(CutterTestAccess::prepare_working_folder(cutter, c.cut)) << setting;
    EXPECT_EQ(cutter.workingdir, expected);
    EXPECT_EQ(c.cut.audio_import_files, (std::vector<std::string>{scratch / "rec.HQ.avi", scratch / "rec.HD.ac3"}));
  }
  // A refused setting is not kept: the step fails and workingdir is the default folder.
  for (const std::string& setting : {scratch / "missing", std::string("")}) {
    FolderCase c;
    c.config.setvalue("rezovedazuriz", "workingdir", setting);
    CutRezovEdazuriz cutter(c.config);
    CutterTestAccess::set_up(cutter, c.cut, scratch / "rec.avi", c.cutlist);
    EXPECT_EQ(CutterTestAccess::prepare_working_folder(cutter, c.cut).error,
              "Ungültiges Temp Verzeichnis. Schreiben nicht möglich.");
    EXPECT_EQ(cutter.workingdir, "/tmp");
  }
}

TEST(CutterWorkingFolder, ThreadModeComesFromTheMachineReadings) {
  ScratchDir scratch;
  for (const bool plenty : {true, false}) {
    FolderCase c;
    c.config.setvalue("rezovedazuriz", "workingdir", scratch.path());
    // The setting is the opposite of the expected mode, so a fallback to it would fail both
    // passes. 5000 kilobytes free against a file of 1000 give one thread, 10 give parallel runs.
    c.config.setvalue("rezovedazuriz", "single_threaded", !plenty);
    c.config.setvalue("rezovedazuriz", "single_threaded_automatic", true);
    CutRezovEdazuriz cutter(c.config);
    CutterTestAccess::set_readings(cutter, readings_of({.mem_free = plenty ? 5000 : 10}));
    CutterTestAccess::set_up(cutter, c.cut, scratch / "rec.avi", c.cutlist);
    ASSERT_TRUE(CutterTestAccess::prepare_working_folder(cutter, c.cut));
    EXPECT_EQ(c.cut.flag_singlethread, plenty);
    EXPECT_EQ(c.cut.audio_import_files, std::vector<std::string>{scratch / "rec.avi"});
  }
}

// ---- step K: waiting for and judging the children

// A stand-in tool: writes the given number of bytes to its output and to its
// error output (one shared pipe), then exits with the given status or kills itself.
std::string write_stand_in(const ScratchDir& scratch, const std::string& name) {
  // The two streams are written one after the other, so a large count blocks the script until its
  // pipe is read. "kill" makes the shell end itself by signal 9, which leaves no exit status to
  // judge.
  const std::string path = scratch / name;
  write_file(path,
             "#!/bin/sh\n"
             "head -c \"$2\" /dev/zero | tr '\\000' o\n"
             "head -c \"$2\" /dev/zero | tr '\\000' e >&2\n"
             "[ \"$1\" = kill ] && kill -9 $$\n"
             "exit \"$1\"\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// For mkvmerge 0 and 1 both count as success, since it reports mere warnings with 1; an encoder
// has to exit with 0. Death by a signal is a failure for either.
TEST(CutterWaiting, JudgesMkvmergeRunsBeforeEncodersWithoutDeadlock) {
  ScratchDir scratch;
  Config config;
  config.setvalue("programs", "mkvmerge", write_stand_in(scratch, "fake-mkvmerge"));
  config.setvalue("programs", "x264", write_stand_in(scratch, "fake-x264"));
  struct Row {
    std::vector<std::string> mkvmerge_exits, encoder_exits;
    std::string error;
    int bytes = 0;  // written to the output and to the error output by every run
  };
  // Each run that wrote something costs show_progress's pause; the megabyte rows
  // prove that a run stalled on a full pipe goes on when its turn comes.
  const int megabytes = 3 * 1024 * 1024;
  // In the second row both kinds fail, and the mkvmerge text is the one reported. The row with
  // encoder exits 0 and 3 shows that a good first run does not hide a later failure. No children
  // at all is a success.
  const std::vector<Row> table{
      {{"0", "1"}, {"0", "0"}, "", megabytes},
      {{"1", "2"}, {"0", "1"}, "beim Schneiden der Originaldatei..."},
      {{"0", "1"}, {"0", "1"}, "beim Kodieren ..."},
      {{"kill"}, {"0"}, "beim Schneiden der Originaldatei..."},
      {{"0"}, {"kill", "0"}, "beim Kodieren ..."},
      {{"0", "0"}, {"0", "3"}, "beim Kodieren ..."},
      {{}, {}, ""},
  };
  for (const bool single : {false, true}) {
    for (const Row& row : table) {
      Cutlist cutlist("x.cutlist");
      CutRezovEdazuriz cutter(config);
      CutValues cut;
      CutterTestAccess::set_up(cutter, cut, scratch / "rec.avi", cutlist);
      // Set by hand, because the working-folder step that normally decides the mode is not run
      // here.
      cut.flag_singlethread = single;
      // Starts one run and files it where wait_for_children looks. ASSERT_TRUE leaves only this
      // lambda on failure, not the whole test.
      auto start = [&](const std::string& tool, const std::string& exit, std::vector<ChildProcess>& list) {
        auto process =
            CutterTestAccess::start_tool(cutter, cut, {tool, exit, std::to_string(row.bytes)}, tool == cut.mkvmerge);
        ASSERT_TRUE(process) << process.error;
        list.push_back(std::move(*process));
        // Takes the list's element, not `process`, which has been moved from.
        CutterTestAccess::drain_if_single_threaded(cutter, cut, list.back());
      };
      for (const auto& exit : row.mkvmerge_exits) start(cut.mkvmerge, exit, cut.mkvmerge_list);
      for (const auto& exit : row.encoder_exits) start(cut.x264, exit, cut.process_list);
      EXPECT_EQ(CutterTestAccess::wait_for_children(cutter, cut).error, row.error);
    }
  }
}

// The script prints its own variables, so the check is on what the child received, whatever locale
// the tests run in. LC_ALL matters most, as it overrides the other two.
TEST(CutterWaiting, MkvmergeRunsInTheUtf8CLocale) {
  ScratchDir scratch;
  const std::string tool = scratch / "print-env";
  write_file(tool, "#!/bin/sh\necho \"$LANG/$LC_COLLATE/$LC_ALL\"\n");
  ::chmod(tool.c_str(), 0755);
  Config config;
  Cutlist cutlist("x.cutlist");
  CutRezovEdazuriz cutter(config);
  CutValues cut;
  CutterTestAccess::set_up(cutter, cut, "rec.avi", cutlist);
  auto process = CutterTestAccess::start_tool(cutter, cut, {tool}, true);
  ASSERT_TRUE(process);
  // Read to the end before waiting, the order that keeps a child from hanging on a full pipe.
  EXPECT_EQ(process->read_all().first, "C.UTF-8/C.UTF-8/C.UTF-8\n");
  process->wait();
}

// ---- clean-up

void make_work_files(const std::string& wd, const std::vector<std::string>& names) {
  for (const auto& name : names) write_file(wd + "/" + name, "x");
}

// The caller owns the returned cutter, and destroying it starts the clean-up. EXPECT_TRUE is used
// because ASSERT_TRUE would return without a value, which a function returning a pointer does not
// allow; a failed step is reported and the cutter still handed back.
CutRezovEdazuriz* cutter_in(const Config& config, const std::string& wd, CutValues& cut, Cutlist& cutlist) {
  auto* cutter = new CutRezovEdazuriz(config);
  CutterTestAccess::set_up(*cutter, cut, wd + "/rec.avi", cutlist);
  EXPECT_TRUE(CutterTestAccess::prepare_working_folder(*cutter, cut));
  return cutter;
}

// Covers work files with fixed names as well as those entered in video_files and audio_files. The
// recording lies in the same folder and has to survive.
TEST(CutterCleanUp, RemovesTheCutsWorkFilesOnly) {
  ScratchDir scratch;
  const std::string wd = scratch.path();
  Config config;
  config.setvalue("rezovedazuriz", "workingdir", wd + "/");
  make_work_files(wd, {"audio_copy.mkv", "x264.index", "video_copy.mkv", "video_encode-001.mkv",
                       "video_copy-002.mkv", "audio_encode.mkv", "rec.avi", "other.mkv"});
  {
    CutValues cut;
    Cutlist cutlist("x.cutlist");
    // Declared last, so it is destroyed first at the closing brace, while `cut` and `cutlist`
    // still exist.
    std::unique_ptr<CutRezovEdazuriz> cutter(cutter_in(config, wd, cut, cutlist));
    // The leading "+" is mkvmerge's mark for appending, not part of the path, and has to come off
    // before removal. video_copy-001.mkv and video_encode-002.mkv were never written: a missing
    // file must not keep the existing video_copy-002.mkv from being removed.
    cutter->video_files = {wd + "/video_encode-001.mkv", "+" + wd + "/video_copy-001.mkv",
                           "+" + wd + "/video_copy-002.mkv", "+" + wd + "/video_encode-002.mkv"};
    cutter->audio_files = {wd + "/audio_encode.mkv"};
  }
  EXPECT_EQ(test::list_dir(wd), (std::vector<std::string>{"other.mkv", "rec.avi"}));
}

// Both folders are empty, so a plain std::filesystem::remove would delete them; the clean-up has
// to tell files from folders. Meeting one must not end it either, as x264.index and
// audio_encode.mkv still have to go.
TEST(CutterCleanUp, FolderWithAWorkFilesNameIsLeftAlone) {
  ScratchDir scratch;
  const std::string wd = scratch.path();
  Config config;
  config.setvalue("rezovedazuriz", "workingdir", wd);
  test::make_dirs(wd + "/audio_copy.mkv");
  test::make_dirs(wd + "/video_copy.mkv");
  // audio_encode.mkv is not entered in audio_files here, so it has to be found by its fixed name.
  make_work_files(wd, {"x264.index", "audio_encode.mkv"});
  {
    CutValues cut;
    Cutlist cutlist("x.cutlist");
    std::unique_ptr<CutRezovEdazuriz> cutter(cutter_in(config, wd, cut, cutlist));
  }
  EXPECT_EQ(test::list_dir(wd), (std::vector<std::string>{"audio_copy.mkv", "video_copy.mkv"}));
}

// After a failed step workingdir names a folder this cutter never took over, where files with the
// same names may belong to another cut. The destructor therefore has to leave them all.
TEST(CutterCleanUp, NothingIsRemovedBeforeTheWorkingFolderWasChosen) {
  ScratchDir scratch;
  const std::string wd = scratch.path();
  make_work_files(wd, {"audio_copy.mkv", "x264.index", "video_copy.mkv", "audio_encode.mkv"});
  Config config;
  config.setvalue("rezovedazuriz", "workingdir", wd + "/missing");
  {
    CutRezovEdazuriz cutter(config);
    Cutlist cutlist("x.cutlist");
    CutValues cut;
    CutterTestAccess::set_up(cutter, cut, wd + "/rec.avi", cutlist);
    EXPECT_FALSE(CutterTestAccess::prepare_working_folder(cutter, cut));
    // Assigned after the failed step, which would otherwise replace it with the default.
    cutter.workingdir = wd;  // stands in for the shared temporary folder
  }
  EXPECT_EQ(test::list_dir(wd),
            (std::vector<std::string>{"audio_copy.mkv", "audio_encode.mkv", "video_copy.mkv", "x264.index"}));
}

// Drops a cutter whose working folder is `wd` in a child process running as
// the ordinary user "nobody"; `make_files` runs (as root) once the cutter has
// taken the folder, which removes work files left before. True when the child
// got that far and ended normally.
bool clean_up_as_nobody(const Config& config, const std::string& wd, const std::function<void()>& make_files) {
  // Two pipes keep the processes in step: over `ready` the child tells that it has the folder,
  // over `go` the parent lets it continue to the clean-up once the files are there.
  int ready[2], go[2];
  if (::pipe(ready) != 0 || ::pipe(go) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) return false;
  char byte = 0;
  if (child == 0) {
    // The group goes first, because after setuid the process lacks the right to change it.
    // Failures leave through _exit, so the forked copy neither runs the test program's exit
    // handlers nor flushes its buffers a second time.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    {
      CutValues cut;
      Cutlist cutlist("x.cutlist");
      // Needs the inner block: _exit runs no destructors, so the clean-up has to happen at the
      // closing brace, after the go byte has come.
      CutRezovEdazuriz cutter(config);
      CutterTestAccess::set_up(cutter, cut, wd + "/rec.avi", cutlist);
      if (!CutterTestAccess::prepare_working_folder(cutter, cut)) ::_exit(4);
      if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) ::_exit(5);
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(go[0]);
  // The parent closed its own write end above, so if the child ends early this read returns 0
  // instead of waiting forever, and make_files is skipped.
  const bool prepared = ::read(ready[0], &byte, 1) == 1;
  if (prepared) make_files();
  (void)!::write(go[1], &byte, 1);
  ::close(ready[0]);
  ::close(go[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A clean-up that aborts ends the child by a signal, so WIFEXITED is false and the caller sees
  // the failure.
  return prepared && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A removal that the system refuses ends the clean-up quietly. As root the
// refusal comes from a sticky folder: the clean-up runs as an ordinary user who
// may remove its own x264.index but not root's audio_copy.mkv.
TEST(CutterCleanUp, RefusedRemovalEndsTheCleanUp) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the work files two owners";
  ScratchDir scratch;
  ::chmod(scratch.path().c_str(), 0755);
  // The inner folder gets mode 01777: anyone may create files in it, but an ordinary user can
  // remove only their own. The scratch folder above it is opened with 0755 so that the child can
  // reach it.
  const std::string wd = scratch / "work";
  test::make_dirs(wd);
  ::chmod(wd.c_str(), 01777);
  // Returns the function that makes the files. The flag is captured by value, since the parameter
  // is gone by the time that function runs.
  const auto make_files = [&](bool audio_copy_is_roots) {
    return [&, audio_copy_is_roots] {
      make_work_files(wd, {"audio_copy.mkv", "x264.index", "audio_encode.mkv"});
      for (const char* name : {"x264.index", "audio_encode.mkv", "audio_copy.mkv"}) {
        if (std::string(name) == "audio_copy.mkv" && audio_copy_is_roots) continue;
        // The files are created by root, so they have to be given to user 65534 before the child
        // may remove them.
        ASSERT_EQ(::chown((wd + "/" + name).c_str(), 65534, 65534), 0);
      }
    };
  };
  Config config;
  config.setvalue("rezovedazuriz", "workingdir", wd);

  // audio_copy.mkv stays root's, so its removal is refused in the child.
  ASSERT_TRUE(clean_up_as_nobody(config, wd, make_files(true)));
  // x264.index and audio_encode.mkv belong to the child's user and could be removed, yet they
  // stay: audio_copy.mkv is tried before them, and its refusal ends the clean-up.
  EXPECT_EQ(test::list_dir(wd), (std::vector<std::string>{"audio_copy.mkv", "audio_encode.mkv", "x264.index"}));

  // The same files without the refusal: everything goes.
  for (const auto& name : test::list_dir(wd)) fs::remove(wd + "/" + name);
  ASSERT_TRUE(clean_up_as_nobody(config, wd, make_files(false)));
  // Shows that the ownership of audio_copy.mkv alone made the difference, since folder, user and
  // names are the same as before.
  EXPECT_TRUE(test::list_dir(wd).empty());
}

// ---- parallel mode: encoders by the machine's cores

TEST(CutterWaiting, ParallelEncodersRunAtMostOneACore) {
  ScratchDir scratch;
  // Each run notes how many runs there are at its start, itself counted.
  const std::string running = scratch / "running";
  fs::create_directory(running);
  const std::string counts = scratch / "counts";
  const std::string tool = scratch / "fake-x264";
  write_file(tool, "#!/bin/sh\ntouch " + running + "/$$\nls " + running + " | wc -l >>" + counts +
                       "\nsleep 0.3\nrm " + running + "/$$\n");
  ::chmod(tool.c_str(), 0755);
  Config config;
  config.setvalue("programs", "x264", tool);
  Cutlist cutlist("x.cutlist");
  CutRezovEdazuriz cutter(config);
  cutter.workingdir = scratch.path();
  CutValues cut;
  CutterTestAccess::set_up(cutter, cut, scratch / "rec.mkv", cutlist);
  cut.encoder_engine = "x264";
  cut.video_source = cut.filename;
  cut.flag_singlethread = false;
  CutterTestAccess::set_readings(cutter, {.meminfo = [] { return std::map<std::string, std::int64_t>{}; },
                                          .cpu_count = [] { return 2; },
                                          .file_size = [](const std::string&) { return std::uintmax_t{0}; }});
  const int pieces = 7;
  for (int i = 1; i <= pieces; ++i) cut.videolist.push_back({true, i * 100L, 50, encode_piece_name(i)});
  ASSERT_TRUE(CutterTestAccess::start_piece_encoders(cutter, cut));
  ASSERT_TRUE(CutterTestAccess::wait_for_children(cutter, cut));
  std::vector<int> at_once;
  std::istringstream noted(test::read_file(counts));
  for (int count; noted >> count;) at_once.push_back(count);
  ASSERT_EQ(at_once.size(), static_cast<std::size_t>(pieces));
  // The first writes x264's index alone; then two run side by side, the next starting as one ends.
  EXPECT_EQ(*std::max_element(at_once.begin(), at_once.end()), 2);
}

}  // namespace
}  // namespace bw
