// The progress notices of long work: none for work that ends within half a
// second, then "Reading... 37%" and the like a few times a second, and at
// the end the message line the work would have left without them.  The
// clock is replaced by one that advances a fixed step each time it is read
// and notes what the message line showed at that moment.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"

using namespace mox;

namespace {

struct Seen {
    double at;           // the clock value returned
    std::string line;    // the message line at that moment
};

double clock_now = 0;
double clock_step = 0;
std::vector<Seen> seen;

double fake_clock() {
    const double t = clock_now;
    clock_now += clock_step;
    seen.push_back({t, maxy > 0 ? con_row_text(maxy) : std::string()});
    return t;
}

// Work that takes step seconds between two readings of the clock.
void use_clock(double step) {
    clock_now = 1000;
    clock_step = step;
    seen.clear();
    progress_clock = fake_clock;
}

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A notice of the given work as it first appeared in a snapshot of the
// message line: its figures in order, each with the clock value of the
// reading that drew it (the snapshot after it shows it).
struct Shown {
    int percent;
    double drawn_at;
};
std::vector<Shown> notices(const std::string& what) {
    std::vector<Shown> v;
    std::string last;
    for (size_t i = 1; i < seen.size(); ++i) {
        const std::string line = rtrim(seen[i].line);
        if (line == last) continue;
        last = line;
        const std::string head = what + "... ";
        if (line.compare(0, head.size(), head) != 0) continue;
        v.push_back({std::stoi(line.substr(head.size())), seen[i - 1].at});
    }
    return v;
}

// The rules every run of notices keeps: the first only after half a second
// of work, each later one at least a quarter of a second after the one
// before, the figures rising and within 0..100.
void expect_paced(const std::vector<Shown>& v, double started) {
    for (size_t i = 0; i < v.size(); ++i) {
        EXPECT_GE(v[i].percent, 0);
        EXPECT_LE(v[i].percent, 100);
        if (i == 0) {
            EXPECT_GE(v[i].drawn_at - started, 0.5) << "the first notice came too early";
        } else {
            EXPECT_GT(v[i].percent, v[i - 1].percent);
            EXPECT_GE(v[i].drawn_at - v[i - 1].drawn_at, 0.25 - 1e-9) << "notices too close together";
        }
    }
}

// A file of n pieces of the size load reads in one call.
std::string pieces(int n) { return std::string(static_cast<size_t>(n) * IO_PIECE, 'x'); }

// Makes the buffer n bytes of b, without reading them from a file (in the
// build with small pieces a file this large takes long to read).
void fill_buffer(int32_t n, uint8_t b) {
    if (memsize < n) {
        ASSERT_EQ(enlarge(n - memsize), 0);
    }
    std::memset(mem, b, static_cast<size_t>(n));
    filesize = maxpos = n;
}

// Long work on a buffer of `size` bytes of 'a' (`arrange` then changes
// them): the keys that start it, the notice it shows, and what else it
// must leave.
struct Work {
    const char* name;
    int32_t size;
    void (*arrange)();
    const char* keys;
    const char* notice;
    void (*more)(const Mox& m);
};

// Runs the work with a clock that advances 0.2 s a reading: its notices
// come paced, at least two of them.
void expect_notices(const Work& w) {
    Mox m;
    m.file("f", "a");
    m.start({"f"});
    fill_buffer(w.size, 'a');
    if (w.arrange) w.arrange();
    use_clock(0.2);
    m.keys(w.keys);
    std::vector<Shown> v = notices(w.notice);
    ASSERT_GE(v.size(), 2u);
    expect_paced(v, 1000);
    w.more(m);
}

} // namespace

TEST(Progress, SlowLoadShowsReadingThenTheLoadMessage) {
    if (mox::MAP_THRESHOLD == 0) GTEST_SKIP() << "every file is mapped: a mapped file is not read: there is no reading to show";
    Mox m;
    m.file("big", pieces(400));
    m.file("small", "abc");
    m.start({"small"});
    use_clock(0.1);
    m.keys(":e big<CR>");
    std::vector<Shown> v = notices("Reading");
    ASSERT_GE(v.size(), 3u) << "a load of 5 seconds shows its progress";
    expect_paced(v, 1000);
    EXPECT_NE(m.msgline().find(std::to_string(400 * IO_PIECE) + " bytes"), std::string::npos) << m.msgline();
    EXPECT_EQ(m.bytes(), pieces(400));
}

TEST(Progress, QuickWorkShowsNothing) {
    Mox m;
    m.file("big", pieces(400));
    use_clock(0.001);
    m.start({"big"}, ":w<CR>:not<CR>:r big<CR>");
    EXPECT_TRUE(notices("Reading").empty());
    EXPECT_TRUE(notices("Writing").empty());
    EXPECT_TRUE(notices("Changing").empty());
    EXPECT_FALSE(seen.empty()) << "the work did read the clock";
    EXPECT_EQ(static_cast<size_t>(filesize), 800 * static_cast<size_t>(IO_PIECE));
}

// The message line each command leaves must be the same whether or not a
// notice covered it meanwhile, and so must the work.
TEST(Progress, TheMessageLineEndsAsWithoutNotices) {
    struct Case {
        const char* keys;
        const char* what;  // the notice it shows when slow
        bool in_memory;    // works on a large buffer made in memory
    } cases[] = {
        {":w<CR>", "Writing", false},       {":w! copy<CR>", "Writing", false},
        {":w>> copy<CR>", "Writing", false}, {":r big<CR>", "Reading", false},
        {":not<CR>", "Changing", true},     {":xor 05a<CR>", "Changing", true},
        {":10,$sleft 2<CR>", "Changing", true},
    };
    for (const Case& c : cases) {
        std::string line[2], result[2];
        for (int slow = 0; slow < 2; ++slow) {
            Mox m;
            m.file("big", pieces(400));
            m.file("copy", "abc");
            m.start({"big"}, "");
            if (c.in_memory) fill_buffer(8 << 20, 0x11);
            use_clock(slow ? 0.2 : 0);
            m.keys(c.keys);
            line[slow] = m.msgline();
            result[slow] = m.bytes() + "|" + m.read("big") + "|" + m.read("copy");
            if (slow) {
                EXPECT_FALSE(notices(c.what).empty()) << c.keys << ": no notice was shown";
            }
        }
        EXPECT_EQ(line[1], line[0]) << c.keys;
        EXPECT_TRUE(result[1] == result[0]) << c.keys << ": the work itself differs";
    }
}

// The long scans of the finds and the word motions show the notice too, and
// leave the message line as it was.
TEST(Progress, FindsAndWordMotionsShowSearching) {
    const int32_t n = 64 << 20;
    struct {
        const char* keys;
        uint8_t fill;
        int32_t put;          // where the bytes go ...
        const char* bytes;    // ... that the motion reaches
        int32_t at;           // where the cursor ends
    } rows[] = {
        {"fz", 'a', n - 3, "z", n - 3}, {"GFz", 'a', 2, "z", 2}, {"e", 'a', 0, "a", n - 1},
        {"w", 0, n - 8, "word", n - 8}, {"Gb", 0, 2, "word", 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.keys);
        Mox m;
        m.file("f", "a");
        m.start({"f"});
        fill_buffer(n, r.fill);
        std::memcpy(mem + r.put, r.bytes, std::strlen(r.bytes));
        if (r.keys[0] == 'G') m.keys("G");
        const std::string before = m.message();
        use_clock(0.2);
        m.keys(r.keys[0] == 'G' ? r.keys + 1 : r.keys);
        std::vector<Shown> v = notices("Searching");
        ASSERT_GE(v.size(), 2u);
        expect_paced(v, 1000);
        EXPECT_EQ(current, r.at);
        EXPECT_EQ(m.message(), before);
    }
}

// Long work on a large buffer of 'a': a search, a global substitution, a
// bit operation.  Each shows its notice, paced, and then what it did.
TEST(Progress, LongWorkShowsItsNotice) {
    const Work works[] = {
        {"SearchShowsSearchingAndEndsWithItsMessage", 64 << 20, [] { mem[filesize - 3] = 'z'; }, "/z<CR>",
         "Searching",
         [](const Mox& m) {
             EXPECT_EQ(current, filesize - 3);
             EXPECT_EQ(m.message(), "/z");
         }},
        {"GlobalSubstitutionShowsSubstituting", 4 << 20, nullptr, ":%s/a/b/g<CR>", "Substituting",
         [](const Mox& m) {
             EXPECT_TRUE(notices("Searching").empty()) << "the searches inside stay silent";
             EXPECT_EQ(mem[0], 'b');
             EXPECT_EQ(mem[filesize - 1], 'b');
             EXPECT_EQ(m.message(), std::to_string(4 << 20) + " substitutions");
         }},
        {"BitOperationShowsChanging", 24 << 20, nullptr, ":not<CR>", "Changing",
         [](const Mox&) {
             EXPECT_EQ(mem[0], static_cast<uint8_t>(~'a'));
             EXPECT_EQ(mem[filesize - 1], static_cast<uint8_t>(~'a'));
         }},
    };
    for (const Work& w : works) {
        SCOPED_TRACE(w.name);
        expect_notices(w);
    }
}

// A write that fails part way: its error stays on the message line, not
// the notice and not the line from before.
TEST(Progress, AnErrorDuringTheWorkStays) {
    Mox m;
    m.file("big", pieces(400));
    m.start({"big"});
    static int writes;
    writes = 0;
    io.write = [](int, const void*, unsigned long) -> long {
        if (++writes < 300) return static_cast<long>(IO_PIECE);
        errno = EIO;
        return -1;
    };
    use_clock(0.1);
    m.keys(":w copy<CR>");
    EXPECT_FALSE(notices("Writing").empty());
    EXPECT_EQ(m.msgline().substr(0, 6), "copy: ") << m.msgline();
    EXPECT_NE(m.msgline().find("Input/output error"), std::string::npos) << m.msgline();
}

// An interrupt abandons the work: the recovery clears the message line,
// and the end of the work does not bring back what was there before.
TEST(Progress, InterruptedWorkLeavesTheLineClear) {
    Mox m;
    m.file("f", "abcdef");
    m.start({"f"});
    msg("the line before");
    use_clock(0.2);
    try {
        ProgressTask task("Searching", 100);
        for (int i = 0; i < 100; ++i) progress(i);
        ASSERT_EQ(rtrim(con_row_text(maxy)).substr(0, 13), "Searching... ");
        jmpproc(SIGINT);
    } catch (Interrupt&) {
    }
    EXPECT_EQ(m.msgline(), "");
    // Later work starts afresh, not inside the abandoned one.
    {
        ProgressTask task("Reading", 10);
        for (int i = 0; i < 100; ++i) progress(5);
        EXPECT_EQ(rtrim(con_row_text(maxy)), "Reading... 50%");
    }
    EXPECT_EQ(m.msgline(), "");
}

// Work inside other work keeps the outer notice and its figure.
TEST(Progress, NestedWorkKeepsTheOuterNotice) {
    Mox m;
    m.file("f", "abcdef");
    m.start({"f"});
    const std::string before = m.msgline();
    use_clock(0.2);
    {
        ProgressTask outer("Substituting", 100);
        for (int i = 0; i < 40; ++i) progress(50);
        {
            ProgressTask inner("Searching", 10);
            for (int i = 0; i < 40; ++i) progress(1);
        }
        EXPECT_EQ(rtrim(con_row_text(maxy)), "Substituting... 50%");
    }
    EXPECT_TRUE(notices("Searching").empty());
    EXPECT_EQ(m.msgline(), before);
}
