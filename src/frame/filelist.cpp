#include "frame/filelist.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <iostream>
#include <stdexcept>

#include "frame/files.h"
#include "frame/input.h"
#include "frame/templates.h"

namespace bw {

namespace {

namespace fs = std::filesystem;

const std::string kMarker = "TVOON_DE";


// Compares device and inode, so two different paths to one file count as the same, also through
// links. False when either path cannot be examined.
bool same_entry(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A cut-point file already at the target goes to the trash folder under a
// free name instead of being overwritten: it is the user's own work. False
// when it could not be kept aside; it then stays where it is.
bool keep_displaced_file(const Config& config, const std::string& path, const std::string& name) {
  // lstat, so that a dangling link at the target counts as something to keep.
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return true;
  const std::string trash = join_path(config.get_text("general", "folder_trash_avis"), name);
  // The empty callback silences the error message, because a failed rename still has the move
  // below to fall back on.
  if (rename_file(path, trash, [](const std::string&) {})) return true;
  // No rename reaches a trash folder on another file system.
  return static_cast<bool>(move_file(path, make_unique_filename(trash)));
}

void move_cutpoints_back(const Config& config) {
  const std::string uncut = config.get_text("general", "folder_uncut_avis");
  const std::string converted = config.get_text("general", "folder_converted_avis");
  // The names are collected before the loop starts, so moving files out of the folder does not
  // disturb the walk.
  for (const auto& name : folder_names(converted)) {
    if (!name.ends_with(".cutpoints")) continue;
    const std::string source = join_path(converted, name);
    // "film.mkv.cutpoints" becomes "film.avi.cutpoints", the name under which pair_recordings
    // looks for the companion of "film.avi".
    const std::string target_name = replace_every(name, ".mkv", ".avi");
    const std::string target = join_path(uncut, target_name);
    // When both settings lead to the same folder, source and target can be one file. Without this
    // test it would be put in the trash as its own obstacle, and the move would then find no
    // source.
    if (same_entry(source, target)) continue;
    if (!keep_displaced_file(config, target, target_name)) {
      // Both cut-point files are the user's work: neither may replace the other.
      std::cout << "Schnittpunkte " << target_name << " konnten nicht im Papierkorb abgelegt werden; " << name
                << " bleibt im Ordner der konvertierten Dateien." << std::endl;
      continue;
    }
    // A failed move ends the whole scan; files moved before it stay moved.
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
  // Looked up for every recording: only the cutlists, still in byte order.
  std::vector<std::string> cutlists_sorted;
  // copy_if keeps the order, which cutlists_of needs for its bisection.
  std::copy_if(sorted.begin(), sorted.end(), std::back_inserter(cutlists_sorted),
               [](const std::string& name) { return name.ends_with(".cutlist"); });
  Groups groups;
  for (const auto& name : sorted) {
    if (!is_recording(name)) continue;
    // A cut-point file outranks cutlists, so a recording with both is listed only with its cut
    // points. One without cut points but with two cutlists gives two pairs.
    if (listed(name + ".cutpoints")) {
      groups.with_cutpoints.emplace_back(name, name + ".cutpoints");
    } else {
      const std::vector<std::string> cutlists = cutlists_of(name, cutlists_sorted);
      for (const auto& cutlist : cutlists) groups.with_cutlist.emplace_back(name, cutlist);
      if (cutlists.empty()) groups.no_cutlist.emplace_back(name, "");
    }
  }
  return groups;
}

}  // namespace

bool in_uncut_folder(const Config& config, const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return false;
  return anything_at(join_path(config.get_text("general", "folder_uncut_avis"), name));
}

std::vector<std::string> cutlists_of(const std::string& recording, const std::vector<std::string>& sorted_names) {
  const std::string own = recording + ".cutlist";
  // An exact match ends the search, even if other cutlists of the broadcast are listed.
  if (std::binary_search(sorted_names.begin(), sorted_names.end(), own)) return {own};
  // The names that begin with the broadcast prefix stand side by side in byte
  // order: found by bisection, not by a pass over the whole listing.
  const std::string prefix = broadcast_prefix(recording);
  std::vector<std::string> cutlists;
  // For "Show_TVOON_DE.mpg.avi" the walk starts at the first name not below "Show_TVOON_DE" and
  // ends at the first that no longer begins with it. In an unsorted listing it could stop too
  // early.
  for (auto name = std::lower_bound(sorted_names.begin(), sorted_names.end(), prefix);
       name != sorted_names.end() && name->starts_with(prefix); ++name)
    if (name->ends_with(".cutlist")) cutlists.push_back(*name);
  return cutlists;
}

NamedPairs named_pairs(const Config& config, const std::optional<std::string>& moviefile,
                       const std::optional<std::string>& cutlistfile) {
  const bool movie_given = moviefile && !moviefile->empty();
  const bool cutlist_given = cutlistfile && !cutlistfile->empty();
  NamedPairs named;
  if (movie_given && cutlist_given) {
    if (in_uncut_folder(config, *moviefile) && in_uncut_folder(config, *cutlistfile))
      named.pairs.emplace_back(*moviefile, *cutlistfile);
    else
      named.missing = true;
  } else if (movie_given) {
    if (in_uncut_folder(config, *moviefile))
      for (auto& cutlist : cutlists_of(*moviefile, sorted_folder_names(config.get_text("general", "folder_uncut_avis"))))
        named.pairs.emplace_back(*moviefile, std::move(cutlist));
  } else {
    // This branch runs the full scan, including its moves of cut-point files; the two above only
    // look into the uncut folder.
    named.pairs = get_filelist(config, "cutlist");
  }
  return named;
}

std::optional<FilePair> choose_pair(const Config& config, const std::string& heading, const std::string& not_chosen) {
  const std::vector<FilePair> pairs = get_filelist(config, "cutlist");
  if (pairs.empty()) {
    std::cout << "Keine ungeschnittenen Dateien mit Cutlist gefunden.\n" << std::endl;
    return std::nullopt;
  }
  std::cout << heading << "\n\n";
  for (std::size_t i = 0; i < pairs.size(); ++i) std::cout << "(" << i + 1 << ") " << pairs[i].first << "\n";
  std::cout << std::endl;
  const std::optional<std::string> answer = input_line("Eingabe (Ziffer): ");
  // No answer, at the end of input, skips the loop and reaches the not_chosen message.
  for (std::size_t i = 0; answer && i < pairs.size(); ++i) {
    // Comparing texts needs no parsing, so letters or a number too large for any integer simply
    // match nothing.
    if (*answer == std::to_string(i + 1)) {
      std::cout << std::endl;
      return pairs[i];
    }
  }
  std::cout << not_chosen << "\n" << std::endl;
  return std::nullopt;
}

bool is_avi_recording(const std::string& name) { return name.ends_with(".avi"); }
bool is_mp4_recording(const std::string& name) { return name.ends_with(".mp4"); }
bool is_recording(const std::string& name) { return is_avi_recording(name) || is_mp4_recording(name); }

std::string broadcast_prefix(const std::string& name) {
  const auto at = name.find(kMarker);
  return at == std::string::npos ? name + kMarker : name.substr(0, at + kMarker.size());
}

bool same_broadcast(const std::string& recording, const std::string& other) {
  return other.starts_with(broadcast_prefix(recording));
}

std::vector<FilePair> get_filelist(const Config& config, const std::string& mode) {
  // Has to come before the listing, or files brought back would be missed until the next scan. It
  // runs for an unknown mode as well.
  move_cutpoints_back(config);
  std::vector<std::string> names = sorted_folder_names(config.get_text("general", "folder_uncut_avis"));
  Groups groups = pair_recordings(names);

  if (mode == "nocut") return groups.no_cutlist;
  if (mode == "cutpoints") return groups.with_cutpoints;
  if (mode == "cutlist") return groups.with_cutlist;
  if (mode == "all") {
    // The groups are joined in a fixed order: recordings without companion, then those with cut
    // points, then those with cutlists.
    std::vector<FilePair> all = std::move(groups.no_cutlist);
    all.insert(all.end(), groups.with_cutpoints.begin(), groups.with_cutpoints.end());
    all.insert(all.end(), groups.with_cutlist.begin(), groups.with_cutlist.end());
    return all;
  }
  return {};
}

}  // namespace bw
