// The cutlist search page, through the real binary: the command "search"
// writes it, the menu letter "s" also shows it in a browser stand-in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame/process.h"
#include "frame/settings.h"
#include "support/browser_standin.h"
#include "support/support.h"

namespace bw {
namespace {

using test::BrowserStandIn;
using test::exists;
using test::read_file;
using test::RunResult;
using test::ScratchDir;
using test::write_file;

const std::string NOTHING = "Keine ungeschnittenen Dateien ohne Cutlist gefunden.";

// Picks the line that page_line() returns. The style is looked up from the top of the page, the
// other two from the line after "<body>", so a change above the body shifts only the style.
enum class PageLine { style, heading, links };

// A home with its settings, the working folders below "otr" (no "web" folder
// yet) and a root for the kiosk browser's fixed paths.
struct SearchHome {
  // The scratch directory has to stay the first member: members are initialised in the order of
  // their declaration, and each path below is built from it or from a path before it.
  ScratchDir home;
  const std::string base = home / "otr";
  const std::string page = base + "/web/search.html";
  const std::string kiosk_root = home / "root";
  const std::string kiosk_browser = kiosk_root + "/usr/bin/brovik";

  // Starts with an empty browser list, so a test that needs a browser has to name it itself.
  SearchHome() {
    test::write_settings_with_folders(home.path(), base);
    set("browsers", Value::text_list({}));
  }

  // Loads the settings file, changes one key in "general" and saves it again, so several calls add
  // up. It only changes files, which is why it can be const.
  void set(const std::string& key, Value value) const {
    Config config;
    config.load(settings_path(home.path()));
    config.setvalue("general", key, std::move(value));
    config.save(settings_path(home.path()));
  }
  void browsers(const std::vector<std::string>& paths) const { set("browsers", Value::text_list(paths)); }
  // Lists a missing browser before the kiosk one, so the program has to pass over the first entry.
  // An empty file is enough here, because the tests that use it run only the command "search",
  // which writes the page.
  void use_kiosk_browser() const {
    test::make_dirs(kiosk_root + "/usr/bin");
    write_file(kiosk_browser, "");
    browsers({home / "no_such_browser", kiosk_browser});
  }
  // Creates empty files, since the tests depend on the names alone. Cutlists and cut-point files
  // go into the same folder as the recordings.
  void recordings(const std::vector<std::string>& names) const {
    for (const auto& name : names) write_file(base + "/decoded/" + name, "");
  }
  // One "NAME=value" entry, which run() hands on as it is and LiveMenu splits at the first "=".
  std::vector<std::string> environment() const { return {"BRAMWELDER_TEST_KIOSK_ROOT=" + kiosk_root}; }
  RunResult run(const std::vector<std::string>& words, const std::string& input = "") const {
    return test::run_bramwelder(home.path(), words, input, environment());
  }
  // The style's first line, or the heading or links line after "<body>".
  std::string page_line(PageLine which) const {
    const std::string text = read_file(page);
    // The 7 is the length of "<body>\n", so reading begins with the line after it.
    std::istringstream lines(which == PageLine::style ? text : text.substr(text.find("<body>\n") + 7));
    std::string line;
    for (int n = which == PageLine::links ? 2 : 1; n > 0; --n) std::getline(lines, line);
    if (which == PageLine::style)
      for (int n = 8; n > 0; --n) std::getline(lines, line);
    return line;
  }
};

bool ends_with(const std::string& text, const std::string& end) { return text.ends_with(end); }

// Counts matches that don't overlap, going on behind each one: "aa" is found twice in "aaaa". The
// part must not be empty, or the search would stay in the same place.
int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Waits for something another process does; the bound only stops a broken run.
bool eventually(const std::function<bool()>& done) {
  // 6000 rounds with 10 ms of sleep come to about a minute. A condition that already holds returns
  // without sleeping.
  for (int i = 0; i < 6000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look, for something that happened during the final sleep.
  return done();
}

// Three recordings get links; a cut-point file, an own cutlist and a cutlist
// of the same broadcast keep three others off the page.
const std::vector<std::string> RECORDINGS = {
    "Abend_film_TVOON_DE.mpg.avi",
    "Krimi_24.12.26_20-15_ard_90_TVOON_DE.mpg.HQ.avi",
    "ohne_marke.mp4",
    "Mit_punkten_TVOON_DE.mpg.avi",
    "Mit_punkten_TVOON_DE.mpg.avi.cutpoints",
    "Mit_liste_TVOON_DE.mpg.avi",
    "Mit_liste_TVOON_DE.mpg.avi.cutlist",
    "Sendung_TVOON_DE.mpg.HD.avi",
    "Sendung_TVOON_DE.mpg.HQ.avi.cutlist",
};

// Compares the whole page with a stored one, once with the default server and a kiosk browser,
// once with another server and no existing browser. The cases in SingleLineDifferences can
// therefore look at one line each.
TEST(SearchCommand, WritesThePageWordForWord) {
  struct Row {
    std::string golden, server;
    bool kiosk;
  } rows[] = {
      {"default_server_kiosk.html", DEFAULT_CUTLIST_SERVER, true},
      {"fred_inline.html", "https://cutlists.example.net/user/abc123/", false},
  };
  // Each row gets its own home, so neither settings nor a page carry over from the row before.
  for (const auto& row : rows) {
    SearchHome setup;
    setup.recordings(RECORDINGS);
    setup.set("server", row.server);
    if (row.kiosk) setup.use_kiosk_browser();
    else setup.browsers({setup.home / "no_such_browser"});

    const RunResult result = setup.run({"search"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(ends_with(result.out, "Suchseite erzeugt: " + setup.page + "\n\n")) << result.out;
    EXPECT_EQ(read_file(setup.page), read_file(std::string(BRAMWELDER_TEST_DATA) + "/search/" + row.golden))
        << row.golden;
  }
}

TEST(SearchCommand, SingleLineDifferences) {
  const std::string kiosk_css = "<link rel=\"stylesheet\" type=\"text/css\" href=\"file:///usr/local/share/brovik/";
  // The expected links are built from the same address the program derives from its default, so
  // they follow a change of that default.
  const std::string address = cutlist_server_address(DEFAULT_CUTLIST_SERVER);
  // Each case names its settings, browser and recordings and the one line they should produce. The
  // title loses "_TVOON_DE.mpg.avi" and is escaped twice in different ways: "&" becomes "%26" in
  // the link address and "&amp;" in the visible text, while "Ü" becomes its UTF-8 bytes "%C3%9C"
  // in the address and stays as it is in the text.
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::string>> settings;
    enum { none, kiosk, other } browser;
    std::vector<std::string> recordings;
    PageLine line;
    std::string text;
  } cases[] = {
      {"default with more slashes", {{"server", address + "///"}}, Case::none, {"A_TVOON_DE.mpg.avi"}, PageLine::links,
       "<a href=\"" + address + "/?find=A\" target=\"_blank\">A</a><br>"},
      {"another letter case", {{"server", "HTTPS://cutlists.example.net/"}}, Case::none, {"A_TVOON_DE.mpg.avi"}, PageLine::heading,
       "<h4>Suche Cutlists mit deinem FRED</h4>"},
      {"another scheme", {{"server", "http://cutlists.example.net"}}, Case::none, {"A_TVOON_DE.mpg.avi"}, PageLine::links,
       "<a href=\"http://cutlists.example.net/#!/search?q=A\" target=\"_blank\">A</a><br>"},
      {"an added path", {{"server", address + "/x"}}, Case::none, {"A_TVOON_DE.mpg.avi"}, PageLine::heading,
       "<h4>Suche Cutlists mit deinem FRED</h4>"},
      {"kiosk, black and compact", {{"webgui_bgcolor", "schwarz"}, {"webgui_size", "kompakt"}}, Case::kiosk,
       {"A_TVOON_DE.mpg.avi"}, PageLine::style, kiosk_css + "player2.css \">"},
      {"kiosk, grey", {{"webgui_bgcolor", "grau"}}, Case::kiosk, {"A_TVOON_DE.mpg.avi"}, PageLine::style,
       kiosk_css + "player4.css \">"},
      {"another browser", {}, Case::other, {"A_TVOON_DE.mpg.avi"}, PageLine::style, "<style>"},
      {"markup in the title", {}, Case::none, {"Tom & \"Jerry\" <b>it's_TVOON_DE.mpg.avi"}, PageLine::links,
       "<a href=\"" + address + "/?find=Tom%20%26%20%22Jerry%22%20%3Cb%3Eit%27s\" target=\"_blank\">"
       "Tom &amp; &quot;Jerry&quot; &lt;b&gt;it&#39;s</a><br>"},
      {"placeholders in the title", {}, Case::none, {"$style$ $FRED$_TVOON_DE.mpg.avi"}, PageLine::links,
       "<a href=\"" + address + "/?find=%24style%24%20%24FRED%24\" target=\"_blank\">$style$ $FRED$</a><br>"},
      {"umlaut in the title", {}, Case::none, {"Übermorgen_TVOON_DE.mpg.avi"}, PageLine::links,
       "<a href=\"" + address + "/?find=%C3%9Cbermorgen\" target=\"_blank\">Übermorgen</a><br>"},
      {"nothing to search", {}, Case::none, {}, PageLine::links, NOTHING},
  };
  for (const auto& c : cases) {
    SearchHome setup;
    for (const auto& [key, value] : c.settings) setup.set(key, value);
    if (c.browser == Case::kiosk) setup.use_kiosk_browser();
    // An empty file that exists but isn't the kiosk browser; the page then carries its style
    // inline.
    if (c.browser == Case::other) {
      write_file(setup.home / "firefox", "");
      setup.browsers({setup.home / "firefox"});
    }
    setup.recordings(c.recordings);

    const RunResult result = setup.run({"search"});
    EXPECT_EQ(result.status, 0) << c.what;
    EXPECT_EQ(result.err, "") << c.what;
    // Without recordings the output gives the reason in place of the path, yet the page is still
    // written: page_line() below reads the same sentence from it.
    const std::string said = c.recordings.empty() ? NOTHING : "Suchseite erzeugt: " + setup.page;
    EXPECT_TRUE(ends_with(result.out, said + "\n\n")) << c.what << ": " << result.out;
    EXPECT_EQ(setup.page_line(c.line), c.text) << c.what;
  }
}

TEST(SearchCommand, APageThatCannotBeWrittenIsOneLine) {
  struct Case {
    std::string in_the_way;
    std::function<std::string(const SearchHome&)> message;
  } cases[] = {
      {"web", [](const SearchHome& s) {
         return "Fehler beim Anlegen des Ordners " + s.base + "/web (Datei oder Ordner besteht bereits).";
       }},
      {"web/search.html/", [](const SearchHome& s) {
         return "Fehler beim Schreiben von " + s.page + " (Ist ein Ordner).";
       }},
  };
  for (const auto& c : cases) {
    SearchHome setup;
    setup.recordings({"A_TVOON_DE.mpg.avi"});
    if (c.in_the_way.ends_with("/")) test::make_dirs(setup.base + "/" + c.in_the_way);
    else write_file(setup.base + "/" + c.in_the_way, "");

    const RunResult result = setup.run({"search"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(ends_with(result.out, c.message(setup) + "\n\n")) << result.out;
  }
}

TEST(SearchMenuStops, SaysWhyWhenThereIsNothingToShow) {
  struct Case {
    std::vector<std::string> recordings;
    bool browser;
    std::string message;
  } cases[] = {
      {{}, true, NOTHING},
      {{"A_TVOON_DE.mpg.avi"}, false, "Keinen passenden Browser gefunden."},
  };
  for (const auto& c : cases) {
    SearchHome setup;
    setup.recordings(c.recordings);
    const BrowserStandIn browser(setup.home / "bin/browser");
    if (c.browser) setup.browsers({browser.path});

    const RunResult result = setup.run({"menu"}, "s\nq\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // The input comes from a pipe and isn't echoed, so the message follows the prompt directly.
    EXPECT_EQ(count(result.out, "Eingabe: " + c.message + "\n\n"), 1) << result.out;
    // In contrast to the command "search", the menu leaves no page and not even the folder when it
    // has nothing to show.
    EXPECT_FALSE(exists(setup.base + "/web"));
    EXPECT_FALSE(browser.started());
  }
}

// The real binary with its menu, fed one answer at a time.
class LiveMenu {
 public:
  explicit LiveMenu(const SearchHome& setup) {
    SpawnOptions options{Io::pipe, Io::pipe, Io::pipe};
    options.env_set = {{"HOME", setup.home.path()}};
    for (const auto& entry : setup.environment())
      options.env_set.emplace_back(entry.substr(0, entry.find('=')), entry.substr(entry.find('=') + 1));
    // A failed start throws, which ends the test with the error text. The child can be stored only
    // after this check, hence the optional member.
    auto child = ChildProcess::spawn(test::target_command({BRAMWELDER_BINARY, "menu"}), options);
    if (!child) throw std::runtime_error(child.error);
    child_.emplace(std::move(*child));
  }

  void type(const std::string& answers) { child_->write_stdin(answers); }

  // Blocks until bramwelder has written one line to its error output.
  std::string error_line() {
    // A read may bring part of a line or more than one, so the bytes are collected in err_ until a
    // newline is among them.
    while (err_.find('\n') == std::string::npos) {
      char buffer[4096];
      const ssize_t n = read(child_->stderr_fd(), buffer, sizeof buffer);
      // At the end of the stream or on an error, the caller gets what has arrived so far, without
      // a newline.
      if (n <= 0) break;
      err_.append(buffer, static_cast<std::size_t>(n));
    }
    const auto end = err_.find('\n');
    // With "a\nb" collected, this returns "a\n" and leaves "b" for the next call or for finish().
    std::string line = err_.substr(0, end == std::string::npos ? end : end + 1);
    err_.erase(0, line.size());
    return line;
  }

  RunResult finish() {
    // Closing the input first lets a menu that still waits for an answer see the end. The output
    // is read before wait(), since a child blocked on a full pipe would never exit. What
    // error_line() left over goes in front of the remaining error output.
    child_->close_stdin();
    auto [out, err] = child_->read_all();
    return {child_->wait(), out, err_ + err};
  }

 private:
  std::optional<ChildProcess> child_;
  std::string err_;
};

// A recording to search for, and the browser stand-in as the only browser.
class SearchMenu : public testing::Test {
 protected:
  SearchMenu() : browser(home.home / "bin/browser") {
    home.recordings({"A_TVOON_DE.mpg.avi"});
    home.browsers({browser.path});
  }

  // Answers "s", waits until `ready` holds, then answers `rest`.
  RunResult search_then(const std::function<bool()>& ready, const std::string& rest = "q\n") {
    LiveMenu menu(home);
    menu.type("s\n");
    // An EXPECT rather than an ASSERT, so that the remaining answers are still sent and the
    // program is brought to its end when the wait fails.
    EXPECT_TRUE(eventually(ready));
    menu.type(rest);
    return menu.finish();
  }

  // Declared before the browser, whose path lies inside this home.
  SearchHome home;
  const BrowserStandIn browser;
};

TEST_F(SearchMenu, TheBrowserShowsThePageWithoutAWordAndThePageGoesAfterwards) {
  // Both conditions are needed: the page is also absent before it has been written. The wait comes
  // before "q" because the program doesn't wait for the browser when it quits.
  const RunResult result = search_then([&] { return browser.started() && !exists(home.page); });

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(count(result.out, "Eingabe: Starte Browser ...\n\n"), 1) << result.out;
  // One prompt answered with "s" and one with "q".
  EXPECT_EQ(count(result.out, "Eingabe: "), 2);
  EXPECT_EQ(count(result.out, "stand-in"), 0);
  EXPECT_EQ(browser.args(), "file://" + home.page + "\n");
  // The page itself is gone by now, so its beginning is checked in the browser's copy. Searching
  // backwards from position 0 can match only at the start.
  EXPECT_EQ(read_file(browser.page_copy()).rfind("<!DOCTYPE HTML", 0), 0u);
}

TEST_F(SearchMenu, QuitRightAfterSearchEndsCleanlyWhileTheBrowserStillRuns) {
  write_file(browser.hold_file(), "");
  const RunResult result = search_then([&] { return browser.started(); });

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(count(result.out, "Starte Browser ...\n\n"), 1) << result.out;
  EXPECT_EQ(count(result.out, "stand-in"), 0);
  EXPECT_FALSE(exists(browser.ended_file()));
  // The program did not wait for the browser, so nothing deleted the page.
  EXPECT_TRUE(exists(home.page));

  unlink(browser.hold_file().c_str());
  // The first browser must have ended before the hold file is written again below, or it could be
  // held once more.
  EXPECT_TRUE(eventually([&] { return exists(browser.ended_file()); }));

  // Both answers at once: the browser thread may not even have begun.
  write_file(browser.hold_file(), "");
  const RunResult at_once = home.run({"menu"}, "s\nq\n");
  unlink(browser.hold_file().c_str());
  // Whether the browser was started is left open here; only a clean exit is required.
  EXPECT_EQ(at_once.status, 0);
  EXPECT_EQ(at_once.err, "");
}

TEST_F(SearchMenu, AnUnstartableBrowserSaysSoOnceAndTheMenuGoesOn) {
  const std::string unstartable = home.home / "not_executable";
  write_file(unstartable, "#!/bin/sh\n");
  // Readable but not executable: the file exists, so it is chosen as the browser, and only
  // starting it fails.
  chmod(unstartable.c_str(), 0644);
  home.browsers({unstartable});

  LiveMenu menu(home);
  menu.type("s\n");
  // Waiting for the line here makes sure the failure has been reported before the next answers are
  // typed.
  EXPECT_EQ(menu.error_line(), "Fehler beim Starten des Browsers " + unstartable + " (Permission denied).\n");
  menu.type("x\nq\n");
  const RunResult result = menu.finish();

  EXPECT_EQ(result.status, 0);
  // error_line() has already taken the message, so any rest would be a second one.
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(count(result.out, "Starte Browser ...\n\n"), 1);
  // Prompts for "s", "x" and "q": the menu kept asking after the failure.
  EXPECT_EQ(count(result.out, "Eingabe: "), 3);
  // No browser ran and ended, so the page stays.
  EXPECT_TRUE(exists(home.page));
}

}  // namespace
}  // namespace bw
