// The cutlist search page: one link per recording that has neither a cutlist
// nor a cut-point file, to a search for its title on the cutlist server.
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "frame/filelist.h"
#include "frame/files.h"
#include "frame/templates.h"
#include "frame/text.h"
#include "setup/browser.h"
#include "setup/kiosk.h"
#include "workflows/workflows.h"

namespace bw {

namespace {

constexpr std::string_view NOTHING_TO_SEARCH = "Keine ungeschnittenen Dateien ohne Cutlist gefunden.";

// For browsers other than the kiosk browser, which has style sheets of its own.
constexpr std::string_view INLINE_STYLE =
    "<style>\n"
    "body { background-color: rgb(0,0,0); color: rgb(255, 192, 128); font-size: 16px; line-height:130%; "
    "font-weight: bold;}\n"
    "h3 {font-size: 1.6em; line-height:160%; margin: 0px;}\n"
    "h4 {font-size: 1.4em; line-height:150%; margin: 0px;}\n"
    "h5 {font-size: 1.2em; line-height:150%; margin: 0px;}\n"
    "h6 {font-size: 1.1em; line-height:150%; margin: 0px;}\n"
    "a:link { color: rgb(204, 102, 51); background-color: rgb(40, 40, 40); text-decoration: None; }\n"
    "a:active { color: rgb(124, 22, 00); background-color: rgb(60, 60,60); text-decoration: underline overline; }\n"
    "a:visited { color: rgb(204, 102, 51); background-color: rgb(40, 40, 40);text-decoration: None; }\n"
    "a:hover { color: rgb(102, 153, 51); text-decoration: underline overline; background-color: rgb(50, 50, 50); }\n"
    "a:focus { color: rgb(102, 153, 51); text-decoration: underline overline; background-color: rgb(50, 50, 50); }\n"
    "iframe { border-width: 0px; }\n"
    "</style>";

// The search term: the name before its first "_TVOON_DE", or the whole name.
std::string title_part(const std::string& recording) { return recording.substr(0, recording.find("_TVOON_DE")); }

std::string first_existing(const std::vector<std::string>& browsers) {
  for (const auto& browser : browsers)
    if (path_exists(browser)) return browser;
  return {};
}

std::string page_style(const Config& config, const std::string& browser) {
  if (browser != kiosk_program()) return std::string(INLINE_STYLE);
  return "<link rel=\"stylesheet\" type=\"text/css\" href=\"" + std::string(Kiosk::SHARE_URL) + get_css(config) +
         " \">";
}

// Titles come from downloaded file names: encoded in the address and escaped
// in the text, so a name can never add markup or a command link to the page.
std::string search_link(const std::string& server, const std::string& title) {
  const std::string address = cutlist_server_address(server);
  const std::string search_path = is_default_cutlist_server(server) ? "/?find=" : "/#!/search?q=";
  return "<a href=\"" + address + search_path + percent_encode(title) + "\" target=\"_blank\">" + html_escape(title) +
         "</a><br>";
}

std::string page_text(const std::string& server, const std::string& links, const std::string& style) {
  const std::string fred = is_default_cutlist_server(server) ? "" : " mit deinem FRED";
  // The links go in last, so a title holding a placeholder's name stays text.
  return fill_template(Template::search_page, {{"$FRED$", fred}, {"$style$", style}, {"$links$", links}});
}

// The web folder belongs to the installation, but a fresh setup lacks it;
// only that last folder is made.
Status write_page(const std::string& folder, const std::string& page, const std::string& text) {
  if (Status made = make_folder(folder); !made) return made;
  return write_text_file(page, text);
}

// The thread owns copies of what it needs and outlives nothing it refers to;
// no failure of it may reach the menu.
void start_browser_thread(const std::string& browser, const std::string& page) {
  std::thread([browser, page]() noexcept {
    try {
      if (const Status shown = open_browser(browser, page); !shown) std::cerr << shown.error << std::endl;
    } catch (const std::exception& e) {
      std::cerr << "Fehler beim Anzeigen der Suchseite (" << e.what() << ")." << std::endl;
    } catch (...) {
      std::cerr << "Fehler beim Anzeigen der Suchseite." << std::endl;
    }
  }).detach();  // not waited for at exit: the browser may stay open
}

}  // namespace

void search(Config& config, bool interactive) {
  const std::vector<FilePair> pairs = get_filelist(config, "nocut");
  const std::string folder = search_page_folder(config);
  const std::string page = search_page_path(config);
  const std::string browser = first_existing(config.get_list("general", "browsers"));
  const std::string server = config.get_text("general", "server");
  const std::string style = page_style(config, browser);

  if (pairs.empty() && interactive) {
    std::cout << NOTHING_TO_SEARCH << "\n" << std::endl;
    return;
  }
  if (browser.empty() && interactive) {
    std::cout << "Keinen passenden Browser gefunden.\n" << std::endl;
    return;
  }

  std::string links;
  for (const auto& [recording, companion] : pairs) links += search_link(server, title_part(recording));
  if (pairs.empty()) links = NOTHING_TO_SEARCH;

  if (const Status written = write_page(folder, page, page_text(server, links, style)); !written) {
    std::cout << written.error << "\n" << std::endl;
    return;
  }
  if (pairs.empty()) {
    std::cout << NOTHING_TO_SEARCH << "\n" << std::endl;
  } else if (!interactive) {
    std::cout << "Suchseite erzeugt: " << page << "\n" << std::endl;
  } else {
    try {
      start_browser_thread(browser, page);
    } catch (const std::system_error& e) {
      std::cout << "Fehler beim Starten des Browsers " << browser << " (" << e.what() << ").\n" << std::endl;
      return;
    }
    std::cout << "Starte Browser ...\n" << std::endl;
  }
}

}  // namespace bw
