/*
 * Prepares the settings that the steps rely on. set_options turns option words into values of the
 * Config it is given, checkpaths tells start_up whether the folder step is needed, and init runs
 * the dialogue and writes the result to the settings file under homedir.
 */
#include "app/options.h"


#include <iostream>

#include "frame/state.h"
#include "setup/dialogue.h"
#include "frame/files.h"

namespace bw {

void set_options(Config& config, const std::vector<std::string>& options) {
  // Words apply in order, so the last of two opposites wins: "-m -s" ends with single_threaded
  // true and single_threaded_automatic false. Both keys are set each time to keep them opposite.
  for (const auto& option : options) {
    if (option == "-m") {
      config.setvalue("rezovedazuriz", "single_threaded", false);
      config.setvalue("rezovedazuriz", "single_threaded_automatic", true);
    } else if (option == "-s") {
      config.setvalue("rezovedazuriz", "single_threaded", true);
      config.setvalue("rezovedazuriz", "single_threaded_automatic", false);
    } else if (option == "-l") {
      config.setvalue("general", "delete_otrkeys", true);
    } else if (option == "-a") {
      config.setvalue("general", "play_cut_videos", true);
    } else if (option == "-r") {
      config.setvalue("general", "rename_cut", true);
    } else if (option == "-v") {
      config.setvalue("general", "preview_cuts", true);
    }
  }
}

bool checkpaths(const Config& config) {
  const std::string folders[] = {
      join_path(config.get_text("general", "folder_otr"), "mediathek"),
      config.get_text("rezovedazuriz", "workingdir"),
      config.get_text("general", "folder_cut_avis"),
      config.get_text("general", "folder_new_otrkeys"),
      config.get_text("general", "folder_trash_avis"),
      config.get_text("general", "folder_uncut_avis"),
      config.get_text("general", "folder_converted_avis"),
      config.get_text("general", "folder_uploads"),
  };
  // One missing folder is enough for false.
  for (const auto& folder : folders)
    if (!is_folder(folder)) return false;
  return true;
}

void init(Config& config, const std::optional<std::string>& setting) {
  Init dialogue(config);
  const std::optional<std::string> msg = dialogue.main(setting);
  // An empty message counts as success, just like none, and leads on to the save.
  if (msg && !msg->empty()) {
    std::cout << *msg << std::endl;
    return;
  }
  config.save(settings_path(homedir));
}

}  // namespace bw
