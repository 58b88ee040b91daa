#include "frame/trash.h"

namespace bw {

// Placeholder until the trash emptying is built.
void emptytrash(Config&) {}

}  // namespace bw
