// The web front-end generator through the real binary ("creategui"), with a
// stand-in kiosk browser below a scratch root and a stand-in menu builder.
#include "setup/webgui.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "frame/files.h"
#include "frame/process.h"
#include "frame/text.h"
#include "setup/browser.h"
#include "support/headless_browser.h"
#include "support/support.h"

namespace bw {
namespace {

using test::exists;
using test::make_dirs;
using test::read_file;
using test::split_lines;
using test::write_file;

// Closing text of a run that got as far as the menu builder: DONE when it ended with 0, OOPS when
// it could not be found or ended with another status. Whatever the builder printed comes before
// it.
const std::string DONE = "Neues Web-Gui erzeugt.\n\n";
const std::string OOPS = "Oops, Da ging etwas schief!\n\n";
// The folder the golden files name as the base folder: the default setting.
const std::string GOLDEN_BASE = "/home/pi/otr";

const std::vector<std::string> WEB_FILES = {"index.txt", "help.html", "livetv.html", "searchcl.html", "ytdlmt.html"};
// The order is the order in which the generator writes the files, and
// WriteFailuresNameTheFileAndKeepWhatWasWritten counts along it: 0 to 4 are the pages and the menu
// source in web, 5 is the script, 6 the desktop entry.
const std::vector<std::string> ALL_FILES = {"index.txt",   "help.html", "livetv.html",
                                            "searchcl.html", "ytdlmt.html", "ytdlmt.sh",
                                            "bramwelder-webgui.desktop"};

// A home with its working folders below "otr", the parent of the desktop
// entry's folder, and a root for the kiosk browser's fixed paths.
class Webgui : public ::testing::Test {
 protected:
  // The applications folder below share is left out on purpose, so that a test can tell whether
  // the generator made it. The bin folder must exist before menu_builder() writes into it.
  Webgui() {
    make_dirs(home.path() + "/.local/share");
    make_dirs(bin);
  }

  std::string base() const { return home.path() + "/otr"; }
  // Web files and the script are looked up below base(), so a test that sets folder_otr to another
  // folder has to build those paths itself. The desktop entry hangs on the home alone and is found
  // here in either case.
  std::string path_of(const std::string& name) const {
    if (name == "ytdlmt.sh") return base() + "/scripts/" + name;
    if (name == "bramwelder-webgui.desktop") return home.path() + "/.local/share/applications/" + name;
    return base() + "/web/" + name;
  }
  // A written file as the golden files show it: with the default base folder.
  std::string written(const std::string& name) const {
    // The scratch home has a path of its own, so its base folder is swapped for the one in the
    // golden files before comparing. Other paths below the home are not swapped.
    return replace_every(read_file(path_of(name)), base(), GOLDEN_BASE);
  }
  std::vector<std::string> written_lines(const std::string& name) const { return split_lines(written(name)); }
  static std::string golden(const std::string& row, const std::string& name) {
    return read_file(std::string(BRAMWELDER_TEST_DATA) + "/webgui/" + row + "/" + name);
  }

  void install_kiosk_browser() const {
    // An empty file at this path is enough for the generator to take the browser as installed; it
    // is not started in these tests.
    make_dirs(kiosk_root + "/usr/bin");
    write_file(kiosk_root + "/usr/bin/brovik", "");
  }
  // A menu builder that notes its arguments, says something and ends with `status`.
  void menu_builder(int status) const {
    // The arguments go to a file named after "$0", that is beside the script itself, whatever
    // folder it is started in. One argument stands on each line, and ">" replaces the notes of an
    // earlier run.
    write_file(builder, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\necho Menü gebaut\nexit " +
                            std::to_string(status) + "\n");
    // The builder is found through PATH and run as a program, which needs the execute bit.
    chmod(builder.c_str(), 0755);
  }
  // An empty result means that no notes exist. Notes of an earlier run stay until they are removed
  // or overwritten, so a test with several runs must delete them before it can conclude that the
  // builder was not started.
  std::string builder_args() const { return exists(builder + ".args") ? read_file(builder + ".args") : ""; }

  test::RunResult run() const {
    // The scratch bin folder comes first in PATH, so its builder wins over one installed on the
    // machine; the system folders stay for the shell tools the scripts call.
    return home.run({"creategui"}, "",
                    {"BRAMWELDER_TEST_KIOSK_ROOT=" + kiosk_root, "PATH=" + bin + ":/usr/bin:/bin"});
  }
  // Installed, the builder ending well, and one run that must succeed.
  test::RunResult generate() const {
    install_kiosk_browser();
    menu_builder(0);
    const auto r = run();
    // Comparing the whole output also rules out extra warnings. A mismatch is recorded but does
    // not end the calling test, which goes on with whatever files there are.
    EXPECT_EQ(r.out, "Menü gebaut\n" + DONE);
    return r;
  }

  // Members are initialised in the order of declaration: home has to come before the three paths
  // built from it, and bin before builder.
  test::TestHome home;
  const std::string kiosk_root = home.path() + "/root";
  const std::string bin = home.path() + "/bin";
  const std::string builder = bin + "/brovikhelper_set.py";
};

TEST_F(Webgui, WithoutTheKioskBrowserNothingIsWrittenOrStarted) {
  // The builder is in place here, so missing notes at the end mean that it was not started, not
  // that it could not be found.
  menu_builder(0);
  const auto r = run();
  // The command ends with 0 although it made nothing; the message is the only sign.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Web-GUI konnte nicht erzeugt werden,\nweil die brovik suite nicht installiert ist.\n\n");
  EXPECT_FALSE(exists(base() + "/web"));
  EXPECT_FALSE(exists(base() + "/scripts"));
  EXPECT_FALSE(exists(home.path() + "/.local/share/applications"));
  EXPECT_FALSE(exists(builder + ".args"));
}

TEST_F(Webgui, SevenFilesWordForWordForTheDefaultsAndAVariedRow) {
  const struct {
    std::string row;
    std::vector<std::pair<std::string, Value>> settings;
  } rows[] = {
      {"default", {}},
      {"varied",
       {{"server", "https://cutlists.example.net/user/abc123/"},
        {"otr_browser", "firefox"},
        {"webgui_alwayswait", false},
        {"webgui_bgcolor", "schwarz"},
        {"webgui_size", "kompakt300"},
        {"webgui_ytdlusevlc", true},
        {"webgui_ytdlpreset", "abc"},
        {"webgui_ytdlformat", ""}}},
  };
  // One home for both rows: the second run overwrites what the first wrote.
  for (const auto& row : rows) {
    // Settings stay in the home from row to row, so the row without any has to come first to be
    // run with the defaults.
    for (const auto& [key, value] : row.settings) home.set("general", key, value);
    generate();
    for (const auto& name : ALL_FILES) EXPECT_EQ(written(name), golden(row.row, name)) << row.row << " " << name;
    EXPECT_EQ(builder_args(), "createhtml\n" + base() + "/web/index.txt\n");

    struct stat st;
    ASSERT_EQ(stat(path_of("ytdlmt.sh").c_str(), &st), 0);
    // The mask drops the file type and keeps the permission and special bits, so the mode must be
    // exactly 0755.
    EXPECT_EQ(st.st_mode & 07777, 0755);
    // The text ends right after the semicolon, without a line end.
    EXPECT_TRUE(written("bramwelder-webgui.desktop").ends_with("\nCategories=AudioVideo;"));
  }
}

// Each row changes settings from the defaults; the files differ from the
// default ones only in the lines given.
TEST_F(Webgui, SingleLineDifferencesFromTheDefaults) {
  const std::string address = default_cutlist_server_address();
  // Differs from the default address in letter case alone, which shows that the server setting is
  // compared exactly. The cast to unsigned char is needed because toupper is undefined for
  // negative char values.
  const std::string upper_case_address = [&] {
    std::string upper = address;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
  }();
  const std::string waiting = "/home/pi/otr/scripts/bramweldercmd.sh";
  const std::string terminal = "lxterminal -e bramwelder";
  struct Line {
    std::string file;
    std::size_t number;  // from 1
    std::string text;
  };
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, Value>> settings;
    std::vector<Line> lines;
    std::string option_list = {};  // text of web/ytdloptionlist.txt, when not empty
  };
  // The five folder entries of the menu source when they open in the file manager. Three cases
  // share them, because a grey or black background brings the same change as switching
  // webgui_openinbrowser off.
  const std::vector<Line> pcmanfm = {
      {"index.txt", 38, "Ungeschnittene=pcmanfm /home/pi/otr/decoded"},
      {"index.txt", 40, "Geschnittene=pcmanfm /home/pi/otr/cut"},
      {"index.txt", 42, "Konvertierte=pcmanfm /home/pi/otr/converted"},
      {"index.txt", 44, "Mediathek=pcmanfm /home/pi/otr/mediathek"},
      {"index.txt", 46, "Mülleimer=pcmanfm /home/pi/otr/trash"},
  };
  // Takes the first list by value, so the shared pcmanfm list stays as it is, and calls can be
  // nested to join three lists.
  const auto with = [](std::vector<Line> lines, const std::vector<Line>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
  };
  // A style sheet shows up in five places: as a link in four pages, one line earlier in
  // ytdlmt.html, and as the "-s=" argument of the server entry in the menu source.
  const auto css_lines = [](const std::string& css) {
    const std::string link = "<link rel=\"stylesheet\" type=\"text/css\" href=\"file:///usr/local/share/brovik/" + css +
                             "\">";
    return std::vector<Line>{{"help.html", 11, link},
                             {"livetv.html", 11, link},
                             {"searchcl.html", 11, link},
                             {"ytdlmt.html", 10, link},
                             {"index.txt", 59, "Server starten=bgstart_ytdl_server.sh -s=" + css + " -f=mp4/best"}};
  };
  // An empty list of lines claims that all files equal the default ones, as for closing slashes
  // after the default server or an unknown size. In the size rows 150 gives five plus signs and
  // 200 gives ten. The "@" row expects the format "a@b" to arrive as "ab", while the "@" in the
  // server address stays.
  const Case cases[] = {
      {"default server with closing slashes", {{"server", address + "///"}}, {}},
      {"empty server", {{"server", ""}}, {}},
      {"server in other letter case is a FRED",
       {{"server", upper_case_address}},
       {{"index.txt", 29, "Cutlists hochladen=" + upper_case_address + "#!/profile"},
        {"index.txt", 30, "#<br>"},
        {"index.txt", 31, "Cutlists bewerten=" + upper_case_address + "#!/profile/rating"},
        {"index.txt", 32, "#<br>"},
        {"index.txt", 33, "Meine Cutlists=" + upper_case_address + "#!/profile/uploads"},
        {"index.txt", 34, "#<br>"},
        {"index.txt", 35, "Shoutbox=" + upper_case_address + "#!/profile/shoutbox"},
        {"index.txt", 36, "#<br>"}}},
      {"another browser",
       {{"otr_browser", "vivaldi"}},
       {{"index.txt", 12, "Programmieren=vivaldi http://www.recordings.example.net/v2/?go=schedule&dbc=my"},
        {"index.txt", 14, "Herunterladen=vivaldi http://www.recordings.example.net/v2/?go=list&tab=search&preset=5"},
        {"index.txt", 51, "Mediathek-Suche=vivaldi https://mediathek-search.example.net/"}}},
      {"not always waiting; decoding still waits",
       {{"webgui_alwayswait", false}},
       {{"index.txt", 18, "Konvertieren (MKV)=" + terminal + " convert"},
        {"index.txt", 23, "Schnitt-Vorschau=" + terminal + " preview"},
        {"index.txt", 24, "AW=" + terminal + " previewsel"},
        {"index.txt", 26, "Schneiden=" + terminal + " cut"},
        {"index.txt", 27, "AW=" + terminal + " cutsel"},
        {"index.txt", 48, "Mülleimer leeren=" + terminal + " clean"}}},
      {"folders in the file manager", {{"webgui_openinbrowser", false}}, pcmanfm},
      {"folders in the browser, but on grey",
       {{"webgui_bgcolor", "grau"}},
       with(with(pcmanfm, css_lines("player4.css")),
            {{"index.txt", 4, "#!template=/home/pi/otr/web/layoutgrey.txt"}})},
      {"black, normal size",
       {{"webgui_bgcolor", "schwarz"}},
       with(with(pcmanfm, css_lines("player1.css")),
            {{"index.txt", 4, "#!template=/home/pi/otr/web/layoutblack.txt"}})},
      {"compact", {{"webgui_size", "kompakt"}}, {{"index.txt", 1, "#!mode=link"}}},
      {"compact 150", {{"webgui_size", "kompakt150"}}, {{"index.txt", 1, "#!mode=link"}, {"index.txt", 7, "=?z+++++"}}},
      {"normal 200", {{"webgui_size", "normal200"}}, {{"index.txt", 7, "=?z++++++++++"}}},
      {"a size outside the list is laid out as normal", {{"webgui_size", "riesig"}}, {}},
      {"VLC, a preset and no format",
       {{"webgui_ytdlusevlc", true}, {"webgui_ytdlpreset", "abc"}, {"webgui_ytdlformat", ""}},
       {{"index.txt", 59, "Server starten=bgstart_ytdl_server.sh -s=player3.css -a=vlc -t=abc"}}},
      {"an \"@\" brought in by a value goes with a FRED",
       {{"server", "https://cutlists.example.net/@me/"}, {"webgui_ytdlformat", "a@b"}},
       {{"index.txt", 29, "Cutlists hochladen=https://cutlists.example.net/@me/#!/profile"},
        {"index.txt", 30, "#<br>"},
        {"index.txt", 31, "Cutlists bewerten=https://cutlists.example.net/@me/#!/profile/rating"},
        {"index.txt", 32, "#<br>"},
        {"index.txt", 33, "Meine Cutlists=https://cutlists.example.net/@me/#!/profile/uploads"},
        {"index.txt", 34, "#<br>"},
        {"index.txt", 35, "Shoutbox=https://cutlists.example.net/@me/#!/profile/shoutbox"},
        {"index.txt", 36, "#<br>"},
        {"index.txt", 59, "Server starten=bgstart_ytdl_server.sh -s=player3.css -f=ab"}}},
      {"EPG at start", {{"webgui_startpage", "EPG"}}, {{"index.txt", 68, "=file:///home/pi/otr/EPG/menu.html"}}},
      {"plugins at start",
       {{"webgui_startpage", "Plugins"}},
       {{"index.txt", 68, "=file:///home/pi/otr/web/plugins.html"}}},
      {"no downloader options",
       {{"webgui_ytdloptions", ""}},
       {{"ytdlmt.html", 19, R"(<input type="text" name="options" size="80" value=""><br>)"}}},
      {"downloader options as text of the page",
       {{"webgui_ytdloptions", "-o \"%(title)s\" <x>"}},
       {{"ytdlmt.html", 19,
         R"(<input type="text" name="options" size="80" value="-o &quot;%(title)s&quot; &lt;x&gt;"><br>)"}}},
      {"option list without the white space around it",
       {},
       {{"ytdlmt.html", 26, R"(<textarea cols="80" rows="8">-f best &amp; -x</textarea><br>)"}},
       "\n\n \t-f best & -x \r\n\n"},
  };
  install_kiosk_browser();
  menu_builder(0);
  const std::string settings_file = settings_path(home.path());
  // Read before any case changes a setting, to be put back at the start of each case; otherwise
  // the settings of one case would show up as differences in the next.
  const std::string defaults = read_file(settings_file);
  for (const auto& c : cases) {
    write_file(settings_file, defaults);
    for (const auto& [key, value] : c.settings) home.set("general", key, value);
    // The first case runs before the generator has made the web folder, and the option list has to
    // be there before the run.
    make_dirs(base() + "/web");
    // A list left by another case would change the text area in ytdlmt.html, so it is removed when
    // a case has none. Usually there is no such file, hence the callback that does nothing.
    if (!c.option_list.empty()) write_file(base() + "/web/ytdloptionlist.txt", c.option_list);
    else remove_file(base() + "/web/ytdloptionlist.txt", [](const std::string&) {});

    const auto r = run();
    EXPECT_EQ(r.out, "Menü gebaut\n" + DONE) << c.what;
    for (const auto& name : ALL_FILES) {
      const auto expected = split_lines(golden("default", name));
      const auto lines = written_lines(name);
      // Cases replace lines but do not add or drop any. Stopping on a different count also keeps
      // the loop below from reading past the end of the expected lines.
      ASSERT_EQ(lines.size(), expected.size()) << c.what << " " << name;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        // Every line is compared, not just the listed ones, so a setting that reaches a further
        // place is noticed. Line numbers count from 1 and the index from 0: the template line with
        // number 4 is lines[3].
        std::string want = expected[i];
        for (const Line& line : c.lines)
          if (line.file == name && line.number == i + 1) want = line.text;
        EXPECT_EQ(lines[i], want) << c.what << ": " << name << " line " << i + 1;
      }
    }
  }
}

TEST_F(Webgui, MenuBuilderMissingFailingOrEndingWell) {
  install_kiosk_browser();
  // The missing builder comes first: in that round the files can only stem from the run just made,
  // since nothing is deleted between rounds.
  const struct {
    const char* what;
    std::optional<int> status;  // none: not on the search path
    std::string out;
  } cases[] = {
      {"missing", std::nullopt, OOPS},
      {"ends with 1", 1, "Menü gebaut\n" + OOPS},
      {"ends with 0", 0, "Menü gebaut\n" + DONE},
  };
  for (const auto& c : cases) {
    // Takes away the script of the round before, so that the row without a status really finds
    // none.
    remove_file(builder, [](const std::string&) {});
    if (c.status) menu_builder(*c.status);
    const auto r = run();
    EXPECT_EQ(r.out, c.out) << c.what;
    // The files are written before the menu builder is started, and stay.
    for (const auto& name : ALL_FILES) EXPECT_TRUE(exists(path_of(name))) << c.what << " " << name;
  }
}

// A folder that cannot be made or a file that cannot be written ends the
// generator with one line; what was written before stays.
TEST_F(Webgui, WriteFailuresNameTheFileAndKeepWhatWasWritten) {
  install_kiosk_browser();
  menu_builder(0);
  const std::string applications = home.path() + "/.local/share/applications";
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::string out;
    std::size_t files_written;  // of ALL_FILES, in order
  } cases[] = {
      {"web folder is a file", [&] { write_file(base() + "/web", ""); },
       "Fehler beim Anlegen des Ordners " + base() + "/web (Datei oder Ordner besteht bereits).\n\n", 0},
      {"menu source is a folder", [&] { make_dirs(base() + "/web/index.txt"); },
       "Fehler beim Schreiben von " + base() + "/web/index.txt (Ist ein Ordner).\n\n", 0},
      {"scripts folder is a file", [&] { write_file(base() + "/scripts", ""); },
       "Fehler beim Anlegen des Ordners " + base() + "/scripts (Datei oder Ordner besteht bereits).\n\n", 5},
      {"a file in the way of the desktop entry's folder",
       [&] {
         std::filesystem::remove_all(home.path() + "/.local");
         write_file(home.path() + "/.local", "");
       },
       "Fehler beim Anlegen des Ordners " + home.path() + "/.local/share (Ist kein Ordner).\n\n", 6},
  };
  for (const auto& c : cases) {
    test::ScratchDir scratch;
    std::filesystem::remove_all(base() + "/web");
    std::filesystem::remove_all(base() + "/scripts");
    std::filesystem::remove_all(home.path() + "/.local");
    make_dirs(home.path() + "/.local/share");
    remove_file(builder + ".args", [](const std::string&) {});
    c.arrange();
    const auto r = run();
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    for (std::size_t i = 0; i < ALL_FILES.size(); ++i)
      EXPECT_EQ(test::exists(path_of(ALL_FILES[i])) && !is_folder(path_of(ALL_FILES[i])), i < c.files_written)
          << c.what << " " << ALL_FILES[i];
    EXPECT_FALSE(exists(builder + ".args")) << c.what;
  }
}

// A fresh home has no ~/.local/share yet: the desktop entry's folder is made
// with its parents, and the menu builder runs.
TEST_F(Webgui, AFreshHomeGetsTheDesktopEntryFolderWithItsParents) {
  // Undoes what the fixture's constructor prepared.
  std::filesystem::remove_all(home.path() + "/.local");
  generate();
  EXPECT_EQ(written("bramwelder-webgui.desktop"), golden("default", "bramwelder-webgui.desktop"));
  EXPECT_EQ(builder_args(), "createhtml\n" + path_of("index.txt") + "\n");
}

// A base folder named with "#", "?" and "%": every file:// address of the web
// front end opens its file in a real browser, the search starter's refresh
// lands on the search page, and so does the browser the menu's search starts.
TEST_F(Webgui, FileAddressesOpenTheirFilesInABrowserWhateverTheBaseFolderHolds) {
  test::HeadlessChromium chromium(home.path() + "/chromium");
  if (!chromium.skip_reason().empty()) GTEST_SKIP() << chromium.skip_reason();
  // In an address "#" starts the fragment, "?" the query and "%" an escape. Written as it is, this
  // name would be cut off after "otr" and no file below it would be found.
  const std::string odd = home.path() + "/otr#1?50%";
  for (const char* folder : {"/web", "/decoded", "/mediathek"}) make_dirs(odd + folder);
  home.set("general", "folder_otr", odd);
  // Makes the last line of the menu source point to web/plugins.html, which is checked below as
  // the start page.
  home.set("general", "webgui_startpage", "Plugins");
  write_file(odd + "/web/plugins.html", "<title>Plugins</title>");  // the installation's
  write_file(home.uncut("Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.avi"), "");  // a link on the search page
  generate();
  // The generator writes the starter searchcl.html but not the page it refreshes to, so the search
  // command has to run before the browser opens the starter.
  ASSERT_EQ(home.run({"search"}).status, 0);
  write_file(odd + "/web/index.html", "<title>Startmenu</title>");  // what the menu builder makes

  const std::vector<std::string> menu = split_lines(read_file(odd + "/web/index.txt"));
  // Gives the text behind "label=" on the first matching line. The "=" belongs to the comparison,
  // so "Mediathek" does not match the entry "Mediathek-Suche". An unknown label gives an empty
  // address, which then fails in the browser check.
  const auto entry = [&](const std::string& label) {
    for (const std::string& line : menu)
      if (line.starts_with(label + "=")) return line.substr(label.size() + 1);
    return std::string();
  };
  // A launcher reads "%%" on an Exec line as "%".
  const std::string exec = split_lines(read_file(path_of("bramwelder-webgui.desktop")))[4];
  const std::string desktop_address = replace_every(exec.substr(exec.find("file://")), "%%", "%");
  // The titles and listings appear only if the browser turned the address back into the right
  // path; the listings even name the folder with its odd characters. The last menu line has no
  // label, so just its leading "=" is cut off.
  const struct {
    std::string address;
    std::string shows;  // a page by its title, a folder by its listing
  } opened[] = {
      {entry("Cutlists Suchen"), "<title>Cutlist-Suche</title>"},  // after the starter's refresh
      {entry("YTDL-Downloader"), "<title>Web Video Downloader</title>"},
      {entry("Live TV"), "<title>Live TV und Radio Streams</title>"},
      {entry("Hilfe"), "<title>Hilfe zu den Programmen</title>"},
      {entry("Ungeschnittene"), "Index of " + odd + "/decoded/"},
      {entry("Mediathek"), "Index of " + odd + "/mediathek/"},
      {menu.back().substr(1), "<title>Plugins</title>"},  // the page area's start page
      {desktop_address, "<title>Startmenu</title>"},
  };
  std::vector<std::string> addresses;
  for (const auto& o : opened) addresses.push_back(o.address);
  const std::vector<std::string> documents = chromium.documents(addresses);
  for (std::size_t i = 0; i < documents.size(); ++i)
    EXPECT_NE(documents[i].find(opened[i].shows), std::string::npos) << opened[i].address << "\n" << documents[i];

  // The manuals are the installation's; their links name them the same way.
  const std::string help = read_file(odd + "/web/help.html");
  // The same name as in an address: "#" becomes %23, "?" becomes %3F and "%" becomes %25, so
  // "otr#1?50%" reads "otr%231%3F50%25".
  const std::string encoded = home.path() + "/otr%231%3F50%25";
  EXPECT_NE(help.find("href=\"file://" + encoded + "/bramwelder-manual.pdf\""), std::string::npos) << help;
  EXPECT_NE(help.find("href=\"file://" + encoded + "/web/ytdl_manual.pdf\""), std::string::npos) << help;

  const std::string browser = home.path() + "/bin/chromium-browser", shown = home.path() + "/shown.html";
  chromium.write_browser_program(browser, shown);
  // open_browser gets a plain path here, not an address, so the encoding has to happen on its side
  // for the search page to appear.
  EXPECT_TRUE(open_browser(browser, odd + "/web/search.html"));
  EXPECT_EQ(test::title_of(read_file(shown)), "Cutlist-Suche");
}

// The download script, run as the kiosk browser runs it, with a stand-in
// downloader that notes its working folder and arguments.
TEST_F(Webgui, DownloadScriptNeverRunsTheBaseFoldersName) {
  // Holds blanks, quotes and a command substitution. If a shell expanded the name instead of
  // taking it as text, touch would leave a file named x behind.
  const std::string hostile = home.path() + "/o tr'q' $(touch x)";
  make_dirs(hostile + "/mediathek");
  home.set("general", "folder_otr", hostile);
  generate();
  const std::string script = hostile + "/scripts/ytdlmt.sh";
  ASSERT_TRUE(exists(script));
  // Both notes are named after "$0" and so land in bin, although the script changes the folder
  // before it starts the downloader.
  write_file(bin + "/youtube-dl", "#!/bin/sh\npwd > \"$0.pwd\"\nprintf '%s\\n' \"$@\" > \"$0.args\"\n");
  chmod((bin + "/youtube-dl").c_str(), 0755);
  const std::string work = home.path() + "/work";
  make_dirs(work);

  // Return ends the script's wait for a key.
  const auto run_script = [&] {
    const ChangeDir in_work(work);
    // The address contains a blank to show that the script hands its arguments on unsplit; it must
    // come out as one line of the notes.
    auto child = ChildProcess::spawn({script, "-f", "best", "https://video.example.net/a b"},
                                     {Io::pipe, Io::pipe, Io::pipe, {{"PATH", bin + ":/usr/bin:/bin"}}});
    if (!child) return Result<Captured>::fail(child.error);
    // One byte fits into the pipe, so this does not block even before the script reads it. The
    // output is then read to its end before waiting, because a script facing a full pipe would not
    // finish.
    child->write_stdin("\n");
    child->close_stdin();
    Captured captured;
    std::tie(captured.out, captured.err) = child->read_all();
    captured.status = child->wait();
    return Result<Captured>::ok(captured);
  };
  // Looks for the file x in the starting folder, the base folder, the home and bin.
  const auto nothing_touched = [&] {
    for (const std::string& folder : {work, hostile, home.path(), bin})
      if (exists(folder + "/x")) return false;
    return true;
  };
  auto ran = run_script();
  ASSERT_TRUE(ran) << ran.error;
  EXPECT_TRUE(nothing_touched());
  EXPECT_EQ(ran->status, 0) << ran->err;
  ASSERT_TRUE(exists(bin + "/youtube-dl.pwd")) << ran->err;
  // The script went to the download folder although it was started in work, and the name came
  // through the shell with its blanks and quotes intact.
  EXPECT_EQ(read_file(bin + "/youtube-dl.pwd"), hostile + "/mediathek\n");
  EXPECT_EQ(read_file(bin + "/youtube-dl.args"), "-f\nbest\nhttps://video.example.net/a b\n");
  EXPECT_NE(ran->out.find("Mit Return-Taste beenden"), std::string::npos);

  // Without its download folder the script stops before the downloader.
  std::filesystem::remove_all(hostile + "/mediathek");
  // The note of the first run has to go, so that its absence after the second run shows that the
  // downloader was not started.
  remove_file(bin + "/youtube-dl.pwd");
  ran = run_script();
  ASSERT_TRUE(ran) << ran.error;
  EXPECT_TRUE(nothing_touched());
  EXPECT_EQ(ran->status, 1);
  EXPECT_FALSE(exists(bin + "/youtube-dl.pwd"));

  // The pages carry the name as text, the menu source as it is stored.
  EXPECT_NE(read_file(hostile + "/web/index.txt")
                .find("\nDekodieren=" + hostile + "/scripts/bramweldercmd.sh decode\n"),
            std::string::npos);
  // The name has no "#", "?" or "%", so the expected address differs from the plain path only by
  // html_escape.
  EXPECT_NE(read_file(hostile + "/web/help.html").find("<a href=\"file://" + html_escape(hostile) + "/web/ytdl_manual.pdf\">"),
            std::string::npos);
}

}  // namespace
}  // namespace bw
