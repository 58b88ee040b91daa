#include "frame/trash.h"

#include <dirent.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "frame/files.h"
#include "frame/input.h"

namespace bw {

namespace {

// Every entry of a folder, hidden ones included; nothing when `path` is no folder.
std::optional<std::vector<std::string>> list_folder(const std::string& path) {
  if (!is_folder(path)) return std::nullopt;
  DIR* dir = opendir(path.c_str());
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

// Deletes each entry itself (never what it holds or points to); an entry that
// cannot go is reported and the rest are still tried. Returns how many went.
std::size_t delete_entries(const std::string& folder, const std::vector<std::string>& names) {
  std::size_t deleted = 0;
  for (const auto& name : names) {
    bool failed = false;
    remove_file(join_path(folder, name), [&failed](const std::string& message) {
      failed = true;
      handle_error({}, message);
    });
    if (!failed) ++deleted;
  }
  return deleted;
}

void print_count(std::size_t count) { std::cout << count << " Dateien gelöscht.\n"; }

}  // namespace

void emptytrash(Config& config) {
  const std::string trash = config.get_text("general", "folder_trash_avis");
  const std::string converted = config.get_text("general", "folder_converted_avis");

  if (const auto names = list_folder(trash))
    print_count(delete_entries(trash, *names));
  else
    std::cout << "Verzeichnis nicht gefunden\n";
  std::cout << "\n";

  const auto copies = list_folder(converted);
  if (!copies || copies->empty()) return;
  std::cout << "Sollen alle ins MKV-Format konvertierten Dateien gelöscht werden?\n\n";
  const auto answer = input_line("Eingabe (j,n): ");
  if (answer && (*answer == "j" || *answer == "J")) print_count(delete_entries(converted, *copies));
}

}  // namespace bw
