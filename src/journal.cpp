// journal.cpp - JOURNAL: the rollback journal of writes in place.
#include "mox.h"

namespace mox {

void journal_reset() {}

} // namespace mox
