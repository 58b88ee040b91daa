#pragma once
// The scan of the uncut folder every workflow starts from: recordings paired
// with their cut-point files or cutlists by name.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame/settings.h"

namespace bw {

// (recording name, companion name); the companion is a cut-point file, a
// cutlist or empty. Plain names, no folder.
using FilePair = std::pair<std::string, std::string>;

// A recording is a name ending in ".avi" or ".mp4" (case-sensitive), as the
// service names them; which kind of recording the rest of the name tells is get_format's.
bool is_avi_recording(const std::string& name);
bool is_mp4_recording(const std::string& name);
bool is_recording(const std::string& name);

// The name up to and including its first "TVOON_DE"; a name without the
// marker gives the whole name with "TVOON_DE" appended.
std::string broadcast_prefix(const std::string& name);

// Whether `other` (a cutlist's name, say) belongs to the broadcast of `recording`.
bool same_broadcast(const std::string& recording, const std::string& other);

// A name from the command line or the terminal only ever means an entry of
// the uncut folder itself (of any kind), never a path leading elsewhere.
bool in_uncut_folder(const Config& config, const std::string& name);

// The cutlists of `recording` in a listing sorted by bytes: its own (its name
// followed by ".cutlist") alone when listed, else every cutlist of its
// broadcast in listing order.
std::vector<std::string> cutlists_of(const std::string& recording, const std::vector<std::string>& sorted_names);

// The pairs of recording and cutlist that the names of a command (cut,
// preview) mean. Both names: that one pair, whether or not the cutlist belongs
// to the recording, when both are in the uncut folder (else `missing`). A
// recording alone: it with cutlists_of in the uncut folder (none when it is
// not there). No recording name (a cutlist name alone counts as none, so does
// an empty name): get_filelist(config, "cutlist").
struct NamedPairs {
  std::vector<FilePair> pairs;
  bool missing = false;  // both names given and one of the files is not there
};
NamedPairs named_pairs(const Config& config, const std::optional<std::string>& moviefile,
                       const std::optional<std::string>& cutlistfile);

// The numbered choice of one pair of get_filelist(config, "cutlist"). None
// there: "Keine ungeschnittenen Dateien mit Cutlist gefunden.". Else the line
// `heading`, then "(1) <recording>" and so on (a recording with two cutlists
// twice), the prompt "Eingabe (Ziffer): " and, for exactly one of the numbers
// ("2", never "02" or " 2"), an empty line and the pair; for any other answer
// or the end of input the line `not_chosen`. Each message ends in an empty line.
std::optional<FilePair> choose_pair(const Config& config, const std::string& heading, const std::string& not_chosen);

// Brings cut-point files made on converted copies back into the uncut folder,
// then pairs the recordings there for the mode "nocut", "cutpoints", "cutlist"
// or "all"; any other mode gives an empty list. A folder that cannot be read
// or a file that cannot be moved throws.
std::vector<FilePair> get_filelist(const Config& config, const std::string& mode);

}  // namespace bw
