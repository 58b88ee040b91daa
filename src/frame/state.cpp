/*
 * Defines the run's shared globals once, with vlcservice starting at its default name.
 */
#include "frame/state.h"

namespace bw {

std::string homedir;
std::vector<CutVideo> cutvideos;
const char* const VLC_DEFAULT_SERVICE = "org.mpris.MediaPlayer2.vlc";
std::string vlcservice = VLC_DEFAULT_SERVICE;

}  // namespace bw
