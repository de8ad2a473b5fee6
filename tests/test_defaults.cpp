// test_defaults.cpp - the options of the screen's looks at their defaults.
//
// The six-byte row the editor has always drawn stays what it was, and an
// option switched on and back off leaves every cell of the screen (its
// character, colours and style) and the cursor as a start with that option
// at its default would have them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "con_mem.h"
#include "harness.h"

using namespace mox;

namespace {

const std::string hello = hexbytes("48 65 6C 6C 6F 0A");
const std::string hello_row = "00000000  48 65 6C 6C 6F 0A " + std::string(30, ' ') + "Hello.";

// Every cell of the grid and the cursor, for comparing two screens.
struct Snapshot {
    std::vector<Cell> cells;
    int col, row;
};

Snapshot snapshot() {
    Snapshot s{{}, con_cursor_col(), con_cursor_row()};
    for (int r = 0; r < con_lines(); ++r)
        for (int c = 0; c < con_cols(); ++c) s.cells.push_back(con_cell(c, r));
    return s;
}

// The first cell where two screens differ, described; empty when none.
std::string difference(const Snapshot& a, const Snapshot& b) {
    if (a.col != b.col || a.row != b.row) return "the cursor";
    for (size_t i = 0; i < a.cells.size(); ++i) {
        const Cell &x = a.cells[i], &y = b.cells[i];
        if (x.ch != y.ch || x.fg != y.fg || x.bg != y.bg || x.style != y.style)
            return "cell " + std::to_string(i % static_cast<size_t>(con_cols())) + " of row " +
                   std::to_string(i / static_cast<size_t>(con_cols()) + 1);
    }
    return "";
}

} // namespace

// At start-up the row is the one it always was, in the normal colours; the
// only attribute is the underline of the cursor's byte in the text area.
TEST(Defaults, TheSixByteRowAndItsLook) {
    Mox m;
    m.file("a", hello);
    m.start({"a"}, "3l");
    EXPECT_EQ(m.row(1), hello_row);
    EXPECT_EQ(m.row(2), "~");
    for (int c = 0; c < 74; ++c) {
        SCOPED_TRACE(c);
        const Cell& cell = con_cell(c, 0);
        EXPECT_EQ(cell.fg, 7);
        EXPECT_EQ(cell.bg, 0);
        EXPECT_EQ(cell.style, c == 61 ? STYLE_UNDERLINE : 0) << "the text cell of byte 3 only";
    }
}

// Each option switched on and back: the screen of a start with the option
// at its default, cell for cell, the message line included.
TEST(Defaults, AnOptionSwitchedBackLeavesTheScreenAsItWas) {
    struct Case {
        const char* on;    // the set words that change the looks
        const char* back;  // the words that put the defaults back
    } cases[] = {
        {"group=4", "group=1"},
        {"group=8 swap", "noswap group=1"},
        {"charset=cp437", "charset=ascii"},
        {"charset=utf8", "charset=ascii"},
        {"classes", "noclasses"},
        {"inspect", "noinspect"},
        {"endian=big", "endian=little"},
        {"noshowchanges", "showchanges"},
        {"nomirror", "mirror"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on);
        // ^G writes the message line anew: a change of the panel's rows
        // draws the screen again, which takes the echo of :set with it.
        const std::string back = std::string(":set ") + c.back + "<CR><C-g>";
        Snapshot fresh;
        {
            Mox m;
            m.file("a", hello);
            m.start({"a"}, "3l" + back);
            fresh = snapshot();
        }
        Mox m;
        m.file("a", hello);
        m.start({"a"}, std::string("3l:set ") + c.on + "<CR>" + back);
        EXPECT_EQ(m.row(1), hello_row);
        EXPECT_EQ(difference(snapshot(), fresh), "");
    }
}
