// Unit tests of the screen primitives: the row format, the page choice, the
// position display, leaving, the keystroke queue, the cursor steps, the
// scrolls, z, the byte finds and the marks.  Each test sets up the state the
// operation reads (an 80 x 25 console with the start-up geometry and a small
// buffer) and calls it directly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "con_mem.h"
#include "test_edit_fixture.h"
#include "mox.h"

using namespace mox;

namespace {

// GoogleTest names a suite after its fixture class, so these empty types only split the tests into
// groups. The set-up is the same for them all and lives in EditFixture.
struct EditRow : EditFixture {};
struct EditPage : EditFixture {};
struct EditStatus : EditFixture {};
struct EditInfo : EditFixture {};
struct EditQuit : EditFixture {};
struct EditQueue : EditFixture {};
struct EditStep : EditFixture {};
struct EditScroll : EditFixture {};
struct EditFind : EditFixture {};
struct EditMark : EditFixture {};

} // namespace

// ---------------------------------------------------------------------------
// Rows
// ---------------------------------------------------------------------------

TEST_F(EditRow, SixBytesAndTheTildeRowsAtFullWidth) {
    buffer(hexbytes("48 65 6C 6C 6F 0A"));
    // Columns right of the row width are never written.
    for (int r = 1; r <= 3; ++r) {
        // gotoxy and raw_row count rows from 1, printline counts them from 0. The marks are
        // therefore put on rows 1 to 3 for the calls with rows 0 to 2.
        gotoxy(75, r);
        cputs("######");
    }
    printline(0, 0);
    printline(16, 1);
    printline(32, 2);
    // A full row is 10 address columns, 16 * 3 hex columns and 16 text columns, 74 in all. Here
    // six bytes fill 18 hex columns, the ten absent ones leave 30 blanks, and the text is padded
    // with 10 more, so the marks from column 75 on must survive.
    EXPECT_EQ(raw_row(1), "00000000  48 65 6C 6C 6F 0A " + std::string(30, ' ') + "Hello." +
                              std::string(10, ' ') + "######");
    EXPECT_EQ(raw_row(2), "~" + std::string(73, ' ') + "######");
    EXPECT_EQ(raw_row(3), "~" + std::string(73, ' ') + "######");
}

// The address depends on where the row begins: a row starting exactly at the end of the data still
// shows one, a row starting beyond it shows only the tilde. An empty buffer follows the same rule,
// as position 0 is its end.
TEST_F(EditRow, AddressesAndCharacterClasses) {
    struct Case {
        const char* what;
        std::string bytes;
        // Added to the position for display only; the bytes still come from pos. With -1 and
        // position 1 the address shown is 0, while the byte shown is the second one, 42.
        int32_t offset;
        pos_t pos;
        std::string expected;  // the row body, trailing blanks cut
    } cases[] = {
        {"empty buffer: row 0 shows its address", "", 0, 0, "00000000"},
        {"empty buffer: row 1 is past the end", "", 0, 16, "~"},
        {"a row that begins exactly at the end", std::string(16, 'a'), 0, 16, "00000010"},
        {"offset 256", "A", 256, 0, "00000100  41" + std::string(46, ' ') + "A"},
        {"the address wraps modulo 2^32", "AB", -1, 1, "00000000  42" + std::string(46, ' ') + "B"},
        {"control, DEL and high bytes show a full stop; 32 a blank",
         hexbytes("00 1F 7F 80 FF 20 7E 21"), 0, 0,
         "00000000  00 1F 7F 80 FF 20 7E 21" + std::string(25, ' ') + "..... ~!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buffer(c.bytes);
        params[P_OFFSET].value = c.offset;
        gotoxy(1, 5);
        // Filling the row first reveals two kinds of mistake: old characters left inside the 74
        // columns, and writes to the six columns right of them.
        cputs(std::string(80, '#').c_str());
        printline(c.pos, 4);
        std::string r = raw_row(5);
        EXPECT_EQ(r.substr(74), "######") << "nothing is written past the row width";
        std::string body = r.substr(0, 74);
        while (!body.empty() && body.back() == ' ') body.pop_back();
        EXPECT_EQ(body, c.expected);
    }
}

TEST_F(EditRow, SeventeenBytesPerRow) {
    geometry(80, 25, 17);
    buffer(std::string(20, 'z'));
    printline(17, 0);
    // The width is now 10 + 17 * 3 + 17 = 78. Position 17 is hex 11 and has 3 of the 20 bytes
    // left; the 14 absent ones leave 42 blanks, and the blank after the last 7A makes 43.
    EXPECT_EQ(raw_row(1).substr(0, 78),
              "00000011  7A 7A 7A" + std::string(43, ' ') + "zzz" + std::string(14, ' '));
}

TEST_F(EditRow, LineoutRepaintAndNewScreen) {
    buffer(std::string(40, 'q'));
    // x and y count from 0: this is the hex column of byte 5 in the second row, so lineout has to
    // show row(2), the row at position 16.
    x = AnzAdd + 3 * 5;
    y = 1;
    lineout();
    EXPECT_EQ(row(2), "00000010  " + repeat("71 ", 16) + std::string(16, 'q'));
    EXPECT_EQ(row(1), "") << "lineout draws the cursor row only";
    EXPECT_EQ(con_cursor_col(), x);
    EXPECT_EQ(con_cursor_row(), 1);

    gotoxy(1, 25);
    cputs("message");
    repaint();
    EXPECT_EQ(y, 1) << "repaint keeps y";
    EXPECT_EQ(row(1), "00000000  " + repeat("71 ", 16) + std::string(16, 'q'));
    EXPECT_EQ(row(3), "00000020  " + repeat("71 ", 8) + std::string(24, ' ') + std::string(8, 'q'));
    EXPECT_EQ(row(4), "~");
    EXPECT_EQ(row(24), "~");
    EXPECT_EQ(row(25), "message") << "repaint leaves the message line alone";

    // Anzahl3 must stay three times Anzahl, since the text area starts at AnzAdd + Anzahl3. Both
    // are set before new_screen, which derives screen from them: 8 * 23 = 184, the distance from
    // the top data row to the bottom one.
    Anzahl = 8;
    Anzahl3 = 24;
    new_screen();
    EXPECT_EQ(screen, 8 * 23);
    EXPECT_EQ(row(25), "") << "new_screen clears the whole console";
    EXPECT_EQ(row(1), "00000000  " + repeat("71 ", 8) + std::string(8, 'q'));
}

// ---------------------------------------------------------------------------
// The page and the screen cursor
// ---------------------------------------------------------------------------

TEST_F(EditPage, SetpageKeepsOrRecentres) {
    // When the page has to move, the row of the wanted byte goes to row 12. For position 1000 the
    // row begins at 992, the page at 992 - 12 * 16 = 800, and column 8 gives x = 10 + 24. For
    // position 100 that would be negative, so the page starts at 0 and the byte lies on row 96 /
    // 16 = 6.
    struct Case {
        const char* what;
        pos_t pagepos;
        int loc;
        pos_t pos;
        pos_t want_page;
        int want_y, want_x;
        bool repainted;
    } cases[] = {
        {"visible: only x and y change", 0, 0, 5, 0, 0, 10 + 15, false},
        {"visible, text area", 0, 1, 37, 0, 2, 10 + 48 + 5, false},
        {"far below: centred on row 12", 0, 0, 1000, 800, 12, 10 + 3 * 8, true},
        {"the last data row re-centres though visible", 0, 0, 23 * 16 + 3, 176, 12, 10 + 9, true},
        {"before the page, near the start: the page starts at 0", 320, 1, 100, 0, 6, 10 + 48 + 4,
         true},
        {"at maxpos", 0, 0, 2000, 2000 - 192, 12, 10, true},
        {"beyond maxpos keeps its row and column", 1808, 0, 2005, 1808, 12, 10 + 15, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buffer(std::string(2000, 'b'));
        // With a blank console, text on row 1 afterwards can only come from a repaint by setpage,
        // which is what the last check relies on.
        clrscr();
        pagepos = c.pagepos;
        loc = c.loc;
        setpage(c.pos);
        EXPECT_EQ(pagepos, c.want_page);
        EXPECT_EQ(y, c.want_y);
        EXPECT_EQ(x, c.want_x);
        EXPECT_EQ(loc, c.loc);
        EXPECT_EQ(row(1) != "", c.repainted);
    }
}

// A byte takes three columns in the hex area and one in the text area, so the same byte 7 is at x
// = 10 + 21 = 31 in one and 10 + 48 + 7 = 65 in the other. Toggling must change x and loc
// together, or xpos would name another byte.
TEST_F(EditPage, XposAndToggle) {
    buffer(std::string(64, 'b'));
    x = AnzAdd + 3 * 7;
    loc = 0;
    EXPECT_EQ(xpos(), 7);
    toggle();
    EXPECT_EQ(loc, 1);
    EXPECT_EQ(x, AnzAdd + Anzahl3 + 7);
    EXPECT_EQ(xpos(), 7);
    toggle();
    EXPECT_EQ(loc, 0);
    EXPECT_EQ(x, AnzAdd + 21);
    setcur();
    EXPECT_EQ(con_cursor_col(), AnzAdd + 21);
}

// ---------------------------------------------------------------------------
// Position display
// ---------------------------------------------------------------------------

TEST_F(EditStatus, Formats) {
    // The fields are address, octal, hex, decimal and a three-column name. The name of a control
    // byte depends on unixstyle, as with 9, 12 and 1; printable bytes are quoted and bytes from
    // 128 up have no name. The address is position plus offset: 16 + 4096 is hex 1010.
    struct Case {
        uint8_t byte;
        int unixstyle;
        int32_t offset;
        const char* shown;
    } cases[] = {
        {65, 0, 0, "00000010  \\101 0x41  65 'A'"},
        {9, 0, 0, "00000010  \\011 0x09   9 TAB"},
        {9, 1, 0, "00000010  \\011 0x09   9  HT"},
        {200, 0, 0, "00000010  \\310 0xC8 200    "},
        {127, 0, 0, "00000010  \\177 0x7F 127 DEL"},
        {127, 1, 0, "00000010  \\177 0x7F 127 DEL"},
        {12, 0, 0, "00000010  \\014 0x0C  12 CLR"},
        {12, 1, 0, "00000010  \\014 0x0C  12  NP"},
        {0, 1, 0, "00000010  \\000 0x00   0 NUL"},
        {1, 0, 0, "00000010  \\001 0x01   1  ^A"},
        {1, 1, 0, "00000010  \\001 0x01   1 SOH"},
        {27, 0, 0, "00000010  \\033 0x1B  27 ESC"},
        {31, 1, 0, "00000010  \\037 0x1F  31  US"},
        {32, 0, 0, "00000010  \\040 0x20  32 ' '"},
        {65, 0, 4096, "00001010  \\101 0x41  65 'A'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        std::string bytes(20, 'x');
        bytes[16] = static_cast<char>(c.byte);
        buffer(bytes);
        params[P_UNIXSTYLE].value = c.unixstyle;
        params[P_OFFSET].value = c.offset;
        // statpos takes its position from current, so the screen cursor need not be placed for
        // this test.
        current = 16;
        statpos();
        EXPECT_EQ(raw_row(25).substr(0, 47), std::string(47, ' '));
        // The display takes the 27 columns 47 to 73, counted from 0, and so ends where a data row
        // of 74 columns ends. The 47 columns before it stay free for messages.
        EXPECT_EQ(raw_row(25).substr(47, 27), c.shown) << "ends under the last text column";
        EXPECT_EQ(raw_row(25).substr(74), "      ");
    }
}

TEST_F(EditStatus, HighlightedThenNormal) {
    buffer("AB");
    current = 1;
    statpos();
    const Cell& shown = con_cell(47, 24);
    EXPECT_EQ(shown.fg, 7 | 8);
    EXPECT_EQ(shown.bg, 0);
    putch('z');
    // putch leaves the cursor right of the character, so the cell just written is one column to
    // the left of it. Its colour shows that statpos did not leave its highlight on for later
    // output.
    const Cell& after = con_cell(con_cursor_col() - 1, 24);
    EXPECT_EQ(after.fg, 7) << "the normal attribute is selected again";
}

TEST_F(EditStatus, BlanksPastTheEndAndNothingWithoutShowmode) {
    buffer("AB");
    gotoxy(1, 25);
    // The marks tell blanks that were written from cells that were not touched: position 2 is past
    // the last byte and overwrites 27 marks with blanks.
    cputs(std::string(80, '#').c_str());
    current = 2;
    statpos();
    EXPECT_EQ(raw_row(25), std::string(47, '#') + std::string(27, ' ') + "######");

    gotoxy(1, 25);
    cputs(std::string(80, '#').c_str());
    params[P_SHOWMODE].value = 0;
    current = 0;
    statpos();
    EXPECT_EQ(raw_row(25), std::string(80, '#')) << "not even the blanks";
    // Past the end is tried as well, because with showmode on that is the case which writes
    // blanks.
    current = 5;
    statpos();
    EXPECT_EQ(raw_row(25), std::string(80, '#'));
}

// ---------------------------------------------------------------------------
// File information
// ---------------------------------------------------------------------------

TEST_F(EditInfo, Messages) {
    // The percentage is that of the one-based byte number, with the fraction dropped: 17 of 200 is
    // 8.5 and shows 8, 1 of 3 shows 33, and 201 of 200 shows 100. Both mode 2 and mode -1 give the
    // "Not edited" flag.
    struct Case {
        const char* what;
        const char* fname;
        int32_t size;
        pos_t cursor;
        int modified, readonly, mode;
        const char* shown;
    } cases[] = {
        {"modified, cursor on 16", "test.bin", 200, 16, 1, 0, 0, "\"test.bin\" [Modified] byte 17 of 200 --8%--"},
        {"cursor after the last byte", "test.bin", 200, 200, 0, 0, 0, "\"test.bin\" byte 201 of 200 --100%--"},
        {"no name, empty", nullptr, 0, 0, 0, 0, 0, "No file  0 bytes"},
        {"every flag, in order", "d", 3, 0, 1, 1, 2, "\"d\" [Not edited] [Read only] [Modified] byte 1 of 3 --33%--"},
        {"a failed open is not edited either", "n", 0, 0, 0, 0, -1, "\"n\" [Not edited]  0 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buffer(std::string(static_cast<size_t>(c.size), 'i'));
        place(c.cursor);
        edits = c.modified ? CHG_OVERWRITE : 0;
        params[P_READONLY].value = c.readonly;
        filemode = c.mode;
        // A message that did not prompt leaves its Return in the queue. Resetting the console
        // drops it, so that the count of pending keys speaks for the current case alone.
        memcon::reset(80, 25);
        memcon::keys("<CR>");  // a message of maxx - 25 characters or more waits for Return
        fileinfo(c.fname);
        EXPECT_STREQ(string, c.shown);
        // Only the message with every flag, 59 characters long, reaches the limit of 80 - 25 = 55
        // and takes the Return. The others are well below 50, so this test separates the two
        // kinds.
        if (std::strlen(c.shown) < 50) {
            EXPECT_EQ(row(25), c.shown);
            EXPECT_EQ(memcon::pending(), 1u);
        } else {
            EXPECT_EQ(memcon::pending(), 0u);
        }
    }
}

// A name too long for the line keeps as much of its end after "..." as
// lets the message fill the line; a message that long waits for Return.
TEST_F(EditInfo, ALongNameIsCutAndThePlaceKept) {
    buffer(std::string(10, 'i'));
    edits = 1;
    std::string longname = std::string(400, 'n') + "/end.bin";
    memcon::keys("<CR>");  // answers the prompt
    fileinfo(longname.c_str());
    std::string text = string;
    // The fixed parts are the 4 characters at the front and the 33 of the tail below, which leaves
    // 80 - 37 = 43 characters for the end of the name.
    EXPECT_EQ(static_cast<int>(text.size()), maxx) << "the whole line";
    EXPECT_EQ(memcon::pending(), 0u) << "the prompt took the Return";
    EXPECT_EQ(text.substr(0, 4), "\"...");
    EXPECT_NE(text.find("/end.bin\" [Modified]"), std::string::npos);
    std::string tail = "\" [Modified] byte 1 of 10 --10%--";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// ---------------------------------------------------------------------------
// Leaving
// ---------------------------------------------------------------------------

TEST_F(EditQuit, VersionLineAndStatusZero) {
    buffer("AB");
    // The console is opened first so that the check after quit can see it closed.
    ASSERT_EQ(backend_open(), 0);
    // quit leaves by throwing ExitRequest, which carries the exit status. Starting from -1 makes
    // the test fail if it returns normally instead.
    int status_seen = -1;
    try {
        quit();
    } catch (ExitRequest& e) {
        status_seen = e.status;
    }
    EXPECT_EQ(status_seen, 0);
    EXPECT_FALSE(memcon::opened()) << "the terminal is given back first";
    EXPECT_EQ(memcon::out(), "\nmox version 0.1 Copyright (c) 2026 the mox developers\n");
    EXPECT_EQ(con_cursor_row(), 24);
    EXPECT_EQ(con_cursor_col(), 0);
}

// ---------------------------------------------------------------------------
// The keystroke queue
// ---------------------------------------------------------------------------

TEST_F(EditQueue, QueuedTextComesFirstInOrder) {
    memcon::keys("zy");
    stuffin("abc");
    stuffin("d");
    std::string got;
    for (int i = 0; i < 6; ++i) got += static_cast<char>(vgetc());
    EXPECT_EQ(got, "abcdzy");
}

TEST_F(EditQueue, AppendingWhileReadingAndHighBytes) {
    memcon::keys("k");
    // The hex escape ends before the x, which is no hex digit, so two characters are queued. Where
    // char is signed the first one is negative and would come back as -23 without the conversion
    // to an unsigned byte.
    stuffin("\xE9x");
    EXPECT_EQ(vgetc(), 233) << "a queued byte is not sign-extended";
    // The x is still unread here, so the new text must go behind it and must not restart the
    // queue.
    stuffin("yz");
    EXPECT_EQ(vgetc(), 'x');
    EXPECT_EQ(vgetc(), 'y');
    EXPECT_EQ(vgetc(), 'z');
    EXPECT_EQ(vgetc(), 'k');
}

TEST_F(EditQueue, EmptyingAndEmptyText) {
    memcon::keys("kl");
    stuffin("abc");
    EXPECT_EQ(vgetc(), 'a');
    stuffin(nullptr);
    EXPECT_EQ(vgetc(), 'k') << "the queued rest is discarded";
    stuffin("");
    EXPECT_EQ(vgetc(), 'l') << "an empty text queues nothing (no zero byte is delivered)";
}

TEST_F(EditQueue, OverflowDropsTheExcess) {
    memcon::keys("K");
    // The queue has room for 1023 characters. These 1000 fit, and the 500 read next free nothing
    // while others remain, which is why only 1023 - 1000 places are left for the second text.
    stuffin(std::string(1000, 'a').c_str());
    for (int i = 0; i < 500; ++i) ASSERT_EQ(vgetc(), 'a');
    // Read characters are not reclaimed before the queue runs empty: only 23 fit.
    stuffin(std::string(100, 'b').c_str());
    std::string rest;
    for (int i = 0; i < 523; ++i) rest += static_cast<char>(vgetc());
    EXPECT_EQ(rest, std::string(500, 'a') + std::string(23, 'b'));
    EXPECT_EQ(vgetc(), 'K');
    // Once empty, the whole room is free again.
    memcon::keys("L");
    // All room is available again, so 1023 of the 1500 are kept and 477 dropped. The loop ends at
    // the first other key, the L from the keyboard, which proves that the queue ran empty.
    stuffin(std::string(1500, 'c').c_str());
    int n = 0;
    int k;
    while ((k = vgetc()) == 'c') ++n;
    EXPECT_EQ(n, 1023);
    EXPECT_EQ(k, 'L');
}

// ---------------------------------------------------------------------------
// Cursor steps
// ---------------------------------------------------------------------------

TEST_F(EditStep, ForwardStepsAndEndCheck) {
    buffer("0123456789");
    place(9);
    EXPECT_EQ(cur_forw(1), 0) << "from the last byte onto the place after it";
    EXPECT_EQ(x, AnzAdd + 30);
    // This is the place after the last byte. With the check on, the step from here returns 1 and
    // rings; with an argument of 0 it is taken, which lets the cursor go past the data.
    current = 10;
    EXPECT_EQ(cur_forw(1), 1);
    EXPECT_EQ(x, AnzAdd + 30) << "refused: no move";
    EXPECT_EQ(bells(), 1);
    EXPECT_EQ(cur_forw(0), 0) << "without the check the step is taken";
    EXPECT_EQ(x, AnzAdd + 33);
    EXPECT_EQ(bells(), 1);

    // loc is set before place, which computes x for the area in use.
    loc = 1;
    place(3);
    cur_forw(1);
    EXPECT_EQ(x, AnzAdd + Anzahl3 + 4) << "one column in the text area";
}

TEST_F(EditStep, ForwardWrapsAndScrolls) {
    buffer(std::string(1000, 'w'));
    place(15);
    EXPECT_EQ(cur_forw(1), 0);
    EXPECT_EQ(y, 1);
    EXPECT_EQ(x, AnzAdd);

    loc = 1;
    place(23 * 16 + 15);  // the last byte of the bottom row re-centres ...
    pagepos = 0;          // ... so put the page back: the cursor on the bottom row
    y = 23;
    x = AnzAdd + Anzahl3 + 15;
    current = 23 * 16 + 15;
    EXPECT_EQ(cur_forw(0), 0);
    EXPECT_EQ(pagepos, 16) << "the page scrolled one row";
    EXPECT_EQ(y, 23);
    EXPECT_EQ(x, AnzAdd + Anzahl3) << "at the start of the new bottom row";
    // The page now begins at 16, so the bottom row begins at 16 + 23 * 16 = 384, hex 180.
    EXPECT_EQ(row(24).substr(0, 8), "00000180");
    EXPECT_EQ(bells(), 0);
}

TEST_F(EditStep, ForwardOnTheBottomRowOfAnEmptyPage) {
    buffer(std::string(20, 'w'));
    // The buffer ends at 20, so this page start is already beyond the data and the page cannot
    // scroll further. The column is reset all the same: a return value of 1 does not mean that x
    // is unchanged.
    pagepos = 32;  // the page holds no bytes at all
    y = 23;
    x = AnzAdd + 45;
    current = 32 + 23 * 16 + 15;
    EXPECT_EQ(cur_forw(0), 1);
    EXPECT_EQ(bells(), 1);
    EXPECT_EQ(pagepos, 32);
    EXPECT_EQ(y, 23);
    EXPECT_EQ(x, AnzAdd) << "left at the start of the bottom row";
}

TEST_F(EditStep, BackStops) {
    for (int area : {0, 1}) {
        SCOPED_TRACE(area ? "text area" : "hex area");
        buffer(std::string(100, 'w'));
        loc = area;
        place(0);
        int x0 = x;
        // Unlike a refused step forward, the stop at the first byte returns 0 and does not ring. A
        // caller cannot tell from the result that nothing moved.
        EXPECT_EQ(cur_back(), 0);
        EXPECT_EQ(x, x0);
        EXPECT_EQ(y, 0);
        EXPECT_EQ(bells(), 0) << "the first byte is a quiet stop";
    }
}

TEST_F(EditStep, BackWrapsAndScrolls) {
    buffer(std::string(1000, 'w'));
    place(16);
    EXPECT_EQ(cur_back(), 0);
    EXPECT_EQ(y, 0);
    // This is the hex column of byte 15, 10 + 15 * 3 = 55, the last one of the row above.
    EXPECT_EQ(x, AnzAdd + Anzahl3 - 3);

    loc = 1;
    pagepos = 32;
    y = 0;
    x = AnzAdd + Anzahl3;
    current = 32;
    EXPECT_EQ(cur_back(), 0);
    EXPECT_EQ(pagepos, 16);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(x, AnzAdd + Anzahl3 + 15);
    EXPECT_EQ(row(1).substr(0, 8), "00000010");
}

// ---------------------------------------------------------------------------
// Scrolls and z
// ---------------------------------------------------------------------------

TEST_F(EditScroll, DownStopsAtTheEnd) {
    buffer(std::string(64, 's'));  // rows at 0, 16, 32, 48; the top row may reach 64
    pagepos = 32;
    y = 3;
    x = AnzAdd + 6;
    // The page goes from 32 to 48 to 64; a third row would put its start past the end. The cursor
    // keeps its place on the screen, not its byte.
    scrolldown(3);
    EXPECT_EQ(pagepos, 64) << "two rows, then the bell";
    EXPECT_EQ(bells(), 1);
    EXPECT_EQ(y, 3);
    EXPECT_EQ(x, AnzAdd + 6);
    EXPECT_EQ(row(1), "00000040") << "the top row begins exactly at the end";
    EXPECT_EQ(row(2), "~");
}

TEST_F(EditScroll, UpStopsAtTheStart) {
    buffer(std::string(640, 's'));
    pagepos = 32;
    // Two rows lead back to 0, and the three that cannot be done ring once together, not once
    // each. A count of 0 below neither moves nor rings.
    scrollup(5);
    EXPECT_EQ(pagepos, 0);
    EXPECT_EQ(bells(), 1);
    EXPECT_EQ(row(1).substr(0, 8), "00000000");
    scrollup(0);
    EXPECT_EQ(bells(), 1);
}

// Each key names the row the cursor's row should go to: the top, row 12 or row 23. For a full stop
// on page 160, row 3, the page goes back 12 - 3 = 9 rows, 160 - 144 = 16. For a minus on page
// 1600, row 3, it goes back 20 rows to 1280. Where the start is reached earlier, the cursor ends
// on a higher row.
TEST_F(EditScroll, Z) {
    struct Case {
        int key;
        pos_t pagepos;
        int y;
        pos_t want_page;
        int want_y;
        int bells;
    } cases[] = {
        {13, 0, 5, 80, 0, 0},
        {10, 32, 2, 64, 0, 0},
        {0, 32, 2, 64, 0, 0},      // the end of a search suffix "z"
        {'0', 32, 2, 32, 2, 1},    // the digit is no z command
        {'.', 0, 3, 0, 3, 0},      // the page cannot start before 0
        {'.', 160, 3, 16, 12, 0},  // stops at the middle row
        {'.', 160, 20, 288, 12, 0},
        {'.', 48, 3, 0, 6, 0},     // only three rows back to the start
        {'-', 160, 3, 0, 13, 0},
        {'-', 1600, 3, 1280, 23, 0},
        {'q', 160, 3, 160, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "z" << static_cast<char>(c.key) << " page " << c.pagepos
                                        << " row " << c.y);
        buffer(std::string(4000, 'z'));
        pagepos = c.pagepos;
        y = c.y;
        pos_t byte = pagepos + y * Anzahl;
        // The bell count runs on from case to case, so only the difference is compared.
        int rung = bells();
        do_z(c.key);
        EXPECT_EQ(pagepos, c.want_page);
        EXPECT_EQ(y, c.want_y);
        EXPECT_EQ(pagepos + y * Anzahl, byte) << "the cursor keeps its byte";
        EXPECT_EQ(bells() - rung, c.bells);
        EXPECT_NE(row(1), "") << "repainted";
    }
}

// ---------------------------------------------------------------------------
// Byte finds
// ---------------------------------------------------------------------------

TEST_F(EditFind, CountsAndStopsInTheTextArea) {
    struct Case {
        int cmd;
        int32_t count;
        pos_t from;
        pos_t want;
    } cases[] = {
        {'f', 3, 0, 5},   // the third A of xAyAzA
        {'f', -1, 0, 1},
        {'t', 2, 0, 2},   // the byte before the second A
        {'F', 2, 5, 1},
        {'T', 1, 5, 4},   // the byte after the A before the cursor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << static_cast<char>(c.cmd) << "A from " << c.from);
        buffer("xAyAzA");
        place(c.from);
        // A precount of -1 means that no count was typed and finds the first match, as a count of
        // 1 would. do_ft counts this variable down, so it has to be set again before each call.
        precount = c.count;
        memcon::keys("A");
        // The second argument is 0 for a find that moves the cursor itself, and 1 for one that
        // serves as the motion of an operator.
        EXPECT_EQ(do_ft(c.cmd, 0), c.want);
        EXPECT_EQ(loc, 1);
        EXPECT_EQ(x, AnzAdd + Anzahl3 + c.want);
        EXPECT_LE(precount, 0) << "counted down";
        EXPECT_EQ(bells(), 0);
    }
}

TEST_F(EditFind, FailuresRingAndLeaveTheCursor) {
    struct Case {
        const char* what;
        int cmd;
        int key;  // the byte to find, or 0 for ; and ,
        int32_t count;
        pos_t from;
    } cases[] = {
        {"F for a byte found only after the cursor", 'F', 'z', -1, 2},
        {"f past the last occurrence", 'f', 'A', 3, 2},
        {"t for a byte that is not there", 't', 'q', -1, 0},
        {"an extended key never equals a byte", 'f', 0x4800, -1, 0},
        {"; before any find", 0, 0, -1, 2},
        {", before any find", -1, 0, -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buffer("xAyAzA");
        place(c.from);
        precount = c.count;
        // The count is only known to be too large after some matches have been passed: from 2, a
        // count of 3 finds the bytes at 3 and 5 and then fails. The place is saved here to show
        // that no such partial move remains.
        int x0 = x, y0 = y, loc0 = loc;
        if (c.key) memcon::key(c.key);
        EXPECT_EQ(do_ft(c.cmd, 0), NOPOS);
        EXPECT_EQ(bells(), 1);
        EXPECT_EQ(x, x0);
        EXPECT_EQ(y, y0);
        EXPECT_EQ(loc, loc0) << "nothing moves, not even the area";
        memcon::reset(80, 25);
    }
}

TEST_F(EditFind, RepeatsUseTheLastFind) {
    buffer("aXbXcXdX");
    place(0);
    memcon::keys("X");
    EXPECT_EQ(do_ft('t', 0), 0) << "tX from a: the byte before the first X is a itself";
    place(2);
    EXPECT_EQ(do_ft(0, 0), 2) << "; after t stops next to the X again";
    place(4);
    // The X bytes are at 1, 3, 5 and 7. Backward from 4 the first is at 3, and 3 - 1 gives 2.
    EXPECT_EQ(do_ft(-1, 0), 2) << ", after t runs backward; the remembered t still stops one byte lower";
    place(0);
    memcon::keys("X");
    // There is nothing before position 0, so this find fails, yet it is still remembered: the next
    // repeat runs backward for X. The reset after it drops the bell, as the test ends by expecting
    // none.
    EXPECT_EQ(do_ft('F', 0), NOPOS);
    memcon::reset(80, 25);
    place(6);
    precount = 2;
    EXPECT_EQ(do_ft(0, 0), 3) << "; after F runs backward, count times";
    place(1);
    // The cursor stands on the X at 1. The search starts with the byte after it, so the answer is
    // 3.
    EXPECT_EQ(do_ft(-1, 0), 3) << ", after F runs forward";
    EXPECT_EQ(bells(), 0);
}

TEST_F(EditFind, OperatorMotionRecordsTheByteAndKeepsTheCursor) {
    buffer("0123456789");
    place(2);
    std::strcpy(rep_buf, "1df");
    memcon::keys("7");
    // As an operator's motion the find returns its target and leaves the cursor on byte 2. The key
    // it read is appended to rep_buf, after the text already there.
    EXPECT_EQ(do_ft('f', 1), 7);
    EXPECT_STREQ(rep_buf, "1df7");
    EXPECT_EQ(loc, 1) << "a successful find goes to the text area";
    EXPECT_EQ(x, AnzAdd + Anzahl3 + 2) << "on the same byte: no page setting";
}

TEST_F(EditFind, BackwardFromPastTheEndSkipsTheEmptyPart) {
    buffer("xAy");
    mem[5] = 'A';  // free room past the end must not take part
    pagepos = 0;
    y = 0;
    loc = 1;
    x = AnzAdd + Anzahl3 + 7;
    // Searching back from 7 byte by byte would meet the A put at 5 first. The buffer holds only 3
    // bytes, so the search has to begin at the last of them and find the A at 1.
    current = 7;
    memcon::keys("A");
    EXPECT_EQ(do_ft('F', 0), 1);
}

// ---------------------------------------------------------------------------
// Marks
// ---------------------------------------------------------------------------

TEST_F(EditMark, SetOnlyForLettersOnAByte) {
    buffer("abcdef");
    clear_marks();
    current = 3;
    do_mark('c', 3);
    do_mark('A', 4);
    // The brace follows z and the backquote precedes a in ASCII. Without a range check they would
    // write to markbuf[26] and markbuf[-1], just outside the 26 marks.
    do_mark('{', 4);
    do_mark('`', 4);
    EXPECT_EQ(markbuf['c' - 'a'], 3);
    for (int i = 0; i < 26; ++i) {
        if (i == 'c' - 'a') continue;
        EXPECT_EQ(markbuf[i], NOPOS) << static_cast<char>('a' + i);
    }
    current = 6;
    do_mark('d', 6);
    EXPECT_EQ(markbuf['d' - 'a'], NOPOS) << "the cursor is past the last byte";
    buffer("");
    do_mark('e', 0);
    EXPECT_EQ(markbuf['e' - 'a'], NOPOS) << "an empty buffer takes no mark";
}

TEST_F(EditMark, ClearMarksEmptiesTheUndoRecord) {
    buffer("abcdef");
    current = 1;
    do_mark('z', 1);
    undo_count = 4;
    last_motion = 5;
    yanked = 0;
    // Besides the marks this resets undo_count and last_motion, so after a call there is no change
    // left to undo.
    clear_marks();
    EXPECT_EQ(markbuf[25], NOPOS);
    EXPECT_EQ(undo_count, 0);
    EXPECT_EQ(last_motion, 0);
}
