/*
 * Gives out a command table whose entries do no work but append their name and arguments to one
 * string, so that a test can compare a whole sequence at once. The entries keep a pointer to the
 * recorder, which must therefore outlive the table and stay in its place.
 */
#include "support/step_recorder.h"

namespace bw::test {

namespace {
std::string show(const OptText& t) { return t ? *t : "-"; }
}  // namespace

Commands StepRecorder::commands() {
  auto note = [this](const std::string& s) { trace += s + "; "; };
  return Commands{
      [=](Config&) { note("copycutlists"); },
      [=](Config&) { note("decode"); },
      [=](Config&, const OptText& f) { note("convert " + show(f)); },
      [=](Config&) { note("convert_cutpoints"); },
      [=](Config& c, const OptText& f, const OptText& l) {
        // With only the first argument given and previews on, this notes "cut a.avi - +v; ".
        note("cut " + show(f) + " " + show(l) + (c.get_bool("general", "preview_cuts") ? " +v" : ""));
      },
      [=](Config&) { note("cutsel"); },
      [=](Config&, bool interactive) { note(interactive ? "search interactive" : "search"); },
      [=](Config&, const OptText& f, const OptText& l, bool forced) {
        note("preview " + show(f) + " " + show(l) + (forced ? " forced" : ""));
      },
      [=](Config&) { note("previewsel"); },
      [=](Config&) { note("playvideos"); },
      [=](Config&) { note("create_webgui"); },
      [=](Config& c, const OptText& s) {
        note("init " + show(s));
        if (on_init) on_init(c);
      },
      [=](Config&) { note("emptytrash"); },
  };
}

}  // namespace bw::test
