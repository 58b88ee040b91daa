#include "workflows/workflows.h"

namespace bw {

// Placeholder until the cutlist search page is built.
void search(Config&, bool) {}

}  // namespace bw
