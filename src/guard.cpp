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
// seam so that a test can set it:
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
// full of it.  The budget is the least figure less a margin for the rest of
// the system (or of the cgroup) and the editor's own small needs: a
// sixteenth of the figure, at least 64 MiB.  No figure means no limit.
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
// The rlimits are asked for the whole cost, also of a mapped buffer, whose
// copied pages stay within the addresses reserved for it (they count in
// VmData all the same): the guard refuses rather than guess.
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
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace mox {

namespace {

constexpr int64_t NONE = INT64_MAX;              // no limit, inside the computations
constexpr int64_t HUGE_LIMIT = int64_t{1} << 62; // a limit this large is none (cgroup v1 says
                                                 // 2^63 less a page for "unlimited")
constexpr size_t TEXT_MAX = size_t{1} << 20;     // the most of a /proc or /sys file read

// Bytes the undo history gave back during the command running: free
// memory of the process that the system's figure may not show (the
// allocator keeps it for the next allocation).
int64_t released = 0;

int64_t (*releaser)(int64_t need) = nullptr;  // gives back memory held for undo (the history's)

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

// The safety margin kept under a figure of avail bytes.
int64_t margin(int64_t avail) { return std::max<int64_t>(GUARD_MARGIN_MIN, avail / 16); }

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
// The rlimits and the budget
// ---------------------------------------------------------------------------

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
