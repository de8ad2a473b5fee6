// platform.cpp - PLATFORM: the floor that the files and the memory stand on.
//
// This unit sits below everything but the console: the journal, the trust
// list, the buffer's memory and the file I/O call it, and it calls nothing
// above it (the console's end request and the progress notices at most).
// It owns:
//   - the I/O seam: the table `io` of the system calls that load, save,
//     addfile, the journal and the other writers make, and its default
//     entries, the real calls (io_default), which a test replaces to force a
//     failure of any one of them or to stop the program there;
//   - one set of system calls made again when a signal cut them short
//     (EINTR), by one rule (call_again): unless SIGHUP or SIGTERM asks the
//     program to end, and then always for `finish` work (putting old bytes
//     back); retry_open, retry_read, retry_fsync, retry_ftruncate,
//     retry_unlink, retry_flock, and the transfers that also complete
//     short reads and writes, pread_fully and write_fully;
//   - the same two, write and directory flush, safe inside a signal handler
//     (write_fully_safe, sync_dir_safe), for the recovery file;
//   - the steps of a write that must survive a crash: the rename that never
//     replaces a name (rename_noreplace), the directory part of a path
//     (dir_of) and the flush of a directory (sync_dir_of);
//   - the state directory, where the editor keeps what it needs between
//     sessions for one user (state_dir);
//   - the memory advice for large blocks (prefer_huge_pages).
//
// The pages of a mapped buffer that its file lost make a write call from
// them fail (EFAULT) instead of faulting.  The buffer knows how to make
// them readable (as zeros); it says so with io_on_lost_pages, and the write
// asks it through that, so that this floor never calls up into the buffer.
#include "mox.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <malloc.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace mox {

// ===========================================================================
// The I/O seam
// ===========================================================================

namespace {

// The real system calls behind the `io` table.
int sys_open(const char* path, int flags, int mode) { return ::open(path, flags, mode); }
long sys_read(int fd, void* buf, unsigned long n) { return ::read(fd, buf, n); }
long sys_write(int fd, const void* buf, unsigned long n) { return ::write(fd, buf, n); }
int sys_close(int fd) { return ::close(fd); }
int sys_fsync(int fd) { return ::fsync(fd); }
int sys_rename(const char* from, const char* to) { return ::rename(from, to); }
int sys_access(const char* path, int mode) { return ::access(path, mode); }
long sys_pread(int fd, void* buf, unsigned long n, int64_t off) { return ::pread(fd, buf, n, off); }
long sys_pwrite(int fd, const void* buf, unsigned long n, int64_t off) { return ::pwrite(fd, buf, n, off); }
int sys_ftruncate(int fd, int64_t size) { return ::ftruncate(fd, size); }
int sys_unlink(const char* path) { return ::unlink(path); }
int sys_fchmod(int fd, unsigned mode) { return ::fchmod(fd, mode); }
int sys_fchown(int fd, unsigned uid, unsigned gid) { return ::fchown(fd, uid, gid); }
int sys_flock(int fd, int op) { return ::flock(fd, op); }
int sys_fsetxattr(int fd, const char* attr, const void* value, unsigned long size) {
    return ::fsetxattr(fd, attr, value, size, 0);
}
int sys_fremovexattr(int fd, const char* attr) { return ::fremovexattr(fd, attr); }
constexpr IoCalls SYSTEM_IO = {sys_open,   sys_read,      sys_write,  sys_close,     sys_fsync,
                               sys_rename, sys_access,    sys_pread,  sys_pwrite,    sys_ftruncate,
                               sys_unlink, sys_fchmod,    sys_fchown, sys_flock,     sys_fsetxattr,
                               sys_fremovexattr, sys_stat, sys_fstat, sys_blkgetsize,
                               sys_mem_available};

// How the source of a write makes pages it lost readable again (see the
// top of the file); null: no source loses pages.
bool (*mend_lost_pages)(const uint8_t* p, int64_t n) = nullptr;

} // namespace

int sys_stat(const char* path, struct stat* st) { return ::stat(path, st); }
int sys_fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int sys_blkgetsize(int fd, int64_t* size) {
    uint64_t n = 0;
    if (::ioctl(fd, BLKGETSIZE64, &n) != 0) return -1;
    if (n > static_cast<uint64_t>(MAXPOS)) {
        errno = EFBIG;
        return -1;
    }
    *size = static_cast<int64_t>(n);
    return 0;
}

IoCalls io = SYSTEM_IO;

void io_default() { io = SYSTEM_IO; }

void io_on_lost_pages(bool (*mend)(const uint8_t* p, int64_t n)) { mend_lost_pages = mend; }

// ===========================================================================
// Calls made again, writes made whole
// ===========================================================================

bool call_again(bool finish) { return errno == EINTR && (finish || !backend_end_pending()); }

// Each of the calls below goes through the `io` table and is made again
// while call_again(finish) says so; errno is what the last call left.  A
// call (a flush, say) cut short by the interrupt key is taken up again: the
// key never leaves a write half done.
// Every descriptor they open is closed across an exec (O_CLOEXEC), so that
// no program the editor starts inherits one.

int retry_open(const char* path, int flags, int mode, bool finish) {
    int fd;
    do fd = io.open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && call_again(finish));
    return fd;
}

long retry_read(int fd, void* buf, unsigned long n, bool finish) {
    long got;
    do got = io.read(fd, buf, n);
    while (got < 0 && call_again(finish));
    return got;
}

bool retry_fsync(int fd, bool finish) {
    int r;
    do r = io.fsync(fd);
    while (r != 0 && call_again(finish));
    return r == 0;
}

bool retry_ftruncate(int fd, int64_t size, bool finish) {
    int r;
    do r = io.ftruncate(fd, size);
    while (r != 0 && call_again(finish));
    return r == 0;
}

bool retry_unlink(const char* path, bool finish) {
    int r;
    do r = io.unlink(path);
    while (r != 0 && call_again(finish));
    return r == 0;
}

bool retry_flock(int fd, int op, bool finish) {
    int r;
    do r = io.flock(fd, op);
    while (r != 0 && call_again(finish));
    return r == 0;
}

// Reads n bytes at off, in calls of at most IO_PIECE bytes.  The end of the
// file before n bytes is a failure (EIO): the caller knew the size.
bool pread_fully(int fd, uint8_t* p, int64_t n, int64_t off, bool finish) {
    while (n > 0) {
        long got = io.pread(fd, p, static_cast<unsigned long>(std::min<int64_t>(n, IO_PIECE)), off);
        if (got < 0) {
            if (call_again(finish)) continue;
            return false;
        }
        if (got == 0) {
            errno = EIO;
            return false;
        }
        p += got;
        n -= got;
        off += got;
    }
    return true;
}

// One loop for every write of a byte range, in place (pwrite at off) or at
// the file position (write, off < 0).
bool write_fully(int fd, const uint8_t* p, int64_t n, int64_t off, bool finish, int64_t* done) {
    int64_t at = off < 0 ? 0 : off;  // where the piece starts, for the alignment
    while (n > 0) {
        const unsigned long piece = static_cast<unsigned long>(std::min<int64_t>(n, WRITE_PIECE - at % WRITE_PIECE));
        long put = off < 0 ? io.write(fd, p, piece) : io.pwrite(fd, p, piece, off);
        if (put < 0) {
            if (call_again(finish)) continue;
            // Pages of a mapped buffer that its file lost fail the call
            // instead of faulting: reading them first makes them zeros.
            if (errno == EFAULT && mend_lost_pages && mend_lost_pages(p, static_cast<int64_t>(piece))) continue;
            return false;
        }
        if (put == 0) {
            errno = ENOSPC;
            return false;
        }
        p += put;
        n -= put;
        at += put;
        if (off >= 0) off += put;
        if (done) progress(*done += put);
    }
    return true;
}

// ===========================================================================
// The calls of a signal handler
// ===========================================================================
//
// The recovery file is written also inside the fault handler, where only
// async-signal-safe calls may be made: these two work in a fixed static
// buffer with plain system calls through `io`, allocate nothing and take
// up every interrupted call again.

namespace {

char safe_dir[PATH_MAX + 64];  // sync_dir_safe's directory name

} // namespace

// Writes n bytes from p to fd, in as few calls as the system takes; 0 or
// the errno of the failure (ENOSPC for a write that takes nothing).
int write_fully_safe(int fd, const uint8_t* p, size_t left) {
    while (left > 0) {
        long n = io.write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        // Pages a mapped buffer's file lost fail the call: read, they are zeros.
        if (n < 0 && errno == EFAULT && mend_lost_pages && mend_lost_pages(p, static_cast<int64_t>(left)))
            continue;
        if (n <= 0) return n == 0 ? ENOSPC : errno;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

// Flushes the directory holding path, so that the new name reaches the disk
// (as sync_dir_of, without its strings).  A name too long for the buffer is
// cut to it.
void sync_dir_safe(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* dir = path;
    size_t len = slash ? static_cast<size_t>(slash - path) : 0;
    if (!slash) {
        dir = ".";
        len = 1;
    } else if (slash == path) {
        dir = "/";
        len = 1;
    }
    len = std::min(len, sizeof safe_dir - 1);
    std::memcpy(safe_dir, dir, len);
    safe_dir[len] = 0;
    int fd = io.open(safe_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return;
    retry_fsync(fd, true);
    io.close(fd);
}

// ===========================================================================
// Names and directories
// ===========================================================================

// Renames from to to unless to exists (EEXIST then).  renameat2 with
// RENAME_NOREPLACE; where the file system does not offer it (EINVAL, or a
// kernel without the call), a link under the new name and the removal of
// the old one, which refuses an existing name as well.  A removal that
// fails leaves the file under both names: *from_kept is set then (errno
// tells why), and the rename still counts as done.
int rename_noreplace(const char* from, const char* to, bool* from_kept) {
    if (from_kept) *from_kept = false;
    if (::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::link(from, to) != 0) return -1;
    if (io.unlink(from) != 0 && from_kept) *from_kept = true;
    return 0;
}

std::string dir_of(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A directory's entries (the name of a new, renamed or removed file) reach
// the disk only when the directory itself is flushed.
int sync_dir_of(const std::string& path) {
    int fd = retry_open(dir_of(path).c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return -1;
    const int r = retry_fsync(fd) ? 0 : -1;
    int err = errno;
    io.close(fd);
    errno = err;
    return r;
}

// The state directory holds what the editor keeps between sessions for one
// user (journals of files whose directory takes no new file, the trusted
// start-up scripts).  Made with mode 0700 (and its parents as needed) when
// `create` is set.
std::string state_dir(bool create) {
    std::string base;
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return "";
        base = std::string(home) + "/.local/state";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string dir = base + "/mox";
    if (create) {
        for (std::string::size_type i = 1; i <= dir.size(); ++i) {
            if (i < dir.size() && dir[i] != '/') continue;
            std::string part = dir.substr(0, i);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return "";
        }
        struct stat st;
        if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
    }
    return dir;
}

// ===========================================================================
// Memory advice
// ===========================================================================

namespace {

constexpr size_t HUGE_BLOCK = size_t{8} << 20;  // blocks from this size on prefer huge pages

} // namespace

// Asks the system to back a large block with huge pages.  Every page of a
// fresh block costs a fault when it is first touched; with 2 MiB pages a
// file of 1 GiB takes 512 faults instead of 262,144, and those faults are
// most of what a load costs besides the reading.  The allocator maps a
// block this large by itself; the advice covers that whole mapping, so
// that it stays in one piece and realloc can still move it without copying.
void prefer_huge_pages(void* p) {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    if (!p) return;
    const size_t usable = malloc_usable_size(p);
    if (usable < HUGE_BLOCK) return;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + usable + page - 1) & ~(page - 1);
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)p;
#endif
}

} // namespace mox
