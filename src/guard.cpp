// guard.cpp - GUARD: the memory guard of the change commands.
//
// A change that needs more private memory than the machine has left would
// end with the kernel killing the editor and the work lost.  Before such a
// change begins, its caller asks here whether the memory it will take fits:
// the pages of the file buffer it writes that are not yet private (a mapped
// buffer copies a page of the file when first written; see buf_private_cost),
// the growth of a buffer on the heap, and the copies into the undo record or
// the yank buffer.  When it does not fit, the change is refused before a
// byte moves, with the message the editor gives when memory runs out:
// "Out of memory" when the file buffer itself cannot take the change, "No
// buffer space available" when it can but not with the undo or yank copy
// as well.
//
// The budget is what the system says is left (io.mem_available: on Linux
// MemAvailable plus SwapFree from /proc/meminfo) less a margin for the rest
// of the system and the editor's own small needs.  Free swap counts: the
// private pages of the buffer and the copies are anonymous memory the
// kernel may swap out, so the swap is memory the change can have before the
// kernel kills anything, and without it a machine with swap would refuse
// changes it completes today.  The margin is a sixteenth of the figure,
// at least 64 MiB.  No figure (no /proc) means no limit.
//
// The figure is read only for a change that takes more than GUARD_FREE
// bytes: each key of input mode asks about a few bytes, and a change that
// small lies far inside the margin.  A larger change does work of its own
// that costs more than the read (a read takes some 30 microseconds).  The
// change commands, input mode, the bit operations, the substitution, the
// read of a file into the buffer (:r), enlarge and alloc_buf call it.
// When a change does not fit, the undo history's oldest steps are given
// back first (hist_release) if their copies cover the shortfall: the
// figure counts the history's copies as memory taken, and they go before
// the change is refused.
#include "mox.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace mox {

namespace {

// Bytes the undo history gave back during the command running: free
// memory of the process that the system's figure may not show (the
// allocator keeps it for the next allocation).
int64_t released = 0;

// Parses the kB figure after the name in a line of /proc/meminfo ("Name:
// 1234 kB") at p; -1 when there is none.  Saturates far above any memory.
int64_t kb_value(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p < '0' || *p > '9') return -1;
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) v = std::min<int64_t>(v * 10 + (*p - '0'), int64_t{1} << 50);
    return v;
}

// The safety margin kept under a figure of avail bytes.
int64_t margin(int64_t avail) { return std::max<int64_t>(GUARD_MARGIN_MIN, avail / 16); }

} // namespace

int64_t meminfo_available(const char* text) {
    int64_t avail = -1, free = -1, swap = 0;
    for (const char* line = text; line && *line;) {
        const char* colon = std::strchr(line, ':');
        const char* eol = std::strchr(line, '\n');
        if (colon && (!eol || colon < eol)) {
            const size_t len = static_cast<size_t>(colon - line);
            const int64_t v = kb_value(colon + 1);
            if (v >= 0) {
                if (len == 12 && std::strncmp(line, "MemAvailable", len) == 0) avail = v;
                else if (len == 7 && std::strncmp(line, "MemFree", len) == 0) free = v;
                else if (len == 8 && std::strncmp(line, "SwapFree", len) == 0) swap = v;
            }
        }
        line = eol ? eol + 1 : nullptr;
    }
    // A kernel too old to say MemAvailable: its free memory, which is less.
    if (avail < 0) avail = free;
    if (avail < 0) return -1;
    return (avail + swap) * 1024;
}

int64_t sys_mem_available() {
    const int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[8192];
    size_t got = 0;
    for (;;) {
        const ssize_t k = ::read(fd, text + got, sizeof text - 1 - got);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        got += static_cast<size_t>(k);
        if (got == sizeof text - 1) break;
    }
    ::close(fd);
    text[got] = 0;
    return meminfo_available(text);
}

int64_t mem_budget() {
    const int64_t avail = io.mem_available ? io.mem_available() : -1;
    if (avail < 0) return -1;
    return std::max<int64_t>(avail - margin(avail), 0) + released;
}

void guard_new_command() { released = 0; }

// The undo history gives back its oldest steps to cover need bytes; true
// when it did (their memory counts from now on).
static bool release_history(int64_t need) {
    const int64_t freed = hist_release(need);
    released += freed;
    return freed > 0;
}

bool mem_fits(int64_t bytes) {
    if (bytes <= GUARD_FREE) return true;
    const int64_t budget = mem_budget();
    return budget < 0 || bytes <= budget;
}

// The buffer's part: on the heap, the growth the range needs past the
// memory the buffer has; mapped, the pages of the range not yet private
// (growth room included: its pages take memory when first written).
int64_t change_cost(pos_t pos, pos_t len) {
    if (len <= 0) return 0;
    if (buf_mapped()) return buf_private_cost(pos, len);
    return std::max<int64_t>(0, int64_t{pos} + len - memsize);
}

bool guard_change(pos_t pos, pos_t len, int64_t copy) {
    const int64_t buffer = change_cost(pos, len);
    const int64_t total = buffer + std::max<int64_t>(copy, 0);
    if (total <= GUARD_FREE) return true;
    const int64_t budget = mem_budget();
    if (budget < 0 || total <= budget) return true;
    // The undo history's older steps make room when their copies cover it.
    if (release_history(total - budget)) return true;
    emsg(buffer > budget ? "Out of memory" : "No buffer space available");
    return false;
}

bool GuardTally::take(pos_t pos, pos_t len, int64_t copy) {
    buffer += change_cost(pos, len);
    copies += std::max<int64_t>(copy, 0);
    if (buffer + copies <= GUARD_FREE) return true;
    // A step past the free amount: the figure is read again, and it counts
    // what the steps before took already, so only these steps are asked.
    const int64_t budget = mem_budget();
    if (budget >= 0 && buffer + copies > budget && !release_history(buffer + copies - budget)) {
        emsg(buffer > budget ? "Out of memory" : "No buffer space available");
        return false;
    }
    buffer = copies = 0;
    return true;
}

} // namespace mox
