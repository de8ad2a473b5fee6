// The visual selection: the motions that extend it, each command on it in
// both areas at the ends of the buffer and across rows and pages, undo of
// each as one change, '.' after a change on a selection, the command line's
// '<,'> range and the marks, the drawing and the message.
#include <gtest/gtest.h>

#include <string>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

void memmove_on(Mox& m) { m.rc("set memmove\n"); }

// 40 bytes in three rows of 16 (the last one of 8).
const std::string ABC = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";

// n bytes, each the low byte of its position: any byte tells where it was.
std::string counting(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(i & 0xFF);
    return s;
}

struct Bounds {
    pos_t first = NOPOS, last = NOPOS;
};
Bounds selected() {
    Bounds b;
    if (!sel_bounds(&b.first, &b.last)) b = Bounds{};
    return b;
}

// The attributes of the hex cells and the characters of data row r (1-based)
// as the two strings of 'n' and 'r' for its 16 bytes: "rr.." per byte in the
// hex area (the digits), one letter per byte in the text area.
std::string hex_attrs(const Mox& m, int r) {
    std::string s;
    for (int i = 0; i < 16; ++i) {
        s += m.attr(11 + 3 * i, r);
        s += m.attr(12 + 3 * i, r);
    }
    return s;
}
std::string text_attrs(const Mox& m, int r) {
    std::string s;
    for (int i = 0; i < 16; ++i) s += m.attr(59 + i, r);
    return s;
}
// The pattern those give for bytes [from, to] of a row selected.
std::string hex_pattern(int from, int to) {
    std::string s;
    for (int i = 0; i < 16; ++i) s += (i >= from && i <= to) ? "rr" : "nn";
    return s;
}
std::string text_pattern(int from, int to) {
    std::string s;
    for (int i = 0; i < 16; ++i) s += (i >= from && i <= to) ? 'r' : 'n';
    return s;
}

} // namespace

// ---------------------------------------------------------------------------
// Every motion moves the selection's other end to the cursor.
// ---------------------------------------------------------------------------

TEST(Selection, MotionsExtendIt) {
    struct Case {
        const char* keys;
        pos_t first, last;
    } cases[] = {
        {"v", 0, 0},
        {"3lv", 3, 3},
        {"v3l", 0, 3},
        {"5lv3h", 2, 5},
        {"vj", 0, 16},
        {"v2j", 0, 32},
        {"v$", 0, 15},
        {"vG", 0, 39},
        {"G3hv^", 32, 36},
        {"v20G", 0, 20},
        {"v/CD<CR>", 0, 28},
        {"vfz", 0, 25},
        {"vtz", 0, 24},
        {"10lmaGv`a", 10, 39},
        {"4lv<Tab>5l", 4, 9},    // into the other area and on
        {"14lv3l", 1, 14},        // l goes on from the last hex byte into the text area
        {"v3<Space>", 0, 3},
        {"v9l<Tab>l", 0, 10},
        {"4v", 0, 3},               // a count selects that many bytes
        {"G3v", 39, 39},            // ... as far as the file goes
        {"jv/zz<CR>", 16, 16},      // a search that fails leaves it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        m.file("f", ABC);
        m.start({"f"}, c.keys);
        ASSERT_TRUE(sel_active());
        Bounds b = selected();
        EXPECT_EQ(b.first, c.first);
        EXPECT_EQ(b.last, c.last);
    }
}

TEST(Selection, EscapeOrVEndsItAndOSwapsTheEnds) {
    for (const char* end : {"<Esc>", "v"}) {
        SCOPED_TRACE(end);
        Mox m;
        m.file("f", ABC);
        m.start({"f"}, std::string("2lv3l") + end);
        EXPECT_FALSE(sel_active());
        EXPECT_EQ(m.bytes(), ABC);
        EXPECT_EQ(current, 5) << "the cursor stays";
        EXPECT_EQ(m.message(), "");
        EXPECT_EQ(sel_mark('<'), 2);
        EXPECT_EQ(sel_mark('>'), 5);
    }
    Mox m;
    m.file("f", ABC);
    m.start({"f"}, "4lv3lo");
    EXPECT_EQ(current, 4) << "o: the cursor on the other end";
    m.keys("h");
    EXPECT_EQ(selected().first, 3);
    EXPECT_EQ(selected().last, 7);
    m.keys("oj");
    EXPECT_EQ(selected().first, 3);
    EXPECT_EQ(selected().last, 23);
}

// o, ~, r, y, p ... outside a selection keep their meaning.
TEST(Selection, KeysOutsideASelectionAreUnchanged) {
    Mox m;
    m.file("f", "ABCDEFGH");
    m.start({"f"}, "2y<Space>4lo");
    EXPECT_EQ(m.bytes(), "ABCDABGH") << "o overwrites with the yank buffer";
    m.keys("v");
    EXPECT_TRUE(sel_active());
    m.keys("u");
    EXPECT_FALSE(sel_active()) << "u ends the selection and undoes";
    EXPECT_EQ(m.bytes(), "ABCDEFGH");
}

TEST(Selection, AnEmptyBufferHasNothingToSelect) {
    Mox m;
    m.file("f", "");
    m.start({"f"}, "v");
    EXPECT_FALSE(sel_active());
    EXPECT_EQ(m.bells(), 1);
}

// ---------------------------------------------------------------------------
// The commands on a selection
// ---------------------------------------------------------------------------

// Each command in each area, at the start and the end of the buffer and
// over a row's end; each is one change: u gives the bytes back.
TEST(Selection, CommandsInBothAreas) {
    const std::string tail = ABC.substr(0, 36);
    struct Case {
        const char* what;
        bool memmove;
        const char* keys;
        std::string after;
        std::string yank;  // the yank buffer after it
        bool one_undo;     // u gives the original bytes back
    } cases[] = {
        {"y at the start", false, "v3ly", ABC, "abcd", true},
        {"y at the end, text", false, "<Tab>Gv3hy", ABC, "KLMN", true},
        {"y over a row's end", false, "14lvjy", ABC, ABC.substr(14, 17), true},
        {"~ at the start", false, "v3l~", "ABCD" + ABC.substr(4), "", true},
        {"~ at the end, text", false, "<Tab>Gv3h~", tail + "klmn", "", true},
        {"~ over a row's end", false, "14Gv17G~", ABC.substr(0, 14) + "OPQR" + ABC.substr(18), "", true},
        {"r hex at the start", false, "v3lr5A", "ZZZZ" + ABC.substr(4), "", true},
        {"r text at the start", false, "<Tab>v3lrZ", "ZZZZ" + ABC.substr(4), "", true},
        {"r hex at the end", false, "Gv3hr30", tail + "0000", "", true},
        {"r text at the end", false, "<Tab>Gv3hr.", tail + "....", "", true},
        {"d at the start", true, "v3ld", ABC.substr(4), "abcd", true},
        {"d at the end", true, "Gv3hd", tail, "KLMN", true},
        {"x at the end, text", true, "<Tab>Gv3hx", tail, "KLMN", true},
        {"x over a row's end", true, "14Gv17Gx", ABC.substr(0, 14) + ABC.substr(18), "opqr", true},
        {"d of everything", true, "vGd", "", ABC, true},
        {"c hex at the start", true, "v3lc5859<Esc>", "XY" + ABC.substr(4), "abcd", false},
        {"c text at the start", true, "<Tab>v3lcXY<Esc>", "XY" + ABC.substr(4), "abcd", false},
        {"c text at the end", true, "<Tab>Gv3hcXY<Esc>", tail + "XY", "KLMN", false},
        {"p of the same size", false, "vlyGvhp", ABC.substr(0, 38) + "ab", "ab", true},
        {"p at the start, text", false, "<Tab>GvhyHvlp", "MN" + ABC.substr(2), "MN", true},
        {"p larger", true, "v2lyGvhp", ABC.substr(0, 38) + "abc", "abc", false},
        {"p smaller", true, "vly5lv3lp", "abcdeab" + ABC.substr(9), "ab", false},
        {"p smaller at the end", true, "vyGv3hp", tail + "a", "a", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.keys);
        Mox m;
        if (c.memmove) memmove_on(m);
        m.file("f", ABC);
        m.start({"f"}, c.keys);
        ASSERT_EQ(m.bytes(), c.after);
        EXPECT_FALSE(sel_active());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(yank_buf), static_cast<size_t>(yanked)), c.yank);
        if (c.one_undo) {
            m.keys("u");
            EXPECT_EQ(m.bytes(), ABC) << "one change for u";
            m.keys("u");
            EXPECT_EQ(m.bytes(), c.after) << "and u again makes it";
        }
    }
}

// A change of size without memmove is refused as d and x are; the
// selection stays for another command.
TEST(Selection, ChangesOfSizeNeedMemmove) {
    struct Case {
        const char* keys;
        const char* message;
    } cases[] = {
        {"v3ld", "Command disabled - use ':set memmove' to enable"},
        {"v3lx", "Command disabled - use ':set memmove' to enable"},
        {"v3lc", "-- VISUAL -- 4 bytes"},
        {"v2lyGvhp", "Command disabled - use ':set memmove' to enable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        m.file("f", ABC);
        m.start({"f"}, c.keys);
        EXPECT_EQ(m.bytes(), ABC);
        EXPECT_TRUE(sel_active());
        EXPECT_EQ(m.message(), c.message);
        EXPECT_EQ(m.bells(), 1);
    }
}

TEST(Selection, PutWithAnEmptyYankBufferSaysSo) {
    Mox m;
    m.file("f", ABC);
    m.start({"f"}, "v3lp");
    EXPECT_EQ(m.message(), "No bytes in the buffer");
    EXPECT_EQ(m.bytes(), ABC);
}

// Across a page boundary: the change reaches bytes off the first page, and
// the cursor lands on the change.
TEST(Selection, CommandsAcrossAPage) {
    const std::string data = counting(1200);
    // 80 x 25: 24 rows of 16 bytes; ^F moves 368 bytes.
    {
        Mox m;
        m.file("f", data);
        m.start({"f"}, "350lv<C-f>y");  // l stops at the row's end: from 15
        ASSERT_FALSE(sel_active());
        EXPECT_EQ(yanked, 15 + 368 - 15 + 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(yank_buf), static_cast<size_t>(yanked)),
                  data.substr(15, static_cast<size_t>(yanked)));
    }
    {
        Mox m;
        memmove_on(m);
        m.file("f", data);
        m.start({"f"}, "360Gv3jd");
        EXPECT_EQ(m.bytes(), data.substr(0, 360) + data.substr(409));
        EXPECT_EQ(current, 360);
        m.keys("u");
        EXPECT_EQ(m.bytes(), data);
    }
    {
        Mox m;
        m.file("f", data);
        m.start({"f"}, "360Gv3jr00");
        EXPECT_EQ(m.bytes(), data.substr(0, 360) + std::string(49, '\0') + data.substr(409));
    }
}

// ---------------------------------------------------------------------------
// '.' after a change on a selection: the same change on as many bytes from
// the cursor.
// ---------------------------------------------------------------------------

TEST(Selection, DotRepeatsOnAsManyBytes) {
    struct Case {
        const char* what;
        const char* keys;
        std::string after;
    } cases[] = {
        {"~, the cursor after the bytes", "v2l~.", "ABCDEF" + ABC.substr(6)},
        {"r", "v2lr5Al.", "ZZZZZZ" + ABC.substr(6)},
        {"r in the text area", "<Tab>v2lr-3l.", "---de---" + ABC.substr(8)},
        {"d", "v2ld.", ABC.substr(6)},
        {"c", "<Tab>v2lcXY<Esc>l.", "XYXY" + ABC.substr(6)},
        {"p of the same size", "vly3lv1lp3l.", "abcabfgab" + ABC.substr(9)},
        {"p of another size", "vly3lv2lpl.", "abcabab" + ABC.substr(9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.keys);
        Mox m;
        memmove_on(m);
        m.file("f", ABC);
        m.start({"f"}, c.keys);
        EXPECT_EQ(m.bytes(), c.after);
        EXPECT_FALSE(sel_active());
    }
}

// ---------------------------------------------------------------------------
// The command line with the selection's range
// ---------------------------------------------------------------------------

TEST(Selection, ColonOpensTheCommandLineWithItsRange) {
    Mox m;
    m.file("f", ABC);
    m.start({"f"}, "2lv3l:");
    EXPECT_FALSE(sel_active());
    EXPECT_EQ(m.msgline(), ":'<,'>");
    Mox e;
    e.file("f", ABC);
    e.start({"f"}, "2lv3l:<BS><BS><BS><BS><BS>3<CR>");
    EXPECT_EQ(current, 3) << "the range can be erased like typed text";
    EXPECT_EQ(e.bells(), 0);
}

TEST(Selection, RangeCommandsWorkOnIt) {
    const std::string s9 = "abcabcabcabc";
    struct Case {
        const char* what;
        std::string bytes;
        const char* keys;
        std::string after;
    } cases[] = {
        {"s", s9, "v5l:s/b/X/g<CR>", "aXcaXcabcabc"},
        {"s in the text area", s9, "<Tab>3lv5l:s/a/Y/g<CR>", "abcYbcYbcabc"},
        {"not", "\x0f\x0f\x0f\x0f", "lvl:not<CR>", "\x0f\xf0\xf0\x0f"},
        {"xor", "AAAA", "2lvl:xor 32<CR>", "AAaa"},
        {"d", ABC, "Gv3h:d<CR>", ABC.substr(0, 36)},
        {"d at the start", ABC, "v3l:d<CR>", ABC.substr(4)},
        {"the range again later", ABC, "2lv3l<Esc>G:'<lt>,'>d<CR>", "ab" + ABC.substr(6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.keys);
        Mox m;
        memmove_on(m);
        m.file("f", c.bytes);
        m.start({"f"}, c.keys);
        EXPECT_EQ(m.bytes(), c.after);
        m.keys("u");
        EXPECT_EQ(m.bytes(), c.bytes) << "one change";
    }
}

TEST(Selection, WriteYankAndGlobalTakeTheRange) {
    Mox m;
    m.file("f", "..X...X..X....");
    m.start({"f"}, "5lv4l:w part<CR>");
    EXPECT_EQ(m.read("part"), ".X..X");
    m.keys(":'<lt>,'>y<CR>");
    EXPECT_EQ(yanked, 5) << "the marks stay set";
    EXPECT_EQ(sel_mark('<'), 5);
    EXPECT_EQ(sel_mark('>'), 9);
    m.keys("v2l:g/X/<CR><CR>");
    EXPECT_EQ(repl_count, 1) << "only the X inside the range";
}

TEST(Selection, MarksJumpAndAreUnsetUntilASelection) {
    Mox m;
    m.file("f", ABC);
    m.start({"f"}, ":'<lt>,'>y<CR>");
    EXPECT_EQ(yanked, 0);
    EXPECT_EQ(m.message(), "Mark not defined");
    m.keys("3lv4l<Esc>G`<lt>");
    EXPECT_EQ(current, 3);
    m.keys("'>");
    EXPECT_EQ(current, 7);
    m.file("g", ABC);
    m.keys(":e g<CR>:'>y<CR>");
    EXPECT_EQ(m.message(), "Mark not defined") << "a new file has no selection marks";
}

// ---------------------------------------------------------------------------
// Drawing and the message line
// ---------------------------------------------------------------------------

TEST(Selection, DrawnReversedInBothAreas) {
    Mox m;
    m.file("f", ABC);
    m.start({"f"}, "14lvj");
    // Bytes 14..30: row 1 from column 14, row 2 up to column 14.
    EXPECT_EQ(hex_attrs(m, 1), hex_pattern(14, 15));
    EXPECT_EQ(text_attrs(m, 1), text_pattern(14, 15));
    EXPECT_EQ(hex_attrs(m, 2), hex_pattern(0, 14));
    EXPECT_EQ(text_attrs(m, 2), text_pattern(0, 14));
    EXPECT_EQ(hex_attrs(m, 3), hex_pattern(-1, -1));
    EXPECT_EQ(m.attr(10 + 3 * 2 + 3, 2), 'r') << "the blank between two selected bytes";
    EXPECT_EQ(m.attr(10 + 3 * 14 + 3, 2), 'n') << "not the one after the last";
    EXPECT_EQ(m.row(1).substr(0, 10), "00000000  ");
    EXPECT_EQ(m.message(), "-- VISUAL -- 17 bytes");
    m.keys("k");
    EXPECT_EQ(hex_attrs(m, 2), hex_pattern(-1, -1)) << "a row left by the selection";
    EXPECT_EQ(hex_attrs(m, 1), hex_pattern(14, 14));
    EXPECT_EQ(m.message(), "-- VISUAL -- 1 byte");
    m.keys("<Esc>");
    EXPECT_EQ(hex_attrs(m, 1), hex_pattern(-1, -1));
    EXPECT_EQ(text_attrs(m, 1), text_pattern(-1, -1));
    EXPECT_EQ(m.message(), "");
}

TEST(Selection, DrawnOnEachPageItCovers) {
    Mox m;
    m.file("f", counting(1200));
    m.start({"f"}, "3lv<C-f>");
    // ^F moves the page and the cursor by 368 bytes: the selection is
    // 3..371, and the new page shows its last row.
    EXPECT_EQ(m.row(1).substr(0, 8), "00000170");
    EXPECT_EQ(hex_attrs(m, 1), hex_pattern(0, 3));
    EXPECT_EQ(text_attrs(m, 1), text_pattern(0, 3));
    EXPECT_EQ(hex_attrs(m, 2), hex_pattern(-1, -1));
    EXPECT_EQ(m.message(), "-- VISUAL -- 369 bytes");
    m.keys("o");
    // Back on the first page with the cursor on byte 3.
    EXPECT_EQ(m.row(1).substr(0, 8), "00000000");
    EXPECT_EQ(hex_attrs(m, 1), hex_pattern(3, 15));
    EXPECT_EQ(text_attrs(m, 12), text_pattern(0, 15));
    EXPECT_EQ(hex_attrs(m, 24), hex_pattern(0, 3)) << "byte 368 on the page's last row";
    EXPECT_EQ(m.message(), "-- VISUAL -- 369 bytes");
}

// The message stays left of the position display; on a narrow screen only
// the mode is shown.
TEST(Selection, MessageFitsBesideThePositionDisplay) {
    {
        Mox m;
        m.file("f", counting(300));
        m.start({"f"}, "vG");
        EXPECT_EQ(m.message(), "-- VISUAL -- 300 bytes");
        EXPECT_NE(m.msgline().find("0000012B"), std::string::npos) << m.msgline();
    }
    {
        Mox m(43, 10);
        m.file("f", counting(300));
        m.start({"f"}, "vG");
        EXPECT_EQ(m.message(), "-- VISUAL --");
        EXPECT_NE(m.msgline().find("0000012B"), std::string::npos) << m.msgline();
    }
}

// When the terminal narrows, the count is fitted to the room left beside
// the position display again, not left to be written over.
TEST(Selection, TheMessageIsFittedAgainWhenTheTerminalNarrows) {
    Mox m(120, 25);
    m.file("f", counting(300));
    memcon::keys("v3j");
    memcon::call([&] { EXPECT_EQ(m.message(), "-- VISUAL -- 73 bytes"); });
    memcon::resize(50, 14);
    m.start({"f"});
    EXPECT_EQ(m.message(), "-- VISUAL --") << m.msgline();
    EXPECT_NE(m.msgline().find("00000048"), std::string::npos) << m.msgline();
    memcon::resize(120, 25);
    m.keys("");
    EXPECT_EQ(m.message(), "-- VISUAL -- 73 bytes") << "the room came back";
}

// A failed search's message stands until the selection's size changes.
TEST(Selection, AMotionsMessageStands) {
    Mox m;
    m.file("f", ABC);
    m.start({"f"}, "v/zz<CR>");
    EXPECT_EQ(m.message(), "Pattern not found");
    m.keys("l");
    EXPECT_EQ(m.message(), "-- VISUAL -- 2 bytes");
    m.keys("/<Esc>");
    EXPECT_EQ(m.message(), "-- VISUAL -- 2 bytes") << "after a search given up";
    m.keys("g<C-c>");
    EXPECT_EQ(m.message(), "-- VISUAL -- 2 bytes") << "after an interrupt at a prompt";
    EXPECT_TRUE(sel_active());
}

// An interrupt while the yank buffer's bytes go in for a selection of
// another size: the change stops as a put does, and the yank buffer still
// holds its bytes (not the deleted ones).
TEST(Selection, AnInterruptedPutKeepsTheYankBuffer) {
    constexpr int MiB = 1 << 20;
    const std::string data = counting(4 * MiB);
    Mox m;
    memmove_on(m);
    m.file("f", data);
    m.start({"f"}, ":0,0x2fffffy<CR>");
    ASSERT_EQ(yanked, 3 * MiB);
    memcon::raise_interrupt_after(2);
    m.keys("v3lp");
    EXPECT_EQ(m.message(), "Interrupted");
    ASSERT_EQ(yanked, 3 * MiB);
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(yank_buf), 3 * MiB) == data.substr(0, 3 * MiB));
    EXPECT_LT(m.bytes().size(), data.size() - 4 + 3 * MiB) << "the put was cut short";
}

// A put of another size over a selection (a deletion, then a put) is one
// step of the undo history: u takes both back, Ctrl-R makes both again.
TEST(SelectionHistory, APutOfAnotherSizeIsOneStep) {
    Mox m;
    m.file("f", "abcdef");
    m.start({"f"}, ":set mm<CR>vyl");
    m.keys("vllp");
    ASSERT_EQ(m.bytes(), "aaef");
    m.keys("u");
    EXPECT_EQ(m.bytes(), "abcdef");
    m.keys("<C-r>");
    EXPECT_EQ(m.bytes(), "aaef");
    m.keys("U");
    EXPECT_EQ(m.bytes(), "abcdef");
}
