// looks.cpp - LOOKS: the attributes of the data cells beyond their characters.
//
// printline draws a row's characters in the normal colours with one cputs;
// this module then recolours its cells in place (restyle), never touching a
// character:
//   - changed bytes (option showchanges, on): the bytes changed since the
//     buffer last equalled its file are bold, and light red where the
//     terminal has colours, in both areas.  Which bytes those are is the
//     history's set of changed ranges (hist_changes): a byte is changed when a command
//     since the last read or whole write wrote it or inserted it, whatever
//     value it wrote; bytes a deletion only moved are not, and the place of
//     a deletion is not marked.  Undo and redo move the set with the
//     history, so the saved state shows no changed byte.
//   - byte classes (option classes, off): each byte in the colour of its
//     kind: NUL, printable ASCII (0x21-0x7E), ASCII white space (TAB LF VT
//     FF CR and the blank 0x20), the other ASCII control bytes (0x7F
//     included) and the bytes from 0x80 up.  A terminal without colours
//     shows NUL and the control bytes dim, the bytes from 0x80 bold and the
//     rest plain.  A changed byte keeps its class colour, brightened, and
//     is bold (without colours: bold, in place of dim).
//   - the mirror (option mirror, on): the cursor's byte is underlined in the
//     area that does not hold the cursor, so that both areas show where it
//     is.  The underline is added to whatever the cell shows, the reversed
//     selection and match included.
// The selection and the match are drawn reversed over the classes and the
// changed bytes after looks_paint_row; mirror_paint_row comes last.
//
// A byte's hex cell is its two digits, placed by hex_col (the blank after
// them keeps the normal look), its text cell the one character at text_col.
//
// The underline follows the cursor without drawing the page: looks_follow,
// called where the key loop and input mode settle the cursor, takes the
// underline off the cell it was drawn in and puts it on the new one.  The
// cell drawn is remembered (row and index), not derived from the page, so a
// page moved without being drawn yet cannot leave a stale underline behind.
#include "mox.h"

#include <algorithm>

namespace mox {

// ===========================================================================
// Classes and looks
// ===========================================================================

int byte_class(int b) {
    if (b == 0) return BC_NUL;
    if (b == ' ' || (b >= 9 && b <= 13)) return BC_SPACE;
    if (b < 32 || b == 127) return BC_CONTROL;
    if (b < 127) return BC_PRINT;
    return BC_HIGH;
}

namespace {

// PC colours of the classes, plain and changed (the bright colour of the
// same hue; NUL's dark grey becomes white), by ByteClass.
constexpr uint8_t CLASS_FG[5] = {8, 3, 2, 5, 6};
constexpr uint8_t CLASS_FG_CHANGED[5] = {15, 11, 10, 13, 14};
// The styles of the classes on a terminal without colours.
constexpr uint8_t CLASS_MONO[5] = {STYLE_DIM, 0, 0, STYLE_DIM, STYLE_BOLD};
// The colour of a changed byte when the classes are off.
constexpr uint8_t CHANGED_FG = 12;  // light red

struct Look {
    uint8_t fg, bg, style;
};

// How a byte's cells look: its class (when the classes are shown) and
// whether it is changed; the background is the color option's.
Look byte_look(int b, bool changed, bool classes, bool colours) {
    const int color = params[P_COLOR].value;
    Look l{static_cast<uint8_t>(color & 7), static_cast<uint8_t>((color & 0xF0) >> 4), 0};
    const int c = byte_class(b);
    if (colours) {
        if (classes) l.fg = changed ? CLASS_FG_CHANGED[c] : CLASS_FG[c];
        else if (changed) l.fg = CHANGED_FG;
    } else if (classes) {
        l.style = CLASS_MONO[c];
    }
    if (changed) l.style = STYLE_BOLD;
    return l;
}

// The first column (0-based) and the width of byte i's cell in an area.
int cell_col(int area, int i) { return area ? text_col(i) : hex_col(i); }
int cell_width(int area) { return area ? 1 : 2; }

// Adds or takes off the underline of byte i's cell in an area, its colours
// and other styles kept.
void underline(int row, int i, int area, bool on) {
    const int col = cell_col(area, i);
    for (int k = 0; k < cell_width(area); ++k) {
        if (col + k >= con_cols() || row >= con_lines()) return;
        const Cell& cell = con_cell(col + k, row);
        textcolor(cell.fg);
        textbackground(cell.bg);
        textstyle(on ? cell.style | STYLE_UNDERLINE : cell.style & ~STYLE_UNDERLINE);
        restyle(col + k + 1, row + 1, 1);
    }
    attrset(ATTR_NORMAL);
}

// The mirror: the byte whose cell is to be underlined, in which area, and
// where the underline is drawn now (data row and index in it; -1: nowhere).
pos_t mirror_pos = NOPOS;
int mirror_area = 0;
int drawn_row = -1;
int drawn_i = -1;
int drawn_area = 0;

// The history's count of the times the changed bytes changed otherwise
// than by the change being drawn, when the page was last drawn for them:
// another count means the page is to be drawn again.
int64_t seen_moved = 0;

bool mirror_on() { return params[P_MIRROR].value != 0; }

// Draws the underline of byte i of data row `row` and remembers it.
void draw_mirror(int row, int i) {
    underline(row, i, mirror_area, true);
    drawn_row = row;
    drawn_i = i;
    drawn_area = mirror_area;
}

} // namespace

// The classes and the changed bytes of the row at pos drawn over its cells;
// the screen draws this layer before the selection's and the match's.
void looks_paint_row(pos_t pos, int row) {
    const bool changes = params[P_SHOWCHANGES].value != 0;
    const bool classes = params[P_CLASSES].value != 0;
    if ((!changes && !classes) || pos < 0 || pos >= maxpos) return;
    const int n = static_cast<int>(std::min<pos_t>(Anzahl, maxpos - pos));
    const RangeSet* set = changes ? &hist_changes() : nullptr;
    size_t k = set ? set->first_ending_after(pos) : 0;  // the range that may hold the next byte
    const bool colours = backend_colours();
    bool painted = false;
    for (int i = 0; i < n; ++i) {
        const pos_t p = pos + i;
        bool changed = false;
        if (set) {
            while (k < set->r.size() && set->r[k].end() <= p) ++k;
            changed = k < set->r.size() && set->r[k].pos <= p;
        }
        if (!changed && !classes) {
            // No change on the rest of the row: nothing more to draw.
            if (k >= set->r.size() || set->r[k].pos >= pos + n) break;
            continue;
        }
        const Look l = byte_look(mem[p], changed, classes, colours);
        textcolor(l.fg);
        textbackground(l.bg);
        textstyle(l.style);
        paint_bytes(row, i, i);  // its two hex digits and its character
        painted = true;
    }
    if (painted) attrset(ATTR_NORMAL);
}

// The cursor's byte in the other area underlined, when it is on the row at
// pos; the screen draws this layer last.
void mirror_paint_row(pos_t pos, int row) {
    if (drawn_row == row) drawn_row = -1;  // the row was drawn anew: its underline is gone
    if (mirror_pos == NOPOS || !mirror_on()) return;
    if (mirror_pos < pos || mirror_pos >= pos + Anzahl || mirror_pos >= maxpos) return;
    draw_mirror(row, static_cast<int>(mirror_pos - pos));
}

// The cursor has its place (the key loop, input mode): the underline moves
// with it (two cells drawn, not the page), and the page is drawn again
// when the changed bytes changed otherwise than by the change drawn.
void looks_follow() {
    if (hist_changes_moved() != seen_moved) {
        seen_moved = hist_changes_moved();
        if (params[P_SHOWCHANGES].value) repaint();
    }
    // An underline remembered on a row that is no data row any more (the
    // window shrank and the screen was cleared) is gone already.
    if (drawn_row >= maxy) drawn_row = -1;
    const pos_t cur = pagepos + static_cast<pos_t>(y) * Anzahl + xpos();
    const pos_t want = mirror_on() && cur >= 0 && cur < maxpos ? cur : NOPOS;
    const int area = loc ? 0 : 1;
    // Where the underline belongs on the page as it is now.
    int row = -1, i = -1;
    if (want != NOPOS && want >= pagepos && want - pagepos < static_cast<pos_t>(maxy) * Anzahl) {
        row = static_cast<int>((want - pagepos) / Anzahl);
        i = static_cast<int>((want - pagepos) % Anzahl);
    }
    if (want == mirror_pos && area == mirror_area && row == drawn_row && (row < 0 || (i == drawn_i && area == drawn_area)))
        return;
    if (drawn_row >= 0) underline(drawn_row, drawn_i, drawn_area, false);
    drawn_row = drawn_i = -1;
    mirror_pos = want;
    mirror_area = area;
    if (row >= 0) draw_mirror(row, i);
}

namespace {

// A buffer not current: its mirror's byte and where it is drawn.
struct LooksSlot {
    pos_t mirror_pos = NOPOS;
    int mirror_area = 0;
    int drawn_row = -1, drawn_i = -1, drawn_area = 0;
};

} // namespace

// The mirror's state changes places with the slot's.  The history's count
// of moves changed with the swap, so the page's changed bytes are drawn
// again.
void looks_swap(SlotPart& s) {
    LooksSlot& l = s.as<LooksSlot>();
    std::swap(mirror_pos, l.mirror_pos);
    std::swap(mirror_area, l.mirror_area);
    std::swap(drawn_row, l.drawn_row);
    std::swap(drawn_i, l.drawn_i);
    std::swap(drawn_area, l.drawn_area);
}

void looks_reset() {
    mirror_pos = NOPOS;
    mirror_area = 0;
    drawn_row = drawn_i = -1;
    drawn_area = 0;
    seen_moved = hist_changes_moved();
}

} // namespace mox
