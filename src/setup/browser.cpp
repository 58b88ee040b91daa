#include "setup/browser.h"

#include "frame/files.h"
#include "frame/process.h"
#include "frame/text.h"

namespace bw {

std::string get_css(const Config& config) {
  const std::string bgcolor = config.get_text("general", "webgui_bgcolor");
  const std::string size = config.get_text("general", "webgui_size");
  if (bgcolor == "weiß") return "player3.css";
  if (bgcolor == "grau") return "player4.css";
  if (contains(size, "normal")) return "player1.css";
  return "player2.css";
}

std::string search_page_folder(const Config& config) { return join_path(config.get_text("general", "folder_otr"), "web"); }

std::string search_page_path(const Config& config) { return join_path(search_page_folder(config), "search.html"); }

Status open_browser(std::string browser, std::string page) {
  // Both outputs share one pipe that is read to its end, so nothing of the
  // browser reaches the terminal and a chatty browser never blocks.
  const auto run = run_capture({browser, file_url(page)}, {Io::inherit, Io::pipe, Io::merge});
  if (!run) return Status::fail("Fehler beim Starten des Browsers " + browser + " (" + run.error + ").");
  Status removed = Status::ok();
  if (path_exists(page)) remove_file(page, [&](const std::string& message) { removed = Status::fail(message); });
  return removed;
}

}  // namespace bw
