/*
 * Binds each step of Commands to the subsystem function of the same name, for callers that hand in
 * no table of their own.
 */
#include "app/commands.h"

#include "app/options.h"
#include "frame/trash.h"
#include "playback/playback.h"
#include "setup/webgui.h"
#include "workflows/workflows.h"

namespace bw {

const Commands& real_commands() {
  // Entries match the fields of Commands by position. Steps such as decode and cutsel share a
  // signature, so swapping them would still compile and run the wrong step.
  static const Commands table{
      [](Config& c) { copycutlists(c); },
      [](Config& c) { decode(c); },
      [](Config& c, const OptText& file) { convert(c, file); },
      [](Config& c) { convert_cutpoints(c); },
      [](Config& c, const OptText& file, const OptText& list) { cut(c, file, list); },
      [](Config& c) { cutsel(c); },
      [](Config& c, bool interactive) { search(c, interactive); },
      [](Config& c, const OptText& file, const OptText& list, bool forced) { preview(c, file, list, forced); },
      [](Config& c) { previewsel(c); },
      [](Config& c) { playvideos(c); },
      [](Config& c) { create_webgui(c); },
      [](Config& c, const OptText& section) { init(c, section); },
      [](Config& c) { emptytrash(c); },
  };
  return table;
}

}  // namespace bw
