#include "workflows/workflows.h"

namespace bw {

// Placeholder until the decode run is built.
void decode(Config&) {}

}  // namespace bw
