// The dialogue step "webgui": the web front end's look and the download server.
#include <string>
#include <string_view>
#include <vector>

#include "frame/files.h"
#include "setup/dialogue.h"
#include "setup/dialogue_questions.h"
#include "setup/kiosk.h"

namespace bw {

using dialogue::say;
using dialogue::shown;
using dialogue::stored_true;

namespace {

// Shown for an empty stored value by both the preset and the format question.
const char* const NO_PRESET = "Aktuelle Einstellung: Keins, verwendet die aktuellen Settings";

std::string current(const std::string& value) { return "Aktuelle Einstellung: " + value; }

std::string quoted(const std::string& text) { return '"' + text + '"'; }

}  // namespace

// An open question: a name is taken only when its preset file is there.
bool Init::ask_preset() {
  // Read before the question, because setvalue below may replace it.
  const std::string stored = shown(config, "general", "webgui_ytdlpreset");
  say({"Preset-Wahl für den Youtube-DL-Server.", stored.empty() ? NO_PRESET : current(stored), ""});
  const auto answer = ask_open("Preset-Name oder leer: ");
  // The input ended and ask_open has already set the message; false stops the chain of questions
  // in setwebgui.
  if (!answer) return false;
  // An empty answer is stored too and so clears the preset; testing it first keeps it from being
  // looked up as a file called ".preset". The answer "abc" is stored only if "abc.preset" exists
  // in the share folder.
  if (answer->empty() || path_exists(kiosk_share_file(*answer + ".preset")))
    config.setvalue("general", "webgui_ytdlpreset", *answer);
  else
    say("Preset nicht gefunden, Einstellungen bleiben unverändert.");
  say();
  // A name that was not found also ends in true: the old preset stays and the step goes on to the
  // format question.
  return true;
}

void Init::setwebgui() {
  // The current-value lines show the values from before the step.
  const std::string browser = shown(config, "general", "otr_browser");
  const std::string size = shown(config, "general", "webgui_size");
  // A hand-edited text such as "ja" is not the truth value true, so it is shown as "nein".
  const bool always_wait = stored_true(config, "general", "webgui_alwayswait");
  const bool open_in_browser = stored_true(config, "general", "webgui_openinbrowser");
  const bool use_vlc = stored_true(config, "general", "webgui_ytdlusevlc");
  const std::string options = shown(config, "general", "webgui_ytdloptions");
  const std::string start_page = shown(config, "general", "webgui_startpage");
  const std::string bgcolor = shown(config, "general", "webgui_bgcolor");
  const std::string format = shown(config, "general", "webgui_ytdlformat");

  say({"Die folgenden Einstellungen beziehen sich alle auf das Web-GUI.", ""});
  // Answers and values are paired by position, so "3" stores "firefox". The kiosk browser is
  // stored as an empty text, which the menu source turns into its program name and page options;
  // hence an empty value is shown as "brovik".
  const ChoiceQuestion browser_question{
      "otr_browser",
      {"Welcher Browser soll für OTR und die Mediatheksuche verwendet werden?", "brovik (1)", "chromium-browser (2)",
       "firefox (3)", "vivaldi (4)", current(browser.empty() ? "brovik" : browser)},
      "Browser-Wahl (1,2,3,4): ",
      {"", "chromium-browser", "firefox", "vivaldi"}};
  // The labels are padded to 20 characters, so the numbers line up.
  const ChoiceQuestion size_question{
      "webgui_size",
      {"Wählen Sie Layout-Format und -Größe:", "normal (1080p)      (1)", "kompakt (720p)      (2)",
       "kompakt150 (1080p)  (3)", "normal200 (4K)      (4)", "kompakt300 (4K)     (5)", current(size)},
      "Layout-Format (1,2,3,4,5): ",
      {"normal", "kompakt", "kompakt150", "normal200", "kompakt300"}};
  // The page generator compares these exact texts: a spelling it does not know gives black, and
  // only "weiß" lets folders open in the browser.
  const ChoiceQuestion bgcolor_question{
      "webgui_bgcolor",
      {"Wählen Sie die Hintergrundfarbe des Web-GUI", "weiß (1)", "grau (2)", "schwarz (3)", current(bgcolor)},
      "Hintergrund-Farbe (1,2,3): ",
      {"weiß", "grau", "schwarz"}};
  // "EPG" and "Plugins" must match the generator's comparison; "Nichts" simply falls through to
  // the empty page there.
  const ChoiceQuestion start_page_question{
      "webgui_startpage",
      {"Was soll im Web-GUI rechts beim Programmstart angezeigt werden?", "Nichts (1)", "EPG (2)", "Plugins (3)",
       current(start_page)},
      "Azeige beim Programmstart (1,2,3): ",
      {"Nichts", "EPG", "Plugins"}};
  // Letters replace the default numbers, so the answers have to be listed, in the order of the
  // values: "j" stores true and "n" false.
  const ChoiceQuestion always_wait_question{
      "webgui_alwayswait",
      {"Soll nach dem Ausführen eines bramwelder-Befehls", "immer auf eine Tastatur-Eingabe gewartet werden?",
       "(oder nur beim Dekodieren)", current(always_wait ? "ja" : "nein")},
      "Immer warten (j,n): ",
      {true, false},
      {"j", "n"}};
  // Stored whatever the colour: the browser is only used on white when the pages are made.
  const ChoiceQuestion open_in_question{
      "webgui_openinbrowser",
      {"Wie sollen die OTR-Verzeichnisse angezeigt werden?", "Im Browser (nur bei weißem Hintergrund) (1)",
       "Im Dateimanager (2)", current(open_in_browser ? "Im Browser" : "Im Dateimanager")},
      "Verzeichnis-Anzeige (1,2): ",
      {true, false}};
  // The quotation marks are for display only: answer 2 stores -f mp4/best without them. "Keine" is
  // likewise just a label for the empty text.
  const ChoiceQuestion options_question{
      "webgui_ytdloptions",
      {"Optionsvorgabe im YTDL-Downloader:", "Keine (1)", quoted("-f mp4/best") + " (2)", quoted("-f best") + " (3)",
       quoted("-f mp4") + " (4)", current(quoted(options.empty() ? "Keine" : options))},
      "Optionsvorgabe (1,2,3,4): ",
      {"", "-f mp4/best", "-f best", "-f mp4"}};
  // The value is whether VLC is used, so false comes first here, unlike in the two yes-or-no
  // settings above: answer 1 stores false and answer 2 true.
  const ChoiceQuestion player_question{
      "webgui_ytdlusevlc",
      {"Standard-Player für den YTDL-Server:", "reelpane (1)", "VLC (2)", current(use_vlc ? "VLC" : "reelpane")},
      "Standard-Player (1,2): ",
      {false, true}};
  // The only question that shows its current value before its answers.
  const ChoiceQuestion format_question{
      "webgui_ytdlformat",
      {"Formatvorgabe für den Youtube-DL-Server.", format.empty() ? NO_PRESET : current(format),
       "Keine Vorgabe, verwende globale Settings (1)", "mp4/best (2)", "best (3)", "mp4 (4)"},
      "YTDL-Server-Formatvorgabe (1,2,3,4): ",
      {"", "mp4/best", "best", "mp4"}};

  // The order of this chain is the order of the questions, and the first false skips the rest.
  // Answers given before that are already in the config object, but the message set at the end of
  // input keeps the settings from being saved. ask_preset stands among the choices because its
  // answer is a free name, not one of a fixed list.
  ask_choice(browser_question) && ask_choice(size_question) && ask_choice(bgcolor_question) &&
      ask_choice(start_page_question) && ask_choice(always_wait_question) && ask_choice(open_in_question) &&
      ask_choice(options_question) && ask_choice(player_question) && ask_preset() &&
      ask_choice(format_question);
}

}  // namespace bw
