// selection.cpp - SELECTION: the visual selection of bytes.
//
// `v` starts a selection at the cursor byte (the anchor); from then on the
// cursor is its other end, so every motion of the key loop extends it.  The
// key loop gives each key to its commands on the selection first (d, y, p,
// ... are MOX's, run as the change commands with the selection's size) and
// then to sel_key, which takes the selection's own keys (v, Escape, o); at
// the top of each pass (after a command, also one an interrupt ended) it
// calls sel_follow with the cursor byte: the selected rows are drawn anew
// when the bounds moved, and the message line counts the bytes.  The
// selection's layer of each row (sel_paint_row) draws the selected cells
// reversed, in the hex and the text area alike.
//
// Ending a selection, by whatever key, sets the marks < and > to its first
// and last byte; the command line after `:` starts with the range '<,'>.
#include "mox.h"

#include <cstdlib>
#include <cstring>

namespace mox {

namespace {

bool active = false;          // a selection is being made
pos_t anchor = 0;             // the byte where it started (or the other end after o)
pos_t tip = 0;                // its moving end: the cursor byte when last followed
pos_t drawn_first = NOPOS;    // the bounds the page shows (NOPOS: none drawn)
pos_t drawn_last = NOPOS;
pos_t shown_count = -1;       // the byte count the message line shows (-1: none yet)
int shown_room = -1;          // the room it was fitted to (the terminal's size may change)
pos_t mark_first = NOPOS;     // the mark < (first byte of the last selection)
pos_t mark_last = NOPOS;      // the mark > (its last byte)

// Keys that end the selection and then act as they do without one: the
// changes that take no range, undo, repeat and leaving.
constexpr const char* ENDING_KEYS = "ADIPRXZaisu.";

constexpr int ESC = 27;


// The inclusive bounds of the selection, its ends cut to the file.
bool bounds(pos_t* first, pos_t* last) {
    if (!active || maxpos <= 0) return false;
    pos_t a = anchor < maxpos ? anchor : maxpos - 1;
    pos_t b = tip < maxpos ? tip : maxpos - 1;
    if (a < 0) a = 0;
    if (b < 0) b = 0;
    *first = a < b ? a : b;
    *last = a < b ? b : a;
    return true;
}

// "-- VISUAL -- N bytes" on the message line, left of the position display;
// where the line is too narrow for the count, the mode alone.
int count_room() { return params[P_SHOWMODE].value && status > 0 ? status - 1 : maxx; }

void show_count(pos_t n) {
    char text[64];
    std::snprintf(text, sizeof text, "-- VISUAL -- %lld byte%s", static_cast<long long>(n), n == 1 ? "" : "s");
    const int room = count_room();
    if (static_cast<int>(std::strlen(text)) > room) text[12] = 0;  // "-- VISUAL --"
    clearstr();
    cputs(text);
    shown_count = n;
    shown_room = room;
}

// Ends the selection: the marks < and > keep its bounds, the page is drawn
// without it and the message line cleared.
void finish(bool clear_line) {
    pos_t first, last;
    if (bounds(&first, &last)) {
        mark_first = first;
        mark_last = last;
    }
    active = false;
    drawn_first = drawn_last = NOPOS;
    shown_count = -1;
    repaint();
    if (clear_line) clearstr();
}

// Puts the cursor on pos (its area kept) and makes it the cursor byte.
void cursor_to(pos_t pos) {
    setpage(pos);
    current = pos;
}

} // namespace

bool sel_active() { return active; }

// The selection's first and last byte (inclusive), cut to the file; false
// when none is active (or the buffer is empty).
bool sel_bounds(pos_t* first, pos_t* last) { return bounds(first, last); }

pos_t sel_mark(int c) {
    if (c == '<') return mark_first;
    if (c == '>') return mark_last;
    return NOPOS;
}

// v: the selection starts on the cursor byte; a count selects that many
// bytes from it (as far as the file goes), the cursor on the last.
void sel_start(pos_t count) {
    if (current < 0 || current >= maxpos) {
        bell();
        return;
    }
    active = true;
    anchor = tip = current;
    drawn_first = drawn_last = NOPOS;
    shown_count = -1;
    if (count > 1) {
        const pos_t end = count - 1 > maxpos - 1 - current ? maxpos - 1 : current + count - 1;
        cursor_to(end);
        tip = end;
    }
}

void sel_follow(pos_t cursor) {
    if (!active) return;
    tip = cursor;
    pos_t first, last;
    if (!bounds(&first, &last)) {
        finish(false);  // the buffer lost its bytes meanwhile
        return;
    }
    if (first != drawn_first || last != drawn_last) {
        drawn_first = first;
        drawn_last = last;
        repaint();
    }
    // A message a motion left (a search that failed) stays until the count
    // changes; a line left blank (a prompt given up, an interrupt) shows the
    // count again, and so does a new size of the terminal, which may leave
    // the count less room beside the position display.
    if (last - first + 1 != shown_count || con_cell(0, msg_row() - 1).ch == ' ' || count_room() != shown_room)
        show_count(last - first + 1);
}

// A key while selecting: true when it was one of the selection's own (v,
// Escape, o); a key that ends the selection ends it first and is left to
// its command (false).
bool sel_key(int key) {
    if (!active) return false;
    pos_t first, last;
    if (!bounds(&first, &last)) {
        finish(false);
        return false;
    }
    switch (key) {
    case 'v':
    case ESC:
        finish(true);
        return true;
    case 'o': {
        const pos_t other = anchor < maxpos ? anchor : maxpos - 1;
        anchor = tip < maxpos ? tip : maxpos - 1;
        tip = other;
        cursor_to(other);
        return true;
    }
    default:
        if (key > 0 && key < 0x100 && std::strchr(ENDING_KEYS, key)) finish(true);
        return false;
    }
}

// The selected cells of the data row at pos (as printline drew it), drawn
// over in reverse: the hex pairs with the blanks between them, and the
// characters.
void sel_paint_row(pos_t pos, int row) {
    pos_t first, last;
    if (bounds(&first, &last)) reverse_bytes(pos, row, first, last);
}

void sel_finish() { finish(true); }

void sel_forget_marks() { mark_first = mark_last = NOPOS; }

namespace {

// A buffer not current: its marks < and >.
struct SelSlot {
    pos_t mark_first = NOPOS, mark_last = NOPOS;
};

} // namespace

// The marks < and > change places with the slot's (no selection is being
// made: it ends before a swap); nothing of one is drawn any more.
void sel_swap(SlotPart& s) {
    SelSlot& m = s.as<SelSlot>();
    std::swap(mark_first, m.mark_first);
    std::swap(mark_last, m.mark_last);
    drawn_first = drawn_last = NOPOS;
    shown_count = -1;
}

void sel_reset() {
    active = false;
    anchor = tip = 0;
    drawn_first = drawn_last = NOPOS;
    shown_count = -1;
    shown_room = -1;
    mark_first = mark_last = NOPOS;
}

} // namespace mox
