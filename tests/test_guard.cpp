// The memory guard: the /proc/meminfo figure, the memory cgroups' room (on
// fixture texts and a fixture tree of cgroup files), the room under the
// rlimits, the budget under the least of them, and the changes it refuses
// with a tiny budget (set through io.mem_available or io.cgroup_room) --
// the message, and the buffer, the undo record and the yank buffer as they
// were -- while the same changes go through with a large one.  Files of
// 2 MiB take changes past GUARD_FREE on the heap; a sparse file of 100 MiB
// is mapped, where the cost is the pages a change would copy.  Forked
// children meet a real RLIMIT_AS and RLIMIT_DATA, and a real memory cgroup
// where the machine lets the test make one.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

int64_t avail = -1;      // what the system is made to say it has left
int64_t cgroups = -1;    // what the cgroups are made to say they allow (-1: no limit)
int64_t rlimits = -1;    // what the rlimits are made to leave (-1: no limit)
int reads = 0;           // how often the guard asked the system
int other_reads = 0;     // how often it asked the cgroups and the rlimits
int64_t later = -1;      // what it says from read number `after` on (0: never)
int after = 0;

int64_t fake_available() {
    ++reads;
    return after > 0 && reads >= after ? later : avail;
}
int64_t fake_cgroup() { return ++other_reads, cgroups; }
int64_t fake_rlimit() { return ++other_reads, rlimits; }

// The system's figure is bytes; the cgroups and the rlimits set no limit.
void set_figure(int64_t bytes) {
    avail = bytes;
    cgroups = rlimits = -1;
    reads = other_reads = 0;
    after = 0;
    io.mem_available = fake_available;
    io.cgroup_room = fake_cgroup;
    io.rlimit_room = fake_rlimit;
}

// The system says it has plenty left; the cgroups allow bytes.
void set_cgroup(int64_t bytes) {
    set_figure(int64_t{1} << 40);
    cgroups = bytes;
}

// The figure is `first` for the next read and `then` from the one after.
void set_figures(int64_t first, int64_t then) {
    set_figure(first);
    later = then;
    after = 2;
}

constexpr int64_t TINY = 0;                     // nothing left: past GUARD_FREE, refused
constexpr int64_t LARGE = int64_t{1} << 40;     // room for anything here
constexpr int64_t HEAP_FILE = int64_t{2} << 20; // a change of all of it is past GUARD_FREE
constexpr int64_t MAPPED_FILE = int64_t{100} << 20;

const char* const OOM = "Out of memory";
const char* const NOBUF = "No buffer space available";

// n bytes of the lower-case alphabet over and over: ~ changes every one.
std::string letters(int64_t n) {
    std::string s(static_cast<size_t>(n), 'a');
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

// A sparse file of n zero bytes in the editor's directory.
void sparse_file(const Mox& m, const char* fname, int64_t n) {
    const std::string path = m.dir + "/" + fname;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, n), 0);
    ::close(fd);
}

std::string yank_bytes() { return yanked > 0 ? std::string(reinterpret_cast<char*>(yank_buf), yanked) : ""; }

} // namespace

// ---------------------------------------------------------------------------
// The figure and the budget
// ---------------------------------------------------------------------------

TEST(GuardMeminfo, ParsesAvailablePlusFreeSwap) {
    struct Case {
        const char* what;
        const char* text;
        int64_t bytes;
    } cases[] = {
        {"available and swap", "MemTotal:       16303120 kB\nMemFree:          812340 kB\n"
                               "MemAvailable:    9876543 kB\nBuffers:  1 kB\nSwapTotal: 2097148 kB\n"
                               "SwapFree:        1048576 kB\n",
         (int64_t{9876543} + 1048576) * 1024},
        {"no swap line", "MemFree: 100 kB\nMemAvailable: 2000 kB\n", int64_t{2000} * 1024},
        {"an old kernel: free memory", "MemTotal: 9000 kB\nMemFree: 300 kB\nSwapFree: 50 kB\n", int64_t{350} * 1024},
        {"no last line end", "MemAvailable:\t\t   7 kB", int64_t{7} * 1024},
        {"names that only begin alike", "MemAvailableX: 5 kB\nXMemAvailable: 6 kB\nMemAvailable: 8 kB\n",
         int64_t{8} * 1024},
        {"beyond 32 bits", "MemAvailable: 1099511627776 kB\n", int64_t{1099511627776} * 1024},
        {"a line without a number", "MemAvailable: lots\nMemFree: 4 kB\n", int64_t{4} * 1024},
        {"nothing known", "MemTotal: 9000 kB\nSwapFree: 50 kB\n", -1},
        {"empty", "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(meminfo_available(c.text), c.bytes);
    }
}

TEST(GuardMeminfo, TheSystemsFigureIsReadable) {
    if (::access("/proc/meminfo", R_OK) != 0) GTEST_SKIP() << "no /proc/meminfo here";
    const int64_t got = sys_mem_available();
    EXPECT_GT(got, 0) << "a machine running this test has some memory left";
}

// ---------------------------------------------------------------------------
// The cgroups and the rlimits
// ---------------------------------------------------------------------------

// Where the process's memory cgroups are, from /proc/self/cgroup and
// /proc/self/mountinfo as systems of each kind write them.
TEST(GuardCgroup, FindsTheCgroupDirectories) {
    const char* const HYBRID_SELF = "9:name=systemd:/\n4:memory:/jobs/j7\n1:cpu:/\n0::/\n";
    const char* const HYBRID_MOUNTS =
        "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
        "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
        "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime shared:9 - cgroup cgroup rw,memory\n"
        "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
    struct Case {
        const char* what;
        const char* self;
        const char* mounts;  // null: the usual places
        const char* v2;
        const char* v2_top;
        const char* v1;
        const char* v1_top;
    } cases[] = {
        {"v2 alone, a systemd user session", "0::/user.slice/user-1000.slice/session-2.scope\n",
         "24 1 0:22 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n",
         "/sys/fs/cgroup/user.slice/user-1000.slice/session-2.scope", "/sys/fs/cgroup", "", ""},
        {"hybrid: v1 memory beside the unified tree", HYBRID_SELF, HYBRID_MOUNTS, "/sys/fs/cgroup/unified",
         "/sys/fs/cgroup/unified", "/sys/fs/cgroup/memory/jobs/j7", "/sys/fs/cgroup/memory"},
        {"no mountinfo: the usual places", HYBRID_SELF, nullptr, "/sys/fs/cgroup", "/sys/fs/cgroup",
         "/sys/fs/cgroup/memory/jobs/j7", "/sys/fs/cgroup/memory"},
        {"memory mounted with another controller", "5:hugetlb,memory:/a\n",
         "40 36 0:36 / /sys/fs/cgroup/mh rw - cgroup cgroup rw,hugetlb,memory\n", "", "", "/sys/fs/cgroup/mh/a",
         "/sys/fs/cgroup/mh"},
        {"a container's own subtree mounted as the top", "4:memory:/docker/c1\n0::/docker/c1\n",
         "40 36 0:36 /docker/c1 /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n"
         "41 36 0:37 /docker/c1 /sys/fs/cgroup/unified ro - cgroup2 cgroup2 rw\n",
         "/sys/fs/cgroup/unified", "/sys/fs/cgroup/unified", "/sys/fs/cgroup/memory", "/sys/fs/cgroup/memory"},
        {"below a mounted subtree", "0::/docker/c1/inner\n",
         "41 36 0:37 /docker/c1 /cg rw - cgroup2 cgroup2 rw\n", "/cg/inner", "/cg", "", ""},
        {"outside the mounted subtree, then a mount that shows it", "0::/docker/c10\n",
         "41 36 0:37 /docker/c1 /cg rw - cgroup2 cgroup2 rw\n42 36 0:37 / /all rw - cgroup2 cgroup2 rw\n",
         "/all/docker/c10", "/all", "", ""},
        {"outside a cgroup namespace's root", "0::/../other\n",
         "41 36 0:37 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n", "", "", "", ""},
        {"a blank in the mount point", "0::/x\n", "41 36 0:37 / /mnt/cg\\040v2 rw - cgroup2 none rw\n",
         "/mnt/cg v2/x", "/mnt/cg v2", "", ""},
        {"a v1 controller that is not memory", "3:cpu,cpuacct:/a\n",
         "37 36 0:33 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu,cpuacct\n", "", "", "", ""},
        {"the memory line without a mount of it", "4:memory:/a\n", "", "", "", "", ""},
        {"a line cut short and an empty text", "0:", "41 36 0:37 / /cg rw -", "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CgroupDirs d = cgroup_dirs(c.self, c.mounts);
        EXPECT_EQ(d.v2, c.v2);
        EXPECT_EQ(d.v2_top, c.v2_top);
        EXPECT_EQ(d.v1, c.v1);
        EXPECT_EQ(d.v1_top, c.v1_top);
    }
}

namespace {

// A tree of cgroup files under the editor's directory: (path, content)
// pairs, the directories made as needed.
void cgroup_tree(const Mox& m, const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& f : files) {
        const std::string path = m.dir + "/" + f.first;
        for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
            ::mkdir(path.substr(0, slash).c_str(), 0755);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(::write(fd, f.second.data(), f.second.size()), static_cast<ssize_t>(f.second.size()));
        ::close(fd);
    }
}

} // namespace

// The room of a process in cgroup "/a/b" of a v2 tree mounted at v2 and of
// a v1 memory tree mounted at v1, both in a fixture tree: each level's limit
// less its usage (its file cache not counted), plus the swap it may take;
// the least of the levels up to the top and of both trees.
TEST(GuardCgroup, TheRoomOfTheCgroupAndItsAncestors) {
    using Files = std::vector<std::pair<std::string, std::string>>;
    constexpr int64_t NO = -1;
    const std::string HUGE_V1 = "9223372036854771712\n";  // v1's "unlimited"
    struct Case {
        const char* what;
        const char* self;
        Files files;
        int64_t swap_free;  // the system's free swap
        int64_t room;
    } cases[] = {
        {"v2: limit less usage", "0::/a/b\n",
         {{"v2/a/b/memory.max", "1000000\n"}, {"v2/a/b/memory.current", "400000\n"}}, 0, 600000},
        {"v2: the file cache is room", "0::/a/b\n",
         {{"v2/a/b/memory.max", "1000000\n"},
          {"v2/a/b/memory.current", "400000\n"},
          {"v2/a/b/memory.stat", "anon 150000\nfile 250000\nactive_file 100000\ninactive_file 50000\nshmem 100000\n"}},
         0, 750000},
        {"v2: \"max\" here, a parent's limit binds", "0::/a/b\n",
         {{"v2/a/b/memory.max", "max\n"}, {"v2/a/b/memory.current", "100\n"},
          {"v2/a/memory.max", "5000\n"}, {"v2/a/memory.current", "1000\n"}}, 0, 4000},
        {"v2: the top of the mount binds", "0::/a/b\n",
         {{"v2/a/b/memory.max", "90000\n"}, {"v2/memory.max", "20000\n"}, {"v2/memory.current", "5000\n"}}, 0,
         15000},
        {"v2: the child's limit is the least", "0::/a/b\n",
         {{"v2/a/b/memory.max", "3000\n"}, {"v2/a/b/memory.current", "1000\n"},
          {"v2/a/memory.max", "50000\n"}, {"v2/a/memory.current", "1000\n"}}, 0, 2000},
        {"v2: \"max\" everywhere", "0::/a/b\n", {{"v2/a/b/memory.max", "max\n"}, {"v2/a/memory.max", "max\n"}}, 0,
         NO},
        {"v2: no files at all", "0::/a/b\n", {{"v2/a/b/cgroup.procs", ""}}, 1000, NO},
        {"v2: usage past the limit", "0::/a/b\n",
         {{"v2/a/b/memory.max", "1000\n"}, {"v2/a/b/memory.current", "5000\n"}}, 0, 0},
        {"v2: usage unknown: the limit", "0::/a/b\n", {{"v2/a/b/memory.max", "7000\n"}}, 0, 7000},
        {"v2: a limit that is no number is none", "0::/a/b\n",
         {{"v2/a/b/memory.max", "lots\n"}, {"v2/a/b/memory.current", "1\n"}}, 0, NO},
        {"v2: a swap limit", "0::/a/b\n",
         {{"v2/a/b/memory.max", "10000\n"}, {"v2/a/b/memory.current", "4000\n"},
          {"v2/a/b/memory.swap.max", "3000\n"}, {"v2/a/b/memory.swap.current", "1000\n"}}, 100000, 8000},
        {"v2: a swap limit above the system's free swap", "0::/a/b\n",
         {{"v2/a/b/memory.max", "10000\n"}, {"v2/a/b/memory.current", "4000\n"},
          {"v2/a/b/memory.swap.max", "30000\n"}, {"v2/a/b/memory.swap.current", "1000\n"}}, 500, 6500},
        {"v2: swap not limited: the system's free swap", "0::/a/b\n",
         {{"v2/a/b/memory.max", "10000\n"}, {"v2/a/b/memory.current", "4000\n"},
          {"v2/a/b/memory.swap.max", "max\n"}}, 2500, 8500},
        {"v1: limit less usage, the subtree's file cache is room", "4:memory:/a/b\n",
         {{"v1/a/b/memory.limit_in_bytes", "1000000\n"},
          {"v1/a/b/memory.usage_in_bytes", "600000\n"},
          {"v1/a/b/memory.stat", "cache 9\nactive_file 1\ninactive_file 2\ntotal_active_file 100000\n"
                                 "total_inactive_file 100000\n"},
          {"v1/memory.limit_in_bytes", HUGE_V1}},
         0, 600000},
        {"v1: only the plain file lines", "4:memory:/a/b\n",
         {{"v1/a/b/memory.limit_in_bytes", "1000000\n"}, {"v1/a/b/memory.usage_in_bytes", "600000\n"},
          {"v1/a/b/memory.stat", "active_file 50000\ninactive_file 50000\n"}}, 0, 500000},
        {"v1: an ancestor's limit binds", "4:memory:/a/b\n",
         {{"v1/a/b/memory.limit_in_bytes", HUGE_V1}, {"v1/a/b/memory.usage_in_bytes", "100\n"},
          {"v1/a/memory.limit_in_bytes", "8000\n"}, {"v1/a/memory.usage_in_bytes", "3000\n"},
          {"v1/a/memory.use_hierarchy", "1\n"}, {"v1/memory.limit_in_bytes", HUGE_V1}}, 0, 5000},
        {"v1: an ancestor that does not charge its children", "4:memory:/a/b\n",
         {{"v1/a/b/memory.limit_in_bytes", "90000\n"}, {"v1/a/b/memory.usage_in_bytes", "100\n"},
          {"v1/a/memory.limit_in_bytes", "8000\n"}, {"v1/a/memory.use_hierarchy", "0\n"},
          {"v1/memory.limit_in_bytes", "100\n"}}, 0, 89900},
        {"v1: unlimited everywhere", "4:memory:/a/b\n",
         {{"v1/a/b/memory.limit_in_bytes", HUGE_V1}, {"v1/a/memory.limit_in_bytes", HUGE_V1},
          {"v1/memory.limit_in_bytes", HUGE_V1}}, 0, NO},
        {"v1: free swap adds to the room", "4:memory:/a/b\n",
         {{"v1/a/b/memory.limit_in_bytes", "10000\n"}, {"v1/a/b/memory.usage_in_bytes", "4000\n"}}, 3000, 9000},
        {"v1: memory and swap together bound it", "4:memory:/a/b\n",
         {{"v1/a/b/memory.limit_in_bytes", "10000\n"}, {"v1/a/b/memory.usage_in_bytes", "4000\n"},
          {"v1/a/b/memory.memsw.limit_in_bytes", "12000\n"}, {"v1/a/b/memory.memsw.usage_in_bytes", "5000\n"}},
         3000, 7000},
        {"v1 and v2 both: the least", "4:memory:/a/b\n0::/a/b\n",
         {{"v1/a/b/memory.limit_in_bytes", "10000\n"}, {"v1/a/b/memory.usage_in_bytes", "4000\n"},
          {"v2/a/memory.max", "9000\n"}, {"v2/a/memory.current", "4000\n"}}, 0, 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Mox m;
        cgroup_tree(m, c.files);
        ::mkdir((m.dir + "/v1").c_str(), 0755);
        ::mkdir((m.dir + "/v2").c_str(), 0755);
        const std::string mounts = "30 20 0:30 / " + m.dir + "/v2 rw - cgroup2 cgroup2 rw\n" +
                                   "31 20 0:31 / " + m.dir + "/v1 rw - cgroup cgroup rw,memory\n";
        const CgroupDirs d = cgroup_dirs(c.self, mounts.c_str());
        EXPECT_EQ(cgroup_room_at(d, c.swap_free), c.room);
    }
}

// The room under RLIMIT_AS and RLIMIT_DATA over what /proc/self/status says
// is in use.
TEST(GuardRlimit, TheRoomUnderTheLimits) {
    const char* const STATUS = "Name:\tmox\nVmPeak:\t  9000 kB\nVmSize:\t    3000 kB\nVmData:\t     1000 kB\n";
    constexpr int64_t KiB = 1024;
    struct Case {
        const char* what;
        const char* status;
        int64_t as, data;  // the limits in bytes, -1: none
        int64_t room;
    } cases[] = {
        {"no limits", STATUS, -1, -1, -1},
        {"the address space", STATUS, 5000 * KiB, -1, 2000 * KiB},
        {"the data", STATUS, -1, 1500 * KiB, 500 * KiB},
        {"both: the least", STATUS, 4000 * KiB, 3000 * KiB, 1000 * KiB},
        {"a limit already passed", STATUS, 2000 * KiB, -1, 0},
        {"the use unknown: the limit", "Name:\tmox\n", 4000 * KiB, 6000 * KiB, 4000 * KiB},
        {"names that only begin alike", "VmSizeX:\t1 kB\nVmData:\t2 kB\nVmSize:\t3 kB\n", 10 * KiB, -1, 7 * KiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rlimit_room_of(c.status, c.as, c.data), c.room);
    }
}

// The least of the three figures counts, under the margin of that one; a
// figure of -1 sets no limit.
TEST(GuardBudget, MarginAndLimits) {
    Mox m;
    constexpr int64_t GiB = int64_t{1} << 30;
    constexpr int64_t NO = -1;
    struct Case {
        const char* what;
        int64_t system, cgroups, rlimits;
        int64_t bytes;
        bool fits;
    } cases[] = {
        {"1 GiB left, a 64 MiB margin: up to its rest", GiB, NO, NO, GiB - GUARD_MARGIN_MIN, true},
        {"1 GiB left, a byte past its rest", GiB, NO, NO, GiB - GUARD_MARGIN_MIN + 1, false},
        {"4 GiB left, a margin of a sixteenth", 4 * GiB, NO, NO, 4 * GiB - 4 * GiB / 16, true},
        {"4 GiB left, past it", 4 * GiB, NO, NO, 4 * GiB - 4 * GiB / 16 + 1, false},
        {"less than the margin left", GUARD_MARGIN_MIN / 2, NO, NO, GUARD_FREE + 1, false},
        {"a small change never asks", 0, 0, 0, GUARD_FREE, true},
        {"the system cannot say: no limit", NO, NO, NO, int64_t{1} << 50, true},
        {"a cgroup under the system: its rest", 8 * GiB, GiB, NO, GiB - GUARD_MARGIN_MIN, true},
        {"a cgroup under the system: past it", 8 * GiB, GiB, NO, GiB - GUARD_MARGIN_MIN + 1, false},
        {"a cgroup above the system: the system's rest", GiB, 8 * GiB, NO, GiB - GUARD_MARGIN_MIN + 1, false},
        {"only a cgroup says: its rest", NO, 4 * GiB, NO, 4 * GiB - 4 * GiB / 16, true},
        {"only a cgroup says: past it", NO, 4 * GiB, NO, 4 * GiB - 4 * GiB / 16 + 1, false},
        {"a cgroup with nothing left", 8 * GiB, 0, NO, GUARD_FREE + 1, false},
        {"the rlimits the least: their rest", 8 * GiB, 4 * GiB, GiB, GiB - GUARD_MARGIN_MIN, true},
        {"the rlimits the least: past it", 8 * GiB, 4 * GiB, GiB, GiB - GUARD_MARGIN_MIN + 1, false},
        {"only the rlimits say", NO, NO, 2 * GiB, 2 * GiB - 2 * GiB / 16 + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_figure(c.system);
        cgroups = c.cgroups;
        rlimits = c.rlimits;
        EXPECT_EQ(mem_fits(c.bytes), c.fits);
    }
    // Tables without the entries: no figure.
    io.mem_available = nullptr;
    io.cgroup_room = nullptr;
    io.rlimit_room = nullptr;
    EXPECT_TRUE(mem_fits(int64_t{1} << 50));
    EXPECT_EQ(mem_budget(), -1);
}

// A change of a few bytes does not read the figure: input mode asks at
// every key.  A large one does.  (The file is small enough for the moves of
// insert and delete to be small also when it is mapped.)
TEST(GuardBudget, SmallChangesDoNotAsk) {
    Mox m;
    set_figure(TINY);
    m.file("f", letters(GUARD_FREE / 2));
    m.file("g", letters(HEAP_FILE));
    m.start({"f"}, ":set mm<CR>r41lx<Tab>ixyz<Esc>3~yG");
    EXPECT_EQ(m.bytes().substr(0, 8), "AxyZCDef");  // r41, x of the b, "xyz", 3~
    EXPECT_EQ(yanked, filesize - 6);  // from the byte after the three ~ changed
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(other_reads, 0);
    m.keys(":r g<CR>");
    EXPECT_GT(reads, 0);
    EXPECT_GT(other_reads, 0);
    EXPECT_EQ(m.message(), OOM);
}

// The resizing of the buffers on the heap: growth is asked for, a cut never
// is (an interrupted change cuts its record to what it did).
TEST(GuardBudget, AllocBufAndEnlargeAskOnlyForGrowth) {
    Mox m;
    m.file("f", "abc");
    m.start({"f"});
    set_figure(LARGE);
    uint8_t* buf = nullptr;
    ASSERT_EQ(alloc_buf(HEAP_FILE, buf), HEAP_FILE);
    set_figure(TINY);
    EXPECT_EQ(alloc_buf(HEAP_FILE / 2, buf), HEAP_FILE / 2) << "a cut is not refused";
    EXPECT_EQ(alloc_buf(HEAP_FILE / 2 + 100, buf), HEAP_FILE / 2 + 100) << "within what it holds";
    EXPECT_EQ(alloc_buf(4 * HEAP_FILE, buf), 0);
    EXPECT_EQ(buf, nullptr) << "a refused resize leaves the buffer empty, as a failed one does";
    EXPECT_EQ(m.message(), NOBUF);
    if (!buf_mapped()) {
        const pos_t had = memsize;
        EXPECT_EQ(enlarge(HEAP_FILE), 1);
        EXPECT_EQ(memsize, had);
        EXPECT_EQ(m.message(), OOM);
        set_figure(LARGE);
        EXPECT_EQ(enlarge(HEAP_FILE), 0);
        EXPECT_EQ(memsize, had + HEAP_FILE);
    }
}

// ---------------------------------------------------------------------------
// Refusals: nothing changes
// ---------------------------------------------------------------------------

// Each change after the same start: the whole file yanked, then byte 0
// replaced by 'Z' (the undo record).  With a tiny budget it is refused with
// its message and the bytes, the size, the yank buffer and the record stay:
// u still takes back the 'Z'.  With a large one it is made.  (A change
// without a message needs no memory and is made with either.)
TEST(GuardRefuses, ChangesOfAHeapBuffer) {
    struct Case {
        const char* what;
        const char* keys;
        const char* heap;    // the message when the file is read into memory
        const char* mapped;  // ... when it is mapped (the build that maps every file)
    } cases[] = {
        {"o overwrites with the yank", "o", NOBUF, OOM},
        {"p inserts the yank", "p", OOM, OOM},
        {"P appends the yank", "P", OOM, OOM},
        {"~ over 2 MB", "2000000~", NOBUF, OOM},
        {"x of 1.5 MB", "1500000x", NOBUF, OOM},
        {"X of 1.5 MB", "G1500000X", NOBUF, OOM},
        {"D copies nothing: made", "1000lD", nullptr, nullptr},
        {"y to the end", "5lyG", NOBUF, NOBUF},
        {"r over 1.5 MB", "1500000r41", NOBUF, OOM},
        {"and: a copy for undo", ":and 0f<CR>", NOBUF, OOM},
        {":r of a 2 MiB file", ":r g<CR>", OOM, OOM},
    };
    const std::string original = letters(HEAP_FILE);
    for (const auto& c : cases) {
        for (const int64_t figure : {TINY, LARGE}) {
            SCOPED_TRACE(std::string(c.what) + (figure == TINY ? ", tiny budget" : ", large budget"));
            Mox m;
            set_figure(LARGE);
            m.file("f", original);
            m.file("g", original);
            m.start({"f"}, ":set mm<CR>yGr5A");
            ASSERT_EQ(yanked, HEAP_FILE);
            const std::string before = m.bytes();
            ASSERT_EQ(before[0], 'Z');
            const std::string yank = yank_bytes();
            const int kind = edits;
            set_figure(figure);
            m.keys(c.keys);
            const char* refusal = buf_mapped() ? c.mapped : c.heap;
            if (figure == TINY && refusal) {
                EXPECT_EQ(m.message(), refusal);
                EXPECT_EQ(filesize, HEAP_FILE);
                EXPECT_TRUE(m.bytes() == before) << "the buffer changed";
                EXPECT_TRUE(yank_bytes() == yank) << "the yank buffer changed";
                EXPECT_EQ(edits, kind);
                set_figure(LARGE);
                m.keys("u");
                EXPECT_TRUE(m.bytes() == original) << "u no longer takes back the 'Z'";
            } else {
                EXPECT_NE(m.message(), OOM);
                EXPECT_NE(m.message(), NOBUF);
                EXPECT_TRUE(m.bytes() != before || yank_bytes() != yank) << "nothing was done";
            }
        }
    }
}

// A count that repeats typed bytes: the byte typed goes in, the copies are
// refused (their memory is asked for when the count is applied), and u
// takes back just that byte.  With a large budget the copies are made.
TEST(GuardRefuses, RepeatedInputKeepsWhatWasTyped) {
    struct Case {
        const char* what;
        bool mapped;       // on the sparse file of 100 MiB, else on 2 MiB of letters
        const char* keys;  // after them the typed byte 'A' is at `at`
        const char* message;
        pos_t grows;       // bytes the byte typed adds (insert: 1, replace: 0)
    } cases[] = {
        {"i with a count before the last byte", false, "G1500000i41<Esc>", OOM, 1},
        {"R with a count", false, "1500000R41<Esc>", nullptr, 0},
        {"i with a count before the last byte", true, "G1500000i41<Esc>", OOM, 1},
        {"A with a count", true, "1500000A41<Esc>", OOM, 1},
    };
    for (const auto& c : cases) {
        for (const int64_t figure : {TINY, LARGE}) {
            SCOPED_TRACE(std::string(c.what) + (figure == TINY ? ", tiny budget" : ", large budget"));
            Mox m;
            set_figure(LARGE);
            const int64_t size = c.mapped ? MAPPED_FILE : HEAP_FILE;
            if (c.mapped)
                sparse_file(m, "f", size);
            else
                m.file("f", letters(size));
            m.start({"f"}, ":set mm<CR>");
            const std::string original = c.mapped ? "" : m.bytes();
            set_figure(figure);
            m.keys(c.keys);
            if (figure == LARGE) {
                EXPECT_EQ(filesize, size + 1500000 * c.grows);
                continue;
            }
            // Replace input asks for the copies' undo room: on the heap
            // only that part does not fit.
            EXPECT_EQ(m.message(), c.message ? c.message : buf_mapped() ? OOM : NOBUF);
            ASSERT_EQ(filesize, size + c.grows);
            const pos_t at = c.keys[0] == 'G' ? size - 1 : c.keys[7] == 'A' ? size : 0;
            EXPECT_EQ(mem[at], 'A');
            if (!c.mapped) {
                EXPECT_TRUE(m.bytes().substr(at + 1) == original.substr(at + 1 - c.grows));
            }
            m.keys("u");
            EXPECT_EQ(filesize, size);
            if (c.mapped) {
                if (at < size) {
                    EXPECT_EQ(mem[at], 0);  // (an append is only cut off)
                }
            } else {
                EXPECT_TRUE(m.bytes() == original);
            }
        }
    }
}

// Memory that runs out while input mode runs ends the input before the
// byte goes in: the bytes typed so far stay, and u takes them back.
TEST(GuardRefuses, InsertInputEndsWhenMemoryRunsOut) {
    Mox m;
    set_figure(LARGE);
    sparse_file(m, "f", MAPPED_FILE);
    m.start({"f"}, ":set mm<CR>");
    ASSERT_TRUE(buf_mapped());
    // The figure is read when input begins (every page would move), then
    // at the byte: the changed set that told which pages are copied has
    // collapsed, so each byte is counted at the whole tail again.
    for (pos_t i = 0; i < 5000; ++i) mark_changed(2 * i, 1);
    set_figures(LARGE, TINY);
    m.keys("i41<Esc>");
    EXPECT_EQ(m.message(), OOM);
    EXPECT_EQ(filesize, MAPPED_FILE);
    EXPECT_EQ(mem[0], 0);
}

// The change's parts are asked for together: growth and copy that would
// each fit alone but not both are refused.
TEST(GuardRefuses, GrowthAndCopyCountTogether) {
    Mox m;
    set_figure(LARGE);
    const std::string original = letters(HEAP_FILE);
    m.file("f", original);
    m.start({"f"}, ":set mm<CR>yGr5A");
    const std::string before = m.bytes();
    set_figure(GUARD_MARGIN_MIN + HEAP_FILE * 3 / 2);  // a budget of 1.5 times the file
    ASSERT_TRUE(mem_fits(HEAP_FILE));
    m.keys("p");
    EXPECT_EQ(m.message(), buf_mapped() ? OOM : NOBUF);
    EXPECT_TRUE(m.bytes() == before);
    m.keys("u");
    EXPECT_TRUE(m.bytes() == original);
}

// A global substitution learns how many matches it has only as it meets
// them: memory that runs out stops it at a replacement, those made stay,
// and u takes them all back.
TEST(GuardRefuses, GlobalSubstitutionStopsWhereMemoryEnds) {
    const std::string original(static_cast<size_t>(HEAP_FILE), 'a');
    {
        Mox m;
        m.file("f", original);
        m.start({"f"});
        set_figure(TINY);
        m.keys(":%s/a/b/g<CR>");
        EXPECT_EQ(m.message(), buf_mapped() ? OOM : NOBUF);
        const std::string stopped = m.bytes();
        const size_t made = stopped.find('a');
        ASSERT_NE(made, std::string::npos) << "it went to the end";
        EXPECT_GT(made, 0u) << "it stopped before the first replacement";
        EXPECT_EQ(stopped.find('b', made), std::string::npos) << "replacements after the stop";
        EXPECT_EQ(repl_count, static_cast<pos_t>(made));
        m.keys("u");
        EXPECT_TRUE(m.bytes() == original);
    }
    {
        Mox m;
        m.file("f", original);
        m.start({"f"});
        set_figure(LARGE);
        m.keys(":%s/a/b/g<CR>");
        EXPECT_TRUE(m.bytes() == std::string(original.size(), 'b'));
        EXPECT_EQ(m.message(), "2097152 substitutions");
    }
}

// A mapped file of 100 MiB after ":set mm", byte 0 replaced by 0x5A (the
// undo record) and byte 1 yanked.  A change that would copy most of its
// pages is refused with a tiny budget: nothing else is written (the
// changed ranges are byte 0 alone), the size stays, and u takes back the
// 0x5A.  A change near the end copies a page or two and goes through.
TEST(GuardRefuses, ChangesOfAMappedBuffer) {
    struct Case {
        const char* what;
        const char* keys;
        const char* message;  // null: made even with the tiny budget
        pos_t size;           // the size after it is made
    } cases[] = {
        {"i at the start moves every byte", "i41<Esc>", OOM, MAPPED_FILE + 1},
        {"p after byte 0", "p", OOM, MAPPED_FILE + 1},
        {"x at the start", "x", OOM, MAPPED_FILE - 1},
        {"not over the file: no copy, every page", ":not<CR>", OOM, MAPPED_FILE},
        {"and over the file", ":and 0f<CR>", OOM, MAPPED_FILE},
        {"~ over 2 MB", "2000000~", OOM, MAPPED_FILE},
        {":r of a 2 MiB file", ":r g<CR>", OOM, MAPPED_FILE + HEAP_FILE},
        {"i before the last byte", "Gi41<Esc>", nullptr, MAPPED_FILE + 1},
        {"x of the last byte", "Gx", nullptr, MAPPED_FILE - 1},
        {"A at the end", "A41<Esc>", nullptr, MAPPED_FILE + 1},
    };
    for (const auto& c : cases) {
        for (const int64_t figure : {TINY, LARGE}) {
            SCOPED_TRACE(std::string(c.what) + (figure == TINY ? ", tiny budget" : ", large budget"));
            Mox m;
            set_figure(LARGE);
            sparse_file(m, "big", MAPPED_FILE);
            m.file("g", letters(HEAP_FILE));
            m.start({"big"}, ":set mm<CR>r5Aly<Space>0");
            ASSERT_TRUE(buf_mapped());
            ASSERT_EQ(mem[0], 0x5A);
            ASSERT_EQ(yanked, 1);
            set_figure(figure);
            m.keys(c.keys);
            if (figure == TINY && c.message) {
                EXPECT_EQ(m.message(), c.message);
                EXPECT_EQ(filesize, MAPPED_FILE);
                const auto ranges = changed_ranges(filesize);
                ASSERT_EQ(ranges.size(), 1u);
                EXPECT_EQ(ranges[0].pos, 0);
                EXPECT_EQ(ranges[0].len, 1);
                EXPECT_EQ(mem[0], 0x5A);
                EXPECT_EQ(yanked, 1);
                m.keys("u");
                EXPECT_EQ(mem[0], 0);
                EXPECT_EQ(filesize, MAPPED_FILE);
            } else {
                EXPECT_NE(m.message(), OOM);
                EXPECT_EQ(filesize, c.size);
            }
        }
    }
}

// A mapped file with an unsaved change (byte 0 made 0x5A) whose first
// 4 MiB are 'A', in a cgroup that allows the margin and no more while the
// system says it has plenty: :%xor, :%y and :%s are refused with the
// guard's messages, the bytes and the yank buffer as they were, and u takes
// back the 0x5A.  The substitution stops where the memory ends, inside the
// page the 0x5A made private already, so that only its undo copies count:
// those made stay, and u takes them back.  With no cgroup limit the same
// commands are made.
TEST(GuardRefuses, ACgroupLimitBindsWhereTheSystemHasRoom) {
    constexpr int64_t LETTERS = int64_t{4} << 20;
    struct Case {
        const char* what;
        const char* keys;
        const char* message;
    } cases[] = {
        {"xor over the file", ":%xor 55<CR>", OOM},
        {"yank of the file", ":%y<CR>", NOBUF},
        {"global substitution", ":%s/A/B/g<CR>", NOBUF},
    };
    for (const auto& c : cases) {
        for (const int64_t room : {GUARD_MARGIN_MIN, int64_t{-1}}) {
            SCOPED_TRACE(std::string(c.what) + (room < 0 ? ", no cgroup limit" : ", the cgroup's margin left"));
            Mox m;
            set_figure(LARGE);
            sparse_file(m, "big", MAPPED_FILE);
            {
                const int fd = ::open((m.dir + "/big").c_str(), O_WRONLY);
                ASSERT_GE(fd, 0);
                const std::string a(static_cast<size_t>(LETTERS), 'A');
                ASSERT_EQ(::pwrite(fd, a.data(), a.size(), 0), static_cast<ssize_t>(a.size()));
                ::close(fd);
            }
            m.start({"big"}, "r5A");
            ASSERT_TRUE(buf_mapped());
            const std::string original = "A" + std::string(LETTERS - 1, 'A') + '\0';
            const std::string before = "Z" + original.substr(1);
            auto head = [] { return std::string(reinterpret_cast<const char*>(mem), LETTERS + 1); };
            ASSERT_TRUE(head() == before);
            set_cgroup(room);
            m.keys(c.keys);
            EXPECT_GT(other_reads, 0) << "the cgroups were not asked";
            const std::string now = head();
            if (room < 0) {
                EXPECT_NE(m.message(), OOM);
                EXPECT_NE(m.message(), NOBUF);
                if (c.keys[2] == 'x') {
                    EXPECT_EQ(mem[1], 'A' ^ 55);
                    EXPECT_EQ(mem[MAPPED_FILE - 1], 55);
                } else if (c.keys[2] == 'y') {
                    EXPECT_EQ(yanked, MAPPED_FILE);
                } else {
                    EXPECT_TRUE(now == "Z" + std::string(LETTERS - 1, 'B') + '\0');
                }
                continue;
            }
            EXPECT_EQ(m.message(), c.message);
            EXPECT_EQ(filesize, MAPPED_FILE);
            EXPECT_EQ(yanked, 0);
            if (c.keys[2] == 's') {
                const size_t stop = now.find('A');
                ASSERT_NE(stop, std::string::npos) << "it went to the end";
                EXPECT_TRUE(now.substr(stop) == before.substr(stop)) << "replacements after the stop";
                EXPECT_EQ(repl_count, static_cast<pos_t>(stop - 1));
            } else {
                EXPECT_TRUE(now == before) << "the buffer changed";
                const auto ranges = changed_ranges(filesize);
                ASSERT_EQ(ranges.size(), 1u);
                EXPECT_EQ(ranges[0].pos, 0);
                EXPECT_EQ(ranges[0].len, 1);
            }
            set_figure(LARGE);
            m.keys("u");
            EXPECT_TRUE(head() == (c.keys[2] == 's' ? before : original)) << "u no longer takes back the change";
        }
    }
}

// ---------------------------------------------------------------------------
// Real limits, in forked children
// ---------------------------------------------------------------------------

namespace {

// Runs body in a forked child (ended by SIGALRM after a minute at the
// latest) and gives back the lines of the report it returned, once the
// child has ended; *ws is its wait status.
std::vector<std::string> in_child(const std::function<std::string()>& body, int* ws) {
    int fds[2];
    if (::pipe(fds) != 0) return {"pipe: " + std::string(std::strerror(errno))};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(60);
        const std::string report = body();
        if (::write(fds[1], report.data(), report.size()) != static_cast<ssize_t>(report.size())) _exit(2);
        _exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char piece[256];
    for (ssize_t k; pid > 0 && (k = ::read(fds[0], piece, sizeof piece)) != 0;) {
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) break;
        text.append(piece, static_cast<size_t>(k));
    }
    ::close(fds[0]);
    *ws = -1;
    if (pid < 0 || ::waitpid(pid, ws, 0) != pid) return {"fork or wait failed"};
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t eol = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, eol - at));
        at = eol + 1;
    }
    return lines;
}

// The figure in kB of a line of /proc/self/status, in bytes; -1 none.
int64_t status_bytes(const char* field) {
    const int fd = ::open("/proc/self/status", O_RDONLY);
    if (fd < 0) return -1;
    char text[8192];
    const ssize_t k = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    text[std::max<ssize_t>(k, 0)] = 0;
    const char* at = std::strstr(text, (std::string("\n") + field + ":").c_str());
    return at ? std::strtoll(at + std::strlen(field) + 2, nullptr, 10) * 1024 : -1;
}

// In the child, under a limit that leaves the margin and 1 MiB: :%and
// over the 2 MiB file (an undo copy of 2 MiB), then the limit loosened and
// the same again.  The report: the first message, "same" when the bytes
// are the original, the second message, "made" when the and changed them.
std::string and_twice(Mox& m, const std::string& original, const std::function<std::string()>& loosen) {
    m.keys(":%and 0f<CR>");
    std::string report = m.message() + "\n" + (m.bytes() == original ? "same" : "changed") + "\n";
    const std::string failed = loosen();
    if (!failed.empty()) return report + failed + "\n";
    m.keys(":%and 0f<CR>");
    const bool made = mem[0] == 1 && mem[HEAP_FILE - 1] == (original.back() & 0xf);
    return report + m.message() + "\n" + (made ? "made" : "not made");
}

// Checks a report of and_twice.
void expect_refused_then_made(const std::vector<std::string>& report, int ws) {
    std::string text;
    for (const std::string& l : report) text += l + " | ";
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << "the child ended with status " << ws << ": " << text;
    ASSERT_GE(report.size(), 4u) << text;
    EXPECT_EQ(report[0], buf_mapped() ? OOM : NOBUF) << text;
    EXPECT_EQ(report[1], "same") << "a refused change changed the bytes";
    EXPECT_NE(report[2], OOM) << text;
    EXPECT_NE(report[2], NOBUF) << text;
    EXPECT_EQ(report[3], "made") << text;
}

} // namespace

// A real soft RLIMIT_AS (then RLIMIT_DATA) at what the process uses of it
// plus the margin and 1 MiB: :%and over 2 MiB, whose undo copy alone is
// 2 MiB, is refused with the guard's message and the bytes stay; with the
// soft limit back at the hard one the same command is made.  The system's
// figure and the cgroups set no limit here: only the rlimit can refuse.
TEST(GuardRlimit, ARealLimitRefusesTheChange) {
    struct Case {
        const char* what;
        int resource;
        const char* used;  // the line of /proc/self/status that says what counts
    } cases[] = {
        {"address space", RLIMIT_AS, "VmSize"},
        {"data", RLIMIT_DATA, "VmData"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Mox m;
        set_figure(-1);
        io.rlimit_room = sys_rlimit_room;
        m.file("f", letters(HEAP_FILE));
        m.start({"f"});
        const std::string original = m.bytes();
        ASSERT_EQ(original.size(), static_cast<size_t>(HEAP_FILE));
        int ws = 0;
        const auto report = in_child(
            [&]() -> std::string {
                struct rlimit had {};
                if (::getrlimit(c.resource, &had) != 0) return "getrlimit failed";
                const int64_t used = status_bytes(c.used);
                if (used < 0) return std::string("no ") + c.used;
                struct rlimit tight = had;
                tight.rlim_cur = static_cast<rlim_t>(used + GUARD_MARGIN_MIN + (int64_t{1} << 20));
                if (::setrlimit(c.resource, &tight) != 0) return "setrlimit: " + std::string(std::strerror(errno));
                return and_twice(m, original, [&] {
                    if (::setrlimit(c.resource, &had) == 0) return std::string();
                    return "setrlimit back: " + std::string(std::strerror(errno));
                });
            },
            &ws);
        expect_refused_then_made(report, ws);
    }
}

namespace {

// Writes text into the file at path; "" or what failed.
std::string write_file(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return path + ": " + std::strerror(errno);
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const int error = errno;
    ::close(fd);
    return ok ? "" : path + ": " + std::strerror(error);
}

// The whole text of a file, "" when it cannot be read.
std::string file_text(const char* path) {
    std::string text;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    char piece[4096];
    for (ssize_t k; fd >= 0 && (k = ::read(fd, piece, sizeof piece)) > 0;) text.append(piece, static_cast<size_t>(k));
    if (fd >= 0) ::close(fd);
    return text;
}

} // namespace

// A real memory cgroup made below the process's own, whose limit leaves
// the margin and 1 MiB: a forked child in it gets :%and over 2 MiB refused
// with the guard's message and the bytes kept, and the same command made
// once it has raised the limit to 1 GiB.  The system's figure and the
// rlimits set no limit there: only the cgroup can refuse.  The cgroup is
// removed after.  Skipped where the machine lets no cgroup be made.
TEST(GuardCgroup, ARealCgroupLimitRefusesTheChange) {
    const std::string self = file_text("/proc/self/cgroup"), mounts = file_text("/proc/self/mountinfo");
    const CgroupDirs dirs = cgroup_dirs(self.c_str(), mounts.c_str());
    const bool v1 = !dirs.v1.empty();
    if (!v1 && dirs.v2.empty()) GTEST_SKIP() << "no memory cgroup found in /proc/self/cgroup";
    const std::string own = v1 ? dirs.v1 : dirs.v2;
    if (!v1 && file_text((own + "/cgroup.subtree_control").c_str()).find("memory") == std::string::npos)
        GTEST_SKIP() << "the v2 memory controller is not enabled below " << own;
    const std::string dir = own + "/mox-guard-" + std::to_string(::getpid());
    if (::mkdir(dir.c_str(), 0755) != 0) GTEST_SKIP() << "cannot make " << dir << ": " << std::strerror(errno);
    const std::string limit = dir + (v1 ? "/memory.limit_in_bytes" : "/memory.max");
    constexpr int64_t LIMIT = GUARD_MARGIN_MIN + (int64_t{1} << 20);
    std::string failed = write_file(limit, std::to_string(LIMIT));

    std::vector<std::string> report;
    int ws = 0;
    if (failed.empty()) {
        Mox m;
        set_figure(-1);
        io.cgroup_room = sys_cgroup_room;
        m.file("f", letters(HEAP_FILE));
        m.start({"f"});
        const std::string original = m.bytes();
        report = in_child(
            [&]() -> std::string {
                const std::string joined = write_file(dir + "/cgroup.procs", std::to_string(::getpid()));
                if (!joined.empty()) return "cannot join: " + joined;
                const int64_t room = sys_cgroup_room();
                const std::string r = and_twice(m, original, [&] { return write_file(limit, "1073741824"); });
                return r + "\n" + std::to_string(room);
            },
            &ws);
    }
    // The child has ended: its cgroup goes (a moment after, on some kernels).
    for (int tries = 0; ::rmdir(dir.c_str()) != 0 && errno == EBUSY && tries < 100; ++tries) ::usleep(20000);
    EXPECT_NE(::access(dir.c_str(), F_OK), 0) << dir << " is left";
    if (!failed.empty()) GTEST_SKIP() << "cannot set the limit: " << failed;
    if (!report.empty() && report[0].compare(0, 12, "cannot join:") == 0) GTEST_SKIP() << report[0];
    expect_refused_then_made(report, ws);
    ASSERT_EQ(report.size(), 5u);
    const int64_t room = std::strtoll(report[4].c_str(), nullptr, 10);
    EXPECT_GE(room, 0);
    EXPECT_LE(room, LIMIT) << "the guard did not read the child's cgroup";
}
