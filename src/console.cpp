// console.cpp - the emulated PC text console.
//
// A grid of con_cols() x con_lines() cells, a cursor, a text window and the
// current colours.  All console semantics the editor relies on live here, the
// same for every backend: the backend only copies the grid to the screen.
//
// Wrapping at the right edge is deferred: after a character is written in
// the last column of the window the cursor stays there with a pending wrap,
// and the next printable character first moves to column 1 of the next row
// (scrolling at the bottom).  The output continues on the next row as on a
// PC console, but writing the bottom-right cell does not scroll the screen
// away before anything else is written.
#include "console.h"

#include <vector>

namespace mox {

namespace {
int cols_ = 80, lines_ = 25;
std::vector<Cell> grid_;
std::vector<bool> dirty_;
int cx_ = 0, cy_ = 0;                     // cursor, 0-based absolute
bool wrap_pending_ = false;
int wl_ = 0, wt_ = 0, wr_ = 79, wb_ = 24; // window, 0-based absolute, inclusive
uint8_t fg_ = 7, bg_ = 0;
uint8_t style_ = 0;

Cell& at(int col, int row) { return grid_[static_cast<size_t>(row) * cols_ + col]; }

void scroll_window() {
    for (int r = wt_; r < wb_; ++r) {
        for (int c = wl_; c <= wr_; ++c) at(c, r) = at(c, r + 1);
        dirty_[r] = true;
    }
    for (int c = wl_; c <= wr_; ++c) at(c, wb_) = Cell{' ', fg_, bg_, 0};
    dirty_[wb_] = true;
}

void line_feed() {
    wrap_pending_ = false;
    if (cy_ < wb_)
        ++cy_;
    else
        scroll_window();
}
} // namespace

void con_init(int cols, int lines) {
    cols_ = cols < 1 ? 1 : cols;
    lines_ = lines < 1 ? 1 : lines;
    fg_ = 7;
    bg_ = 0;
    style_ = 0;
    grid_.assign(static_cast<size_t>(cols_) * lines_, Cell{' ', fg_, bg_, 0});
    dirty_.assign(lines_, true);
    wl_ = 0, wt_ = 0, wr_ = cols_ - 1, wb_ = lines_ - 1;
    cx_ = cy_ = 0;
    wrap_pending_ = false;
}

int con_cols() { return cols_; }
int con_lines() { return lines_; }

void gotoxy(int col, int row) {
    int c = wl_ + col - 1, r = wt_ + row - 1;
    if (c < wl_ || c > wr_ || r < wt_ || r > wb_) return; // outside the window: ignored
    cx_ = c;
    cy_ = r;
    wrap_pending_ = false;
}

void putch(int c) {
    c &= 0xFF;
    switch (c) {
    case 7:
        backend_bell();
        return;
    case 10:
        line_feed();
        return;
    case 8:
        wrap_pending_ = false;
        if (cx_ > wl_) --cx_;
        return;
    case 13:
        wrap_pending_ = false;
        cx_ = wl_;
        return;
    default:
        break;
    }
    if (wrap_pending_) {
        cx_ = wl_;
        line_feed();
    }
    at(cx_, cy_) = Cell{static_cast<uint8_t>(c), fg_, bg_, style_};
    dirty_[cy_] = true;
    if (cx_ < wr_)
        ++cx_;
    else
        wrap_pending_ = true;
}

void cputs(const char* text) {
    for (; *text; ++text) putch(static_cast<unsigned char>(*text));
}

void clrscr() {
    for (int r = wt_; r <= wb_; ++r) {
        for (int c = wl_; c <= wr_; ++c) at(c, r) = Cell{' ', fg_, bg_, 0};
        dirty_[r] = true;
    }
    cx_ = wl_;
    cy_ = wt_;
    wrap_pending_ = false;
}

void textcolor(int c) { fg_ = static_cast<uint8_t>(c & 15); }
void textbackground(int c) { bg_ = static_cast<uint8_t>(c & 15); }
void textstyle(int flags) {
    style_ = static_cast<uint8_t>(flags & (STYLE_BOLD | STYLE_DIM | STYLE_UNDERLINE));
}

void restyle(int col, int row, int n) {
    const int r = wt_ + row - 1;
    if (r < wt_ || r > wb_) return;
    for (int c = wl_ + col - 1; n > 0 && c <= wr_; ++c, --n) {
        if (c < wl_) continue;
        Cell& cell = at(c, r);
        cell.fg = fg_;
        cell.bg = bg_;
        cell.style = style_;
    }
    dirty_[r] = true;
}

void window(int left, int top, int right, int bottom) {
    if (left < 1 || top < 1 || right > cols_ || bottom > lines_ || left > right || top > bottom)
        return;
    wl_ = left - 1, wt_ = top - 1, wr_ = right - 1, wb_ = bottom - 1;
    cx_ = wl_;
    cy_ = wt_;
    wrap_pending_ = false;
}

int wherex() { return cx_ - wl_ + 1; }
int wherey() { return cy_ - wt_ + 1; }

const Cell& con_cell(int col, int row) { return at(col, row); }
int con_cursor_col() { return cx_; }
int con_cursor_row() { return cy_; }

std::string con_row_text(int row) {
    std::string s;
    s.reserve(cols_);
    for (int c = 0; c < cols_; ++c) s.push_back(static_cast<char>(at(c, row).ch));
    return s;
}

bool con_row_dirty(int row) { return dirty_[row]; }
void con_clean() { dirty_.assign(lines_, false); }

} // namespace mox
