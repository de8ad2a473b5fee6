// The visual-mode key loop and its motions: counts, the single steps and
// their area crossings, the row and screen positions, paging and scrolling,
// G and the Goto prompt, marks and the jumps back, the keys handed to other
// modules, unassigned keys and the interrupt recovery.
#include <gtest/gtest.h>

#include <string>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

// n bytes whose values follow their positions.
std::string numbered(int n) {
    // The values wrap after 40 bytes: position 39 holds 'W' and position 40 holds '0' again.
    // Everything stays printable, and a byte value alone does not identify its position, so the
    // cases compare positions instead of contents.
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + i % 40));
    return s;
}

// One row is one independent run. Screen rows hold 16 bytes on the 80 x 25 console, so `cursor`
// and `page` read most easily as multiples of 16: cursor 384 with page 16 is file row 24 shown on
// screen row 23, counted from 0. `bells` is the total over the whole key string, including keys
// that only set up the position.
struct Motion {
    const char* what;
    int size;         // the file: `size` numbered bytes
    const char* keys;
    pos_t cursor;     // the cursor byte afterwards
    int loc;          // its area
    pos_t page;       // the first byte of the page
    int bells;
};

// A new Mox is built for each row, so marks, scroll amounts and finds from one row cannot help the
// next. The results are read from the program's globals once start() has come back, which is why
// the keys must not make the program leave.
void run_motions(const Motion* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const Motion& c = cases[i];
        SCOPED_TRACE(std::string(c.what) + ": keys " + c.keys);
        Mox m;
        m.file("f", numbered(c.size));
        m.start({"f"}, c.keys);
        // A failed ASSERT returns from this function, so the remaining rows of the table are
        // skipped too. The globals below describe a running session and mean little after an exit.
        ASSERT_FALSE(m.exited);
        EXPECT_EQ(current, c.cursor);
        EXPECT_EQ(loc, c.loc);
        EXPECT_EQ(pagepos, c.page);
        // The screen column is the one of the cursor byte in its area.
        int col = static_cast<int>((current - pagepos) % Anzahl);
        // A byte takes three columns in the hex area and one in the text area, which begins after
        // AnzAdd + Anzahl3. For byte 3 of a row at 80 columns that gives x = 10 + 9 = 19 in hex
        // and 10 + 48 + 3 = 61 in text.
        EXPECT_EQ(x, loc ? AnzAdd + Anzahl3 + col : AnzAdd + 3 * col);
        EXPECT_EQ(m.bells(), c.bells);
        EXPECT_EQ(memcon::pending(), 0u) << "every key was read";
    }
}

} // namespace

// 80 x 25: 16 bytes per row, 24 data rows, 368 bytes per page.
TEST(MoxMotion, StepsAndRowPositions) {
    // The two areas form one line of 32 stops for h and l. With 16l, fifteen steps reach hex byte
    // 15 and the sixteenth lands on text column 0, which is byte 0 again, hence cursor 0 with loc
    // 1. For 23jj, 23 steps fill the page down to its bottom row and the next one scrolls: cursor
    // 24 * 16 = 384, page 16.
    const Motion cases[] = {
        {"l from the last hex byte to the first text column", 1000, "16l", 0, 1, 0, 0},
        {"l across the text area", 1000, "16l3l", 3, 1, 0, 0},
        {"h from the first text column to the last hex byte", 1000, "16lh", 15, 0, 0, 0},
        {"h on the first hex byte", 1000, "h", 0, 0, 0, 0},
        {"l on the last text column", 1000, "$l", 15, 1, 0, 0},
        {"the other keys of h and l", 1000, "<Right><Space>l<Left><C-h><BSKey>", 0, 0, 0, 0},
        {"a count repeats", 1000, "5l2h", 3, 0, 0, 0},
        {"a count may begin with 0", 1000, "05l", 5, 0, 0, 0},
        {"0 is a count digit", 1000, "0l", 1, 0, 0, 0},
        {"j and k", 1000, "3j2k", 16, 0, 0, 0},
        {"the other keys of j and k", 1000, "<Down><C-j><C-n>-<Up>", 16, 0, 0, 0},
        {"k on the top row of the file rings", 1000, "k", 0, 0, 0, 1},
        {"k on the top row scrolls back", 1000, "<C-f>k", 352, 0, 352, 0},
        {"j stops silently at the end", 20, "5j", 16, 0, 0, 0},
        {"j onto the row that starts at the end", 32, "3j", 32, 0, 0, 0},
        {"j on the bottom row scrolls", 1000, "23jj", 384, 0, 16, 0},
        {"Return to the first column of the hex area", 1000, "5l<CR>", 16, 0, 0, 0},
        {"+ to the first column of the text area", 1000, "$2+", 32, 1, 0, 0},
        {"^ to the first hex byte", 1000, "$^", 0, 0, 0, 0},
        {"$ to the last text column", 1000, "5l$", 15, 1, 0, 0},
        {"3| in the hex area", 1000, "9l3|", 2, 0, 0, 0},
        {"3| in the text area", 1000, "$3|", 2, 1, 0, 0},
        {"20| in the text area acts as $", 1000, "$h20|", 15, 1, 0, 0},
        {"0| does nothing", 1000, "4l0|", 4, 0, 0, 0},
        {"17| in the hex area stops on the last hex byte", 1000, "17|", 15, 0, 0, 0},
        {"22| in the hex area still does", 1000, "22|", 15, 0, 0, 0},
        {"23| in the hex area passes the text area: $", 1000, "23|", 15, 1, 0, 0},
        {"a huge count does not wrap", 1000, "99999999999|", 15, 1, 0, 0},
        {"Tab switches the area on the same byte", 1000, "3l<Tab>", 3, 1, 0, 0},
        {"Tab twice comes back", 1000, "3l<Tab><Tab>", 3, 0, 0, 0},
    };
    // The row count comes from the array itself, so a case can be added without touching a number.
    // This works because `cases` is still an array here and has not decayed to a pointer.
    run_motions(cases, sizeof cases / sizeof cases[0]);
}

TEST(MoxMotion, ScreenPositionsPagingAndScrolling) {
    // Paging moves 368 bytes, one row less than the 24 shown, so pages of a 1000-byte file start
    // at 0, 368 and 736. From 20j two ^F would reach 320 + 736 = 1056, which is cut to byte 999. A
    // count above 1 for ^D becomes the new amount: 5^D moves 80 bytes, two more reach 240, and ^U
    // takes 80 off again, leaving 160.
    const Motion cases[] = {
        {"5H: the fifth screen row", 1000, "3l5H", 64, 0, 0, 0},
        {"H without a count: the top row", 1000, "7j5lH", 0, 0, 0, 0},
        {"Home in the text area", 1000, "7j$<Home>", 0, 1, 0, 0},
        {"30H scrolls 6 rows and takes the last row", 1000, "30H", 96 + 23 * 16, 0, 96, 0},
        {"L: the last row", 1000, "L", 23 * 16, 0, 0, 0},
        {"3L: the third row from the bottom", 1000, "3<End>", 21 * 16, 0, 0, 0},
        {"M: the middle row", 1000, "M", 12 * 16, 0, 0, 0},
        {"L on a short page: the last row with bytes", 40, "L", 32, 0, 0, 0},
        {"L on a page of two rows", 20, "L", 16, 0, 0, 0},
        {"2L on a page of two rows: the top row", 20, "j2L", 0, 0, 0, 0},
        {"a count beyond the rows leaves the row", 20, "j5L", 16, 0, 0, 0},
        {"M on a short page", 40, "M", 16, 0, 0, 0},
        {"^F: a page forward", 1000, "<C-f>", 368, 0, 368, 0},
        {"PgDn twice", 1000, "<PgDn><PgDn>", 736, 0, 736, 0},
        {"^F on the last page does nothing", 1000, "<C-f><C-f><C-f>", 736, 0, 736, 0},
        {"^F onto the last page: beyond the end, the last byte", 1000, "20j<C-f><C-f>", 999, 0, 736, 0},
        {"^F keeps the screen place", 1000, "5j3l<C-f>", 368 + 83, 0, 368, 0},
        {"^B: a page back", 1000, "<C-f>5j<C-b>", 80, 0, 0, 0},
        {"^B not before the start", 1000, "5j<C-d><PgUp>", 80, 0, 0, 0},
        {"^D scrolls half a page", 1000, "<C-d>", 192, 0, 192, 0},
        {"^D with count 1 keeps the amount", 1000, "1<C-d>", 192, 0, 192, 0},
        {"^D with count 5, and later ^D and ^U", 1000, "5<C-d><C-d><C-d><C-u>", 160, 0, 160, 0},
        {"^D keeps the screen row", 1000, "4j<C-d>", 192 + 64, 0, 192, 0},
        {"^U at the start rings", 1000, "<C-u>", 0, 0, 0, 1},
        {"^E on the top row moves the page", 1000, "<C-e>", 16, 0, 16, 0},
        {"^E keeps the cursor byte", 1000, "5j<C-e>", 80, 0, 16, 0},
        {"^Y on the last data row keeps that row", 1000, "<C-f>23j<C-y>", 352 + 368, 0, 352, 0},
        {"^Y at the start of the file rings", 1000, "<C-y>", 16, 0, 0, 1},
        {"z. on row 3 of a page at 0 leaves the page", 1000, "3jz.", 48, 0, 0, 0},
        {"z Return: the cursor row on top", 1000, "20jz<CR>", 320, 0, 320, 0},
    };
    run_motions(cases, sizeof cases / sizeof cases[0]);
}

TEST(MoxMotion, GotoAnAddress) {
    // A far jump puts the target row 12 rows below the top: 500 lies in the row at 496, so the
    // page starts at 496 - 192 = 304. No count and a count of 0 are different requests, as the
    // last two rows show: in an empty buffer plain G is accepted while 0G names a byte that does
    // not exist and rings.
    const Motion cases[] = {
        {"G: the last byte", 1000, "G", 999, 0, 999 / 16 * 16 - 12 * 16, 0},
        {"0G: the first byte", 1000, "G0G", 0, 0, 0, 0},
        {"500G", 1000, "500G", 500, 0, 500 / 16 * 16 - 12 * 16, 0},
        {"999G: the last address", 1000, "999G", 999, 0, 999 / 16 * 16 - 12 * 16, 0},
        {"1000G is beyond the last byte", 1000, "3l1000G", 3, 0, 0, 1},
        {"a huge count rings", 1000, "99999999999G", 0, 0, 0, 1},
        {"a count past 64 bits rings", 1000, "99999999999999999999999G", 0, 0, 0, 1},
        {"G in an empty buffer stays at 0", 0, "G", 0, 0, 0, 0},
        {"0G in an empty buffer rings", 0, "0G", 0, 0, 0, 1},
    };
    run_motions(cases, sizeof cases / sizeof cases[0]);
}

TEST(MoxMotion, GotoCountsIncludeTheOffset) {
    // The count is an address as displayed, so the offset is taken off before the range check.
    // 1255G gives 1255 - 256 = 999, the last byte; 1256G gives 1000 and is refused; 10G lies below
    // the offset and is refused as well.
    struct Case {
        const char* keys;
        pos_t cursor;
        int bells;
    } cases[] = {{"256G", 0, 0}, {"10G", 5, 1}, {"1255G", 999, 0}, {"1256G", 5, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        m.file("f", numbered(1000));
        m.rc("set offset=256\n");
        // Moving to byte 5 first makes a refused jump visible: the cursor stays at 5, which cannot
        // be mistaken for a jump to the first byte.
        m.start({"f"}, std::string("5l") + c.keys);
        // Confirms that the script line took effect; without the offset the expected cursors below
        // would mean something else.
        EXPECT_EQ(params[P_OFFSET].value, 256);
        EXPECT_EQ(current, c.cursor);
        EXPECT_EQ(m.bells(), c.bells);
    }
}

TEST(MoxMotion, TheGotoPrompt) {
    // Entries are hexadecimal, unlike the decimal count of G, so 1f0 is byte 496. `^` and `$`
    // stand for the first and last byte. In the row with three Backspaces two remove the digits
    // and the third, on an empty entry, leaves the prompt.
    struct Case {
        int size;
        const char* keys;
        pos_t cursor;
        const char* message;  // the message line afterwards, up to the position display
    } cases[] = {
        {1000, "5lg^<CR>", 0, "Goto Hex Address:  ^"},
        {1000, "g$<CR>", 999, "Goto Hex Address:  $"},
        {1000, "g1f0<CR>", 0x1f0, "Goto Hex Address:  1f0"},
        {1000, "5lgzz<CR>", 5, "Goto Hex Address:  zz"},      // no hex number: nothing
        {1000, "5lg<CR>", 5, "Goto Hex Address:"},            // empty entry: nothing
        {1000, "5lg<Esc>", 5, ""},                            // abandoned: nothing
        {1000, "5lg12<BS><BS><BS>", 5, ""},                   // cancelled by Backspace
        {0, "g$<CR>", 0, "Goto Hex Address:  $"},             // empty buffer: nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        m.file("f", numbered(c.size));
        m.start({"f"}, c.keys);
        EXPECT_EQ(current, c.cursor);
        // This `status` is the program's global for the column where the position display starts,
        // 47 at 80 columns; the exit status is the member m.status. The cut drops the display, and
        // the loop below then removes the blanks that pad the gap.
        std::string line = m.msgline().substr(0, status);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        EXPECT_EQ(line, c.message);
        // Bad or empty entries at the prompt are silent, whereas a G count out of range rings.
        EXPECT_EQ(m.bells(), 0);
    }
}

// The last address of 100 bytes is 99, or 0x63. 7ff is far outside, 64 is the first address
// refused and 63 the last one accepted, so both sides of the limit are covered.
TEST(MoxMotion, GotoBeyondTheFileShowsItsLastAddress) {
    Mox m;
    m.file("f", numbered(100));
    m.start({"f"}, "5lg7ff<CR>");
    EXPECT_EQ(current, 5);
    EXPECT_EQ(m.msgline().substr(0, 37), "Max. address of current file : 000063");
    EXPECT_EQ(m.attr(1, 25), 'r') << "shown as an error";
    m.keys("g64<CR>");
    EXPECT_EQ(m.msgline().substr(0, 37), "Max. address of current file : 000063");
    m.keys("g63<CR>");
    EXPECT_EQ(current, 99);
}

TEST(MoxMotion, TheGotoPromptWithAnOffset) {
    Mox m;
    m.file("f", numbered(100));
    m.rc("set offset=0x1000\n");
    m.start({"f"}, "5lgfff<CR>");
    // An address below the offset is dropped silently, in contrast to one past the end, which
    // brings up the maximum address.
    EXPECT_EQ(current, 5) << "below the offset: nothing";
    m.keys("g1010<CR>");
    EXPECT_EQ(current, 16);
    // `^` and `$` name the ends of the file directly, so the offset plays no part in them.
    m.keys("g^<CR>");
    EXPECT_EQ(current, 0);
    m.keys("g$<CR>");
    EXPECT_EQ(current, 99);
    // 0x1064 less the offset 0x1000 is 100, one past the last byte. The message adds the offset
    // back to the last address: 0x63 + 0x1000 = 0x1063.
    m.keys("g1064<CR>");
    EXPECT_EQ(m.msgline().substr(0, 37), "Max. address of current file : 001063");
}

// The jumps back swap places: each one goes to the remembered byte and remembers the byte it left,
// so repeating them alternates between 5 and 700. The second quote character chooses the area,
// apostrophe for text and backquote for hex, whatever area the cursor was in before.
TEST(MoxMotion, MarksAndTheJumpsBack) {
    Mox m;
    m.file("f", numbered(1000));
    m.start({"f"}, "5lma500G");
    EXPECT_EQ(current, 500);
    m.keys("'a");
    EXPECT_EQ(current, 5) << "apostrophe and a: the marked byte";
    EXPECT_EQ(loc, 1) << "in the text area";
    m.keys("700G``");
    EXPECT_EQ(current, 5) << "where the last jump started";
    EXPECT_EQ(loc, 0) << "backquote lands in the hex area";
    m.keys("``");
    EXPECT_EQ(current, 700);
    m.keys("``");
    EXPECT_EQ(current, 5);
    m.keys("''");
    EXPECT_EQ(current, 700);
    EXPECT_EQ(loc, 1);
    // A mark jump does not change the place the jumps back go to.
    m.keys("300G700G`a");
    // 700G started at 300, and that is still the remembered place after `a has moved to 5. Had the
    // mark jump been recorded, the next `` would go to 700.
    EXPECT_EQ(current, 5);
    m.keys("``");
    EXPECT_EQ(current, 300);
    EXPECT_EQ(m.bells(), 0);
}

// The quote key switches the area before its letter is known to be good, so a refused jump still
// leaves the cursor in the text area for an apostrophe and in the hex area for a backquote. The
// byte under the cursor does not change.
TEST(MoxMotion, BadMarkJumpsRingAndKeepTheAreaSwitch) {
    struct Case {
        const char* keys;
        int loc;
    } cases[] = {
        {"3l'b", 1},   // unset mark
        {"3l'1", 1},   // not a letter
        {"3l'A", 1},   // upper case is not a mark
        {"3l$`b", 0},  // backquote from the text area
        {"3l'<Up>", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        m.file("f", numbered(100));
        m.start({"f"}, c.keys);
        EXPECT_EQ(m.bells(), 1);
        EXPECT_EQ(loc, c.loc);
        // Cases that contain $ went to the last column, 15, before the bad jump; the others stand
        // on column 3 from 3l.
        EXPECT_EQ(xpos(), std::string(c.keys).find('$') != std::string::npos ? 15 : 3);
    }
}

TEST(MoxMotion, AMarkNeedsAByteUnderTheCursor) {
    Mox m;
    m.file("f", numbered(20));
    // The one bell expected comes from 'a, which finds the mark unset. ma itself is therefore
    // refused without a sound.
    m.start({"f"}, "j8lma'a");  // position 24 lies beyond the 20 bytes
    EXPECT_EQ(markbuf[0], NOPOS);
    EXPECT_EQ(m.bells(), 1);
}

// The letter A stands at 1, 3 and 5. From 0, 3fA reaches 5, and 2tA stops at 2, just before the
// second A. The semicolon goes on from the A at 1 to the one at 3. The comma case depends on a new
// session, in which no find has been made.
TEST(MoxMotion, FindsThroughTheLoop) {
    struct Case {
        const char* keys;
        pos_t cursor;
        int bells;
    } cases[] = {
        {"3fA", 5, 0},
        {"2tA", 2, 0},
        {"6lFA", 5, 0},
        {"fA;", 3, 0},
        {"5l,", 5, 1},   // no find yet
        {"fq", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        m.file("f", "xAyAzAw");
        m.start({"f"}, c.keys);
        EXPECT_EQ(current, c.cursor);
        EXPECT_EQ(m.bells(), c.bells);
    }
}

TEST(MoxMotion, CountsBeyondTheDigitBufferSaturate) {
    Mox m;
    m.file("f", numbered(1000));
    // Eighty digits must act as a very large count, not wrap to a small or negative one; the last
    // row of 1000 bytes starts at 992.
    m.start({"f"}, std::string(80, '9') + "j");
    EXPECT_EQ(current, 992) << "j stops at the last row";
    // Seventy leading zeros must not push the 3 out of the count. If the digits after them were
    // lost, the count would be 0, and 0l moves one column instead of three.
    m.keys(std::string(70, '0') + "3l");
    EXPECT_EQ(xpos(), 3);
}

// A count of k at the start of the file rings once: the page cannot move,
// so the repetition stops.
TEST(MoxMotion, HugeCountsAtTheStartOfTheFileRingOnce) {
    Mox m;
    m.file("f", numbered(1000));
    // The first k succeeds and returns to row 0; the second cannot move, rings and ends the
    // repetition.
    m.start({"f"}, "j99999999999k");
    EXPECT_EQ(current, 0);
    EXPECT_EQ(m.bells(), 1);
}

// ---------------------------------------------------------------------------
// The rest of the loop
// ---------------------------------------------------------------------------

TEST(MoxLoop, UnassignedKeysRing) {
    // The dot rings because no change has been recorded yet in the new session. Z waits for a
    // second key, and the pair Zq must give one bell for both keys together.
    const char* keys[] = {"Q", "<k3C00>", "<C-a>", "<x80>", "Zq", ".", "K"};
    for (const char* k : keys) {
        SCOPED_TRACE(k);
        Mox m;
        m.file("f", "abc");
        m.start({"f"}, std::string("l") + k);
        EXPECT_FALSE(m.exited);
        EXPECT_EQ(m.bells(), 1);
        EXPECT_EQ(current, 1);
        EXPECT_EQ(m.bytes(), "abc");
    }
}

// The display lists address, octal, hex, decimal and character. substr counts from 0 while attr
// counts columns from 1, so offset 47 and column 48 are the same place.
TEST(MoxLoop, ThePositionDisplayFollowsTheCursor) {
    Mox m;
    m.file("f", "AB\tD");
    m.start({"f"}, "l");
    EXPECT_EQ(m.msgline().substr(47), "00000001  \\102 0x42  66 'B'");
    EXPECT_EQ(m.attr(48, 25), 'h');
    m.keys("l");
    EXPECT_EQ(m.msgline().substr(47), "00000002  \\011 0x09   9 TAB");
    // Byte 3 is the last of the four bytes, so the second l steps to position 4, where there is
    // nothing to display.
    m.keys("ll");
    EXPECT_LE(m.msgline().size(), 47u) << "no byte under the cursor: blanked";
}

TEST(MoxLoop, FileInformationStaysForOnePass) {
    Mox m;
    m.file("f", std::string(200, 'z'));
    m.start({"f"}, "j<C-g>");
    // j reaches position 16, shown as byte 17 because this line counts from 1. 17 of 200 is 8.5
    // percent, cut to 8.
    EXPECT_EQ(m.msgline(), "\"f\" byte 17 of 200 --8%--");
    m.keys("l");
    EXPECT_NE(m.msgline().find("00000011"), std::string::npos) << m.msgline();
}

TEST(MoxLoop, ClearAndRedraw) {
    Mox m;
    m.file("f", "Hello");
    m.start({"f"}, "3l");
    // Writes straight to the console behind the program's back, so the text can disappear only if
    // Ctrl-L paints the screen anew.
    gotoxy(1, 1);
    cputs("garbage garbage");
    m.keys("<C-l>");
    EXPECT_SCREEN(m, R"(
00000000  48 65 6C 6C 6F                                  Hello|
~|
)");
    EXPECT_EQ(current, 3);
}

// Ctrl-C is accepted quietly in the key loop, unlike an unassigned key such as Ctrl-A, which
// rings.
TEST(MoxLoop, TheInterruptKeyOutsideTheWaitsDoesNothing) {
    Mox m;
    m.file("f", "Hello");
    m.start({"f"}, "l<C-c>l");
    EXPECT_EQ(current, 2);
    EXPECT_EQ(m.bells(), 0);
}

TEST(MoxLoop, InterruptAtTheHitReturnPromptRepaintsAndResumes) {
    std::string longname(60, 'n');
    Mox m;
    m.file(longname, "Hello");
    // The long name makes the load message wait for Return as well. This <CR> answers it, so the
    // prompt interrupted below is the one from Ctrl-G.
    m.start({longname}, "<CR>");
    // The file information is too long for the line: it waits for Return.
    m.keys("l<C-g><C-c>l");
    EXPECT_FALSE(m.exited);
    EXPECT_EQ(current, 2);
    EXPECT_SCREEN(m, R"(
00000000  48 65 6C 6C 6F                                  Hello|
~|
)");
    EXPECT_EQ(m.row(24), "~") << "repainted after the message scrolled";
    EXPECT_EQ(m.msgline().find("Hit return"), std::string::npos);
    EXPECT_EQ(m.bells(), 0) << "errorbells is off";
}

TEST(MoxLoop, InterruptRingsUnderErrorbells) {
    Mox m;
    m.rc("set errorbells\n");
    m.file("f", "Hello");
    // The l on each side of the abandoned command shows that the loop was running before and runs
    // again after: the cursor ends on 2.
    m.start({"f"}, "l:set xyz<C-c>l");
    EXPECT_EQ(current, 2);
    EXPECT_EQ(m.bells(), 1);
    EXPECT_EQ(m.msgline().find(":set"), std::string::npos) << "the line was abandoned";
}

TEST(MoxLoop, InterruptAtTheColonPromptAbandonsTheLine) {
    Mox m;
    m.file("f", "Hello");
    // Without the memmove option x deletes nothing. If the interrupted line had been carried out,
    // x would have removed the H.
    m.start({"f"}, ":set memmove<C-c>x");
    EXPECT_EQ(params[P_MEMMOVE].value, 0);
    EXPECT_EQ(m.bytes(), "Hello") << "x stays disabled";
}

TEST(MoxLoop, ZZLeaves) {
    Mox m;
    m.file("f", "Hello");
    m.start({"f"}, "ZZl");
    EXPECT_TRUE(m.exited);
    EXPECT_EQ(m.status, 0);
    // The l after ZZ is still queued, which shows that the loop stopped reading as soon as it was
    // told to leave.
    EXPECT_EQ(memcon::pending(), 1u);
    EXPECT_FALSE(memcon::opened()) << "the terminal is given back";
}

TEST(MoxLoop, MotionsDoNotChangeTheRepeatRecord) {
    Mox m;
    m.file("f", numbered(1000));
    m.start({"f"}, "3l5j<C-f>G0Gma'a``H3|<Tab>");
    EXPECT_STREQ(rep_buf, "");
    m.keys("2~l");
    EXPECT_STREQ(rep_buf, "2~");
    // The second string includes a find that fails, since numbered() produces no q. Failed motions
    // must leave the record of 2~ as intact as successful ones.
    m.keys("5jGgff<CR>fq");
    EXPECT_STREQ(rep_buf, "2~");
}
