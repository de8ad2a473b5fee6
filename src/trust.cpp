// trust.cpp - TRUST: start-up scripts of the current directory run only
// with the user's word.
#include "mox.h"

namespace mox {

void trust_reset() {}

} // namespace mox
