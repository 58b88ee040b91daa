#include "cutting/converted_copy.h"
#include "workflows/workflows.h"

namespace bw {

void convert(Config& config, const std::optional<std::string>& moviefile) { convert_recordings(config, moviefile); }

}  // namespace bw
