// test_crash.cpp - a save killed at every system call, then the file opened
// again.
//
// Each kind of save runs in a child process whose `io` table counts the
// calls and kills the process (SIGKILL) just before call k, for every k
// from the first call to one past the last.  Then the parent opens the
// file in a fresh editor, which acts on what the kill left behind (a
// journal is rolled back, a temporary file is reported), and the file must
// be its old content or its new one, byte for byte: never a mixture, never
// cut short.  The targets that cannot be replaced through a new file (hard
// links, a group a new file cannot get, a directory that takes no new
// file) go through the journal here.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "con_mem.h"
#include "fault_seam.h"
#include "harness.h"
#include "mox.h"

using namespace mox;
using namespace seam;

namespace {

// ---------------------------------------------------------------------------
// The killing io table
// ---------------------------------------------------------------------------

CallLog<CallKind> killer;  // the calls made so far, and the one the process dies before
bool no_new_here = false;  // the working directory takes no new file
bool chown_fails = false;  // a new file cannot be given the old one's group

void count(CallKind k) { killer.record(k); }

int k_open(const char* p, int flags, int mode) {
    count(C_OPEN);
    if (no_new_here && new_file_here(p, flags)) {
        errno = EACCES;
        return -1;
    }
    return ::open(p, flags, mode);
}
long k_read(int fd, void* b, unsigned long n) { return count(C_READ), ::read(fd, b, n); }
long k_write(int fd, const void* b, unsigned long n) { return count(C_WRITE), ::write(fd, b, n); }
int k_close(int fd) { return count(C_CLOSE), ::close(fd); }
int k_fsync(int fd) { return count(C_FSYNC), ::fsync(fd); }
int k_rename(const char* a, const char* b) { return count(C_RENAME), ::rename(a, b); }
int k_access(const char* p, int m) { return count(C_ACCESS), ::access(p, m); }
long k_pread(int fd, void* b, unsigned long n, int64_t o) { return count(C_PREAD), ::pread(fd, b, n, o); }
long k_pwrite(int fd, const void* b, unsigned long n, int64_t o) { return count(C_PWRITE), ::pwrite(fd, b, n, o); }
int k_ftruncate(int fd, int64_t n) { return count(C_FTRUNCATE), ::ftruncate(fd, n); }
int k_unlink(const char* p) { return count(C_UNLINK), ::unlink(p); }
int k_fchmod(int fd, unsigned m) { return count(C_FCHMOD), ::fchmod(fd, m); }
int k_fchown(int fd, unsigned u, unsigned g) {
    count(C_FCHOWN);
    if (chown_fails) {
        errno = EPERM;
        return -1;
    }
    return ::fchown(fd, u, g);
}
int k_flock(int fd, int op) { return count(C_FLOCK), ::flock(fd, op); }
int k_fsetxattr(int fd, const char* a, const void* v, unsigned long n) {
    return count(C_FSETXATTR), ::fsetxattr(fd, a, v, n, 0);
}
int k_fremovexattr(int fd, const char* a) { return count(C_FREMOVEXATTR), ::fremovexattr(fd, a); }

void install_killer(long at) {
    killer = {};
    killer.kill_at = static_cast<int>(at);
    io = IoCalls{k_open,  k_read,  k_write,  k_close,     k_fsync,  k_rename, k_access,    k_pread,
                 k_pwrite, k_ftruncate, k_unlink, k_fchmod, k_fchown, k_flock, k_fsetxattr, k_fremovexattr};
}

// ---------------------------------------------------------------------------
// The saves
// ---------------------------------------------------------------------------

// Several transfer pieces, and more than one page of the journal.
const size_t SIZE = static_cast<size_t>(2 * IO_PIECE + 4099);
const std::string OLD = some_bytes(SIZE, 1);
const std::string NEW = some_bytes(SIZE + 17, 2);

enum Kind { REPLACE, LINKED, GROUP, NO_NEW_HERE, OWN_RANGES, OWN_CHEAP, NEW_FILE, APPEND };

struct Save {
    const char* what;
    Kind kind;
};
const Save SAVES[] = {
    {"replace through a new file", REPLACE},
    {"replace a hard-linked file (journal beside it)", LINKED},
    {"replace a file whose group a new file cannot get (journal)", GROUP},
    {"replace in a directory that takes no new file (journal in the state directory)", NO_NEW_HERE},
    {"write the edited hard-linked file back (its changed ranges)", OWN_RANGES},
    {"write the edited file back (in place when few pages changed)", OWN_CHEAP},
    {"write a new file", NEW_FILE},
    {"append", APPEND},
};

// The file the save writes, and what it holds before it.
bool own(Kind k) { return k == OWN_RANGES || k == OWN_CHEAP; }

const char* target_of(Kind k) { return own(k) ? "src" : k == NEW_FILE ? "n" : "t"; }

std::string before(Kind k) { return k == NEW_FILE ? "" : own(k) ? NEW.substr(0, SIZE) : OLD; }

// Files and the editor for one save, in the editor's directory; returns
// what the target holds after the save.
std::string arrange(Mox& m, Kind k) {
    m.file("src", own(k) ? NEW.substr(0, SIZE) : NEW);
    if (k != NEW_FILE && !own(k)) m.file("t", OLD);
    if (k == LINKED) {
        EXPECT_EQ(::link("t", "t2"), 0);
    }
    // Another group than the editor's (root may give any; others keep
    // theirs, and the save then goes through a new file after all).
    if (k == GROUP && ::chown("t", static_cast<uid_t>(-1), ::getegid() == 12 ? 13 : 12) != 0) {
    }
    if (k == OWN_RANGES) {
        EXPECT_EQ(::link("src", "src2"), 0);
    }
    // The first and the last byte changed: two ranges far apart.
    m.start({"src"}, own(k) ? "r58Gr59" : "");
    return k == APPEND ? OLD + m.bytes() : m.bytes();
}

bool run(Kind k) {
    no_new_here = k == NO_NEW_HERE;
    chown_fails = k == GROUP;
    const char* t = target_of(k);
    return save(t, 0, filesize - 1, k == APPEND ? SAVE_APPEND : SAVE_REPLACE) == 1;
}

// The calls a save makes when nothing stops it.
long calls_of(Kind k) {
    Mox m;
    const std::string after = arrange(m, k);
    struct stat old_st {};
    ::stat(target_of(k), &old_st);
    install_killer(0);
    EXPECT_TRUE(run(k));
    long n = static_cast<long>(killer.log.size());
    io_default();
    EXPECT_TRUE(m.read(target_of(k)) == after);
    struct stat st {};
    ::stat(target_of(k), &st);
    // Two changed pages of the own file go in place when they are less than
    // half of it (not in the build with a tiny transfer piece).
    const bool in_place = k == LINKED || k == NO_NEW_HERE || k == OWN_RANGES || k == APPEND ||
                          (k == OWN_CHEAP && SIZE > 4 * 4096) ||
                          (k == GROUP && geteuid() == 0);
    if (in_place) {
        EXPECT_EQ(st.st_ino, old_st.st_ino) << "written in place, under the journal";
    }
    return n;
}

std::string describe(const std::string& s, Kind k, const std::string& after) {
    if (s == before(k)) return "the old content";
    if (s == after) return "the new content";
    return std::to_string(s.size()) + " bytes of neither";
}

// The journals left in the state directory.
int state_journals(const Mox& m) {
    int n = 0;
    if (DIR* d = ::opendir((m.state + "/mox").c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::strstr(e->d_name, ".mox-journal")) ++n;
        ::closedir(d);
    }
    return n;
}

} // namespace

TEST(CrashDuringASave, TheFileIsOldOrNewAfterAKillAtEveryCall) {
    for (const Save& sv : SAVES) {
        const long n = calls_of(sv.kind);
        ASSERT_GT(n, 3) << sv.what;
        for (long k = 1; k <= n + 1; ++k) {
            SCOPED_TRACE(std::string(sv.what) + ": killed before call " + std::to_string(k) + " of " +
                         std::to_string(n));
            Mox m;
            const std::string after = arrange(m, sv.kind);
            std::fflush(nullptr);
            pid_t pid = ::fork();
            if (pid == 0) {
                install_killer(k);
                run(sv.kind);
                _exit(0);
            }
            int ws = 0;
            ASSERT_EQ(::waitpid(pid, &ws, 0), pid);
            EXPECT_EQ(WIFSIGNALED(ws), k <= n) << "the kill came before call k";

            // A fresh editor opens the file: what the kill left is acted on.
            const char* t = target_of(sv.kind);
            reset_state();
            memcon::reset(80, 25);
            memcon::keys("<CR><CR>");
            m.start({t});
            const std::string disk = m.read(t);
            EXPECT_TRUE(disk == before(sv.kind) || disk == after) << describe(disk, sv.kind, after);
            if (m.exists(t)) {
                EXPECT_TRUE(m.bytes() == disk) << "the buffer shows the file";
            }
            const char* other = sv.kind == LINKED ? "t2" : sv.kind == OWN_RANGES ? "src2" : nullptr;
            if (other) {
                EXPECT_TRUE(m.read(other) == disk) << "both names, one file";
            }
            EXPECT_FALSE(m.exists(std::string(t) + ".mox-journal")) << "the journal was acted on";
            EXPECT_EQ(state_journals(m), 0) << "no journal left in the state directory";
        }
    }
}
