/*
 * Drives the menu by feeding it lines as standard input, first in this process and then through
 * the real program. The in-process tests go through dispatch with recorded commands and look at
 * which steps each letter runs and whether settings carry over from letter to letter. The tests of
 * the real program compare its output in full, so they fix how often the page is shown and what
 * stands between two pages.
 */
#include "app/menu.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <sstream>

#include "app/dispatch.h"
#include "support/step_recorder.h"
#include "support/support.h"

namespace bw {
namespace {

using test::run_bramwelder;
using test::ScratchDir;

// The dialogue step switches the preview on, so a later letter shows whether
// it sees what an earlier one left.
struct Recorder : test::StepRecorder {
  // The change becomes visible as "+v" after a later cut step.
  Recorder() {
    on_init = [](Config& c) { c.setvalue("general", "preview_cuts", true); };
  }
};

// Runs the menu in this process with `input` as standard input; returns its output.
std::string run_menu(Config& config, const Commands& commands, const std::string& input,
                     const std::vector<std::string>& words = {"menu"}) {
  // Has to live until the menu returns, as the menu reads its answers from it.
  const test::FedInput fed(input);
  testing::internal::CaptureStdout();
  dispatch(config, split_command_line(words), commands);
  // Text may still sit in either output buffer, and both must be emptied before the capture is
  // read.
  std::cout.flush();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Ends in the prompt without a line feed, so whatever is printed next follows directly on
// "Eingabe: ".
const std::string PAGE =
    "bramwelder Version 1.2.1 - Kommandos:\n"
    "a: Alles: Dekodieren und Schneiden\n"
    "d: Dekodieren von OTR-Keys\n"
    "v: Vorschau der Schnittstellen\n"
    "V: Vorschau mit manueller Auswahl\n"
    "c: Schneiden mit vorhandenen Schnittlisten\n"
    "C: Schneiden mit manueller Auswahl\n"
    "s: Suche Cutlists auf " + default_cutlist_server_host() + "\n"
    "k: Konvertiere Dateien in das MKV-Format\n"
    "l: Lösche alle Dateien im Trash-Verzeichnis\n"
    "w: Erzeuge Web-GUI\n"
    "e: Alle Einstellungen durchlaufen und setzen\n"
    "1: Einstellungen Pfade    2: Einstellungen OTR\n"
    "3: Einstellungen Cutlist  4: Einstellungen Optionen\n"
    "5: Einstellungen Threads  6: Einstellungen Web-GUI\n"
    "q: Programm beenden\n"
    "\n"
    "Eingabe: ";

// Pages follow one another with nothing between them; for 0 the result is empty.
std::string pages(int n) {
  std::string out;
  while (n-- > 0) out += PAGE;
  return out;
}

TEST(Menu, EachLetterRunsItsSteps) {
  // Most inputs have no "q", so the end of input closes the menu. An answer counts only if the
  // line is exactly the letter: " a", "a " and "quit" run nothing, and case matters, as "v" and
  // "V" differ. After "q" the remaining lines are not acted on, so the "d" there leaves no trace.
  struct Case {
    std::string input;
    std::string steps;
  } cases[] = {
      {"a\n", "copycutlists; decode; convert_cutpoints; preview - -; cut - -; playvideos; "},
      {"d\n", "copycutlists; decode; "},
      {"v\n", "copycutlists; convert_cutpoints; preview - - forced; "},
      {"V\n", "copycutlists; convert_cutpoints; previewsel; "},
      {"c\n", "copycutlists; convert_cutpoints; preview - -; cut - -; playvideos; "},
      {"C\n", "copycutlists; convert_cutpoints; cutsel; playvideos; "},
      {"s\n", "copycutlists; search interactive; "},
      {"k\n", "convert -; "},
      {"l\n", "emptytrash; "},
      {"w\n", "create_webgui; "},
      {"e\n", "init -; "},
      {"1\n2\n3\n", "init paths; init otr; init cutlist; "},
      {"4\n5\n6\n", "init options; init threads; init webgui; "},
      // What a dialogue letter changed holds for the next letter.
      {"4\nc\n", "init options; copycutlists; convert_cutpoints; preview - -; cut - - +v; playvideos; "},
      {"\nA\n a\na \nx\nquit\nQ\n7\n", ""},
      {"q\nd\n", ""},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    Config config;
    run_menu(config, recorder.commands(), c.input);
    EXPECT_EQ(recorder.trace, c.steps) << c.input;
  }
}

TEST(Menu, ConvertsAfterDecodeOnlyWhenSetAndNoOptionApplies) {
  Recorder recorder;
  Config config;
  config.setvalue("general", "convert_after_decode", true);
  // The words open the menu through "-i", and the "-v" beside it must not reach the cuts: neither
  // shows "+v". Only "d" and "a" gain a conversion from the setting; "k" still converts once, and
  // "c" has no decode step to follow.
  run_menu(config, recorder.commands(), "d\na\nk\nc\nq\n", {"-v", "-i"});
  EXPECT_EQ(recorder.trace,
            "copycutlists; decode; convert -; "
            "copycutlists; decode; convert -; convert_cutpoints; preview - -; cut - -; playvideos; "
            "convert -; "
            "copycutlists; convert_cutpoints; preview - -; cut - -; playvideos; ");
}

// The real binary, with its real steps behind the letters.
TEST(MenuBinary, OtherAnswersShowThePageAgainAndTheEndOfInputEnds) {
  ScratchDir home;
  test::write_settings_with_folders(home.path(), home / "otr");
  // The page is shown once at the start and again after each answer that does not quit. Four such
  // answers before "q" make 5 pages, and the "d" after it adds none.
  struct Case {
    std::vector<std::string> words;
    std::string input;
    int shown;
  } cases[] = {
      {{"menu"}, "", 1},
      {{"-i"}, "q\n", 1},
      {{"menu"}, "x\n a\nA\n\nq\nd\n", 5},
      {{"-v", "menu"}, "x\n", 2},  // no "q": the end of input ends the menu
  };
  for (const auto& c : cases) {
    const auto r = run_bramwelder(home.path(), c.words, c.input);
    EXPECT_EQ(r.status, 0) << c.input;
    // Unknown answers bring no message, as the output must be the pages and nothing else.
    EXPECT_EQ(r.out, pages(c.shown)) << c.input;
    EXPECT_EQ(r.err, "");
  }
}

TEST(MenuBinary, LetterRunsItsStepAndThePageComesBack) {
  ScratchDir home;
  test::write_settings_with_folders(home.path(), home / "otr");
  test::write_file(home / "otr/trash/a.avi", "x");
  // A name with a leading dot counts as well, which is why 2 files are reported below.
  test::write_file(home / "otr/trash/.b", "x");
  const auto r = run_bramwelder(home.path(), {"menu"}, "l\nq\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, PAGE + "2 Dateien gelöscht.\n\n" + PAGE);
  EXPECT_TRUE(test::list_dir(home / "otr/trash").empty());
}

}  // namespace
}  // namespace bw
