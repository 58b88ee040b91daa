// The settings dialogue as a user meets it: the real binary, answers piped in
// (or typed on a pseudo-terminal where the echo matters), the printed text compared.
#include "setup/dialogue.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "app/help.h"
#include "support/stand_in_decoder.h"
#include "support/support.h"

namespace bw {
namespace {

using test::lines;
using test::read_file;
using test::run_bramwelder;
using test::ScratchDir;
using test::times;

const std::string INVALID = "Dieser Pfad ist ungültig und muss unbedingt gesetzt werden!";
const std::string KEEPS = "Eine leere Eingabe bestätigt den aktuellen Pfad";
// Built from the program's own constant, so a new wording there needs no change here.
const std::string ENDED = std::string(INPUT_ENDED) + "\n";

// `exists` tells whether the current folder is there, which decides between the two hint lines.
// The text stops right after the prompt, because piped answers are not echoed and each caller
// appends what follows.
std::string download_question(const std::string& current, bool exists) {
  return lines({"Download-Verzeichnis für OTR-Keys und Cutlists", "aktueller Wert: " + current,
                exists ? KEEPS : INVALID, ""}) +
         "Download-Verzeichnis: ";
}

// Works like download_question, for the second question of the folder step.
std::string base_question(const std::string& current, bool exists) {
  return lines({"Basisverzeicnis für bramwelder mit verschiedenen Unterverzeichnissen", "aktueller Wert: " + current,
                exists ? KEEPS : INVALID, ""}) +
         "OTR-Verzeichnis: ";
}

// A home whose settings point at existing folders below home/otr.
class Dialogue : public ::testing::Test {
 protected:
  std::string at_home(const std::string& name) const { return home.path() + "/" + name; }
  std::string base() const { return at_home("otr"); }
  std::string settings_file() const { return settings_path(home.path()); }
  std::string settings() const { return read_file(settings_file()); }
  // Loads the file anew on each call, so the values are those the program wrote to disk and not a
  // copy held by the test.
  Config saved() const {
    Config config;
    config.load(settings_file());
    return config;
  }
  test::RunResult run(const std::vector<std::string>& words, const std::string& input) const {
    return home.run(words, input);
  }

  test::TestHome home;
};

TEST_F(Dialogue, WholeDialogueAsksEveryStepInOrderAndSavesForTheOwnerOnly) {
  // The file is opened up to other users first; otherwise the check for 0600 below could pass just
  // because the mode had never changed.
  ASSERT_EQ(chmod(settings_file().c_str(), 0644), 0);
  // Each answer here is accepted at its first prompt. A refused or surplus answer would push all
  // later ones onto the wrong question.
  const std::string answers = lines({"", "",                               // paths
                                     "ich@example.org", "pw",              // otr
                                     "", "Ich", "3", "",                   // cutlist
                                     "j", "j", "n", "n", "8", "3", "n",    // options
                                     "m",                                  // threads
                                     "3", "1", "3", "1", "n", "2", "1", "2", "", "4"});  // webgui
  const auto r = run({"init"}, answers);
  EXPECT_EQ(r.status, 0);
  std::size_t at = 0;
  for (const char* first_line : {"Download-Verzeichnis für OTR-Keys und Cutlists",
                                 "Der Dekoder benötigt die bei OTR hinterlegte Emailadresse.",
                                 "Für die Cutlist-Suche wird die URL des Servers benötigt.",
                                 "OTR-Keys nach dem Dekodieren ohne Rückfrage löschen?",
                                 "Rezovedazuriz kann single- oder multithreaded arbeiten.",
                                 "Die folgenden Einstellungen beziehen sich alle auf das Web-GUI."}) {
    // Searching from the previous match onwards is what proves the order: a heading printed too
    // early is not found any more.
    const std::size_t found = r.out.find(first_line, at);
    ASSERT_NE(found, std::string::npos) << first_line << "\n" << r.out;
    at = found;
  }
  // The output stops after the last prompt and the newline that follows an answer, so nothing is
  // reported about the saving.
  EXPECT_TRUE(r.out.ends_with("YTDL-Server-Formatvorgabe (1,2,3,4): \n")) << r.out;

  struct stat st;
  ASSERT_EQ(stat(settings_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  const Config c = saved();
  // Comparing with a Value checks the type along with the content: 8 and "3" are both typed as
  // digits but stored differently.
  EXPECT_TRUE(c.get("general", "preview_delay") == Value(8));  // a whole number
  EXPECT_TRUE(c.get("general", "cutlist_rating") == Value("3"));  // text
  EXPECT_TRUE(c.get("rezovedazuriz", "single_threaded") == Value(false));
  // The answer "m" leaves the two flags opposite to each other; the threads test below finds them
  // the other way round after "s".
  EXPECT_TRUE(c.get("rezovedazuriz", "single_threaded_automatic") == Value(true));
  // The server question was answered with an empty line, which stores the default address.
  EXPECT_EQ(c.get_text("general", "server"), default_cutlist_server_address());
  EXPECT_EQ(c.get_text("general", "email"), "ich@example.org");
  EXPECT_EQ(c.get_text("general", "cut_player"), "mplayer");
  EXPECT_EQ(c.get_text("general", "otr_browser"), "firefox");
  EXPECT_EQ(c.get_text("general", "webgui_bgcolor"), "schwarz");
  EXPECT_TRUE(c.get("general", "webgui_alwayswait") == Value(false));
  EXPECT_EQ(c.get_text("general", "webgui_ytdlformat"), "mp4");
  // The program itself must not print the password, and piped input has no terminal that could
  // echo it.
  EXPECT_EQ(r.out.find("pw\n"), std::string::npos);
}

TEST_F(Dialogue, MenuDigitRunsItsStepAndSaves) {
  const auto r = run({"menu"}, lines({"5", "s", "q"}));
  EXPECT_EQ(r.status, 0);
  // The menu heading follows the prompt at once: the step asks nothing more, and control returns
  // to the menu until "q".
  EXPECT_NE(r.out.find("Threading 's' oder 'm': \nbramwelder Version"), std::string::npos) << r.out;
  EXPECT_TRUE(saved().get("rezovedazuriz", "single_threaded") == Value(true));
  // This line belongs to the account step, so its absence shows that the digit ran one step and
  // not the whole dialogue.
  EXPECT_EQ(r.out.find("Der Dekoder"), std::string::npos);
}

// The explanation appears once, however many answers are refused.
TEST_F(Dialogue, ThreadsRepeatsOnlyItsPrompt) {
  home.set("rezovedazuriz", "single_threaded", false);
  // Four answers are refused before the last one counts: capitals, a leading space and an empty
  // line are no match for "s" or "m". That makes five prompts.
  const auto r = run({"init", "threads"}, lines({"S", " s", "", "M", "s"}));
  EXPECT_EQ(r.out, lines({"Rezovedazuriz kann single- oder multithreaded arbeiten.",
                          "Multithreaded geht etwas schneller, kann aber sehr viel ",
                          "Speicherplatz benötigen und den RPi zum Swappen veranlassen.",
                          "Aktuelle Einstellung: Multi-Threaded", ""}) +
                       times(5, "Threading 's' oder 'm': ") + "\n");
  const Config c = saved();
  EXPECT_TRUE(c.get("rezovedazuriz", "single_threaded") == Value(true));
  EXPECT_TRUE(c.get("rezovedazuriz", "single_threaded_automatic") == Value(false));
}

// Compares the complete output, so question order, current values and the number of repeated
// prompts are all fixed by one expectation.
TEST_F(Dialogue, OptionsAsksSevenQuestions) {
  // This pair is stored with a comma but shown as "mplayer / omxplayer", and it is what answer 5
  // stores again.
  home.set("general", "cut_player", "mplayer,omxplayer");
  // Fourteen answers for seven questions: "J", " j" and "" are refused before "n" (4 prompts),
  // "08", " 8" and "9" before "8" (4), "0" before "5" (2), and the other four questions take one
  // each.
  const auto r = run({"init", "options"},
                     lines({"J", " j", "", "n", "j", "j", "n", "08", " 8", "9", "8", "0", "5", "j"}));
  const std::string yes_no_current = "Aktuelle Einstellung: ";
  EXPECT_EQ(r.out,
            lines({"OTR-Keys nach dem Dekodieren ohne Rückfrage löschen?", "Aktuelle Einstellung: Ja", ""}) +
                times(4, "Automatisch löschen? 'j' oder 'n': ") + "\n" +
                lines({"Dateinamen der geschnittenen Datei (hinter Laufzeit) kürzen?", "Aktuelle Einstellung: Ja", ""}) +
                "Dateinamen kürzen? 'j' oder 'n': \n" +
                lines({"Schnittvorschau vor jedem Schneiden?", "Damit kann die Qualität einer Cutlist überprüft werden.",
                       "Aktuelle Einstellung: Nein", ""}) +
                "Cutlist-Vorschau? 'j' oder 'n': \n" +
                lines({"Geschnittene Videos nach dem Schneiden anzeigen?",
                       "Zum Überprüfen von Anfang, Ende und internen Schnitten.", "Aktuelle Einstellung: Nein", ""}) +
                "Schnittkontrolle nach dem Schneiden? 'j' oder 'n': \n" +
                lines({"Zeitfenster für Vorschau und Anzeige.", "Mögliche Werte: 8, 10, 12, 15, 20, 25, 30 Sekunden.",
                       "Aktueller Wert: 15", ""}) +
                times(4, "Zeitumgebung (8, 10, 12, 15, 20, 25, 30): ") + "\n" +
                lines({"Player für die Schnittvorschau und Schnittkontrolle auswählen.",
                       "Folgende Einstellungen sind möglich:", "omxplayer (1)", "vlc (2)", "mplayer (3)",
                       "vlc, omxplayer wenn möglich (4)", "mplayer, omxplayer wenn möglich (5)", "",
                       "Hinweis: (1) darf nicht auf dem Raspberry Pi 4 verwendet werden",
                       "oder wenn auf älteren Boards die KMS-Treiber aktiviert sind.", "",
                       "Aktuelle Einstellung: mplayer / omxplayer", ""}) +
                times(2, "Player-Auswahl (1,2,3,4,5): ") + "\n" +
                lines({"Nach dem Dekodieren automatisch nach MKV konvertieren?",
                       "Verbessert die Vorschauqualität mit VLC.", "Aktuelle Einstellung: Nein", ""}) +
                "MKV-Dateien erzeugen? 'j' oder 'n': \n");
  const Config c = saved();
  const std::pair<const char*, Value> stored[] = {
      {"delete_otrkeys", false},  {"rename_cut", true},          {"preview_cuts", true},
      {"play_cut_videos", false}, {"preview_delay", Value(8)},   {"cut_player", "mplayer,omxplayer"},
      {"convert_after_decode", true},
  };
  // The key is part of the failure text, since the loop would otherwise not tell which setting
  // differs.
  for (const auto& [key, value] : stored) EXPECT_TRUE(c.get("general", key) == value) << key;
}

// The arguments are the values stored before the run, as the step shows them. The current rating
// is fixed at 0 in the text, so a caller must have 0 stored before it runs the step.
std::string cutlist_step_text(const std::string& stored_server, const std::string& stored_author,
                              int rating_prompts, const std::string& stored_comment) {
  return lines({"Für die Cutlist-Suche wird die URL des Servers benötigt.",
                "Standardmäßig ist das " + default_cutlist_server_address(),
                "Für registrierte Downloads, Uploads und Cutlist-Bewertungen",
                "braucht man einen registrierten Link, auch FRED genannt.",
                "Den können Sie hier eingeben. Aktueller Wert ist:", stored_server, ""}) +
         "URL (FRED): \n" + lines({"Autoren-Name für eigene Cutlists.", "Aktueller Wert: " + stored_author, ""}) +
         "Autoren-Name: \n" +
         lines({"Beim Erstellen eigener Cutlists müssen Sie eine Bewertung",
                "zwischen 0 und 5 abgeben. Hier können Sie eine Default-Bewertung",
                "einstellen, die für alle Ihre Cutlists benutzt wird.",
                "Bei der Einstellung '0' wird beim Erstellen der Cutlist", "die Bewertung interaktiv abgefragt.",
                "Aktuelle Einstellung: 0", ""}) +
         times(rating_prompts, "Cutlist-Bewertung: ") + "\n" +
         lines({"Hier können Sie einen Standard-Kommentar für Ihre eigenen Cutlists eingeben",
                "Aktueller Wert: " + stored_comment,
                "Eine leere Eingabe setzt den Kommentar auf den Standardwert zurück.", ""}) +
         "Cutlist-Kommentar: \n";
}

TEST_F(Dialogue, CutlistStoresServerAuthorRatingAndComment) {
  const std::string address = default_cutlist_server_address();
  // Keeps everything from the first colon on and puts "http" in front, so an address starting with
  // "https:" would become "http:". The result no longer begins with the default address.
  const std::string other_scheme = "http" + address.substr(address.find(':'));
  home.set("general", "cutlist_username", "Alt");
  // The address with the other scheme is not taken over; the default is stored instead. The empty
  // author clears "Alt", "6" and " 3" are refused before "3" (three prompts), and two spaces count
  // as a real comment.
  auto r = run({"init", "cutlist"}, lines({other_scheme + "/fred", "", "6", " 3", "3", "  "}));
  EXPECT_EQ(r.out, cutlist_step_text(address + "/", "Alt", 3, "Geschnitten mit bramwelder"));
  Config c = saved();
  EXPECT_EQ(c.get_text("general", "server"), address);
  EXPECT_EQ(c.get_text("general", "cutlist_username"), "");
  EXPECT_TRUE(c.get("general", "cutlist_rating") == Value("3"));
  EXPECT_EQ(c.get_text("general", "cutlist_comment"), "  ");

  // The first run stored 3, but cutlist_step_text expects 0 as the current rating.
  home.set("general", "cutlist_rating", "0");
  // A path below the default address is kept as typed. The text for this run shows what the first
  // one stored, and the empty comment brings back the standard comment instead of an empty one.
  r = run({"init", "cutlist"}, lines({address + "/fred/123", "Ich", "0", ""}));
  EXPECT_EQ(r.out, cutlist_step_text(address, "", 1, "  "));
  c = saved();
  EXPECT_EQ(c.get_text("general", "server"), address + "/fred/123");
  EXPECT_EQ(c.get_text("general", "cutlist_username"), "Ich");
  EXPECT_EQ(c.get_text("general", "cutlist_comment"), "Geschnitten mit bramwelder");
}

// Both current-value arguments are blocks of one or two finished lines, because a stored value
// adds the hint about the empty answer. The closing lines stand directly behind their prompts, as
// the piped answer leaves no newline.
std::string otr_step_text(const std::string& email_current, const std::string& email_closing,
                          const std::string& password_current, const std::string& password_closing) {
  return lines({"Der Dekoder benötigt die bei OTR hinterlegte Emailadresse.",
                "Ist sie nicht gespeichert, wird sie beim Dekodieren abgefragt."}) +
         email_current + "\nEmail-Adresse: " + lines({email_closing, ""}) +
         lines({"Der Dekoder benötigt das bei OTR hinterlegte Passwort.",
                "Ist es nicht gespeichert, wird es beim Dekodieren abgefragt.",
                "Das Speichern des Passwortes ist ein hohes Sicherheitsrisiko!"}) +
         password_current + "\nOTR-Passwort: " + lines({password_closing, ""});
}

// The closing line depends on two things: whether a value was stored and whether the answer is
// empty. Comparing the full text also proves that neither the old nor the new password is printed.
TEST_F(Dialogue, AccountClosingLinesAndThePasswordNeverShown) {
  // Two spaces are not an empty answer: they are announced as saved and stored unchanged. The
  // empty password with none stored is reported as not set, not as deleted.
  auto r = run({"init", "otr"}, lines({"  ", ""}));
  EXPECT_EQ(r.out, otr_step_text(lines({"Aktuell nicht gespeichert"}), "Email-Adresse wird gespeichert",
                                 lines({"Aktuell nicht gespeichert"}),
                                 "Passwort nicht gesetzt, muss manuell eingegeben werden"));
  EXPECT_EQ(saved().get_text("general", "email"), "  ");

  home.set("general", "email", "alt@example.org");
  home.set("general", "password", "Alt-Geheim");
  // Now both values exist: the empty answer deletes the address, while the new password replaces
  // the old one.
  r = run({"init", "otr"}, lines({"", "Neu-Geheim"}));
  EXPECT_EQ(r.out, otr_step_text(lines({"Aktuelle Einstellung: alt@example.org",
                                        "Eine leere Eingabe löscht die aktuelle Einstellung"}),
                                 "Aktuelle Email-Adresse wird gelöscht, muss manuell eingegeben werden",
                                 lines({"Es ist aktuell ein Passwort gesetzt",
                                        "Eine leere Eingabe löscht die aktuelle Einstellung"}),
                                 "Passwort wird gespeichert"));
  EXPECT_EQ(saved().get_text("general", "email"), "");
  EXPECT_EQ(saved().get_text("general", "password"), "Neu-Geheim");

  // The remaining case, an empty answer while a password is stored, which deletes it with a
  // message of its own.
  r = run({"init", "otr"}, lines({"x", ""}));
  EXPECT_NE(r.out.find("OTR-Passwort: Aktuelles Passwort wird gelöscht, muss manuell eingegeben werden\n"),
            std::string::npos);
  EXPECT_EQ(saved().get_text("general", "password"), "");
}

TEST_F(Dialogue, FolderQuestionsKeepRefuseAndStrip) {
  const std::string downloads = base() + "/Downloads";
  // An empty answer keeps the current folder only at the first prompt. Once "nope" has been
  // refused, the empty line is refused too, which gives two error messages before the third answer
  // is accepted.
  const auto r = run({"init", "paths"}, lines({at_home("nope"), "", downloads + "//", ""}));
  EXPECT_EQ(r.out, download_question(downloads, true) + times(2, INVALID + "\n\nDownload-Verzeichnis: ") + "\n" +
                       base_question(base(), true) + "\n");
  const Config c = saved();
  // The typed path ended in two slashes, and both are gone before it is stored.
  EXPECT_EQ(c.get_text("general", "folder_new_otrkeys"), downloads);
  EXPECT_EQ(c.get_text("general", "folder_otr"), base());
  EXPECT_EQ(c.get_text("general", "folder_uncut_avis"), base() + "/decoded");
}

// A typed path loses its closing slashes, but one kept with an empty answer stays exactly as it
// was stored. The folders derived from it must still have a single slash, not base//decoded.
TEST_F(Dialogue, KeptBaseFolderKeepsItsClosingSlash) {
  home.set("general", "folder_otr", base() + "/");
  EXPECT_EQ(run({"init", "paths"}, "\n\n").status, 0);
  const Config c = saved();
  EXPECT_EQ(c.get_text("general", "folder_otr"), base() + "/");
  EXPECT_EQ(c.get_text("general", "folder_uncut_avis"), base() + "/decoded");
  EXPECT_EQ(c.get_text("rezovedazuriz", "workingdir"), base() + "/tmp");
}

// Names made in `folder` while `action` runs, in the order they were made.
std::vector<std::string> names_made_in(const std::string& folder, const std::function<void()>& action) {
  // Non-blocking, so that the read loop below ends once the queue is empty instead of waiting for
  // further events.
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(fd, 0);
  // The watch has to stand before the action starts, as earlier events are not delivered. It
  // reports entries made directly in the folder, not those deeper down.
  EXPECT_GE(inotify_add_watch(fd, folder.c_str(), IN_CREATE), 0);
  action();
  std::vector<std::string> names;
  // The bytes are read in place as inotify_event, so the buffer needs the alignment of that type.
  alignas(inotify_event) char buf[8192];
  ssize_t n;
  // One read can deliver several events, but only whole ones, so no event has to be pieced
  // together across two reads.
  while ((n = read(fd, buf, sizeof buf)) > 0) {
    for (char* p = buf; p < buf + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      // An event without a name has length 0 and is skipped. Taking the name as a C string drops
      // the null bytes that pad it.
      if (event->len) names.emplace_back(event->name);
      // The length includes the padding, so the step must use it and not the length of the name.
      p += sizeof(inotify_event) + event->len;
    }
  }
  close(fd);
  return names;
}

// Of the subfolders only "cut" exists beforehand, so it must not appear among the names made, yet
// it must be stored like the others.
TEST_F(Dialogue, StartUpMakesTheMissingSubfoldersInOrder) {
  const std::string other = at_home("other");
  test::make_dirs(other + "/cut");
  home.set("general", "folder_otr", other);  // start-up finds "mediathek" missing
  test::RunResult r;
  // names_made_in returns just the names, so the run's result leaves the lambda through the
  // captured reference. The empty answer keeps the download folder, and the second one confirms
  // the new base folder.
  const auto made = names_made_in(other, [&] { r = run({"help"}, lines({"", other})); });
  EXPECT_EQ(made, (std::vector<std::string>{"decoded", "trash", "converted", "tmp", "upload", "mediathek"}));
  // The help text follows the questions: the command given on the command line still runs after
  // the folder step.
  EXPECT_EQ(r.out, download_question(base() + "/Downloads", true) + "\n" + base_question(other, true) + "\n" +
                       HELP_TEXT);
  const Config c = saved();
  EXPECT_EQ(c.get_text("general", "folder_cut_avis"), other + "/cut");
  EXPECT_EQ(c.get_text("general", "folder_uploads"), other + "/upload");
  EXPECT_EQ(c.get_text("rezovedazuriz", "workingdir"), other + "/tmp");
}

// A first start: default settings pointing at folders that do not exist here.
class FirstStart : public ::testing::Test {
 protected:
  std::string settings_file() const { return home / ".bramwelder.conf"; }
  // The defaults name folders of another machine; they may exist on this one.
  static bool default_exists(const char* path) { return access(path, F_OK) == 0; }
  // Which hint the question shows depends on the machine running the test, so it is looked up and
  // not assumed.
  std::string download_default() const {
    return download_question("/home/pi/Downloads", default_exists("/home/pi/Downloads"));
  }
  // A plain scratch folder, not a TestHome: no test here prepares a settings file, so the program
  // starts from its defaults.
  ScratchDir home;
};

TEST_F(FirstStart, LeadsThroughTheFolderStepThenRunsTheCommand) {
  test::make_dirs(home / "dl");
  test::make_dirs(home / "otr");
  // The closing slash of the first answer is typed on purpose; the stored path is compared without
  // it below.
  auto r = run_bramwelder(home.path(), {"help"}, lines({home / "dl/", home / "otr"}));
  EXPECT_EQ(r.status, 0);
  ASSERT_TRUE(r.out.starts_with(download_default())) << r.out;
  EXPECT_TRUE(r.out.ends_with(base_question("/home/pi/otr", default_exists("/home/pi/otr")) + "\n" + HELP_TEXT))
      << r.out;
  struct stat st;
  // Here the program creates the file itself, and that must give the same owner-only mode as
  // saving over an existing one.
  ASSERT_EQ(stat(settings_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);

  // Any question in this run would show that the first one had left a setting or a subfolder
  // unfinished.
  r = run_bramwelder(home.path(), {"help"});  // a working setup: no question any more
  EXPECT_EQ(r.out, HELP_TEXT);
  Config c;
  c.load(settings_file());
  EXPECT_EQ(c.get_text("general", "folder_new_otrkeys"), home / "dl");
  EXPECT_EQ(c.get_text("general", "folder_trash_avis"), home / "otr/trash");
}

TEST_F(FirstStart, BaseFolderThatIsAFileSavesNothingAndTheNextStartAsksAgain) {
  test::make_dirs(home / "dl");
  test::write_file(home / "file", "");
  // The prompt accepts the file because something exists at that path; the failure comes later,
  // when subfolders are to be made below it. The help command runs all the same.
  auto r = run_bramwelder(home.path(), {"help"}, lines({home / "dl", home / "file"}));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.ends_with("OTR-Verzeichnis: \nVerzeichnisse konnten nicht erzeugt werden\n" +
                              std::string(HELP_TEXT)))
      << r.out;
  Value parsed;
  // Must hold before the comparison, which would otherwise look at a value that was never parsed.
  ASSERT_TRUE(parse_notation(read_file(settings_file()), parsed));
  // Equal to the defaults means that the valid download answer was dropped together with the bad
  // base folder.
  EXPECT_TRUE(parsed == Value(default_settings()));

  // Without input the folder step starts again, ends at its first question and lets the command
  // run.
  r = run_bramwelder(home.path(), {"help"});
  EXPECT_EQ(r.out, download_default() + "\n" + ENDED + HELP_TEXT);
}

TEST_F(Dialogue, FolderThatCannotBeMadeEndsTheWholeDialogueUnsaved) {
  // The raw text is compared, so even a rewrite with the same values in another form would be
  // noticed.
  const std::string before = settings();
  test::write_file(at_home("file"), "");
  // The account answers are never used: output ends with the error message, and no later step
  // prints its heading.
  const auto r = run({"init"}, lines({"", at_home("file"), "ich@example.org", ""}));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.ends_with("OTR-Verzeichnis: \nVerzeichnisse konnten nicht erzeugt werden\n")) << r.out;
  EXPECT_EQ(settings(), before);
}

// Standard input that ends at any kind of question ends the dialogue at once, unsaved.
TEST_F(Dialogue, EndOfInputEndsTheDialogueUnsaved) {
  const std::string before = settings();
  // Where the last answer is not valid, as "9" for the time window or "7" for the rating, the
  // prompt is shown again and input ends at the repetition. In the other cases it ends at the
  // first prompt.
  const struct {
    std::vector<std::string> words;
    std::string input;
    std::string last_prompt;
  } cases[] = {
      {{"init"}, "", "Download-Verzeichnis: "},
      {{"init", "paths"}, "\n" + at_home("nope") + "\n", "OTR-Verzeichnis: "},
      {{"init", "otr"}, "", "Email-Adresse: "},
      {{"init", "otr"}, "x\n", "OTR-Passwort: "},
      {{"init", "threads"}, "S\n", "Threading 's' oder 'm': "},
      {{"init", "options"}, "j\nj\nj\nj\n9\n", "Zeitumgebung (8, 10, 12, 15, 20, 25, 30): "},
      {{"init", "options"}, "j\nj\nj\nj\n8\n", "Player-Auswahl (1,2,3,4,5): "},
      {{"init", "cutlist"}, "\n\n7\n", "Cutlist-Bewertung: "},
      {{"init", "cutlist"}, "\n\n1\n", "Cutlist-Kommentar: "},
      {{"init", "webgui"}, "", "Browser-Wahl (1,2,3,4): "},
      {{"init", "webgui"}, "1\n1\n1\n1\nj\n1\n1\n1\n", "Preset-Name oder leer: "},
      {{"init", "webgui"}, "1\n1\n1\n1\nj\n1\n1\n1\n\n5\n", "YTDL-Server-Formatvorgabe (1,2,3,4): "},
  };
  // All cases share one home and one `before`, so a case that saved anything would make the later
  // ones fail as well.
  for (const auto& c : cases) {
    const auto r = run(c.words, c.input);
    EXPECT_EQ(r.status, 0) << c.last_prompt;
    EXPECT_TRUE(r.out.ends_with(c.last_prompt + "\n" + ENDED)) << r.out;
    EXPECT_EQ(settings(), before) << c.last_prompt;
  }
  // Inside the menu only the dialogue ends: the menu heading is printed once more after the
  // message.
  const auto r = run({"menu"}, "e\n");
  EXPECT_NE(r.out.find("Download-Verzeichnis: \n" + ENDED + "bramwelder Version"), std::string::npos) << r.out;
  EXPECT_EQ(settings(), before);
}

TEST_F(Dialogue, TerminalNeverShowsThePasswordAndEchoesAgainAfterwards) {
  // The control characters are what the terminal turns into end of input, an interrupt and a quit
  // signal. Each of them can strike while echo is off, and echo must be back on afterwards.
  const struct {
    const char* what;
    std::string keys;  // typed at the password prompt
    bool saved;
  } cases[] = {
      {"answer", "Streng-Geheim\n", true},
      {"end of input", "\x04", false},
      {"Ctrl-C", "Streng-Geh\x03", false},
      {"Ctrl-\\", "Streng-Geh\x1c", false},
  };
  for (const auto& c : cases) {
    // Read anew for each case, because the first one saves and so changes what the later ones must
    // leave alone.
    const std::string before = settings();
    const auto r = test::run_bramwelder_in_terminal(
        home.path(), {"init", "otr"}, {{"Email-Adresse: ", "ich@example.org\n"}, {"OTR-Passwort: ", c.keys}});
    EXPECT_TRUE(r.echo_after) << c.what;
    // "Geh" occurs in the complete password and in both broken-off ones, so one search serves all
    // cases. After the first case it also covers the password that is stored by then.
    EXPECT_EQ(r.screen.find("Geh"), std::string::npos) << c.what << "\n" << r.screen;
    EXPECT_NE(r.screen.find("Email-Adresse: ich@example.org"), std::string::npos) << r.screen;  // echoed as usual
    if (c.saved) {
      EXPECT_EQ(r.status, 0) << c.what;
      // The terminal turns each newline into "\r\n". The user's own Enter is not echoed, so this
      // newline comes from the program.
      EXPECT_NE(r.screen.find("OTR-Passwort: \r\nPasswort wird gespeichert"), std::string::npos) << r.screen;
      EXPECT_EQ(saved().get_text("general", "password"), "Streng-Geheim");
    } else {
      // The prompt must have appeared, or an abort at an earlier point would pass as one at the
      // password. The exit status is left open here.
      EXPECT_NE(r.screen.find("OTR-Passwort: "), std::string::npos) << r.screen;
      EXPECT_EQ(settings(), before) << c.what;
    }
  }
}

// Ctrl-Z at a password prompt, then `fg` in the shell, which has switched
// echo on again for itself: back in the foreground, the question switches it
// off before the password is typed. The decode run asks the same way.
TEST_F(Dialogue, PasswordStaysHiddenAfterCtrlZAndFg) {
  test::ScratchDir tools;
  const test::StandInDecoder decoder(tools.path());
  home.set("programs", "decoder", decoder.program());
  // Gives the decode run a file to work on, so that it gets as far as asking for the account.
  test::write_file(home.downloads("A.otrkey"), "encrypted");
  // The order matters: "init otr" stores an account, after which the decode run would no longer
  // ask.
  const struct {
    std::vector<std::string> words;
    std::string email_prompt, password_prompt;
  } questions[] = {
      {{"decode"}, "OTR Emailadresse : ", "OTR Passwort : "},  // asks while no account is stored
      {{"init", "otr"}, "Email-Adresse: ", "OTR-Passwort: "},
  };
  for (const auto& q : questions) {
    // Each entry waits for a text and then types. The password must wait for echo to be off as
    // well: the job name appears before the program has resumed, and keys typed in that gap would
    // be shown by the terminal.
    const auto r = test::run_shell_in_terminal(
        home.path(), {{test::SHELL_PROMPT, test::bramwelder_shell_words(q.words) + "\n"},
                      {q.email_prompt, "ich@example.org\n"},
                      {q.password_prompt, "\x1a"},
                      {test::SHELL_PROMPT, "fg\n"},
                      // fg names the job before it lets it go on
                      {"'" + q.words.back() + "'", "Streng-Geheim\n", /*when_echo_off=*/true},
                      {test::SHELL_PROMPT, "exit\n"}});
    EXPECT_EQ(r.screen.find("Geh"), std::string::npos) << r.screen;
    // Both halves are searched for, as echo switched off in the middle of typing would show only
    // the beginning.
    EXPECT_EQ(r.screen.find("Streng"), std::string::npos) << r.screen;
    // A shell's exit without a number passes on the status of the last command, here the job
    // resumed by fg.
    EXPECT_EQ(r.status, 0) << r.screen;
  }
  EXPECT_EQ(saved().get_text("general", "password"), "Streng-Geheim");
  // Only the decode run starts the decoder. The count must hold before the first run is indexed
  // below.
  ASSERT_EQ(decoder.runs().size(), 1u);
  // The decoder received the password complete, so the stop and the switching of echo lost none of
  // its characters.
  EXPECT_EQ(decoder.runs()[0][5], "Streng-Geheim");
}

}  // namespace
}  // namespace bw
