// geometry.cpp - GEOMETRY: the layout of the screen from the console's
// size and the options.
//
// The layout is a handful of numbers of mox.h: the data rows (maxy) and
// the inspector's rows below them, the bytes per row (Anzahl) in groups of
// group_bytes, the width of the address column (AnzAdd) and of the hex area
// (Anzahl3), the row width (maxx), the column of the position display
// (status) and the bytes of a page (screen).  set_geometry computes all of
// them at start-up and for a new terminal size; fit_columns the ones that
// follow the bytes per row when only the columns, the group or the byte
// order changed.  The user's columns and window values are wishes: a
// console too small for one lowers the value stored, and a larger console
// later gives the wish back.
//
// A change of the terminal's size makes the console's grid anew.  The
// message line is kept before it (save_message_line) and put back after
// (restore_message_line), so that a message or a line being typed
// survives it; a terminal below the minimum size shows only a notice and
// keeps the old layout until a size large enough arrives.
//
// This unit computes and keeps; it draws only on the console itself (the
// notice, the kept cells).  The callers place the page and repaint after
// it: the screen drawing (EDIT) for a new size and for a relayout, the key
// loop after each command, the options when they change the rows.
#include "mox.h"

#include <cstdio>

namespace mox {

namespace {

constexpr int MIN_WINDOW = 3;            // two data rows and the message line

// What the user asked of the geometry, kept so that a terminal that grows
// again gives back what a smaller one took: the columns and window values
// the user set, and the value stored in their place when the terminal could
// not hold them (-1: none lowered).  An option that no longer holds the
// lowered value has been set by the user since.
int32_t want_columns = 0;
int32_t want_window = 0;
int32_t lowered_columns = -1;
int32_t lowered_window = -1;

// The value the user wants for an option that may have been lowered.
int32_t wish(int32_t value, int32_t want, int32_t lowered) {
    return lowered >= 0 && value == lowered ? want : value;
}

// The message line as it was when the terminal changed size, put back on
// the new screen.  Taken once when the terminal got too small, so that the
// notice shown then is not taken for it.
struct SavedLine {
    std::vector<Cell> cells;     // input typed on the line: the whole line;
                                 // else the message left of the position display
    bool cursor_on_line = false; // input was being typed on the line
    int cursor_col = 0;
    bool held = false;           // a message had the line, whole (msg_hold)
    // The message as last put back, and how much of it the narrower screen
    // showed: while the screen still shows that part, the message is this
    // one, not the part a narrow screen left of it.
    std::vector<Cell> kept;
    size_t kept_shown = 0;
};
SavedLine saved_line;
bool too_small = false;          // the terminal is below the minimum size

} // namespace

// The screen geometry from the console size (COLS, LINES) and the options,
// at start-up and after the terminal changed size.  The window option
// follows the terminal's height unless the user set it (-w or the set
// command): then the value asked for, lowered to the height.  The bytes per
// row follow the width unless the user set the columns option: then the
// value asked for, lowered to what the width holds.  The scroll option and
// the ^D / ^U rows follow the window unless they were set.
void set_geometry(bool at_start) {
    int old_half = maxy > 0 ? (maxy + 1) / 2 : 0;
    Option& win = params[P_WINDOW];
    int rows = LINES;
    if (win.flags & OPT_CHANGED) {
        want_window = wish(win.value, want_window, lowered_window);
        if (at_start && want_window < MIN_WINDOW) want_window = MIN_WINDOW;
        rows = want_window < 2 ? 2 : want_window > LINES ? LINES : static_cast<int>(want_window);
        lowered_window = rows < want_window ? rows : -1;
    } else {
        lowered_window = -1;
    }
    maxy = rows;
    if (at_start || scrollsize == old_half) scrollsize = maxy / 2;
    if (at_start || !(params[P_SCROLL].flags & OPT_CHANGED)) params[P_SCROLL].value = maxy / 2;
    win.value = maxy;
    // The inspector's panel takes its rows from the data rows.
    maxy = maxy - 1 - inspect_fit(maxy);
    AnzAdd = addr_width();
    std::snprintf(addr_form, sizeof addr_form, "%%0%dlX  ", AnzAdd - 2);
    fit_columns();
}

namespace {

// The columns a row of n bytes in groups of g takes, with the column kept
// free at the console's right edge: the address column, a hex cell of two
// digits and a blank for each byte, a blank more between two groups, and a
// character for each byte.
int row_width(int n, int g) { return AnzAdd + 4 * n + (g > 1 ? n / g - 1 : 0) + 1; }

// The largest multiple of step bytes whose row (in groups of g) fits the
// console's width; 0 when not even step bytes fit.
int widest(int step, int g) {
    int n = 0;
    while (row_width(n + step, g) <= COLS) n += step;
    return n;
}

// The group the layout takes from the option: 1, 2, 4 or 8 (any other
// value counts as 1), halved while one group does not fit the console.
int fitting_group() {
    int g = params[P_GROUP].value;
    if (g != 2 && g != 4 && g != 8) g = 1;
    while (g > 1 && row_width(g, g) > COLS) g /= 2;
    return g;
}

} // namespace

// The most bytes per row the console's width holds in groups of the group
// option (a multiple of the group).
int columns_most() {
    const int g = fitting_group();
    const int most = widest(g, g);
    return most > 0 ? most : g;
}

// Bytes per row, groups, row width, position display and page size from the
// console's width, the address column and the options; asked: the user has
// just set columns, a new wish.  The bytes per row follow the width in
// multiples of four bytes (and of the group, when it is larger) unless the
// user set the columns option: then the value asked for, rounded down to a
// multiple of the group (a group at least) and lowered to what the width
// holds; the value stored in its place keeps the wish, so that another group
// or a wider terminal gives it back.
void fit_columns(bool asked) {
    group_bytes = fitting_group();
    const int g = group_bytes;
    Option& col = params[P_COLUMNS];
    const int most = columns_most();
    if (col.flags & OPT_CHANGED) {
        want_columns = asked ? col.value : wish(col.value, want_columns, lowered_columns);
        const int32_t n = want_columns < g ? g : want_columns - want_columns % g;
        Anzahl = n > most ? most : static_cast<int>(n);
    } else {
        Anzahl = widest(g > 4 ? g : 4, g);
        if (Anzahl == 0) Anzahl = most;
    }
    lowered_columns = Anzahl != want_columns && (col.flags & OPT_CHANGED) ? Anzahl : -1;
    col.value = Anzahl;
    swap_shown = g > 1 && params[P_SWAP].value && params[P_ENDIAN].text == "little";
    Anzahl3 = 3 * Anzahl + (g > 1 ? Anzahl / g - 1 : 0);
    maxx = AnzAdd + Anzahl3 + Anzahl + 1;
    // The position display (the address digits and 19 characters) ends
    // where the rows end.
    status = Anzahl3 + Anzahl + AnzAdd - 27;
    screen = Anzahl * (maxy - 1);
}

// The address column holds 8 hex digits while the largest address shown
// (the file's size with the offset option added) fits in them, and as many
// as it needs beyond; two blanks follow the digits.  A negative offset
// whose sum stays below 0 wraps, as with 8 digits: those 8 do.
int addr_width() {
    const int64_t largest = filesize + params[P_OFFSET].value;
    int digits = 8;
    while (digits < 16 && largest > 0 && (largest >> (4 * digits)) != 0) ++digits;
    return digits + 2;
}

// Addresses modulo the column's digits: the offset option may take a sum
// past what they show (or below 0), as with 8 digits and a 32-bit sum.
unsigned long shown_addr(pos_t pos) {
    const uint64_t sum = static_cast<uint64_t>(pos) + static_cast<uint64_t>(int64_t{params[P_OFFSET].value});
    const int digits = AnzAdd > 2 ? AnzAdd - 2 : 8;
    return digits >= 16 ? sum : sum & ((uint64_t{1} << (4 * digits)) - 1);
}

namespace {

bool same_cell(const Cell& a, const Cell& b) { return a.ch == b.ch && a.fg == b.fg && a.bg == b.bg; }

// Shows only that the terminal is too small, on a grid of its size.
void show_too_small(int cols, int lines) {
    con_init(cols, lines);
    char m[100];
    int n = std::snprintf(m, sizeof m, "Terminal too small (%dx%d, needs %dx%d)", cols, lines,
                          MIN_COLS, MIN_LINES);
    if (n > cols) std::snprintf(m, sizeof m, "Too small: %dx%d", cols, lines);
    m[cols < static_cast<int>(sizeof m) ? cols : sizeof m - 1] = 0;
    gotoxy(1, 1);
    cputs(m);
    gotoxy(1, 1);
}

} // namespace

// Keeps the message line (row msg_row()) before the grid is made anew.
void save_message_line() {
    SavedLine& sl = saved_line;
    std::vector<Cell> line;
    int row = msg_row() - 1;
    if (row >= 0 && row < con_lines())
        for (int c = 0; c < con_cols(); ++c) line.push_back(con_cell(c, row));
    sl.cursor_on_line = con_cursor_row() == row;
    sl.cursor_col = con_cursor_col();
    // A message that has the line is all of it; else the display is cut off.
    sl.held = msg_hold == HOLD_WHOLE;
    if (!sl.cursor_on_line && !sl.held && line.size() > static_cast<size_t>(status < 0 ? 0 : status))
        line.resize(static_cast<size_t>(status < 0 ? 0 : status));
    while (!line.empty() && line.back().ch == ' ') line.pop_back();
    if (!sl.cursor_on_line && !sl.kept.empty() && line.size() <= sl.kept_shown) {
        bool same = line.size() == sl.kept_shown;
        for (size_t i = 0; same && i < line.size(); ++i) same = same_cell(line[i], sl.kept[i]);
        if (same) line = sl.kept;
    }
    sl.cells = line;
}

// Puts the kept message line on the new screen, from column 1 of the
// message line (which the caller has blanked).  While input is typed on it
// (the command line, a prompt) it comes back whole, with the console
// cursor where it was: true.  Otherwise the cursor belongs on the page and
// the position display is to be drawn anew in its new place: false.
bool restore_message_line() {
    SavedLine& sl = saved_line;
    size_t n = sl.cells.size() < static_cast<size_t>(COLS) ? sl.cells.size() : static_cast<size_t>(COLS);
    for (size_t i = 0; i < n; ++i) {
        textcolor(sl.cells[i].fg);
        textbackground(sl.cells[i].bg);
        putcp(sl.cells[i].ch);
    }
    if (sl.cursor_on_line) {
        sl.kept.clear();
        int c = sl.cursor_col < COLS ? sl.cursor_col : COLS - 1;
        gotoxy(c + 1, msg_row());
        return true;
    }
    sl.kept = sl.cells;
    // A message that had the line keeps it while it reaches the display's
    // columns on the new one too.
    if (sl.held && n > 0 && static_cast<int>(n) >= status) msg_hold = HOLD_WHOLE;
    sl.kept_shown = params[P_SHOWMODE].value && status >= 0 && n > static_cast<size_t>(status) &&
                            msg_hold != HOLD_WHOLE
                        ? static_cast<size_t>(status)
                        : n;
    // What statpos leaves of the message: trailing blanks do not count.
    while (sl.kept_shown > 0 && sl.kept[sl.kept_shown - 1].ch == ' ') --sl.kept_shown;
    return false;
}

// The terminal changed size.  A size that is large enough: the message
// line is kept, the grid takes the size and the geometry is computed as at
// start-up.  A terminal below the minimum shows only a notice and keeps the
// old geometry (its message line kept once, when it got too small).
// Returns what it found, a NewSize: SIZE_TAKEN after the message line was
// kept and the grid and the geometry made anew.
int take_console_size() {
    int cols = COLS, lines = LINES;
    if (backend_size(&cols, &lines) != 0) return too_small ? SIZE_TOO_SMALL : SIZE_UNREAD;
    if (!too_small) save_message_line();
    if (cols < MIN_COLS || lines < MIN_LINES) {
        too_small = true;
        show_too_small(cols, lines);
        return SIZE_TOO_SMALL;
    }
    too_small = false;
    COLS = cols;
    LINES = lines;
    con_init(COLS, LINES);
    window(1, 1, COLS, LINES);
    set_geometry(false);
    return SIZE_TAKEN;
}

bool screen_too_small() { return too_small; }

void geometry_reset() {
    want_columns = want_window = 0;
    lowered_columns = lowered_window = -1;
    saved_line = SavedLine{};
    too_small = false;
}

} // namespace mox
