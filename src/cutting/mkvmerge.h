#pragma once
// What every mkvmerge run shares: its messages in English, which is what is read
// of them, and which exit statuses count as done.
#include <string>
#include <vector>

namespace bw {

// mkvmerge ends with 0, or with 1 when it only warned.
inline bool mkvmerge_ended_well(int status) { return status == 0 || status == 1; }

// The file of a join list's entry: "+name" appends it to the one before.
std::string without_plus(const std::string& entry);

// {mkvmerge, in_front..., "--ui-language", "en_US", words...}
std::vector<std::string> mkvmerge_command(const std::string& mkvmerge, const std::vector<std::string>& words,
                                          const std::vector<std::string>& in_front = {});

}  // namespace bw
