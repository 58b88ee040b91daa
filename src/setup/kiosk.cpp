/*
 * Builds file-system paths for the kiosk browser by putting an optional root from the environment
 * before its fixed paths.
 */
#include "setup/kiosk.h"

#include <cstdlib>

#include "frame/files.h"

namespace bw {

namespace {

const std::string& test_root() {
  static const std::string root = [] {
    const char* value = std::getenv("BRAMWELDER_TEST_KIOSK_ROOT");
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    return std::string(value ? value : "");
  }();
  return root;
}

}  // namespace

std::string kiosk_path(std::string_view fixed_path) { return test_root() + std::string(fixed_path); }

std::string kiosk_program() { return kiosk_path(Kiosk::PROGRAM); }

bool kiosk_installed() { return path_exists(kiosk_program()); }

std::string kiosk_share_file(std::string_view name) {
  return kiosk_path(Kiosk::SHARE_FOLDER) + std::string(name);
}

}  // namespace bw
