#pragma once
// The fixed texts the tool writes its generated files from, and the one way
// to fill their $name$ placeholders.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/text.h"

namespace bw {

// Nine constant texts, read by name; never instantiated.
struct Template {
  Template() = delete;

  static const std::string_view cutlist;
  static const std::string_view search_page;
  static const std::string_view indextxt;
  static const std::string_view helphtml;
  static const std::string_view searchclhtml;
  static const std::string_view livetvhtml;
  static const std::string_view ytdlmthtml;
  static const std::string_view ytdlmtsh;
  static const std::string_view webguidesktop;
};

// (placeholder with its dollar signs, value), applied one after another in
// the order given, each to the text the previous ones produced. Values go in
// as plain text, no escaping; placeholders left out stay as they are.
using Filling = std::vector<std::pair<std::string, std::string>>;
std::string fill_template(std::string_view text, const Filling& filling);

}  // namespace bw
