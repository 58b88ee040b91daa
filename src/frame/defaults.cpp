// The built-in defaults of every setting.
#include "frame/settings.h"

namespace bw {

// The single source of this address: the default of the "server" setting and the helpers below all
// derive from it.
const char* const DEFAULT_CUTLIST_SERVER = "https://cutlists.example.net/";

// Cuts the address down to the part between "://" and the next slash; a port would stay in. The
// scheme has to go first, or the search for a slash would stop at the two inside "://".
std::string default_cutlist_server_host() {
  std::string url = DEFAULT_CUTLIST_SERVER;
  const auto scheme = url.find("://");
  if (scheme != std::string::npos) url.erase(0, scheme + 3);
  const auto slash = url.find('/');
  if (slash != std::string::npos) url.erase(slash);
  return url;
}

// Drops all slashes at the end and keeps those further in: "host/a//" gives "host/a". Text that is
// empty or made of slashes alone gives an empty string.
std::string cutlist_server_address(const std::string& server) {
  const auto end = server.find_last_not_of('/');
  return end == std::string::npos ? std::string{} : server.substr(0, end + 1);
}

// Both sides are trimmed, so a closing slash makes no difference. The rest is compared byte for
// byte: another scheme or other capitals count as another server.
bool is_default_cutlist_server(const std::string& server) {
  return cutlist_server_address(server) == cutlist_server_address(DEFAULT_CUTLIST_SERVER);
}

std::string default_cutlist_server_address() {
  return cutlist_server_address(DEFAULT_CUTLIST_SERVER);
}

Map default_settings() {
  // Keyed by the role a program plays, with its command name as the value. "decoder" is the one
  // entry where the two differ.
  Map programs{
      {"ffmpeg", "ffmpeg"},
      {"mkvmerge", "mkvmerge"},
      {"ffmsindex", "ffmsindex"},
      {"ffprobe", "ffprobe"},
      {"mediainfo", "mediainfo"},
      {"x264", "x264"},
      {"decoder", "vaultsieve"},
      {"wget", "wget"},
      {"sox", "sox"},
  };

  // Ends up in the section "rezovedazuriz", the lower-case form of the value that cut_avis_by and
  // cut_hqs_by hold below. The x264_*_string entries are written as x264 command-line switches,
  // the ffmpeg_*_x264_options as key=value pairs joined by colons, so text cannot be copied from
  // one kind to the other unchanged.
  Map cutter{
      {"workingdir", "/home/pi/otr/tmp"},
      {"encoder_engine", "x264"},
      {"single_threaded", true},
      {"single_threaded_automatic", false},
      {"remux_to_mp4", false},
      {"normalize_audio", false},
      {"first_audio_stream", "originale MP3 Spur kopieren"},
      {"second_audio_stream", "originale AC3 Spur kopieren"},
      {"x264_mp4_string", "--force-cfr --trellis 0 --preset veryfast"},
      {"x264_hq_string", "--tune film --direct auto --force-cfr --rc-lookahead 60 --b-adapt 2 --aq-mode 2 --weightp 0"},
      {"x264_hd_string", "--tune film --direct auto --force-cfr --rc-lookahead 60 --b-adapt 2 --weightp 0"},
      {"x264_newhd_string", "--tune film --pic-struct --preset veryfast --no-scenecut --sps-id 1 --stitchable"},
      {"ffmpeg_mp4_x264_options", "crf=23:force-cfr=1:trellis=0"},
      {"ffmpeg_hq_x264_options",
       "crf=23:deblock=-1/-1:psy-rd=1/0.15:direct=auto:force-cfr=1:b-adapt=2:rc-lookahead=60:weightp=0"},
      {"ffmpeg_hd_x264_options",
       "crf=23:deblock=-1/-1:psy-rd=1/0.15:direct=auto:force-cfr=1:b-adapt=2:rc-lookahead=60:weightp=0:aq-mode=2"},
      {"ffmpeg_avi_mpeg4_options", "-c:v mpeg4 -vtag DX50 -qscale:v 5 -g 300 -f avi"},
  };

  // The kind of each literal matters: cutlist_rating is the text "0", while preview_delay is the
  // number 15 and the switches are booleans. The file list looks up folder_uncut_avis,
  // folder_converted_avis and folder_trash_avis by exactly these names.
  Map general{
      // folders
      {"folder_otr", "/home/pi/otr"},
      {"folder_new_otrkeys", "/home/pi/Downloads"},
      {"folder_uncut_avis", "/home/pi/otr/decoded"},
      {"folder_cut_avis", "/home/pi/otr/cut"},
      {"folder_trash_avis", "/home/pi/otr/trash"},
      {"folder_converted_avis", "/home/pi/otr/converted"},
      {"folder_uploads", "/home/pi/otr/upload"},
      // workflow switches and the player
      {"delete_otrkeys", true},
      {"convert_after_decode", false},
      {"preview_cuts", false},
      {"play_cut_videos", true},
      {"rename_cut", true},
      {"preview_delay", 15},
      {"cut_player", "mplayer"},
      // cutlists and the recording-service account
      {"server", DEFAULT_CUTLIST_SERVER},
      {"cutlist_username", ""},
      {"cutlist_rating", "0"},
      {"cutlist_comment", "Geschnitten mit bramwelder"},
      {"cutlist_hash", "7c1f2d8a5b0c9e4f6a3d1b7c2e8f0a5d"},
      {"email", ""},
      {"password", ""},
      // browsers and the web front end
      {"browsers", Value::text_list({"/usr/bin/brovik", "/usr/bin/vivaldi", "/usr/bin/firefox",
                                     "/usr/bin/chromium-browser"})},
      {"otr_browser", ""},
      {"webgui_size", "normal"},
      {"webgui_bgcolor", "wei\xc3\x9f"},
      {"webgui_startpage", "Nichts"},
      {"webgui_alwayswait", true},
      {"webgui_openinbrowser", true},
      {"webgui_ytdloptions", "-f best"},
      {"webgui_ytdlusevlc", false},
      {"webgui_ytdlpreset", ""},
      {"webgui_ytdlformat", "mp4/best"},
      // the cutting-program choice
      {"cut_avis_by", "RezovEDAzuriz"},
      {"cut_hqs_by", "RezovEDAzuriz"},
      // kept for old settings files; nothing reads them
      {"cut_action", 0},
      {"choose_cutlists_by", 1},
      {"delete_cutlists", false},
      {"merge_ac3s", true},
      {"merge_ac3s_by", "mkvmerge"},
  };

  // The sections are moved into the result, so the local maps must not be used after this. Each
  // call builds a new map, and a caller may change its copy without touching the defaults of
  // another.
  return Map{
      {"programs", Value(std::move(programs))},
      {"rezovedazuriz", Value(std::move(cutter))},
      {"general", Value(std::move(general))},
  };
}

}  // namespace bw
