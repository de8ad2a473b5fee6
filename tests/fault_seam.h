// fault_seam.h - what the tests of failures at the file I/O seam share.
//
// The tests that put their own calls into mox::io (test_fault, test_journal,
// test_crash, test_dosio_files, test_safe_writes) name the seam's calls,
// make a call fail in one of a few ways, number the calls to pick the one
// that fails or the one the process dies before, and play a directory that
// takes no new file.  Those pieces are here; what each test counts as a
// target, which faults it tries and what it expects after them stay in its
// own file.
#pragma once

#include <csignal>
#include <string>
#include <unistd.h>
#include <vector>

namespace seam {

// The calls of the io table that a test fails, and their names.
enum CallKind {
    C_OPEN, C_READ, C_WRITE, C_CLOSE, C_FSYNC, C_RENAME, C_ACCESS, C_PREAD, C_PWRITE, C_FTRUNCATE,
    C_UNLINK, C_FCHMOD, C_FCHOWN, C_FLOCK, C_FSETXATTR, C_FREMOVEXATTR
};
extern const char* const CALL_NAME[];  // indexed by CallKind

// A way a call fails: an error (errno err), a transfer cut to half, a
// write that writes nothing, or EINTR; `what` names it in a trace.
enum FaultKind { F_ERROR, F_SHORT, F_NOTHING, F_EINTR };
struct Fault {
    FaultKind kind;
    int err;
    const char* what;
};

// -1 with errno set: the fault's err, EINTR for F_EINTR.
int fail(const Fault& f);

// The return of transfer_fault when the call is to go ahead.
constexpr long GO_ON = -2;

// The fault of a read or write of n bytes: GO_ON with n cut to half (at
// least one byte) for a short transfer, 0 for a write that writes nothing,
// otherwise -1 with errno (fail).
long transfer_fault(const Fault& f, unsigned long& n);

// The calls through the seam as they are made, numbered from 1: the one
// numbered fail_at is to fail, and the process dies (SIGKILL) just before
// the one numbered kill_at is made; 0 in either, none.  Entry is what a
// test keeps of a call (its kind, and what it acted on).
template <class Entry>
struct CallLog {
    std::vector<Entry> log;   // every call so far, in order
    int fail_at = 0;          // the call that fails
    int kill_at = 0;          // the call the process dies before
    int failed = 0;           // calls made to fail so far (a test sees that its fault came)

    // Logs a call, dying first when it is call kill_at; true when it is call fail_at.
    bool record(const Entry& e) {
        log.push_back(e);
        const int n = static_cast<int>(log.size());
        if (n == kill_at) ::kill(::getpid(), SIGKILL);
        const bool fail = fail_at > 0 && n == fail_at;
        failed += fail;
        return fail;
    }
};

// Whether an open would create a new file in the working directory (a name
// without a slash that is not there yet): a directory the user may not
// write refuses it.
bool new_file_here(const char* path, int flags);

// Whether an open is an exclusive create in the working directory, as the
// temporary file of a replace and a journal beside the file are.
bool exclusive_here(const char* path, int flags);

// open, refusing (EACCES) what new_file_here names: for io.open.
int open_no_new_here(const char* path, int flags, int mode);

} // namespace seam
