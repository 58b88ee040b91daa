#pragma once
// Program-wide state shared by the commands of one run (and the letters of one menu run).
#include <string>
#include <vector>

namespace bw {

struct CutVideo {
  std::string cut_path;      // full path of the cut file, after any renaming
  std::string recording;     // recording's file name in the uncut folder
  std::string cutlist;       // cutlist's file name in the uncut folder
};

extern std::string homedir;
extern std::vector<CutVideo> cutvideos;
extern const char* const VLC_DEFAULT_SERVICE;  // "org.mpris.MediaPlayer2.vlc"
extern std::string vlcservice;

}  // namespace bw
