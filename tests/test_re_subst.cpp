// Substitution: do_substitution in its text and hex forms, the repeat forms,
// the g and c flags, where each further search of a global one starts, the
// refusals of what an overwrite cannot do, the undo record and the messages.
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

// What an overwrite cannot do is refused, and nothing changes: not the
// bytes, the cursor, the modified state nor the undo record.  An empty
// replacement is refused before any search; a replacement that would run
// past the end at its match (with c once answered y).
TEST(ReSubstRefused, NothingChanges) {
    const char* const past = "Replacement runs past the end of the buffer";
    const char* const empty = "Removing bytes needs ':set memmove'";
    struct {
        int delim;
        const char* text;
        pos_t first, last;
        const char* keys;   // answers to Replace?
        const char* message;
    } cases[] = {
        {'/', "CD/XYZ/", 0, 3, "", past},
        {'/', "D/XY/", 0, 3, "", past},
        {'/', "D/XY/c", 0, 3, "y", past},
        {'\\', "43 44\\58 59 5A\\", 0, 3, "", past},
        {'?', "C?XYZ?", 3, 3, "", past},          // backward: the match before the range
        {'/', "B//", 0, 3, "", empty},
        {'/', "B//g", 0, 3, "", empty},
        {'/', "B//gc", 0, 3, "", empty},
        {'\\', "42\\\\", 0, 3, "", empty},
        {'/', "Z//", 0, 3, "", empty},          // refused even where nothing matches
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Mox m;
        m.file("f", "ABCD");
        m.start({"f"});
        mox::setpage(1);
        memcon::keys(c.keys);
        EXPECT_EQ(mox::do_substitution(c.delim, c.text, c.first, c.last), 0);
        EXPECT_TRUE(mox::subst_stopped) << "the caller adds no message";
        EXPECT_EQ(m.message(), c.message);
        EXPECT_EQ(m.bytes(), "ABCD");
        EXPECT_EQ(mox::edits, mox::CHG_NONE);
        EXPECT_EQ(mox::undo_count, 0);
        EXPECT_EQ(mox::pagepos + mox::y * mox::Anzahl + mox::xpos(), c.keys[0] ? 3 : 1) << "only a question moves it";
    }
}

// Each further search starts after the previous match and its replacement
// (forward), or at a start whose match and replacement end before the
// previous match (backward): no match reads a replacement's bytes, and a
// match of no length still moves on by a byte.  u takes every replacement
// back, u again makes them once more.
TEST_F(ReSubst, GlobalNeverMatchesInsideItsReplacements) {
    struct {
        std::string in;
        int delim;
        const char* text;
        pos_t first;   // the range ends at the last byte
        std::string out;
        pos_t count;
    } cases[] = {
        {"AAA", '/', "AA/XA/g", 0, "XAA", 1},
        {"AAAAA", '/', "AA/XA/g", 0, "XAXAA", 2},
        {"AAAAAA", '/', "A/BAB/g", 0, "BABBAB", 2},         // past the replacement
        {"AAAAA", '/', "AAA/X/g", 0, "XAAAA", 1},           // past the match
        {"AAAA", '/', "A./B/g", 0, "BABA", 2},
        {std::string("\0\1\1\1", 4), '\\', "00 01\\01 00\\g", 0, std::string("\1\0\1\1", 4), 1},
        {"AAAAA", '?', "AA?AX?g", 4, "AAXAX", 2},             // backward
        {"AAAAA", '?', "A?XY?g", 4, "AXYXY", 2},              // before the replacement
        {"AAAA", '?', "A.?B?g", 3, "BABA", 2},                // the match ends before it too
        {"aaa", '/', "b*/X/g", 0, "XXX", 3},                  // matches of no length
        {"aab", '/', "a*/X/g", 0, "XaX", 2},
        {"aaa", '?', "b*?X?g", 2, "XXa", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        load(c.in);
        EXPECT_EQ(mox::do_substitution(c.delim, c.text, c.first, mox::maxpos - 1), c.count);
        EXPECT_FALSE(mox::subst_stopped);
        EXPECT_EQ(m.bytes(), c.out);
        EXPECT_EQ(mox::edits, mox::CHG_SUBST);
        EXPECT_EQ(mox::undo_bytes_kept(), c.count * mox::undo_subst.width);
        mox::do_undo();
        EXPECT_EQ(m.bytes(), c.in) << "u";
        mox::do_undo();
        EXPECT_EQ(m.bytes(), c.out) << "u u";
    }
}

// A global substitution whose replacement would run past the end stops at
// that match (with c, once answered y): the replacements made before stay,
// in one undo record; a match skipped at the question lets it go on.
TEST_F(ReSubst, GlobalStopsAtAReplacementPastTheEnd) {
    struct {
        int delim;
        const char* text;
        pos_t first;
        const char* keys;
        const char* out;
        pos_t count;
        bool stopped;
        pos_t cursor;
    } cases[] = {
        {'/', "ab/ABC/g", 0, "", "ABCABCab", 2, true, 3},
        {'/', "ab/ABC/gc", 0, "yyy", "ABCABCab", 2, true, 6},
        {'/', "ab/ABC/gc", 0, "yny", "ABCab-ab", 1, true, 6},
        {'/', "ab/ABC/gc", 0, "yyn", "ABCABCab", 2, false, 6},
        {'?', "ab?XYZ?g", 7, "", "ab-ab-ab", 0, true, 0},   // the first match found
        {'?', "ab?XYZ?gc", 7, "nyn", "ab-XYZab", 1, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + c.keys);
        load("ab-ab-ab");
        memcon::keys(c.keys);
        EXPECT_EQ(mox::do_substitution(c.delim, c.text, c.first, 7), c.count);
        EXPECT_EQ(mox::subst_stopped, c.stopped);
        EXPECT_EQ(m.message(), c.stopped ? "Replacement runs past the end of the buffer" : "");
        EXPECT_EQ(m.bytes(), c.out);
        EXPECT_EQ(cursor(), c.cursor);
        EXPECT_EQ(mox::undo_bytes_kept(), 3 * c.count);
        mox::do_undo();
        EXPECT_EQ(m.bytes(), "ab-ab-ab");
    }
}

// Each search starts after the previous replacement, in the bytes as the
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
// the substituted ones, also where a replacement overwrites bytes after its
// match, or where the matches come backwards.
TEST_F(ReSubst, GlobalRecordsOnlyTheReplacedBytes) {
    struct {
        const char* in;
        int delim;
        const char* text;
        const char* out;
        pos_t kept;   // bytes in the record
    } cases[] = {
        {"a1a2a3a4", '/', "a/bb/g", "bbbbbbbb", 8},        // each overwrites the byte after its match
        {"xxabyabyabz", '/', "ab/ABC/g", "xxABCABCABC", 9}, // the last one up to the end
        {"ab-ab-ab", '?', "ab?Z?g", "Zb-Zb-ab", 2},         // backwards, below the range's first byte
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
    load("zAAz-");
    EXPECT_EQ(subst('\\', "41\\42 43\\"), 1);
    EXPECT_EQ(m.bytes(), "zBCz-");
    EXPECT_EQ(mox::loc, 0);
    EXPECT_EQ(subst('\\', "\"z\"\\79 \t 00\\g"), 2);
    EXPECT_EQ(m.bytes(), std::string("y\0Cy\0", 5));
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

// The g flag replaces matches that do not overlap; the global listing
// still finds every position that matches.
TEST(ReSubstKeys, ListingFindsWhatTheGlobalSubstitutionSkips) {
    Mox m;
    m.file("f", "AAAA");
    m.start({"f"}, ":g/AA/n<CR>");
    EXPECT_EQ(m.message(), "3 matches");
    m.keys(":%s/AA/XA/g<CR>");
    EXPECT_EQ(m.bytes(), "XAXA");
    EXPECT_EQ(m.message(), "2 substitutions");
}

// A refusal is its own message and the only one: no "matching failed" or
// count after it; in batch use it is the line on standard error and makes
// the status 1.  The terse form of the empty one is short.
TEST(ReSubstKeys, RefusalsSayWhyAndNothingElse) {
    struct {
        const char* keys;
        const char* message;
        const char* bytes;
        const char* place;  // where a batch run says the error was
    } cases[] = {
        {":%s/CD/XYZ/<CR>", "Replacement runs past the end of the buffer", "ab-ab-ABCD", "line 1: "},
        {":%s/[AD]/XY/g<CR>", "Replacement runs past the end of the buffer", "ab-ab-XYCD", "line 1: "},
        {":%s/b//<CR>", "Removing bytes needs ':set memmove'", "ab-ab-ABCD", "line 1: "},
        {":set terse<CR>:%s/b//g<CR>", "Empty replacement", "ab-ab-ABCD", "line 2: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        {
            Mox m;
            m.file("f", "ab-ab-ABCD");
            m.start({"f"}, c.keys);
            EXPECT_EQ(m.message(), c.message);
            EXPECT_EQ(m.bytes(), c.bytes);
        }
        Mox m;
        memcon::set_batch(true);
        m.file("f", "ab-ab-ABCD");
        m.start({"f"}, std::string(c.keys) + ":q!<CR>");
        EXPECT_EQ(m.err(), c.place + std::string(c.message) + "\n");
        EXPECT_EQ(m.status, 1);
    }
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
