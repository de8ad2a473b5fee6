// Tests of the platform layer's console side and of the buffer operations:
// the display attributes, the key reader with echo and the interrupt key,
// growing and resizing buffers, and moves of byte ranges of any length.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <numeric>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

// The colours of a character written after attrset(code) with the given
// color option value.
Cell written_with(int color, int code) {
    params[P_COLOR].value = color;
    attrset(code);
    gotoxy(1, 1);
    putch('X');
    return con_cell(0, 0);
}

} // namespace

// ---------------------------------------------------------------------------
// attrset
// ---------------------------------------------------------------------------

TEST(DosioAttr, ColoursFollowTheColorOption) {
    struct Case {
        int color, code, fg, bg;
    } cases[] = {
        {0x1E, ATTR_NORMAL, 6, 1},    // yellow on blue: brown on blue
        {0x1E, ATTR_HIGH, 14, 1},     // yellow on blue
        {0x1E, ATTR_REVERSE, 1, 14},  // blue on yellow
        {7, ATTR_NORMAL, 7, 0},
        {7, ATTR_HIGH, 15, 0},
        {7, ATTR_REVERSE, 0, 7},
        {0x4F, ATTR_NORMAL, 7, 4},    // bright white on red: normal drops the intensity
        {0x4F, ATTR_REVERSE, 4, 15},
    };
    Mox m;
    m.start({});
    for (const Case& c : cases) {
        Cell cell = written_with(c.color, c.code);
        EXPECT_EQ(cell.fg, c.fg) << "color " << c.color << " code " << c.code;
        EXPECT_EQ(cell.bg, c.bg) << "color " << c.color << " code " << c.code;
    }
}

TEST(DosioAttr, NormalAfterReverseRestoresAndOtherCodesChangeNothing) {
    Mox m;
    m.start({});
    written_with(7, ATTR_REVERSE);
    Cell other = written_with(7, 5);
    EXPECT_EQ(other.fg, 0) << "code 5 keeps the reverse colours";
    EXPECT_EQ(other.bg, 7);
    Cell normal = written_with(7, ATTR_NORMAL);
    EXPECT_EQ(normal.fg, 7);
    EXPECT_EQ(normal.bg, 0);
    Cell again = written_with(0x1E, 0);
    EXPECT_EQ(again.fg, 7) << "code 0 ignores the changed colour too";
    EXPECT_EQ(again.bg, 0);
}

// ---------------------------------------------------------------------------
// getch
// ---------------------------------------------------------------------------

TEST(DosioGetch, KeyWordsBecomeCharacterCodesOrExtendedCodes) {
    struct Case {
        const char* keys;
        int code;
    } cases[] = {
        {"<Up>", K_UP},     {"<PgDn>", K_PGDN}, {"<BS>", 8},   {"<k0E08>", 8},
        {"<Esc>", 27},      {"<C-z>", 26},      {"<NL>", 10},  {"<xFF>", 255},
        {"<k3B00>", 0x3B00}, {"<k1E61>", 'a'},  {"q", 'q'},
    };
    Mox m;
    m.start({});
    for (const Case& c : cases) {
        memcon::keys(c.keys);
        EXPECT_EQ(getch(), c.code) << c.keys;
    }
}

TEST(DosioGetch, EchoWritesCharacterKeysOnly) {
    Mox m;
    m.start({});
    EXPECT_EQ(ECHO, 0) << "start-up turns the echo off";
    gotoxy(5, 3);
    memcon::keys("a");
    EXPECT_EQ(getch(), 'a');
    EXPECT_EQ(con_cell(4, 2).ch, ' ') << "nothing echoed with ECHO 0";
    EXPECT_EQ(con_cursor_col(), 4);

    ECHO = 1;
    memcon::keys("b<Up>c");
    EXPECT_EQ(getch(), 'b');
    EXPECT_EQ(getch(), K_UP);
    EXPECT_EQ(getch(), 'c');
    EXPECT_EQ(con_cell(4, 2).ch, 'b');
    EXPECT_EQ(con_cell(5, 2).ch, 'c') << "the extended key is not echoed";
    EXPECT_EQ(con_cell(6, 2).ch, ' ');
}

// The key wait reports what it met besides keys and acts on none of it:
// the key after each is still waiting, nothing is thrown, and the screen
// keeps its size.  The interrupt key is reported only while routed.
TEST(DosioGetch, ReportsWhatElseTheWaitMetAndActsOnNone) {
    Mox m;
    m.start({});
    const int cols = COLS, lines = LINES;
    for (int event : {CON_RESIZE, CON_EOF}) {
        memcon::key(event);
        memcon::keys("a");
        EXPECT_EQ(getch(), event);
        EXPECT_EQ(memcon::pending(), 1u) << event;
        EXPECT_EQ(getch(), 'a') << event;
    }
    memcon::resize(cols + 10, lines + 2);
    EXPECT_EQ(getch(), CON_RESIZE);
    EXPECT_EQ(COLS, cols) << "the wait lays nothing out";
    EXPECT_EQ(con_cols(), cols);

    memcon::key(CON_INTR);
    memcon::keys("b");
    EXPECT_EQ(getch(), 'b') << "an interrupt key not routed is dropped";
    intr_catch();
    memcon::keys("<C-c>c");
    EXPECT_EQ(getch(), CON_INTR);
    EXPECT_EQ(memcon::pending(), 1u);
    intr_ignore();
    EXPECT_EQ(getch(), 'c');

    // The terminal stays gone: each wait says so again.
    memcon::hangup(SIGHUP);
    EXPECT_EQ(getch(), CON_HANGUP);
    EXPECT_EQ(getch(), CON_HANGUP);
    EXPECT_EQ(memcon::err(), "") << "nothing was said of the end";
}

// The key reader acts on it: the interrupt key goes to the recovery while
// routed, a new size is laid out and the wait goes on.
TEST(DosioGetch, InterruptKeyIsIgnoredUnlessRouted) {
    Mox m;
    m.start({});
    memcon::key(CON_INTR);
    memcon::key(CON_RESIZE);
    memcon::keys("a");
    EXPECT_EQ(keyboard_key(), 'a') << "interrupt and resize are passed over";

    intr_catch();
    memcon::keys("<C-c>b");
    EXPECT_THROW(keyboard_key(), Interrupt);
    EXPECT_EQ(memcon::pending(), 1u) << "only the interrupt key was read";
    // The recovery set the key back to ignored.
    memcon::keys("<C-c>c");
    EXPECT_EQ(keyboard_key(), 'b');
    EXPECT_EQ(keyboard_key(), 'c');

    intr_catch();
    intr_ignore();
    memcon::keys("<C-c>d");
    EXPECT_EQ(keyboard_key(), 'd');
}

TEST(DosioGetch, PendingInterruptInLongLoops) {
    Mox m;
    m.start({});
    memcon::raise_interrupt();
    check_intr();  // not routed: forgotten
    EXPECT_FALSE(backend_interrupt_pending());

    memcon::raise_interrupt();
    intr_catch();  // an interrupt from before the wait stays ignored
    EXPECT_NO_THROW(check_intr());

    memcon::raise_interrupt();
    EXPECT_THROW(check_intr(), Interrupt);
    EXPECT_FALSE(backend_interrupt_pending());
}

// ---------------------------------------------------------------------------
// enlarge and alloc_buf
// ---------------------------------------------------------------------------

TEST(DosioBuffer, EnlargeKeepsBytesAndPositions) {
    Mox m;
    std::string data(300, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    m.file("f", data);
    m.start({"f"});
    ASSERT_EQ(memsize, 400);
    pagepos = 16;
    curpos = 41;
    EXPECT_EQ(enlarge(100000), 0);
    EXPECT_EQ(memsize, 100400);
    EXPECT_EQ(filesize, 300);
    EXPECT_EQ(m.bytes(), data);
    EXPECT_EQ(pagepos, 16);
    EXPECT_EQ(current, 42) << "current = curpos + 1";
    mem[memsize - 1] = 1;  // the new room is usable
}

TEST(DosioBuffer, EnlargePastTheLargestSizeFails) {
    Mox m;
    m.file("f", "abc");
    m.start({"f"});
    uint8_t* before = mem;
    current = 2;
    EXPECT_EQ(enlarge(MAXPOS - 50), 1);
    EXPECT_EQ(m.msgline(), "Out of memory");
    EXPECT_EQ(memsize, 103);
    EXPECT_EQ(mem, before);
    EXPECT_EQ(current, 2);
    EXPECT_EQ(m.bytes(), "abc");
}

TEST(DosioBuffer, AllocBufResizesKeepingTheCommonBytes) {
    Mox m;
    m.start({});
    uint8_t* buf = nullptr;
    ASSERT_EQ(alloc_buf(10, buf), 10);
    std::iota(buf, buf + 10, 1);
    ASSERT_EQ(alloc_buf(10 + 1024 * 64, buf), 10 + 1024 * 64);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(buf[i], i + 1);
    ASSERT_EQ(alloc_buf(4, buf), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(buf[i], i + 1);
    EXPECT_EQ(alloc_buf(0, buf), 0);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(m.msgline(), "") << "an empty buffer is no failure";
}

#ifndef UNDER_ASAN
// With the address space limited (in a child process), a resize that
// cannot be had leaves the yank buffer empty with its message, and a
// failed enlarge leaves the file buffer as it was.
TEST(DosioBuffer, FailedAllocationsUnderAMemoryLimit) {
    if (mox::MAP_THRESHOLD == 0) GTEST_SKIP() << "every file is mapped: a mapped buffer's room to grow is reserved when the file is opened";
    Mox m;
    m.file("f", "0123456789");
    m.start({"f"});
    yanked = alloc_buf(16, yank_buf);
    ASSERT_EQ(yanked, 16);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        struct rlimit rl;
        getrlimit(RLIMIT_AS, &rl);
        rl.rlim_cur = 1024ul * 1024 * 1024;  // far below what is asked for below
        if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(10);
        yanked = alloc_buf(1536 * 1024 * 1024, yank_buf);
        if (yanked != 0 || yank_buf != nullptr) _exit(11);
        if (m.msgline() != "No buffer space available") _exit(12);
        uint8_t* before = mem;
        if (enlarge(1536 * 1024 * 1024) != 1) _exit(13);
        if (m.msgline() != "Out of memory") _exit(14);
        if (mem != before || memsize != 110 || m.bytes() != "0123456789") _exit(15);
        _exit(0);
    }
    int ws = 0;
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    ASSERT_TRUE(WIFEXITED(ws));
    EXPECT_EQ(WEXITSTATUS(ws), 0) << "the child's check that failed (10 + step)";
}
#endif

// ---------------------------------------------------------------------------
// d_memmove and d_memcpy
// ---------------------------------------------------------------------------

namespace {

std::vector<uint8_t> pattern_bytes(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t s = 12345;
    for (auto& b : v) {
        s = s * 1103515245u + 12345u;
        b = static_cast<uint8_t>(s >> 16);
    }
    return v;
}

} // namespace

// Moves inside one block, up and down by various distances, compared with
// a plain memmove: lengths across several steps, distances shorter and
// longer than a step.
TEST(DosioMove, OverlappingMovesInBothDirections) {
    const int32_t lens[] = {1, MOVE_STEP - 1, MOVE_STEP, MOVE_STEP + 1, 3 * MOVE_STEP + 5, 100000};
    const int32_t shifts[] = {1, 2, MOVE_STEP - 1, MOVE_STEP, MOVE_STEP + 3};
    for (int32_t n : lens) {
        for (int32_t d : shifts) {
            for (int dir : {+1, -1}) {
                std::vector<uint8_t> got = pattern_bytes(static_cast<size_t>(n + d));
                std::vector<uint8_t> want = got;
                size_t src = dir > 0 ? 0 : static_cast<size_t>(d);
                size_t dst = dir > 0 ? static_cast<size_t>(d) : 0;
                std::memmove(want.data() + dst, want.data() + src, static_cast<size_t>(n));
                d_memmove(got.data() + dst, got.data() + src, n);
                ASSERT_EQ(got, want) << "n " << n << " shift " << d * dir;
            }
        }
    }
}

TEST(DosioMove, HundredThousandBytesByOneByte) {
    const int32_t n = 100000;
    std::vector<uint8_t> orig = pattern_bytes(n + 1);
    std::vector<uint8_t> up = orig;
    d_memmove(up.data() + 1, up.data(), n);
    EXPECT_EQ(up[0], orig[0]);
    EXPECT_TRUE(std::equal(up.begin() + 1, up.end(), orig.begin())) << "shifted up by one";

    std::vector<uint8_t> down = orig;
    d_memmove(down.data(), down.data() + 1, n);
    EXPECT_TRUE(std::equal(down.begin(), down.end() - 1, orig.begin() + 1)) << "shifted down by one";
    EXPECT_EQ(down[n], orig[n]);
}

TEST(DosioMove, CopyFrontToBack) {
    const int32_t n = 3 * MOVE_STEP + 11;
    std::vector<uint8_t> src = pattern_bytes(n);
    std::vector<uint8_t> dst(n + 2, 0xEE);
    d_memcpy(dst.data() + 1, src.data(), n);
    EXPECT_EQ(dst[0], 0xEE);
    EXPECT_EQ(dst[n + 1], 0xEE);
    EXPECT_TRUE(std::equal(src.begin(), src.end(), dst.begin() + 1));

    // Overlapping with the destination below the source: a move down.
    std::vector<uint8_t> v = pattern_bytes(n + 5);
    std::vector<uint8_t> want = v;
    std::memmove(want.data(), want.data() + 5, n);
    d_memcpy(v.data(), v.data() + 5, n);
    EXPECT_EQ(v, want);
}

TEST(DosioMove, NothingMovedForZeroOrNegativeCounts) {
    std::vector<uint8_t> v = pattern_bytes(16);
    std::vector<uint8_t> want = v;
    d_memmove(v.data() + 1, v.data(), 0);
    d_memmove(v.data() + 1, v.data(), -5);
    d_memcpy(v.data(), v.data() + 1, 0);
    EXPECT_EQ(v, want);
}
