// Tests of the emulated PC console: line feed and scrolling, wrapping at the
// right edge, backspace and carriage return, the bell, clearing, the window,
// styles and restyling.
#include <gtest/gtest.h>

#include "con_mem.h"
#include "console.h"

using namespace mox;

namespace {
std::string row(int r) {
    std::string s = con_row_text(r);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

struct Console : ::testing::Test {
    void SetUp() override {
        memcon::reset(10, 4);
        con_init(10, 4);
    }
};
} // namespace

TEST_F(Console, LineFeedKeepsColumnAndScrollsAtBottom) {
    cputs("ab");
    putch(10);
    cputs("c");
    EXPECT_EQ(row(0), "ab");
    EXPECT_EQ(row(1), "  c");
    gotoxy(1, 4);
    cputs("z");
    putch(10);
    EXPECT_EQ(row(2), "z") << "the window scrolled up one row";
    EXPECT_EQ(row(3), "");
    EXPECT_EQ(row(0), "  c");
    EXPECT_EQ(con_cursor_row(), 3);
    EXPECT_EQ(con_cursor_col(), 1);
}

TEST_F(Console, OutputContinuesOnTheNextRowAtTheRightEdge) {
    cputs("0123456789AB");
    EXPECT_EQ(row(0), "0123456789");
    EXPECT_EQ(row(1), "AB");
}

TEST_F(Console, WritingTheBottomRightCellDoesNotScrollByItself) {
    gotoxy(1, 4);
    cputs("0123456789");
    EXPECT_EQ(row(3), "0123456789");
    EXPECT_EQ(row(2), "");
    cputs("X");  // the next character wraps and scrolls
    EXPECT_EQ(row(2), "0123456789");
    EXPECT_EQ(row(3), "X");
}

TEST_F(Console, BackspaceStepsLeftWithoutErasingAndCarriageReturnGoesHome) {
    cputs("abc");
    putch(8);
    EXPECT_EQ(con_cursor_col(), 2);
    EXPECT_EQ(row(0), "abc");
    putch(13);
    EXPECT_EQ(con_cursor_col(), 0);
    putch(8);
    EXPECT_EQ(con_cursor_col(), 0) << "not past the left edge";
    cputs("X");
    EXPECT_EQ(row(0), "Xbc");
}

TEST_F(Console, BellRingsAndWritesNothing) {
    cputs("a\007b");
    EXPECT_EQ(memcon::bells(), 1);
    EXPECT_EQ(row(0), "ab");
}

TEST_F(Console, OtherControlCharactersAreCells) {
    putch(1);
    putch(27);
    EXPECT_EQ(con_cell(0, 0).ch, 1);
    EXPECT_EQ(con_cell(1, 0).ch, 27);
}

TEST_F(Console, ClearUsesTheCurrentColours) {
    textcolor(14);
    textbackground(1);
    clrscr();
    EXPECT_EQ(con_cell(9, 3).fg, 14);
    EXPECT_EQ(con_cell(9, 3).bg, 1);
    EXPECT_EQ(wherex(), 1);
    EXPECT_EQ(wherey(), 1);
}

TEST_F(Console, StylesGoWithTheOutputAndClearingDropsThem) {
    textstyle(STYLE_BOLD | STYLE_UNDERLINE);
    cputs("ab");
    textstyle(0);
    cputs("c");
    EXPECT_EQ(con_cell(0, 0).style, STYLE_BOLD | STYLE_UNDERLINE);
    EXPECT_EQ(con_cell(1, 0).style, STYLE_BOLD | STYLE_UNDERLINE);
    EXPECT_EQ(con_cell(2, 0).style, 0);
    textstyle(STYLE_DIM);
    clrscr();
    EXPECT_EQ(con_cell(0, 0).style, 0) << "blanks carry no style";
}

TEST_F(Console, RestyleKeepsTheCharactersAndStopsAtTheWindow) {
    window(3, 2, 8, 3);
    gotoxy(1, 1);
    cputs("abcdef");
    con_clean();
    textcolor(1);
    textbackground(7);
    textstyle(STYLE_UNDERLINE);
    restyle(5, 1, 10);  // from the fifth cell of the window's row to its right edge
    EXPECT_EQ(row(1), "  abcdef");
    EXPECT_TRUE(con_row_dirty(1));
    EXPECT_EQ(con_cell(5, 1).fg, 7) << "before the range: untouched";
    for (int c = 6; c <= 7; ++c) {
        EXPECT_EQ(con_cell(c, 1).fg, 1);
        EXPECT_EQ(con_cell(c, 1).bg, 7);
        EXPECT_EQ(con_cell(c, 1).style, STYLE_UNDERLINE);
    }
    EXPECT_EQ(con_cell(8, 1).style, 0) << "past the window's right edge: untouched";
    EXPECT_EQ(con_cell(6, 2).style, 0) << "the next row: untouched";
}

TEST_F(Console, WindowCoordinatesAreRelative) {
    window(3, 2, 8, 3);
    gotoxy(1, 1);
    cputs("w");
    EXPECT_EQ(con_cell(2, 1).ch, 'w');
    gotoxy(1, 2);
    cputs("abcdefg");  // wraps inside the window, then scrolls it
    EXPECT_EQ(row(0), "");
    EXPECT_EQ(row(1), "  abcdef");
    EXPECT_EQ(row(2), "  g");
}

TEST_F(Console, GotoOutsideTheWindowIsIgnored) {
    gotoxy(3, 2);
    gotoxy(11, 1);
    gotoxy(1, 5);
    EXPECT_EQ(wherex(), 3);
    EXPECT_EQ(wherey(), 2);
}

TEST(MemoryKeys, NotationIsParsed) {
    memcon::reset();
    memcon::keys("a<Esc><CR><C-f><Up><x e9><xE9><lt>b");
    std::vector<int> got;
    while (memcon::pending()) got.push_back(backend_key());
    // <x e9> is no key name: its characters are keys of their own.
    std::vector<int> want = {'a', 27, 13, 6, 0x4800, '<', 'x', ' ', 'e', '9', '>', 0xE9, '<', 'b'};
    EXPECT_EQ(got, want);
    EXPECT_THROW(backend_key(), memcon::OutOfKeys);
}

TEST(MemoryKeys, ControlCIsTheInterruptKey) {
    memcon::reset();
    memcon::keys("<C-c>");
    EXPECT_EQ(backend_key(), CON_INTR);
}
