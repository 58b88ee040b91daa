#include "workflows/cut_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <utility>
#include <vector>

#include "cutting/format.h"
#include "cutting/probe/keyframes.h"
#include "frame/filelist.h"
#include "frame/files.h"
#include "frame/text.h"
#include "frame/process.h"
#include "frame/state.h"
#include "playback/playback.h"
#include "smartcut/cutter.h"
#include "workflows/cutlist.h"
#include "workflows/workflows.h"

namespace bw {

namespace {

namespace fs = std::filesystem;

std::string uncut_folder(const Config& config) { return config.get_text("general", "folder_uncut_avis"); }

std::string last_component(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The cut file must really be there before its sources may go to the trash.
bool cut_file_present(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// After a cut the sources go to the trash; one that cannot is left where it is, and the user learns why.
bool move_to_trash(const std::string& uncut, const std::string& trash, const std::string& name) {
  if (Status moved = move_file(join_path(uncut, name), join_path(trash, name)); !moved) {
    std::cout << moved.error << std::endl;
    return false;
  }
  return true;
}

}  // namespace

CutlistFit cutlist_fit(const std::string& moviefile, const std::string& apply_to_file) {
  if (apply_to_file == moviefile) return CutlistFit::own;
  return same_broadcast(moviefile, apply_to_file) ? CutlistFit::same_broadcast : CutlistFit::other;
}

std::string store_cut(Config& config, const std::string& moviefile, const std::string& cutlistfile,
                      const std::string& cut_path) {
  std::string name = cut_path;
  const auto marker = name.find("_TVOON_DE");
  if (config.get_bool("general", "rename_cut") && marker != std::string::npos) {
    const std::string target = make_unique_filename(name.substr(0, marker) + ".mkv");
    // A failed rename is silent: the cut file simply keeps its name.
    if (auto renamed = rename_file(name, target, [](const std::string&) {})) name = *renamed;
  }
  cutvideos.push_back({name, moviefile, cutlistfile});
  std::cout << "Erfolgreich geschnittene Datei: " << last_component(name) << std::endl;

  const std::string uncut = uncut_folder(config);
  const std::string trash = config.get_text("general", "folder_trash_avis");
  // A recording that stays keeps its cutlist and sound beside it: they belong together.
  if (!move_to_trash(uncut, trash, moviefile)) {
    std::cout << "Die Aufnahme " << moviefile << " bleibt mit ihrer Cutlist im Ordner " << uncut
              << ", und jeder weitere Lauf schneidet sie erneut: schaffen Sie im Papierkorb " << trash
              << " Platz oder Schreibrecht, oder verschieben Sie beide selbst." << std::endl;
    return name;
  }
  move_to_trash(uncut, trash, cutlistfile);
  const std::string ac3file = companion_ac3(moviefile);
  if (!ac3file.empty() && fs::exists(join_path(uncut, ac3file))) move_to_trash(uncut, trash, ac3file);
  return name;
}

void cutmovie(Config& config, const std::string& moviefile, const std::string& cutlistfile) {
  const std::string moviepath = join_path(uncut_folder(config), moviefile);
  Cutlist cutlist(join_path(uncut_folder(config), cutlistfile));
  read_cutlist_info(cutlist);
  std::optional<std::string> res = read_cutlist_parts(cutlist);

  if (!res) {
    switch (cutlist_fit(moviefile, cutlist.filename_original)) {
      case CutlistFit::own:
        break;
      case CutlistFit::same_broadcast:
        // Made for another file of the broadcast: its frames do not fit this
        // recording, the cutter derives them from the seconds.
        cutlist.cuts_frames.clear();
        break;
      case CutlistFit::other:
        res = "Fehler: Cutlist passt nicht zur Filmdatei";
        break;
    }
  }

  // The cutter lives until the end of this call; its clean-up then removes its work files.
  // SIGINT, SIGTERM and SIGHUP stop the cut's children first; the recording and its cutlist stay.
  const StopOnSignals stop_guard;
  std::optional<CutRezovEdazuriz> cutter;
  if (!res) {
    std::cout << "Schneide: " << last_component(moviepath) << std::endl;
    cutter.emplace(config);
    Result<std::string> cut_file = cutter->cut_file_by_cutlist(moviepath, cutlist);
    if (const int signal = stop_signal()) {
      cutter.reset();
      end_by_signal(signal);
    }
    // The cutlist's own faults, found once the recording's frame rate is known,
    // read as the cutlist reader's do.
    if (!cut_file || cut_file->empty())
      res = cut_file.error.starts_with("Fehler in Cutlist: ") || cut_file.error.ends_with(CUT_MEANWHILE)
                ? cut_file.error
                : "Fehler: " + cut_file.error;
    else if (!cut_file_present(*cut_file))
      res = "Fehler: Geschnittene Datei nicht gefunden: " + *cut_file;
    else
      store_cut(config, moviefile, cutlistfile, *cut_file);
  }

  if (res && !res->empty()) std::cout << *res << "\n";
  std::cout << std::endl;
  cutter.reset();
  // A stop asked for while the sources moved: they are moved; now it ends.
  if (const int signal = stop_signal()) end_by_signal(signal);
}

void clean(Config& config) {
  for (const auto& name : sorted_folder_names(uncut_folder(config))) {
    const std::string path = join_path(uncut_folder(config), name);
    std::error_code ec;
    // Only files are key-frame and picture time lists; a folder of such a name is left alone, without a word.
    const bool index_list = name.ends_with(".kf.txt") || name.ends_with(TIMECODE_LIST_SUFFIX);
    if (index_list && !fs::is_directory(fs::symlink_status(path, ec))) remove_file(path);
  }
}

void cut(Config& config, const std::optional<std::string>& moviefile, const std::optional<std::string>& cutlistfile) {
  cutvideos.clear();
  const NamedPairs named = named_pairs(config, moviefile, cutlistfile);
  if (named.missing)
    std::cout << "Datei nicht gefunden" << std::endl;
  else if (named.pairs.empty())
    std::cout << "Schneiden: Keine Filmdateien mit passenden Cutlists gefunden" << std::endl;
  for (const auto& [recording, cutlist] : named.pairs) cutmovie(config, recording, cutlist);

  clean(config);
  std::cout << std::endl;
}

void cutsel(Config& config) {
  const std::optional<FilePair> chosen =
      choose_pair(config, "Wählen Sie eine Datei zum Schneiden aus:", "Keine Datei zum Schneiden ausgewählt.");
  if (!chosen) return;
  const auto& [recording, cutlist] = *chosen;
  if (config.get_bool("general", "preview_cuts")) preview(config, recording, cutlist, true);
  // A cutlist rejected in the preview has left the uncut folder.
  if (in_uncut_folder(config, cutlist)) cut(config, recording, cutlist);
}

}  // namespace bw
