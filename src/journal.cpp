// journal.cpp - JOURNAL: the rollback journal of writes in place.
// (Placeholder until the journal lands: nothing is written in place.)
#include "mox.h"

#include <cerrno>

namespace mox {

bool journal_write(const char* fname, int, const uint8_t*, int64_t, const std::vector<ByteRange>&,
                   std::string& failed) {
    failed = journal_path(fname);
    errno = ENOSYS;
    return false;
}

JournalFound journal_recover(const char*, bool, std::string& path, JournalOverlay*) {
    path.clear();
    return JournalFound::NONE;
}

std::string journal_path(const char* fname) { return std::string(fname) + ".mox-journal"; }

void journal_reset() {}

} // namespace mox
