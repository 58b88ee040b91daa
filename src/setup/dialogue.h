#pragma once
// The interactive settings dialogue.
#include <optional>
#include <string>

#include "frame/settings.h"

namespace bw {

class Init {
 public:
  explicit Init(Config& config) : config(config) {}
  // Runs every step (no setting or an empty one) or the named step; returns
  // the message a step set, or nothing.
  std::optional<std::string> main(const std::optional<std::string>& setting = std::nullopt);

  Config& config;
  std::string msg;  // only the folder step sets it

 private:
  void setpaths();
  void setotr();
  void setcutlist();
  void setoptions();
  void setthreads();
  void setwebgui();
};

}  // namespace bw
