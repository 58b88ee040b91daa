#pragma once

namespace bw {

extern const char* const HELP_TEXT;
// Prints the help text; the dispatch ends the run with status 0 right after it.
void usage();

}  // namespace bw
