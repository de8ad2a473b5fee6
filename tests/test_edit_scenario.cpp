// Scenario tests of input mode and the deletions through the visual-mode
// key loop: a file, keys, then the buffer, the screen, the repeat record and
// what u and '.' make of the change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "mox.h"

namespace {

const char* MEMMOVE = ":set memmove<CR>";

// The cursor byte as the key loop derives it.
mox::pos_t cursor() { return mox::pagepos + mox::y * mox::Anzahl + mox::xpos(); }

std::string undo_bytes() {
    return std::string(reinterpret_cast<const char*>(mox::undo_buf), static_cast<size_t>(mox::undo_count));
}

// Keys on a fresh editor, and the bytes, the cursor byte (-1: not checked)
// and the bells after them.
struct KeysCase {
    const char* what;
    const char* keys;
    std::string bytes;
    mox::pos_t cursor;
    int bells;
};

// Runs each case on f holding `file`, its keys after `prefix`.
void expect_cases(const std::string& file, const std::string& prefix, const std::vector<KeysCase>& cases) {
    for (const KeysCase& c : cases) {
        SCOPED_TRACE(c.what);
        Mox m;
        m.file("f", file);
        m.start({"f"}, prefix + c.keys);
        EXPECT_EQ(m.bytes(), c.bytes);
        if (c.cursor >= 0) {
            EXPECT_EQ(cursor(), c.cursor);
        }
        EXPECT_EQ(m.bells(), c.bells);
    }
}

} // namespace

TEST(EditScenario, HexInsertWithRecordAndUndo) {
    Mox m;
    m.file("f", hexbytes("AA BB CC"));
    m.start({"f"}, std::string(MEMMOVE) + "i41<Esc>");
    EXPECT_SCREEN(m, R"(
00000000  41 AA BB CC                                     A...|
~|)");
    EXPECT_EQ(m.bytes(), hexbytes("41 AA BB CC"));
    EXPECT_STREQ(mox::rep_buf, "1i41\x1b");
    EXPECT_EQ(undo_bytes(), "A");
    EXPECT_EQ(cursor(), 0);
    EXPECT_EQ(m.bells(), 0);

    m.keys("u");
    EXPECT_EQ(m.bytes(), hexbytes("AA BB CC"));
    m.keys("u");
    EXPECT_EQ(m.bytes(), hexbytes("41 AA BB CC")) << "u again applies the insertion once more";
}

TEST(EditScenario, CountedTextInsertRoundTrips) {
    Mox m;
    m.file("f", "wxyz");
    m.start({"f"}, std::string(MEMMOVE) + "<Tab>ll3iAB<Esc>");
    EXPECT_EQ(m.bytes(), "wxABABAByz");
    EXPECT_EQ(mox::undo_count, 6);
    EXPECT_EQ(cursor(), 7) << "on the last B";
    EXPECT_EQ(m.row(1), "00000000  77 78 41 42 41 42 41 42 79 7A" + std::string(19, ' ') + "wxABABAByz");
    m.keys("u");
    EXPECT_EQ(m.bytes(), "wxyz");
    m.keys("u");
    EXPECT_EQ(m.bytes(), "wxABABAByz");
}

TEST(EditScenario, BackspaceInInsertAndItsReplay) {
    Mox m;
    m.file("f", "wxyz");
    m.start({"f"}, std::string(MEMMOVE) + "l<Tab>iAB<BS><Esc>");
    EXPECT_EQ(m.bytes(), "wAxyz") << "only A went in; the byte after it is intact";
    EXPECT_STREQ(mox::rep_buf, "1iAB\b\x1b");
    m.keys(".");
    EXPECT_EQ(m.bytes(), "wAAxyz") << "'.' inserts the same single A";
    EXPECT_EQ(m.bells(), 0);
}

TEST(EditScenario, BackspaceInReplaceAndUndo) {
    Mox m;
    m.file("f", "abcdef");
    m.start({"f"}, "<Tab>RXY<BS>Z<Esc>");
    EXPECT_EQ(m.bytes(), "XZcdef");
    EXPECT_EQ(undo_bytes(), "ab");
    m.keys("u");
    EXPECT_EQ(m.bytes(), "abcdef") << "undo restores both bytes";
    m.keys("u");
    EXPECT_EQ(m.bytes(), "XZcdef");
}

// R that reaches the last byte stays in replace input: an x typed after it
// rings instead of deleting a byte as a command, and Escape ends the input.
TEST(EditScenario, ReplaceStaysInInputAtTheLastByte) {
    Mox m;
    m.file("f", "abcd");
    m.start({"f"}, ":set mm<CR>G<Tab>RXx0x<Esc>");
    EXPECT_EQ(m.bytes(), "abcX") << "no byte deleted";
    EXPECT_EQ(mox::filesize, 4) << "replace input never extends the buffer";
    EXPECT_EQ(m.bells(), 3) << "x, 0 and x each rang";
    EXPECT_EQ(mox::current, 3);
    m.keys("u");
    EXPECT_EQ(m.bytes(), "abcd") << "the replace is one change";
    m.keys("u");
    EXPECT_EQ(m.bytes(), "abcX");
    m.keys("x");
    EXPECT_EQ(m.bytes(), "abc") << "after Escape x is the command again";
}

// The repeat of an R that reached the end ends with the record's Escape,
// before the last byte and at it.
TEST(EditScenario, RepeatOfReplaceAtTheEnd) {
    Mox m;
    m.file("f", "abcd");
    m.start({"f"}, "G<Tab>RXq<Esc>");
    EXPECT_EQ(m.bells(), 1) << "q rang inside the input";
    m.keys("hh.");
    EXPECT_EQ(m.bytes(), "aXcX");
    m.keys("l.");
    EXPECT_EQ(m.bytes(), "aXXX");
    EXPECT_EQ(m.bells(), 1) << "the record holds no q";
    m.keys("q");
    EXPECT_EQ(m.bells(), 2) << "the key loop is reading keys again";
}

TEST(EditScenario, ReplaceOne) {
    expect_cases("abcd", "",
                 {
                     {"4rA with three bytes left rings; the l is then a motion", "l4rl", "abcd", 2, 1},
                     {"3rA with enough bytes", "<Tab>l3rA", "aAAA", 3, 0},
                     {"r in hex", "lr0a", "a\ncd", 1, 0},
                     {"'.' after r: the record's closing Escape rings", "<Tab>rAl.", "AAcd", 1, 1},
                 });
}

TEST(EditScenario, HalfTypedByte) {
    Mox m;
    m.file("f", hexbytes("AA BB CC"));
    m.start({"f"}, std::string(MEMMOVE) + "li4<Esc>");
    EXPECT_EQ(m.bytes(), hexbytes("AA BB CC"));
    EXPECT_EQ(m.row(1), "00000000  AA BB CC" + std::string(40, ' ') + "...");
    EXPECT_STREQ(mox::rep_buf, "1i4\x1b");
    EXPECT_EQ(cursor(), 0);
    m.keys("u");
    EXPECT_EQ(m.msgline().substr(0, 15), "Nothing to undo");
}

TEST(EditScenario, DotRepeatsInput) {
    expect_cases("xy", MEMMOVE,
                 {
                     {"after i", "<Tab>iabc<Esc>.", "ababccxy", -1, 0},
                     {"after A", "<Tab>Aabc<Esc>.", "xyabcabc", -1, 0},
                     {"after a with a count", "<Tab>2aQ<Esc>.", "xQQQQy", -1, 0},
                 });
}

TEST(EditScenario, Deletions) {
    expect_cases("abcdef", MEMMOVE,
                 {
                     {"5x with three bytes left", "lll5x", "abcdef", 3, 1},
                     {"x on the last byte: the cursor to the new last byte", "Gx", "abcde", 4, 0},
                     {"2X at position 1", "l2X", "abcdef", 1, 1},
                     {"2X at position 2", "ll2X", "cdef", 0, 0},
                     {"x then p puts the byte back after the cursor", "lxp", "acbdef", 2, 0},
                     {"x, u, u", "lllxuu", "abcef", 3, 0},
                 });
}

TEST(EditScenario, OnlyByteDeletedLeavesAnEmptyBuffer) {
    Mox m;
    m.file("f", "a");
    m.start({"f"}, std::string(MEMMOVE) + "x");
    EXPECT_EQ(m.bytes(), "");
    EXPECT_EQ(cursor(), 0);
    EXPECT_SCREEN(m, R"(
00000000|
~|
~|)");
}

TEST(EditScenario, DataLineDialogue) {
    Mox m;
    m.file("f", "abcdef");
    m.start({"f"}, "l:change h<CR>58 59<CR>.<CR>");
    EXPECT_EQ(m.bytes(), "aXYdef");
    m.keys(":change asciii<CR>");
    EXPECT_EQ(m.msgline().substr(0, 15), "No such option ");
    // An invalid line is refused as it is read (shown, then scrolled up by
    // the next line's prompt); the dialogue goes on to its "." and then
    // changes nothing.
    m.keys(":change d<CR>65 256<CR>");
    EXPECT_EQ(m.row(mox::maxy).substr(0, 13), "Invalid value");
    EXPECT_EQ(m.msgline(), "") << "the next data line is awaited";
    Mox m2;
    m2.file("f", "aXYdef");
    m2.start({"f"}, "l:change d<CR>65 256<CR>66<CR>.<CR>");
    EXPECT_EQ(m2.msgline().substr(0, 42), "Nothing changed (a data line was refused) ");
    EXPECT_EQ(m2.bytes(), "aXYdef");
    EXPECT_EQ(m2.row(1).substr(0, 27), "00000000  61 58 59 64 65 66") << "the page is back";
}

TEST(EditScenario, TypingPast100k) {
    std::string file(99950, 'f');
    Mox m;
    m.file("f", file);
    std::string typed;
    for (int i = 0; i < 300; ++i) typed += static_cast<char>('a' + i % 26);
    m.start({"f"}, "<Tab>A" + typed + "<Esc>");
    EXPECT_EQ(m.bytes(), file + typed);
    EXPECT_GE(mox::memsize, mox::filesize + 2);
    EXPECT_EQ(cursor(), 99950 + 299);
    m.keys("u");
    EXPECT_EQ(m.bytes(), file);
}

// Insert input with the cursor on the empty part of the last row has no byte
// to insert before: it rings and leaves the file as it was.
TEST(EditScenarioInsert, PastTheLastByteRingsAndChangesNothing) {
    Mox m;
    m.file("f", std::string(20, 'a'));
    m.start({"f"}, ":set mm<CR>j8li41<Esc>");
    EXPECT_EQ(m.bytes(), std::string(20, 'a'));
    EXPECT_GE(m.bells(), 1);
    EXPECT_EQ(mox::filesize, 20);
}
