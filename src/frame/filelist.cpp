#include "frame/filelist.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "frame/files.h"
#include "frame/templates.h"

namespace bw {

namespace {

namespace fs = std::filesystem;

const std::string kMarker = "TVOON_DE";


bool same_entry(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A cut-point file already at the target goes to the trash folder under a
// free name instead of being overwritten: it is the user's own work.
void keep_displaced_file(const Config& config, const std::string& path, const std::string& name) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  const std::string trash = join_path(config.get_text("general", "folder_trash_avis"), name);
  std::string failure;
  if (rename_file(path, trash, [&failure](const std::string& message) { failure = message; })) return;
  // No rename reaches a trash folder on another file system.
  if (move_file(path, make_unique_filename(trash))) return;
  throw std::runtime_error(failure);
}

void move_cutpoints_back(const Config& config) {
  const std::string uncut = config.get_text("general", "folder_uncut_avis");
  const std::string converted = config.get_text("general", "folder_converted_avis");
  for (const auto& name : folder_names(converted)) {
    if (!name.ends_with(".cutpoints")) continue;
    const std::string source = join_path(converted, name);
    const std::string target_name = replace_every(name, ".mkv", ".avi");
    const std::string target = join_path(uncut, target_name);
    if (same_entry(source, target)) continue;
    keep_displaced_file(config, target, target_name);
    if (Status moved = move_file(source, target); !moved) throw std::runtime_error(moved.error);
  }
}

struct Groups {
  std::vector<FilePair> no_cutlist;
  std::vector<FilePair> with_cutpoints;
  std::vector<FilePair> with_cutlist;
};

Groups pair_recordings(const std::vector<std::string>& sorted) {
  const auto listed = [&sorted](const std::string& name) {
    return std::binary_search(sorted.begin(), sorted.end(), name);
  };
  Groups groups;
  for (const auto& name : sorted) {
    if (!is_recording(name)) continue;
    if (listed(name + ".cutpoints")) {
      groups.with_cutpoints.emplace_back(name, name + ".cutpoints");
    } else if (listed(name + ".cutlist")) {
      groups.with_cutlist.emplace_back(name, name + ".cutlist");
    } else {
      bool found = false;
      for (const auto& other : sorted) {
        if (other.ends_with(".cutlist") && same_broadcast(name, other)) {
          groups.with_cutlist.emplace_back(name, other);
          found = true;
        }
      }
      if (!found) groups.no_cutlist.emplace_back(name, "");
    }
  }
  return groups;
}

}  // namespace

bool is_recording(const std::string& name) { return name.ends_with(".avi") || name.ends_with(".mp4"); }

std::string broadcast_prefix(const std::string& name) {
  const auto at = name.find(kMarker);
  return at == std::string::npos ? name + kMarker : name.substr(0, at + kMarker.size());
}

bool same_broadcast(const std::string& recording, const std::string& other) {
  return other.starts_with(broadcast_prefix(recording));
}

std::vector<FilePair> get_filelist(const Config& config, const std::string& mode) {
  move_cutpoints_back(config);
  std::vector<std::string> names = sorted_folder_names(config.get_text("general", "folder_uncut_avis"));
  Groups groups = pair_recordings(names);

  if (mode == "nocut") return groups.no_cutlist;
  if (mode == "cutpoints") return groups.with_cutpoints;
  if (mode == "cutlist") return groups.with_cutlist;
  if (mode == "all") {
    std::vector<FilePair> all = std::move(groups.no_cutlist);
    all.insert(all.end(), groups.with_cutpoints.begin(), groups.with_cutpoints.end());
    all.insert(all.end(), groups.with_cutlist.begin(), groups.with_cutlist.end());
    return all;
  }
  return {};
}

}  // namespace bw
