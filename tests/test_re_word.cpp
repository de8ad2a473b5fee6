// Word motions: w W b B e over runs of printable bytes.
#include <string>

#include "harness.h"

namespace {

using mox::pos_t;

// One row of the motion table: the motion for key, started at offset from in a buffer of these
// bytes, must return to. Where to equals from, the motion finds no target and the position has to
// stay as it was.
struct Case {
    const char* name;
    std::string bytes;
    pos_t from;
    char key;
    pos_t to;
    // Rows leave this out unless they test another minimum run length.
    int wordlength = 4;
};

// The explicit length keeps NUL bytes, where a conversion from const char* alone would stop at the
// first one. It must equal the literal's byte count.
std::string S(const char* s, size_t n) { return std::string(s, n); }

TEST(ReWord, MotionTable) {
    // Literals are split after \x01 when a hex digit follows, since the escape would otherwise
    // swallow it: "\x01" "abcd" is five bytes. Offsets count from 0, so in the first W row the
    // runs start at 3, 8 and 13, and only the one at 13 ends in a NUL.
    const Case cases[] = {
        {"w skips a run shorter than wordlength", S("ab\0abcd\0", 8), 0, 'w', 3},
        {"w from a byte before a run skips that run", S("\x01" "abcd\x01" "efgh", 10), 0, 'w', 6},
        {"w from inside a run", S("abcdef\x01wxyz\x01", 12), 2, 'w', 7},
        {"w accepts a run that reaches the end", S("ab\x01" "abcd", 7), 0, 'w', 3},
        {"w: a final run too short", S("ab\x01" "abc", 6), 0, 'w', 0},
        {"w: the blank is printable", S("xx\x01" "a bc\x01", 8), 0, 'w', 3},
        {"w: tab, 0x7F and 0x80 are not", S("x\x01" "ab\tcd\x7f" "ef\x80" "gh", 13), 0, 'w', 0},
        {"w: no run at all", S("\x01\x02\x03", 3), 0, 'w', 0},
        {"w in an empty buffer", "", 0, 'w', 0},
        {"wordlength 2", S("x\0ab\0abcd", 9), 0, 'w', 2, 2},
        {"W passes runs that end in other bytes",
         S("xx\x01" "abcd\x01" "efgh\x01" "ijkl\0", 18), 0, 'W', 13},
        {"W takes a line feed as the end", S("xx\x01" "abcd\n", 8), 0, 'W', 3},
        {"W needs a real terminator at the end", S("xx\x01" "abcd", 7), 0, 'W', 0},
        {"b to the start of the run under the cursor", S("\x01" "abcdefgh", 9), 7, 'b', 1},
        {"b: too little of the run before the cursor", S("\x01" "abcd\x01" "efghij", 12), 8, 'b', 1},
        {"b from a non-printable byte", S("\x01" "abcd\x01\x01", 7), 6, 'b', 1},
        {"b: the run at the first byte is never found", S("abcdef\x01xy", 9), 8, 'b', 8},
        {"b: nothing qualifies", S("\x01" "ab\x01" "cd", 6), 5, 'b', 5},
        {"b from the first byte", S("abcd", 4), 0, 'b', 0},
        {"b from past the end", S("\x01" "abcd", 5), 5, 'b', 1},
        {"B passes a short terminated run", S("\x01" "abcd\0\x01" "ef\0", 10), 10, 'B', 1},
        {"B: an empty run before the terminator", S("\x01" "abcd\n\x01\0", 8), 8, 'B', 1},
        {"B: a run that begins at the first byte", S("abcdef\0x", 8), 7, 'B', 7},
        {"B: no terminator", S("\x01" "abcdef", 7), 6, 'B', 6},
        {"e moves to the last byte of the run", S("\x01" "abc\x01", 5), 1, 'e', 3},
        {"e stops on the last byte of the content", S("\x01" "abc", 4), 2, 'e', 3},
        {"e on a non-printable byte", S("\x01" "abc", 4), 0, 'e', 0},
        {"e on the last byte of a run", S("abc\x01", 4), 2, 'e', 2},
        {"e past the end", S("abc", 3), 3, 'e', 3},
    };
    for (const Case& c : cases) {
        Mox m;
        m.file("f", c.bytes);
        m.start({"f"});
        // Set for every row, so the 2 of one row does not carry over into the next.
        mox::params[mox::P_WORDLENGTH].value = c.wordlength;
        // Calling the searches directly lets a row start past the last byte, and tests the
        // returned offset apart from cursor placement.
        pos_t got = c.key == 'e' ? mox::end_word(c.from)
                    : (c.key == 'w' || c.key == 'W') ? mox::wordsearch(c.from, c.key)
                                                     : mox::backsearch(c.from, c.key);
        EXPECT_EQ(got, c.to) << c.name;
        EXPECT_EQ(m.bytes(), c.bytes) << c.name;
    }
}

// File offset under the cursor: the page's first byte, plus the full rows above, plus the column.
pos_t cursor() { return mox::pagepos + mox::y * mox::Anzahl + mox::xpos(); }

// Through the key loop: w and W move to the text area, b, B and e keep it.
TEST(ReWord, KeysMoveTheCursor) {
    Mox m;
    // Offsets: abcd at 1 to 4, Hello world at 7 to 17, its NUL at 18, zz at 19.
    m.file("f", S("\x01" "abcd\x01\x01" "Hello world\0zz", 21));
    m.start({"f"}, "w");
    EXPECT_EQ(mox::loc, 1);
    EXPECT_EQ(cursor(), 7);
    m.keys("e");
    EXPECT_EQ(cursor(), 17);
    // The w left loc at 1; Tab changes it first, so that b can be seen to keep 0.
    m.keys("<Tab>b");
    EXPECT_EQ(mox::loc, 0);
    EXPECT_EQ(cursor(), 7);
    // B stays at 7 because abcd, the run before, ends in \x01; b accepts it.
    m.keys("B");
    EXPECT_EQ(cursor(), 7);
    m.keys("b");
    EXPECT_EQ(cursor(), 1);
    m.keys("W");
    EXPECT_EQ(cursor(), 7);
    EXPECT_EQ(mox::loc, 1);
    // Even the B that did not move rings no bell.
    EXPECT_EQ(m.bells(), 0);
}

} // namespace
