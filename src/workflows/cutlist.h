#pragma once
// The reader of a cutlist file: its informational fields and its parts.
#include <optional>
#include <string>

#include "cutting/cutlist.h"

namespace bw {

// Fills the informational fields, each on its own: a missing or unreadable
// value keeps its initial one. Only a file that cannot be read or parsed is
// reported (printed, never passed on), and then nothing is filled.
void read_cutlist_info(Cutlist& cutlist);
// Appends the parts; nothing on success, else a text beginning "Fehler in Cutlist: ".
std::optional<std::string> read_cutlist_parts(Cutlist& cutlist);
// A value as UTF-8: valid UTF-8 stays, anything else is taken as Latin-1.
std::string cutlist_text_as_utf8(const std::string& string);

}  // namespace bw
