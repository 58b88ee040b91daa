#include "workflows/workflows.h"

namespace bw {

// Placeholders until the cut run and the selection are built.
void cut(Config&, const std::optional<std::string>&, const std::optional<std::string>&) {}
void cutsel(Config&) {}

}  // namespace bw
