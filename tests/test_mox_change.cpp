// The visual-mode change commands ~ D o p P, undo and its toggles for every
// change kind, the memmove gate, the repeat record and '.' (after the
// operators too).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

// A start-up script that opens the commands that move bytes.
void memmove_on(Mox& m) { m.rc("set memmove\n"); }


} // namespace

// ---------------------------------------------------------------------------
// Every change kind round-trips: apply, u, u gives the bytes after the
// first apply, and the u between gives the bytes before it.
// ---------------------------------------------------------------------------

TEST(MoxUndo, EveryChangeKindRoundTrips) {
    // The table pins which bytes each command takes. From byte 3 of ABCDEF, 2x removes D and E at
    // and after the cursor, while 2X removes B and C before it. A forward find includes the byte
    // found, so dfX from 0 cuts 0123X. A backward find spares the byte under the cursor, so dFX
    // from 9 cuts X8 and keeps the 9.
    struct Case {
        const char* what;
        std::string bytes;
        // In this table, input typed after <Tab> goes in as characters, so ixy inserts x and y.
        // Without <Tab> it is read as pairs of hex digits, so I41 inserts the one byte A and r5A
        // writes Z.
        const char* keys;
        std::string after;
        int kind;  // the change kind recorded by the apply
    } cases[] = {
        {"~ toggles case", "abCD12", "4~", "ABcd12", CHG_CASE},
        {"D truncates", "0123456789", "4lD", "0123", CHG_TRUNCATE},
        {"o overwrites", "ABCDEFGH", "2y<Space>4lo", "ABCDABGH", CHG_OVERWRITE},
        {"P appends", "ABCDE", "3y<Space>P", "ABCDEABC", CHG_APPEND},
        {"p inserts", "0123456789", "3y<Space>5lp", "0123450126789", CHG_INSERT},
        {"x deletes", "ABCDEF", "3l2x", "ABCF", CHG_DELETE},
        {"X deletes backward", "ABCDEF", "3l2X", "ADEF", CHG_BACKDELETE},
        {"i inserts typed bytes", "ABCDEF", "2l<Tab>ixy<Esc>", "ABxyCDEF", CHG_INSERT},
        {"I inserts at the start", "ABCDEF", "3lI41<Esc>", "AABCDEF", CHG_INSERT},
        {"a inserts after the cursor", "ABCDEF", "l<Tab>axy<Esc>", "ABxyCDEF", CHG_INSERT},
        {"A appends typed bytes", "ABC", "<Tab>Axy<Esc>", "ABCxy", CHG_APPEND},
        {"R replaces typed bytes", "ABCDEF", "l<Tab>Rxy<Esc>", "AxyDEF", CHG_OVERWRITE},
        {"r replaces count bytes", "ABCDEF", "l3r5A", "AZZZEF", CHG_OVERWRITE},
        {"d with a find", "0123X56X89", "dfX", "56X89", CHG_DELETE},
        {"d with a backward find", "0123X56X89", "9ldFX", "0123X569", CHG_BACKDELETE},
        {"d with $", "0123456789", "3ld$", "012", CHG_TRUNCATE},
    };
    // A fresh Mox for each case starts it with its own file and undo record, so a failure in one
    // kind does not carry over into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": keys " + c.keys);
        Mox m;
        // The setting goes through a start-up script, so it has to be written before start() runs
        // the keys.
        memmove_on(m);
        m.file("f", c.bytes);
        m.start({"f"}, c.keys);
        // The undo checks below compare against this state, so the case stops here if the change
        // itself went wrong.
        ASSERT_EQ(m.bytes(), c.after);
        EXPECT_EQ(edits, c.kind);
        m.keys("u");
        EXPECT_EQ(m.bytes(), c.bytes) << "u takes the change back";
        m.keys("u");
        EXPECT_EQ(m.bytes(), c.after) << "u again applies it once more";
        m.keys("u");
        EXPECT_EQ(m.bytes(), c.bytes);
        // Equal bytes alone do not clear the mark, because nothing has been written since the
        // change. AfterWritingUTakesTheChangeBack shows the other case, where u arrives back at
        // the written bytes and edits returns to CHG_NONE.
        EXPECT_NE(edits, CHG_NONE) << "still modified after undoing back";
        EXPECT_EQ(m.bells(), 0);
    }
}

// The cursor after u, as each kind places it.
TEST(MoxUndo, CursorAfterEachToggle) {
    // Kinds that touch bytes in place or in the middle return to where the change began. Kinds
    // that alter the end go by the new size: undoing P of 3 onto 5 leaves 5 bytes and the cursor
    // on 4, and the second u leaves 8 bytes and the cursor on 7. A repeated D is the exception,
    // stopping one before the last byte: 2 bytes left gives 0.
    struct Case {
        const char* what;
        std::string bytes;
        const char* keys;
        std::string result;
        // Counted from 0, so the last byte of a 6-byte file is 5.
        pos_t cursor;
    } cases[] = {
        {"x at 3, u", "ABCDEF", "3lxu", "ABCDEF", 3},
        {"x at 3, u, u", "ABCDEF", "3lxuu", "ABCEF", 3},
        {"D at 2 of 6, u: on the last byte", "ABCDEF", "2lDu", "ABCDEF", 5},
        {"D at 2 of 6, u, u: one byte before the last", "ABCDEF", "2lDuu", "AB", 0},
        {"2~ on ab, u", "ab", "2~u", "ab", 0},
        {"2~ on ab, u, u", "ab", "2~uu", "AB", 0},
        {"P of 3 onto 5, u", "ABCDE", "3y<Space>Pu", "ABCDE", 4},
        {"P of 3 onto 5, u, u", "ABCDE", "3y<Space>Puu", "ABCDEABC", 7},
        {"p of 2 after 0 of 4, u", "ABCD", "2y<Space>pu", "ABCD", 1},
        {"p of 2 after 0 of 4, u, u", "ABCD", "2y<Space>puu", "AABBCD", 1},
        {"o at 4, u", "ABCDEFGH", "2y<Space>4lou", "ABCDEFGH", 4},
        // Cut back to one byte: the last byte is the first, no step back.
        {"D at 1 of 17, u, u", "ABCDEFGHIJKLMNOPQ", "lDuu", "A", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": keys " + c.keys);
        Mox m;
        memmove_on(m);
        m.file("f", c.bytes);
        // The undo keys are part of the start keys here, so only the final bytes and cursor are
        // seen, not the steps between.
        m.start({"f"}, c.keys);
        EXPECT_EQ(m.bytes(), c.result);
        EXPECT_EQ(current, c.cursor);
        EXPECT_EQ(m.bells(), 0);
    }
}

TEST(MoxUndo, PutThenUndoKeepsTheInsertedBytesForTheReinsertion) {
    Mox m;
    memmove_on(m);
    m.file("f", "ABCD");
    // l and 2y take BC from bytes 1 and 2, and h returns to byte 0. The put then goes in after A:
    // A, BC, BCD.
    m.start({"f"}, "l2y<Space>hp");
    EXPECT_EQ(m.bytes(), "ABCBCD");
    m.keys("u");
    EXPECT_EQ(m.bytes(), "ABCD");
    // The next line reads exactly two bytes from undo_buf, so the count must hold first. The
    // length is passed explicitly because the buffer holds raw bytes, not a terminated string.
    ASSERT_EQ(undo_count, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(undo_buf), 2), "BC");
    // Each u swaps the record for its opposite. Taking back an insert is a delete that saves the
    // removed bytes, which lets the next u put them in again and turn the kind back to CHG_INSERT.
    EXPECT_EQ(edits, CHG_DELETE);
    m.keys("u");
    EXPECT_EQ(m.bytes(), "ABCBCD");
    EXPECT_EQ(edits, CHG_INSERT);
}

TEST(MoxUndo, NothingToUndoAtStartAndAfterLoadingAnotherFile) {
    Mox m;
    m.file("f", "ABCD");
    m.file("g", "WXYZ");
    m.start({"f"}, "u");
    EXPECT_EQ(m.message(), "Nothing to undo");
    EXPECT_EQ(m.bytes(), "ABCD");
    // f has a change on record when g is loaded. If that record outlived the load, u would apply
    // bytes and positions of f to the contents of g.
    m.keys("~:w<CR>:e g<CR>u");
    EXPECT_EQ(m.bytes(), "WXYZ");
    EXPECT_EQ(m.message(), "Nothing to undo");
}

// The undo history survives a write: u takes the change back (the cursor
// at its start, as before), and the buffer is modified again until u puts
// the written bytes back.
TEST(MoxUndo, AfterWritingUTakesTheChangeBack) {
    Mox m;
    m.file("f", "abcdefgh");
    m.start({"f"}, "2l3~:w<CR>");
    EXPECT_EQ(m.read("f"), "abCDEfgh");
    EXPECT_EQ(edits, CHG_NONE);
    // G moves the cursor away from the change first, so the 2 checked below must come from u and
    // not from a cursor left nearby.
    m.keys("Gu");
    EXPECT_EQ(m.bytes(), "abcdefgh");
    EXPECT_EQ(current, 2) << "the start of the last change";
    EXPECT_NE(edits, CHG_NONE) << "modified again";
    m.keys("u");
    EXPECT_EQ(m.bytes(), "abCDEfgh");
    EXPECT_EQ(edits, CHG_NONE) << "the bytes written";
}

// ---------------------------------------------------------------------------
// ~
// ---------------------------------------------------------------------------

TEST(MoxTilde, TogglesAsciiLettersOnly) {
    Mox m;
    // The values sit at the edges of the letter ranges: 7A is z, 5B comes right after Z and 40
    // right before A. E4 and C4 are above ASCII and must stay as they are, whatever a locale calls
    // them.
    m.file("f", hexbytes("61 42 31 E4 C4 7A 5B 40"));
    m.start({"f"}, "8~");
    EXPECT_EQ(m.bytes(), hexbytes("41 62 31 E4 C4 5A 5B 40"));
    EXPECT_EQ(current, 8) << "the byte after the last one changed";
    EXPECT_STREQ(rep_buf, "8~");
    // All 8 bytes in the range are saved, including the four that ~ left unchanged, so undo can
    // copy the range back as one block.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(undo_buf), 8), hexbytes("61 42 31 E4 C4 7A 5B 40"));
    EXPECT_EQ(undo_start, 0);
}

TEST(MoxTilde, AcrossARowEndBothRowsShowTheChange) {
    Mox m;
    m.file("f", std::string(20, 'a'));
    // A row holds 16 bytes, so offset 15 is the last cell of the first row while 16 and 17 open
    // the second.
    m.start({"f"}, "15l3~");
    EXPECT_EQ(m.bytes(), std::string(15, 'a') + "AAA" + "aa");
    EXPECT_EQ(current, 18);
    EXPECT_SCREEN(m, R"(
00000000  61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 41 aaaaaaaaaaaaaaaA|
00000010  41 41 61 61                                     AAaa|
~|
)");
}

TEST(MoxTilde, RefusedPastTheEndAndSilentInAnEmptyBuffer) {
    Mox m;
    m.file("f", "aBc");
    // Only two bytes remain from offset 1, so a count of 3 is refused as a whole; B and c are not
    // toggled part of the way.
    m.start({"f"}, "l3~");
    EXPECT_EQ(m.bytes(), "aBc");
    EXPECT_EQ(m.bells(), 1);
    EXPECT_EQ(edits, CHG_NONE);
    EXPECT_EQ(undo_count, 0) << "the record is left as it was";

    // edits and undo_count are not members of Mox, so the checks on m have to come before this
    // second editor starts.
    Mox e;
    e.start({}, "~");
    EXPECT_EQ(e.bells(), 0);
    EXPECT_EQ(edits, CHG_NONE);
}

// ---------------------------------------------------------------------------
// D
// ---------------------------------------------------------------------------

TEST(MoxTrunc, OnTheFirstByteEmptiesTheFile) {
    Mox m;
    m.file("f", "0123456789");
    m.start({"f"}, "D");
    EXPECT_EQ(m.bytes(), "");
    EXPECT_EQ(m.message(), "No bytes in the buffer");
    EXPECT_EQ(m.row(1), "00000000");
    m.keys("u");
    // The cut saved all ten bytes, so even an emptied buffer can be restored. The cursor lands on
    // the last byte, as for a cut in the middle.
    EXPECT_EQ(m.bytes(), "0123456789");
    EXPECT_EQ(current, 9);
}

TEST(MoxTrunc, InTheMiddleLeavesTheCursorOnTheNewLastByte) {
    Mox m;
    m.file("f", std::string(20, 'q'));
    // The count does not limit the cut: 5D at 10 removes all 10 bytes to the end. It is still kept
    // in the record, as 5D.
    m.start({"f"}, "10l5D");
    EXPECT_EQ(filesize, 10);
    EXPECT_EQ(maxpos, 10);
    EXPECT_EQ(current, 9);
    EXPECT_STREQ(rep_buf, "5D");
    // undosize is the size before the cut, while undo_count and undo_start give the length and
    // place of the saved tail: 10 bytes from 10 make up the old 20.
    EXPECT_EQ(undosize, 20);
    EXPECT_EQ(undo_count, 10);
    EXPECT_EQ(undo_start, 10);
}

// With no byte under the cursor there is nothing to cut: the bell, and the
// buffer is not even marked as modified.
TEST(MoxTrunc, PastTheLastByteRingsAndChangesNothing) {
    Mox m;
    m.file("f", std::string(20, 'q'));
    m.start({"f"}, "j8lD");
    EXPECT_EQ(filesize, 20);
    EXPECT_EQ(m.bells(), 1);
    EXPECT_EQ(edits, CHG_NONE);

    // D rings in an empty buffer, whereas ~ stays silent there.
    Mox e;
    e.start({}, "D");
    EXPECT_EQ(e.bells(), 1);
    EXPECT_EQ(edits, CHG_NONE);
    EXPECT_EQ(filesize, 0);
}

// ---------------------------------------------------------------------------
// o, p, P
// ---------------------------------------------------------------------------

TEST(MoxOver, OverwritesWithTheYankBuffer) {
    Mox m;
    m.file("f", "ABCDEFGH");
    // AB is yanked at 0 and written over E and F at 4 and 5. The size stays the same, so this
    // needs no memmove.
    m.start({"f"}, "2y<Space>4lo");
    EXPECT_EQ(m.bytes(), "ABCDABGH");
    EXPECT_EQ(current, 5) << "the last byte overwritten";
    EXPECT_STREQ(rep_buf, "1o");
}

TEST(MoxOver, RefusedPastTheEndAndWithoutYankedBytes) {
    Mox m;
    m.file("f", "ABCDEFGH");
    m.start({"f"}, "o");
    EXPECT_EQ(m.message(), "No bytes in the buffer");
    EXPECT_EQ(m.attr(1, 25), 'r');
    // From offset 6 the four yanked bytes would reach offset 9 in a file that ends at 7. The
    // overwrite neither grows the file nor writes the part that fits.
    m.keys("4y<Space>6lo");
    EXPECT_EQ(m.bytes(), "ABCDEFGH");
    EXPECT_EQ(m.bells(), 1) << "4 bytes from 2 before the end";
    EXPECT_EQ(edits, CHG_NONE);
}

TEST(MoxPut, InsertsAfterTheCursor) {
    Mox m;
    memmove_on(m);
    m.file("f", "0123456789");
    // 789 is yanked at 7, then 2h goes to 5, so the insert starts at 6 and its last byte is at 8.
    // The count 2 shows up in the record, but the bytes go in once.
    m.start({"f"}, "7l3y<Space>2h2p");
    EXPECT_EQ(m.bytes(), "012345789" "6789");
    EXPECT_EQ(filesize, 13);
    EXPECT_EQ(current, 8) << "the last byte inserted";
    EXPECT_STREQ(rep_buf, "2p");
    EXPECT_EQ(undo_start, 6);
}

TEST(MoxPut, GrowsTheBufferByTheYankedBytesAnd1024) {
    Mox m;
    memmove_on(m);
    m.file("f", std::string(300, 'a'));
    m.start({"f"});
    ASSERT_EQ(memsize, 400);
    // 300 + 200 bytes do not fit in 400, so the buffer grows by 200 + 1024 to 1624. The second put
    // needs 700 and fits.
    m.keys("200y<Space>p");
    EXPECT_EQ(filesize, 500);
    EXPECT_EQ(memsize, 400 + 200 + 1024);
    m.keys("p");
    EXPECT_EQ(filesize, 700);
    EXPECT_EQ(memsize, 1624) << "room enough: no growth";
}

TEST(MoxAppend, GrowsTheBufferByTheYankedBytesAnd100) {
    Mox m;
    m.file("f", std::string(300, 'a'));
    // No memmove_on here: appending shifts no existing byte, so P works with the gate closed.
    m.start({"f"}, "200y<Space>P");
    EXPECT_EQ(filesize, 500);
    EXPECT_EQ(memsize, 400 + 200 + 100);
    EXPECT_EQ(current, 499);
    EXPECT_STREQ(rep_buf, "1P");
}

TEST(MoxAppend, EmptyYankBufferIsReported) {
    Mox m;
    m.file("f", "ABC");
    m.start({"f"}, "P");
    EXPECT_EQ(m.message(), "No bytes in the buffer");
    EXPECT_EQ(m.bytes(), "ABC");
    EXPECT_STREQ(rep_buf, "") << "no record";
}

TEST(MoxAppend, PutAndAppendInAnEmptyBuffer) {
    Mox m;
    memmove_on(m);
    m.file("f", "abc");
    // D empties the file but leaves the yanked abc alone, which gives p and P something to put
    // into an empty buffer.
    m.start({"f"}, "3y<Space>D");
    ASSERT_EQ(filesize, 0);
    m.keys("p");
    EXPECT_EQ(m.bells(), 1) << "no byte to put after";
    EXPECT_EQ(filesize, 0);
    m.keys("P");
    EXPECT_EQ(m.bytes(), "abc");
    EXPECT_EQ(current, 2);
}

// ---------------------------------------------------------------------------
// The memmove gate
// ---------------------------------------------------------------------------

TEST(MoxGate, CommandsThatMoveBytesNeedMemmove) {
    struct Case {
        const char* keys;
        // True when the refusal is explained by a message. The others only ring.
        bool says_disabled;
    } cases[] = {
        {"x", true}, {"X", true}, {"i", true}, {"I", true}, {"p", true}, {"d", true},
        {"a", false}, {"c", false}, {"s", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        m.file("f", "ABCDEF");
        // The yank before the key does two jobs. It gives p a byte to put, so the refusal must
        // come from the gate and not from an empty yank buffer, and it leaves the record "1y ", so
        // a refused command that wrote its own would show.
        m.start({"f"}, std::string("ly<Space>l") + c.keys);
        EXPECT_EQ(m.bytes(), "ABCDEF");
        EXPECT_EQ(m.bells(), 1);
        // The quiet refusals leave the load message standing.
        EXPECT_EQ(m.message(), c.says_disabled ? "Command disabled - use ':set memmove' to enable"
                                              : "\"f\" 6 bytes");
        EXPECT_STREQ(rep_buf, "1y ") << "no record written";
        EXPECT_EQ(current, 2);
    }
}

TEST(MoxGate, ChangesInPlaceWorkWithoutMemmove) {
    Mox m;
    m.file("f", "abcdef");
    // 2~ leaves the cursor on c, which y takes. 2l then moves to e, and o writes c over it.
    m.start({"f"}, "2~y<Space>2lo");
    EXPECT_EQ(m.bytes(), "ABcdcf");
    m.keys("0GP");
    EXPECT_EQ(m.bytes(), "ABcdcfc");
    m.keys("0G2lD");
    // No script ran in this test, so this confirms that the gate is closed by default and that the
    // changes above really passed without it.
    EXPECT_EQ(params[P_MEMMOVE].value, 0);
    EXPECT_EQ(m.bytes(), "AB");
    EXPECT_EQ(m.bells(), 0);
}

TEST(MoxGate, ACountTypedWithALeadingZero) {
    Mox m;
    memmove_on(m);
    m.file("f", "0123456789");
    // The 0 is taken as part of the count and dropped from the record. Five bytes go from offset
    // 1, leaving 0 and 6789.
    m.start({"f"}, "l05x");
    EXPECT_EQ(m.bytes(), "06789");
    EXPECT_STREQ(rep_buf, "5x");
    m.keys("0x");
    EXPECT_EQ(m.bytes(), "0789") << "count 0 counts as 1";
}

// ---------------------------------------------------------------------------
// The repeat record and '.'
// ---------------------------------------------------------------------------

TEST(MoxRepeat, RecordsOfTheChangeCommands) {
    // A record starts with its count, written as 1 when none was typed, and commands that take
    // input end with the escape byte. In 2y3fX both counts are kept, since the inner one belongs
    // to the find.
    struct Case {
        const char* keys;
        const char* record;
    } cases[] = {
        {"3~", "3~"},
        {"D", "1D"},
        {"o", "1o"},
        {"2x", "2x"},
        {"X", "1X"},
        {"4p", "4p"},
        {"r41", "1r41\x1b"},      // r ends by itself after its byte
        {"2R<Esc>", "2R\x1b"},
        {"i41<Esc>", "1i41\x1b"},
        {"3I<Esc>", "3I\x1b"},
        {"a<Esc>", "1a\x1b"},
        {"2A<Esc>", "2A\x1b"},
        {"s<Esc>", "1s\x1b"},
        {"y<Space>", "1y "},
        {"2y3fX", "2y3fX"},
        {"dtX", "1dtX"},
        {"c'b<Esc>", "1c'b\x1b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        memmove_on(m);
        m.file("f", "aXbXcXdXeXfX");
        m.start({"f"}, std::string("l") + c.keys);
        EXPECT_EQ(std::string(rep_buf), c.record);
    }
}

// A change, then '.' after more keys: each step's keys and the bytes after
// them (the first step starts the editor on f), the record the first step
// writes, and what else the last step must leave.  Motions, searches and a
// count before '.' change nothing of what it repeats; a yank writes its
// own record.
TEST(MoxRepeat, DotRepeatsTheRecordedChange) {
    // Steps of a case share one editor, so cursor, marks and record carry over. After iabc the
    // cursor is on the c at 3, so '.' inserts there and splits the first text: 0ab, abc, c123.
    struct Step {
        const char* keys;
        const char* bytes;
        const char* note;
    };
    struct Case {
        const char* name;
        bool memmove;
        const char* file;
        // In "1d/\n" the pattern text is absent, so the replay searches for the last pattern
        // again. The extents differ each time: 2 bytes, then 5, then 1.
        const char* record;       // after the first step; null: not checked
        std::vector<Step> steps;
        // Takes a plain function pointer, which works because the lambdas capture nothing. In the
        // replace case, r is complete after Z, so the escape replayed from the record arrives as a
        // command of its own and rings once.
        void (*more)(const Mox& m);
    } cases[] = {
        {"DotInsertsTheTypedBytesAgain", true, "0123", "1iabc\x1b",
         {{"l<Tab>iabc<Esc>", "0abc123", ""},
          {".", "0ababcc123", ""},
          {"5.", "0abababccc123", "a count before '.' is ignored"}},
         nullptr},
        {"DotAppendsAgain", false, "01", nullptr, {{"<Tab>Aab<Esc>.", "01abab", ""}}, nullptr},
        {"MotionsAndSearchesBetweenDoNotChangeWhatDotRepeats", true, "0123456789abcdef", nullptr,
         {{"2xl/9<CR>3j.", "2345678bcdef", ""}, {"0Gy<Space>.", "2345678bcdef", "a yank writes its own record"}},
         [](const Mox&) {
             EXPECT_EQ(yanked, 1);
             EXPECT_STREQ(rep_buf, "1y ");
         }},
        {"ReplayedReplaceEndsByItselfAndItsEscapeRings", false, "abcdef", nullptr, {{"<Tab>rZl.", "ZZcdef", ""}},
         [](const Mox& m) { EXPECT_EQ(m.bells(), 1); }},
        // The operators: '.' repeats the pattern, the find or the mark of
        // the record, not the extent, and a change with its input.
        {"DotRepeatsADeleteWithTheSamePattern", true, "aaXXbbbXXccXXd", "1d/\n",
         {{"d/XX<CR>", "XXbbbXXccXXd", ""},
          {".", "XXccXXd", ""},
          {"3l.", "XXcXXd", "only the pattern is repeated, not the extent"}},
         nullptr},
        {"DotRepeatsFindsAndMarksFromTheRecord: a find", true, "aXbXcXdXeX", nullptr,
         {{"d2fX", "cXdXeX", ""}, {".", "eX", ""}}, nullptr},
        {"DotRepeatsFindsAndMarksFromTheRecord: a mark", true, "0123456789", "1d`a", {{"8lma0Gd`a", "9", ""}},
         nullptr},
        {"TheRecordReplaysTheWholeChange", true, "aXbbXcccXdX", "1ctX12\x1b",
         {{"ctX12<Esc>", "12XbbXcccXdX", ""}, {"2l.", "12X12XcccXdX", ""}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mox m;
        // Opened only where a case inserts or deletes, so the append and replace cases also show
        // '.' working with the gate closed.
        if (c.memmove) memmove_on(m);
        m.file("f", c.file);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& st = c.steps[i];
            SCOPED_TRACE(std::string("keys ") + st.keys);
            if (i == 0)
                m.start({"f"}, st.keys);
            else
                m.keys(st.keys);
            EXPECT_EQ(m.bytes(), st.bytes) << st.note;
            // Only the first step's record is compared, since a later step may write its own, as
            // the yank does.
            if (i == 0 && c.record) {
                EXPECT_STREQ(rep_buf, c.record);
            }
        }
        if (c.more) c.more(m);
    }
}
