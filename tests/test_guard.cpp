// The memory guard: the /proc/meminfo figure, the budget under it, and the
// changes it refuses with a tiny budget (set through io.mem_available) --
// the message, and the buffer, the undo record and the yank buffer as they
// were -- while the same changes go through with a large one.  Files of
// 2 MiB take changes past GUARD_FREE on the heap; a sparse file of 100 MiB
// is mapped, where the cost is the pages a change would copy.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

int64_t avail = -1;      // what the system is made to say it has left
int reads = 0;           // how often the guard asked
int64_t later = -1;      // what it says from read number `after` on (0: never)
int after = 0;

int64_t fake_available() {
    ++reads;
    return after > 0 && reads >= after ? later : avail;
}

void set_figure(int64_t bytes) {
    avail = bytes;
    reads = 0;
    after = 0;
    io.mem_available = fake_available;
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

TEST(GuardBudget, MarginAndLimits) {
    Mox m;
    constexpr int64_t GiB = int64_t{1} << 30;
    struct Case {
        const char* what;
        int64_t figure;
        int64_t bytes;
        bool fits;
    } cases[] = {
        {"1 GiB left, a 64 MiB margin: up to its rest", GiB, GiB - GUARD_MARGIN_MIN, true},
        {"1 GiB left, a byte past its rest", GiB, GiB - GUARD_MARGIN_MIN + 1, false},
        {"4 GiB left, a margin of a sixteenth", 4 * GiB, 4 * GiB - 4 * GiB / 16, true},
        {"4 GiB left, past it", 4 * GiB, 4 * GiB - 4 * GiB / 16 + 1, false},
        {"less than the margin left", GUARD_MARGIN_MIN / 2, GUARD_FREE + 1, false},
        {"a small change never asks", 0, GUARD_FREE, true},
        {"the system cannot say: no limit", -1, int64_t{1} << 50, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_figure(c.figure);
        EXPECT_EQ(mem_fits(c.bytes), c.fits);
    }
    io.mem_available = nullptr;  // a table without the entry: no figure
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
    m.keys(":r g<CR>");
    EXPECT_GT(reads, 0);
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
