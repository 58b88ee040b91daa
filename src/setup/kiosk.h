#pragma once
// The kiosk browser "brovik": an outside program of the target system that we
// only look for, start, hand files to and write links for. Everything we rely
// on of it is kept here.
#include <string>
#include <string_view>

namespace bw {

struct Kiosk {
  Kiosk() = delete;

  // Its program file; if it exists, the kiosk browser counts as installed.
  static constexpr std::string_view PROGRAM = "/usr/bin/brovik";
  // Its share folder: style sheets "player1.css" to "player4.css", "empty.html",
  // "<name>.preset" files of the download server and the manuals.
  static constexpr std::string_view SHARE_FOLDER = "/usr/local/share/brovik/";
  // The share folder as pages address it.
  static constexpr std::string_view SHARE_URL = "file:///usr/local/share/brovik/";

  // Options passed as they stand: the desktop entry's start on the menu page,
  // and menu entries that open an outside page.
  static constexpr std::string_view DESKTOP_OPTIONS = "-_CZJLEFHQI5";
  static constexpr std::string_view PAGE_OPTIONS = "-_CZJLEPFHQI5";

  // The menu builder, looked up on the search path: run as
  // MENU_HELPER MENU_HELPER_COMMAND <menu source>.
  static constexpr std::string_view MENU_HELPER = "brovikhelper_set.py";
  static constexpr std::string_view MENU_HELPER_COMMAND = "createhtml";

  // The pseudo-page: COMMAND_LINK + a percent-encoded command line runs that
  // command; a get form sent to COMMAND_PAGE whose field "cmd" is
  // FORM_COMMAND + a script path runs the script with the fields "options"
  // and "dquoted"; TEXT_LINK + a web address opens an outside project page.
  static constexpr std::string_view COMMAND_PAGE = "file:///homepage.html";
  static constexpr std::string_view COMMAND_LINK = "file:///homepage.html?cmd=";
  static constexpr std::string_view FORM_COMMAND = "formdata ";
  static constexpr std::string_view TEXT_LINK = "file:///homepage.html?txt=)";
};

// Where one of the fixed paths above lies on this machine, for looking at
// the file system. Pages and command lines keep the fixed paths themselves.
//
// Test seam: the environment variable BRAMWELDER_TEST_KIOSK_ROOT, read once
// per run, is put in front of every fixed path, so that tests can place a
// stand-in kiosk browser and share folder in a scratch folder. Only tests
// set it; unset, the paths are the real ones.
std::string kiosk_path(std::string_view fixed_path);

// kiosk_path(Kiosk::PROGRAM): the file to test for and to compare a found browser with.
std::string kiosk_program();
bool kiosk_installed();
// A file of the share folder, e.g. kiosk_share_file("abc.preset").
std::string kiosk_share_file(std::string_view name);

}  // namespace bw
