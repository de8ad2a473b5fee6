// mox.cpp - MOX: start-up, visual-mode key loop, change commands, undo,
// operator ranges; owns the editor state.
//
// This module defines the editor's shared state (the file buffer and its
// size, the cursor and page positions, the count and the repeat record, the
// yank buffer, the single-level undo record, the marks and the file list)
// and puts it back to its start-up values in mox_reset.
//
// mox_main is the program's entry: it reads the program name and the
// arguments, takes the terminal, computes the screen geometry, loads the
// first file, runs the start-up scripts and then runs visual_loop for the
// rest of the program's life.  The program leaves only by an ExitRequest
// (quit, usage, the end of the terminal), which mox_main catches.  The
// screen's layout is GEOMETRY's (geometry.cpp): start-up asks it once, and
// each pass of the key loop lets the address column follow the file's size.
//
// visual_loop runs one pass per command: it derives the cursor byte from
// the screen cursor, refreshes the position display, reads a count and a
// command key and looks the key up in the key table `keytab`.  The motions
// that work on the screen cursor (x, y, loc, pagepos) are done here; the
// others call the operations of their modules.  The commands that move
// bytes within the file are gated behind the memmove option.  An interrupt
// (Ctrl-C during one of the interruptible waits) is thrown by jmpproc and
// caught at the top of the pass, abandoning the command.
//
// The change commands of this module (~ D o p P) make their changes
// through the change door (change.cpp), which keeps the undo record; they
// choose the bytes, and put the cursor and draw the page after.  do_undo has
// the door take the change back or apply it again, and shows where.
#include "mox.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace mox {

// ---------------------------------------------------------------------------
// The editor state
// ---------------------------------------------------------------------------

uint8_t* mem{};
pos_t memsize{};
pos_t filesize{};
pos_t maxpos{};
pos_t current{};
pos_t pagepos{};
pos_t curpos{};
pos_t last_motion{};
pos_t current_start{};
pos_t markbuf[26] = {NOPOS, NOPOS, NOPOS, NOPOS, NOPOS, NOPOS, NOPOS, NOPOS, NOPOS,
                      NOPOS, NOPOS, NOPOS, NOPOS, NOPOS, NOPOS, NOPOS, NOPOS, NOPOS,
                      NOPOS, NOPOS, NOPOS, NOPOS, NOPOS, NOPOS, NOPOS, NOPOS};
int x{};
int y{};
int loc{};
int Anzahl{};
// The hex area is 3 * Anzahl cells wide, and one blank more between two
// groups of group_bytes bytes.
int Anzahl3{};
// The group option's bytes per group, or fewer on a console too narrow for
// it; Anzahl is a multiple of it.  set_geometry and fit_columns set it.
int group_bytes{1};
// Set under the option swap with endian=little and groups (set_geometry,
// fit_columns).
bool swap_shown{};
int AnzAdd{};
int maxx{};
int maxy{};
int screen{};
int status{};
char addr_form[15]{};
pos_t precount{-1};
char numarr[64]{};
int arrnum{};
char rep_buf[1024]{};
std::string name{};
bool has_name{};
std::vector<std::string> files{};
int numfiles{};
int curfile{};
char progname[15]{};
char string[255]{};
char cmdstr[256]{};
char searchstr[255]{};
const char* nobytes = "No bytes@in the buffer";
pos_t scrollsize{};
int statflag{1};

namespace {

constexpr const char* ADDR_FORM = "%08lX  ";
constexpr int MAX_COUNT_DIGITS = 63;     // numarr holds 63 digits and its NUL
constexpr int QUEUE_ROOM = 1023;         // characters the keystroke queue holds

// Options of the command line that start-up acts on after the geometry.
std::string script_arg;                  // -f script (empty: none)
bool diff_asked = false;                 // -d: compare the two files named (batch use)

// Set by a command that wants the cursor row redrawn after it.
bool redraw = false;


// The count, replaced by 1 when below 1.
pos_t count1() {
    if (precount < 1) precount = 1;
    return precount;
}

// The column of the first byte in the cursor's area and the last column of
// the text area.
int first_col() { return area_col(0); }
int last_text_col() { return text_col(Anzahl - 1); }

int32_t option(int row) { return params[row].value; }

// Writes the repeat record "<count><key>".
void record(int key) {
    std::snprintf(rep_buf, sizeof rep_buf, "%ld%c", static_cast<long>(precount), key);
}

// Appends one key's character to the repeat record (keys without a
// character code cannot be replayed and are left out).
void record_add(int key) {
    size_t n = std::strlen(rep_buf);
    if ((key & 0xFF) == 0 || n + 1 >= sizeof rep_buf) return;
    rep_buf[n] = static_cast<char>(key & 0xFF);
    rep_buf[n + 1] = 0;
}

// Reads count digits into numarr and returns the first key that is not a
// digit.  *value is the number typed, held at MAXPOS, or
// -1 when no digit was typed.  Digits beyond the 63 that numarr holds still
// count but are not kept.
int read_count(pos_t* value) {
    int64_t v = 0;
    bool any = false;
    arrnum = 0;
    int k;
    while ((k = vgetc()) >= '0' && k <= '9') {
        any = true;
        if (arrnum < MAX_COUNT_DIGITS) numarr[arrnum++] = static_cast<char>(k);
        v = v > (MAXPOS - (k - '0')) / 10 ? MAXPOS : v * 10 + (k - '0');
    }
    numarr[arrnum] = 0;
    arrnum = 0;
    *value = any ? static_cast<pos_t>(v) : -1;
    return k;
}

// ---------------------------------------------------------------------------
// Motions carried out on the screen cursor
// ---------------------------------------------------------------------------

// h and l walk a row's cells in memory order: the hex cells of its bytes
// 0 .. Anzahl - 1, then their characters, so that l goes from the last hex
// byte onto the first character.  In groups shown swapped the next byte in
// memory may stand to the left on the screen; the step follows the bytes.
// The cursor's step in that walk: 0 .. 2 * Anzahl - 1.
int row_step() { return (loc ? Anzahl : 0) + xpos(); }

// Puts the cursor on step k of the walk.
void to_row_step(int k) {
    loc = k >= Anzahl ? 1 : 0;
    x = area_col(loc ? k - Anzahl : k);
}

// One step left; false when the cursor is already at the start of its row.
bool step_left() {
    const int k = row_step();
    if (k <= 0) return false;
    to_row_step(k - 1);
    return true;
}

// One step right; from the last hex byte onto the first text column.
bool step_right() {
    const int k = row_step();
    if (k >= 2 * Anzahl - 1) return false;
    to_row_step(k + 1);
    return true;
}

void mv_left(int) {
    count1();
    do {
        if (!step_left()) break;
    } while (--precount > 0);
}

void mv_right(int) {
    count1();
    do {
        if (!step_right()) break;
    } while (--precount > 0);
}

// k: a row up, scrolling back at the top row.  A scroll that cannot move
// the page (it rings at the start of the file) ends the repetition.  The
// count's rows are taken at once, the page drawn once: a large count over a
// large file costs no more than a small one.
void mv_up(int) {
    int64_t n = count1();
    const int within = static_cast<int>(std::min<int64_t>(n, y));
    y -= within;
    n -= within;
    if (n == 0) return;
    const int64_t rows = std::min<int64_t>(n, pagepos / Anzahl);
    pagepos -= static_cast<pos_t>(rows * Anzahl);
    if (rows < n) bell();
    repaint();
}

// j: a row down, scrolling forward at the bottom row; ends silently when the
// next row would start beyond the end of the file.  Like k, the rows of the
// count are taken at once.
void mv_down(int) {
    const int64_t row_start = pagepos + static_cast<int64_t>(y) * Anzahl;
    const int64_t rows = std::min<int64_t>(count1(), std::max<int64_t>(0, (maxpos - row_start) / Anzahl));
    const int64_t target = y + rows;
    if (target <= maxy - 1) {
        y = static_cast<int>(target);
        return;
    }
    pagepos += static_cast<pos_t>((target - (maxy - 1)) * Anzahl);
    y = maxy - 1;
    repaint();
}

void mv_return(int key) {
    x = first_col();
    mv_down(key);
}

void mv_rowstart(int) {
    loc = 0;
    x = hex_col(0);
}

void mv_rowend(int) {
    x = last_text_col();
    loc = 1;
}

// |: to column c of the row in the cursor's area, that is its byte c - 1
// (in memory order, also in groups shown swapped).  A column past the text
// area acts as $; in the hex area a count beyond the bytes of a row whose
// hex cell, were the row that long, would not reach past the text area
// stops on the row's last byte, so that the cursor never leaves its area
// behind loc's back.
void mv_column(int key) {
    int64_t c = precount;
    if (c < 1) return;
    if (loc) {
        const int64_t col = text_col(0) + c - 1;
        if (col > last_text_col())
            mv_rowend(key);
        else
            x = static_cast<int>(col);
        return;
    }
    if (c <= Anzahl) {
        x = hex_col(static_cast<int>(c - 1));
        return;
    }
    // Where the hex cell of byte c - 1 would stand in a longer row.
    const int64_t cell = AnzAdd + 3 * (c - 1) + (group_bytes > 1 ? (c - 1) / group_bytes : 0);
    if (cell > last_text_col())
        mv_rowend(key);
    else
        x = hex_col(Anzahl - 1);
}

// True when the rows from pagepos on do not fill the page.
bool screen_not_full() { return pagepos + static_cast<int64_t>(screen) > maxpos; }

void mv_top(int) {
    if (precount > 0) {
        int64_t row = static_cast<int64_t>(precount) - 1;
        if (row > maxy - 1) {
            scrolldown(row - (maxy - 1));
            row = maxy - 1;
        }
        y = static_cast<int>(row);
    } else {
        y = 0;
    }
    x = first_col();
}

// L: to the count-th row from the bottom of the page (or of the rows that
// hold bytes, when the page is not full).
void mv_bottom(int) {
    count1();
    int64_t r = maxy - 1;
    if (screen_not_full()) r = (maxpos - pagepos) / Anzahl;
    if (r + 1 >= precount) y = static_cast<int>(r + 1 - precount);
    x = first_col();
}

// M: the middle row of the page, or of the rows that hold bytes when the
// page is not full.  A page that starts past the end (a jump to a position
// beyond it, or a scroll, can leave it there) holds none: the top row.
void mv_middle(int) {
    if (screen_not_full()) {
        int64_t rows = (static_cast<int64_t>(maxpos) - pagepos) / Anzahl;
        y = rows > 0 ? static_cast<int>(rows / 2) : 0;
    } else {
        y = maxy / 2;
    }
    x = first_col();
}

// ^F: a page forward, the cursor keeping its place on the screen (or the
// last byte, when its place lies beyond the end).
void pg_forw(int) {
    if (screen_not_full()) return;
    pagepos += screen;
    current += screen;
    if (current >= filesize) setpage(filesize - 1);
    repaint();
}

void pg_back(int) {
    pagepos = pagepos - screen < 0 ? 0 : pagepos - screen;
    repaint();
}

void scroll_forw(int) {
    if (precount >= 2) scrollsize = precount;
    scrolldown(scrollsize);
}

void scroll_back(int) {
    if (precount >= 2) scrollsize = precount;
    scrollup(scrollsize);
}

void line_forw(int) {
    if (y > 0) --y;
    scrolldown(1);
}

void line_back(int) {
    if (y < maxy - 1) ++y;
    scrollup(1);
}

// G: to the address c as displayed (with the offset option), or to the
// last byte without a count.
void goto_count(int) {
    last_motion = current;
    if (precount < 0) {
        setpage(filesize > 0 ? filesize - 1 : 0);
        return;
    }
    int64_t off = option(P_OFFSET);
    int64_t c = precount;
    if (c < off || c - off > static_cast<int64_t>(filesize) - 1) {
        bell();
        return;
    }
    setpage(static_cast<pos_t>(c - off));
}

// g: the Goto prompt for an address as displayed: an expression of the
// command addresses whose bare numbers are hex (1C+4 is 0x20; 0n before a
// decimal one).  Anything after the address is refused.
void goto_prompt(int) {
    last_motion = current;
    msg("Goto Hex Address: ");
    if (getcmdstr(cmdstr, 19) != 0) return;
    int64_t off = option(P_OFFSET);
    const char* p = cmdstr;
    const int flag = addr_flag;
    // A leading sign counts from the displayed address 0.
    const pos_t at = calc_addr(&p, static_cast<pos_t>(-off), 16);
    const bool read = addr_flag != flag;
    addr_flag = flag;
    if (!read || at == NOPOS) return; // no address: nothing; a failure: its message
    if (*p) {
        emsg("Extra chars|Extra characters after the address");
        return;
    }
    const int64_t addr = int64_t{at} + off;
    if (addr < off) return;
    if (addr - off < filesize) {
        setpage(static_cast<pos_t>(addr - off));
    } else if (filesize > 0) {
        std::snprintf(string, sizeof string, "Max. address of current file : %06lX", shown_addr(filesize - 1));
        emsg(string);
    }
}

void set_mark(int) { do_mark(vgetc(), current); }

// ` and ': the jump back to last_motion (typed twice) or to a mark; `
// lands in the hex area, ' in the text area.
void jump_mark(int key) {
    if ((key == '`' && loc == 1) || (key == '\'' && loc == 0)) toggle();
    int k = vgetc();
    if (k == '`' || k == '\'') {
        pos_t target = last_motion;
        last_motion = current;
        setpage(target);
    } else if (k >= 'a' && k <= 'z' && markbuf[k - 'a'] != NOPOS) {
        setpage(markbuf[k - 'a']);
    } else if ((k == '<' || k == '>') && sel_mark(k) != NOPOS) {
        setpage(sel_mark(k));
    } else {
        bell();
    }
}

// ---------------------------------------------------------------------------
// Commands handed to other modules
// ---------------------------------------------------------------------------

void cmd_z(int) { do_z(vgetc()); }
void cmd_toggle(int) { toggle(); }
void cmd_redraw(int) { new_screen(); }

void cmd_fileinfo(int) {
    fileinfo(has_name ? name.c_str() : nullptr);
    statflag = 0; // leave the message standing for the next pass
}

void cmd_help(int) { show_help(); }

// ^Z: the editor stops as programs do at the terminal's suspend key (the
// terminal given back, the shell's job control in charge) and, continued,
// draws the whole screen anew.  The terminal's own suspend character is
// switched off so that ^Z can be typed as a byte in input mode; here it is
// a command.  In batch use it does nothing.
void cmd_suspend(int) {
    if (batch_mode()) return;
    if (backend_stop() != 0) {
        emsg("Cannot suspend@- SIGTSTP is ignored");
        return;
    }
    new_screen();
}

void cmd_search(int key) {
    clearstr();
    putch(key);
    if (getcmdstr(searchstr, 1) != 0) return;
    last_motion = current;
    if (searching(key, searchstr, current, maxpos - 1, option(P_WRAPSCAN)) != NOPOS) match_show(key, current);
}

void cmd_search_again(int key) {
    last_motion = current;
    if (searching(key, "", current, maxpos - 1, option(P_WRAPSCAN)) != NOPOS) match_show(key, current);
}

// The bytes * looks for without a count: in the hex area the group the
// cursor byte is in (the byte itself without groups), in the text area the
// run of printable bytes around it (the byte itself when it is none).  At
// most `most` bytes are taken on either side of the cursor.
void star_bytes(pos_t most, pos_t* from, pos_t* n) {
    if (loc == 0) {
        const pos_t row = pagepos + static_cast<pos_t>(y) * Anzahl;
        *from = row + xpos() / group_bytes * group_bytes;
        *n = std::min<pos_t>(group_bytes, maxpos - *from);
        return;
    }
    auto printable = [](uint8_t b) { return b >= 0x20 && b <= 0x7E; };
    pos_t first = current, end = current + 1;
    if (printable(mem[current])) {
        while (first > 0 && current - first < most && printable(mem[first - 1])) --first;
        while (end < maxpos && end - current < most && printable(mem[end])) ++end;
    }
    *from = first;
    *n = end - first;
}

// *: the next match of the bytes under the cursor, forward, as a hex
// pattern that n and N repeat: the count's bytes from the cursor (on a
// selection its bytes, which it hands over as the count), else star_bytes.
// The cursor keeps its area.  More bytes than a pattern holds are refused
// by its compiler.
void cmd_star(int) {
    if (current >= maxpos) {
        bell();
        return;
    }
    constexpr pos_t MOST = 1024;  // past what a compiled pattern holds
    pos_t from = current, n;
    if (precount >= 1) n = std::min<pos_t>({precount, maxpos - current, MOST});
    else star_bytes(MOST, &from, &n);
    std::string text;
    for (pos_t i = 0; i < n; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", mem[from + i]);
        text += pair;
    }
    if (hex_comp(search_pat, text.c_str())) return;
    have_pattern = 1;
    search_dir = 0;
    search_key[0] = '\\';
    search_key[1] = 0;
    last_motion = current;
    if (searching('n', "", from, maxpos - 1, option(P_WRAPSCAN)) != NOPOS) match_show('n', from);
}

// w and W go to the text area, also when no word follows; only after the
// scan, so that an interrupted one leaves the cursor where it was.
void cmd_word_forw(int key) {
    pos_t p = wordsearch(current, key);
    loc = 1;
    if (p != NOPOS) setpage(p);
}

void cmd_word_back(int key) {
    pos_t p = backsearch(current, key);
    if (p != NOPOS) setpage(p);
}

void cmd_word_end(int) {
    pos_t p = end_word(current);
    if (p != NOPOS) setpage(p);
}

void cmd_find(int key) { do_ft(key, 0); }
void cmd_find_same(int) { do_ft(0, 0); }
void cmd_find_opposite(int) { do_ft(-1, 0); }

void cmd_colon(int) {
    clearstr();
    putch(':');
    if (getcmdstr(cmdstr, 1) == 0 && cmdstr[0]) docmdline(cmdstr);
}

void cmd_undo(int) { hist_undo_toggle(undo_shown); }
void cmd_undo_back(int) { hist_back(undo_shown); }
void cmd_redo(int) { hist_forward(undo_shown); }

// v: a selection from the cursor byte (the count: of that many bytes).
void cmd_visual(int) { sel_start(precount); }

void cmd_repeat(int) {
    if (rep_buf[0] == 0)
        bell();
    else
        stuffin(rep_buf);
}

void cmd_zz(int) {
    if (vgetc() == 'Z')
        do_exit();
    else
        bell();
}

// ---------------------------------------------------------------------------
// Change commands
// ---------------------------------------------------------------------------

void cmd_tilde(int key) {
    count1();
    record(key);
    do_tilde(precount);
    redraw = true;
}

void cmd_trunc(int key) {
    count1();
    record(key);
    trunc_cur();
}

void cmd_over(int key) {
    count1();
    record(key);
    do_over(current, yanked, yank_buf);
}

// P: append the yank buffer at the end of the file; the cursor ends on
// the last byte appended.  The repeat record is written once the undo
// record is had (also when the buffer then cannot grow).  The interrupt key
// stops the copy: the bytes copied so far are the append.
void cmd_append(int key) {
    count1();
    pos_t done = 0;
    const ChangeResult r = change_append(yanked, yank_buf, false, &done);
    if (r == CH_EMPTY) emsg(nobytes);
    if (r != CH_DONE && r != CH_STOPPED && r != CH_NO_ROOM) return;
    record(key);
    if (r == CH_NO_ROOM) return;
    setpage(filesize > 0 ? filesize - 1 : 0);
    if (r == CH_STOPPED) interrupted();
    repaint();
}

void cmd_replace(int key) {
    count1();
    if (filesize == 0) return;
    record(key);
    edit(key);
    redraw = true;
}

// A: append input after the last byte.
void cmd_append_input(int key) {
    count1();
    smsg("APPEND MODE");
    record(key);
    if (filesize > 0) {
        setpage(filesize - 1);
        current = filesize - 1;
        cur_forw(0);
    } else {
        setpage(0);
    }
    current = filesize;
    setcur();
    edit('A');
}

// True when the extent n of an operator lies inside the file: n bytes from
// the cursor, or -n bytes before it.  A cursor resting past the last byte
// has no bytes before it that all belong to the file.
bool extent_in_file(pos_t n) {
    if (n > 0) return static_cast<int64_t>(current) + n <= maxpos;
    if (n < 0) return current <= maxpos && static_cast<int64_t>(current) + n >= 0;
    return false;
}

void cmd_yank(int) {
    count1();
    pos_t n = range('y');
    if (n == 0) return;
    if (!extent_in_file(n)) {
        bell();
        return;
    }
    pos_t from = n > 0 ? current : current + n;
    pos_t len = n > 0 ? n : -n;
    yank_range(from, len);
}

// Deletes the extent n of an operator (forward from the cursor or backward
// before it).  Returns the position where the deleted bytes were.
pos_t delete_extent(pos_t n) {
    if (n > 0) {
        do_delete(n, current);
        return current;
    }
    if (n < 0) {
        pos_t before = filesize;
        do_back(-n, current);
        return filesize < before ? current + n : current;
    }
    return current;
}

// Starts insert input at position start, after s or c has deleted the bytes
// there.  When the deletion took the last bytes of the file, start is the
// end of the file and the input appends there (as after a).
void insert_at(pos_t start) {
    hist_part();  // the deletion and the input are taken back together
    precount = 1;
    current = start;
    setpage(start);
    edit(start == maxpos && filesize > 0 ? 'a' : 'i');
    redraw = true;
}

void cmd_delete_op(int) {
    count1();
    delete_extent(range('d'));
}

// c: as d, then insert input.  The input's keys extend the operator's
// repeat record; a motion that cannot be replayed has emptied it, and the
// typed keys must then not become a record of their own: '.' would run
// the typed text as commands (and a typed '.' would repeat itself without
// end).
void cmd_change_op(int) {
    count1();
    pos_t n = range('c');
    const bool replayable = rep_buf[0] != 0;
    insert_at(delete_extent(n));
    if (!replayable) rep_buf[0] = 0;
}

void cmd_insert(int key) {
    record(key);
    edit('i');
    redraw = true;
}

void cmd_append_after(int key) {
    if (cur_forw(1) != 0) return;
    ++current;
    record(key);
    edit('a');
    redraw = true;
}

void cmd_insert_start(int key) {
    record(key);
    current = 0;
    setpage(0);
    repaint();
    edit('i');
    redraw = true;
}

void cmd_subst(int key) {
    record(key);
    if (do_delete(precount, current) != 0) return;
    insert_at(current);
}

void cmd_delete(int key) {
    record(key);
    do_delete(precount, current);
}

void cmd_backdelete(int key) {
    record(key);
    do_back(precount, current);
}

void cmd_put(int key) {
    record(key);
    do_put(current, yanked, yank_buf);
}

// ---------------------------------------------------------------------------
// The key table
// ---------------------------------------------------------------------------

// How a key of the table is carried out.
enum Gate {
    ALWAYS,        // whatever the memmove option
    MOVES,         // moves bytes: only under memmove; else "Command disabled" and the bell
    MOVES_QUIET,   // moves bytes: only under memmove; else the bell alone
};

struct KeyCmd {
    int key;
    void (*run)(int key);
    Gate gate;
};

constexpr int ctrl(char c) { return c & 0x1F; }

const KeyCmd keytab[] = {
    // Motions on the screen cursor.
    {'h', mv_left, ALWAYS},           {ctrl('H'), mv_left, ALWAYS},
    {K_BS, mv_left, ALWAYS},          {K_LEFT, mv_left, ALWAYS},
    {'l', mv_right, ALWAYS},          {' ', mv_right, ALWAYS},
    {K_RIGHT, mv_right, ALWAYS},
    {'k', mv_up, ALWAYS},             {'-', mv_up, ALWAYS},
    {K_UP, mv_up, ALWAYS},
    {'j', mv_down, ALWAYS},           {ctrl('J'), mv_down, ALWAYS},
    {ctrl('N'), mv_down, ALWAYS},     {K_DOWN, mv_down, ALWAYS},
    {ctrl('M'), mv_return, ALWAYS},   {'+', mv_return, ALWAYS},
    {'^', mv_rowstart, ALWAYS},       {'$', mv_rowend, ALWAYS},
    {'|', mv_column, ALWAYS},
    {'H', mv_top, ALWAYS},            {K_HOME, mv_top, ALWAYS},
    {'L', mv_bottom, ALWAYS},         {K_END, mv_bottom, ALWAYS},
    {'M', mv_middle, ALWAYS},
    {ctrl('F'), pg_forw, ALWAYS},     {K_PGDN, pg_forw, ALWAYS},
    {ctrl('B'), pg_back, ALWAYS},     {K_PGUP, pg_back, ALWAYS},
    {ctrl('D'), scroll_forw, ALWAYS}, {ctrl('U'), scroll_back, ALWAYS},
    {ctrl('E'), line_forw, ALWAYS},   {ctrl('Y'), line_back, ALWAYS},
    {'G', goto_count, ALWAYS},        {'g', goto_prompt, ALWAYS},
    {'m', set_mark, ALWAYS},
    {'`', jump_mark, ALWAYS},         {'\'', jump_mark, ALWAYS},
    // Screen, searches, finds, word motions, the command line.
    {'z', cmd_z, ALWAYS},             {ctrl('I'), cmd_toggle, ALWAYS},
    {ctrl('L'), cmd_redraw, ALWAYS},  {ctrl('G'), cmd_fileinfo, ALWAYS},
    {K_F1, cmd_help, ALWAYS},         {ctrl('Z'), cmd_suspend, ALWAYS},
    {'/', cmd_search, ALWAYS},        {'?', cmd_search, ALWAYS},
    {'\\', cmd_search, ALWAYS},       {'#', cmd_search, ALWAYS},
    {'n', cmd_search_again, ALWAYS},  {'N', cmd_search_again, ALWAYS},
    {'*', cmd_star, ALWAYS},
    {'w', cmd_word_forw, ALWAYS},     {'W', cmd_word_forw, ALWAYS},
    {'b', cmd_word_back, ALWAYS},     {'B', cmd_word_back, ALWAYS},
    {'e', cmd_word_end, ALWAYS},
    {'f', cmd_find, ALWAYS},          {'F', cmd_find, ALWAYS},
    {'t', cmd_find, ALWAYS},          {'T', cmd_find, ALWAYS},
    {';', cmd_find_same, ALWAYS},     {',', cmd_find_opposite, ALWAYS},
    {':', cmd_colon, ALWAYS},         {'v', cmd_visual, ALWAYS},
    // Changes that keep the bytes in place, undo, repeat, leaving.
    {'~', cmd_tilde, ALWAYS},         {'D', cmd_trunc, ALWAYS},
    {'o', cmd_over, ALWAYS},          {'P', cmd_append, ALWAYS},
    {'r', cmd_replace, ALWAYS},       {'R', cmd_replace, ALWAYS},
    {'A', cmd_append_input, ALWAYS},  {'y', cmd_yank, ALWAYS},
    {'u', cmd_undo, ALWAYS},          {'.', cmd_repeat, ALWAYS},
    {'U', cmd_undo_back, ALWAYS},     {ctrl('R'), cmd_redo, ALWAYS},
    {'Z', cmd_zz, ALWAYS},
    // Commands that move bytes within the file.
    {'i', cmd_insert, MOVES},         {'a', cmd_append_after, MOVES_QUIET},
    {'I', cmd_insert_start, MOVES},   {'s', cmd_subst, MOVES_QUIET},
    {'x', cmd_delete, MOVES},         {'X', cmd_backdelete, MOVES},
    {'p', cmd_put, MOVES},            {'d', cmd_delete_op, MOVES},
    {'c', cmd_change_op, MOVES_QUIET},
};

} // namespace

std::vector<std::vector<int>> key_groups() {
    std::vector<std::vector<int>> groups;
    std::vector<void (*)(int)> runs;
    for (const KeyCmd& k : keytab) {
        const size_t i = static_cast<size_t>(std::find(runs.begin(), runs.end(), k.run) - runs.begin());
        if (i == runs.size()) {
            runs.push_back(k.run);
            groups.emplace_back();
        }
        groups[i].push_back(k.key);
    }
    return groups;
}

namespace {

const KeyCmd* lookup(int key) {
    for (const KeyCmd& k : keytab)
        if (k.key == key) return &k;
    return nullptr;
}

// Carries out one command key.
void dispatch(int key) {
    const KeyCmd* k = lookup(key);
    if (k && k->gate != ALWAYS) {
        if (!option(P_MEMMOVE)) {
            if (k->gate == MOVES) movebyte();
            k = nullptr; // refused: ends as an unassigned key
        } else {
            count1();
        }
    }
    if (!k) {
        bell();
        return;
    }
    k->run(key);
}

// ---------------------------------------------------------------------------
// The commands on a selection
// ---------------------------------------------------------------------------
//
// The selection (SELECTION) keeps its bounds and its own keys (v, Escape,
// o); its commands are the change commands run with the selection's size
// as their count, from its first byte (x for d and x, s for c, ~, r, o for
// a put of the same size), so that undo and '.' treat them as those
// commands: '.' then repeats the change on as many bytes from the cursor.
// * searches for the selected bytes the same way (* with a count).  A put
// of another size deletes and puts; its repeat record is
// "<count>vp", a count before v selecting that many bytes from the cursor.

bool memmove_on() { return option(P_MEMMOVE) != 0; }

// The selection ends and the cursor goes to its first byte, where its
// command starts.
void finish_at(pos_t first) {
    sel_finish();
    setpage(first);
    current = first;
}

// p: the yank buffer's bytes in place of the selection.  The same number of
// bytes overwrites them; another number (under memmove) deletes the
// selection and puts the bytes where it began.  The yank buffer keeps its
// bytes either way, so that the next selection can take them too.
void put_over(pos_t first, pos_t n) {
    if (yanked == 0) {
        emsg(nobytes);
        return;
    }
    if (yanked != n && !memmove_on()) {
        movebyte();
        bell();
        return;
    }
    finish_at(first);
    if (yanked == n) {
        do_over(first, n, yank_buf);
    } else {
        // The deletion fills the yank buffer with the deleted bytes: the
        // bytes to put are held apart meanwhile, and come back however the
        // change ends (an interrupt included).
        struct HeldYank {
            uint8_t* bytes = yank_buf;
            pos_t n = yanked;
            ~HeldYank() {
                std::free(yank_buf);
                yank_buf = bytes;
                yanked = n;
            }
        } held;
        yank_buf = nullptr;
        yanked = 0;
        if (do_delete(n, first) == 0) {
            hist_part();  // the deletion and the put are one step of the history
            do_put(first - 1, held.n, held.bytes);
        }
    }
    std::snprintf(rep_buf, sizeof rep_buf, "%lldvp", static_cast<long long>(n));
}

// The command line with the selection as its range: ":'<,'>" typed already.
void command_line() {
    sel_finish();
    putch(':');
    std::snprintf(cmdstr, sizeof cmdstr, "'<,'>");
    cputs(cmdstr);
    if (getcmdstr(cmdstr, 1, true) == 0 && cmdstr[0]) docmdline(cmdstr);
}

// A key while a selection is made: its commands here, the selection's own
// keys there (sel_key).  True when the key was one of them.
bool visual_key(int key) {
    pos_t first, last;
    if (!sel_active() || !sel_bounds(&first, &last)) return sel_key(key);
    const pos_t n = last - first + 1;
    switch (key) {
    case 'y':
        finish_at(first);
        yank_range(first, n);
        return true;
    case 'd':
    case 'x':
    case 'c':
        // Refused without memmove as d, x and c are; the selection stays.
        if (!memmove_on()) {
            if (key != 'c') movebyte();
            bell();
            return true;
        }
        finish_at(first);
        run_command(n, key == 'c' ? 's' : 'x');
        return true;
    case '~':
    case 'r':
        finish_at(first);
        run_command(n, key);
        return true;
    case 'p':
        put_over(first, n);
        return true;
    case '*':
        // The search for the selected bytes: * with their number as its count.
        finish_at(first);
        run_command(n, key);
        return true;
    case ':':
        command_line();
        return true;
    default:
        return sel_key(key);
    }
}


// One pass of the key loop.
void one_pass() {
    // Batch use: the command before ends here (the run too, after an error).
    batch_step();
    place_command(nullptr);
    // The file's pages lost or changed by another program: the page anew, then the notice.
    const std::string news = watch_file();
    if (!news.empty()) {
        repaint();
        emsg(news.c_str());
    }
    fit_address_column();
    current = cursor_pos();
    // A selection being made follows the cursor: drawn and counted anew.
    if (sel_active()) sel_follow(current);
    inspect_notice();
    if (statflag) statpos();
    statflag = 1;
    inspect_draw();
    looks_follow();
    setcur();
    // A ":" typed at "[Hit return to continue]" opens the command line.
    int key;
    if (cmdline_wanted) {
        cmdline_wanted = false;
        precount = -1;
        key = ':';
    } else {
        match_count(key_waiting);  // a search's count, once its page is shown
        key = read_count(&precount);
    }
    redraw = false;
    HistCommand step;  // the command is one step of the undo history
    // While a selection is made its commands come first; the other keys
    // (the motions) extend it to where they leave the cursor.
    if (!visual_key(key)) dispatch(key);
    if (redraw) lineout();
}

} // namespace

// A command key with its count, as the key loop carries it out (the
// memmove gate included); the selection's commands run through it.
void run_command(pos_t count, int key) {
    precount = count;
    dispatch(key);
}

namespace {

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

// Stores the program's name: the text after the last '/' or '\' of the
// path, cut at its first '.', at most 14 characters.
void set_progname(const char* path) {
    const char* base = path ? path : "";
    for (const char* p = base; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    size_t n = 0;
    while (base[n] && base[n] != '.' && n < sizeof progname - 1) {
        progname[n] = base[n];
        ++n;
    }
    progname[n] = 0;
}

bool same_ignoring_case(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

void set_from_command_line(int row, int32_t value) {
    params[row].value = value;
    params[row].flags |= OPT_CHANGED;
}

// Queues the text of a -c or + argument and a newline as keystrokes.  All
// such texts together must fit in the keystroke queue; one that does not
// fit is refused with the usage line.
void queue_argument(const std::string& text, size_t& queued) {
    std::string line = text + "\n";
    if (queued + line.size() > static_cast<size_t>(QUEUE_ROOM)) usage();
    queued += line.size();
    stuff_argument(line.c_str());
}

// The text of --help: the usage line, every option, the most used keys.
constexpr const char* help_text =
    "Usage: %s [-R] [-k] [-c command] [-f script] [-wLINES] [+/pattern] [file ...]\n"
    "       %s -d [-f script] A B\n"
    "Edit binary files in a terminal (started as moxview: read only).\n"
    "\n"
    "  -R          read only (the readonly option on)\n"
    "  -k          batch use: keep going after an error\n"
    "  -d          mox -d A B: compare A with B, a line per run of differences\n"
    "              (batch use; exit status 0 the same, 1 different, 2 trouble)\n"
    "  -c command  type command and a newline after start-up: -c ':set memmove'\n"
    "  -f script   run the command lines of script after the start-up scripts\n"
    "  -wLINES     use LINES lines of the terminal\n"
    "  +/pattern   start with a forward search for the text pattern\n"
    "  --          end of the options: the words after it are file names\n"
    "  --help      show this help and exit\n"
    "  --version   show the version line and exit\n"
    "\n"
    "Keys: h j k l or arrows move, ^F ^B page, G last byte, NG byte N, g goto (hex)\n"
    "  / ? search text, \\ # search hex, n N again, Tab between hex and text area\n"
    "  r replace one byte (r41 in hex), R replace, i a insert and append\n"
    "  (after :set memmove), x delete, y d c + motion, p P put, u undo, . repeat\n"
    "  Esc ends an input mode, ZZ writes when changed and leaves\n"
    "Commands: :w [file]  :wq  :q  :q!  :e file  :n  :s/old/new/g  :s\\DE AD\\BE EF\\\n"
    "\n"
    "With standard input not a terminal, the keys are read from it (batch use):\n"
    "errors go to standard error, the first one ends the run without writing\n"
    "anything more, and the exit status is 1 after any error.\n"
    "The manual: %s\n";

// --help and --version: the text on standard output, then leave with 0
// (before the screen is touched).
[[noreturn]] void print_and_leave(bool help) {
    std::string text;
    if (help) {
        char m[8192];  // the text and a manual path of up to PATH_MAX
        std::snprintf(m, sizeof m, help_text, progname, progname, manual_command().c_str());
        text = m;
    } else {
        text = std::string("mox version ") + version + " " + copyright + "\n";
    }
    out_stdout(text.c_str());
    throw ExitRequest{0};
}

// Reads the options and the file names of the command line.  The options
// end at the first word that begins with neither '-' nor '+', or at "--",
// which is no file name itself (as getopt reads it): a file whose name
// begins with '-' opens as "mox -- -c.bin".
void read_arguments(int argc, char** argv) {
    size_t queued = 0;
    int i = 1;
    for (; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--") == 0) {
            ++i;
            break;
        }
        if (std::strcmp(a, "--help") == 0) print_and_leave(true);
        if (std::strcmp(a, "--version") == 0) print_and_leave(false);
        if (a[0] == '-') {
            switch (a[1]) {
            case 'R':
                set_from_command_line(P_READONLY, 1);
                break;
            case 'k':
                keep_going = true;
                break;
            case 'd':
                diff_asked = true;
                break;
            case 'c':
                if (i + 1 >= argc) usage();
                queue_argument(argv[++i], queued);
                break;
            case 'f':
                if (i + 1 >= argc || argv[i + 1][0] == '-') usage();
                script_arg = argv[++i];
                break;
            case 'w': {
                if (a[2] == 0) usage();
                long v = std::strtol(a + 2, nullptr, 10);
                if (v > MAX32) v = MAX32;
                if (v < 0) v = 0;
                set_from_command_line(P_WINDOW, static_cast<int32_t>(v));
                break;
            }
            default:
                usage();
            }
        } else if (a[0] == '+') {
            if (a[1] != '/') usage();
            queue_argument(a + 1, queued);
        } else {
            break;
        }
    }
    for (; i < argc; ++i) files.emplace_back(argv[i]);
    numfiles = static_cast<int>(files.size());
    if (numfiles > 0) {
        name = files[0];
        has_name = true;
    }
}

// Takes the terminal: its size, refused when too small, then the full
// screen.  Before it, with more than one file, "N files to edit" on
// standard output; not in batch use (known once the size was asked for),
// where standard output holds only what the shell commands print.
void open_console() {
    int cols = 0, lines = 0;
    if (backend_size(&cols, &lines) != 0) throw ExitRequest{1};
    if (cols < MIN_COLS || lines < MIN_LINES) {
        char m[200];
        std::snprintf(m, sizeof m,
                      "%s: terminal too small (%dx%d, needs at least %dx%d)\n",
                      progname, cols, lines, MIN_COLS, MIN_LINES);
        out_stderr(m);
        throw ExitRequest{1};
    }
    if (numfiles > 1 && !batch_mode()) {
        char m[40];
        std::snprintf(m, sizeof m, "%d files to edit\n", numfiles);
        out_stdout(m);
    }
    COLS = cols;
    LINES = lines;
    if (backend_open() != 0) throw ExitRequest{1};
    con_init(COLS, LINES);
}

// Runs one start-up step.  An interrupt during it (Ctrl-C at a prompt of a
// long message, a search in a script) ends that step, as it ends a command
// of the key loop, and start-up goes on with the next step.
template <typename Step>
void startup_step(Step step) {
    try {
        step();
    } catch (const Interrupt&) {
    }
}

// The capabilities' layers over each data row, bottom to top: the looks,
// the selection, the match, the mirrored cursor.
void install_row_layers() {
    screen_layers({looks_paint_row, sel_paint_row, match_paint_row, mirror_paint_row});
}

// The start-up after the command line: the console, the first file, the
// start-up scripts and the -f script.
void start_editor(int argc, char** argv) {
    curfile = 0;
    open_console();
    clrscr();
    window(1, 1, COLS, LINES);
    attrset(ATTR_NORMAL);
    set_geometry(true);
    ECHO = 0;
    intr_ignore();
    // The cursor starts on the first byte, also when an interrupt at the
    // load message's prompt ends the load before it has placed the cursor.
    pagepos = 0;
    y = 0;
    loc = 0;
    x = hex_col(0);
    startup_step([] { open_file(has_name ? name.c_str() : nullptr); });
    maxpos = filesize;
    startup_step([&] { mox_init(argc > 0 ? argv[0] : ""); });
    params[P_TERM].text = terminal ? terminal : "";
    // A -f script that cannot be run is an error, as for :source.
    if (!script_arg.empty())
        startup_step([] {
            if (read_rc(script_arg.c_str()) != 0) sysemsg(script_arg.c_str());
        });
}

// mox -d A B, in batch use: the editor starts on A as always (its options,
// scripts and -f script), B is mapped, and the comparison takes the place
// of the key loop.  Status 0 the same, 1 they differ, 2 trouble: every
// other way out of the start-up, a file that cannot be compared, an error
// message.  On a terminal the diff view is not there yet.
[[noreturn]] void compare_files(int argc, char** argv) {
    if (numfiles != 2 || keys_queued()) usage();
    int cols = 0, lines = 0;
    if (backend_size(&cols, &lines) != 0 || !batch_mode()) {
        char m[300];
        std::snprintf(m, sizeof m,
                      "%s -d: the diff view is still to come; compare with %s -d A B </dev/null\n",
                      progname, progname);
        out_stderr(m);
        throw ExitRequest{2};
    }
    DiffFile other;
    std::string why;
    if (!diff_open_other(files[1].c_str(), other, &why)) {
        batch_error(why.c_str());
        throw ExitRequest{2};
    }
    int status = 2;
    try {
        start_editor(argc, argv);
        if (filemode == 1 || filemode == 2)  // a new file, a directory: nothing to compare
            batch_error((files[0] + ": " + std::strerror(filemode == 1 ? ENOENT : EISDIR)).c_str());
        else if (filemode == 0 && batch_errors == 0)
            status = diff_batch(DiffSide{mem, filesize}, other.side);
    } catch (const ExitRequest&) {
    }
    throw ExitRequest{status};
}

void start_up(int argc, char** argv) {
    install_row_layers();
    set_progname(argc > 0 ? argv[0] : "");
    if (same_ignoring_case(progname, "moxview")) set_from_command_line(P_READONLY, 1);
    read_arguments(argc, argv);
    if (diff_asked) compare_files(argc, argv);
    start_editor(argc, argv);
}

} // namespace

// ---------------------------------------------------------------------------
// Entry, key loop, interrupt recovery
// ---------------------------------------------------------------------------

int mox_main(int argc, char** argv) {
    try {
        start_up(argc, argv);
        visual_loop();
    } catch (const ExitRequest& e) {
        backend_close();
        return e.status;
    }
    return 0; // the loop leaves only by an exception
}

void visual_loop() {
    for (;;) {
        try {
            one_pass();
        } catch (const Interrupt&) {
            // jmpproc has repainted and cleared the message line: the
            // interrupted command is abandoned, a new pass begins.
        }
    }
}

[[noreturn]] void usage() {
    char m[300];
    std::snprintf(m, sizeof m, "Usage: %s [-R] [-k] [-d] [-c command] [-f script] file ...\n", progname);
    out_stderr(m);
    throw ExitRequest{diff_asked ? 2 : 1};  // mox -d: 1 would say the files differ
}

namespace {

// What every interrupt does before the command is abandoned: the bell under
// errorbells, the whole screen as the console window again (the global
// listing narrows it), the page repainted on a cleared screen (a long
// message at its prompt scrolled it, and may reach past the rows), the
// message line cleared.
void recover() {
    // A progress notice of the abandoned work is not put back afterwards.
    progress_cancel();
    if (option(P_ERRORBELLS)) bell();
    window(1, 1, COLS, LINES);
    clrscr();
    repaint();
    clearstr();
    intr_ignore();
}

} // namespace

// The interrupt key at a prompt: the line or the wait is abandoned.
[[noreturn]] void jmpproc(int) {
    recover();
    throw Interrupt{};
}

// The interrupt key stopped long work (a search, a substitution, a copy):
// the command has put its buffer and undo record in order and ends here,
// saying so.
[[noreturn]] void interrupted() {
    recover();
    msg("Interrupted");
    throw Interrupt{};
}

void movebyte() { emsg("Command disabled@- use ':set memmove' to enable"); }

// ---------------------------------------------------------------------------
// Change commands
// ---------------------------------------------------------------------------

// ~: toggles the case of the ASCII letters of count bytes from the cursor;
// the cursor ends on the byte after them.
void do_tilde(pos_t count) {
    if (filesize == 0) return;
    const ChangeResult r = change_case(current, count);
    if (r == CH_OUTSIDE) bell();
    if (r != CH_DONE) return;
    current += count;
    cur_forw_n(count);
    setcur();
}

// D: cuts the file off at the cursor.  With no byte under the cursor (an
// empty buffer, or the cursor past the last byte) there is nothing to cut:
// the bell rings and nothing changes.
void trunc_cur() {
    const pos_t pos = cursor_pos();
    const ChangeResult r = change_cut(pos);
    if (r == CH_OUTSIDE) bell();
    if (r != CH_DONE) return;
    current = pos;
    // The record is complete before the message: on a narrow screen it
    // waits for Return, and an interrupt there ends the command.
    if (filesize == 0)
        emsg(nobytes);
    else
        cur_back();
    repaint();
}

// Overwrites the n bytes at pos with src; the cursor ends on the last one.
// The interrupt key stops it between two pieces of INTR_BYTES: the pieces
// done stay, and the undo record holds their old bytes.
void do_over(pos_t pos, pos_t n, const uint8_t* src) {
    pos_t done = 0;
    const ChangeResult r = change_overwrite(pos, n, src, &done);
    if (r == CH_EMPTY) emsg(nobytes);
    if (r == CH_OUTSIDE) bell();
    if (r == CH_STOPPED) {
        setpage(pos + done - 1);
        interrupted();
    }
    if (r != CH_DONE) return;
    setpage(pos + n - 1);
    repaint();
}

// Inserts the n bytes of src after pos (-1: before the first byte); the
// cursor ends on the last byte inserted.  The interrupt key stops the copy
// into the gap: the change is the insert of the bytes copied.
void do_put(pos_t pos, pos_t n, const uint8_t* src) {
    pos_t done = 0;
    const ChangeResult r = change_insert(pos + 1, n, src, &done);
    if (r == CH_EMPTY) emsg(nobytes);
    if (r == CH_OUTSIDE) bell();
    if (r == CH_STOPPED) {
        setpage(pos + done);
        interrupted();
    }
    if (r != CH_DONE) return;
    setpage(pos + n);
    repaint();
}

// ---------------------------------------------------------------------------
// Undo
// ---------------------------------------------------------------------------

// Puts the cursor where a change taken back or made again leaves it and
// draws the page (do_undo and the history's moves).
void undo_shown(const ChangeUndone& u) {
    setpage(u.target);
    current = u.target;
    if (u.back_one) cur_back();
    repaint();
}

// Takes back (or re-applies) the last change by the record's toggle
// (change_undo), then the cursor on it and the page drawn; "Nothing to
// undo" when the record is empty.
void do_undo() {
    if (undo_count == 0) {
        emsg("Nothing to undo");
        return;
    }
    undo_shown(change_undo(edits));
}

// ---------------------------------------------------------------------------
// Operator ranges
// ---------------------------------------------------------------------------

// Reads the motion of the operator op (y, d or c) with its own count,
// writes the operator's repeat record and returns the extent of the bytes:
// n > 0 the n bytes from the cursor, n < 0 the -n bytes before it, 0 none.
// For d and c the motion $ (and G without a count) truncates the file
// itself; a yank over it copies the bytes from the cursor to the end.
pos_t range(int op) {
    pos_t mcount;
    int key = read_count(&mcount);
    if ((key & 0xFF) == 0 || key > 0xFF)
        rep_buf[0] = 0; // a key without its own character cannot be replayed
    else
        std::snprintf(rep_buf, sizeof rep_buf, "%ld%c%s%c", static_cast<long>(precount), op, numarr,
                      key);

    switch (key) {
    case '/':
    case '\\':
    case '?':
    case '#': {
        record_add('\n');
        clearstr();
        putch(key);
        if (getcmdstr(searchstr, 1) != 0) {
            bell();
            return 0;
        }
        pos_t m = searching(key, searchstr, current, maxpos - 1, 0);
        if (m == NOPOS) {
            bell();
            return 0;
        }
        return m - current;
    }
    case 'f':
    case 't':
    case 'F':
    case 'T': {
        precount = mcount >= 0 ? mcount : 1;
        pos_t q = do_ft(key, 1);
        if (q == NOPOS) {
            bell();
            return 0;
        }
        return key == 'f' || key == 't' ? q + 1 - current : q - current;
    }
    case ' ':
        return precount;
    case 'G':
        if (mcount >= 0) {
            int64_t off = option(P_OFFSET);
            int64_t c = mcount;
            if (c < off || c - off > static_cast<int64_t>(filesize) - 1) {
                bell();
                return 0;
            }
            return static_cast<pos_t>(c - off) - current;
        }
        [[fallthrough]];
    case '$':
        if (op == 'y') {
            if (current >= maxpos) {
                bell();
                return 0;
            }
            return maxpos - current;
        }
        trunc_cur();
        return 0;
    case '`':
    case '\'': {
        int k = vgetc();
        record_add(k);
        if (k < 'a' || k > 'z' || markbuf[k - 'a'] == NOPOS) {
            bell();
            return 0;
        }
        pos_t m = markbuf[k - 'a'];
        return m < current ? m - current : m - current + 1;
    }
    default:
        bell();
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Reset
// ---------------------------------------------------------------------------

void mox_reset() {
    buf_release();
    std::free(yank_buf);
    yank_buf = nullptr;
    memsize = filesize = 0;
    maxpos = current = pagepos = curpos = last_motion = current_start = 0;
    for (pos_t& m : markbuf) m = NOPOS;
    x = y = loc = 0;
    Anzahl = Anzahl3 = AnzAdd = maxx = maxy = screen = status = 0;
    group_bytes = 1;
    swap_shown = false;
    std::snprintf(addr_form, sizeof addr_form, "%s", ADDR_FORM);
    precount = -1;
    std::memset(numarr, 0, sizeof numarr);
    arrnum = 0;
    std::memset(rep_buf, 0, sizeof rep_buf);
    yanked = 0;
    name.clear();
    has_name = false;
    files.clear();
    numfiles = curfile = 0;
    std::memset(progname, 0, sizeof progname);
    std::memset(string, 0, sizeof string);
    std::memset(cmdstr, 0, sizeof cmdstr);
    std::memset(searchstr, 0, sizeof searchstr);
    nobytes = "No bytes@in the buffer";
    scrollsize = 0;
    statflag = 1;
    script_arg.clear();
    diff_asked = false;
    redraw = false;
}

void reset_state() {
    install_row_layers();
    history_reset();
    change_reset();
    mox_reset();
    geometry_reset();
    edit_reset();
    comm_reset();
    set_reset();
    re_reset();
    dosio_reset();
    mapping_reset();
    journal_reset();
    trust_reset();
    sel_reset();
    matches_reset();
    inspect_reset();
    looks_reset();
    place_reset();
}

} // namespace mox
