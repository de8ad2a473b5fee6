// The search keys / ? \ # n N through the key loop: directions, wrap-around
// and its messages, the cursor area, the suffixes; and the quiet mode of
// searching.
#include <string>

#include "harness.h"

namespace {

using mox::pos_t;

pos_t cursor() { return mox::pagepos + mox::y * mox::Anzahl + mox::xpos(); }

bool starts(const std::string& s, const std::string& head) { return s.rfind(head, 0) == 0; }

TEST(ReSearch, NAndNAfterSlashAndQuestionMark) {
    Mox m;
    m.file("f", "abc-abc-abc-abc");
    m.start({"f"}, "/abc<CR>");
    EXPECT_EQ(cursor(), 4);
    EXPECT_EQ(mox::loc, 1);
    m.keys("n");
    EXPECT_EQ(cursor(), 8);
    EXPECT_TRUE(starts(m.msgline(), "/ ")) << m.msgline();
    m.keys("N");
    EXPECT_EQ(cursor(), 4);
    m.keys("?abc<CR>");
    EXPECT_EQ(cursor(), 0);
    m.keys("N");
    EXPECT_EQ(cursor(), 4);
    m.keys("n");
    EXPECT_EQ(cursor(), 0);
    EXPECT_TRUE(starts(m.msgline(), "? ")) << m.msgline();
    EXPECT_EQ(m.bells(), 0);
}

TEST(ReSearch, WrapMessagesWithWrapscan) {
    Mox m;
    m.file("f", "abc-abc-abc-abc");
    m.start({"f"}, "?abc<CR>");
    EXPECT_EQ(cursor(), 12);
    EXPECT_TRUE(starts(m.msgline(), "Search wrapped around TOP of buffer")) << m.msgline();
    m.keys("/abc<CR>");
    EXPECT_EQ(cursor(), 0);
    EXPECT_TRUE(starts(m.msgline(), "Search wrapped around BOTTOM of buffer")) << m.msgline();
    m.keys(":set terse<CR>N");
    EXPECT_EQ(cursor(), 12);
    EXPECT_TRUE(starts(m.msgline(), "Search wrapped TOP ")) << m.msgline();
    m.keys("/zzz<CR>");
    EXPECT_EQ(cursor(), 12);
    EXPECT_TRUE(starts(m.msgline(), "Fail ")) << m.msgline();
}

// The only match is under the cursor: the wrapped part ends with it.
TEST(ReSearch, SingleMatchAtTheCursorIsFoundAfterWrapping) {
    Mox m;
    m.file("f", "xxabcxx");
    m.start({"f"}, "2l/abc<CR>");
    EXPECT_EQ(cursor(), 2);
    EXPECT_TRUE(starts(m.msgline(), "Search wrapped around BOTTOM of buffer")) << m.msgline();
}

TEST(ReSearch, WithoutWrapscan) {
    Mox m;
    m.file("f", "abc-abc-abc-abc");
    m.start({"f"}, ":set nows<CR>12l/abc<CR>");
    EXPECT_EQ(cursor(), 12);
    // The long form takes the prompt; the message stays above it.
    EXPECT_EQ(m.row(mox::maxy), "Address search hit BOTTOM without matching pattern");
    EXPECT_EQ(m.msgline(), "[Hit return to continue]");
}

TEST(ReSearch, WithoutWrapscanTerse) {
    Mox m;
    m.file("f", "abc-abc-abc-abc");
    m.start({"f"}, ":set nows terse<CR>12l/abc<CR>");
    EXPECT_EQ(cursor(), 12);
    EXPECT_TRUE(starts(m.msgline(), "No match to BOTTOM ")) << m.msgline();
    m.keys("^?abc<CR>");
    EXPECT_EQ(cursor(), 0);
    EXPECT_TRUE(starts(m.msgline(), "No match to TOP ")) << m.msgline();
    // From the blank end of the row, past the last byte.
    m.keys("$N");
    EXPECT_EQ(cursor(), 15);
    EXPECT_EQ(m.msgline(), "No match to BOTTOM");
}

TEST(ReSearch, NothingToRepeat) {
    Mox m;
    m.file("f", "abc");
    m.start({"f"}, "n");
    EXPECT_TRUE(starts(m.msgline(), "No previous expression")) << m.msgline();
    m.keys("/<CR>");
    EXPECT_TRUE(starts(m.msgline(), "No previous expression")) << m.msgline();
    EXPECT_EQ(cursor(), 0);
}

TEST(ReSearch, HexSearchMovesToTheHexArea) {
    Mox m;
    m.file("f", "xyzABCabc");
    m.start({"f"}, "<Tab>\\41 42<CR>");
    EXPECT_EQ(mox::loc, 0);
    EXPECT_EQ(cursor(), 3);
    EXPECT_EQ(mox::x, mox::AnzAdd + 3 * 3);
    m.keys("/abc<CR>");
    EXPECT_EQ(mox::loc, 1);
    EXPECT_EQ(cursor(), 6);
    m.keys("#7a<CR>");
    EXPECT_EQ(mox::loc, 0);
    EXPECT_EQ(cursor(), 2);
    m.keys("<Tab>n");
    EXPECT_EQ(mox::loc, 1);
    EXPECT_EQ(cursor(), 2);
}

TEST(ReSearch, Ignorecase) {
    Mox m;
    m.file("f", "xxABCabcxa");
    m.start({"f"}, "/abc<CR>");
    EXPECT_EQ(cursor(), 5);
    m.keys(":set ic<CR>^/abc<CR>");
    EXPECT_EQ(cursor(), 2);
    m.keys("n");
    EXPECT_EQ(cursor(), 5);
}

// No match may need a byte after the last one.
TEST(ReSearch, NoMatchRunsPastTheEnd) {
    Mox m;
    m.file("f", "bbxa");
    m.start({"f"}, "/ab<CR>");
    EXPECT_EQ(cursor(), 0);
    EXPECT_TRUE(starts(m.msgline(), "Pattern not found")) << m.msgline();
    m.keys("/a<CR>");
    EXPECT_EQ(cursor(), 3);
}

TEST(ReSearch, Suffixes) {
    Mox m;
    m.file("f", "xx def abc def");
    m.start({"f"}, "/abc/;/def/<CR>");
    EXPECT_EQ(cursor(), 11);
    m.keys("^n");
    EXPECT_EQ(cursor(), 3);
    m.keys("^/abc/x<CR>");
    EXPECT_EQ(cursor(), 7);
    EXPECT_EQ(m.bells(), 1);
    m.keys("^/abc/;?x?<CR>");
    EXPECT_EQ(cursor(), 1);
}

TEST(ReSearch, ZSuffixPlacesTheCursorRow) {
    std::string bytes(4000, '.');
    bytes.replace(1000, 3, "abc");
    Mox m;
    m.file("f", bytes);
    m.start({"f"}, "/abc<CR>");
    EXPECT_EQ(cursor(), 1000);
    EXPECT_EQ(mox::y, mox::maxy / 2);
    m.keys("/abc/z-<CR>");
    EXPECT_EQ(cursor(), 1000);
    EXPECT_EQ(mox::y, mox::maxy - 1);
    EXPECT_EQ(mox::pagepos, 992 - (mox::maxy - 1) * 16);
}

// The global listing's mode: the bare result, no message, no cursor move.
TEST(ReSearch, QuietModeReturnsTheBareResult) {
    Mox m;
    m.file("f", "abc-abc");
    m.start({"f"});
    mox::clearstr();
    const int x0 = mox::x, y0 = mox::y;
    EXPECT_EQ(mox::searching('/', "abc", 0, 6, mox::SEARCH_QUIET), 4);
    EXPECT_EQ(mox::searching('/', "", 4, 6, mox::SEARCH_QUIET), mox::NOPOS);
    EXPECT_EQ(mox::searching('/', "abc", 0, 3, mox::SEARCH_QUIET), mox::NOPOS);
    EXPECT_EQ(mox::x, mox::AnzAdd + mox::Anzahl3);
    EXPECT_EQ(mox::y, y0);
    EXPECT_NE(mox::x, x0);
    EXPECT_EQ(m.msgline(), "");
    EXPECT_EQ(m.bells(), 0);
}

// A failed compilation leaves the previous pattern for n.
TEST(ReSearch, BadPatternKeepsThePreviousOne) {
    Mox m;
    m.file("f", "abc-abc-abc");
    m.start({"f"}, "/abc<CR>/[x<CR>");
    EXPECT_TRUE(starts(m.msgline(), "Missing ]")) << m.msgline();
    EXPECT_EQ(cursor(), 4);
    m.keys("n");
    EXPECT_EQ(cursor(), 8);
}

} // namespace

// The interrupt key stops a running search: the loop resumes with the
// screen repainted, "Interrupted" on the message line and the cursor where
// it was.
TEST(ReInterrupt, StopsARunningSearch) {
    Mox m;
    std::string data(8 << 20, 'x');
    m.file("big", data);
    m.start({"big"}, "5l");
    memcon::raise_interrupt_after(2);  // seen inside the search loop
    m.keys("/needle<CR>");
    EXPECT_EQ(mox::current, 5);
    EXPECT_EQ(m.message(), "Interrupted");
    EXPECT_EQ(m.row(1).substr(0, 14), "00000000  78 7");
    m.keys("l");  // the loop goes on
    EXPECT_EQ(mox::current, 6);
}

// A hex pattern of an empty quoted text compiles to no element at all; it
// matches at the next position, and repeating it works the same way.
TEST(ReSearchKeys, EmptyQuotedHexPatternMatchesEverywhere) {
    Mox m;
    m.file("f", "abcdef");
    m.start({"f"}, "\\\"\"<CR>");
    EXPECT_EQ(mox::current, 1);
    m.keys("n");
    EXPECT_EQ(mox::current, 2);
}
