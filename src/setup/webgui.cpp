#include "setup/webgui.h"

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "frame/files.h"
#include "frame/process.h"
#include "frame/state.h"
#include "frame/templates.h"
#include "frame/text.h"
#include "setup/browser.h"
#include "setup/kiosk.h"

namespace bw {

namespace {

// The web front end's settings, read once, in this order.
struct WebguiSettings {
  std::string base;
  std::string server;
  std::string browser;
  std::string size;
  bool always_wait;
  bool open_in_browser;
  bool use_vlc;
  std::string preset;
  std::string format;
  std::string options;
  std::string start_page;
  std::string bgcolor;
};

WebguiSettings read_settings(const Config& config) {
  const auto text = [&](const char* key) { return config.get_text("general", key); };
  const auto truth = [&](const char* key) { return config.get_bool("general", key); };
  WebguiSettings s;
  s.base = text("folder_otr");
  s.server = text("server");
  s.browser = text("otr_browser");
  s.size = text("webgui_size");
  s.always_wait = truth("webgui_alwayswait");
  s.open_in_browser = truth("webgui_openinbrowser");
  s.use_vlc = truth("webgui_ytdlusevlc");
  s.preset = text("webgui_ytdlpreset");
  s.format = text("webgui_ytdlformat");
  s.options = text("webgui_ytdloptions");
  s.start_page = text("webgui_startpage");
  s.bgcolor = text("webgui_bgcolor");
  return s;
}

// The menu builder's layout for each size; a size of a hand-edited settings
// file that is none of these gets the first.
struct Layout {
  std::string_view size, mode, zoom;
};
constexpr Layout LAYOUTS[] = {
    {"normal", "button", ""},
    {"kompakt", "link", ""},
    {"kompakt150", "link", "+++++"},
    {"kompakt300", "link", "++++++++++++++++++++"},
    {"normal200", "button", "++++++++++"},
};

const Layout& layout_for(const std::string& size) {
  for (const Layout& layout : LAYOUTS)
    if (layout.size == size) return layout;
  return LAYOUTS[0];
}

// What the page area shows at start; "Nichts" and unknown values show the empty page.
std::string start_page_for(const WebguiSettings& s) {
  if (s.start_page == "EPG") return s.base + "/EPG/menu.html";
  if (s.start_page == "Plugins") return s.base + "/web/plugins.html";
  return std::string(Kiosk::SHARE_FOLDER) + "empty.html";
}

// Like the style sheet choice, a colour other than white and grey counts as black.
std::string color_for(const std::string& bgcolor) {
  if (bgcolor == "weiß") return "white";
  if (bgcolor == "grau") return "grey";
  return "black";
}

// The user's personal link on the cutlist server; empty for the default server.
std::string fred_for(const std::string& server) { return is_default_cutlist_server(server) ? "" : server; }

std::string fragment(std::string_view option, const std::string& value) {
  return value.empty() ? "" : std::string(option) + value;
}

// The option templates the user keeps in the web folder; none when missing or unreadable.
std::string option_list(const std::string& web_folder) {
  const auto text = read_text_file(join_path(web_folder, "ytdloptionlist.txt"));
  if (!text) return "";
  const std::string_view white_space = " \t\r\n\v\f";
  const auto first = text->find_first_not_of(white_space);
  if (first == std::string::npos) return "";
  return text->substr(first, text->find_last_not_of(white_space) - first + 1);
}

// A desktop entry's Exec line reads "%" as the start of a field code.
std::string desktop_exec_text(std::string_view text) { return replace_every(std::string(text), "%", "%%"); }

// The base folder in a text: within file:// addresses as an address, elsewhere
// as it stands, either then written as the text needs it.
Filling base_folder_filling(const std::string& base, std::string (*as_text)(std::string_view)) {
  return {{"file://$otrpath$", as_text(file_url(base))}, {"$otrpath$", as_text(base)}};
}

std::string menu_source(const WebguiSettings& s, const std::string& scripts_folder, const std::string& css) {
  const Layout& layout = layout_for(s.size);
  const std::string opener = s.open_in_browser && s.bgcolor == "weiß" ? "file://" : "pcmanfm ";
  // Paths within file:// addresses are filled in as addresses first.
  Filling filling = {
      // The folder entries open an address or start the file manager on the path.
      {"$openin$$otrpath$", opener == "file://" ? file_url(s.base) : opener + s.base},
      {"file://$startpage$", file_url(start_page_for(s))},
      {"file://$otrpath$", file_url(s.base)},
      {"$otrpath$", s.base},
      {"$mode$", std::string(layout.mode)},
      {"$css$", css},
      {"$zoom$", std::string(layout.zoom)},
      {"$player$", s.use_vlc ? " -a=vlc" : ""},
      {"$startpage$", start_page_for(s)},
      {"$color$", color_for(s.bgcolor)},
      {"$preset$", fragment(" -t=", s.preset)},
      {"$format$", fragment(" -f=", s.format)},
  };
  // Without a FRED the entries that need it stay marked, so the menu builder leaves them out.
  if (const std::string fred = fred_for(s.server); !fred.empty()) {
    filling.push_back({"@", ""});
    filling.push_back({"$fred$", fred});
  }
  filling.push_back({"))", s.browser.empty() ? "brovik " + std::string(Kiosk::PAGE_OPTIONS) + " " : s.browser + " "});
  filling.push_back(
      {"$otrcmd$", s.always_wait ? join_path(scripts_folder, "bramweldercmd.sh") : "lxterminal -e bramwelder"});
  filling.push_back({"$openin$", opener});
  return fill_template(Template::indextxt, filling);
}

// One file of the web front end, written into `folder`, which is made when
// missing.
struct WebguiFile {
  std::string folder;
  std::string name;
  std::string text;
  FileRights rights = FileRights::usual;
  bool with_parents = false;  // the folder's missing parents are made too
};

// The page with the base folder and the style sheet filled in, and then `more`.
std::string html_page(std::string_view text, const std::string& base, const std::string& css, const Filling& more = {}) {
  Filling filling = base_folder_filling(base, html_escape);
  filling.push_back({"$css$", html_escape(css)});
  filling.insert(filling.end(), more.begin(), more.end());
  return fill_template(text, filling);
}

// The seven files in the order they are written. Values put into the HTML
// pages are escaped there, paths in file:// addresses encoded; the script gets
// the base folder quoted for the shell.
std::vector<WebguiFile> webgui_files(const Config& config) {
  const WebguiSettings s = read_settings(config);
  const std::string web = join_path(s.base, "web");
  const std::string scripts = join_path(s.base, "scripts");
  const std::string css = get_css(config);
  return {
      {web, "index.txt", menu_source(s, scripts, css)},
      {web, "help.html", html_page(Template::helphtml, s.base, css)},
      {web, "livetv.html", html_page(Template::livetvhtml, s.base, css)},
      {web, "searchcl.html", html_page(Template::searchclhtml, s.base, css)},
      {web, "ytdlmt.html",
       html_page(Template::ytdlmthtml, s.base, css,
                 {{"$optionlist$", html_escape(option_list(web))}, {"$ytdloptions$", html_escape(s.options)}})},
      {scripts, "ytdlmt.sh", fill_template(Template::ytdlmtsh, {{"$otrpath$", shell_quote(s.base)}}),
       FileRights::program},
      {join_path(homedir, ".local/share/applications"), "bramwelder-webgui.desktop",
       fill_template(Template::webguidesktop, base_folder_filling(s.base, desktop_exec_text)), FileRights::usual,
       /*with_parents=*/true},
  };
}

// Writes the files one after the other; a failure ends the writing and those
// written before it stay.
Status write_files(const std::vector<WebguiFile>& files) {
  for (const WebguiFile& file : files) {
    if (Status made = file.with_parents ? make_folders(file.folder) : make_folder(file.folder); !made) return made;
    if (Status written = write_text_file(join_path(file.folder, file.name), file.text, file.rights); !written)
      return written;
  }
  return Status::ok();
}

void say_block(std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) std::cout << line << '\n';
  std::cout << '\n' << std::flush;
}

}  // namespace

void create_webgui(Config& config) {
  if (!kiosk_installed()) {
    say_block({"Web-GUI konnte nicht erzeugt werden,", "weil die brovik suite nicht installiert ist."});
    return;
  }
  const std::vector<WebguiFile> files = webgui_files(config);
  if (Status written = write_files(files); !written) {
    say_block({written.error});
    return;
  }
  // The menu builder makes the menu page beside the menu source; it writes to our terminal.
  std::cout << std::flush;
  const std::string menu_source_path = join_path(files.front().folder, files.front().name);
  const auto built = run_inherit(
      {std::string(Kiosk::MENU_HELPER), std::string(Kiosk::MENU_HELPER_COMMAND), menu_source_path});
  if (!built || *built != 0) {
    say_block({"Oops, Da ging etwas schief!"});
    return;
  }
  say_block({"Neues Web-Gui erzeugt."});
}

}  // namespace bw
