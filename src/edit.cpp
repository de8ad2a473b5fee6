// edit.cpp - EDIT: the page after a new layout, motions, key queue, input
// modes, deletion, marks.
//
// The page and its rows are SCREEN's; this module moves the screen cursor
// (x, y, loc) and the page position for every motion.  When the layout
// changes (a new terminal size, the group or byte order, an address column
// of another width) GEOMETRY computes it and this module moves the page so
// that the cursor stays on its byte and paints it anew.
//
// This module also owns the keystroke queue that vgetc reads before the
// keyboard (the '.' record, -c commands, queued edit commands), the last
// byte find of f F t T, input mode (edit), the two deletions and the
// data-line dialogue of the insert, append and change commands.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mox.h"

namespace mox {

const char contrd[33][4] = {
    "NUL", " ^A", " ^B", " ^C", " ^D", " ^E", " ^F", "BEL", " BS", "TAB", " NL",
    "HOM", "CLR", " CR", " ^N", " ^O", " ^P", " ^Q", " ^R", " ^S", " ^T", " ^U",
    " ^V", " ^W", " ^X", " ^Y", " ^Z", "ESC", " FS", " GS", " RS", " US", "DEL",
};
const char contru[33][4] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", " BS", " HT", " NL",
    " VT", " NP", " CR", " SO", " SI", "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", " EM", "SUB", "ESC", " FS", " GS", " RS", " US", "DEL",
};
const char* version = "0.1";
const char* copyright = "Copyright (c) 2026 the mox developers";

namespace {

// The keystroke queue: at most QUEUE_MAX characters and a terminating zero.
// qpos is the read position, -1 when the queue is empty; whenever it is set
// the character under it is not the terminator.
constexpr int QUEUE_MAX = 1023;
char kbuf[QUEUE_MAX + 1];
int qpos = -1;
// Where the queue holds a repeat record that '.' queued: kbuf indices
// [replay_from, replay_to); both 0 when it holds none.
int replay_from = 0;
int replay_to = 0;
// The texts of the -c and + arguments, queued before any key is read, are
// kbuf[0, arg_end); 0 once the queue has run empty.
int arg_end = 0;

// The last f F t T command (0: none yet) and the byte it looked for.
int last_ft = 0;
int last_ft_byte = 0;

} // namespace

// ===========================================================================
// The page after the layout changed
// ===========================================================================

namespace {

// The geometry has changed (GEOMETRY kept the message line first): the page
// is moved so that pos, the cursor byte by the old geometry, stays the
// cursor byte, the screen is repainted and the message line put back.
// While input is typed on it the console cursor goes back there; else the
// position display is drawn in its new place and the cursor on the page.
void page_anew(pos_t pos) {
    pagepos = (pagepos / Anzahl) * Anzahl;
    place_page(pos);
    new_screen();
    clearstr();
    const bool typing = restore_message_line();
    attrset(ATTR_NORMAL);
    if (typing) return;
    // A selection's count is fitted to the room the new size leaves it.
    if (sel_active()) sel_follow(cursor_pos());
    statpos();
    setcur();
}

// The geometry made anew around the cursor byte, as after a change of the
// terminal's size, and the screen repainted with its message line.  whole:
// all of it (the address column too), else the rows' columns only.
void relayout_around_cursor(bool whole) {
    save_message_line();
    const pos_t pos = cursor_pos(); // by the old geometry
    if (whole)
        set_geometry(false);
    else
        fit_columns();
    page_anew(pos);
}

} // namespace

// After a load or a change of size (or of the offset option) the address
// column may need another width.
void fit_address_column() {
    if (Anzahl <= 0 || addr_width() == AnzAdd || screen_too_small()) return;
    relayout_around_cursor(true);
}

// The group, swap or endian option changed: the rows are laid out anew,
// the cursor kept on its byte, and the screen repainted.
// The hex cells take other columns; the bytes per row may change with the
// group.  While the terminal is too small, the next size that is large
// enough lays the rows out by the options.
void relayout() {
    if (Anzahl <= 0 || screen_too_small()) return;
    relayout_around_cursor(false);
}

// ===========================================================================
// File information, leaving
// ===========================================================================

// The ^G / :file message: name, state flags and the cursor's place.  The
// name is cut only when the message would not fit on the message line (and
// then to as much of its end as fits), so that the flags and the place
// always fit on it and in `string`.  A message that reaches the position
// display holds the line; one of the length that waits, waits for Return.
void fileinfo(const char* fname) {
    char tail[160];
    int n = 0;
    auto add = [&](const char* s) {
        n += snprintf(tail + n, sizeof tail - static_cast<size_t>(n), "%s", s);
    };
    if (filemode == 2 || filemode == -1) add("[Not edited] ");
    if (params[P_READONLY].value) add("[Read only] ");
    if (edits) add("[Modified] ");
    if (filesize != 0) {
        unsigned long byte = static_cast<unsigned long>(static_cast<int64_t>(row_start(y)) + xpos()) + 1;
        // In 128 bits: a hundred times a position may pass 64.
        unsigned long pct = static_cast<unsigned long>(static_cast<unsigned __int128>(byte) * 100 /
                                                       static_cast<unsigned __int128>(filesize));
        snprintf(tail + n, sizeof tail - static_cast<size_t>(n), "byte %lu of %lu --%lu%%--", byte,
                 static_cast<unsigned long>(filesize), pct);
    } else {
        add(" 0 bytes");
    }
    if (fname) {
        // The name cut to what the message line holds (the quotes and the
        // blank come with it), and to the buffer.
        const std::string shown = fit_name(fname, static_cast<int>(strlen(tail)) + 3, maxx);
        int room = static_cast<int>(sizeof string) - 4 - static_cast<int>(strlen(tail));
        snprintf(string, sizeof string, "\"%.*s\" %s", room < 0 ? 0 : room, shown.c_str(), tail);
    } else {
        snprintf(string, sizeof string, "No file %s", tail);
    }
    msg(string);
}

// Leaves the editor: the terminal is given back and the version line
// printed, status 0.  In batch use standard output belongs to the shell
// commands alone, so no line is printed, and a run that showed an error
// message leaves with status 1 (as scripted editors do), also when its
// last command succeeded.
[[noreturn]] void quit() {
    gotoxy(1, msg_row());
    backend_close();
    if (batch_mode()) throw ExitRequest{batch_errors > 0 ? 1 : 0};
    std::string line = std::string("\nmox version ") + version + " " + copyright + "\n";
    out_stdout(line.c_str());
    throw ExitRequest{0};
}

// ===========================================================================
// The keystroke queue
// ===========================================================================

// Next key: a queued character (1..255) first, else a key from the keyboard.
// Each queued key is told to PLACE (with its index when an argument queued
// it); after an error of a batch run no key is taken.
int vgetc() {
    batch_go_on();
    cmdline_wanted = false;  // the key read answers whatever the prompt asked
    if (qpos >= 0) {
        const int at = qpos;
        int c = static_cast<unsigned char>(kbuf[qpos++]);
        place_queue_key(c, at < arg_end ? at : -1);
        if (kbuf[qpos] == 0) {
            kbuf[0] = 0;
            qpos = -1;
            replay_from = replay_to = 0;
            arg_end = 0;
        }
        match_clear();  // the match of a search is shown until the next key
        if (msg_hold == HOLD_WHOLE) msg_hold = HOLD_STALE;  // and so is a message that hides the display
        return c;
    }
    const int c = keyboard_key();
    match_clear();
    if (msg_hold == HOLD_WHOLE) msg_hold = HOLD_STALE;
    return c;
}

bool keys_queued() { return qpos >= 0; }

// A key is waiting: queued, or typed ahead at the terminal (also the
// interrupt key, a change of size, the terminal's end).
bool key_waiting() { return keys_queued() || backend_key_waiting(); }

namespace {

// The terminal changed size.  The grid takes the new size and the geometry
// is computed as at start-up (GEOMETRY), the page is moved so that the
// cursor stays on its byte, the screen is repainted and the message line
// put back (and a byte half typed in hex input).  A terminal below the
// minimum shows only a notice and keeps the old geometry; 1 is returned
// until a size that is large enough arrives.
int resize_screen() {
    const pos_t pos = cursor_pos(); // by the old geometry
    const int got = take_console_size();
    if (got == SIZE_TOO_SMALL) return 1;
    if (got == SIZE_TAKEN) {
        attrset(ATTR_NORMAL);
        page_anew(pos);
        show_half_byte();
    }
    return 0;
}

// Batch use, the input has ended: the editor leaves as ":q" would; when
// that is refused (unsaved changes, more files), with status 1 after the
// refusal message.
[[noreturn]] void end_of_input() {
    batch_step();  // the last command's bell counts, and an error ends the run as it is
    place_end_of_input();
    docmdline("q");
    throw ExitRequest{1};
}

// A key from the backend while the terminal is too small to edit in: only
// a change of size (or the end) counts, other keys are dropped, as nothing
// they do could be seen.
void wait_for_room() {
    for (;;) {
        backend_present();
        int k = backend_key();
        if (k == CON_RESIZE) return;
        if (k == CON_HANGUP) hang_up(backend_end_signal());
        if (k == CON_EOF) end_of_input();
    }
}

} // namespace

// The next key of the keyboard, past the keystroke queue: what getch reports
// besides the keys is acted on here.  The interrupt key (while it is routed)
// goes to the interrupt recovery.  A change of the terminal's size gives the
// screen its new geometry (laid out and painted), and the wait goes on; the
// end of the terminal ends the program (after saving a changed buffer); so
// does the end of the input in batch use.
int keyboard_key() {
    cmdline_wanted = false;  // a key read past the queue answers the prompt's ":" too
    for (;;) {
        const int k = getch();
        switch (k) {
        case CON_INTR:
            jmpproc(SIGINT);
        case CON_RESIZE:
            while (resize_screen() != 0) wait_for_room();
            break;
        case CON_HANGUP:
            hang_up(backend_end_signal());
        case CON_EOF:
            end_of_input();
        default:
            return k;
        }
    }
}

// Queues text after what is queued (null empties the queue).  Characters read
// are reclaimed only when the queue runs empty; text beyond the queue's room
// is dropped.
void stuffin(const char* text) {
    if (!text) {
        kbuf[0] = 0;
        qpos = -1;
        replay_from = replay_to = 0;
        arg_end = 0;
        return;
    }
    // '.' queues the repeat record.  A '.' read from inside the record it
    // replays is a key that a refused command of the record left unread
    // (a typed '.' of an input that did not start this time); queuing the
    // record again would repeat it without end, the queue never running
    // empty.  It is refused with the bell.
    const bool replay = text == rep_buf;
    if (replay && qpos > replay_from && qpos <= replay_to) {
        bell();
        return;
    }
    size_t len = 0;
    if (qpos < 0)
        kbuf[0] = 0;
    else
        len = strlen(kbuf);
    size_t add = strlen(text);
    if (add > QUEUE_MAX - len) add = QUEUE_MAX - len;
    memcpy(kbuf + len, text, add);
    kbuf[len + add] = 0;
    if (qpos < 0 && kbuf[0]) qpos = 0;
    if (replay && add > 0) {
        replay_from = static_cast<int>(len);
        replay_to = static_cast<int>(len + add);
    }
}

// Queues the text of a -c or + argument, before any key is read: its keys
// are the argument's for PLACE.  The arguments come first in the queue,
// one after the other; the caller makes sure that they fit.
void stuff_argument(const char* text) {
    stuffin(text);
    const int end = qpos < 0 ? 0 : static_cast<int>(strlen(kbuf));
    place_argument(static_cast<size_t>(end - arg_end));
    arg_end = end;
}

// ===========================================================================
// Cursor steps, scrolling, z and the byte finds
// ===========================================================================

// One byte forward, wrapping to the next row and scrolling at the bottom.
// With check set the step is refused once the cursor is past the last byte.
int cur_forw(int check) {
    if (check && current >= maxpos) {
        bell();
        return 1;
    }
    const int i = xpos();
    if (i < Anzahl - 1) {
        x = area_col(i + 1);
        return 0;
    }
    x = area_start();
    statpos();
    lineout();
    if (y < maxy - 1) {
        ++y;
        return 0;
    }
    if (pagepos >= maxpos || !page_may_advance()) {
        bell();
        return 1;
    }
    pagepos += Anzahl;
    repaint();
    return 0;
}

// n steps of cur_forw(0) at once, for commands that go over many bytes:
// the cursor ends where the steps would leave it, the page scrolled row by
// row at the bottom, and the rows are drawn once at the end (all of them
// when the cursor left its row) instead of at every row and scroll.  The
// target must lie within the file or just past its last byte.
void cur_forw_n(pos_t n) {
    if (n <= 0) return;
    const int64_t rel = static_cast<int64_t>(y) * Anzahl + xpos() + n;
    int64_t row = rel / Anzahl;
    const int col = static_cast<int>(rel % Anzahl);
    const bool left_row = row != y;
    if (row > maxy - 1) {
        pagepos += static_cast<pos_t>((row - (maxy - 1)) * Anzahl);
        row = maxy - 1;
    }
    y = static_cast<int>(row);
    x = area_col(col);
    if (left_row) {
        statpos();
        repaint();
    }
}

// One byte back, wrapping to the previous row and scrolling at the top.
// The first byte of the buffer is a quiet stop.
int cur_back() {
    const int i = xpos();
    if (i > 0) {
        x = area_col(i - 1);
        return 0;
    }
    if (current == 0) return 0;
    int keep = x;
    x = area_col(Anzahl - 1);
    statpos();
    lineout();
    if (y > 0) {
        --y;
        return 0;
    }
    if (pagepos == 0) {
        x = keep;  // nowhere to go: the cursor stays where it was
        bell();
        return 1;
    }
    pagepos -= Anzahl;
    repaint();
    return 0;
}

// Moves the page n rows forward; the cursor keeps its screen place.  A row
// that would start past the end of the file is not scrolled to: the bell
// rings and the scroll stops there.  The rows go at once and the page is
// drawn once, however many there are.
void scrolldown(pos_t n) {
    if (n <= 0) return;
    const int64_t room = std::max<int64_t>(0, (static_cast<int64_t>(maxpos) - pagepos) / Anzahl);
    const int64_t rows = std::min<int64_t>(n, room);
    pagepos += static_cast<pos_t>(rows * Anzahl);
    if (rows < n) bell();
    repaint();
}

// Moves the page n rows back; the cursor keeps its screen place.  The page
// never starts before the first byte: the bell rings there.  Drawn once.
void scrollup(pos_t n) {
    if (n <= 0) return;
    const int64_t rows = std::min<int64_t>(n, pagepos / Anzahl);
    pagepos -= static_cast<pos_t>(rows * Anzahl);
    if (rows < n) bell();
    repaint();
}

// z: the cursor row becomes the top (Enter, line feed, or
// the 0 a search suffix "z" with nothing after it passes), middle (.) or
// bottom (-) row; the cursor keeps its byte.  The page never starts before 0.
void do_z(int c) {
    if (c == 13 || c == 10 || c == 0) {
        while (y > 0 && page_may_advance()) {
            --y;
            pagepos += Anzahl;
        }
    } else if (c == '.') {
        while (y != maxy / 2) {
            if (y > maxy / 2) {
                if (!page_may_advance()) break;
                pagepos += Anzahl;
                --y;
            } else if (pagepos - Anzahl < 0) {
                break;
            } else {
                pagepos -= Anzahl;
                ++y;
            }
        }
    } else if (c == '-') {
        while (y < maxy - 1) {
            if (pagepos - Anzahl < 0) break;
            pagepos -= Anzahl;
            ++y;
        }
    } else {
        bell();
    }
    repaint();
}

// f F t T (cmd), ; (0) and , (-1): finds the count-th occurrence of a byte
// after or before the cursor.  op is 1 when the find is an operator's motion:
// the byte then goes into the repeat record and the cursor is not moved.
// Returns the position reached, or NOPOS after the bell.
pos_t do_ft(int cmd, int op) {
    bool forward;
    if (cmd == 0 || cmd == -1) {
        if (!last_ft) {
            bell();
            return NOPOS;
        }
        bool same = last_ft == 'f' || last_ft == 't';
        forward = cmd == 0 ? same : !same;
    } else {
        last_ft = cmd;
        forward = cmd == 'f' || cmd == 't';
        last_ft_byte = vgetc();
        if (op == 1) {
            size_t len = strlen(rep_buf);
            if (len + 1 < sizeof rep_buf) {
                rep_buf[len] = static_cast<char>(last_ft_byte & 0xFF);
                rep_buf[len + 1] = 0;
            }
        }
    }
    // The scan: the interrupt key stops it before anything has moved.
    IntrRoute route;
    ProgressTask task("Searching", std::max<int64_t>(1, forward ? int64_t{maxpos} - current : int64_t{current} + 1));
    ByteScan scan(forward ? current + 1 : std::min<pos_t>(current, maxpos) - 1, forward);
    const int wanted = last_ft_byte;  // an extended key matches no byte
    const auto stop = [wanted](uint8_t b) { return b == wanted; };
    pos_t p = current;
    bool found = true;
    do {
        if (forward) {
            p = scan.fwd(p + 1, maxpos, stop);
            found = p < maxpos;
        } else {
            // from the last byte when the cursor lies past the end
            p = scan.bwd(std::min<pos_t>(p, maxpos) - 1, 0, stop);
            found = p >= 0;
        }
    } while (found && --precount > 0);
    if (!found) {
        bell();
        return NOPOS;
    }
    if (loc == 0) toggle();
    if (last_ft == 't') --p;
    if (last_ft == 'T') ++p;
    if (op == 0) setpage(p);
    return p;
}

// ===========================================================================
// Input mode
// ===========================================================================

namespace {

// The repeat record as input mode writes it.  A record that would overflow is
// emptied for the rest of the input, so that '.' never replays a cut-off input.
struct Record {
    size_t end;
    bool lost = false;
    Record() : end(strlen(rep_buf)) {}
    void put(int ch) {
        if (lost) return;
        if (end + 1 >= sizeof rep_buf) {
            rep_buf[0] = 0;
            lost = true;
            return;
        }
        rep_buf[end++] = static_cast<char>(ch);
        rep_buf[end] = 0;
    }
};

// The first hex digit of a byte typed, while the second is awaited: it is
// shown in the cursor byte's hex cell, and a repaint for a new terminal
// size shows it again (show_half_byte).
int half_digit = 0;

struct HalfByte {
    explicit HalfByte(int digit) {
        half_digit = digit;
        show_half_byte();
    }
    ~HalfByte() { half_digit = 0; }
};

// Repeats the bytes just typed (ending at curpos) for a count c >= 2: the
// change door adds the copies (change_input_repeat); here the cursor moves
// past them and the page is drawn.  Returns false when memory ran out:
// input then ends at once with undo_count as its result (0 when the undo
// record is gone).
bool repeat_input(int kind, pos_t c) {
    // The interrupt key stops the copies: those made stay, the record takes
    // just them, and the input ends with the command.
    IntrRoute route;
    // The bytes the copies add: a product past the largest size stands for
    // "too many", which no buffer holds and no file has.
    int64_t n;
    if (__builtin_mul_overflow(c - 1, undo_count, &n) || n > MAXPOS) n = MAXPOS;
    pos_t made = 0;
    const ChangeResult r = change_input_repeat(static_cast<pos_t>(n), kind != 'r', &made);
    if (r == CH_REFUSED) return false;
    if (made == 0) {
        if (r == CH_STOPPED) interrupted();  // replace input: nothing changed yet
        return true;                          // the copies would run past the end
    }
    curpos += made;
    current = curpos + 1;
    if (kind == 'r') {
        // The cursor moves past them as byte steps would.
        cur_forw_n(made);
        statpos();
        lineout();
        return true;
    }
    setpage(current);
    if (r == CH_STOPPED) interrupted();
    repaint();
    return true;
}

} // namespace

namespace {

// What became of a key typed in input mode.
enum class Typed {
    BYTE,        // a byte value to store
    IGNORED,     // the bell, or Tab or Backspace done: the next key
    ENDED,       // Escape in place of a second hex digit: the input ends
};

// The start of input mode: a device's fixed size, a place to type at, the
// guard, the mode message and the door's record, in this order.  False
// when it does not start (the record of the previous change left whole).
// An append on an empty buffer starts at its start, wherever the cursor
// rests on the empty page.
bool input_begins(int& kind, pos_t c) {
    if (filesize == 0 && kind == 'i') {
        // Append input starts on the end of the buffer, position 0 here,
        // wherever on the empty page the cursor rested (H with a count,
        // or c after a motion can leave it rows below): the bytes must
        // go to the start of the buffer, not past its end.
        kind = 'A';
        if (current != 0) {
            setpage(0);
            current = 0;
        }
    }
    const bool ins = kind == 'i' || kind == 'a';
    const bool app = kind == 'A';
    // A device's size is fixed: no insert or append input (the record of
    // the previous change stays, as after the bell below).
    if ((ins || app) && refuse_size_change()) return false;
    // Insert input needs a byte to insert before; append input (a, A) may
    // start just past the last byte.
    if (kind != 'a' && !app && current >= maxpos) {
        bell();
        return false;
    }
    if (kind == 'r' && static_cast<int64_t>(current) + c > maxpos) {
        bell();
        return false;
    }
    // Memory for the first byte (and for all of r's): insert input moves the
    // bytes after the cursor.  Refused, the previous record stays whole.
    if (!guard_change(current, ins ? filesize - current + 1 : kind == 'r' ? c : 1, kind == 'r' ? c : 0))
        return false;
    // The mode message comes before the undo record is touched: on a
    // narrow screen it waits for Return, and an interrupt there must leave
    // the record of the previous change whole, not half replaced.
    if (ins)
        smsg("INSERT MODE");
    else if (!app)
        smsg(kind == 'R' ? "REPLACE MODE" : "REPLACE 1 CHAR");
    return true;
}

// The byte a key of input mode types (*value), or what else became of it:
// Tab goes to the other area, Backspace takes the last byte typed back, a
// key that types nothing rings the bell.  In the hex area a byte is two
// digits: the first is shown while the second is awaited.
Typed typed_key(int k, Record& rec, int* value) {
    if ((k & 0xFF) == 0) {
        bell();
        return Typed::IGNORED;
    }
    const int ch = k & 0xFF;
    rec.put(ch);
    if (ch == 9) {
        toggle();
        looks_follow();  // the underline goes to the other area
        setcur();
        return Typed::IGNORED;
    }
    if (ch == 8) {
        if (undo_count == 0) {
            bell();
            return Typed::IGNORED;
        }
        --current;
        curpos = current - 1;
        change_input_back();
        cur_back();
        repaint();
        looks_follow();
        setcur();
        return Typed::IGNORED;
    }
    if (loc != 0) {
        if (ch < 32 || ch > 126) {
            bell();
            return Typed::IGNORED;
        }
        gotoxy(x + 1, y + 1);
        putch(ch);
        *value = ch;
        return Typed::BYTE;
    }
    const int hi = hexval(ch);
    if (hi < 0) {
        bell();
        return Typed::IGNORED;
    }
    HalfByte shown(ch);
    for (;;) {
        const int d = vgetc() & 0xFF;
        if (d == 27) return Typed::ENDED;
        const int lo = hexval(d);
        if (lo >= 0) {
            rec.put(d);
            putch(d);
            *value = hi * 16 + lo;
            return Typed::BYTE;
        }
        bell();
    }
}

} // namespace

// Input mode for i, a (insert), A (append), R (replace) and r (replace one
// byte, count times).  Keys are read until Escape, or until r has its byte
// or the buffer cannot grow.  R past the last byte takes no more bytes (the
// bell) and waits for Escape.  The count (precount)
// repeats what was typed.  The bytes go in through the change door, whose
// record grows with them.  Returns the number of bytes in the undo record
// (undo_count); 0 means nothing to undo.  Input
// refused at its start (the bell, nothing changed) leaves the record of the
// previous change as it is and returns its count, so that u still takes
// that change back.
//
// While bytes are stored, current is the byte to be typed next and
// curpos = current - 1 the last one entered; enlarge relies on that.
pos_t edit(int kind) {
    const pos_t c = precount < 1 ? 1 : precount;
    if (!input_begins(kind, c)) return undo_count;
    const bool ins = kind == 'i' || kind == 'a';
    const bool app = kind == 'A';
    // The record follows the bytes stored: a message that waits inside the
    // input ("Out of memory" on a narrow screen) can be interrupted, and the
    // record then describes exactly the bytes typed so far.
    if (!change_input_start(ins ? CHG_INSERT : app ? CHG_APPEND : CHG_OVERWRITE, current)) return 0;
    curpos = current - 1;
    Record rec;
    bool half = false;  // Escape came in place of a second hex digit
    bool short_of_memory = false;  // the input ended on "Out of memory": the message stays

    for (;;) {
        const int k = vgetc();
        if (k == 27) break;
        // Replace input that has reached the last byte stays in input:
        // there is no byte left to replace, so a byte typed now rings the
        // bell (and is not recorded) rather than ending the input and
        // running the rest of the typing as commands.  Tab and Backspace
        // still work; Escape ends the input.
        if (kind == 'R' && current >= maxpos && (k & 0xFF) != 0 && (k & 0xFF) != 9 && (k & 0xFF) != 8) {
            bell();
            continue;
        }
        int value = 0;
        const Typed t = typed_key(k, rec, &value);
        if (t == Typed::IGNORED) continue;
        if (t == Typed::ENDED) {
            half = true;
            break;
        }

        // Store the byte (the door gives a full buffer room first).
        const ChangeResult stored = change_input_byte(static_cast<uint8_t>(value));
        if (stored == CH_REFUSED) {
            lineout();  // the typed digits or character go from the screen
            short_of_memory = true;
            break;
        }
        curpos = current;
        ++current;
        if (stored == CH_UNRECORDED) {
            if (ins)
                repaint();
            else
                lineout();
            return 0;
        }
        cur_forw(0);
        statpos();
        if (ins)
            repaint();
        else
            lineout();
        looks_follow();  // the underline moves on with the cursor
        setcur();
        if (filesize > memsize - 2 && enlarge(100)) {
            short_of_memory = true;
            break;
        }
        if (kind == 'r') break;
    }

    rec.put(27);
    if (half) {
        lineout();
    } else if (c >= 2 && undo_count > 0 && !repeat_input(kind, c)) {
        return undo_count;
    }
    cur_back();
    setcur();
    if (!short_of_memory) smsg("");
    return undo_count;
}

// ===========================================================================
// Deletion and the data-line dialogue
// ===========================================================================

// Removes the n bytes from pos on into the undo record and the yank buffer.
// Returns 0 when they were removed, 1 (after the bell or a message) when not.
// Once the bytes are kept the move is made whole, interrupt or not.
int do_delete(pos_t n, pos_t pos) {
    const ChangeResult r = change_remove(pos, n, CHG_DELETE);
    if (r == CH_OUTSIDE) bell();
    if (r == CH_STOPPED) interrupted();
    if (r != CH_DONE) return 1;
    pos_t target = pos;
    if (pos == maxpos && pos != 0) {
        target = pos - 1;
        cur_back();
    }
    setpage(target);
    repaint();
    return 0;
}

// Removes the n bytes before pos; the cursor stays on the byte at pos, which
// moves down by n.  A pos past the end of the buffer has no bytes right
// before it and is refused like a count reaching past the start.
void do_back(pos_t n, pos_t pos) {
    const ChangeResult r = change_remove(pos - n, n, CHG_BACKDELETE);
    if (r == CH_OUTSIDE) bell();
    if (r == CH_STOPPED) interrupted();
    if (r != CH_DONE) return;
    setpage(pos - n);
    repaint();
}

namespace {

// The collection block of the dialogue: grows by 1024 bytes when full.
struct Block {
    uint8_t* data = nullptr;
    pos_t count = 0;
    pos_t cap = 0;
    ~Block() { std::free(data); }
    bool grow() {
        if (cap > MAXPOS - 1024) return false;
        void* p = std::realloc(data, static_cast<size_t>(cap) + 1024);
        if (!p) return false;
        data = static_cast<uint8_t*>(p);
        cap += 1024;
        return true;
    }
    bool put(int b) {
        if (count == cap && !grow()) return false;
        data[count++] = static_cast<uint8_t>(b);
        return true;
    }
};

// One number of a data line in the given base: white space passed over, an
// optional sign, in base 16 an optional 0x; at least one digit.  Returns
// false when there is no number at s.  Large values saturate.
bool read_number(const char*& s, int base, long& value) {
    const char* p = s;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hexval(p[2]) >= 0) p += 2;
    long v = 0;
    int digits = 0;
    for (;; ++p, ++digits) {
        int d = hexval(*p);
        if (d < 0 || d >= base) break;
        if (v < 100000) v = v * base + d;
    }
    if (!digits) return false;
    value = neg ? -v : v;
    s = p;
    return true;
}

enum LineResult { LINE_OK, LINE_INVALID, LINE_NOMEM, LINE_REFUSED };

// The numbers of a data line of a value type, one per word, onto the
// block; LINE_REFUSED after the message naming a bad one.
LineResult convert_typed(const char* line, const ValueType& type, Block& out) {
    for (const char* p = line;;) {
        while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
        if (!*p) return LINE_OK;
        const char* word = p;
        while (*p && !(*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
        uint8_t bytes[8];
        const int n = value_number(type, word, static_cast<size_t>(p - word), bytes);
        if (n < 0) return LINE_REFUSED;
        for (int i = 0; i < n; ++i)
            if (!out.put(bytes[i])) return LINE_NOMEM;
    }
}

// Converts one data line by the format (base 0 is ascii, -1 the value
// type) onto the block.
LineResult convert_line(const char* line, int base, const ValueType& type, Block& out) {
    if (base < 0) return convert_typed(line, type, out);
    if (base == 0) {
        for (const char* p = line; *p; ++p) {
            int b = static_cast<unsigned char>(*p);
            if (b == '\\') {
                switch (p[1]) {
                case '0': b = 0; ++p; break;
                case '\\': b = '\\'; ++p; break;
                case 'n': b = 10; ++p; break;
                case 'r': b = 13; ++p; break;
                case 't': b = 9; ++p; break;
                default: break;  // a lone backslash stands for itself
                }
            }
            if (!out.put(b)) return LINE_NOMEM;
        }
        return LINE_OK;
    }
    const char* p = line;
    for (;;) {
        while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
        if (!*p) return LINE_OK;
        long v;
        if (!read_number(p, base, v) || v < 0 || v > 255) return LINE_INVALID;
        if (!out.put(static_cast<int>(v))) return LINE_NOMEM;
    }
}

// The collected bytes overwrite from pos (kind CHG_OVERWRITE), go in after
// pos (CHG_INSERT), or are appended, through the change door.
void put_block(pos_t pos, int kind, const Block& data) {
    if (kind == CHG_OVERWRITE) {
        do_over(pos, data.count, data.data);
    } else if (kind == CHG_INSERT) {
        do_put(pos, data.count, data.data);
    } else {
        // The record keeps the bytes appended; the cursor ends on the last.
        pos_t done = 0;
        const ChangeResult r = change_append(data.count, data.data, true, &done);
        if (r == CH_DONE || r == CH_STOPPED) setpage(filesize > 0 ? filesize - 1 : 0);
        if (r == CH_STOPPED) interrupted();
        repaint();
    }
}

} // namespace

// The data-line dialogue of the change (kind 1), insert (4) and append (32)
// commands: lines are read on the message line in the format named by a
// leading part of ascii, binary, octal, decimal or hexadecimal, or by a
// value type (u32, i16be, f64: one number of the type per word), up to a
// line holding a lone full stop, and the collected bytes overwrite from
// pos, go in after pos, or are appended.  With values (a value type's
// numbers, the one-line form ":c u32 1700000000") no line is read: the
// values are the data.
void do_ins_chg(pos_t pos, const char* format, int kind, const char* values) {
    static const char* const names[] = {"ascii", "binary", "octal", "decimal", "hexadecimal"};
    static const int bases[] = {0, 2, 8, 10, 16};
    if (kind == CHG_OVERWRITE && current >= maxpos) {
        bell();
        return;
    }
    // An insert or an append cannot be made on a device.  Typed at the
    // keyboard it is refused at once; the data lines of a script or of
    // batch input are read up to the "." first, so that none of them runs
    // as a command, and then it is refused.
    const bool fixed = kind != CHG_OVERWRITE && buffer_on_device();
    if (fixed && !script_active && !batch_mode()) {
        refuse_size_change();
        return;
    }
    int base = -2;
    size_t len = format ? strlen(format) : 0;
    for (int i = 0; i < 5 && base < -1; ++i)
        if (len >= 1 && len <= strlen(names[i]) && strncmp(format, names[i], len) == 0)
            base = bases[i];
    ValueType type;
    if (base < -1 && len && value_type(format, len, &type)) base = -1;
    if (base < -1) {
        emsg("No such option");
        return;
    }
    if (values) {
        if (fixed) {
            refuse_size_change();
            return;
        }
        IntrRoute route;  // the interrupt key stops the copy of the bytes
        Block data;
        const LineResult r = convert_line(values, base, type, data);
        if (r == LINE_NOMEM) emsg("Out of memory");
        if (r == LINE_OK && data.count > 0) put_block(pos, kind, data);
        return;
    }
    // The interrupt key ends the dialogue at a line (also between the lines
    // of a script) with nothing changed, or stops the copy of the bytes.
    IntrRoute route;
    putch(10);
    int got = getcmdstr(cmdstr, 0);
    if (got == 1) {
        repaint();
        return;
    }
    Block data;
    if (!data.grow()) {
        repaint();
        emsg("Out of memory");
        return;
    }
    // A refused line (longer than the limit, refused by getcmdstr; a value
    // that is not one; no memory for it) is reported when it is read, and
    // the lines after it are still read up to the ".", so that none of them
    // runs as a command; then nothing is changed.
    bool refused = false;
    for (;;) {
        if (got == 2) {
            refused = true;
        } else if (strcmp(cmdstr, ".") == 0) {
            break;
        } else if (!refused) {
            LineResult r = convert_line(cmdstr, base, type, data);
            if (r == LINE_INVALID || r == LINE_NOMEM) emsg(r == LINE_INVALID ? "Invalid value" : "Out of memory");
            refused = r != LINE_OK;
        }
        check_intr();
        putch(10);
        got = getcmdstr(cmdstr, 0);
        if (got == 1) {
            repaint();
            return;
        }
    }
    if (fixed) {
        repaint();
        refuse_size_change();
        return;
    }
    if (refused) {
        repaint();
        emsg("Nothing changed@(a data line was refused)");
        return;
    }
    if (data.count == 0) {
        repaint();
        return;
    }
    put_block(pos, kind, data);
}

// ===========================================================================
// Marks and the module's state
// ===========================================================================

// Sets mark c (a..z) to pos while the cursor is on a byte of the buffer.
void do_mark(int c, pos_t pos) {
    if (c >= 'a' && c <= 'z' && current < maxpos) markbuf[c - 'a'] = pos;
}

void show_half_byte() {
    if (half_digit == 0) return;
    gotoxy(x + 1, y + 1);
    putch(half_digit);
    putch(' ');
    gotoxy(x + 2, y + 1);
}

void edit_reset() {
    half_digit = 0;
    kbuf[0] = 0;
    qpos = -1;
    replay_from = replay_to = 0;
    arg_end = 0;
    last_ft = 0;
    last_ft_byte = 0;
}

} // namespace mox
