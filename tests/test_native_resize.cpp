// A change of the terminal's size while the editor waits for a key: the
// geometry as at start-up from the new size (with the columns and window
// values the user set kept, lowered to fit and given back when the terminal
// grows again), the cursor on its byte, the screen repainted, the message
// line put back, the key wait going on; a terminal below the minimum shows
// only a notice until it grows.
#include <gtest/gtest.h>

#include <string>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

// 1024 bytes counting 00, 01, ... FF, 00, ...
std::string counting(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(i & 0xFF);
    return s;
}

// The byte the screen cursor is on.
pos_t cursor_byte() { return pagepos + static_cast<pos_t>(y) * Anzahl + xpos(); }

// The address column text of a position, as a data row starts.
std::string addr(pos_t p) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", static_cast<unsigned>(p));
    return b;
}

// Checks that the page shows the cursor byte where the screen cursor is:
// the row's address, the byte's hex cell under the console cursor, the
// position display naming it.
void expect_cursor_on(const Mox& m, pos_t want) {
    EXPECT_EQ(cursor_byte(), want);
    EXPECT_EQ(pagepos % Anzahl, 0) << "rows start at multiples of the row length";
    std::string r = m.row(y + 1);
    EXPECT_EQ(r.substr(0, 8), addr(pagepos + y * Anzahl));
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(mem[want]));
    EXPECT_EQ(r.substr(static_cast<size_t>(x), 2), hex);
    EXPECT_EQ(con_cursor_row(), y);
    EXPECT_EQ(con_cursor_col(), x);
    EXPECT_NE(m.msgline().find(addr(want) + "  \\"), std::string::npos) << m.msgline();
}

} // namespace

// 80x25 to 120x40 to 50x12 and back, in visual mode: each size gives the
// start-up geometry of that size and the cursor stays on byte 0x123.
TEST(NativeResize, VisualModeFollowsEverySize) {
    Mox m;
    m.file("k.bin", counting(1024));
    m.start({"k.bin"}, "291G");
    ASSERT_EQ(cursor_byte(), 0x123);
    struct Step {
        int cols, lines;
        int anzahl, maxy, window, scroll, maxx, status;
    } steps[] = {
        {120, 40, 24, 39, 40, 20, 107, 79},
        {50, 12, 8, 11, 12, 6, 43, 15},
        {80, 25, 16, 24, 25, 12, 75, 47},
        {43, 4, 8, 3, 4, 2, 43, 15},
        {80, 25, 16, 24, 25, 12, 75, 47},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.cols) + "x" + std::to_string(s.lines));
        memcon::resize(s.cols, s.lines);
        m.keys("");
        EXPECT_EQ(COLS, s.cols);
        EXPECT_EQ(LINES, s.lines);
        EXPECT_EQ(con_cols(), s.cols);
        EXPECT_EQ(con_lines(), s.lines);
        EXPECT_EQ(Anzahl, s.anzahl);
        EXPECT_EQ(Anzahl3, 3 * s.anzahl);
        EXPECT_EQ(maxy, s.maxy);
        EXPECT_EQ(params[P_WINDOW].value, s.window);
        EXPECT_EQ(params[P_COLUMNS].value, s.anzahl);
        EXPECT_EQ(params[P_SCROLL].value, s.scroll);
        EXPECT_EQ(scrollsize, s.scroll);
        EXPECT_EQ(maxx, s.maxx);
        EXPECT_EQ(status, s.status);
        EXPECT_EQ(screen, s.anzahl * (s.maxy - 1));
        expect_cursor_on(m, 0x123);
    }
    // The key loop goes on in the last geometry: j moves one row of 16.
    m.keys("j");
    EXPECT_EQ(cursor_byte(), 0x133);
}

// The whole screen after a resize to 50x12: rows of 8 bytes, the page
// centred on the cursor byte, the load message kept and the position
// display drawn in its new place.
TEST(NativeResize, ScreenIsRepaintedInTheNewGeometry) {
    Mox m;
    m.file("k.bin", counting(1024));
    m.start({"k.bin"}, "291G");
    memcon::resize(50, 12);
    m.keys("");
    EXPECT_SCREEN(m, R"(
000000F8  F8 F9 FA FB FC FD FE FF ........|
00000100  00 01 02 03 04 05 06 07 ........|
00000108  08 09 0A 0B 0C 0D 0E 0F ........|
00000110  10 11 12 13 14 15 16 17 ........|
00000118  18 19 1A 1B 1C 1D 1E 1F ........|
00000120  20 21 22 23 24 25 26 27  !"#$%&'|
00000128  28 29 2A 2B 2C 2D 2E 2F ()*+,-./|
00000130  30 31 32 33 34 35 36 37 01234567|
00000138  38 39 3A 3B 3C 3D 3E 3F 89:;<=>?|
00000140  40 41 42 43 44 45 46 47 @ABCDEFG|
00000148  48 49 4A 4B 4C 4D 4E 4F HIJKLMNO|
"k.bin" 1024 by00000123  \043 0x23  35 '#'|
)");
    EXPECT_EQ(m.attr(16, 12), 'h') << "the position display is highlighted";
    EXPECT_EQ(m.attr(1, 1), 'n');
    // Wide again, the whole message comes back, not what the narrow screen
    // left of it.
    memcon::resize(120, 40);
    m.keys("");
    EXPECT_EQ(m.message(), "\"k.bin\" 1024 bytes");
    // A message shown since is kept as it is.
    memcon::keys(":nosuch<CR>");
    memcon::resize(80, 25);
    m.keys("");
    EXPECT_EQ(m.message(), "nosuch: Not an editor command");
    EXPECT_EQ(m.attr(1, 25), 'r') << "an error keeps its reverse video";
}

// A columns or window value the user set is kept, lowered to what the
// terminal holds, and given back when it grows again; a value the user sets
// while the terminal is small is the new wish.
TEST(NativeResize, UserGeometryIsKeptAndLowered) {
    Mox m;
    m.file("k.bin", counting(1024));
    m.start({"-w10", "k.bin"}, ":set columns=12<CR>");
    ASSERT_EQ(Anzahl, 12);
    ASSERT_EQ(maxy, 9);
    struct Step {
        int cols, lines;
        int anzahl, window;
    } steps[] = {
        {120, 40, 12, 10},   // both kept
        {50, 6, 9, 6},       // both lowered: (50 - 11) / 4 columns, 6 rows
        {80, 25, 12, 10},    // given back
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.cols) + "x" + std::to_string(s.lines));
        memcon::resize(s.cols, s.lines);
        m.keys("");
        EXPECT_EQ(Anzahl, s.anzahl);
        EXPECT_EQ(params[P_COLUMNS].value, s.anzahl);
        EXPECT_EQ(params[P_WINDOW].value, s.window);
        EXPECT_EQ(maxy, s.window - 1);
        EXPECT_EQ(status, 4 * s.anzahl - 17);
        EXPECT_EQ(m.row(s.window).find("  \\"), static_cast<size_t>(4 * s.anzahl - 17 + 8))
            << "position display on the message line: " << m.row(s.window);
    }
    // Set while small, the new value is what the terminal later gives back.
    memcon::resize(50, 25);
    m.keys(":set columns=5<CR>");
    memcon::resize(120, 40);
    m.keys("");
    EXPECT_EQ(Anzahl, 5);
}

// Waits other than the visual-mode key: the command line (its text and the
// console cursor come back, typing goes on), input mode (the bytes typed
// before and after go in), and "[Hit return to continue]" (the prompt comes
// back, Return continues into the new geometry).  No key is lost or added.
// The probes look at the screen in the middle of each wait.
TEST(NativeResize, EveryWaitGoesOnAfterTheResize) {
    Mox m;
    m.file("k.bin", counting(64));
    memcon::keys(":set col");
    memcon::resize(120, 40);
    memcon::call([&] {
        EXPECT_EQ(m.row(40), ":set col");
        EXPECT_EQ(con_cursor_row(), 39);
        EXPECT_EQ(con_cursor_col(), 8);
    });
    memcon::resize(50, 12);
    memcon::call([&] { EXPECT_EQ(m.row(12), ":set col"); });
    m.start({"k.bin"}, "umns=4<CR>");
    EXPECT_EQ(Anzahl, 4);

    // Input mode: insert AB, resize, then CD; undo takes back all four.
    memcon::keys(":set memmove columns=8<CR>0i41<C-x>");  // ^X is refused in hex input
    memcon::resize(80, 25);
    memcon::call([&] {
        EXPECT_EQ(m.row(1), "00000000  41 00 01 02 03 04 05 06 A.......");
        EXPECT_EQ(con_cursor_row(), 0);
        EXPECT_EQ(con_cursor_col(), 13) << "on the byte after the one typed";
    });
    memcon::keys("42");
    memcon::resize(120, 40);
    m.keys("4344<Esc>");
    EXPECT_EQ(m.bytes().substr(0, 5), std::string("ABCD") + '\0');
    EXPECT_EQ(m.row(1), "00000000  41 42 43 44 00 01 02 03 ABCD....");
    EXPECT_EQ(static_cast<int>(m.bytes().size()), 68);
    m.keys("u");
    EXPECT_EQ(m.bytes(), counting(64));

}

// A resize between the two hex digits of a byte: the first digit is shown
// again in the byte's cell in the new geometry, the cursor on the place of
// the second, and the second digit completes the byte.
TEST(NativeResize, AHalfTypedByteIsShownAgain) {
    Mox m;
    m.file("k.bin", counting(64));
    memcon::keys("5lR4");
    memcon::resize(120, 40);
    memcon::call([&] {
        EXPECT_EQ(m.row(1).substr(0, 31), "00000000  00 01 02 03 04 4  06 ") << m.screen();
        EXPECT_EQ(con_cursor_row(), 0);
        EXPECT_EQ(con_cursor_col(), 26);
    });
    memcon::resize(50, 12);
    m.start({"k.bin"}, "1<Esc>");
    EXPECT_EQ(m.bytes().substr(0, 7), std::string("\0\1\2\3\4A\6", 7));
    EXPECT_EQ(m.row(1).substr(0, 20), "00000000  00 01 02 0");
    EXPECT_EQ(m.row(1).find("4  "), std::string::npos) << "the half digit went with the byte";
}

// "[Hit return to continue]" after the listing of all options: the prompt
// comes back after the resize, and Return continues into the new geometry.
TEST(NativeResize, ThePromptWaitsOnAfterTheResize) {
    Mox m(80, 30);  // every option fits: the listing ends at its final prompt
    m.file("k.bin", counting(64));
    memcon::keys(":set all<CR>");
    memcon::call([&] { EXPECT_EQ(m.row(30), "[Hit return to continue]"); });
    memcon::resize(120, 40);
    memcon::call([&] {
        EXPECT_EQ(m.row(40), "[Hit return to continue]");
        EXPECT_EQ(m.attr(1, 40), 'r');
        EXPECT_EQ(con_cursor_row(), 39);
    });
    m.start({"k.bin"}, "<CR>j");
    EXPECT_EQ(m.row(1).substr(0, 25), "00000000  00 01 02 03 04 ");
    EXPECT_EQ(m.row(2).substr(0, 13), "00000018  18 ");
    EXPECT_EQ(m.row(40).find("[Hit"), std::string::npos);
    EXPECT_EQ(cursor_byte(), 24) << "the key after Return is a command again";
}

// A count typed before the resize and the command after it make one
// command: the wait goes on and the digits are kept.
TEST(NativeResize, ACountSurvivesTheResize) {
    Mox m;
    m.file("k.bin", counting(64));
    memcon::keys("1");
    memcon::resize(120, 40);
    m.start({"k.bin"}, "2l");
    EXPECT_EQ(cursor_byte(), 12);
}

// Below 43x4 only a notice is shown; keys typed meanwhile are dropped
// (nothing they did could be seen), and nothing is lost: when the terminal
// grows the page, the message line and the buffer are as before.
TEST(NativeResize, TooSmallShowsANoticeUntilItGrows) {
    Mox m;
    m.file("k.bin", counting(64));
    m.start({"-c", ":set memmove", "k.bin"}, "5l");
    std::string before = m.screen();
    struct Small {
        int cols, lines;
        const char* row1;
    } smalls[] = {
        {42, 25, "Terminal too small (42x25, needs 43x4)"},
        {80, 3, "Terminal too small (80x3, needs 43x4)"},
        {20, 2, "Too small: 20x2"},
    };
    for (const Small& s : smalls) {
        SCOPED_TRACE(s.row1);
        memcon::resize(s.cols, s.lines);
        m.keys("x");
        EXPECT_EQ(con_cols(), s.cols);
        EXPECT_EQ(con_lines(), s.lines);
        EXPECT_EQ(m.row(1), s.row1);
        for (int r = 2; r <= s.lines; ++r) EXPECT_EQ(m.row(r), "") << "row " << r;
        EXPECT_EQ(COLS, 80) << "the geometry is kept meanwhile";
        EXPECT_EQ(Anzahl, 16);
    }
    memcon::resize(80, 25);
    m.keys("");
    EXPECT_EQ(m.screen(), before);
    EXPECT_EQ(m.bytes(), counting(64)) << "the x keys were not carried out";
    m.keys("x");
    EXPECT_EQ(m.bytes().size(), 63u) << "keys count again";
}

// A hangup while the terminal is too small still saves the changes.
TEST(NativeResize, HangupWhileTooSmallSavesTheBuffer) {
    Mox m;
    m.file("k.bin", "abc");
    m.start({"k.bin"}, "r41");
    memcon::resize(10, 2);
    memcon::hangup(1);
    m.keys("");
    EXPECT_TRUE(m.exited);
    EXPECT_EQ(m.status, 129);
    EXPECT_EQ(m.read("k.bin.save"), "Abc");
}
