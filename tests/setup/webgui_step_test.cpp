// The dialogue step "webgui" as a user meets it: `bramwelder init webgui`
// with answers piped in, the printed text compared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/settings.h"
#include "support/support.h"

namespace bw {
namespace {

using test::lines;
using test::make_dirs;
using test::times;
using test::write_file;

// Used for the preset and the format question alike: both describe an empty stored value with this
// sentence.
const std::string NO_PRESET = "Aktuelle Einstellung: Keins, verwendet die aktuellen Settings";
const std::string NOT_FOUND = "Preset nicht gefunden, Einstellungen bleiben unverändert.";

// What the current-value lines show, and how often each closed question's
// prompt was shown (by question number; question 9 asks once). Piped answers
// are not echoed: the empty line after an answer follows its prompt at once.
struct Shown {
  // The initial values are what a fresh TestHome shows, so a test changes only what differs from
  // that.
  std::string browser = "brovik", size = "normal", bgcolor = "weiß", start_page = "Nichts", always_wait = "ja",
              open_in = "Im Browser", options = "\"-f best\"", player = "reelpane";
  std::string preset_line = NO_PRESET;
  std::string format_line = "Aktuelle Einstellung: mp4/best";
  // Eleven entries let the question number serve as the index; entry 0 is never read.
  std::vector<int> prompts = std::vector<int>(11, 1);
  bool preset_not_found = false;
};

// Builds the whole output of the step. The argument holds the values stored before the run, not
// the answers given during it, so the same structure describes the next run once its fields are
// updated.
std::string step_text(const Shown& s) {
  // A closed question prints its text once and then only the prompt for each further try, all on
  // one line because nothing is echoed.
  const auto closed = [&](int number, const std::vector<std::string>& question, const std::string& prompt) {
    return lines(question) + "\n" + times(s.prompts[number], prompt) + "\n";
  };
  return lines({"Die folgenden Einstellungen beziehen sich alle auf das Web-GUI.", ""}) +
         closed(1,
                {"Welcher Browser soll für OTR und die Mediatheksuche verwendet werden?", "brovik (1)",
                 "chromium-browser (2)", "firefox (3)", "vivaldi (4)", "Aktuelle Einstellung: " + s.browser},
                "Browser-Wahl (1,2,3,4): ") +
         closed(2,
                {"Wählen Sie Layout-Format und -Größe:", "normal (1080p)      (1)", "kompakt (720p)      (2)",
                 "kompakt150 (1080p)  (3)", "normal200 (4K)      (4)", "kompakt300 (4K)     (5)",
                 "Aktuelle Einstellung: " + s.size},
                "Layout-Format (1,2,3,4,5): ") +
         closed(3,
                {"Wählen Sie die Hintergrundfarbe des Web-GUI", "weiß (1)", "grau (2)", "schwarz (3)",
                 "Aktuelle Einstellung: " + s.bgcolor},
                "Hintergrund-Farbe (1,2,3): ") +
         closed(4,
                {"Was soll im Web-GUI rechts beim Programmstart angezeigt werden?", "Nichts (1)", "EPG (2)",
                 "Plugins (3)", "Aktuelle Einstellung: " + s.start_page},
                "Azeige beim Programmstart (1,2,3): ") +
         closed(5,
                {"Soll nach dem Ausführen eines bramwelder-Befehls", "immer auf eine Tastatur-Eingabe gewartet werden?",
                 "(oder nur beim Dekodieren)", "Aktuelle Einstellung: " + s.always_wait},
                "Immer warten (j,n): ") +
         closed(6,
                {"Wie sollen die OTR-Verzeichnisse angezeigt werden?", "Im Browser (nur bei weißem Hintergrund) (1)",
                 "Im Dateimanager (2)", "Aktuelle Einstellung: " + s.open_in},
                "Verzeichnis-Anzeige (1,2): ") +
         closed(7,
                {"Optionsvorgabe im YTDL-Downloader:", "Keine (1)", "\"-f mp4/best\" (2)", "\"-f best\" (3)",
                 "\"-f mp4\" (4)", "Aktuelle Einstellung: " + s.options},
                "Optionsvorgabe (1,2,3,4): ") +
         closed(8,
                {"Standard-Player für den YTDL-Server:", "reelpane (1)", "VLC (2)", "Aktuelle Einstellung: " + s.player},
                "Standard-Player (1,2): ") +
         lines({"Preset-Wahl für den Youtube-DL-Server.", s.preset_line, ""}) + "Preset-Name oder leer: " +
         (s.preset_not_found ? NOT_FOUND + "\n" : "") + "\n" +
         closed(10,
                {"Formatvorgabe für den Youtube-DL-Server.", s.format_line,
                 "Keine Vorgabe, verwende globale Settings (1)", "mp4/best (2)", "best (3)", "mp4 (4)"},
                "YTDL-Server-Formatvorgabe (1,2,3,4): ");
}

class WebguiStep : public ::testing::Test {
 protected:
  WebguiStep() {
    make_dirs(kiosk_root + "/usr/local/share/brovik");
    // The file may be empty because these tests use only its name: "abc" is the answer that finds
    // abc.preset.
    write_file(kiosk_root + "/usr/local/share/brovik/abc.preset", "");
  }
  // The environment variable points the program at the folder tree built above, so the presets
  // found do not depend on the machine.
  test::RunResult run(const std::vector<std::string>& answers) const {
    return home.run({"init", "webgui"}, lines(answers), {"BRAMWELDER_TEST_KIOSK_ROOT=" + kiosk_root});
  }
  Config saved() const {
    Config config;
    config.load(settings_path(home.path()));
    return config;
  }
  // Takes only the keys a test cares about. The stored value is printed in its notation, which
  // makes a wrong type visible, such as text in place of a truth value.
  void expect_saved(const std::vector<std::pair<std::string, Value>>& values) const {
    const Config c = saved();
    for (const auto& [key, value] : values)
      EXPECT_TRUE(c.get("general", key) == value) << key << " is " << write_notation(c.get("general", key));
  }

  // Must stay declared before kiosk_root, whose initialiser calls home.path(); members are
  // initialised in the order of declaration.
  test::TestHome home;
  const std::string kiosk_root = home.path() + "/root";
};

// Three runs one after the other: every answer is taken, the next run shows
// it, and refused answers show only the prompt again.
TEST_F(WebguiStep, AsksTenQuestionsAndShowsWhatItStored) {
  Shown first;
  // Counted from the answers below: "", " 3" and "3 " are refused before "3" (4 prompts), "6"
  // before "5" (2), "J", "N" and "j " before "n" (4), "0" and "" before "1" (3).
  first.prompts = {0, 4, 2, 1, 1, 4, 1, 1, 1, 0, 3};
  auto r = run({"", " 3", "3 ", "3", "6", "5", "3", "2", "J", "N", "j ", "n", "1", "1", "2", "abc", "0", "", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, step_text(first));
  // Choosing "Keine" or the global settings stores an empty text, not the wording of the menu.
  // Showing folders in the browser is stored although the background chosen before is black.
  expect_saved({{"otr_browser", "firefox"},
                {"webgui_size", "kompakt300"},
                {"webgui_bgcolor", "schwarz"},
                {"webgui_startpage", "EPG"},
                {"webgui_alwayswait", false},
                {"webgui_openinbrowser", true},
                {"webgui_ytdloptions", ""},
                {"webgui_ytdlusevlc", true},
                {"webgui_ytdlpreset", "abc"},
                {"webgui_ytdlformat", ""}});

  Shown second;
  second.browser = "firefox", second.size = "kompakt300", second.bgcolor = "schwarz", second.start_page = "EPG";
  // The empty option text from the first run is shown as "Keine", inside the same quotes as a real
  // option.
  second.always_wait = "nein", second.options = "\"Keine\"", second.player = "VLC";
  second.preset_line = "Aktuelle Einstellung: abc", second.format_line = NO_PRESET;
  second.preset_not_found = true;
  // Each answer is valid at once apart from "xyz", which is not asked again: the step reports it
  // and moves on to the format question.
  r = run({"4", "4", "2", "3", "j", "2", "4", "1", "xyz", "3"});
  EXPECT_EQ(r.out, step_text(second));
  expect_saved({{"otr_browser", "vivaldi"},
                {"webgui_size", "normal200"},
                {"webgui_bgcolor", "grau"},
                {"webgui_startpage", "Plugins"},
                {"webgui_alwayswait", true},
                {"webgui_openinbrowser", false},
                {"webgui_ytdloptions", "-f mp4"},
                {"webgui_ytdlusevlc", false},
                {"webgui_ytdlpreset", "abc"},  // not found: kept
                {"webgui_ytdlformat", "best"}});

  Shown third;
  // always_wait and player are not set because the second run brought them back to the initial
  // values of Shown. The preset line still shows "abc", which proves that "xyz" replaced nothing.
  third.browser = "vivaldi", third.size = "normal200", third.bgcolor = "grau", third.start_page = "Plugins";
  third.open_in = "Im Dateimanager", third.options = "\"-f mp4\"";
  third.preset_line = "Aktuelle Einstellung: abc", third.format_line = "Aktuelle Einstellung: best";
  // The empty answer at the preset question removes "abc", whereas the unknown name in the run
  // before left it alone.
  r = run({"2", "2", "1", "1", "j", "1", "2", "1", "", "4"});
  EXPECT_EQ(r.out, step_text(third));
  expect_saved({{"otr_browser", "chromium-browser"},
                {"webgui_size", "kompakt"},
                {"webgui_bgcolor", "weiß"},
                {"webgui_startpage", "Nichts"},
                {"webgui_ytdloptions", "-f mp4/best"},
                {"webgui_ytdlpreset", ""},  // an empty answer clears it
                {"webgui_ytdlformat", "mp4"}});
}

TEST_F(WebguiStep, PresetNotFoundKeepsAnEmptyPreset) {
  Shown shown;
  // All other fields keep their initial values, as this test starts from a fresh home.
  shown.preset_not_found = true;
  // A preset is found by its exact name only.
  const auto r = run({"1", "1", "1", "1", "j", "1", "3", "1", "ABC", "2"});
  EXPECT_EQ(r.out, step_text(shown));
  // The refused name must not be stored, and the question after it still takes effect.
  expect_saved({{"webgui_ytdlpreset", ""}, {"webgui_ytdlformat", "mp4/best"}});
}

TEST_F(WebguiStep, MenuDigitSixRunsTheStepAndSaves) {
  // The "6" picks the step, the next ten entries answer its questions, and "q" leaves the menu.
  const auto r = home.run({"menu"}, lines({"6", "3", "1", "1", "1", "j", "1", "3", "1", "", "2", "q"}),
                          {"BRAMWELDER_TEST_KIOSK_ROOT=" + kiosk_root});
  // The heading directly behind the step's text shows that the menu takes over again after the
  // last answer.
  EXPECT_NE(r.out.find(step_text(Shown{}) + "bramwelder Version"), std::string::npos) << r.out;
  expect_saved({{"otr_browser", "firefox"}});
}

}  // namespace
}  // namespace bw
