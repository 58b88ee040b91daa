#include "workflows/workflows.h"

namespace bw {

// Placeholder until the convert run is built.
void convert(Config&, const std::optional<std::string>&) {}

}  // namespace bw
