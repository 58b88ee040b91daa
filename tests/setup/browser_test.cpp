/*
 * Checks how the web page's style sheet and location follow from the settings, and how a page is
 * handed to a browser and removed afterwards. The style sheet and path cases work on Config
 * objects filled in memory. The browser cases start real executables inside a scratch folder, so
 * process start, exit status and deletion happen for real. Deletion comes last in that chain: a
 * browser that cannot be started leaves the page in place.
 */
#include "setup/browser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/browser_standin.h"
#include "support/support.h"

namespace bw {
namespace {

using test::BrowserStandIn;
using test::exists;
using test::ScratchDir;
using test::write_file;

TEST(GetCss, ColourFirstThenSize) {
  struct Case {
    std::string bgcolor, size, css;
  } cases[] = {
      {"weiß", "normal", "player3.css"},      {"weiß", "kompakt300", "player3.css"},
      {"grau", "normal200", "player4.css"},   {"grau", "kompakt", "player4.css"},
      {"schwarz", "normal", "player1.css"},   {"schwarz", "normal200", "player1.css"},
      {"schwarz", "kompakt", "player2.css"},  {"schwarz", "kompakt150", "player2.css"},
      {"schwarz", "kompakt300", "player2.css"},
      // Outside the stored values: exact bytes for the colour, a substring test for the size.
      {"Weiß", "abnormal", "player1.css"},    {"weiss", "", "player2.css"},
      {"", "NORMAL", "player2.css"},
  };
  // "abnormal" contains "normal", so it takes player1.css, while "NORMAL" does not and takes
  // player2.css. An unknown colour such as "weiss" falls into the black pair.
  for (const auto& c : cases) {
    Config config;
    config.setvalue("general", "webgui_bgcolor", c.bgcolor);
    config.setvalue("general", "webgui_size", c.size);
    EXPECT_EQ(get_css(config), c.css) << c.bgcolor << " " << c.size;
  }
  // With nothing set the result is the sheet for "weiß", unlike a stored empty colour, which gives
  // player2.css.
  EXPECT_EQ(get_css(Config{}), "player3.css");
}

TEST(SearchPagePath, LiesInTheWebFolderOfTheBaseFolder) {
  Config config;
  for (const std::string base : {"/srv/otr", "/srv/otr/"}) {
    // A closing slash on the base folder must not lead to a double slash in the path.
    config.setvalue("general", "folder_otr", base);
    EXPECT_EQ(search_page_folder(config), "/srv/otr/web");
    EXPECT_EQ(search_page_path(config), "/srv/otr/web/search.html");
  }
}

// The browser's outputs go to a pipe of ours that nobody shows, whatever
// status it ends with; the page goes once it has ended.
TEST(OpenBrowser, ShowsThePageSilentlyAndDeletesItAfterwards) {
  for (const int status : {0, 3}) {
    ScratchDir dir;
    const BrowserStandIn browser(dir / "bin/browser", status);
    const std::string page = dir / "web/search.html";
    test::make_dirs(dir / "web");
    write_file(page, "<html>");

    // The capture redirects the file descriptors, so output from a child process that inherits
    // them would be caught as well.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const Status shown = open_browser(browser.path, page);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    EXPECT_TRUE(shown) << shown.error;
    EXPECT_EQ(browser.args(), "file://" + page + "\n");
    EXPECT_FALSE(exists(page)) << status;
  }
}

TEST(OpenBrowser, FailuresLeaveThePageAndSayWhy) {
  ScratchDir dir;
  const std::string page = dir / "search.html";
  write_file(page, "<html>");
  write_file(dir / "not_executable", "#!/bin/sh\n");
  // This file exists but has no execute bit, so starting it fails with another system error than
  // the missing file does.
  chmod((dir / "not_executable").c_str(), 0644);

  const Status not_executable = open_browser(dir / "not_executable", page);
  EXPECT_EQ(not_executable.error,
            "Fehler beim Starten des Browsers " + dir / "not_executable" + " (Permission denied).");
  const Status gone = open_browser(dir / "gone", page);
  EXPECT_EQ(gone.error, "Fehler beim Starten des Browsers " + dir / "gone" + " (No such file or directory).");
  EXPECT_TRUE(exists(page));

  // A page that is already gone is no failure; one that cannot be deleted is.
  const BrowserStandIn browser(dir / "browser");
  EXPECT_TRUE(open_browser(browser.path, dir / "never_written.html"));
  test::make_dirs(dir / "folder.html");
  const Status kept = open_browser(browser.path, dir / "folder.html");
  // A folder is in the way where a page is expected. Only the start of the message is compared;
  // the reason after the path is left open.
  EXPECT_EQ(kept.error.rfind("Fehler beim Löschen von " + dir / "folder.html", 0), 0u) << kept.error;
}

}  // namespace
}  // namespace bw
