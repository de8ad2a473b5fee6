// fault_seam.cpp - the shared pieces of the fault-injection tests (fault_seam.h).
#include "fault_seam.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace seam {

// Turns a chosen Fault into the return value and errno of a failed system call, and tells which
// opens would add a name to the working directory. The names here must stay in CallKind order.
const char* const CALL_NAME[] = {"open",   "read",   "write",  "close",  "fsync",     "rename",
                                 "access", "pread",  "pwrite", "ftruncate", "unlink", "fchmod",
                                 "fchown", "flock",  "fsetxattr", "fremovexattr"};

int fail(const Fault& f) {
    errno = f.kind == F_EINTR ? EINTR : f.err;
    return -1;
}

long transfer_fault(const Fault& f, unsigned long& n) {
    switch (f.kind) {
    case F_SHORT:
        // The cut goes back through the reference, so the transfer that follows must use the new
        // n: 7 becomes 3, 1 stays 1.
        n = std::max(1ul, n / 2);
        return GO_ON;
    case F_NOTHING:
        return 0;
    case F_ERROR:
    case F_EINTR:
        break;
    }
    return fail(f);
}

bool new_file_here(const char* path, int flags) {
    return (flags & O_CREAT) && !std::strchr(path, '/') && ::access(path, F_OK) != 0;
}

bool exclusive_here(const char* path, int flags) { return (flags & O_EXCL) && !std::strchr(path, '/'); }

int open_no_new_here(const char* path, int flags, int mode) {
    if (new_file_here(path, flags)) {
        // Set after the access check, which leaves its own errno.
        errno = EACCES;
        return -1;
    }
    return ::open(path, flags, mode);
}

} // namespace seam
