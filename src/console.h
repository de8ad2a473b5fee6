// console.h - the emulated PC text console and the backend seam.
//
// The editor draws only through these operations.  They act on a grid of
// cells (character, foreground, background) with a cursor, a text window and
// the current colours, with the semantics of a PC text console: 7 rings the
// bell, 10 goes down one row in the same column and scrolls the window at its
// bottom row, 8 steps left without erasing, 13 goes to column 1, output that
// reaches the right edge continues on the next row.  Coordinates of the
// console operations count from 1 and are relative to the text window.
//
// Cells hold Unicode code points.  putch writes bytes: one below 0x80 is
// its ASCII character, one from 0x80 on a raw byte (held as CELL_RAW plus
// the byte, shown as '?').  cputs takes UTF-8: each valid sequence becomes
// one character, each byte of an invalid one a raw byte.  A character the
// console does not show (a combining or zero-width mark, a format or
// bidirectional control, C1) becomes '?'; a wide character (CJK, most
// emoji) takes two cells, the second holding CELL_TAIL (where only one cell
// is left on the row it is '?'), and writing over either half blanks the
// other.  Widths come from the console's own table,
// the same whatever the locale; the terminal backend shows '?' for a
// character its terminal would draw in another width.
//
// A backend presents the grid and delivers keys; it is chosen at link time:
// con_tty.cpp (ncurses) for the program, con_mem.cpp for the tests.
#pragma once

#include <cstdint>
#include <string>

namespace mox {

struct Cell {
    char32_t ch;              // the code point shown (CELL_RAW + byte, CELL_TAIL: see above)
    uint8_t fg;               // PC colour number 0..15
    uint8_t bg;               // PC colour number 0..15
    uint8_t style;            // STYLE_ flags: how the terminal draws the character
};

// Styles a terminal draws beside the colours, flags of Cell::style.  A
// terminal that lacks one leaves it out.
constexpr uint8_t STYLE_BOLD = 1;
constexpr uint8_t STYLE_DIM = 2;
constexpr uint8_t STYLE_UNDERLINE = 4;

// The values of Cell::ch that are no characters of their own.
constexpr char32_t CELL_RAW = 0xDC00;   // a raw byte b (0x80..0xFF) is held as CELL_RAW + b
constexpr char32_t CELL_TAIL = 0xDBFF;  // the right half of the wide character left of it
inline bool cell_raw(char32_t ch) { return ch >= CELL_RAW + 0x80 && ch <= CELL_RAW + 0xFF; }

// UTF-8 and widths, as the console uses them.
int utf8_decode(const char* s, size_t n, char32_t* cp); // the length (1..4) of the valid
                              // sequence at s (n bytes readable), its code point in *cp; 0 when
                              // the bytes there are none (overlong, surrogate, past U+10FFFF, cut)
void utf8_append(std::string& out, char32_t cp); // cp in UTF-8 after out
int cp_width(char32_t cp);    // cells a code point takes: 1, 2 (wide), 0 for one not shown
                              // (controls, combining and zero-width marks, format characters)
int text_width(const char* text); // cells cputs gives text (control bytes one each)
std::string fit_width(const std::string& text, int cells); // the longest beginning of text,
                              // whole characters, that takes at most that many cells

void con_init(int cols, int lines); // size the grid, blank it, window = whole screen
int con_cols();               // grid width
int con_lines();              // grid height
void gotoxy(int col, int row); // move the cursor (1-based, window-relative)
void putch(int c);            // write one character with the console semantics
void cputs(const char* text); // write a UTF-8 text: characters as above, bytes as by putch
inline void bell() { putch(7); } // ring the bell (the character 7), the one way every refusal does
// The value of a hex digit (either case); -1 for any other character.
inline int hexval(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
void putcp(char32_t ch);      // write a cell's character back as it was (a saved line);
                              // CELL_TAIL writes nothing, the wide character before it made it
void clrscr();                // blank the window in the current colours, cursor home
void textcolor(int c);        // foreground of later output
void textbackground(int c);   // background of later output
void textstyle(int flags);    // STYLE_ flags of later output (0: plain)
void restyle(int col, int row, int n); // give n cells from (col, row) on, within the window's
                              // row, the current colours and style; their characters stay
void window(int left, int top, int right, int bottom); // set the text window
int wherex();                 // cursor column (1-based, window-relative)
int wherey();                 // cursor row (1-based, window-relative)
const Cell& con_cell(int col, int row); // a cell (0-based, absolute)
int con_cursor_col();         // cursor column (0-based, absolute)
int con_cursor_row();         // cursor row (0-based, absolute)
std::string con_row_text(int row); // the characters of a row (0-based) in UTF-8, a raw byte
                              // as itself, the right half of a wide character left out
bool con_row_dirty(int row);  // the row changed since the last con_clean
void con_clean();             // mark every row as presented
uint64_t con_bells();         // bells rung (7 written) since the program started; never reset,
                              // so that a reader can tell whether one rang since it last looked

// Result of backend_key when the interrupt key (Ctrl-C) was pressed.
constexpr int CON_INTR = -1;
// Result of backend_key when the terminal changed size (backend_size then
// gives the new size).
constexpr int CON_RESIZE = -2;
// Result of backend_key when the program must end: the terminal went away
// (a hangup, or a read that found it closed) or a signal that ends the
// program arrived (SIGTERM, SIGQUIT, SIGUSR1 and the like, whose handler only
// records it).  backend_end_signal tells which signal it stands for.
constexpr int CON_HANGUP = -3;
// Result of backend_key in batch use at the end of standard input.
constexpr int CON_EOF = -4;

// Implemented by the linked backend.
int backend_size(int* cols, int* lines); // the terminal's size, screen untouched; 0 ok, 1 no usable
                              // terminal (a one-line message has gone to stderr); while the
                              // screen is held, its current size; in batch use 80 x 25
bool backend_batch();         // batch use: keys are the bytes of a standard input that is not
                              // a terminal, nothing is shown (decided by backend_size)
int backend_end_signal();     // the signal behind CON_HANGUP (SIGHUP when the terminal closed)
int backend_open();           // take the terminal (full screen); 0 ok, 1 failed (message on stderr)
void backend_close();         // give the terminal back; safe to call twice
void backend_present();       // show the grid and the cursor
int backend_key();            // wait for a key word; CON_INTR for the interrupt key
bool backend_key_waiting();   // without waiting: backend_key would return at once (a key typed
                              // ahead, the interrupt key, a change of size, the terminal's end)
void backend_bell();          // ring the bell
bool backend_colours();       // the terminal shows colours (else only the styles and reverse video)
bool backend_unicode();       // the terminal shows characters past ASCII (its locale is UTF-8);
                              // else every other character shows as '?'
void backend_stdout(const char* text); // standard output, off the full screen
void backend_stderr(const char* text); // standard error
int backend_stdout_failed();  // the errno of a failed write to standard output (EPIPE: its reader
                              // went away); 0 while none failed
void backend_suspend();       // hand the terminal to another program
void backend_resume();        // take it back (the caller repaints)
int backend_stop();           // stop the program as the terminal's suspend key would: the terminal
                              // handed over, SIGTSTP to the process group, taken back once continued
                              // (the caller repaints); 0 done, 1 not possible (batch use, or
                              // SIGTSTP ignored when the program started)
bool backend_clipboard(const std::string& osc); // send an escape sequence for the terminal itself
                              // (the clipboard's OSC 52), past the grid; false when there is no
                              // terminal to take it (batch use, the terminal not held)
int backend_plain_key();      // while suspended: one character read from the terminal
bool backend_interrupt_pending(); // an interrupt key arrived while not reading keys
bool backend_end_pending();   // a signal that ends the program arrived (CON_HANGUP is on its way)
void backend_clear_interrupt(); // forget a pending interrupt

// Called by the backend's handler of a fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT, SIGTRAP, SIGSYS: the program cannot go on), before it gives the
// terminal back and dies of the signal.  It runs inside the signal handler,
// so it may use async-signal-safe calls only.  It returns a line the backend
// writes to standard error once the terminal is back, or null for none.
// The backend never calls up into the editor by name: the editor registers
// this function.
using FaultRescue = const char* (*)(int sig);
void backend_on_fault(FaultRescue rescue); // register the function (null: none)

// Called by the backend's handler of SIGSEGV and SIGBUS first, with the
// faulting address, inside the handler: true when the editor mended the
// fault (the first write to a page of its mapped file buffer, or a page
// the buffer lost because another program cut the file), and the access is
// then made again; false goes on as for any fault.
using FaultMend = bool (*)(int sig, void* addr);
void backend_on_mend(FaultMend mend); // register the function (null: none)

} // namespace mox
