#include "workflows/workflows.h"

namespace bw {

// Placeholder until the collecting of downloads is built.
void copycutlists(Config&) {}

}  // namespace bw
