// screen.cpp - SCREEN: the page of rows, the screen cursor, the position
// display and the message line's own helpers.
//
// The page shows `maxy` data rows of `Anzahl` bytes each: an address column,
// the hex area and the text area.  The screen cursor is (x, y, loc); the
// cursor byte is always pagepos + y * Anzahl + xpos(), so every motion works
// by changing pagepos, x and y, and the key loop recomputes `current` from
// them.  Rows are drawn whole, each with one cputs, and nothing is cached.
//
// A row is drawn plain (address, hex cells, characters) and then each of
// the layers the capabilities draw over it, bottom to top: the looks (the
// classes and the changed bytes), the selection, the match, the mirrored
// cursor (ROW_LAYERS).  The key loop sets them (screen_layers) before the
// first row is drawn: this unit calls nothing above it, and the
// capabilities call down into it to find their cells (hex_col, text_col,
// paint_bytes, reverse_bytes) and to draw rows and the page again.
//
// The message line's helpers here are those that the messages and every
// layer use: clearing the line (clearstr), a name made safe and fitted to
// it (name_text, fit_name), and the position display at its right end
// (statpos).  The messages themselves are COMM's.
#include "mox.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace mox {

namespace {

// The layers over each row, bottom to top (null: not set).
RowPainter layers[ROW_LAYERS]{};

} // namespace

void screen_layers(const RowPainter (&painters)[ROW_LAYERS]) {
    std::copy(std::begin(painters), std::end(painters), std::begin(layers));
}

// ===========================================================================
// Cells and rows
// ===========================================================================

// Column of byte 0 of a row in the cursor's area.
int area_start() { return area_col(0); }

// The column of the hex cell at place s of a row (0 the leftmost): three
// columns a cell, and a blank more after each group before it.
int slot_col(int s) { return AnzAdd + 3 * s + (group_bytes > 1 ? s / group_bytes : 0); }

// The position where data row `row` of the page begins.  On the last page
// of a buffer near the largest size the rows past its end would begin
// beyond the largest position; every such row is past the end, and MAXPOS
// stands for them all.
pos_t row_start(int row) {
    const int64_t p = static_cast<int64_t>(pagepos) + static_cast<int64_t>(row) * Anzahl;
    return p > MAXPOS ? MAXPOS : p;
}

// True when the page may start one row further on without its start
// passing the largest position.
bool page_may_advance() { return pagepos + Anzahl <= MAXPOS; }

// The place of byte i among the row's hex cells, left to right.  In a group
// shown swapped, byte k of the group stands at place g - 1 - k: its own
// place exchanged with its slot, so the order is its own inverse.
int hex_slot(int i) {
    if (!swap_shown) return i;
    const int k = i % group_bytes;
    return i - k + (group_bytes - 1 - k);
}

int hex_col(int i) { return slot_col(hex_slot(i)); }
int text_col(int i) { return AnzAdd + Anzahl3 + i; }

// The byte of the row whose hex cell holds screen column col: its digits,
// its blank, or the group's extra blank.  A group's cells take 3 * g + 1
// columns, the last of them the extra blank, which belongs to the group's
// last cell.
int hex_byte_at(int col) {
    const int off = col - AnzAdd;
    if (group_bytes <= 1) return off / 3;
    const int stride = 3 * group_bytes + 1;
    return hex_slot(off / stride * group_bytes + std::min(off % stride / 3, group_bytes - 1));
}

int text_byte_at(int col) { return col - text_col(0); }

int area_col(int i) { return loc ? text_col(i) : hex_col(i); }

// Bytes i0..i1 of data row `row` (0-based) in the current colours and style,
// in both areas.  Each hex cell's digits, and the blanks after it when the
// cell to its right holds a byte of the range too (in groups shown swapped,
// bytes that follow each other in memory need not stand side by side); the
// characters are in memory order, one run.
void paint_bytes(int row, int i0, int i1) {
    for (int i = i0; i <= i1; ++i) {
        const int s = hex_slot(i);
        int n = 2;
        if (s + 1 < Anzahl) {
            const int right = hex_slot(s + 1);  // the byte at the next place
            if (right >= i0 && right <= i1) n = slot_col(s + 1) - slot_col(s);
        }
        restyle(slot_col(s) + 1, row + 1, n);
    }
    restyle(text_col(i0) + 1, row + 1, i1 - i0 + 1);
}

// The bytes first..last that lie on the data row at pos (row `row`) in
// reverse video.
void reverse_bytes(pos_t pos, int row, pos_t first, pos_t last) {
    if (pos > last || pos + Anzahl <= first) return;
    const int i0 = static_cast<int>(first > pos ? first - pos : 0);
    const int i1 = static_cast<int>(last < pos + Anzahl - 1 ? last - pos : Anzahl - 1);
    attrset(ATTR_REVERSE);
    paint_bytes(row, i0, i1);
    attrset(ATTR_NORMAL);
}

// Draws the row that begins at pos on data row `row`: address, hex cells and
// characters, always the full row width so that the old content goes.
void printline(pos_t pos, int row) {
    static const char digits[] = "0123456789ABCDEF";
    std::string line;
    line.reserve(static_cast<size_t>(AnzAdd + Anzahl3 + Anzahl));
    char addr[32];
    if (pos > maxpos)
        snprintf(addr, sizeof addr, "%-*s", AnzAdd, "~");
    else
        snprintf(addr, sizeof addr, addr_form[0] ? addr_form : "%08lX  ", shown_addr(pos));
    line += addr;
    // The hex cells from left to right: place s holds byte hex_slot(s).
    for (int s = 0; s < Anzahl; ++s) {
        if (group_bytes > 1 && s > 0 && s % group_bytes == 0) line += ' ';
        const int i = hex_slot(s);
        if (static_cast<int64_t>(pos) + i < maxpos) {
            uint8_t b = mem[pos + i];
            line += digits[b >> 4];
            line += digits[b & 15];
            line += ' ';
        } else {
            line += "   ";
        }
    }
    text_row(line, pos, Anzahl);  // the characters, in the set the option charset names
    gotoxy(1, row + 1);
    cputs(line.c_str());
    // The layers over the plain row, bottom to top.
    for (RowPainter paint : layers)
        if (paint) paint(pos, row);
}

// Redraws the cursor row and leaves the console cursor on the cursor byte.
int lineout() {
    printline(row_start(y), y);
    setcur();
    return 0;
}

// Redraws every data row of the page; y is kept.
void repaint() {
    int keep = y;
    for (y = 0; y < maxy; ++y) lineout();
    y = keep;
    inspect_draw();
}

// After a change of geometry or colours: recompute the page size, clear, redraw.
void new_screen() {
    screen = Anzahl * (maxy - 1);
    clrscr();
    repaint();
}

void setcur() { gotoxy(x + 1, y + 1); }

// Index of the cursor byte within its row.
int xpos() { return loc ? text_byte_at(x) : hex_byte_at(x); }

// The cursor byte as the screen cursor shows it.  A cursor on the rows past
// the end of a buffer near the largest size would lie beyond the largest
// position: it is past the end all the same, at MAXPOS.
pos_t cursor_pos() {
    const int64_t p = static_cast<int64_t>(pagepos) + static_cast<int64_t>(y) * Anzahl + xpos();
    return p > MAXPOS ? MAXPOS : p;
}

// Puts the cursor on the same byte in the other area.
void toggle() {
    const int i = xpos();
    loc = loc ? 0 : 1;
    x = area_col(i);
}

// Makes pos the cursor byte.  A position that is not on the page above its
// last row re-centres the page around it and repaints.
bool place_page(pos_t pos) {
    if (pos < 0) pos = 0;
    bool stays = pos >= pagepos && pos - pagepos < screen;
    if (!stays) {
        pagepos = (pos / Anzahl) * Anzahl - (maxy / 2) * Anzahl;
        if (pagepos < 0) pagepos = 0;
    }
    // pos lies on the page now (at most maxy / 2 rows below its top when it
    // was re-centred), so the row and the column are small.
    y = static_cast<int>((pos - pagepos) / Anzahl);
    int i = static_cast<int>((pos - pagepos) - static_cast<pos_t>(y) * Anzahl);
    x = area_col(i);
    return !stays;
}

void setpage(pos_t pos) {
    if (place_page(pos)) repaint();
}

// ===========================================================================
// The position display and the message line
// ===========================================================================

// A rendering of this many characters or more does not fit beside the
// position display and is followed by the prompt.
int long_message() { return maxx - 25; }

// The position display is the address column's digits and 19 characters
// more, from column status (0 on a line too narrow for it).
int stat_end() { return (status < 0 ? 0 : status) + AnzAdd + 17; }

// Shows address and value of the cursor byte at the right end of the message
// line, or blanks the display when the cursor is on no byte.  A message that
// reaches the display's columns keeps the line until the next key; after
// the key it goes whole, so that no cut part of it stays beside the display.
void statpos() {
    if (!params[P_SHOWMODE].value || msg_hold == HOLD_WHOLE) return;
    if (msg_hold == HOLD_STALE) clearstr();
    int col = status < 0 ? 1 : status + 1;
    if (current >= maxpos || current < 0) {
        gotoxy(col, msg_row());
        cputs(std::string(static_cast<size_t>(AnzAdd + 17), ' ').c_str());
        return;
    }
    int b = mem[current];
    char chr[8];
    if (b >= 32 && b <= 126)
        snprintf(chr, sizeof chr, "'%c'", b);
    else if (b < 32 || b == 127)
        snprintf(chr, sizeof chr, "%s",
                 (params[P_UNIXSTYLE].value ? contru : contrd)[b == 127 ? 32 : b]);
    else
        snprintf(chr, sizeof chr, "   ");
    char text[64];
    snprintf(text, sizeof text, "%0*lX  \\%03o 0x%02X %3d %3s", AnzAdd - 2, shown_addr(current), b, b, b,
             chr);
    attrset(ATTR_HIGH);
    gotoxy(col, msg_row());
    cputs(text);
    attrset(ATTR_NORMAL);
}

// Blanks the message line and leaves the console cursor at its column 1.
// The line is maxx columns, and more where a wide address column takes the
// position display past them, so that no character of it is left standing.
void clearstr() {
    const int width = std::max(maxx, std::min(stat_end(), COLS));
    gotoxy(1, msg_row());
    for (int i = 0; i < width; ++i) putch(' ');
    gotoxy(1, msg_row());
    msg_hold = HOLD_NONE;
}

// A name as a message shows it: its control bytes (a line feed, a carriage
// return, a bell, an escape) as '?', so that a name cannot move the cursor
// off the message line or scroll the screen.
std::string name_text(const char* fname) {
    std::string s = fname ? fname : "";
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return s;
}

// A file name for a message that adds `others` cells to it, shown as
// name_text shows it: the name itself when the message fits in `line` cells,
// else as much of its end (where the file's own name is) as fits after
// "...".  A line of 0 is the room left of the position display with a blank
// before it, short of the length that waits for Return, so that a long path
// neither pushes the message over to the prompt nor hides the display.  On a
// line too narrow even for that the name keeps its last character.  Widths
// are in cells, the cut falls between two characters of a UTF-8 name, and
// the message also fits in `string` in bytes (a name of many-byte characters
// on a wide terminal).
std::string fit_name(const char* fname, int others, int line) {
    const std::string whole = name_text(fname);
    if (line <= 0) line = std::min(long_message() - 1, status - 1);
    const int room = line - others;  // cells the name may take
    const int keep = room - 3 > 1 ? room - 3 : 1;
    const int bytes = static_cast<int>(sizeof string) - 1 - others;  // bytes it may take
    const int width = text_width(whole.c_str());
    const bool fits = width <= room || width <= keep + 3;
    if (fits && static_cast<int>(whole.size()) <= bytes) return whole;
    // The end of the name: the characters from the first one after which
    // the rest takes at most keep cells and fits in the bytes with "..."
    // (at least the last character).
    size_t from = 0;
    int rest = width;  // the cells of whole from `from` on
    while ((!fits && rest > keep) || static_cast<int>(whole.size() - from) + 3 > bytes) {
        char32_t cp;
        const int len = utf8_decode(whole.data() + from, whole.size() - from, &cp);
        const size_t next = from + static_cast<size_t>(len > 0 ? len : 1);
        if (next >= whole.size()) break;
        rest -= text_width(whole.substr(from, next - from).c_str());
        from = next;
    }
    return "..." + whole.substr(from);
}

} // namespace mox
