// The undo history: U, Ctrl-R and u in sequences over every change kind,
// the steps ahead dropped by a new change, across writes and the modified
// state, the limits of steps and bytes, the memory guard taking the oldest
// steps, and the recovery file after the end of the terminal.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

// A fresh editor with memmove on, on file f holding bytes, after keys.
void start(Mox& m, const std::string& bytes, const std::string& keys) {
    m.rc("set memmove\n");
    m.file("f", bytes);
    m.start({"f"}, keys);
}

} // namespace

// ---------------------------------------------------------------------------
// U, Ctrl-R and u in sequences
// ---------------------------------------------------------------------------

TEST(History, SequencesOfUCtrlRAndU) {
    struct Case {
        const char* what;
        const char* bytes;
        const char* keys;
        const char* result;
        pos_t cursor;
        const char* message;  // the message line's message part afterwards
    } cases[] = {
        {"U takes three deletions back one by one", "ABCDEF", "xxxU", "CDEF", 0, nullptr},
        {"U U U: the file as loaded", "ABCDEF", "xxxUUU", "ABCDEF", 0, nullptr},
        {"U past the oldest change", "ABCDEF", "xxxUUUU", "ABCDEF", 0, "Already at oldest change"},
        {"Ctrl-R makes the last one taken back again", "ABCDEF", "xxxUUU<C-r>", "BCDEF", 0, nullptr},
        {"Ctrl-R past the newest change", "ABCDEF", "xx<C-r>", "CDEF", 0, "Already at newest change"},
        {"U on a fresh buffer", "ABCDEF", "U", "ABCDEF", 0, "Nothing to undo"},
        {"u on a fresh buffer", "ABCDEF", "u", "ABCDEF", 0, "Nothing to undo"},
        {"u u toggles the last change only", "ABCDEF", "xxuu", "CDEF", 0, nullptr},
        {"U U then u puts back the one U took last", "ABCDEF", "xxxUUu", "CDEF", 0, nullptr},
        {"U then Ctrl-R then u takes it back again", "ABCDEF", "xxxU<C-r>u", "CDEF", 0, nullptr},
        {"each step restores the cursor where its change was", "ABCDEF", "4lx:0<CR>xU", "ABCDF", 0, nullptr},
        {"the cursor at the older change's place", "ABCDEF", "4lx:0<CR>xUU", "ABCDEF", 4, nullptr},
        {"a new change drops the steps ahead", "ABCDEF", "xxU~<C-r>", "bCDEF", 1, "Already at newest change"},
        {"s and its input are one step", "ABCDEF", "2l<Tab>sxy<Esc>U", "ABCDEF", 2, nullptr},
        {"... made again together", "ABCDEF", "2l<Tab>sxy<Esc>U<C-r>", "ABxyDEF", 2, nullptr},
        {"c and its input are one step", "ABCDEF", "<Tab>c2<Space>12<Esc>U", "ABCDEF", 0, nullptr},
        {"... made again together", "ABCDEF", "<Tab>c2<Space>12<Esc>U<C-r>", "12BCDEF", 0, nullptr},
        {"s whose input types nothing: the deletion alone", "ABCDEF", "xs<Esc>U", "BCDEF", 0, nullptr},
        {"input typed and taken back is no change", "ABCDEF", "x<Tab>iq<BS><Esc>U", "ABCDEF", 0, nullptr},
        {"a count input is one step", "ABCDEF", "<Tab>3iab<Esc>U", "ABCDEF", 0, nullptr},
        {". replays are one step each", "ABCDEFGH", "2x..U", "EFGH", 0, nullptr},
        {"D then input at the end, both taken back", "ABCDEFGH", "4lD<Tab>Awxyz<Esc>UU", "ABCDEFGH", 7, nullptr},
        {"... and made again", "ABCDEFGH", "4lD<Tab>Awxyz<Esc>UU<C-r><C-r>", "ABCDwxyz", 7, nullptr},
        {"P, then x at the start, then U U", "ABCDE", "3y<Space>P:0<CR>xUU", "ABCDE", 4, nullptr},
        {"p over p", "ABCD", "2y<Space>ppUU", "ABCD", 1, nullptr},
        {"a bit operation and a global substitution", "abcabc", ":not<CR>:s/\\x9e/Z/g<CR>UU", "abcabc", 0,
         nullptr},
        {"the global substitution made again whole", "abcabc", ":s/b/Z/g<CR>U:redo<CR>", "aZcaZc", 0, nullptr},
        {"a global substitution stopped at the end is one step", "ab-ab-ab", "5lr41:se nomm<CR>:%s/ab/ABC/g<CR>U",
         "ab-abAab", 0, nullptr},
        {"... made again whole", "ab-ab-ab", "5lr41:se nomm<CR>:%s/ab/ABC/g<CR>U<C-r>", "ABCABCab", 0, nullptr},
        {"a refused substitution is no step", "ab-ab-ab", "5lr41:se nomm<CR>:6s/ab/XYZ/<CR>U", "ab-ab-ab", 5,
         nullptr},
        {"a substitution of another length is one step", "ab-ab-ab", "5lr41:%s/ab/ABC/g<CR>U", "ab-abAab", 0,
         nullptr},
        {"... made again whole", "ab-ab-ab", "5lr41:%s/ab/ABC/g<CR>U<C-r>", "ABC-ABCAABC", 0, nullptr},
        {":red is :redo", "abcabc", "xU:red<CR>", "bcabc", 0, nullptr},
        {":undo is u", "ABCDEF", "xx:undo<CR>:u<CR>", "CDEF", 0, nullptr},
        {"o and r and ~", "ABCDEF", "y<Space>4lo:0<CR>r5A~UUU", "ABCDEF", 4, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": keys " + c.keys);
        Mox m;
        start(m, c.bytes, c.keys);
        EXPECT_EQ(m.bytes(), c.result);
        EXPECT_EQ(current, c.cursor);
        if (c.message) {
            EXPECT_EQ(m.message(), c.message);
        }
    }
}

// Input that stores nothing is no change: the record of the change before
// stays, with its own kind (the buffer still counts as modified).
TEST(History, InputThatStoresNothingKeepsTheRecordBefore) {
    for (const char* keys : {"3lx<Tab>i<Esc>", "3lx<Tab>iab<BS><BS><Esc>", "3lxGs<Esc>u"}) {
        SCOPED_TRACE(keys);
        Mox m;
        start(m, "ABCDEF", keys);
        if (std::string(keys).back() == 'u') {
            EXPECT_EQ(m.bytes(), "ABCEF") << "u takes back the s, not the x";
            continue;
        }
        EXPECT_EQ(edits, CHG_DELETE);
        EXPECT_EQ(undo_count, 1);
        EXPECT_EQ(undo_start, 3);
        m.keys("u");
        EXPECT_EQ(m.bytes(), "ABCDEF");
    }
}

// Going back and forth over every command of a longer session gives each
// state of the session again, in order.
TEST(History, EveryStateOfASessionBackAndForth) {
    Mox m;
    start(m, "0123456789abcdef", "");
    const char* steps[] = {"3x", "<Tab>2iQ<Esc>", "G3X", ":0<CR>~", "4lD", "Ayz<Esc>", ":0<CR>R!!<Esc>",
                           ":0,3 xor 0x20<CR>", "5y<Space>p", ":0<CR>scc<Esc>", ":s/y/w/g<CR>", "P"};
    std::vector<std::string> states{m.bytes()};
    for (const char* k : steps) {
        m.keys(k);
        ASSERT_NE(m.bytes(), states.back()) << k << " changes the bytes";
        states.push_back(m.bytes());
    }
    for (size_t i = states.size() - 1; i-- > 0;) {
        m.keys("U");
        ASSERT_EQ(m.bytes(), states[i]) << "back to state " << i;
    }
    m.keys("U");
    EXPECT_EQ(m.message(), "Already at oldest change");
    for (size_t i = 1; i < states.size(); ++i) {
        m.keys("<C-r>");
        ASSERT_EQ(m.bytes(), states[i]) << "forward to state " << i;
    }
}

// ---------------------------------------------------------------------------
// Writes and the modified state
// ---------------------------------------------------------------------------

TEST(History, ModifiedFollowsTheBytesLastWritten) {
    struct Case {
        const char* what;
        const char* keys;
        const char* result;
        bool modified;
    } cases[] = {
        {"written: unmodified", "x:w<CR>", "BCDEF", false},
        {"u after the write takes the change back", "x:w<CR>u", "ABCDEF", true},
        {"U after the write, then Ctrl-R to the written bytes", "xx:w<CR>U<C-r>", "CDEF", false},
        {"U twice after the write", "xx:w<CR>UU", "ABCDEF", true},
        {"written in the middle, back to it", "xx:w<CR>xUU<C-r>", "CDEF", false},
        {"the bytes as loaded are no save point", "xU", "ABCDEF", true},
        {"the written state dropped by a new change", "x:w<CR>U~U<C-r>", "aBCDEF", true},
        {"written, changed, U back to it", "x:w<CR>~U", "BCDEF", false},
        {"written after going back", "xxU:w<CR><C-r>U", "BCDEF", false},
        {"loading another file empties the history", "x:w<CR>:e g<CR>U", "WXYZ", false},
        {"a range written over the file is no save point", "x:w<CR>x:0,1w!<CR>U", "BCDEF", true},
        {"nor is an append to it", "x:w<CR>x:w>> f<CR>U", "BCDEF", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": keys " + c.keys);
        Mox m;
        m.file("g", "WXYZ");
        start(m, "ABCDEF", c.keys);
        EXPECT_EQ(m.bytes(), c.result);
        EXPECT_EQ(edits != 0, c.modified);
        m.keys("<C-g>");
        EXPECT_EQ(m.message().find("[Modified]") != std::string::npos, c.modified) << m.message();
    }
}

// Back at the written bytes, :q leaves; one step off them, it refuses.
TEST(History, QuitFollowsTheModifiedState) {
    Mox m;
    start(m, "ABCDEF", "x:w<CR>xU:q<CR>");
    EXPECT_TRUE(m.exited);
    EXPECT_EQ(m.status, 0);

    Mox n;
    start(n, "ABCDEF", "x:w<CR>U:q<CR>");
    EXPECT_FALSE(n.exited) << "the write's change taken back: modified";
    EXPECT_EQ(n.read("f"), "BCDEF");
}

// A write in between keeps every step: the written file holds the bytes
// of that moment, and the steps on both sides of it still work.
TEST(History, WritesInTheMiddleOfASession) {
    Mox m;
    start(m, "abcdef", "~~:w<CR>~D");
    EXPECT_EQ(m.bytes(), "ABC");
    EXPECT_EQ(m.read("f"), "ABcdef");
    m.keys("UUUU");
    EXPECT_EQ(m.bytes(), "abcdef");
    m.keys("<C-r><C-r>");
    EXPECT_EQ(m.bytes(), "ABcdef");
    EXPECT_EQ(edits, CHG_NONE);
    m.keys("<C-r><C-r>");
    EXPECT_EQ(m.bytes(), "ABC");
    m.keys(":w<CR>UU");
    EXPECT_EQ(m.bytes(), "ABcdef");
    EXPECT_EQ(m.read("f"), "ABC");
    m.keys(":w<CR>");
    EXPECT_EQ(m.read("f"), "ABcdef") << "the file grows back by the truncation's bytes";
}

// ---------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------

TEST(History, UndolevelsKeepsThatManyCommands) {
    struct Case {
        const char* set;
        const char* result;  // after five x and U five times
    } cases[] = {
        {"ul=2", "DEFGH"},
        {"ul=1", "EFGH"},
        {"ul=0", "EFGH"},  // the last change, as a single undo
        {"undolevels=4", "BCDEFGH"},
        {"ul=1000", "ABCDEFGH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        Mox m;
        start(m, "ABCDEFGH", std::string(":set ") + c.set + "<CR>xxxxxUUUUU");
        EXPECT_EQ(m.bytes(), c.result);
        if (std::string(c.result) != "ABCDEFGH") {
            EXPECT_EQ(m.message(), "Already at oldest change");
        }
    }
}

// With the budget shrunk, the oldest steps go while the copies pass it;
// a single change larger than it keeps only itself.
TEST(History, ByteBudgetDropsTheOldestSteps) {
    struct Case {
        const char* what;
        int64_t budget;
        const char* keys;
        const char* result;
    } cases[] = {
        {"three deletions of 4 in 10 bytes: two fit", 10, "4x4x4xUUU", "EFGHIJKLMNOPQRSTUVWX"},
        {"all fit in a larger budget", 12, "4x4x4xUUU", "ABCDEFGHIJKLMNOPQRSTUVWX"},
        {"a change larger than the budget keeps only itself", 3, "x8xUU", "BCDEFGHIJKLMNOPQRSTUVWX"},
        {"bit operations and truncations hold no copies", 1, ":not<CR>:not<CR>5lDUUU", "ABCDEFGHIJKLMNOPQRSTUVWX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": keys " + c.keys);
        Mox m;
        start(m, "ABCDEFGHIJKLMNOPQRSTUVWX", "");
        hist_budget_test = c.budget;
        m.keys(c.keys);
        EXPECT_EQ(m.bytes(), c.result);
    }
}

// The memory guard takes the history's oldest steps before it refuses a
// change: the figure says the change does not fit beside them.
namespace {
int64_t figure = -1;
int64_t fake_available() { return figure; }
constexpr int64_t MiB = int64_t{1} << 20;
constexpr int64_t MARGIN = 64 * MiB;  // the guard's least margin
} // namespace

TEST(History, TheGuardTakesTheOldestStepsFirst) {
    constexpr int64_t HALF = 3 * MiB / 2;
    const std::string lower(3 * MiB, 'a');
    const std::string first = std::string(HALF, 'A') + std::string(HALF, 'a');  // after the first ~
    Mox m;
    start(m, lower, "");
    io.mem_available = fake_available;
    figure = int64_t{1} << 40;
    m.keys(std::to_string(HALF) + "~:0<CR>x");  // a copy of 1.5 MiB, then one of a byte
    ASSERT_EQ(m.bytes(), first.substr(1));
    figure = MARGIN + MiB;  // 1 MiB left: another ~ of 1.5 MiB fits only without the first copy
    m.keys(std::to_string(HALF) + "~");
    EXPECT_EQ(m.bytes().substr(0, 3), "aaa") << "the ~ was made";
    m.keys("UU");
    EXPECT_EQ(m.bytes(), first) << "the x and the last ~ taken back";
    m.keys("U");
    EXPECT_EQ(m.message(), "Already at oldest change") << "the first ~ was given up";

    // Nothing the history holds covers it: refused, the history kept.
    figure = MARGIN;
    m.keys("<C-r><C-r>:0<CR>" + std::to_string(2 * MiB) + "~");
    EXPECT_EQ(m.message(), "No buffer space available");
    EXPECT_EQ(hist_steps(), 2u);
    EXPECT_EQ(m.bytes().substr(0, 3), "aaa");
    io.mem_available = sys_mem_available;
}

// ---------------------------------------------------------------------------
// The recovery file
// ---------------------------------------------------------------------------

// The end of the terminal writes the bytes as they are after the history's
// moves, and nothing when they are the bytes last written.
TEST(History, RecoveryFileHoldsTheCurrentBytes) {
    struct Case {
        const char* keys;
        const char* saved;  // the recovery file; null: none
    } cases[] = {
        {"xxxU", "CDEF"},
        {"xxxUU<C-r>", "CDEF"},
        {"x:w<CR>xU", nullptr},
        {"x:w<CR>U", "ABCDEF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        m.rc("set memmove\n");
        m.file("f", "ABCDEF");
        memcon::keys(c.keys);
        memcon::hangup(SIGTERM);
        m.start({"f"});
        EXPECT_EQ(m.status, 128 + SIGTERM);
        if (c.saved)
            EXPECT_EQ(m.read("f.save"), c.saved);
        else
            EXPECT_FALSE(m.exists("f.save"));
    }
}
