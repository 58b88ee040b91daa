#pragma once
// The style sheet of the generated pages and the start of a browser on the
// cutlist search page; the web front end and the cutlist search share them.
#include <string>

#include "frame/result.h"
#include "frame/settings.h"

namespace bw {

// "player1.css" to "player4.css", a file of the kiosk browser's share folder,
// chosen by the settings webgui_bgcolor and webgui_size.
std::string get_css(const Config& config);

// The search page: "search.html" in the folder "web" of the base folder.
std::string search_page_folder(const Config& config);
std::string search_page_path(const Config& config);

// Shows `page` in `browser` (a path or a command name), its output kept off
// the terminal, waits until the browser ends and then deletes the page. Made
// to run on a thread of its own: it takes copies, touches no settings, and a
// browser that cannot be started leaves the page and returns the reason.
Status open_browser(std::string browser, std::string page);

}  // namespace bw
