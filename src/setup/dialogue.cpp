/*
 * Asks the user for the settings on the terminal and puts each answer into config as soon as it is
 * given. Init::main runs either all steps in a fixed order or the one named by a word. The steps
 * print their texts with say and read through the ask functions, which all pass through answered;
 * at the end of input it sets msg and yields nothing, and the step returns at once. msg is the
 * shared state by which main learns that a step failed and stops the dialogue.
 */
#include "setup/dialogue.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <iostream>
#include <utility>
#include <vector>

#include "frame/files.h"
#include "frame/input.h"
#include "frame/text.h"
#include "setup/dialogue_questions.h"

namespace bw {

const char* const INPUT_ENDED = "Eingabe beendet, Einstellungen nicht gespeichert";

namespace dialogue {

void say(std::string_view line) { std::cout << line << '\n'; }

void say(std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) say(line);
}

void say(const std::vector<std::string_view>& lines) {
  for (std::string_view line : lines) say(line);
}

void say(const std::vector<std::string>& lines) {
  for (std::string_view line : lines) say(line);
}

// Text is shown bare, while numbers, truth values and other kinds appear in the notation of
// write_notation.
std::string shown(const Config& config, const std::string& section, const std::string& key) {
  const Value value = config.get(section, key);
  return value.is_text() ? std::get<std::string>(value.data) : write_notation(value);
}

// Compares with the truth value itself, so a setting of another value counts as not set.
bool stored_true(const Config& config, const std::string& section, const std::string& key) {
  return config.get(section, key) == Value(true);
}

}  // namespace dialogue

using dialogue::say;
using dialogue::shown;
using dialogue::stored_true;

namespace {

// Serves twice in setpaths: as the hint under a stored path that doesn't exist, and through
// ask_folder as the message handed to the path question.
const char* const PATH_INVALID = "Dieser Pfad ist ungültig und muss unbedingt gesetzt werden!";
const char* const PATH_KEEPS = "Eine leere Eingabe bestätigt den aktuellen Pfad";
const char* const FOLDERS_FAILED = "Verzeichnisse konnten nicht erzeugt werden";
const char* const DEFAULT_COMMENT = "Geschnitten mit bramwelder";

// Typed folders are stored without closing "/"; the root folder stays "/".
std::string without_closing_slashes(std::string path) {
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  // "/srv/otr//" becomes "/srv/otr" and "//" becomes "/"; an empty text stays empty.
  return path;
}

// The folders below the base folder, in the order they are made, with the
// setting each fills ("mediathek" fills none).
struct Subfolder {
  const char* name;
  // section and key are either both set or both null; setpaths tests only key before it uses the
  // two.
  const char* section;
  const char* key;
};
// setpaths derives the settings from this same table, so a folder and its setting can't drift
// apart. A further row needs the array size raised with it.
constexpr std::array<Subfolder, 7> SUBFOLDERS{{
    {"decoded", "general", "folder_uncut_avis"},
    {"cut", "general", "folder_cut_avis"},
    {"trash", "general", "folder_trash_avis"},
    {"converted", "general", "folder_converted_avis"},
    {"tmp", "rezovedazuriz", "workingdir"},
    {"upload", "general", "folder_uploads"},
    {"mediathek", nullptr, nullptr},
}};

// Makes the missing subfolders, each without parents; false when any failed.
bool make_subfolders(const std::string& base) {
  // A failure doesn't end the loop, so the remaining folders are still tried. Folders that exist
  // already are left as they are, which makes a repeated run harmless; the mode 0777 is narrowed
  // by the process's umask.
  bool all_made = true;
  for (const Subfolder& sub : SUBFOLDERS) {
    const std::string path = join_path(base, sub.name);
    if (!path_exists(path) && mkdir(path.c_str(), 0777) != 0) all_made = false;
  }
  return all_made;
}

}  // namespace

// The account questions differ only in their texts and in the echo.
struct AccountQuestion {
  // Names a setting of the section "general", both for reading the stored value and for writing
  // the answer.
  const char* key;
  std::vector<std::string_view> explanation;
  std::string stored_line;  // shown when a value is stored
  const char* prompt;
  // Chooses ask_password instead of ask_open for reading the answer.
  bool secret;
  // Printed when an empty answer removes a stored value; not_saved is for an empty answer with
  // nothing stored before.
  const char* cleared;
  const char* saved;
  const char* not_saved;
};

// The explanation holds only the fixed lines; ask_yes_no adds the one with the current setting, so
// it is not part of the question.
struct YesNoQuestion {
  const char* key;
  std::vector<std::string_view> explanation;
  const char* prompt;
};

// Without a word, or with an empty one, all steps run and the result is empty on success or the
// first message otherwise. With a known word the result always holds a text, which is empty when
// the step went well. An unknown word runs nothing and gives its own message.
std::optional<std::string> Init::main(const std::optional<std::string>& setting) {
  using Step = void (Init::*)();
  // The order of the whole dialogue.
  static const std::array<std::pair<const char*, Step>, 6> steps{{
      {"paths", &Init::setpaths},
      {"otr", &Init::setotr},
      {"cutlist", &Init::setcutlist},
      {"options", &Init::setoptions},
      {"threads", &Init::setthreads},
      {"webgui", &Init::setwebgui},
  }};
  if (!setting || setting->empty()) {
    for (const auto& [word, step] : steps) {
      (this->*step)();
      // A step that failed ends the dialogue here; otherwise the next step would ask again on an
      // input that has already ended.
      if (!msg.empty()) return msg;
    }
    return std::nullopt;
  }
  for (const auto& [word, step] : steps) {
    if (*setting == word) {
      (this->*step)();
      return msg;
    }
  }
  return std::string("Unbekannter Parameter");
}

// The answer is passed on unchanged, an empty text included. Callers need only return when they
// get nothing, since msg already holds the reason.
std::optional<std::string> Init::answered(std::optional<std::string> answer, bool line_ended) {
  if (!answer) {
    // End of input ends the whole dialogue; its message goes on a line of its own.
    if (!line_ended) std::cout << '\n';
    msg = INPUT_ENDED;
  }
  return answer;
}

// An empty line is a valid answer here; what it means is up to the caller: it clears an account
// setting, but restores the default comment.
std::optional<std::string> Init::ask_open(std::string_view prompt) { return answered(input_line(prompt)); }

std::optional<std::string> Init::ask_one_of(std::string_view prompt, const std::vector<std::string_view>& accepted) {
  return answered(ask_closed(prompt, accepted));
}

std::optional<std::string> Init::ask_password(std::string_view prompt) {
  // On a terminal the password question ends its line itself, also at the end of input.
  return answered(input_password(prompt), /*line_ended=*/isatty(STDIN_FILENO) != 0);
}

// empty_keeps tells whether an empty answer may stand for the stored path. setpaths allows that
// only when the stored path exists, and puts the old value in place of the empty answer itself.
std::optional<std::string> Init::ask_folder(std::string_view prompt, bool empty_keeps) {
  return answered(ask_existing_path(prompt, PATH_INVALID, empty_keeps));
}

// Asks for the download folder, then the base folder, and fills the base folder's dependent
// settings from SUBFOLDERS. The download folder is set before the second question, so an end of
// input there leaves config with the new download folder and the old base.
void Init::setpaths() {
  const std::string download = config.get_text("general", "folder_new_otrkeys");
  const std::string base = config.get_text("general", "folder_otr");
  // Decided once: the file system may change while the user answers.
  const bool download_exists = path_exists(download);
  const bool base_exists = path_exists(base);

  say({"Download-Verzeichnis für OTR-Keys und Cutlists", "aktueller Wert: " + download,
       download_exists ? PATH_KEEPS : PATH_INVALID, ""});
  const auto download_answer = ask_folder("Download-Verzeichnis: ", download_exists);
  if (!download_answer) return;
  // A kept download path also loses its closing slashes here.
  config.setvalue("general", "folder_new_otrkeys",
                  without_closing_slashes(download_answer->empty() ? download : *download_answer));
  say();

  say({"Basisverzeicnis für bramwelder mit verschiedenen Unterverzeichnissen", "aktueller Wert: " + base,
       base_exists ? PATH_KEEPS : PATH_INVALID, ""});
  const auto base_answer = ask_folder("OTR-Verzeichnis: ", base_exists);
  if (!base_answer) return;
  // A kept base folder stays exactly as stored, closing "/" included.
  const std::string new_base = base_answer->empty() ? base : without_closing_slashes(*base_answer);

  // The folders are made before any setting changes. If one fails, folder_otr and the subfolder
  // settings all keep their old values and don't point to folders that aren't there, though those
  // already made remain.
  if (!make_subfolders(new_base)) msg = FOLDERS_FAILED;
  if (msg.empty()) {
    config.setvalue("general", "folder_otr", new_base);
    // With the new base "/srv/otr", folder_cut_avis is set to the folder "cut" below it, and so on
    // for each row. A row without a key, "mediathek", is made but not recorded.
    for (const Subfolder& sub : SUBFOLDERS)
      if (sub.key) config.setvalue(sub.section, sub.key, join_path(new_base, sub.name));
  }
  say();
}

// Prints the explanation and the present state, reads the answer and stores it. An empty answer is
// stored as well, which is how a value gets deleted. False means only that the input has ended,
// and then the setting is untouched.
bool Init::ask_account(const AccountQuestion& q) {
  // An empty text counts as not stored. The state is taken before the question, because the reply
  // below has to tell a deleted value from one that never was there.
  const bool stored = !(config.get("general", q.key) == Value(""));
  say(q.explanation);
  if (stored)
    say({q.stored_line, "Eine leere Eingabe löscht die aktuelle Einstellung"});
  else
    say("Aktuell nicht gespeichert");
  say();
  const auto answer = q.secret ? ask_password(q.prompt) : ask_open(q.prompt);
  if (!answer) return false;
  // A non-empty answer prints saved. An empty one prints cleared if a value was stored, else
  // not_saved.
  say(!answer->empty() ? q.saved : stored ? q.cleared : q.not_saved);
  config.setvalue("general", q.key, *answer);
  say();
  return true;
}

void Init::setotr() {
  const AccountQuestion email{
      "email",
      {"Der Dekoder benötigt die bei OTR hinterlegte Emailadresse.",
       "Ist sie nicht gespeichert, wird sie beim Dekodieren abgefragt."},
      "Aktuelle Einstellung: " + shown(config, "general", "email"),
      "Email-Adresse: ",
      false,
      "Aktuelle Email-Adresse wird gelöscht, muss manuell eingegeben werden",
      "Email-Adresse wird gespeichert",
      "Email-Adresse nicht gespeichert, muss manuell eingegeben werden"};
  // Unlike the email question, the stored line here is a fixed sentence without the value, so the
  // password doesn't appear on the screen.
  const AccountQuestion password{
      "password",
      {"Der Dekoder benötigt das bei OTR hinterlegte Passwort.",
       "Ist es nicht gespeichert, wird es beim Dekodieren abgefragt.",
       "Das Speichern des Passwortes ist ein hohes Sicherheitsrisiko!"},
      "Es ist aktuell ein Passwort gesetzt",
      "OTR-Passwort: ",
      true,
      "Aktuelles Passwort wird gelöscht, muss manuell eingegeben werden",
      "Passwort wird gespeichert",
      "Passwort nicht gesetzt, muss manuell eingegeben werden"};
  // After an end of input the password question is left out; the result of the last question needs
  // no test, as msg carries the failure.
  if (!ask_account(email)) return;
  ask_account(password);
}

// One answer sets two settings that must stay opposite: "s" makes single_threaded true and
// single_threaded_automatic false, "m" the reverse. The line with the current setting looks at
// single_threaded alone.
void Init::setthreads() {
  const bool single = stored_true(config, "rezovedazuriz", "single_threaded");
  say({"Rezovedazuriz kann single- oder multithreaded arbeiten.",
       "Multithreaded geht etwas schneller, kann aber sehr viel ",
       "Speicherplatz benötigen und den RPi zum Swappen veranlassen.",
       single ? "Aktuelle Einstellung: Single-Threaded" : "Aktuelle Einstellung: Multi-Threaded", ""});
  const auto answer = ask_one_of("Threading 's' oder 'm': ", {"s", "m"});
  if (!answer) return;
  config.setvalue("rezovedazuriz", "single_threaded", *answer == "s");
  config.setvalue("rezovedazuriz", "single_threaded_automatic", *answer == "m");
  say();
}

// The one place where closed questions are stored: answer number i stands for value number i, so
// answers and values must run in the same order and have the same length. The value keeps its own
// type, be it a truth value, a number or a text, and goes into the section "general". False means
// that the input has ended.
bool Init::ask_choice(const ChoiceQuestion& q) {
  static const std::vector<std::string_view> numbers{"1", "2", "3", "4", "5", "6", "7", "8", "9"};
  // Without answers of its own a question takes the numbers from "1" on, one for each value. The
  // five players accept "1" to "5", and "4" stores "vlc,omxplayer". The list of digits limits this
  // form to nine values.
  const std::vector<std::string_view> accepted =
      q.answers.empty() ? std::vector(numbers.begin(), numbers.begin() + q.values.size()) : q.answers;
  say(q.lines);
  say();
  const auto answer = ask_one_of(q.prompt, accepted);
  if (!answer) return false;
  for (std::size_t i = 0; i < accepted.size(); ++i)
    if (*answer == accepted[i]) config.setvalue("general", q.key, q.values[i]);
  say();
  return true;
}

// Turns the question into a choice with "j" for true and "n" for false. A setting that is not
// stored as true is shown as "Nein".
bool Init::ask_yes_no(const YesNoQuestion& q) {
  std::vector<std::string> lines(q.explanation.begin(), q.explanation.end());
  lines.push_back(stored_true(config, "general", q.key) ? "Aktuelle Einstellung: Ja" : "Aktuelle Einstellung: Nein");
  return ask_choice({q.key, lines, q.prompt, {true, false}, {"j", "n"}});
}

// Stored as a number, since the viewers read preview_delay with get_int. The lengths are the same
// seven that window_length_answer accepts during a viewing; the texts, values and answers here
// have to change together.
bool Init::ask_preview_delay() {
  return ask_choice({"preview_delay",
                     {"Zeitfenster für Vorschau und Anzeige.", "Mögliche Werte: 8, 10, 12, 15, 20, 25, 30 Sekunden.",
                      "Aktueller Wert: " + shown(config, "general", "preview_delay")},
                     "Zeitumgebung (8, 10, 12, 15, 20, 25, 30): ",
                     {8, 10, 12, 15, 20, 25, 30},
                     {"8", "10", "12", "15", "20", "25", "30"}});
}

// A stored pair is two player words joined by a comma without a space. The preview takes the first
// word; the check after cutting takes the second for HQ, HD or ".mp4" recordings without markers.
// The words are split without trimming, so a space after the comma would become part of the
// player's name. The comma is turned into " / " for display only.
bool Init::ask_cut_player() {
  return ask_choice(
      {"cut_player",
       {"Player für die Schnittvorschau und Schnittkontrolle auswählen.", "Folgende Einstellungen sind möglich:",
        "omxplayer (1)", "vlc (2)", "mplayer (3)", "vlc, omxplayer wenn möglich (4)",
        "mplayer, omxplayer wenn möglich (5)", "", "Hinweis: (1) darf nicht auf dem Raspberry Pi 4 verwendet werden",
        "oder wenn auf älteren Boards die KMS-Treiber aktiviert sind.", "",
        "Aktuelle Einstellung: " + replace_every(shown(config, "general", "cut_player"), ",", " / ")},
       "Player-Auswahl (1,2,3,4,5): ",
       {"omxplayer", "vlc", "mplayer", "vlc,omxplayer", "mplayer,omxplayer"}});
}

// The questions are chained with &&, so the first one to meet the end of input keeps the rest from
// being asked. Settings answered before that point are already changed in config.
void Init::setoptions() {
  const YesNoQuestion delete_otrkeys{"delete_otrkeys",
                                     {"OTR-Keys nach dem Dekodieren ohne Rückfrage löschen?"},
                                     "Automatisch löschen? 'j' oder 'n': "};
  const YesNoQuestion rename_cut{"rename_cut",
                                 {"Dateinamen der geschnittenen Datei (hinter Laufzeit) kürzen?"},
                                 "Dateinamen kürzen? 'j' oder 'n': "};
  const YesNoQuestion preview_cuts{
      "preview_cuts",
      {"Schnittvorschau vor jedem Schneiden?", "Damit kann die Qualität einer Cutlist überprüft werden."},
      "Cutlist-Vorschau? 'j' oder 'n': "};
  const YesNoQuestion play_cut_videos{
      "play_cut_videos",
      {"Geschnittene Videos nach dem Schneiden anzeigen?", "Zum Überprüfen von Anfang, Ende und internen Schnitten."},
      "Schnittkontrolle nach dem Schneiden? 'j' oder 'n': "};
  const YesNoQuestion convert_after_decode{
      "convert_after_decode",
      {"Nach dem Dekodieren automatisch nach MKV konvertieren?", "Verbessert die Vorschauqualität mit VLC."},
      "MKV-Dateien erzeugen? 'j' oder 'n': "};
  // Each question reads its own key only, so the current values are those before the step.
  ask_yes_no(delete_otrkeys) && ask_yes_no(rename_cut) && ask_yes_no(preview_cuts) &&
      ask_yes_no(play_cut_videos) && ask_preview_delay() && ask_cut_player() && ask_yes_no(convert_after_decode);
}

// Four questions in a row, each stored before the next is asked. An end of input leaves the
// remaining settings as they were and the earlier ones with their new values.
void Init::setcutlist() {
  const std::string default_server = default_cutlist_server_address();
  say({"Für die Cutlist-Suche wird die URL des Servers benötigt.", "Standardmäßig ist das " + default_server,
       "Für registrierte Downloads, Uploads und Cutlist-Bewertungen",
       "braucht man einen registrierten Link, auch FRED genannt.", "Den können Sie hier eingeben. Aktueller Wert ist:",
       shown(config, "general", "server"), ""});
  const auto server = ask_open("URL (FRED): ");
  if (!server) return;
  // Only an address that begins with the default server's address is taken over, such as that
  // address followed by a personal part. Any other text, an empty line included, resets the
  // setting to the default.
  config.setvalue("general", "server", server->starts_with(default_server) ? *server : default_server);
  say();

  say({"Autoren-Name für eigene Cutlists.", "Aktueller Wert: " + shown(config, "general", "cutlist_username"), ""});
  const auto author = ask_open("Autoren-Name: ");
  if (!author) return;
  // Taken as typed; an empty line stores an empty name and doesn't keep the old one.
  config.setvalue("general", "cutlist_username", *author);
  say();

  say({"Beim Erstellen eigener Cutlists müssen Sie eine Bewertung",
       "zwischen 0 und 5 abgeben. Hier können Sie eine Default-Bewertung",
       "einstellen, die für alle Ihre Cutlists benutzt wird.", "Bei der Einstellung '0' wird beim Erstellen der Cutlist",
       "die Bewertung interaktiv abgefragt.",
       "Aktuelle Einstellung: " + shown(config, "general", "cutlist_rating"), ""});
  const auto rating = ask_one_of("Cutlist-Bewertung: ", {"0", "1", "2", "3", "4", "5"});
  if (!rating) return;
  config.setvalue("general", "cutlist_rating", *rating);  // the digit as text
  say();

  say({"Hier können Sie einen Standard-Kommentar für Ihre eigenen Cutlists eingeben",
       "Aktueller Wert: " + shown(config, "general", "cutlist_comment"),
       "Eine leere Eingabe setzt den Kommentar auf den Standardwert zurück.", ""});
  const auto comment = ask_open("Cutlist-Kommentar: ");
  if (!comment) return;
  // The fallback is stored as ordinary text, so the next run shows it as the current value.
  config.setvalue("general", "cutlist_comment", comment->empty() ? DEFAULT_COMMENT : *comment);
  say();
}

}  // namespace bw
