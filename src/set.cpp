// set.cpp - SET: option table, set command, command-line input, bit operations.
//
// This module owns the option table `params`: 27 rows in a fixed order that
// the rest of the editor addresses by place (P_COLUMNS, P_WINDOW, ...), ended
// by a row with empty names.  `doset` carries out one word of the set command
// (a query, an on/off switch or a numeric assignment) and applies the
// options that change the screen at once; `showparms` lists the rows.
//
// It also holds two pieces that sit close to the command line: `getcmdstr`,
// which reads one line either from the keyboard (with Backspace as the only
// editing) or from the running start-up script, and `do_logic`, the nine bit
// operations that the command line applies to a byte range.
#include "mox.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace mox {

namespace {

// The table as the editor starts with it.  Start-up replaces columns, scroll,
// window and term's text with values derived from the terminal; set_reset
// puts every row back to these contents.
std::array<Option, P_END + 1> initial_table() {
    return {{
        {"autowrite", "aw", 0, "", OPT_TOGGLE},
        {"columns", "cm", 16, "", OPT_NUMBER},
        {"errorbells", "eb", 0, "", OPT_TOGGLE},
        {"ignorecase", "ic", 0, "", OPT_TOGGLE},
        {"magic", "ma", 1, "", OPT_TOGGLE},
        {"memmove", "mm", 0, "", OPT_TOGGLE},
        {"offset", "of", 0, "", OPT_NUMBER},
        {"readonly", "ro", 0, "", OPT_TOGGLE},
        {"scroll", "scroll", 12, "", OPT_NUMBER},
        {"showmode", "mo", 1, "", OPT_TOGGLE},
        {"term", "term", 0, "", OPT_TEXT},
        {"terse", "terse", 0, "", OPT_TOGGLE},
        {"unixstyle", "us", 0, "", OPT_TOGGLE},
        {"window", "window", 25, "", OPT_NUMBER},
        {"wordlength", "wl", 4, "", OPT_NUMBER},
        {"wrapscan", "ws", 1, "", OPT_TOGGLE},
        {"color", "co", 7, "", OPT_NUMBER},
        {"undolevels", "ul", 1000, "", OPT_NUMBER},
        {"inspect", "in", 0, "", OPT_TOGGLE},
        {"endian", "endian", 0, "little", OPT_TEXT},
        {"group", "group", 1, "", OPT_NUMBER},
        {"swap", "sw", 0, "", OPT_TOGGLE},
        {"charset", "charset", 0, "ascii", OPT_TEXT},
        {"showchanges", "sc", 1, "", OPT_TOGGLE},
        {"classes", "cl", 0, "", OPT_TOGGLE},
        {"mirror", "mi", 1, "", OPT_TOGGLE},
        {"diffalign", "da", 0, "shift", OPT_TEXT},
        {"", "", 0, "", 0},
    }};
}

// Longest line getcmdstr delivers; the callers' buffers hold it and its NUL.
constexpr int LINE_MAX_CHARS = 254;

const char* const invalid_bits = "Invalid value@for bit manipulation";

bool starts_with(const char* word, const char* prefix) {
    return std::strncmp(word, prefix, std::strlen(prefix)) == 0;
}

// Adds one digit to a running number, holding it at a ceiling well above
// every limit checked here so that long digit strings cannot overflow.
constexpr long long NUM_CEILING = 1LL << 40;
long long add_digit(long long n, int base, int digit) {
    n = n * base + digit;
    return n > NUM_CEILING ? NUM_CEILING : n;
}

// A decimal number with an optional sign, read up to the first character
// that is not a digit; no digits read as 0.
long long read_decimal(const char* s) {
    bool neg = false;
    if (*s == '+' || *s == '-') neg = *s++ == '-';
    long long n = 0;
    for (; *s >= '0' && *s <= '9'; ++s) n = add_digit(n, 10, *s - '0');
    return neg ? -n : n;
}

// The value of a numeric set word: after a leading zero hexadecimal (an
// optional "0x" is passed over), else decimal.  Held to the 32-bit range.
int32_t set_value(const char* s) {
    long long n;
    if (*s == '0') {
        ++s;
        if (*s == 'x' || *s == 'X') ++s;
        n = 0;
        for (int d; (d = hexval(static_cast<unsigned char>(*s))) >= 0; ++s) n = add_digit(n, 16, d);
    } else {
        n = read_decimal(s);
    }
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(n);
}

// One row as the listing and the query show it, with or without a line end.
void format_row(char* buf, size_t size, const Option& o, bool line_end) {
    const char* nl = line_end ? "\n" : "";
    if (o.flags & OPT_TOGGLE)
        std::snprintf(buf, size, "    %s%s%s", o.value ? "  " : "no", o.fullname, nl);
    else if (o.flags & OPT_TEXT)
        std::snprintf(buf, size, "      %s=%s%s", o.fullname, o.text.c_str(), nl);
    else
        std::snprintf(buf, size, "      %s=%ld%s", o.fullname, static_cast<long>(o.value), nl);
}

// The largest columns value the console's width allows (in groups of the
// group option).
int max_columns() { return columns_most(); }

// Refuses a numeric value that would break the screen geometry or the word
// motions; returns 1 after the message, 0 when the value may be stored.
int check_range(int row, int32_t v) {
    char buf[160];
    buf[0] = 0;
    if (row == P_COLUMNS && v < 1)
        std::snprintf(buf, sizeof buf, "Out of range@- columns must be 1 to %d", max_columns());
    else if (row == P_WINDOW && (v < 2 || v > LINES))
        std::snprintf(buf, sizeof buf, "Out of range@- window must be 2 to %d", LINES);
    else if (row == P_WORDLENGTH && v < 1)
        std::snprintf(buf, sizeof buf, "Out of range@- wordlength must be at least 1");
    else if (row == P_GROUP && v != 1 && v != 2 && v != 4 && v != 8)
        std::snprintf(buf, sizeof buf, "Out of range@- group must be 1, 2, 4 or 8");
    if (!buf[0]) return 0;
    emsg(buf);
    return 1;
}

// Rebuilds the page after columns, window or offset changed.  A smaller
// window would leave the cursor row below the last data row, on a byte
// that is no longer shown: the page then moves down so that the same byte
// sits on the new bottom row.
void rebuild_screen() {
    maxy = params[P_WINDOW].value - 1 - inspect_fit(params[P_WINDOW].value);
    if (y > maxy - 1) {
        // A cursor row past the end of a buffer near the largest size may
        // lie beyond the largest position; the page stops short of that.
        int64_t p = pagepos + static_cast<int64_t>(y - (maxy - 1)) * Anzahl;
        while (p > MAXPOS) p -= Anzahl;
        pagepos = static_cast<pos_t>(p);
        y = maxy - 1;
    }
    new_screen();
}

// The immediate effect of a numeric row that has just been stored.
void apply_number(int row) {
    Option& o = params[row];
    switch (row) {
    case P_COLOR:
        textcolor(o.value & 7);
        textbackground((o.value & 0xF0) >> 4);
        clrscr();
        repaint();
        break;
    case P_COLUMNS:
        if (o.value > max_columns()) o.value = max_columns();
        fit_columns(true);  // a multiple of the group
        // Rows begin at multiples of the row width, which paging and the
        // cursor steps rely on: a page left starting inside a row of the
        // new width would step back before the first byte.
        pagepos -= pagepos % Anzahl;
        stuffin("H");  // the key loop next puts the cursor on the top row
        rebuild_screen();
        break;
    case P_WINDOW:
    case P_OFFSET:
        rebuild_screen();
        break;
    case P_GROUP:
        relayout();
        break;
    default:
        break;
    }
}

// Reads the next script line into buffer: at most 254 characters, cut at
// the first line end after its text.  A line of line ends only stays as read.
// A longer line is passed over whole and refused (2, after the message).
// After an error of a batch run no line is read: the run ends.
int script_cmdstr(char* buffer) {
    batch_go_on();
    if (!script_file || !std::fgets(buffer, LINE_MAX_CHARS + 1, script_file)) {
        buffer[0] = 0;
        return 1;
    }
    place_script_line();
    if (!script_line_whole(script_file, buffer)) {
        buffer[0] = 0;
        emsg(LINE_TOO_LONG);
        return 2;
    }
    char* p = buffer;
    while (*p == '\r' || *p == '\n') ++p;
    if (*p) {
        while (*p && *p != '\r' && *p != '\n') ++p;
        *p = 0;
    }
    return 0;
}

// Writes the typed line again from the input column, blanks the two cells
// after it (a wide character may have gone) and leaves the console cursor
// right after the last character.  The line is UTF-8 as typed.
void redraw_input(const char* buffer, int len, int column) {
    const std::string typed(buffer, static_cast<size_t>(len));
    const int width = text_width(typed.c_str());
    gotoxy(column + 1, msg_row());
    cputs(typed.c_str());
    putch(' ');
    if (column + width + 2 < maxx) putch(' ');
    gotoxy(column + 1 + width, msg_row());
}

// The bytes a UTF-8 sequence beginning with lead takes; 0 for a byte that
// begins none.
int sequence_length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Echoes the typed bytes not yet shown, the last `held` of buffer[0..len):
// a complete UTF-8 character as itself, a byte that can begin or continue
// none as a raw byte; the beginning of a character still waiting for its
// other bytes stays held.  Returns the bytes held after it.
int echo_typed(const char* buffer, int len, int held) {
    while (held > 0) {
        const char* s = buffer + len - held;
        char32_t cp;
        if (utf8_decode(s, static_cast<size_t>(held), &cp) == held) {
            cputs(std::string(s, static_cast<size_t>(held)).c_str());
            return 0;
        }
        const int need = sequence_length(static_cast<unsigned char>(s[0]));
        bool prefix = held < need;
        for (int i = 1; prefix && i < held; ++i) prefix = (s[i] & 0xC0) == 0x80;
        if (prefix) return held;
        putch(static_cast<unsigned char>(s[0]));
        --held;
    }
    return 0;
}

// The bytes of the last character of buffer[0..len): a whole UTF-8
// sequence, else one byte.
int last_character(const char* buffer, int len) {
    for (int k = 2; k <= 4 && k <= len; ++k) {
        char32_t cp;
        if (utf8_decode(buffer + len - k, static_cast<size_t>(k), &cp) == k) return k;
    }
    return len > 0 ? 1 : 0;
}

// Reads a whole word of digits in base (2, 10 or 16) into v; false for an
// empty word or one with any other character in it.
bool all_digits(const char* p, int base, long long& v) {
    if (!*p) return false;
    v = 0;
    for (; *p; ++p) {
        int d = hexval(static_cast<unsigned char>(*p));
        if (d < 0 || d >= base) return false;
        v = add_digit(v, base, d);
    }
    return true;
}

// Reads the operand of a bit operation.  Counts (operations 1 to 4) are
// decimal from 1 to 8; values (5 to 9) are 0 to 255 in one of five forms:
// eight binary digits, "b" and binary digits, "0x" and hexadecimal digits,
// "0" and hexadecimal digits, or decimal.  The whole word must be the
// number: "ff", "12ab" or "b12" are refused, not read as far as they go.
// A word of eight characters without the "b" or "0x" mark is binary or
// refused: "0000000f" is no hexadecimal 15.  Returns -1 for a word that is
// refused.
long long logic_operand(int op, const char* word) {
    long long v = -1;
    if (op <= 4) {
        if (!all_digits(word, 10, v)) return -1;
        return v >= 1 && v <= 8 ? v : -1;
    }
    const bool hex_mark = word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    bool ok;
    if (std::strlen(word) == 8 && word[0] != 'b' && word[0] != 'B' && !hex_mark)
        ok = all_digits(word, 2, v);
    else if (word[0] == 'b' || word[0] == 'B')
        ok = all_digits(word + 1, 2, v);
    else if (hex_mark)
        ok = all_digits(word + 2, 16, v);
    else if (word[0] == '0')
        ok = all_digits(word, 16, v);
    else
        ok = all_digits(word, 10, v);
    return ok && v >= 0 && v <= 255 ? v : -1;
}

} // namespace

std::array<Option, P_END + 1> params = initial_table();

// ---------------------------------------------------------------------------
// The set command
// ---------------------------------------------------------------------------

// Carries out one word of the set command: "all" or no word lists, "name?"
// shows a row, "name"/"noname" switches an on/off row, "name=value" sets a
// numeric row.  Returns 0 when done, 1 after the refusal's message.
int doset(const char* word) {
    if (!word) {
        showparms(0);
        return 0;
    }
    if (std::strcmp(word, "all") == 0) {
        showparms(1);
        return 0;
    }
    int on = 1;
    const char* w = word;
    if (starts_with(w, "no")) {
        on = 0;
        w += 2;
    }
    int row = 0;
    size_t len = 0;
    for (; params[row].fullname[0]; ++row) {
        if (starts_with(w, params[row].fullname)) {
            len = std::strlen(params[row].fullname);
            break;
        }
        if (starts_with(w, params[row].shortname)) {
            len = std::strlen(params[row].shortname);
            break;
        }
    }
    if (!params[row].fullname[0]) {
        emsg("No such option@- `set all' gives all option values");
        return 1;
    }
    Option& o = params[row];
    const char* rest = w + len;
    char buf[300];
    if (*rest == '?') {
        format_row(buf, sizeof buf, o, false);
        msg(buf);
        return 0;
    }
    if (row == P_TERM) {
        emsg("Can't change type of terminal from within mox");
        return 1;
    }
    if (o.flags & OPT_TEXT) {
        // endian: the byte order of the inspector's values, little or big;
        // charset: the character set of the text area; diffalign: how a
        // comparison aligns the two sides, offset or shift.
        if (*rest != '=' || !on) {
            std::snprintf(buf, sizeof buf, "Option %s is not a toggle", o.fullname);
            emsg(buf);
            return 1;
        }
        const char* value = rest + 1;
        if (row == P_CHARSET     ? charset_index(value) < 0
            : row == P_DIFFALIGN ? diff_align_index(value) < 0
                                 : std::strcmp(value, "little") != 0 && std::strcmp(value, "big") != 0) {
            // The sets alone: a sentence would not fit beside the position
            // display of an 80-column screen.
            if (row == P_CHARSET)
                std::snprintf(buf, sizeof buf, "Out of range@- ascii latin1 cp437 utf8 ebcdic");
            else if (row == P_DIFFALIGN)
                std::snprintf(buf, sizeof buf, "Out of range@- offset or shift");
            else
                std::snprintf(buf, sizeof buf, "Out of range@- %s must be little or big", o.fullname);
            emsg(buf);
            return 1;
        }
        const bool redraw = o.text != value;
        o.text = value;
        o.flags |= OPT_CHANGED;
        if (row == P_CHARSET) {
            if (redraw) repaint();
        } else if (row == P_DIFFALIGN) {
            // Only the comparisons to come read it.
        } else if (swap_shown != (params[P_SWAP].value && group_bytes > 1 && o.text == "little")) {
            // Groups shown swapped follow the byte order.
            relayout();
        } else {
            inspect_draw();
        }
        return 0;
    }
    if (o.flags & OPT_NUMBER) {
        if (*rest != '=' || !on) {
            std::snprintf(buf, sizeof buf, "Option %s is not a toggle", o.fullname);
            emsg(buf);
            return 1;
        }
        int32_t v = set_value(rest + 1);
        if (check_range(row, v)) return 1;
        o.value = v;
        o.flags |= OPT_CHANGED;
        apply_number(row);
        return 0;
    }
    if (*rest == '=') {
        emsg("Invalid set of boolean parameter");
        return 1;
    }
    o.value = on;
    o.flags |= OPT_CHANGED;
    // The inspector's panel takes rows from the page or gives them back.
    if (row == P_INSPECT && (panel_rows > 0) != (on != 0)) rebuild_screen();
    if (row == P_SWAP && swap_shown != (on && group_bytes > 1 && params[P_ENDIAN].text == "little"))
        relayout();
    // The looks of the bytes: the page is drawn with them (or without).
    if (row == P_SHOWCHANGES || row == P_CLASSES || row == P_MIRROR) repaint();
    return 0;
}

// Lists the options (every row when all is nonzero, else the rows set since
// start-up), one per line, pausing each time a screenful has been shown.
void showparms(int all) {
    std::vector<std::string> rows;
    char buf[300];
    for (int row = 0; params[row].fullname[0]; ++row) {
        if (!all && !(params[row].flags & OPT_CHANGED)) continue;
        format_row(buf, sizeof buf, params[row], true);
        rows.push_back(buf);
    }
    ListingStyle style;
    style.put_row = msg;
    style.header = "Parameters:\n";
    style.redraw_stopped = false;
    list_rows(rows, style);
}

// ---------------------------------------------------------------------------
// Command-line input
// ---------------------------------------------------------------------------

// Reads one line into buffer (at least 255 bytes): from the running script
// when one is active, else from the keys, echoed on the message line from
// the 0-based column.  Returns 0 for a completed line, 1 when the input was
// cancelled (buffer empty) or the script has no further line, 2 when the
// line was longer than 254 characters (buffer empty): it is refused whole
// with an error, for what it would do cut short is not what was typed.
// Keys past the limit ring the bell and are not taken; the line goes on to
// its Return, which refuses it, or Escape.  Ctrl-C goes to the interrupt
// recovery and does not come back here.  With keep, the text in buffer
// (drawn already from the column) begins the line, as if typed.  The line
// is echoed as UTF-8: the bytes of a character are shown once it is whole,
// and Backspace takes the whole character back.
int getcmdstr(char* buffer, int column, bool keep) {
    if (script_active) return script_cmdstr(buffer);

    IntrRoute route;
    int len = keep ? static_cast<int>(std::strlen(buffer)) : 0;
    int held = 0;  // typed bytes of a UTF-8 character not yet complete, not yet shown
    bool too_long = false;
    gotoxy(column + 1 + (keep ? text_width(buffer) : 0), msg_row());
    for (;;) {
        int c = vgetc();
        if (c == 8 || c == K_BS || c == K_LEFT) {
            if (held > 0) {  // a byte never shown goes
                --len;
                --held;
                continue;
            }
            if (len > 0) {
                len -= last_character(buffer, len);  // a whole character goes
                redraw_input(buffer, len, column);
                continue;
            }
            c = 27;  // Backspace on an empty line cancels like Escape
        }
        if (c == 27) {
            buffer[0] = 0;
            msg("");
            return 1;
        }
        if (c == 13 || c == 10) {
            if (too_long) {
                buffer[0] = 0;
                emsg(LINE_TOO_LONG);
                return 2;
            }
            buffer[len] = 0;
            return 0;
        }
        if (len >= LINE_MAX_CHARS) {
            bell();  // the line is full: the key is not taken
            too_long = true;
            continue;
        }
        buffer[len++] = static_cast<char>(c & 0xFF);
        held = echo_typed(buffer, len, held + 1);
    }
}

// ---------------------------------------------------------------------------
// Bit operations
// ---------------------------------------------------------------------------

// Applies bit operation op (1 sleft, 2 sright, 3 rleft, 4 rright, 5 and,
// 6 or, 7 xor, 8 neg, 9 not) with the operand word to every byte from
// start_addr to end_addr.  The undo record of an operation with an inverse
// is the operation itself; of the others, the old bytes.  Returns 0 when
// done, 1 when the word was refused or the memory guard refused the
// operation (nothing changed, the undo record as it was).  An empty range changes nothing and
// leaves the undo record and the modified flag as they were.
int do_logic(int op, const char* word) {
    long long n = op >= 1 && op <= 9 && word ? logic_operand(op, word) : -1;
    if (n < 0) {
        emsg(invalid_bits);
        return 1;
    }
    pos_t count = end_addr - start_addr + 1;
    if (count <= 0) return 0;

    // The change door goes block by block, start_addr following it; the
    // interrupt key stops it between two blocks, the undo record cut to
    // the blocks done, so that u takes back just those.
    ProgressTask task("Changing", count);
    pos_t done = 0;
    const ChangeResult r = change_bits(start_addr, count, op, static_cast<unsigned>(n), &done);
    start_addr += done;
    if (r == CH_STOPPED) interrupted();
    if (r != CH_DONE) return 1;
    repaint();
    return 0;
}

// Puts the option table back to its start-up contents.
void set_reset() { params = initial_table(); }

} // namespace mox
