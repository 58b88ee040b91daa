#include "setup/dialogue.h"

#include <array>
#include <utility>

namespace bw {

std::optional<std::string> Init::main(const std::optional<std::string>& setting) {
  using Step = void (Init::*)();
  static const std::array<std::pair<const char*, Step>, 6> steps{{
      {"paths", &Init::setpaths},
      {"otr", &Init::setotr},
      {"cutlist", &Init::setcutlist},
      {"options", &Init::setoptions},
      {"threads", &Init::setthreads},
      {"webgui", &Init::setwebgui},
  }};
  if (!setting || setting->empty()) {
    // Every step in the dialogue's order; stop after the first that set a message.
    static const std::array<Step, 6> order{&Init::setpaths,   &Init::setotr,     &Init::setcutlist,
                                           &Init::setoptions, &Init::setthreads, &Init::setwebgui};
    for (Step step : order) {
      (this->*step)();
      if (!msg.empty()) return msg;
    }
    return std::nullopt;
  }
  for (const auto& [word, step] : steps) {
    if (*setting == word) {
      (this->*step)();
      return msg;
    }
  }
  return std::string("Unbekannter Parameter");
}

// Placeholders until the dialogue's steps are built.
void Init::setpaths() {}
void Init::setotr() {}
void Init::setcutlist() {}
void Init::setoptions() {}
void Init::setthreads() {}
void Init::setwebgui() {}

}  // namespace bw
