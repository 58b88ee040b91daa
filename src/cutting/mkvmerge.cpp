#include "cutting/mkvmerge.h"

namespace bw {

std::vector<std::string> mkvmerge_command(const std::string& mkvmerge, const std::vector<std::string>& words,
                                          const std::vector<std::string>& in_front) {
  std::vector<std::string> argv{mkvmerge};
  argv.insert(argv.end(), in_front.begin(), in_front.end());
  argv.insert(argv.end(), {"--ui-language", "en_US"});
  argv.insert(argv.end(), words.begin(), words.end());
  return argv;
}

std::string without_plus(const std::string& entry) {
  const auto first = entry.find_first_not_of('+');
  return first == std::string::npos ? std::string() : entry.substr(first);
}

}  // namespace bw
