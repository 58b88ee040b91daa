#pragma once
// The steps that the dispatch and the letter menu run. The real table calls
// the subsystems; tests hand in recorders to watch the order of the steps.
#include <functional>
#include <optional>
#include <string>

#include "frame/settings.h"

namespace bw {

using OptText = std::optional<std::string>;

struct Commands {
  std::function<void(Config&)> copycutlists;
  std::function<void(Config&)> decode;
  std::function<void(Config&, const OptText&)> convert;
  std::function<void(Config&)> convert_cutpoints;
  std::function<void(Config&, const OptText&, const OptText&)> cut;
  std::function<void(Config&)> cutsel;
  std::function<void(Config&, bool)> search;
  std::function<void(Config&, const OptText&, const OptText&, bool)> preview;
  std::function<void(Config&)> previewsel;
  std::function<void(Config&)> playvideos;
  std::function<void(Config&)> create_webgui;
  std::function<void(Config&, const OptText&)> init;
  std::function<void(Config&)> emptytrash;
};

// The table that runs the real subsystems.
const Commands& real_commands();

}  // namespace bw
