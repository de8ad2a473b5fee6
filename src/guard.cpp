// guard.cpp - GUARD: the memory guard of the change commands.
//
// A change that needs more private memory than the editor may still take
// would end with the kernel killing the editor and the work lost.  Before
// such a change begins, its caller asks here whether the memory it will
// take fits: the pages of the file buffer it writes that are not yet
// private (a mapped buffer copies a page of the file when first written;
// see buf_private_cost), the growth of a buffer on the heap, and the copies
// into the undo record or the yank buffer.  When it does not fit, the
// change is refused before a byte moves, with the message the editor gives
// when memory runs out: "Out of memory" when the file buffer itself cannot
// take the change, "No buffer space available" when it can but not with the
// undo or yank copy as well.
//
// What is left is the least of three figures, each read through the I/O
// seam so that a test can set it: io.mem_available (the system's),
// io.cgroup_room (the room the memory cgroups of the process leave) and
// io.rlimit_room (the room the address-space and data limits leave).  How
// each is read, and why free swap counts and a cgroup's file cache does
// not, is told where they are read (platform.cpp).  The budget is the least
// figure less a margin for the rest of the system (or of the cgroup) and
// the editor's own small needs: a sixteenth of the figure, at least 64 MiB.
// No figure means no limit.  The rlimits are asked for the whole cost, also
// of a mapped buffer, whose copied pages stay within the addresses reserved
// for it (they count in VmData all the same): the guard refuses rather
// than guess.
//
// The figures are read only for a change that takes more than GUARD_FREE
// bytes: each key of input mode asks about a few bytes, and a change that
// small lies far inside the margin.  A larger change does work of its own
// that costs more than the reads (some 30 microseconds for /proc/meminfo,
// a few times that with the cgroups' files).  The change commands, input
// mode, the bit operations, the substitution, the read of a file into the
// buffer (:r), the change door and alloc_buf call it.
// When a change does not fit, the undo history's oldest steps are given
// back first if their copies cover the shortfall: the figure counts the
// history's copies as memory taken, and they go before the change is
// refused.  The history hands the guard the function that gives them back
// (hist_release, through guard_release_with), so that the guard, below the
// history and the change door, calls neither.
#include "mox.h"

#include <algorithm>

namespace mox {

namespace {

constexpr int64_t NONE = INT64_MAX;  // no limit, inside the computations

// Bytes the undo history gave back during the command running: free
// memory of the process that the system's figure may not show (the
// allocator keeps it for the next allocation).
int64_t released = 0;

int64_t (*releaser)(int64_t need) = nullptr;  // gives back memory held for undo (the history's)

// The safety margin kept under a figure of avail bytes.
int64_t margin(int64_t avail) { return std::max<int64_t>(GUARD_MARGIN_MIN, avail / 16); }

} // namespace

// ---------------------------------------------------------------------------
// The budget
// ---------------------------------------------------------------------------

// The bytes left: the least of the system's figure, the cgroups' room and
// the rlimits' room; -1 when none of them sets a limit.
int64_t mem_left() {
    int64_t left = NONE;
    for (int64_t (*figure)() : {io.mem_available, io.cgroup_room, io.rlimit_room}) {
        const int64_t f = figure ? figure() : -1;
        if (f >= 0) left = std::min(left, f);
    }
    return left == NONE ? -1 : left;
}

int64_t mem_budget() {
    const int64_t left = mem_left();
    if (left < 0) return -1;
    return std::max<int64_t>(left - margin(left), 0) + released;
}

void guard_new_command() { released = 0; }

// The function that gives back memory held for undo when a change would not
// fit: the history's hist_release, which returns the bytes freed, or 0.
void guard_release_with(int64_t (*release)(int64_t need)) { releaser = release; }

// The undo history gives back its oldest steps to cover need bytes; true
// when it did (their memory counts from now on).
static bool release_history(int64_t need) {
    const int64_t freed = releaser ? releaser(need) : 0;
    released += freed;
    return freed > 0;
}

bool mem_fits(int64_t bytes) {
    if (bytes <= GUARD_FREE) return true;
    const int64_t budget = mem_budget();
    return budget < 0 || bytes <= budget;
}

// The private memory a write of [pos, pos + len) of the buffer takes, the
// buffer's part of a change: on the heap, the growth the range needs past
// the memory the buffer has; mapped, the pages of the range not yet
// private (growth room included: its pages take memory when first written).
int64_t change_cost(pos_t pos, pos_t len) {
    if (len <= 0) return 0;
    if (buf_mapped()) return buf_private_cost(pos, len);
    return std::max<int64_t>(0, int64_t{pos} + len - memsize);
}

// Whether a write of [pos, pos + len) of the buffer plus copy bytes of undo
// or yank copies fit; else false, with the message shown.  It is called
// before the change touches anything.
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

// Adds the next step's cost; false, with the message shown, when the step
// does not fit: the work stops before it.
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
