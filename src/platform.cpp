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
//     (EINTR), by one rule (call_again): again unless SIGHUP or SIGTERM
//     asks the program to end (errno then stays EINTR), and `finish` work
//     (putting old bytes back) always again: retry_open, retry_read,
//     retry_fsync, retry_ftruncate, retry_unlink, retry_flock, and the
//     transfers that also complete short reads and writes, pread_fully and
//     write_fully;
//   - the same two, write and directory flush, safe inside a signal handler
//     (write_fully_safe, sync_dir_safe), for the recovery file;
//   - the steps of a write that must survive a crash: the rename that never
//     replaces a name (rename_noreplace), the directory part of a path
//     (dir_of) and the flush of a directory (sync_dir_of);
//   - the state directory, where the editor keeps what it needs between
//     sessions for one user (state_dir);
//   - the memory advice for large blocks (prefer_huge_pages), and the
//     system's memory figures that the memory guard budgets with (the
//     default entries io.mem_available, io.cgroup_room, io.rlimit_room);
//   - the screen attributes (attrset): the normal, highlight and reverse
//     colours of the color option, which every drawing unit selects.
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
#include <sys/resource.h>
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

// How the writes make the pages of their source that a call could not read
// (EFAULT) readable: mend(p, n) true means the call is made again.  The
// buffer hands over its buf_touch.
void io_on_lost_pages(bool (*mend)(const uint8_t* p, int64_t n)) { mend_lost_pages = mend; }

// ===========================================================================
// Calls made again, writes made whole
// ===========================================================================

// Whether a system call that failed is to be made again: after EINTR,
// unless SIGHUP or SIGTERM asks the program to end (then errno stays
// EINTR); `finish` work (putting old bytes back) always goes on.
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

// Reads at most n bytes: the bytes read, 0 at the end of the file, -1 on
// failure.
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

// Reads n bytes at off, in calls of at most IO_PIECE bytes.  False with
// errno on a failure; the end of the file before n bytes is one (EIO): the
// caller knew the size.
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
// the file position (write, off < 0).  Its calls end on multiples of
// WRITE_PIECE (of the offset, or of the bytes written when off < 0).  A
// call cut short by a signal is made again, unless SIGHUP or SIGTERM asks
// the program to end (with `finish`, always); one that writes nothing
// counts as ENOSPC.  *done, when given, counts the bytes for progress().
// False with errno.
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
// tells why), and the rename still counts as done.  0 when done, -1 with
// errno otherwise.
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
// start-up scripts): $XDG_STATE_HOME/mox, else ~/.local/state/mox.  Made
// with mode 0700 (and its parents as needed) when `create` is set.  Empty
// when neither can be named (unset or not absolute) or, with `create`, made.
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

// ===========================================================================
// The system's memory figures
// ===========================================================================
//
// The memory guard (guard.cpp) budgets with the least of three figures,
// which the default entries of the seam read:
//   io.mem_available  the system: MemAvailable plus SwapFree (/proc/meminfo)
//   io.cgroup_room    the memory cgroups of the process: for its cgroup and
//                     each ancestor up to the top of the mount (a parent's
//                     limit binds its children), the limit less the usage,
//                     plus the swap the cgroup may still take
//   io.rlimit_room    RLIMIT_AS less VmSize, RLIMIT_DATA less VmData
// A limit that cannot be read is no limit, never a limit of nothing.  Free
// swap counts: the private pages of the buffer and the copies are
// anonymous memory the kernel may swap out, so the swap is memory the
// change can have before the kernel kills anything, and without it a
// machine with swap would refuse changes it completes today.  For the same
// reason a cgroup's file cache (its active and inactive file pages) is not
// counted as used: the kernel drops it before it kills, as MemAvailable
// counts it left, and a cgroup that has read more files than its limit is
// full of it.
//
// The cgroups are found through /proc/self/cgroup: the "0::" line names
// the cgroup v2 one, the line of the "memory" controller the v1 one, each
// a path in its hierarchy that /proc/self/mountinfo places in the file
// system.  Their files:
//   v2  memory.max ("max": none), memory.current, memory.stat,
//       memory.swap.max and memory.swap.current
//   v1  memory.limit_in_bytes (2^62 or more: none), memory.usage_in_bytes,
//       memory.stat (the total_ lines), memory.memsw.limit_in_bytes and
//       memory.memsw.usage_in_bytes (memory and swap together); an
//       ancestor counts while memory.use_hierarchy does not say 0
// A cgroup whose swap is not limited may take the system's free swap.

namespace {

constexpr int64_t NONE = INT64_MAX;              // no limit, inside the computations
constexpr int64_t HUGE_LIMIT = int64_t{1} << 62; // a limit this large is none (cgroup v1 says
                                                 // 2^63 less a page for "unlimited")
constexpr size_t TEXT_MAX = size_t{1} << 20;     // the most of a /proc or /sys file read

// Reads the file at path whole into text (at most TEXT_MAX bytes, cut
// after its last whole line); false when it cannot be opened.
bool read_text(const std::string& path, std::string& text) {
    text.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char piece[4096];
    for (;;) {
        const ssize_t k = ::read(fd, piece, sizeof piece);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        text.append(piece, static_cast<size_t>(k));
        if (text.size() >= TEXT_MAX) {
            text.resize(text.rfind('\n') + 1);  // (npos + 1: no line at all, nothing)
            break;
        }
    }
    ::close(fd);
    return true;
}

// Parses the decimal number at p (blanks before it skipped), saturating at
// HUGE_LIMIT; -1 when there is none.  *end, when given, is set past it.
int64_t number(const char* p, const char** end = nullptr) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p < '0' || *p > '9') return -1;
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        v = v > HUGE_LIMIT / 10 ? HUGE_LIMIT : std::min<int64_t>(v * 10 + (*p - '0'), HUGE_LIMIT);
    if (end) *end = p;
    return v;
}

// The number of the first line of text that begins with name and then sep
// (':' in /proc/meminfo and /proc/self/status, ' ' in memory.stat) and has
// one; -1 when none does.
int64_t line_value(const char* text, const char* name, char sep) {
    const size_t len = std::strlen(name);
    for (const char* line = text; line && *line;) {
        if (std::strncmp(line, name, len) == 0 && line[len] == sep) {
            const int64_t v = number(line + len + 1);
            if (v >= 0) return v;
        }
        line = std::strchr(line, '\n');
        if (line) ++line;
    }
    return -1;
}

// A figure in kB of /proc/meminfo or /proc/self/status, in bytes; -1 none.
int64_t kb_line(const char* text, const char* name) {
    const int64_t kb = line_value(text, name, ':');
    return kb < 0 ? -1 : std::min(kb, HUGE_LIMIT / 1024) * 1024;
}

// ---------------------------------------------------------------------------
// The cgroups
// ---------------------------------------------------------------------------

// The value of a cgroup's file of one number at path: bytes, NONE for "max"
// or a huge limit, -1 when it cannot be read.
int64_t cgroup_value(const std::string& path) {
    std::string text;
    if (!read_text(path, text)) return -1;
    if (text.compare(0, 3, "max") == 0) return NONE;
    const char* end = nullptr;
    const int64_t v = number(text.c_str(), &end);
    if (v < 0 || (*end != '\n' && *end != 0)) return -1;
    return v >= HUGE_LIMIT ? NONE : v;
}

// The bytes of file cache memory.stat in dir says the cgroup holds: the
// active and inactive file pages, from the lines named with prefix ("total_"
// for v1's whole subtree) when it has them, else from the plain ones.
int64_t file_cache(const std::string& dir, const char* prefix) {
    std::string text;
    if (!read_text(dir + "/memory.stat", text)) return 0;
    for (const char* pre : {prefix, ""}) {
        const int64_t active = line_value(text.c_str(), (std::string(pre) + "active_file").c_str(), ' ');
        const int64_t inactive = line_value(text.c_str(), (std::string(pre) + "inactive_file").c_str(), ' ');
        if (active >= 0 || inactive >= 0) return std::max<int64_t>(active, 0) + std::max<int64_t>(inactive, 0);
    }
    return 0;
}

// The room under limit of a cgroup whose usage (-1: not known) holds
// cache bytes of file cache.
int64_t room_under(int64_t limit, int64_t usage, int64_t cache) {
    const int64_t used = std::max<int64_t>(usage - cache, 0);
    return std::max<int64_t>(limit - used, 0);
}

// A cgroup v2's room: memory under memory.max, and the swap it may take.
int64_t v2_room(const std::string& dir, int64_t swap_free) {
    const int64_t max = cgroup_value(dir + "/memory.max");
    if (max < 0 || max == NONE) return NONE;
    const int64_t ram = room_under(max, cgroup_value(dir + "/memory.current"), file_cache(dir, ""));
    int64_t swap = swap_free;
    const int64_t swap_max = cgroup_value(dir + "/memory.swap.max");
    if (swap_max >= 0 && swap_max != NONE)
        swap = std::min(swap, room_under(swap_max, cgroup_value(dir + "/memory.swap.current"), 0));
    return ram + swap;
}

// A cgroup v1's room: memory under memory.limit_in_bytes and the free swap,
// both under memory.memsw.limit_in_bytes when that limits them.
int64_t v1_room(const std::string& dir, int64_t swap_free) {
    const int64_t limit = cgroup_value(dir + "/memory.limit_in_bytes");
    if (limit < 0 || limit == NONE) return NONE;
    const int64_t cache = file_cache(dir, "total_");
    int64_t room = room_under(limit, cgroup_value(dir + "/memory.usage_in_bytes"), cache) + swap_free;
    const int64_t both = cgroup_value(dir + "/memory.memsw.limit_in_bytes");
    if (both >= 0 && both != NONE)
        room = std::min(room, room_under(both, cgroup_value(dir + "/memory.memsw.usage_in_bytes"), cache));
    return room;
}

// The least room of the cgroup at dir and its ancestors up to top (the
// mount's top directory).  v1: an ancestor counts while it charges its
// children (memory.use_hierarchy is not 0).
int64_t least_room(std::string dir, const std::string& top, bool v1, int64_t swap_free) {
    int64_t room = NONE;
    for (;;) {
        room = std::min(room, v1 ? v1_room(dir, swap_free) : v2_room(dir, swap_free));
        const size_t slash = dir.rfind('/');
        if (dir.size() <= top.size() || slash == std::string::npos || slash < top.size()) break;
        dir.resize(std::max<size_t>(slash, 1));
        if (v1) {
            std::string hier;
            if (read_text(dir + "/memory.use_hierarchy", hier) && hier.compare(0, 1, "0") == 0) break;
        }
    }
    return room;
}

// Whether word is one of the comma-separated words of list.
bool has_word(const std::string& list, const char* word) {
    const size_t len = std::strlen(word);
    for (size_t at = 0; at <= list.size();) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        if (comma - at == len && list.compare(at, len, word) == 0) return true;
        at = comma + 1;
    }
    return false;
}

// A field of /proc/self/mountinfo with its octal escapes (\040 for a blank)
// decoded.
std::string unescape(const std::string& field) {
    std::string s;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            s += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            s += field[i];
        }
    }
    return s;
}

// The directory of the cgroup at path of its hierarchy in a mount of it at
// mount whose root (the hierarchy's directory mounted there) is root;
// empty when the cgroup lies outside it.
std::string dir_in(const std::string& mount, const std::string& root, const std::string& path) {
    if (path.empty() || path[0] != '/' || (path + "/").find("/../") != std::string::npos) return "";
    std::string rest;
    if (root == "/")
        rest = path;
    else if (path == root)
        rest = "";
    else if (path.compare(0, root.size() + 1, root + "/") == 0)
        rest = path.substr(root.size());
    else
        return "";
    if (rest == "/") rest.clear();
    return mount + rest;
}

} // namespace

// The bytes of memory left that the text of /proc/meminfo says:
// MemAvailable plus SwapFree (MemFree in place of MemAvailable on a kernel
// too old to say it); -1 when it says neither.
int64_t meminfo_available(const char* text) {
    int64_t avail = kb_line(text, "MemAvailable");
    // A kernel too old to say MemAvailable: its free memory, which is less.
    if (avail < 0) avail = kb_line(text, "MemFree");
    if (avail < 0) return -1;
    return avail + std::max<int64_t>(kb_line(text, "SwapFree"), 0);
}

int64_t sys_mem_available() {
    std::string text;
    return read_text("/proc/meminfo", text) ? meminfo_available(text.c_str()) : -1;
}

// Where the process's memory cgroups are, from the texts of
// /proc/self/cgroup and /proc/self/mountinfo; a null mountinfo places them
// under the usual mounts (/sys/fs/cgroup, /sys/fs/cgroup/memory).  A member
// stays empty when its cgroup is not found.
CgroupDirs cgroup_dirs(const char* self_cgroup, const char* mountinfo) {
    // The lines of /proc/self/cgroup: "id:controllers:path".
    std::string v2_path, v1_path;
    for (const char* line = self_cgroup; line && *line;) {
        const char* eol = std::strchr(line, '\n');
        const std::string l(line, eol ? static_cast<size_t>(eol - line) : std::strlen(line));
        const size_t c1 = l.find(':'), c2 = c1 == std::string::npos ? c1 : l.find(':', c1 + 1);
        if (c2 != std::string::npos) {
            const std::string ids = l.substr(c1 + 1, c2 - c1 - 1);
            if (l.compare(0, c1, "0") == 0 && ids.empty())
                v2_path = l.substr(c2 + 1);
            else if (has_word(ids, "memory"))
                v1_path = l.substr(c2 + 1);
        }
        line = eol ? eol + 1 : nullptr;
    }
    CgroupDirs d;
    // Where this hierarchy is mounted at mount with root: the process's
    // directory in it, unless it was found already.
    auto place = [](std::string& dir, std::string& top, const std::string& mount, const std::string& root,
                    const std::string& path) {
        if (path.empty() || !dir.empty()) return;
        dir = dir_in(mount, root, path);
        if (!dir.empty()) top = mount;
    };
    if (!mountinfo) {
        place(d.v2, d.v2_top, "/sys/fs/cgroup", "/", v2_path);
        place(d.v1, d.v1_top, "/sys/fs/cgroup/memory", "/", v1_path);
        return d;
    }
    // The lines of /proc/self/mountinfo: "id parent dev root mount options
    // [optional fields] - fstype source superoptions"; the first mount of a
    // hierarchy that shows the process's cgroup is taken.
    for (const char* line = mountinfo; line && *line;) {
        const char* eol = std::strchr(line, '\n');
        const std::string l(line, eol ? static_cast<size_t>(eol - line) : std::strlen(line));
        line = eol ? eol + 1 : nullptr;
        std::vector<std::string> f;
        for (size_t at = 0; at <= l.size();) {
            size_t blank = l.find(' ', at);
            if (blank == std::string::npos) blank = l.size();
            f.push_back(l.substr(at, blank - at));
            at = blank + 1;
        }
        const auto dash = f.size() < 6 ? f.end() : std::find(f.begin() + 6, f.end(), "-");
        if (f.end() - dash < 4) continue;
        const std::string root = unescape(f[3]), mount = unescape(f[4]);
        if (dash[1] == "cgroup2") place(d.v2, d.v2_top, mount, root, v2_path);
        if (dash[1] == "cgroup" && has_word(dash[3], "memory")) place(d.v1, d.v1_top, mount, root, v1_path);
    }
    return d;
}

// The least room of the cgroups from the dirs up to their tops, swap_free
// bytes of the system's swap counted where a cgroup may swap; -1 when none
// of them sets a limit.
int64_t cgroup_room_at(const CgroupDirs& dirs, int64_t swap_free) {
    swap_free = std::max<int64_t>(swap_free, 0);
    int64_t room = NONE;
    if (!dirs.v2.empty()) room = std::min(room, least_room(dirs.v2, dirs.v2_top, false, swap_free));
    if (!dirs.v1.empty()) room = std::min(room, least_room(dirs.v1, dirs.v1_top, true, swap_free));
    return room == NONE ? -1 : room;
}

int64_t sys_cgroup_room() {
    std::string self, mounts, meminfo;
    if (!read_text("/proc/self/cgroup", self)) return -1;
    const bool placed = read_text("/proc/self/mountinfo", mounts);
    const CgroupDirs dirs = cgroup_dirs(self.c_str(), placed ? mounts.c_str() : nullptr);
    if (dirs.v2.empty() && dirs.v1.empty()) return -1;
    const int64_t swap = read_text("/proc/meminfo", meminfo) ? kb_line(meminfo.c_str(), "SwapFree") : 0;
    return cgroup_room_at(dirs, swap);
}

// ---------------------------------------------------------------------------
// The rlimits
// ---------------------------------------------------------------------------

// The room the limits (bytes, -1 for none) leave over VmSize and VmData of
// the text of /proc/self/status; -1 when neither is set.
int64_t rlimit_room_of(const char* proc_status, int64_t as_limit, int64_t data_limit) {
    int64_t room = NONE;
    // A use that cannot be read leaves the limit itself as the room.
    auto under = [&](int64_t limit, const char* field) {
        if (limit >= 0) room = std::min(room, room_under(limit, kb_line(proc_status, field), 0));
    };
    under(as_limit, "VmSize");
    under(data_limit, "VmData");
    return room == NONE ? -1 : room;
}

int64_t sys_rlimit_room() {
    // A soft limit in bytes; -1 for none.
    auto limit = [](int resource) -> int64_t {
        struct rlimit r {};
        if (::getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return -1;
        return r.rlim_cur >= static_cast<rlim_t>(HUGE_LIMIT) ? -1 : static_cast<int64_t>(r.rlim_cur);
    };
    const int64_t as = limit(RLIMIT_AS), data = limit(RLIMIT_DATA);
    if (as < 0 && data < 0) return -1;  // the usual case: nothing to read
    std::string text;
    read_text("/proc/self/status", text);
    return rlimit_room_of(text.c_str(), as, data);
}

// ===========================================================================
// Screen attributes
// ===========================================================================

// Selects the colours of the following output from the color option:
// 3 normal (foreground without its intensity bit), 8 highlight (with it),
// 127 reverse (configured background on configured foreground).  Any other
// code leaves the colours alone.  Each of them ends a style (textstyle).
void attrset(int code) {
    int color = params[P_COLOR].value;
    int fg = color & 7;
    int bg = (color & 0xF0) >> 4;
    switch (code) {
    case ATTR_NORMAL:
        textcolor(fg);
        textbackground(bg);
        textstyle(0);
        break;
    case ATTR_HIGH:
        textcolor(fg | 8);
        textbackground(bg);
        textstyle(0);
        break;
    case ATTR_REVERSE:
        textcolor(bg);
        textbackground(color & 15);
        textstyle(0);
        break;
    default:
        break;
    }
}

// The directory of the running program: the executable as the system
// reports it, else the directory part of the path it was started under.
// Empty when neither tells.
std::string program_dir(const char* progpath) {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string path;
    if (n > 0) {
        buf[n] = '\0';
        path = buf;
    } else if (progpath) {
        path = progpath;
    }
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace mox
