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
