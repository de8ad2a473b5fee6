// mapping.cpp - MAPPING: the buffer against the file it was read from.
#include "mox.h"

namespace mox {

} // namespace mox
