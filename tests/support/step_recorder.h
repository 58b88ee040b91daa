#pragma once
// A command table that only writes down which steps ran, in order ("a; b; "),
// with the arguments and the one setting the options tests look at.
#include <functional>
#include <string>

#include "app/commands.h"

namespace bw::test {

struct StepRecorder {
  std::string trace;
  std::function<void(Config&)> on_init;  // lets a test make the dialogue change a setting

  Commands commands();
};

}  // namespace bw::test
