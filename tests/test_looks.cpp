// The looks of the bytes: the changed bytes bold (light red on a terminal
// with colours) in both areas after every kind of change, plain again after
// a write of the whole buffer and after undo back to the saved bytes,
// changed again after redo, and with the option off; the colours (or, on a
// terminal without colours, the styles) of the byte classes on all 256
// bytes; the underline of the cursor's byte in the other area following the
// motions and drawn over nothing else; and the order in which the selection
// and the match, the changed bytes and the classes cover each other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

// 48 letters in three rows of 16.
const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUV";

// The colours and style of a cell, the underline left out.
struct Seen {
    int fg, bg, style;
    bool operator==(const Seen& o) const { return fg == o.fg && bg == o.bg && style == o.style; }
};
Seen seen(int col0, int row0) {
    const Cell& c = con_cell(col0, row0);
    return {c.fg, c.bg, c.style & ~STYLE_UNDERLINE};
}

// One letter per byte of data row r (0-based) for how its cells look:
// '.' plain, 'c' changed (light red and bold; on a terminal without colours
// bold), 'r' reversed, '?' anything else, '!' when its two hex digits and
// its character do not look the same.
std::string marks(int r) {
    std::string s;
    for (int i = 0; i < Anzahl; ++i) {
        const Seen a = seen(hex_col(i), r), b = seen(hex_col(i) + 1, r), t = seen(text_col(i), r);
        if (!(a == b) || !(a == t)) {
            s += '!';
            continue;
        }
        const int color = params[P_COLOR].value;
        const Seen plain{color & 7, (color & 0xF0) >> 4, 0};
        const Seen changed{backend_colours() ? 12 : color & 7, plain.bg, STYLE_BOLD};
        const Seen reversed{plain.bg, color & 15, 0};
        s += a == plain ? '.' : a == changed ? 'c' : a == reversed ? 'r' : '?';
    }
    return s;
}

// Every underlined cell of the data rows, as "hex R:I" (both digits of
// byte I of row R) or "text R:I"; a lone digit is "half R:I".
std::vector<std::string> underlined() {
    std::vector<std::string> out;
    for (int r = 0; r < maxy; ++r) {
        for (int i = 0; i < Anzahl; ++i) {
            const bool d1 = con_cell(hex_col(i), r).style & STYLE_UNDERLINE;
            const bool d2 = con_cell(hex_col(i) + 1, r).style & STYLE_UNDERLINE;
            if (d1 && d2) out.push_back("hex " + std::to_string(r) + ":" + std::to_string(i));
            else if (d1 || d2) out.push_back("half " + std::to_string(r) + ":" + std::to_string(i));
            if (con_cell(text_col(i), r).style & STYLE_UNDERLINE)
                out.push_back("text " + std::to_string(r) + ":" + std::to_string(i));
        }
        // Nothing else of the row: the address, the blanks between the pairs.
        for (int c = 0; c < maxx && c < con_cols(); ++c) {
            bool cell_of_byte = false;
            for (int i = 0; i < Anzahl; ++i)
                cell_of_byte |= c == hex_col(i) || c == hex_col(i) + 1 || c == text_col(i);
            if (!cell_of_byte && (con_cell(c, r).style & STYLE_UNDERLINE))
                out.push_back("other " + std::to_string(r) + ":" + std::to_string(c));
        }
    }
    return out;
}

using Cells = std::vector<std::string>;

// The marks of rows 0..2 joined with '|'.
std::string three_rows() { return marks(0) + "|" + marks(1) + "|" + marks(2); }

// "c" at the bytes [from, to] of a row, "." elsewhere.
std::string at(int from, int to = -2) {
    if (to == -2) to = from;
    std::string s(16, '.');
    for (int i = from; i >= 0 && i <= to && i < 16; ++i) s[static_cast<size_t>(i)] = 'c';
    return s;
}
const std::string none(16, '.');

} // namespace

// ---------------------------------------------------------------------------
// Changed bytes
// ---------------------------------------------------------------------------

// After each change its bytes are drawn changed in both areas; bytes it
// only moved are not.  memmove is on for the insertions and deletions.
TEST(LooksChanged, EveryKindOfChangeMarksItsBytes) {
    struct Case {
        const char* name;
        const char* keys;
        std::string rows;  // three_rows() afterwards
    } cases[] = {
        {"r in hex", "3lr41", at(3) + "|" + none + "|" + none},
        {"r with a count", "2l4r41", at(2, 5) + "|" + none + "|" + none},
        {"r in the text area", "<Tab>5lrZ", at(5) + "|" + none + "|" + none},
        {"R over a row boundary", "14lR414243<Esc>", at(14, 15) + "|" + at(0) + "|" + none},
        {"i: the bytes after only move", "2li4142<Esc>", at(2, 3) + "|" + none + "|" + none},
        {"i at a row's end pushes into the next", "15li4142<Esc>", at(15) + "|" + at(0) + "|" + none},
        {"a after the cursor", "a41<Esc>", at(1) + "|" + none + "|" + none},
        {"x moves the rest: nothing changed", "3lx", none + "|" + none + "|" + none},
        {"x then r: only the written byte", "3lxr41", at(3) + "|" + none + "|" + none},
        {"x moves a change down", "5lr41H5x", at(0) + "|" + none + "|" + none},
        {"D cuts: nothing left to mark", "jD", none + "|" + none + "|" + none},
        {"~ over three letters", "<Tab>3~", at(0, 2) + "|" + none + "|" + none},
        {"put after the cursor", "1y<Space>p", at(1) + "|" + none + "|" + none},
        {"put of three", "2l3y<Space>p", at(3, 5) + "|" + none + "|" + none},
        {":s of one match", ":s/q/Q/<CR>", none + "|" + at(0) + "|" + none},
        {":s of every match", ":%s/[aeiou]/*/g<CR>", "c...c...c.....c.|....c...........|" + none},
        {":s stopped at the end: the replacements made", ":se nomm<CR>:%s/[S-V]/***/g<CR>",
         none + "|" + none + "|" + at(12, 14)},
        {":s of another length: the bytes after only move", ":%s/b/XYZ/g<CR>", at(1, 3) + "|" + none + "|" + none},
        {":s removing bytes: nothing left to mark", ":%s/[ce]//g<CR>", none + "|" + none + "|" + none},
        {"a bit operation on a range", ":4,6not<CR>", at(4, 6) + "|" + none + "|" + none},
        {"s: the deletion and the input", "2s41<Esc>", at(0) + "|" + none + "|" + none},
        {"the data-line change", ":5c hex<CR>41 42<CR>.<CR>", at(5, 6) + "|" + none + "|" + none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mox m;
        m.file("a", letters);
        m.start({"-c", ":set memmove", "a"}, c.keys);
        EXPECT_EQ(three_rows(), c.rows);
    }
}

// A and :r append at the end: their bytes start a fourth row; undo takes
// them off again.
TEST(LooksChanged, AppendedBytesAreChanged) {
    for (const char* keys : {"A4142<Esc>", ":r b<CR>"}) {
        SCOPED_TRACE(keys);
        Mox m;
        m.file("a", letters);
        m.file("b", "XY");
        m.start({"a"}, keys);
        EXPECT_EQ(m.row(4).substr(0, 10), "00000030  ");
        EXPECT_EQ(marks(3).substr(0, 3), "cc.");
        EXPECT_EQ(marks(2), none);
        m.keys("u");
        EXPECT_EQ(m.row(4), "00000030") << "the end of the buffer";
        m.keys("u");
        EXPECT_EQ(marks(3).substr(0, 3), "cc.") << "made again";
    }
}

// A write of the whole buffer to its file makes every byte plain; undo
// past it makes the bytes the file does not hold changed, redo to the
// saved bytes plain again.
TEST(LooksChanged, WriteUndoAndRedoAgainstTheSavedBytes) {
    struct Case {
        const char* name;
        const char* keys;
        std::string row0;
    } cases[] = {
        {"changed", "r41", at(0)},
        {"written", "r41:w<CR>", none},
        {"undo to the read bytes", "r41u", none},
        {"undo of the second of two", "r413lr42u", at(0)},
        {"U twice, then Ctrl-R", "r413lr42UU<C-r>", at(0)},
        {"redo after undo", "r41u<C-r>", at(0)},
        {"u twice puts it back", "r41uu", at(0)},
        {"undo past the write", "r41:w<CR>u", at(0)},
        {"undo past the write and redo", "r41:w<CR>u<C-r>", none},
        {"a change after the write", "r41:w<CR>3lr42", at(3)},
        {"back to before the write, then a new change", "r41:w<CR>u5lr43", "c....c.........."},
        {"and undo of that", "r41:w<CR>u5lr43u", at(0)},
        {"undo levels drop the oldest", ":set ul=2<CR>r41lr42lr43lr44UUU", "cc.............."},
        {"undo of an insert", "i41<Esc>u", none},
        {"undo of a deletion", "3lxu", none},
        {"undo of a deletion past the write", "3lx:w<CR>u", at(3)},
        {"undo of a cut", "2lDu", none},
        {"undo of a cut past the write", "2lD:w<CR>u", "..cccccccccccccc"},
        {"undo of a global substitution", ":%s/a/*/g<CR>u", none},
        {"undo of a substitution past the write", ":%s/[ab]/*/g<CR>:w<CR>u", at(0, 1)},
        {"the write of a range leaves the marks", "r41:1,2w b<CR>", at(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mox m;
        m.file("a", letters);
        m.start({"-c", ":set memmove", "a"}, c.keys);
        EXPECT_EQ(marks(0), c.row0);
        EXPECT_EQ(hist_invariant(), nullptr);
    }
}

// Undo and redo of an insertion move the marks after it with the bytes.
TEST(LooksChanged, MarksFollowTheBytesThroughUndoAndRedo) {
    Mox m;
    m.file("a", letters);
    m.start({"-c", ":set memmove", "a"}, "5lr41:w<CR>9lr42");  // byte 14
    EXPECT_EQ(marks(0), at(14));
    m.keys("Hi4344<Esc>");  // two bytes before it: it moves to 16, row 1
    EXPECT_EQ(three_rows(), at(0, 1) + "|" + at(0) + "|" + none);
    m.keys("U");
    EXPECT_EQ(three_rows(), at(14) + "|" + none + "|" + none);
    m.keys("<C-r>");
    EXPECT_EQ(three_rows(), at(0, 1) + "|" + at(0) + "|" + none);
    m.keys("UU");  // back to the written bytes
    EXPECT_EQ(three_rows(), none + "|" + none + "|" + none);
    m.keys("U");  // before the write: byte 5 differs from the file
    EXPECT_EQ(three_rows(), at(5) + "|" + none + "|" + none);
}

// With showchanges off nothing is marked; switched on, the page shows the
// changes made meanwhile.
TEST(LooksChanged, OptionOffDrawsNothingAndOnDrawsThemAgain) {
    Mox m;
    m.file("a", letters);
    m.start({"a"}, ":set nosc<CR>r41");
    EXPECT_EQ(marks(0), none);
    m.keys(":set showchanges<CR>");
    EXPECT_EQ(marks(0), at(0));
    m.keys(":set noshowchanges<CR>");
    EXPECT_EQ(marks(0), none);
}

// Without colours a changed byte is bold in the normal colours.
TEST(LooksChanged, BoldWithoutColours) {
    Mox m;
    memcon::set_colours(false);
    m.file("a", letters);
    m.start({"a"}, "2lr41");
    EXPECT_EQ(marks(0), at(2));
    EXPECT_EQ(con_cell(hex_col(2), 0).fg, 7);
    EXPECT_EQ(con_cell(hex_col(2), 0).style & STYLE_BOLD, STYLE_BOLD);
}

// Input mode shows each byte changed as it is typed, also before Escape.
TEST(LooksChanged, InputShowsTheBytesAsTheyAreTyped) {
    Mox m;
    m.file("a", letters);
    std::string during;
    memcon::keys("i4142");
    memcon::call([&] { during = marks(0); });
    memcon::keys("<Esc>");
    m.start({"-c", ":set memmove", "a"});
    EXPECT_EQ(during, at(0, 1));
    EXPECT_EQ(marks(0), at(0, 1));
}

// A repeated input makes its copies changed too, and so does the repeat '.'.
TEST(LooksChanged, RepeatedInputAndDot) {
    Mox m;
    m.file("a", letters);
    m.start({"-c", ":set memmove", "a"}, "3i41<Esc>");
    EXPECT_EQ(marks(0), at(0, 2));
    m.keys("3l.");
    EXPECT_EQ(marks(0), "ccc..ccc........");
    m.keys("jH4R42<Esc>");
    EXPECT_EQ(marks(0).substr(0, 4), "cccc");
}

// The set is kept small on a large buffer: many separate changes merge into
// fewer ranges, never dropping a changed byte.
TEST(LooksChanged, ManyChangesStayMarked) {
    Mox m;
    std::string bytes;
    for (int i = 0; i < 40000; ++i) bytes += "ab";
    m.file("a", bytes);
    m.start({"a"}, ":%s/a/A/g<CR>");
    const RangeSet& set = hist_changes();
    EXPECT_LE(set.r.size(), CHANGE_RANGES_MAX);
    for (pos_t p = 0; p < 80000; p += 2) ASSERT_TRUE(set.has(p)) << p;
    m.keys("G");
    EXPECT_EQ(marks(maxy / 2).substr(0, 2), "c.") << "the last row's a is changed";
}

// ---------------------------------------------------------------------------
// Byte classes
// ---------------------------------------------------------------------------

namespace {

// The class of each byte, by hand: the ranges as the manual lists them.
int class_by_hand(int b) {
    if (b == 0) return BC_NUL;
    if ((b >= 0x09 && b <= 0x0D) || b == 0x20) return BC_SPACE;
    if (b <= 0x1F || b == 0x7F) return BC_CONTROL;
    if (b <= 0x7E) return BC_PRINT;
    return BC_HIGH;
}

std::string all_bytes() {
    std::string s;
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s;
}

struct ClassLook {
    int fg, style;        // with colours: foreground (background 0), style
    int mono_style;       // without colours (foreground 7)
    int changed_fg;       // with colours, changed (and bold)
};
// NUL dark grey, printable cyan, white space green, control magenta, high
// brown; without colours NUL and control dim, high bold.
const ClassLook class_looks[5] = {
    {8, 0, STYLE_DIM, 15},   // BC_NUL
    {3, 0, 0, 11},           // BC_PRINT
    {2, 0, 0, 10},           // BC_SPACE
    {5, 0, STYLE_DIM, 13},   // BC_CONTROL
    {6, 0, STYLE_BOLD, 14},  // BC_HIGH
};

} // namespace

TEST(LooksClasses, AllBytesWithAndWithoutColours) {
    for (bool colours : {true, false}) {
        SCOPED_TRACE(colours ? "colours" : "no colours");
        Mox m;
        memcon::set_colours(colours);
        m.file("a", all_bytes());
        m.start({"a"}, ":set classes<CR>:set nomirror<CR>");
        for (int b = 0; b < 256; ++b) {
            SCOPED_TRACE(b);
            const int r = b / 16, i = b % 16;
            ASSERT_EQ(byte_class(b), class_by_hand(b));
            const ClassLook& l = class_looks[class_by_hand(b)];
            const Seen want = colours ? Seen{l.fg, 0, l.style} : Seen{7, 0, l.mono_style};
            EXPECT_TRUE(seen(hex_col(i), r) == want) << "hex digit fg " << seen(hex_col(i), r).fg;
            EXPECT_TRUE(seen(hex_col(i) + 1, r) == want);
            EXPECT_TRUE(seen(text_col(i), r) == want) << "character";
            if (i < 15) {
                EXPECT_TRUE(seen(hex_col(i) + 2, r) == (Seen{7, 0, 0})) << "the blank after the pair";
            }
        }
        // The characters are those of the plain rows.
        EXPECT_EQ(m.row(4), "00000030  30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 0123456789:;<=>?");
    }
}

// A changed byte keeps its class's hue, brightened, and is bold; without
// colours it is bold in place of its class's style.
TEST(LooksClasses, ChangedOverClasses) {
    for (bool colours : {true, false}) {
        SCOPED_TRACE(colours ? "colours" : "no colours");
        Mox m;
        memcon::set_colours(colours);
        m.file("a", all_bytes());
        // Bytes 0..4 become NUL, 'A', TAB, ^A and 0xFF.
        m.start({"a"}, ":set cl<CR>r00lr41lr09lr01lr ff<Esc>");
        m.keys("0:set nomi<CR>");
        const int classes[] = {BC_NUL, BC_PRINT, BC_SPACE, BC_CONTROL, BC_HIGH};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const ClassLook& l = class_looks[classes[i]];
            const Seen want = colours ? Seen{l.changed_fg, 0, STYLE_BOLD} : Seen{7, 0, STYLE_BOLD};
            EXPECT_TRUE(seen(hex_col(i), 0) == want) << seen(hex_col(i), 0).fg << " " << seen(hex_col(i), 0).style;
            EXPECT_TRUE(seen(text_col(i), 0) == want);
        }
        // Byte 5 is unchanged: its class look.
        EXPECT_TRUE(seen(hex_col(5), 0) == (colours ? Seen{5, 0, 0} : Seen{7, 0, STYLE_DIM}));
    }
}

// The background of the color option stays under the class colours.
TEST(LooksClasses, KeepTheBackgroundOfTheColorOption) {
    Mox m;
    m.file("a", "A");
    m.start({"a"}, ":set color=0x17<CR>:set cl<CR>");
    EXPECT_TRUE(seen(hex_col(0), 0) == (Seen{3, 1, 0}));
}

// ---------------------------------------------------------------------------
// The cursor's byte in the other area
// ---------------------------------------------------------------------------

TEST(LooksMirror, FollowsTheCursor) {
    std::string bytes;
    for (int i = 0; i < 2000; ++i) bytes += static_cast<char>('A' + i % 26);
    struct Case {
        const char* keys;
        Cells want;
    } cases[] = {
        {"", {"text 0:0"}},
        {"l", {"text 0:1"}},
        {"3lh", {"text 0:2"}},
        {"j", {"text 1:0"}},
        {"jjk", {"text 1:0"}},
        {"<Tab>", {"hex 0:0"}},
        {"<Tab>5l", {"hex 0:5"}},
        {"<Tab>5l<Tab>", {"text 0:5"}},
        {"<C-f>", {"text 0:0"}},                 // a page on: the same screen place
        {"<C-f><C-b>", {"text 0:0"}},
        {"G", {"text 12:15"}},                   // the last byte, centred
        {"Gk", {"text 11:15"}},
        {"23j", {"text 23:0"}},
        {"24j", {"text 23:0"}},                  // scrolled: the bottom row
        {"20G", {"text 1:4"}},
        {"/MNO<CR>", {"hex 0:12"}},                // a text search: the cursor in the text area
        {":set nomirror<CR>", {}},
        {":set nomi<CR>l:set mi<CR>", {"text 0:1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        m.file("a", bytes);
        m.start({"a"}, c.keys);
        EXPECT_EQ(underlined(), c.want);
    }
}

// In input mode the underline moves with each byte typed and with Tab.
TEST(LooksMirror, FollowsInputMode) {
    Mox m;
    m.file("a", letters);
    Cells after_two, after_tab;
    memcon::keys("R4142");
    memcon::call([&] { after_two = underlined(); });
    memcon::keys("<Tab>");
    memcon::call([&] { after_tab = underlined(); });
    memcon::keys("Z<Esc>");
    m.start({"a"});
    EXPECT_EQ(after_two, Cells{"text 0:2"});
    EXPECT_EQ(after_tab, Cells{"hex 0:2"});
    EXPECT_EQ(underlined(), Cells{"hex 0:2"}) << "Escape steps back onto the last byte typed";
}

// Past the last byte (an empty buffer, append input) nothing is underlined.
TEST(LooksMirror, NoneWithoutAByte) {
    Mox m;
    m.file("a", "");
    Cells at_start, appending;
    memcon::call([&] { at_start = underlined(); });
    memcon::keys("A41");
    memcon::call([&] { appending = underlined(); });
    memcon::keys("<Esc>");
    m.start({"a"});
    EXPECT_EQ(at_start, Cells{});
    EXPECT_EQ(appending, Cells{}) << "the cursor waits past the end";
    EXPECT_EQ(underlined(), Cells{"text 0:0"});
}

// A move on the page draws two cells, not the page: only the old and the
// new cell's rows are touched.
TEST(LooksMirror, AMoveRedrawsTheTwoCellsOnly) {
    Mox m;
    m.file("a", letters);
    m.start({"a"}, "l");
    con_clean();
    m.keys("j");
    EXPECT_EQ(underlined(), Cells{"text 1:1"});
    for (int r = 0; r < maxy; ++r) EXPECT_EQ(con_row_dirty(r), r <= 1) << "row " << r;
    EXPECT_EQ(m.row(2), "00000010  71 72 73 74 75 76 77 78 79 7A 41 42 43 44 45 46 qrstuvwxyzABCDEF");
}

// ---------------------------------------------------------------------------
// What covers what
// ---------------------------------------------------------------------------

// The selection and the match are reversed over the changed bytes and the
// classes; the underline is drawn on whatever the cell shows.
TEST(LooksOrder, ReverseOverChangedAndClassesUnderlineOverAll) {
    Mox m;
    m.file("a", letters);
    m.start({"a"}, ":set cl<CR>r41v2l");
    EXPECT_EQ(marks(0).substr(0, 4), "rrr?") << "byte 3: its class colour";
    const Cell& under = con_cell(text_col(2), 0);
    EXPECT_TRUE(under.style & STYLE_UNDERLINE) << "the cursor's character: reversed and underlined";
    EXPECT_EQ(under.fg, 0);
    EXPECT_EQ(under.bg, 7);
    m.keys("<Esc>0");
    EXPECT_EQ(seen(hex_col(0), 0).fg, 11) << "the changed byte's look again";
    m.keys("/e<CR>");
    EXPECT_EQ(marks(0).substr(3, 3), "?r?") << "the match over its class colour";
    m.keys("l");
    EXPECT_EQ(marks(0).substr(3, 3), "???");
}

// The picture of the manual and the README: the row, and the looks the
// words under it give each byte.
TEST(LooksClasses, ThePictureOfTheManual) {
    Mox m;
    m.file("a", hexbytes("48 65 6C 6C 6F 00 09 0A 20 7F 80 FF 41 42 43 44"));
    m.start({"a"}, ":set classes<CR>1lr41");
    EXPECT_EQ(m.row(1), "00000000  48 41 6C 6C 6F 00 09 0A 20 7F 80 FF 41 42 43 44 HAllo... ...ABCD");
    const int fg[16] = {3, 11, 3, 3, 3, 8, 2, 2, 2, 5, 6, 6, 3, 3, 3, 3};
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        const Seen want{fg[i], 0, i == 1 ? STYLE_BOLD : 0};
        EXPECT_TRUE(seen(hex_col(i), 0) == want);
        EXPECT_TRUE(seen(text_col(i), 0) == want);
    }
    EXPECT_EQ(underlined(), Cells{"text 0:1"});
    m.keys(":set nocl<CR>");
    EXPECT_EQ(marks(0), at(1));
    EXPECT_EQ(underlined(), Cells{"text 0:1"});
}

// ---------------------------------------------------------------------------
// Against a model
// ---------------------------------------------------------------------------

namespace {

// The model: every byte has an identity, made new by each write or
// insertion and carried along when bytes move; undo and redo bring back
// a state's identities as they were.  A byte is changed when its identity
// is not one the file held at the last write (or read).
struct Model {
    struct Byte {
        int id;
        uint8_t value;
    };
    std::vector<std::vector<Byte>> states;  // the line of states
    size_t at = 0;                          // the buffer's state
    std::vector<bool> clean;                // identities the file holds
    int next_id = 0;

    explicit Model(const std::string& bytes) {
        std::vector<Byte> s;
        for (unsigned char c : bytes) s.push_back({next_id++, c});
        states.push_back(s);
        mark_clean();
    }
    std::vector<Byte>& now() { return states[at]; }
    void mark_clean() {
        clean.assign(static_cast<size_t>(next_id) + 1, false);
        for (const Byte& b : now()) clean[static_cast<size_t>(b.id)] = true;
    }
    // A change: the states ahead go, the new one follows.
    void change(std::vector<Byte> s) {
        states.resize(at + 1);
        states.push_back(std::move(s));
        ++at;
    }
    bool changed(size_t p) {
        const int id = now()[p].id;
        return static_cast<size_t>(id) >= clean.size() || !clean[static_cast<size_t>(id)];
    }
};

} // namespace

TEST(LooksModel, RandomChangesUndoRedoAndWrites) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        srand(seed);
        const std::string start = letters.substr(0, 40);
        Mox m;
        m.file("a", start);
        m.start({"-c", ":set memmove", "a"});
        Model model(start);
        std::string log;
        for (int step = 0; step < 150; ++step) {
            const size_t size = model.now().size();
            const pos_t p = size > 0 ? rand() % static_cast<pos_t>(size) : 0;
            const int value = rand() % 256;
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02x", value);
            std::string keys;
            auto s = model.now();
            switch (rand() % 9) {
            case 0:
            case 1: {  // r with a count
                if (size == 0) continue;
                const pos_t n = 1 + rand() % std::min<pos_t>(3, static_cast<pos_t>(size) - p);
                keys = std::to_string(p) + "G" + std::to_string(n) + "r" + hex;
                for (pos_t i = 0; i < n; ++i) s[static_cast<size_t>(p + i)] = {model.next_id++, static_cast<uint8_t>(value)};
                model.change(s);
                break;
            }
            case 2: {  // i of one byte before p
                if (size == 0) continue;
                keys = std::to_string(p) + "Gi" + hex + "<Esc>";
                s.insert(s.begin() + p, Model::Byte{model.next_id++, static_cast<uint8_t>(value)});
                model.change(s);
                break;
            }
            case 3: {  // x of up to 3 bytes
                if (size < 2) continue;
                const pos_t n = 1 + rand() % std::min<pos_t>(3, static_cast<pos_t>(size) - p);
                keys = std::to_string(p) + "G" + std::to_string(n) + "x";
                s.erase(s.begin() + p, s.begin() + p + n);
                model.change(s);
                break;
            }
            case 4: {  // D: cut at p (the buffer keeps a byte)
                if (size < 4 || p == 0) continue;
                keys = std::to_string(p) + "GD";
                s.resize(static_cast<size_t>(p));
                model.change(s);
                break;
            }
            case 5: {  // A: one byte appended
                keys = std::string("A") + hex + "<Esc>";
                s.push_back({model.next_id++, static_cast<uint8_t>(value)});
                model.change(s);
                break;
            }
            case 6:  // U
                keys = "U";
                if (model.at > 0) --model.at;
                break;
            case 7:  // Ctrl-R
                keys = "<C-r>";
                if (model.at + 1 < model.states.size()) ++model.at;
                break;
            default:  // :w
                keys = ":w<CR>";
                model.mark_clean();
                break;
            }
            log += keys + " ";
            m.keys(keys);
            SCOPED_TRACE(log);
            ASSERT_EQ(hist_invariant(), nullptr);
            std::string want;
            for (const auto& b : model.now()) want += static_cast<char>(b.value);
            ASSERT_EQ(m.bytes(), want) << "the model lost track of the buffer";
            const RangeSet& set = hist_changes();
            for (size_t q = 0; q < model.now().size(); ++q)
                ASSERT_EQ(set.has(static_cast<pos_t>(q)), model.changed(q)) << "byte " << q;
            ASSERT_FALSE(set.has(static_cast<pos_t>(model.now().size()))) << "past the end";
        }
    }
}
