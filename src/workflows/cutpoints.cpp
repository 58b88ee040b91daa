#include "workflows/workflows.h"

namespace bw {

// Placeholder until cut points are turned into cutlists.
void convert_cutpoints(Config&) {}

}  // namespace bw
