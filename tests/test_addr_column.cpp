// The address column: 8 hex digits while the largest address shown fits in
// them, as many as it needs beyond, and the rows, the position display and
// the Goto prompt's message following its width.  A buffer past 4 GiB cannot
// be had here, so the file's size is set alone where only the width depends
// on it (no byte at those positions is read), and put back before the end.
#include <string>

#include "harness.h"

namespace {

using namespace mox;

pos_t cursor() { return pagepos + y * Anzahl + xpos(); }

// Puts the file's size back to the buffer's bytes when a case ends.
struct SizeKeeper {
    pos_t kept = filesize;
    ~SizeKeeper() { filesize = kept; }
};

TEST(AddrColumn, WidthFollowsTheLargestAddress) {
    const struct {
        pos_t size;
        int32_t offset;
        int width;
    } cases[] = {
        {0, 0, 10},
        {0xFFFFFFFF, 0, 10},
        {0x100000000, 0, 11},
        {0xFFFFFFFFF, 0, 11},
        {0x1000000000, 0, 12},
        {0xFFFFFFF0, 0x10, 11},        // the offset pushes the last address over
        {0xFFFFFFF0, 0xF, 10},
        {0x10000000F, -0x10, 10},      // a negative offset pulls it back
        {0x7FFFFFFF, 0x7FFFFFFF, 10},  // the largest offset on a file that loads today
        {MAXPOS, 0, 18},
        {MAXPOS, 0x7FFFFFFF, 18},
    };
    Mox m;
    m.start({});
    SizeKeeper keep;
    for (const auto& c : cases) {
        filesize = c.size;
        params[P_OFFSET].value = c.offset;
        EXPECT_EQ(addr_width(), c.width) << std::hex << c.size << " offset " << c.offset;
    }
    params[P_OFFSET].value = 0;
}

// Bytes per row, row width and the place of the position display on a
// normal and on the narrowest terminal, with 8, 9 and 16 address digits.
TEST(AddrColumn, GeometryMakesRoomForTheWiderColumn) {
    const struct {
        int cols;
        pos_t size;
        int anzadd, anzahl, maxx, status;
    } cases[] = {
        {80, 100, 10, 16, 75, 47},
        {80, 0x100000000, 11, 16, 76, 48},
        {80, MAXPOS, 18, 12, 67, 39},
        {43, 100, 10, 8, 43, 15},
        {43, 0x100000000, 11, 4, 28, 0},
        {43, MAXPOS, 18, 4, 35, 7},
    };
    for (const auto& c : cases) {
        Mox m(c.cols, 25);
        m.start({});
        SizeKeeper keep;
        filesize = c.size;
        set_geometry(false);
        EXPECT_EQ(AnzAdd, c.anzadd) << c.cols << " " << c.size;
        EXPECT_EQ(Anzahl, c.anzahl) << c.cols << " " << c.size;
        EXPECT_EQ(maxx, c.maxx) << c.cols << " " << c.size;
        EXPECT_EQ(status, c.status) << c.cols << " " << c.size;
        // The position display (address digits + 19) ends on the terminal.
        EXPECT_LE(status + AnzAdd + 17, c.cols) << c.cols << " " << c.size;
        EXPECT_EQ(std::string(addr_form), "%0" + std::to_string(AnzAdd - 2) + "lX  ");
    }
}

// Shown addresses wrap at the column's digits: modulo 2^32 with 8 of them
// (the offset option may take the sum past them or below 0), the whole sum
// with more.
TEST(AddrColumn, ShownAddressWrapsAtTheColumnsDigits) {
    const struct {
        int anzadd;
        pos_t pos;
        int32_t offset;
        unsigned long shown;
    } cases[] = {
        {10, 0x123456789, 0, 0x23456789},
        {10, 0, -1, 0xFFFFFFFF},
        {10, 0x10, 0x7FFFFFFF, 0x8000000F},
        {11, 0x123456789, 0, 0x123456789},
        {11, 0, -1, 0xFFFFFFFFF},
        {11, 0xFFFFFFFFF, 1, 0},
        {12, 0xFFFFFFFFF, 1, 0x1000000000},
        {18, MAXPOS, 0x7FFFFFFF, static_cast<unsigned long>(MAXPOS) + 0x7FFFFFFF},
        {18, 0, -1, ~0UL},
    };
    Mox m;
    m.start({});
    const int kept = AnzAdd;
    for (const auto& c : cases) {
        AnzAdd = c.anzadd;
        params[P_OFFSET].value = c.offset;
        EXPECT_EQ(shown_addr(c.pos), c.shown) << std::hex << c.pos << " width " << c.anzadd;
    }
    AnzAdd = kept;
    params[P_OFFSET].value = 0;
}

// A size that crosses 8 digits makes the geometry anew: the rows and the
// position display take the wider column, and go back when the size does.
TEST(AddrColumn, CrossingAWidthRedrawsTheRows) {
    Mox m;
    m.file("f", "abcdefghijklmnopq");
    m.start({"f"}, "l");
    ASSERT_EQ(AnzAdd, 10);
    EXPECT_EQ(m.row(1).substr(0, 13), "00000000  61 ");
    EXPECT_EQ(m.row(2).substr(0, 13), "00000010  71 ");
    {
        SizeKeeper keep;
        filesize = 0x100000000;
        fit_address_column();
        EXPECT_EQ(AnzAdd, 11);
        EXPECT_EQ(m.row(1).substr(0, 14), "000000000  61 ");
        EXPECT_EQ(m.row(2).substr(0, 14), "000000010  71 ");
        current = 1;
        statpos();
        const std::string shown = m.msgline();
        ASSERT_GE(shown.size(), 28u);
        EXPECT_EQ(shown.substr(shown.size() - 28), "000000001  \\142 0x62  98 'b'");
        EXPECT_EQ(x, AnzAdd + 3) << "the cursor stays on its byte";
        // The Goto prompt names the largest address with all its digits.
        m.keys("g200000000<CR>");
        EXPECT_EQ(m.msgline().substr(0, 39), "Max. address of current file : FFFFFFFF");
        filesize = 0x100000001;
        m.keys("g200000000<CR>");
        EXPECT_EQ(m.msgline().substr(0, 40), "Max. address of current file : 100000000");
    }
    // The next key pass puts the column back to 8 digits.
    m.keys("l");
    EXPECT_EQ(AnzAdd, 10);
    EXPECT_EQ(m.row(1).substr(0, 13), "00000000  61 ");
    EXPECT_EQ(cursor(), 2);
}

} // namespace
