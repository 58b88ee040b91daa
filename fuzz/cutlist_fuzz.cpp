// Feeds arbitrary bytes to the INI reader and, through a file, to both
// cutlist readers. Besides crashes it stops on a broken promise of the readers.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "frame/number_text.h"
#include "fuzz/scratch_file.h"
#include "workflows/cutlist.h"
#include "workflows/ini.h"

namespace {

const char* const KEYS[][2] = {
    {"General", "NoOfCuts"}, {"General", "ApplyToFile"}, {"Info", "Author"}, {"Info", "UserComment"},
    {"DEFAULT", "a"},        {"Cut0", "Start"},          {"Cut0", "DurationFrames"}, {"a", "a"},
};

// Valid UTF-8 is what the recoding leaves unchanged.
bool valid_utf8(const std::string& text) { return bw::cutlist_text_as_utf8(text) == text; }

const std::string& scratch_file() {
  // The readers print their complaints; the run only needs its own report.
  static const bool silenced = std::freopen("/dev/null", "w", stdout) != nullptr;
  (void)silenced;
  return bw::fuzz::scratch_path(".cutlist");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  bw::IniReader ini;
  (void)ini.read_text(text, "fuzz");
  for (const auto& key : KEYS) {
    (void)ini.has_option(key[0], key[1]);
    bw::Result<std::string> value = ini.get(key[0], key[1]);
    if (value) {
      (void)bw::parse_decimal(*value);
      (void)bw::parse_whole(*value);
      if (!valid_utf8(bw::cutlist_text_as_utf8(*value))) std::abort();
    }
  }

  {
    std::ofstream file(scratch_file(), std::ios::binary | std::ios::trunc);
    file << text;
  }
  bw::Cutlist cutlist(scratch_file());
  bw::read_cutlist_info(cutlist);
  std::optional<std::string> result = bw::read_cutlist_parts(cutlist);
  if (result && result->rfind("Fehler in Cutlist: ", 0) != 0) std::abort();
  // The two lists stay in step whenever frames are given.
  if (!cutlist.cuts_frames.empty() && cutlist.cuts_frames.size() != cutlist.cuts_seconds.size()) std::abort();
  for (const std::string* field : {&cutlist.author, &cutlist.usercomment, &cutlist.filename_original})
    if (!valid_utf8(*field)) std::abort();
  return 0;
}
