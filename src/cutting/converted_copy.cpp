#include "cutting/converted_copy.h"

#include <algorithm>
#include <iostream>

#include "frame/filelist.h"
#include "frame/files.h"
#include "frame/process.h"
#include "frame/text.h"

namespace bw {

std::string converted_name(const std::string& recording) { return replace_every(recording, ".avi", ".mkv"); }

std::optional<std::string> converted_copy_path(const std::string& convdir, const std::string& recording) {
  if (is_avi_recording(recording)) return join_path(convdir, converted_name(recording));
  if (is_mp4_recording(recording)) return join_path(convdir, replace_every(recording, ".mp4", ".mkv"));
  return std::nullopt;
}

std::string converted_source_path(const std::string& filename, const std::string& uncut_folder,
                                  const std::string& converted_folder) {
  return converted_name(replace_every(filename, uncut_folder, converted_folder));
}

std::vector<std::string> recordings_to_convert(const Config& config, const std::optional<std::string>& moviefile) {
  // Listed once at the start of a run; copies made during the run do not count.
  const std::vector<std::string> converted = sorted_folder_names(config.get_text("general", "folder_converted_avis"));
  const auto wanted = [&](const std::string& name) {
    return is_avi_recording(name) && !std::binary_search(converted.begin(), converted.end(), converted_name(name));
  };

  std::vector<std::string> names;
  if (moviefile && !moviefile->empty()) {
    // "../x.avi" would write its copy outside the converted folder, over whatever is there.
    if (in_uncut_folder(config, *moviefile) && wanted(*moviefile)) names.push_back(*moviefile);
    return names;
  }
  for (const auto& [recording, companion] : get_filelist(config, "all")) {
    if (wanted(recording)) names.push_back(recording);
  }
  return names;
}

void convert_recordings(const Config& config, const std::optional<std::string>& moviefile) {
  const std::string uncut = config.get_text("general", "folder_uncut_avis");
  const std::string converted = config.get_text("general", "folder_converted_avis");
  const std::vector<std::string> names = recordings_to_convert(config, moviefile);
  if (names.empty()) std::cout << "Keine Datei(en) zum Konvertieren gefunden." << std::endl;

  for (const std::string& name : names) {
    // Written under a temporary name: a copy cut short (a full disk, a stop) must
    // never pass for the converted copy that a cut takes as its source.
    const std::string target = join_path(converted, converted_name(name));
    const std::string partial = target + ".part";
    SpawnOptions options;
    options.env_set = utf8_c_locale();
    auto muxer = ChildProcess::spawn({"mkvmerge", "-q", "-o", partial, join_path(uncut, name)}, options);
    if (!muxer) {
      std::cout << "Fehler beim Konvertieren!" << std::endl;
      continue;
    }
    std::cout << "Konvertiere: " << name << std::endl;
    if (muxer->wait() != 0 || !rename_file(partial, target)) {
      if (is_regular_file(partial)) remove_file(partial);
      std::cout << "Fehler beim Konvertieren!" << std::endl;
    }
  }
  std::cout << std::endl;
}

}  // namespace bw
