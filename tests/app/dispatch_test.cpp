/*
 * Checks the way from command-line words to the steps that run, and what a run does to the
 * settings file. The in-process tests hand dispatch or start_up a recorder's commands in place of
 * the real ones; its trace is one string, so a single comparison covers both which steps ran and
 * their order. The tests on the Binary fixture start the real program in a scratch home and
 * compare its output, exit status and settings file. That home begins with settings whose folders
 * exist, since missing folders would bring the folder step in ahead of the command.
 */
#include "app/dispatch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/help.h"
#include "setup/dialogue.h"
#include "frame/state.h"
#include "support/step_recorder.h"
#include "support/support.h"

namespace bw {
namespace {

using test::read_file;
using test::run_bramwelder;
using test::ScratchDir;
using test::write_file;

using Recorder = test::StepRecorder;

// Labels a failed case with its words, each followed by a space: {"cut", "-v"} becomes "cut -v ",
// and no words give an empty label.
std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += w + " ";
  return out;
}

TEST(CommandLine, SplitsOptionsWhereverTheyStand) {
  // Order and repeats survive among the options, because a later option can override an earlier
  // one. "-x" and "--help" stay with the arguments although they begin with a dash.
  const CommandLine line = split_command_line({"-v", "cut", "-x", "file", "-s", "-v", "--help"});
  EXPECT_EQ(line.options, (std::vector<std::string>{"-v", "-s", "-v"}));
  EXPECT_EQ(line.args, (std::vector<std::string>{"cut", "-x", "file", "--help"}));
}

TEST(Dispatch, RunsEachCommandsSteps) {
  // In the expected steps "-" stands for a file that was not given, and "+v" follows a cut that
  // saw preview_cuts switched on. No words at all mean the full run. A file named after "cut"
  // drops convert_cutpoints, while one named after "preview" does not, and a third word such as
  // "c" is ignored.
  struct Case {
    std::vector<std::string> words;
    std::string steps;
  } cases[] = {
      {{}, "copycutlists; decode; convert_cutpoints; preview - -; cut - -; playvideos; "},
      {{"-v"}, "copycutlists; decode; convert_cutpoints; preview - -; cut - - +v; playvideos; "},
      {{"decode"}, "copycutlists; decode; "},
      {{"get", "-v"}, "copycutlists; "},
      {{"init"}, "init -; "},
      {{"init", "otr"}, "init otr; "},
      {{"init", "encoder"}, "init encoder; "},
      {{"init", "foo"}, ""},
      {{"clean"}, "emptytrash; "},
      {{"cut"}, "copycutlists; convert_cutpoints; preview - -; cut - -; playvideos; "},
      {{"-v", "cut"}, "copycutlists; convert_cutpoints; preview - -; cut - - +v; playvideos; "},
      {{"cut", "-v"}, "copycutlists; convert_cutpoints; preview - -; cut - - +v; playvideos; "},
      {{"cut", "a.avi"}, "copycutlists; preview a.avi -; cut a.avi -; playvideos; "},
      {{"cut", "a.avi", "b.cutlist", "c"}, "copycutlists; preview a.avi b.cutlist; cut a.avi b.cutlist; playvideos; "},
      {{"cutsel"}, "copycutlists; convert_cutpoints; cutsel; playvideos; "},
      {{"preview"}, "copycutlists; convert_cutpoints; preview - - forced; "},
      {{"preview", "a.avi"}, "copycutlists; convert_cutpoints; preview a.avi - forced; "},
      {{"previewsel"}, "copycutlists; convert_cutpoints; previewsel; "},
      {{"convert"}, "convert -; "},
      {{"convert", "a.avi"}, "convert a.avi; "},
      {{"search"}, "copycutlists; search; "},
      {{"creategui"}, "create_webgui; "},
      {{"Cut"}, ""},
      {{"-x"}, ""},
      {{"-v", "-h"}, ""},
  };
  // Each case gets its own recorder and settings, or the "-v" of one case would still be set in
  // the next.
  for (const auto& c : cases) {
    Recorder recorder;
    Config config;
    testing::internal::CaptureStdout();
    // The status is 0 even for words that run no step; such cases differ only by their empty
    // trace.
    EXPECT_EQ(dispatch(config, split_command_line(c.words), recorder.commands()), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(recorder.trace, c.steps) << joined(c.words);
  }
}

// Both runs write to the same recorder, so the expected text is the two traces joined. With the
// setting on, the conversion comes straight after decode and before convert_cutpoints.
TEST(Dispatch, ConvertsAfterDecodeOnlyWhenSet) {
  Recorder recorder;
  Config config;
  config.setvalue("general", "convert_after_decode", true);
  dispatch(config, split_command_line({"decode"}), recorder.commands());
  dispatch(config, split_command_line({}), recorder.commands());
  EXPECT_EQ(recorder.trace,
            "copycutlists; decode; convert -; "
            "copycutlists; decode; convert -; convert_cutpoints; preview - -; cut - -; playvideos; ");
}

TEST(Dispatch, OptionsSetTheirSettingsForTheRunOnly) {
  // With "cut" the later of "-m" and "-s" decides, so the same two options in the other order give
  // opposite flags. "get" with "-m" ends with the pair that "-s" last gives for "cut".
  struct Case {
    std::vector<std::string> words;
    bool single, automatic;
  } cases[] = {
      {{"cut", "-m", "-s"}, true, false},
      {{"cut", "-s", "-m"}, false, true},
      {{"get", "-m"}, true, false},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    Config config;
    dispatch(config, split_command_line(c.words), recorder.commands());
    EXPECT_EQ(config.get_bool("rezovedazuriz", "single_threaded"), c.single);
    EXPECT_EQ(config.get_bool("rezovedazuriz", "single_threaded_automatic"), c.automatic);
  }
  Recorder recorder;
  Config config;
  // Switched off beforehand, so finding it on below can only be the work of the options.
  config.setvalue("general", "play_cut_videos", false);
  dispatch(config, split_command_line({"cut", "-l", "-a", "-r", "-v"}), recorder.commands());
  for (const char* key : {"delete_otrkeys", "play_cut_videos", "rename_cut", "preview_cuts"})
    EXPECT_TRUE(config.get_bool("general", key)) << key;
}

// The first start has no settings file and no folders, so "init paths" is recorded and the file
// appears. The second loads settings whose folders exist and must run no step, which needs a fresh
// recorder and a fresh Config to be visible.
TEST(StartUp, FolderStepRunsFirstWhenAFolderIsMissing) {
  ScratchDir home;
  Recorder recorder;
  Config config;
  start_up(config, home.path(), recorder.commands());
  EXPECT_EQ(recorder.trace, "init paths; ");
  EXPECT_TRUE(test::exists(home / ".bramwelder.conf"));

  test::write_settings_with_folders(home.path(), home / "otr");
  Recorder second;
  Config again;
  start_up(again, home.path(), second.commands());
  EXPECT_EQ(second.trace, "");
}

TEST(Help, SixtyEightLinesWithTheSectionsAligned) {
  std::vector<std::string> lines;
  std::string text = HELP_TEXT;
  // Only text closed by a line feed counts as a line: "a\n\n" gives "a" and an empty line. As the
  // help ends in two line feeds, the last of the 68 lines is empty.
  for (std::size_t start = 0, feed; (feed = text.find('\n', start)) != std::string::npos; start = feed + 1)
    lines.push_back(text.substr(start, feed - start));
  // An ASSERT, because the fixed indexes below would reach past the end of a shorter list.
  ASSERT_EQ(lines.size(), 68u);
  EXPECT_TRUE(text.ends_with("\n\n"));
  EXPECT_EQ(lines[0], "bramwelder Vers. 1.2.1");
  EXPECT_EQ(lines[35], "Ohne weiteres Agument werden alle m\xc3\xb6glichen Einstellungen durchlaufen.");
  // The explanation after the colon must start at index 11 in each of these lines. In the last,
  // "'webgui'" fills 0 to 7, the colon is at 8 and two spaces follow at 9 and 10.
  for (std::size_t i = 37; i <= 42; ++i) {
    EXPECT_EQ(lines[i].find_first_not_of(' ', lines[i].find(':') + 1), 11u) << lines[i];
  }
  EXPECT_EQ(lines[42], "'webgui':  Einstellungen f\xc3\xbcr das Bram-Welder-Web-GUI");
}

// The real binary, as a new user runs it.
const std::string FOLDER_STEP_START = "Download-Verzeichnis für OTR-Keys und Cutlists\n";
const std::string FOLDER_STEP_ENDED = "Download-Verzeichnis: \n" + std::string(INPUT_ENDED) + "\n";

class Binary : public ::testing::Test {
 protected:
  // Runs before each test on a home of its own, so a test may damage its settings file without
  // touching the others.
  void SetUp() override { test::write_settings_with_folders(home.path(), home / "otr"); }
  std::string settings() { return read_file(home / ".bramwelder.conf"); }
  ScratchDir home;
};

TEST_F(Binary, HelpForHelpWordsUnknownWordsAndWrongCase) {
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"help"}, {"-h"}, {"--help"}, {"nonsense"}, {"CUT"}, {"init", "foo"}, {"-v", "-h"}}) {
    const auto r = run_bramwelder(home.path(), words);
    EXPECT_EQ(r.status, 0);
    // Comparing the whole output also proves that start-up printed nothing ahead of the help.
    EXPECT_EQ(r.out, HELP_TEXT) << words[0];
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Binary, FirstStartWritesTheSettingsFile) {
  // The fixture's home already has a settings file, so a first start needs an empty one.
  ScratchDir fresh;
  const auto r = run_bramwelder(fresh.path(), {"help"});
  EXPECT_EQ(r.status, 0);
  // The default folders are missing: the folder step asks first, the end of input ends it unsaved.
  EXPECT_TRUE(r.out.starts_with(FOLDER_STEP_START)) << r.out;
  EXPECT_TRUE(r.out.ends_with(FOLDER_STEP_ENDED + HELP_TEXT)) << r.out;
  const std::string text = read_file(fresh / ".bramwelder.conf");
  struct stat st;
  ASSERT_EQ(stat((fresh / ".bramwelder.conf").c_str(), &st), 0);
  // The mask drops the file-type bits of st_mode and leaves the permissions: read and write for
  // the owner, nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  for (unsigned char c : text) ASSERT_TRUE(c >= 32 && c < 127);
  // The file holds the two UTF-8 bytes of "ß" as eight ASCII characters, a backslash, "x" and two
  // hex digits for each byte, which keeps it within the printable range checked above.
  EXPECT_NE(text.find("'wei\\xc3\\x9f'"), std::string::npos);
  // Reading the text back must give the defaults again, so the escaping loses nothing.
  Value parsed;
  ASSERT_TRUE(parse_notation(text, parsed));
  EXPECT_TRUE(parsed == Value(default_settings()));
}

TEST_F(Binary, InitEncoderSaysUnknownAndKeepsTheFile) {
  const std::string before = settings();
  const auto r = run_bramwelder(home.path(), {"init", "encoder"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Unbekannter Parameter\n");
  EXPECT_EQ(settings(), before);
}

TEST_F(Binary, DamagedFileIsReportedAndTheRunGoesOn) {
  write_file(home / ".bramwelder.conf", "{'general': ");
  auto r = run_bramwelder(home.path(), {"help"});
  EXPECT_EQ(r.status, 0);
  // The defaults stand in, so their missing folders bring the folder step first.
  EXPECT_TRUE(r.out.starts_with("Fehler beim Laden der Konfiguration!\n" + FOLDER_STEP_START)) << r.out;
  EXPECT_TRUE(r.out.ends_with(FOLDER_STEP_ENDED + HELP_TEXT)) << r.out;

  // A merge failure keeps what came before it; the file is not rewritten at start.
  test::write_settings_with_folders(home.path(), home / "otr");
  std::string text = settings();
  // Goes in just before the closing brace, the file's last character: "{'a': 1}" would become
  // "{'a': 1, 'bogus': {}}". The text still parses, so it is the merge that fails and not the
  // reading.
  text.insert(text.size() - 1, ", 'bogus': {}");
  write_file(home / ".bramwelder.conf", text);
  r = run_bramwelder(home.path(), {"help"});
  // No folder step appears here: the folders merged ahead of the unknown section are in force and
  // exist.
  EXPECT_EQ(r.out, std::string("Konfiguration korrupt?\n") + HELP_TEXT);
  EXPECT_EQ(settings(), text);
}

// The folder step saves the defaults over the damaged file: it is kept beside them first, owner-only.
TEST_F(Binary, DamagedFileIsKeptBeforeTheFolderStepSavesOverIt) {
  write_file(home / ".bramwelder.conf", "{'general': {'email': 'a@b',}");
  ::chmod((home / ".bramwelder.conf").c_str(), 0644);
  // The two input lines answer the folder step's questions in order, first the download folder and
  // then the OTR folder, so this time the step gets as far as saving.
  const auto r = run_bramwelder(home.path(), {"help"}, home / "otr/Downloads\n" + home / "otr\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("OTR-Verzeichnis: \nFehlerhafte Konfiguration aufbewahrt als: " + home /
                       ".bramwelder.conf.defekt\n" + HELP_TEXT),
            std::string::npos)
      << r.out;
  EXPECT_EQ(read_file(home / ".bramwelder.conf.defekt"), "{'general': {'email': 'a@b',}");
  struct stat st;
  ASSERT_EQ(stat((home / ".bramwelder.conf.defekt").c_str(), &st), 0);
  // The damaged file was readable by everyone, so the kept copy must not simply take over its
  // permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  Config saved;
  saved.load(home / ".bramwelder.conf");
  EXPECT_EQ(saved.get_text("general", "folder_otr"), home / "otr");
}

// Loading corrects the settings in memory only. The file is prepared with a delay of 7 and a
// "use_vlc" key; "get" leaves both as they are, and the save made by "init threads" writes the
// delay as 15 and drops the key.
TEST_F(Binary, FixUpsReachTheFileAtTheNextSave) {
  Config config;
  config.load(home / ".bramwelder.conf");
  config.setvalue("general", "preview_delay", Value(7));
  config.setvalue("general", "use_vlc", Value(true));
  config.save(home / ".bramwelder.conf");

  EXPECT_EQ(run_bramwelder(home.path(), {"get"}).status, 0);
  EXPECT_NE(settings().find("'use_vlc'"), std::string::npos);  // only a save writes

  EXPECT_EQ(run_bramwelder(home.path(), {"init", "threads"}, "s\n").status, 0);
  EXPECT_EQ(settings().find("'use_vlc'"), std::string::npos);
  EXPECT_NE(settings().find("'preview_delay': 15"), std::string::npos);
}

// `yes x | bramwelder ... | head -c10` typed into a shell: once head has gone,
// the next question cannot be shown, and instead of asking again for ever the
// run ends with a failure; nothing is saved.
TEST_F(Binary, AQuestionNobodyCanReadEndsTheRunWithAFailure) {
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{{"init", "threads"}, {"menu"}}) {
    const std::string before = settings();
    test::LeftBehind left_behind;
    // The terminal echoes the typed command, so "STATUS" is written in two quoted halves: the
    // shell joins them, and the full word appears only once echo runs. PIPESTATUS[1] is the status
    // of the pipeline's second command, the program itself, where "$?" would give that of head.
    const auto r = test::run_shell_in_terminal(
        home.path(), {{test::SHELL_PROMPT, "yes x | " + test::bramwelder_shell_words(words) +
                                               " | head -c10; echo \"STA\"\"TUS ${PIPESTATUS[1]}\"\n"},
                      {"STATUS ", "exit\n"}});
    // head's ten bytes may come before it or after it on the terminal.
    EXPECT_NE(r.screen.find("bramwelder: Ausgabe nicht möglich (Broken pipe)\r\n"), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("STATUS 1\r\n"), std::string::npos) << words[0] << "\n" << r.screen;
    EXPECT_EQ(settings(), before) << words[0];
    EXPECT_EQ(left_behind.running(), std::vector<std::string>{}) << words[0];
  }
}

TEST_F(Binary, FailureNothingHandlesEndsWithStatusOne) {
  // The text parses, but a number stands where a folder name is needed. The run ends with status 1
  // and names the key on standard error, unlike the damaged files above, which are reported and
  // passed over.
  write_file(home / ".bramwelder.conf", "{'general': {'folder_otr': 5}}");
  const auto r = run_bramwelder(home.path(), {"help"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("folder_otr"), std::string::npos);
}

}  // namespace
}  // namespace bw
