// Substitution: do_substitution in its text and hex forms, the repeat forms,
// the g and c flags, the undo record and the messages.
#include <string>
#include <vector>

#include "harness.h"

namespace {

using mox::pos_t;

struct ReSubst : ::testing::Test {
    Mox m;
    void load(const std::string& bytes) {
        m.file("f", bytes);
        m.start({"f"});
    }
    // The substitution over the whole buffer.
    int32_t subst(int delim, const char* text) { return mox::do_substitution(delim, text, 0, mox::maxpos - 1); }
    pos_t cursor() const { return mox::pagepos + mox::y * mox::Anzahl + mox::xpos(); }
};

TEST_F(ReSubst, OverwritesFromTheMatchWithoutChangingTheSize) {
    load("ab12");
    EXPECT_EQ(subst('/', "ab/xyz/"), 1);
    EXPECT_EQ(m.bytes(), "xyz2");
    EXPECT_EQ(mox::filesize, 4);
    EXPECT_EQ(mox::edits, mox::CHG_OVERWRITE);
    EXPECT_EQ(mox::undo_start, 0);
    EXPECT_EQ(mox::undo_count, 3);
    EXPECT_EQ(mox::current_start, 0);
    mox::do_undo();
    EXPECT_EQ(m.bytes(), "ab12");
}

TEST_F(ReSubst, ReplacesOnlyTheFirstMatchInTheRange) {
    load("xabcabc");
    EXPECT_EQ(mox::do_substitution('/', "abc/X/", 2, 6), 1);
    EXPECT_EQ(m.bytes(), "xabcXbc");
    EXPECT_EQ(cursor(), 4);
    EXPECT_EQ(mox::undo_start, 4);
    EXPECT_EQ(mox::undo_count, 1);
}

TEST_F(ReSubst, EmptyReplacementCountsButChangesNothing) {
    load("xabc");
    EXPECT_EQ(subst('/', "abc//"), 1);
    EXPECT_EQ(m.bytes(), "xabc");
    EXPECT_EQ(mox::current_start, 1);
    EXPECT_NE(mox::edits, 0);
}

// Each search starts one byte after the previous match, in the bytes as the
// replacements left them.
TEST_F(ReSubst, GlobalOverwritesEachMatchInTurn) {
    load("a1a2a3a4");
    EXPECT_EQ(mox::do_substitution('/', "a/bb/g", 0, 5), 3);
    EXPECT_EQ(m.bytes(), "bbbbbba4");
    EXPECT_EQ(mox::filesize, 8);
}

TEST_F(ReSubst, GlobalKeepsTheRangeForUndo) {
    load("a1a2a3a4");
    EXPECT_EQ(mox::do_substitution('/', "a/b/g", 2, 5), 2);
    EXPECT_EQ(m.bytes(), "a1b2b3a4");
    EXPECT_EQ(mox::undo_start, 2);
    EXPECT_EQ(mox::undo_count, 4);
    EXPECT_EQ(mox::current_start, 4);
    mox::do_undo();
    EXPECT_EQ(m.bytes(), "a1a2a3a4");
}

// The record of a global substitution is the bytes each replacement
// overwrote, not the range: u gives back the bytes as they were and u again
// the substituted ones, also where a replacement overlaps the one before
// (the search goes on one byte after a match), is cut by the file's end, or
// where the matches come backwards.
TEST_F(ReSubst, GlobalRecordsOnlyTheReplacedBytes) {
    struct {
        const char* in;
        int delim;
        const char* text;
        const char* out;
        pos_t kept;   // bytes in the record
    } cases[] = {
        {"a1a2a3a4", '/', "a/bb/g", "bbbbbbbb", 8},        // each reaches into the next match
        {"aaaaa", '/', "aa/ba/g", "bbbba", 8},              // the next match is the last one's bytes
        {"xxabyyab", '/', "ab/ABC/g", "xxABCyAB", 5},       // the last one cut at the end
        {"ab-ab-ab", '?', "ab?Z?g", "Zb-Zb-ab", 2},         // backwards, below the range's first byte
        {"aaaa", '?', "aa?ab?g", "abba", 4},                // backwards, the second overlapping the first
        {"0a0a0a", '\\', "30 61\\61 30\\g", "a0a0a0", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in + std::string(" ") + c.text);
        load(c.in);
        if (c.delim == '?') {
            mox::do_substitution(c.delim, c.text, mox::maxpos - 2, mox::maxpos - 1);
        } else {
            subst(c.delim, c.text);
        }
        EXPECT_EQ(m.bytes(), c.out);
        EXPECT_EQ(mox::edits, mox::CHG_SUBST);
        EXPECT_EQ(mox::undo_bytes_kept(), c.kept);
        mox::do_undo();
        EXPECT_EQ(m.bytes(), c.in) << "u";
        mox::do_undo();
        EXPECT_EQ(m.bytes(), c.out) << "u u";
        mox::do_undo();
        EXPECT_EQ(m.bytes(), c.in) << "u u u";
    }
}

TEST_F(ReSubst, GlobalWithoutAMatchStillRecordsTheRange) {
    load("abc");
    EXPECT_EQ(subst('/', "z/y/g"), 0);
    EXPECT_EQ(m.msgline(), "Pattern not found");
    EXPECT_EQ(mox::edits, mox::CHG_SUBST);
    EXPECT_EQ(mox::undo_start, 0);
    EXPECT_EQ(mox::undo_count, 3);
    EXPECT_EQ(mox::undo_bytes_kept(), 0) << "no match, no bytes kept";
    EXPECT_EQ(m.bytes(), "abc");
}

// The cursor ends where placing it on every match in turn puts it, and the
// page it ends on is on the screen.
TEST_F(ReSubst, GlobalEndsOnThePageOfItsLastMatch) {
    struct {
        std::vector<pos_t> at;
        int delim;
        const char* text;
        const char* top_row;
        bool redrawn;   // the page moved; else the caller repaints, as after setpage
    } cases[] = {
        {{100, 1500, 3000}, '/', "ab/XY/g", "00000AF0", true},
        {{100, 1500, 3005}, '\\', "61 62\\58 59\\g", "00000AF0", true},
        {{1000, 1010}, '/', "ab/XY/g", "00000320", true},   // the second stays on the first one's page
        {{20, 40}, '/', "ab/XY/g", "00000000", false},
    };
    for (auto& c : cases) {
        std::string bytes(4000, '.');
        for (pos_t p : c.at) bytes.replace(static_cast<size_t>(p), 2, "ab");
        load(bytes);
        const pos_t page0 = mox::pagepos;
        const int x0 = mox::x, y0 = mox::y;
        EXPECT_EQ(subst(c.delim, c.text), static_cast<int32_t>(c.at.size()));
        const std::string top = m.row(1).substr(0, 8), screen = m.screen();
        const pos_t page = mox::pagepos;
        const int x1 = mox::x, y1 = mox::y;
        // The same placements one by one, from where the cursor was.
        mox::pagepos = page0;
        mox::x = x0;
        mox::y = y0;
        for (pos_t p : c.at) mox::setpage(p);
        EXPECT_EQ(page, mox::pagepos) << c.text;
        EXPECT_EQ(x1, mox::x) << c.text;
        EXPECT_EQ(y1, mox::y) << c.text;
        EXPECT_EQ(top, c.top_row) << c.text;
        EXPECT_EQ(screen.find("XY") != std::string::npos, c.redrawn) << screen;
    }
}

TEST_F(ReSubst, ConfirmationReplacesOnlyOnY) {
    load("a1a2a3a4");
    memcon::keys("ynYy");
    EXPECT_EQ(subst('/', "a/b/gc"), 2);
    EXPECT_EQ(m.bytes(), "b1a2a3b4");
    EXPECT_EQ(m.message(), "") << "the answered question does not stay";
    memcon::keys("n");
    EXPECT_EQ(subst('/', "b/c/c"), 0);
    EXPECT_EQ(m.bytes(), "b1a2a3b4");
}

TEST_F(ReSubst, RepeatForms) {
    load("aaaaa");
    EXPECT_EQ(subst(0, ""), -1);
    EXPECT_EQ(m.msgline(), "No previous substitute to repeat");
    EXPECT_EQ(subst('g', ""), -1);
    EXPECT_EQ(subst('/', "a/b/"), 1);
    EXPECT_EQ(m.bytes(), "baaaa");
    EXPECT_EQ(subst(0, ""), 1);
    EXPECT_EQ(m.bytes(), "bbaaa");
    EXPECT_EQ(mox::do_substitution('g', "", 0, 3), 2);
    EXPECT_EQ(m.bytes(), "bbbba");
    // An empty pattern repeats too, with the flags after it.
    EXPECT_EQ(subst('/', "b/c/"), 1);
    EXPECT_EQ(subst('/', "/ g"), 3);
    EXPECT_EQ(m.bytes(), "cccca");
}

TEST_F(ReSubst, HexForm) {
    load("zAAz");
    EXPECT_EQ(subst('\\', "41\\42 43\\"), 1);
    EXPECT_EQ(m.bytes(), "zBCz");
    EXPECT_EQ(mox::loc, 0);
    EXPECT_EQ(subst('\\', "\"z\"\\79 \t 00\\g"), 2);
    EXPECT_EQ(m.bytes(), std::string("y\0Cy", 4));
}

TEST_F(ReSubst, TextFormEscapes) {
    load("x--------");
    EXPECT_EQ(subst('/', "x/\\n\\t\\r\\0\\\\\\/!/"), 1);
    EXPECT_EQ(m.bytes(), std::string("\n\t\r\0\\/!--", 9));
    EXPECT_EQ(mox::loc, 1);
}

TEST_F(ReSubst, ReplacementErrorsKeepTheLastSubstitution) {
    load("xxaa");
    ASSERT_EQ(subst('/', "a/b/"), 1);
    EXPECT_EQ(subst('/', "x/\\q/"), 0);
    EXPECT_EQ(m.msgline(), "No such escape sequence \\q");
    EXPECT_EQ(subst('\\', "78\\4G\\"), 0);
    EXPECT_EQ(m.msgline(), "Badly formed replacement pattern");
    EXPECT_EQ(subst('/', "[x/y/"), 0);
    EXPECT_EQ(m.msgline(), "Missing ]");
    EXPECT_EQ(m.bytes(), "xxba");
    EXPECT_EQ(subst(0, ""), 1);
    EXPECT_EQ(m.bytes(), "xxbb");
}

TEST_F(ReSubst, ReplacementIsCutAtTheEndOfTheContent) {
    load("abcd");
    EXPECT_EQ(subst('/', "c/XYZ/"), 1);
    EXPECT_EQ(m.bytes(), "abXY");
    EXPECT_EQ(mox::filesize, 4);
    EXPECT_EQ(mox::undo_count, 2);
    mox::do_undo();
    EXPECT_EQ(m.bytes(), "abcd");
    EXPECT_EQ(mox::filesize, 4);
}

// A console wide enough for the long message to stand without the prompt.
TEST(ReSubstWide, NotFoundMessages) {
    struct {
        int wrapscan, terse;
        int delim;
        const char* text;
        const char* message;
    } cases[] = {
        {1, 0, '/', "q/r/", "Pattern not found"},
        {1, 1, '/', "q/r/", "Fail"},
        {0, 0, '/', "q/r/", "Address search hit BOTTOM without matching pattern"},
        {0, 1, '/', "q/r/", "No match to BOTTOM"},
        {0, 0, '#', "71#72#", "Address search hit TOP without matching pattern"},
        {0, 1, '?', "q?r?", "No match to TOP"},
    };
    Mox m(120, 25);
    m.file("f", "abcabc");
    m.start({"f"});
    for (auto& c : cases) {
        mox::params[mox::P_WRAPSCAN].value = c.wrapscan;
        mox::params[mox::P_TERSE].value = c.terse;
        EXPECT_EQ(mox::do_substitution(c.delim, c.text, 3, 5), 0) << c.text;
        EXPECT_EQ(m.msgline(), c.message) << c.text;
    }
    EXPECT_EQ(m.bytes(), "abcabc");
}

TEST_F(ReSubst, BackwardStartsJustBeforeTheRange) {
    load("aaaaa");
    EXPECT_EQ(mox::do_substitution('?', "a?b?", 2, 4), 1);
    EXPECT_EQ(m.bytes(), "abaaa");
    EXPECT_EQ(mox::do_substitution('?', "a?c?g", 3, 4), 2);
    EXPECT_EQ(m.bytes(), "cbcaa");
    EXPECT_EQ(mox::do_substitution('?', "c?d?", 0, 4), 0);
}

TEST_F(ReSubst, RefusedDelimiter) {
    load("abc");
    EXPECT_EQ(subst('x', "a/b/"), -1);
    EXPECT_EQ(m.msgline(), "Extra characters at end of command");
    EXPECT_EQ(m.bytes(), "abc");
}

// Through the command line and the s suffix of a search.
TEST(ReSubstKeys, CommandLineAndSearchSuffix) {
    Mox m;
    m.file("f", "one two one two one");
    m.start({"f"}, ":%s/one/ONE/g<CR>");
    EXPECT_EQ(m.bytes(), "ONE two ONE two ONE");
    EXPECT_EQ(m.msgline().rfind("3 substitutions", 0), 0u) << m.msgline();
    m.keys("/two/s/o/0/<CR>");
    EXPECT_EQ(m.bytes(), "ONE tw0 ONE two ONE");
    m.keys(":s g<CR>");
    EXPECT_EQ(m.bytes(), "ONE tw0 ONE tw0 ONE");
    m.keys("u");
    EXPECT_EQ(m.bytes(), "ONE tw0 ONE two ONE");
}

} // namespace

// Undo of a global substitution gives back the buffer as it was, also where
// a replacement ran past the end of the range and where a backward
// substitution replaced bytes before it.
TEST(ReSubstUndo, GlobalUndoRestoresEveryByteWritten) {
    struct Case {
        const char* file;
        const char* cmd;
        const char* after;
    } cases[] = {
        {"abcdef", ":1,2s/c/XYZ/g<CR>", "abXYZf"},
        {"abcabc", ":4,5s?b?XY?g<CR>", "aXYabc"},  // searches back from before the range
        {"aaaa", ":%s/a/bb/g<CR>", "bbbb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        Mox m;
        m.file("f", c.file);
        m.start({"f"}, c.cmd);
        EXPECT_EQ(m.bytes(), c.after);
        m.keys("u");
        EXPECT_EQ(m.bytes(), c.file);
        m.keys("u");
        EXPECT_EQ(m.bytes(), c.after);
    }
}
