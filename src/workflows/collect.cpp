#include <iostream>
#include <string>
#include <vector>

#include "frame/filelist.h"
#include "frame/files.h"
#include "frame/text.h"
#include "workflows/workflows.h"

namespace bw {

namespace {

// Only the service's own decoded recordings are taken; other videos in the
// download folder are none of our business.
bool is_decoded_download(const std::string& name) { return is_recording(name) && contains(name, "_TVOON_DE"); }

// Moves each name from one folder into the other, replacing a file of that
// name there. A move that fails is reported and the rest are still tried;
// returns how many went.
std::size_t move_names(const std::string& from, const std::string& to, const std::vector<std::string>& names) {
  std::size_t moved = 0;
  for (const auto& name : names) {
    if (const Status status = move_file(join_path(from, name), join_path(to, name)); status)
      ++moved;
    else
      std::cout << status.error << std::endl;
  }
  return moved;
}

}  // namespace

void copycutlists(Config& config) {
  const std::string downloads = config.get_text("general", "folder_new_otrkeys");
  const std::string uncut = config.get_text("general", "folder_uncut_avis");
  if (!is_folder(downloads) || !is_folder(uncut)) return;

  std::vector<std::string> cutlists, recordings;
  for (const auto& name : folder_names(downloads)) {
    if (name.ends_with(".cutlist"))
      cutlists.push_back(name);
    else if (is_decoded_download(name))
      recordings.push_back(name);
  }
  if (!cutlists.empty()) std::cout << move_names(downloads, uncut, cutlists) << " Cutlists kopiert" << std::endl;
  if (!recordings.empty())
    std::cout << move_names(downloads, uncut, recordings) << " dekodierte Aufnahmen kopiert" << std::endl;
}

}  // namespace bw
