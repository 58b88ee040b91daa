#include "frame/menu.h"

namespace bw {

// Placeholder until the letter menu is built.
void menu(Config&, const Commands&) {}

}  // namespace bw
