// test_group.cpp - the hex cells in groups (option group) and each group's
// bytes in reverse order (option swap with endian=little): the rows on the
// memory console, the cursor's column after every kind of motion, hex
// input into a swapped group, the selection and the match painted cell by
// cell, and the bytes per row that the width and the columns option give.
#include "harness.h"

#include <string>

using namespace mox;

namespace {

// 23 bytes: a row and a part of one in every layout on 80 columns, the
// last row ending part way through a group.
const char* const DIGITS = "0123456789abcdefghijklm";

// The option words of each layout, as typed on the command line.
const char* const G1 = "";
const char* const G2 = ":set group=2<CR>";
const char* const G4 = ":set group=4<CR>";
const char* const G8 = ":set group=8<CR>";
const char* const G2_SWAP = ":set group=2<CR>:set swap<CR>";
const char* const G4_SWAP = ":set group=4<CR>:set sw<CR>";
const char* const G8_SWAP = ":set group=8<CR>:set sw<CR>";

// The first data row's cell attributes from its column 1 on: 'r' for a
// reversed cell, ' ' for a normal one; trailing blanks cut.
std::string reversed_cells(const Mox& m, int row) {
    std::string s;
    for (int col = 1; col <= 80; ++col) s += m.attr(col, row) == 'r' ? 'r' : ' ';
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

} // namespace

// ---------------------------------------------------------------------------
// The rows
// ---------------------------------------------------------------------------

TEST(Group, RowsInEveryLayout) {
    const struct {
        const char* name;
        const char* set;
        const char* rows;  // the two data rows
    } cases[] = {
        {"group 1", G1, R"(
00000000  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 0123456789abcdef|
00000010  67 68 69 6A 6B 6C 6D                            ghijklm|
)"},
        {"group 1, swap has no effect", ":set sw<CR>", R"(
00000000  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 0123456789abcdef|
00000010  67 68 69 6A 6B 6C 6D                            ghijklm|
)"},
        // 16 bytes in groups of 2 need 81 columns: rows of 12.
        {"group 2", G2, R"(
00000000  30 31  32 33  34 35  36 37  38 39  61 62 0123456789ab|
0000000C  63 64  65 66  67 68  69 6A  6B 6C  6D    cdefghijklm|
)"},
        {"group 2 swapped", G2_SWAP, R"(
00000000  31 30  33 32  35 34  37 36  39 38  62 61 0123456789ab|
0000000C  64 63  66 65  68 67  6A 69  6C 6B     6D cdefghijklm|
)"},
        {"group 2, swap under big-endian has no effect", ":set endian=big<CR>:set group=2<CR>:set sw<CR>", R"(
00000000  30 31  32 33  34 35  36 37  38 39  61 62 0123456789ab|
0000000C  63 64  65 66  67 68  69 6A  6B 6C  6D    cdefghijklm|
)"},
        {"group 4", G4, R"(
00000000  30 31 32 33  34 35 36 37  38 39 61 62  63 64 65 66 0123456789abcdef|
00000010  67 68 69 6A  6B 6C 6D                              ghijklm|
)"},
        {"group 4 swapped", G4_SWAP, R"(
00000000  33 32 31 30  37 36 35 34  62 61 39 38  66 65 64 63 0123456789abcdef|
00000010  6A 69 68 67     6D 6C 6B                           ghijklm|
)"},
        {"group 4 swapped, then big-endian", ":set group=4<CR>:set sw<CR>:set endian=big<CR>", R"(
00000000  30 31 32 33  34 35 36 37  38 39 61 62  63 64 65 66 0123456789abcdef|
00000010  67 68 69 6A  6B 6C 6D                              ghijklm|
)"},
        {"group 8", G8, R"(
00000000  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66 0123456789abcdef|
00000010  67 68 69 6A 6B 6C 6D                             ghijklm|
)"},
        {"group 8 swapped", G8_SWAP, R"(
00000000  37 36 35 34 33 32 31 30  66 65 64 63 62 61 39 38 0123456789abcdef|
00000010     6D 6C 6B 6A 69 68 67                          ghijklm|
)"},
        {"back to group 1", ":set group=8<CR>:set sw<CR>:set group=1<CR>", R"(
00000000  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 0123456789abcdef|
00000010  67 68 69 6A 6B 6C 6D                            ghijklm|
)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mox m(80, 6);
        m.file("a", DIGITS);
        m.start({"a"}, c.set);
        EXPECT_EQ(m.row(1) + "|\n" + m.row(2) + "|\n", std::string(c.rows).substr(1));
        EXPECT_EQ(m.row(3), "~");
        // The position display keeps its place against the end of the rows
        // (27 columns before it, as with the default layout).
        const std::string display = "00000000  \\060 0x30  48 '0'";
        EXPECT_EQ(m.msgline().find(display), m.row(1).size() - 27) << m.msgline();
    }
}

TEST(Group, ValuesOtherThanOneTwoFourEightAreRefused) {
    for (const char* word : {"3", "0", "16", "-2", "junk"}) {
        SCOPED_TRACE(word);
        Mox m(80, 6);
        m.file("a", DIGITS);
        m.start({"a"}, std::string(G4) + ":set group=" + word + "<CR>");
        EXPECT_EQ(m.message(), "Out of range - group must be 1, 2, 4 or 8");
        EXPECT_EQ(params[P_GROUP].value, 4);
        EXPECT_EQ(m.row(1).substr(0, 24), "00000000  30 31 32 33  3");
    }
}

// ---------------------------------------------------------------------------
// The cursor's column
// ---------------------------------------------------------------------------

// Each case: keys from the first byte, then the area, the byte within the
// row and the 0-based screen column the cursor ends on.  The columns are
// worked out by hand from the rows of RowsInEveryLayout.
TEST(Group, CursorColumnAfterEachMotion) {
    const struct {
        const char* set;
        const char* keys;
        int loc;
        int byte;
        int col;
    } cases[] = {
        // group 1: as always.
        {G1, "", 0, 0, 10},
        {G1, "l", 0, 1, 13},
        {G1, "5lh", 0, 4, 22},
        {G1, "7|", 0, 6, 28},
        {G1, "$", 1, 15, 73},
        {G1, "5l^", 0, 0, 10},
        {G1, "5l<Tab>", 1, 5, 63},
        {G1, "16l", 1, 0, 58},
        {G1, "16lh", 0, 15, 55},
        {G1, "20|", 0, 15, 55},
        {G1, "40|", 1, 15, 73},
        // group 2, rows of 12: "30 31  32 33  ..."
        {G2, "", 0, 0, 10},
        {G2, "l", 0, 1, 13},
        {G2, "2l", 0, 2, 17},
        {G2, "5lh", 0, 4, 24},
        {G2, "7|", 0, 6, 31},
        {G2, "$", 1, 11, 62},
        {G2, "5l^", 0, 0, 10},
        {G2, "5l<Tab>", 1, 5, 56},
        {G2, "5l<Tab><Tab>", 0, 5, 27},
        {G2, "12l", 1, 0, 51},
        {G2, "12lh", 0, 11, 48},
        {G2, "15|", 0, 11, 48},
        {G2, "20|", 1, 11, 62},
        // group 4 swapped: byte 0 stands fourth, byte 3 first.
        {G4_SWAP, "", 0, 0, 19},
        {G4_SWAP, "l", 0, 1, 16},
        {G4_SWAP, "3l", 0, 3, 10},
        {G4_SWAP, "4l", 0, 4, 32},
        {G4_SWAP, "5lh", 0, 4, 32},
        {G4_SWAP, "7|", 0, 6, 26},
        {G4_SWAP, "$", 1, 15, 76},
        {G4_SWAP, "5l^", 0, 0, 19},
        {G4_SWAP, "5l<Tab>", 1, 5, 66},
        {G4_SWAP, "<Tab>l<Tab>", 0, 1, 16},
        {G4_SWAP, "16l", 1, 0, 61},
        {G4_SWAP, "16lh", 0, 15, 49},
        {G4_SWAP, "20|", 0, 15, 49},
        {G4_SWAP, "40|", 1, 15, 76},
        {G4_SWAP, "6lj", 0, 6, 26},     // the last row, part way through its second group
        {G4_SWAP, "6ljh", 0, 5, 29},
        {G4_SWAP, "j^", 0, 0, 19},
        {G4_SWAP, "6l<Tab>j<Tab>", 0, 6, 26},
        // group 8 swapped.
        {G8_SWAP, "", 0, 0, 31},
        {G8_SWAP, "l", 0, 1, 28},
        {G8_SWAP, "8l", 0, 8, 56},
        {G8_SWAP, "5lh", 0, 4, 19},
        {G8_SWAP, "7|", 0, 6, 13},
        {G8_SWAP, "$", 1, 15, 74},
        {G8_SWAP, "16lh", 0, 15, 35},
        {G8_SWAP, "16l", 1, 0, 59},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.set) + " then " + c.keys);
        Mox m(80, 6);
        m.file("a", DIGITS);
        m.start({"a"}, std::string(c.set) + c.keys);
        EXPECT_EQ(loc, c.loc);
        EXPECT_EQ(xpos(), c.byte);
        EXPECT_EQ(x, c.col);
        EXPECT_EQ(con_cursor_col(), c.col) << "the console cursor on the byte";
    }
}

// The options change the columns; the cursor stays on its byte.
TEST(Group, OptionChangesKeepTheCursorByte) {
    Mox m(80, 6);
    m.file("a", DIGITS);
    m.start({"a"}, "j4l");  // byte 20
    ASSERT_EQ(current, 20);
    const struct {
        const char* keys;
        int row, col;  // the cursor's, 0-based
    } steps[] = {
        {":set group=2<CR>", 1, 38},      // rows of 12: row 1, byte 8
        {":set group=4<CR>", 1, 23},      // rows of 16: byte 4 begins the second group
        {":set sw<CR>", 1, 32},           // ... and stands last in it
        {":set endian=big<CR>", 1, 23},
        {":set endian=little<CR>", 1, 32},
        {":set nosw<CR>", 1, 23},
        {"<Tab>:set group=8<CR>", 1, 63},  // the text area: one cell a byte
        {":set sw<CR><Tab>", 1, 19},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.keys);
        m.keys(s.keys);
        EXPECT_EQ(current, 20);
        EXPECT_EQ(y, s.row);
        EXPECT_EQ(x, s.col);
    }
}

// ---------------------------------------------------------------------------
// Input and the bytes
// ---------------------------------------------------------------------------

TEST(Group, HexInputGoesIntoTheByteUnderTheCursorInMemoryOrder) {
    const struct {
        const char* name;
        const char* keys;
        const char* bytes;  // the buffer afterwards
        int row;            // the data row the input went into and the cursor's (0-based)
        const char* text;   // that row
        int col;            // the cursor's column afterwards
    } cases[] = {
        {"replace two bytes", "R4142", "AB23456789abcdefghijklm", 0,
         "00000000  33 32 42 41  37 36 35 34  62 61 39 38  66 65 64 63 AB23456789abcdef", 13},
        {"r on the byte shown first", "3lr41", "012A456789abcdefghijklm", 0,
         "00000000  41 32 31 30  37 36 35 34  62 61 39 38  66 65 64 63 012A456789abcdef", 10},
        {"on past the group's end", "2lR414243", "01ABC56789abcdefghijklm", 0,
         "00000000  42 41 31 30  37 36 35 43  62 61 39 38  66 65 64 63 01ABC56789abcdef", 29},
        {"backspace takes the byte back", "4lR4142<BS>", "0123A56789abcdefghijklm", 0,
         "00000000  33 32 31 30  37 36 35 41  62 61 39 38  66 65 64 63 0123A56789abcdef", 29},
        // Over the row's end and back: the step back wraps to the last byte.
        {"backspace over the row start", "14lR414243<BS><BS>", "0123456789abcdAfghijklm", 0,
         "00000000  33 32 31 30  37 36 35 34  62 61 39 38  66 41 64 63 0123456789abcdAf", 49},
        // The appended byte fills the last group's free place.
        {"append", "A41", "0123456789abcdefghijklmA", 1,
         "00000010  6A 69 68 67  41 6D 6C 6B                           ghijklmA", 45},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mox m(80, 6);
        m.file("a", DIGITS);
        m.start({"a"}, std::string(G4_SWAP) + c.keys);
        EXPECT_EQ(m.bytes(), c.bytes);
        EXPECT_EQ(m.row(c.row + 1), c.text);
        EXPECT_EQ(y, c.row);
        EXPECT_EQ(x, c.col);
    }
}

// ---------------------------------------------------------------------------
// The selection and the match, painted cell by cell
// ---------------------------------------------------------------------------

TEST(Group, SelectionAndMatchPaintTheirCellsInEveryLayout) {
    const struct {
        const char* name;
        std::string keys;
        const char* row;       // the first data row
        const char* reversed;  // its reversed cells
    } cases[] = {
        {"selection, group 1", "2lv3l",
         "00000000  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 0123456789abcdef",
         "                ooooooooooo                                 oooo"},
        {"selection over a group boundary, group 2", ":set group=2<CR>lv3l",
         "00000000  30 31  32 33  34 35  36 37  38 39  61 62 0123456789ab",
         "             ooooooooooooo                          oooo"},
        // Bytes 2..5: the first group's first two places, the second's last two.
        {"selection, group 4 swapped", std::string(G4_SWAP) + "2lv3l",
         "00000000  33 32 31 30  37 36 35 34  62 61 39 38  66 65 64 63 0123456789abcdef",
         "          ooooo              ooooo                             oooo"},
        {"whole groups, group 4 swapped", std::string(G4_SWAP) + "v7l",
         "00000000  33 32 31 30  37 36 35 34  62 61 39 38  66 65 64 63 0123456789abcdef",
         "          oooooooooooooooooooooooo                           oooooooo"},
        {"match, group 4 swapped", std::string(G4_SWAP) + "/3456<CR>",
         "00000000  33 32 31 30  37 36 35 34  62 61 39 38  66 65 64 63 0123456789abcdef",
         "          oo              oooooooo                              oooo"},
        {"hex search match, group 4 swapped", std::string(G4_SWAP) + "\\35 36 37<CR>",
         "00000000  33 32 31 30  37 36 35 34  62 61 39 38  66 65 64 63 0123456789abcdef",
         "                       oooooooo                                   ooo"},
        {"match, group 8 swapped", std::string(G8_SWAP) + "/789a<CR>",
         "00000000  37 36 35 34 33 32 31 30  66 65 64 63 62 61 39 38 0123456789abcdef",
         "          oo                                      oooooooo        oooo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mox m(80, 6);
        m.file("a", DIGITS);
        m.start({"a"}, c.keys);
        EXPECT_EQ(m.row(1), c.row);
        std::string want = c.reversed;
        for (char& ch : want) ch = ch == 'o' ? 'r' : ch;
        EXPECT_EQ(reversed_cells(m, 1), want);
    }
}

// ---------------------------------------------------------------------------
// The bytes per row
// ---------------------------------------------------------------------------

TEST(Group, BytesPerRowFitTheWidthInMultiplesOfTheGroup) {
    const struct {
        int cols;
        const char* set;
        int group;  // as laid out
        int anzahl;
    } cases[] = {
        {80, G1, 1, 16},
        {80, G2, 2, 12},
        {80, G4, 4, 16},
        {80, G8, 8, 16},
        {120, G2, 2, 24},
        {120, G8, 8, 24},
        {43, G2, 2, 4},
        {43, G4, 4, 4},
        {43, G8, 8, 8},
        // The columns option: rounded down to a multiple of the group, a
        // group at least, lowered to what the width holds.
        {80, ":set columns=10<CR>:set group=4<CR>", 4, 8},
        {80, ":set group=4<CR>:set columns=10<CR>", 4, 8},
        {80, ":set group=8<CR>:set columns=3<CR>", 8, 8},
        {80, ":set group=2<CR>:set columns=40<CR>", 2, 14},
        // The wish comes back with groups that allow it.
        {80, ":set columns=10<CR>:set group=4<CR>:set group=1<CR>", 1, 10},
        {80, ":set columns=10<CR>:set group=2<CR>", 2, 10},
        {80, ":set columns=10<CR>:set group=4<CR>:set columns=8<CR>:set group=1<CR>", 1, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + " " + c.set);
        Mox m(c.cols, 8);
        m.file("a", std::string(DIGITS) + DIGITS);  // more than a row in each case
        m.start({"a"}, c.set);
        EXPECT_EQ(group_bytes, c.group);
        EXPECT_EQ(Anzahl, c.anzahl);
        EXPECT_EQ(params[P_COLUMNS].value, c.anzahl);
        EXPECT_EQ(static_cast<int>(m.row(1).size()), maxx - 1) << "the row is as wide as the geometry says";
        EXPECT_LT(maxx, c.cols + 1);
    }
}

// A terminal too narrow for one group of the option at the address column's
// width takes smaller groups; the option keeps its value.
TEST(Group, TooNarrowForAGroupLaysOutSmallerGroups) {
    Mox m(43, 8);
    m.file("a", DIGITS);
    m.start({"a"}, G8_SWAP);
    ASSERT_EQ(group_bytes, 8);
    const pos_t kept = filesize;
    filesize = 0x100000000;  // nine address digits
    set_geometry(false);
    EXPECT_EQ(AnzAdd, 11);
    EXPECT_EQ(group_bytes, 4);
    EXPECT_EQ(Anzahl, 4);
    EXPECT_TRUE(swap_shown);
    EXPECT_EQ(params[P_GROUP].value, 8);
    EXPECT_LE(AnzAdd + Anzahl3 + Anzahl + 1, COLS);
    filesize = kept;
    set_geometry(false);
    EXPECT_EQ(group_bytes, 8);
}
