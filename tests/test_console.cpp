// Tests of the emulated PC console: line feed and scrolling, wrapping at the
// right edge, backspace and carriage return, the bell, clearing, the window,
// styles and restyling, UTF-8 text and wide characters in cells.
#include <gtest/gtest.h>

#include <vector>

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

// ---------------------------------------------------------------------------
// UTF-8 text
// ---------------------------------------------------------------------------

// cputs makes each valid UTF-8 sequence one cell of its code point, each
// byte of an invalid one a raw byte; a character the console does not show
// is '?'.
TEST_F(Console, Utf8TextIntoCells) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<char32_t> cells;
        const char* row;  // con_row_text, trailing blanks cut
    } cases[] = {
        {"ASCII", "ab", {'a', 'b'}, "ab"},
        {"two, three and four bytes", u8"\u00E9\u20AC\U0001F600", {0xE9, 0x20AC, 0x1F600, CELL_TAIL},
         u8"\u00E9\u20AC\U0001F600"},
        {"an invalid lead", "\xC3" "A", {CELL_RAW + 0xC3, 'A'}, "\xC3" "A"},
        {"a stray continuation", "\x80", {CELL_RAW + 0x80}, "\x80"},
        {"overlong", "\xC0\xAF", {CELL_RAW + 0xC0, CELL_RAW + 0xAF}, "\xC0\xAF"},
        {"a surrogate", "\xED\xA0\x80", {CELL_RAW + 0xED, CELL_RAW + 0xA0, CELL_RAW + 0x80}, "\xED\xA0\x80"},
        {"cut short", "\xE2\x82", {CELL_RAW + 0xE2, CELL_RAW + 0x82}, "\xE2\x82"},
        {"a combining mark", u8"e\u0301", {'e', '?'}, "e?"},
        {"bidi overrides", u8"\u202Eab\u2066", {'?', 'a', 'b', '?'}, "?ab?"},
        {"C1 and zero width", u8"\u0085\u200B\uFEFF", {'?', '?', '?'}, "???"},
        {"the byte 255", "\xFF", {CELL_RAW + 0xFF}, "\xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        con_init(10, 4);
        cputs(c.text);
        for (size_t i = 0; i < c.cells.size(); ++i) EXPECT_EQ(con_cell(static_cast<int>(i), 0).ch, c.cells[i]) << i;
        EXPECT_EQ(con_cell(static_cast<int>(c.cells.size()), 0).ch, U' ');
        EXPECT_EQ(con_cursor_col(), static_cast<int>(c.cells.size()));
        EXPECT_EQ(row(0), c.row);
    }
}

// putch writes bytes: two bytes of a UTF-8 sequence stay two raw cells.
TEST_F(Console, PutchKeepsBytes) {
    putch(0xC3);
    putch(0xA9);
    EXPECT_EQ(con_cell(0, 0).ch, CELL_RAW + 0xC3);
    EXPECT_EQ(con_cell(1, 0).ch, CELL_RAW + 0xA9);
}

// A wide character that would begin in the last column is '?' there, also
// on the bottom row, which does not scroll for it; in a window one column
// wide likewise.
TEST_F(Console, WideCharacterAtTheRightEdge) {
    cputs(u8"123456789\u6F22x");
    EXPECT_EQ(row(0), "123456789?");
    EXPECT_EQ(row(1), "x");
    gotoxy(1, 4);
    cputs(u8"abcdefghi\u6F22");
    EXPECT_EQ(row(3), "abcdefghi?");
    EXPECT_EQ(row(1), "x") << "nothing scrolled";
    gotoxy(1, 3);
    cputs(u8"\u6F22");
    EXPECT_EQ(con_cell(1, 2).ch, CELL_TAIL) << "with room, two cells";
    window(4, 3, 4, 4);
    cputs(u8"\u5B57");
    EXPECT_EQ(con_cell(3, 2).ch, U'?');
}

// Writing over either half of a wide character blanks the other half.
TEST_F(Console, WritingOverHalfAWideCharacter) {
    cputs(u8"\u6F22\u5B57");
    gotoxy(2, 1);
    putch('x');
    EXPECT_EQ(row(0), u8" x\u5B57");
    gotoxy(3, 1);
    putch('y');
    EXPECT_EQ(row(0), " xy");
    EXPECT_EQ(con_cell(3, 0).ch, U' ') << "the right half went with the left";
}

// putcp writes cells back as they were: a saved row comes back whole.
TEST_F(Console, PutcpRestoresSavedCells) {
    cputs(u8"a\u6F22" "\xFF" u8"\u00E9?");
    std::vector<Cell> saved;
    for (int c = 0; c < con_cols(); ++c) saved.push_back(con_cell(c, 0));
    const std::string before = con_row_text(0);
    clrscr();
    for (int c = 0; c < con_cols(); ++c) {
        gotoxy(c + 1, 1);
        putcp(saved[static_cast<size_t>(c)].ch);
    }
    EXPECT_EQ(con_row_text(0), before);
    for (int c = 0; c < con_cols(); ++c) EXPECT_EQ(con_cell(c, 0).ch, saved[static_cast<size_t>(c)].ch) << c;
}

TEST(ConsoleWidth, TextWidthAndFitWidth) {
    struct Case {
        const char* text;
        int width;
        int cells;         // what fit_width may take
        const char* fits;  // what it gives
    } cases[] = {
        {"abc", 3, 2, "ab"},
        {u8"\u00E9", 1, 1, u8"\u00E9"},
        {u8"a\u6F22b", 4, 2, "a"},
        {u8"a\u6F22b", 4, 3, u8"a\u6F22"},
        {"\xFF\xC3", 2, 1, "\xFF"},
        {u8"e\u0301x", 3, 2, u8"e\u0301"},
        {u8"\U0001F600\U0001F600", 4, 3, u8"\U0001F600"},
        {"", 0, 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text_width(c.text), c.width);
        EXPECT_EQ(fit_width(c.text, c.cells), c.fits);
    }
}

TEST(ConsoleWidth, CodePointWidths) {
    struct Case {
        char32_t cp;
        int width;
    } cases[] = {
        {'A', 1},     {0x7F, 0},    {0x85, 0},     {0xA0, 1},    {0xAD, 0},     {0xE9, 1},
        {0x0301, 0},  {0x200B, 0},  {0x200F, 0},   {0x202A, 0},  {0x202E, 0},   {0x2066, 0},
        {0x2069, 0},  {0x2500, 1},  {0x3000, 2},   {0x4E00, 2},  {0xAC00, 2},   {0xFEFF, 0},
        {0xFF01, 2},  {0xFFFD, 1},  {0xFFFE, 0},   {0x1F600, 2}, {0x20000, 2},  {0xE0001, 0},
        {0x10FFFF, 0}, {0x110000, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(cp_width(c.cp), c.width) << std::hex << static_cast<uint32_t>(c.cp);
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
