// re.cpp - RE: the commands that run patterns: the search, the
// substitution, the word motions, and the command addresses.
//
// The patterns themselves (compilation, matching, the fast search and the
// count) are the pattern engine's (pattern.cpp); this module reads the
// pattern texts of the commands, keeps the last search and the last
// substitution, and moves the cursor and changes the buffer with what the
// engine finds:
//   - the search command (searching) with its wrap-around, messages and
//     suffixes;
//   - the substitution (do_substitution), whose writes go through the door;
//   - the word motions (w W b B e) and the byte scans of f t F T;
//   - the command addresses (calc_addr): the operands . ^ $, marks and
//     patterns; the expressions around them are VALUES' (values.cpp).
#include "mox.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace mox {

char pattern[256]{};
int have_pattern{};
int search_dir{};
char search_key[2]{};
// Set when the last substitution was refused or stopped short, for want of
// memory or by a replacement past the end: its message is shown, and the
// count is of the replacements made.
bool subst_stopped = false;

namespace {

const char* const notfound = "Fail|Pattern not found";
const char* const noprev = "No previous expression";
const char* const nosubst = "No previous substitute re|No previous substitute to repeat";
const char* const extrachars = "Extra chars|Extra characters at end of command";
const char* const badrepl = "Badly formed replacement pattern";
const char* const pastend = "Replacement runs past the end of the buffer";
const char* const norepl = "Empty replacement|Removing bytes needs ':set memmove'";

// The last substitution.
uint8_t repl_bytes[255];              // replacement bytes
int repl_len = -1;                    // their number; -1 until a substitution was read
int subst_key = 0;                    // its delimiter: / ? \ #
int subst_dir = 0;                    // 0 forward (/ \), 1 backward (? #)

} // namespace

// ===========================================================================
// The search command
// ===========================================================================

// Searches for the pattern typed after key (/ ? \ #), or repeats the last
// search (n, N, and any other key) from position; a forward search ends at
// limit.  flags 1 wraps around the ends with messages; SEARCH_QUIET returns
// the bare result without moving the cursor.  text holds the pattern, its
// closing delimiter and a suffix (z, s or ;).  Returns the match, which has
// become the cursor byte, or NOPOS.
pos_t searching(int key, const char* text, pos_t position, pos_t limit, int flags) {
    if (!text) text = "";
    if (!*text && !have_pattern) {
        emsg(noprev);
        return NOPOS;
    }
    const bool hexkey = key == '\\' || key == '#';
    const bool textkey = key == '/' || key == '?';
    if (hexkey && loc == 1) toggle();
    if (textkey && loc == 0) toggle();
    const char* suffix = "";
    if (key == 'n' || key == 'N') {
        msg(search_key);
    } else {
        search_key[0] = static_cast<char>(key);
        search_key[1] = 0;
        if (hexkey || textkey) {
            search_dir = (key == '?' || key == '#') ? 1 : 0;
            suffix = patcpy(pattern, text, key);
            if (pattern[0]) {
                if (textkey ? ascii_comp(search_pat, pattern) : hex_comp(search_pat, pattern)) return NOPOS;
                have_pattern = 1;
            }
        }
        if (!have_pattern) return NOPOS;
    }
    gotoxy(1, msg_row());
    const int dir = key == 'N' ? !search_dir : search_dir;
    pos_t m = dir == 0 ? fsearch(position + 1, limit, search_pat) : rsearch(position - 1, 0, search_pat);
    if (flags & SEARCH_QUIET) return m;
    if (m == NOPOS && (flags & 1)) {
        if (dir == 0) {
            msg("Search wrapped BOTTOM|Search wrapped around BOTTOM of buffer");
            m = fsearch(0, position, search_pat);
        } else {
            msg("Search wrapped TOP|Search wrapped around TOP of buffer");
            m = rsearch(limit, position, search_pat);
        }
    }
    if (m == NOPOS) {
        if (flags & 1) {
            emsg(notfound);
        } else {
            std::snprintf(string, sizeof string,
                          params[P_TERSE].value ? "No match to %s" : "Address search hit %s without matching pattern",
                          dir == 0 ? "BOTTOM" : "TOP");
            emsg(string);
        }
        return NOPOS;
    }
    setpage(m);
    switch (suffix[0]) {
    case 0:
        break;
    case 'z':
        do_z(static_cast<unsigned char>(suffix[1]));
        break;
    case 's':
        // The character after the "s" is the substitution's own delimiter.
        do_substitution(key, suffix[1] ? suffix + 2 : suffix + 1, m, limit);
        repaint();
        break;
    case ';':
        searching(static_cast<unsigned char>(suffix[1]), suffix[1] ? suffix + 2 : suffix + 1, m, maxpos - 1, flags);
        break;
    default:
        bell();
        break;
    }
    return m;
}

// ===========================================================================
// Substitution
// ===========================================================================
//
// do_substitution reads the substitution (read_substitution: the pattern,
// the replacement and the flags, or the repeat of the last one), refuses
// what an overwrite cannot do, and runs a search-and-replace loop, which
// asks at each match under the c flag (confirm_match): overwrite_matches
// writes each replacement over the bytes from its match on through the
// change door; under memmove resize_matches has each match replaced by the
// replacement, the door making them all at the end in one pass.

namespace {

// The bytes of a replacement text of a text substitution: its escapes
// \0 \n \r \t \\ are 0x00, 0x0A, 0x0D, 0x09 and a backslash; any other
// escape is refused with its message.  Returns the number of bytes (at most
// max are kept), -1 after the message.
int text_replacement(const char* text, uint8_t* bytes, int max) {
    int n = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        int b = *c;
        if (b == '\\') {
            switch (c[1]) {
            case '0': b = 0x00; break;
            case 'n': b = 0x0A; break;
            case 'r': b = 0x0D; break;
            case 't': b = 0x09; break;
            case '\\': b = 0x5C; break;
            default:
                std::snprintf(string, sizeof string, "No such escape sequence \\%c", c[1]);
                emsg(string);
                return -1;
            }
            ++c;
        }
        if (n < max) bytes[n++] = static_cast<uint8_t>(b);
    }
    return n;
}

// Reads the substitution after delim into the last substitution: delim 0,
// "g" or "c" repeats it; / ? read a text pattern, \ # a hex pattern, each
// followed by the replacement.  A new one replaces the last only when both
// its pattern and its replacement were read without error; an empty
// pattern repeats the last in the new direction.  flags: what follows.
// Returns 1 when there is a substitution to run, 0 after an error in the
// new one, -1 when there is nothing to repeat or the delimiter is not
// allowed (each with its message).
int read_substitution(int delim, const char* text, std::string& flags) {
    if (delim == 'g' || delim == 'c') {
        flags = static_cast<char>(delim);
        flags += text;
    } else if (delim == '/' || delim == '?' || delim == '\\' || delim == '#') {
        const bool hex = delim == '\\' || delim == '#';
        const int dir = (delim == '?' || delim == '#') ? 1 : 0;
        const char* rest = patcpy(pattern, text, delim);
        if (!pattern[0]) {
            subst_key = delim;        // an empty pattern repeats, in this direction
            subst_dir = dir;
            flags = rest;
        } else {
            static uint8_t newpat[sizeof subst_pat];
            if (hex ? hex_comp(newpat, pattern) : ascii_comp(newpat, pattern)) return 0;
            uint8_t bytes[sizeof repl_bytes];
            rest = patcpy(pattern, rest, delim);
            int n;
            if (!hex) {
                n = text_replacement(pattern, bytes, static_cast<int>(sizeof bytes));
                if (n < 0) return 0;
            } else {
                n = hex_bytes(pattern, bytes, static_cast<int>(sizeof bytes));
                if (n < 0) {
                    emsg(badrepl);
                    return 0;
                }
            }
            pattern_keep(subst_pat, newpat);
            std::memcpy(repl_bytes, bytes, static_cast<size_t>(n));
            repl_len = n;
            subst_key = delim;
            subst_dir = dir;
            flags = rest;
        }
    } else if (delim != 0) {
        emsg(extrachars);
        return -1;
    }
    if (repl_len < 0) {
        emsg(nosubst);
        return -1;
    }
    return 1;
}

// No match at all: the message of the search that hit the end.
void no_match() {
    if (params[P_WRAPSCAN].value) {
        emsg(notfound);
    } else {
        std::snprintf(string, sizeof string,
                      params[P_TERSE].value ? "No match to %s" : "Address search hit %s without matching pattern",
                      subst_dir == 0 ? "BOTTOM" : "TOP");
        emsg(string);
    }
}

// The c flag: the match (the cursor byte) shown with "Replace?" on the
// message line; true when the answer is y.  The interrupt key there ends the
// substitution.  The question does not stay on the message line.
bool confirm_match() {
    repaint();
    msg("Replace?");
    setcur();
    bool yes;
    try {
        yes = vgetc() == 'y';
    } catch (const Interrupt&) {
        msg("Interrupted");
        throw;
    }
    clearstr();
    return yes;
}

// The record of a global overwrite (the change door's) is the bytes each
// replacement overwrites, kept as it is made.  Its range is the bytes the
// substitution may write: the range, and also what a replacement reaches
// beyond it (a match near the end of a forward range writes past it; the
// matches of a backward substitution lie before the range).  undo puts the
// cursor on its first byte.
void start_overwrite_record(pos_t first, pos_t last) {
    int64_t lo = first, hi = last;
    if (subst_dir == 0) {
        hi = int64_t{last} + repl_len - 1;
    } else {
        lo = 0;
        hi = std::max<int64_t>(last, int64_t{first} + repl_len - 2);
    }
    hi = std::min<int64_t>(hi, int64_t{maxpos} - 1);
    lo = std::max<int64_t>(lo, 0);
    const int64_t n = hi - lo + 1;
    change_subst_start(static_cast<pos_t>(lo), static_cast<pos_t>(n), repl_len);
}

// The search-and-replace loop of the overwrite: the matches in first..last
// (backward: from before first), each replaced (or skipped at the question)
// in turn; one match without g.  The number of replacements made.
pos_t overwrite_matches(pos_t first, pos_t last, bool global, bool confirm) {
    if (global) start_overwrite_record(first, last);
    pos_t count = 0;
    const pos_t drawn = pagepos;      // the page on the screen
    // A global substitution shows how far it has come; the searches inside
    // it stay silent meanwhile.
    std::optional<ProgressTask> task;
    if (global && !confirm)
        task.emplace("Substituting", std::max<int64_t>(1, subst_dir == 0 ? int64_t{last} - first + 1 : int64_t{first}));
    pos_t m = subst_dir == 0 ? fsearch(first, last, subst_pat) : rsearch(first - 1, 0, subst_pat);
    for (;;) {
        if (m == NOPOS) {
            if (global && !confirm && pagepos != drawn) repaint();
            if (count) return count;
            no_match();
            return 0;
        }
        // The replacement must fit before the end; asked (with c, answered
        // y) and found not to, the substitution stops at this match.
        const bool fits = int64_t{m} + repl_len <= maxpos;
        auto refuse = [&] {
            if (global && !confirm && pagepos != drawn) repaint();
            emsg(pastend);
            subst_stopped = true;
            return count;
        };
        if (!fits && !confirm) return refuse();
        if (global && !confirm) place_page(m);
        else setpage(m);
        const bool replace = !confirm || confirm_match();
        if (replace && !fits) return refuse();
        const pos_t w = repl_len;
        // Where the next forward search starts: past the match (its end read
        // before the replacement changes its bytes) and past the replacement.
        pos_t next = m + (replace ? w : 1);
        if (global && subst_dir == 0) next = std::max(next, match_end(m, subst_pat));
        // A global substitution's memory is asked for as it goes: a
        // replacement that would not fit stops it there, as the interrupt
        // key does, the replacements made staying in the record.
        if (replace && global && change_subst_match(m, repl_bytes, w) != CH_DONE) {
            if (!confirm && pagepos != drawn) repaint();
            subst_stopped = true;
            return count;
        }
        if (replace) {
            ++count;
            current_start = m;
            if (!global) change_subst_single(m, repl_bytes, w);
        }
        if (!global) return count;
        if (task) progress(subst_dir == 0 ? int64_t{m} - first : int64_t{first} - m);
        // Matches close together never make a search long enough to look
        // at the interrupt key itself: it is looked at after each one.
        if (intr_requested()) interrupted();
        if (subst_dir == 0) m = next <= last ? fsearch(next, last, subst_pat) : NOPOS;
        else m = rsearch_before(m - (replace ? w : 1), 0, m, subst_pat);
    }
}

// The length of every match of a compiled pattern; -1 when it varies (a
// repeated element).
int match_width(const uint8_t* c) {
    int n = 0;
    for (; *c; c += 2 + c[1], ++n)
        if (*c != EL_ONCE) return -1;
    return n;
}

// Whether the substitution replaces each match, whatever its length, rather
// than overwriting: under memmove, unless every match is as long as the
// replacement (an overwrite then does the same).
bool resizing() { return params[P_MEMMOVE].value && match_width(subst_pat) != repl_len; }

// How the collecting of the matches of another length ended.
enum Collected {
    ALL_MET,                  // the search found no more (or one was enough, without g)
    NONE_MET,                 // the search found none at all
    STOPPED,                  // the memory guard stopped it before a match (its message shown)
    KEY,                      // the interrupt key between two matches
};

// The matches in first..last (backward: from before first), each joining
// the door's plan (or skipped at the question); one match without g.  The
// buffer stays as it is meanwhile, so each search runs over the bytes as
// they were: forward the next one starts at the end of the match (a match
// of no length: the byte after it), backward it must end at or before the
// match's start and start before it.  count: the matches kept.
Collected collect_matches(pos_t first, pos_t last, bool global, bool confirm, pos_t& count) {
    // A global substitution shows how far it has come; the searches inside
    // it stay silent meanwhile.
    std::optional<ProgressTask> task;
    if (global && !confirm)
        task.emplace("Substituting", std::max<int64_t>(1, subst_dir == 0 ? int64_t{last} - first + 1 : int64_t{first}));
    pos_t m = subst_dir == 0 ? fsearch(first, last, subst_pat) : rsearch(first - 1, 0, subst_pat);
    if (m == NOPOS) return NONE_MET;
    for (;;) {
        if (global && !confirm) place_page(m);
        else setpage(m);
        const pos_t end = match_end(m, subst_pat);
        if (!confirm || confirm_match()) {
            if (change_resize_match(m, end - m) != CH_DONE) return STOPPED;
            ++count;
        }
        if (!global) return ALL_MET;
        if (task) progress(subst_dir == 0 ? int64_t{m} - first : int64_t{first} - m);
        // Matches close together never make a search long enough to look
        // at the interrupt key itself: it is looked at after each one.
        if (intr_requested()) return KEY;
        const pos_t next = std::max(end, m + 1);
        if (subst_dir == 0) m = next <= last ? fsearch(next, last, subst_pat) : NOPOS;
        else m = m > 0 ? rsearch_before(m - 1, 0, m, subst_pat) : NOPOS;
        if (m == NOPOS) return ALL_MET;
    }
}

// The search-and-replace loop of a substitution of another length: the
// matches are collected, then the door makes them in one change, and the
// cursor goes to the last one met (its replacement's place).  The interrupt
// key, in a search, at the question or between two matches, stops the
// collecting: the matches kept until then are made, as one change, before
// the substitution ends with "Interrupted".  The number of replacements.
pos_t resize_matches(pos_t first, pos_t last, bool global, bool confirm) {
    if (!change_resize_start(repl_bytes, repl_len, subst_dir == 1)) {
        subst_stopped = true;
        return 0;
    }
    const pos_t drawn = pagepos;      // the page on the screen
    pos_t count = 0;
    // The plan made, the cursor on the last replacement met; refused by the
    // memory guard, nothing is made and none counts.
    auto make = [&] {
        pos_t at = 0;
        const ChangeResult r = change_resize_end(&at);
        if (r == CH_REFUSED) {
            subst_stopped = true;
            count = 0;
        }
        if (r != CH_DONE) return;
        // An empty replacement at the end leaves its place past the last byte.
        at = std::max<pos_t>(std::min<pos_t>(at, maxpos - 1), 0);
        current_start = at;
        if (global && !confirm) place_page(at);
        else setpage(at);
    };
    Collected how;
    try {
        how = collect_matches(first, last, global, confirm, count);
    } catch (const Interrupt&) {
        make();
        repaint();
        throw;
    }
    make();
    if (how == KEY) interrupted();
    if (global && !confirm && pagepos != drawn) repaint();
    if (how == STOPPED) subst_stopped = true;
    if (how == NONE_MET) no_match();
    return count;
}

} // namespace

// Overwrites matches of a pattern in first..last with the replacement bytes;
// the file size never changes (but under memmove, below).  delim 0, "g" or "c" repeats the last
// substitution; / ? read a text pattern, \ # a hex pattern, each followed by
// the replacement and the flags.  A new substitution replaces the last one
// only when both its pattern and its replacement were read without error.
// Returns the number of substitutions, 0 after an error, -1 when there is
// nothing to repeat or the delimiter is not allowed.
//
// What an overwrite cannot do is refused with a message, and subst_stopped
// set (the caller adds no message of its own):
//   empty replacement           nothing searched, nothing changed (removing
//                               bytes would change the size)
//   replacement past the end    at that match: a single substitution changes
//                               nothing, a global one stops there
//   memory guard (global)       at that match, as above
// A global one that stops keeps the replacements made before, in its undo
// record, as the interrupt key leaves them.
//
// Each further search of a global substitution starts where the match and
// its replacement leave the bytes alone: forward at the end of both, and
// backward at a start whose match and replacement end at or before the last
// match's start.  So no match reads a replacement's bytes, no replacement
// writes over another, and each search advances by one byte at least.
//
// Under memmove a replacement of another length than its match takes the
// match's place (resize_matches): the bytes after it move, and an empty
// replacement removes the match.  The searches then run over the bytes as
// they were before the substitution, as above but without a replacement to
// pass; a device's fixed size refuses it before any search.
pos_t do_substitution(int delim, const char* text, pos_t first, pos_t last) {
    subst_stopped = false;
    std::string flags;
    const int read = read_substitution(delim, text ? text : "", flags);
    if (read <= 0) return read;
    if (repl_len == 0 && !params[P_MEMMOVE].value) {
        emsg(norepl);
        subst_stopped = true;
        return 0;
    }
    const bool global = flags.find('g') != std::string::npos;
    const bool confirm = flags.find('c') != std::string::npos;
    if ((subst_key == '\\' || subst_key == '#') ? loc == 1 : loc == 0) toggle();
    gotoxy(1, msg_row());
    // The interrupt key stops the substitution, between two matches or at
    // the confirmation: the replacements made so far stay, and the undo
    // record of a global one, which grows with each, covers them all.
    IntrRoute route;
    if (resizing()) return resize_matches(first, last, global, confirm);
    return overwrite_matches(first, last, global, confirm);
}

// ===========================================================================
// Word motions
// ===========================================================================

namespace {

constexpr bool printable(uint8_t b) { return b >= 0x20 && b <= 0x7E; }
constexpr bool terminator(uint8_t b) { return b == 0x00 || b == 0x0A; }

// What the scans stop at.
constexpr auto at_printable = [](uint8_t b) { return printable(b); };
constexpr auto at_other = [](uint8_t b) { return !printable(b); };
constexpr auto at_terminator = [](uint8_t b) { return terminator(b); };

// The progress notice of a word motion over total bytes.
int64_t scan_total(int64_t total) { return std::max<int64_t>(1, total); }

// The scans (ByteScan::fwd and bwd, inline in mox.h) go byte by byte up to
// the next look at the interrupt key, a position, so that the inner loop
// stays as plain as it was without the looks.  The next look after at, no
// further than the last position.
pos_t look_after(pos_t at, bool forward) {
    constexpr int64_t top = std::numeric_limits<pos_t>::max();
    return forward ? static_cast<pos_t>(std::min<int64_t>(int64_t{at} + INTR_BYTES, top)) : at - INTR_BYTES;
}

} // namespace

ByteScan::ByteScan(pos_t from, bool fwd_dir) : origin(from), next(look_after(from, fwd_dir)), forward(fwd_dir) {}

void ByteScan::look(pos_t at) {
    next = look_after(at, forward);
    check_intr();
    progress(forward ? int64_t{at} - origin : int64_t{origin} - at);
}

// The word motions scan with the interrupt key routed: a stopped motion
// leaves the cursor where it was and says "Interrupted".

// The last byte of the printable run at position (position itself when its
// byte is not printable).  A run ends at the end of the content at the latest.
pos_t end_word(pos_t position) {
    if (position < 0 || position >= maxpos || !printable(mem[position])) return position;
    IntrRoute route;
    ProgressTask task("Searching", scan_total(int64_t{maxpos} - position));
    ByteScan scan(position + 1, true);
    return scan.fwd(position + 1, maxpos, at_other) - 1;
}

// w and W: the first byte of the next run of at least wordlength printable
// bytes after position; for W it must be followed by 0x00 or 0x0A.  A run
// that reaches the end of the content counts for w, never for W.
pos_t wordsearch(pos_t position, int key) {
    if (position < -1 || position >= maxpos) return position;
    const int32_t wl = params[P_WORDLENGTH].value;
    IntrRoute route;
    ProgressTask task("Searching", scan_total(int64_t{maxpos} - position));
    pos_t p = position + 1;
    ByteScan scan(p, true);
    for (;;) {
        p = scan.fwd(p, maxpos, at_other);
        p = scan.fwd(p, maxpos, at_printable);
        if (p >= maxpos) return position;
        const pos_t start = p;
        p = scan.fwd(p, maxpos, at_other);
        if (p - start >= wl && (key != 'W' || (p < maxpos && terminator(mem[p])))) return start;
    }
}

// b and B: the first byte of the previous run of at least wordlength
// printable bytes before position; for B the run must end just before 0x00 or
// 0x0A.  A run that begins at the first byte of the buffer is never found.
pos_t backsearch(pos_t position, int key) {
    const int32_t wl = params[P_WORDLENGTH].value;
    pos_t p = std::min<pos_t>(position, maxpos) - 1;
    if (p < 0) return position;
    IntrRoute route;
    ProgressTask task("Searching", scan_total(int64_t{p} + 1));
    ByteScan scan(p, false);
    while (p >= 0) {
        pos_t end;
        if (key == 'B') {
            p = scan.bwd(p, 0, at_terminator);
            if (p < 0) return position;
            end = p - 1;
        } else {
            p = scan.bwd(p, 0, at_printable);
            if (p < 0) return position;
            end = p;
        }
        const pos_t q = scan.bwd(end, 0, at_other);
        if (q < 0) return position;
        if (end - q >= wl) return q + 1;
        if (q <= 0) return position;
        p = q;
    }
    return position;
}

// ===========================================================================
// Addresses
// ===========================================================================

namespace {

// The operands of a command address beside the numbers and the forms of
// the expressions (values.cpp): . ^ $, a mark, a pattern.  A pattern that
// matches nothing fails without a message.
int addr_operand(const char** text, int64_t* addr) {
    const char* s = *text;
    const int c = static_cast<unsigned char>(*s);
    bool failed = false;
    if (c == '.' || c == '^' || c == '$') {
        *addr = c == '.' ? current : c == '^' ? 0 : maxpos - 1;
        ++s;
    } else if (c == '\'') {
        const int m = static_cast<unsigned char>(s[1]);
        ++s;
        if (m == '\'') {
            *addr = last_motion;
            ++s;
        } else if ((m >= 'a' && m <= 'z') || m == '<' || m == '>') {
            // < and >: the first and last byte of the last selection.
            ++s;
            const pos_t at = m == '<' || m == '>' ? sel_mark(m) : markbuf[m - 'a'];
            if (at == NOPOS) {
                emsg("Mark not defined");
                failed = true;
            } else {
                *addr = at;
            }
        } else {
            if (m) ++s;
            emsg("Marks are ' and a-z");
            failed = true;
        }
    } else if (c == '/' || c == '\\' || c == '?' || c == '#') {
        s = patcpy(pattern, s + 1, c);
        if (!pattern[0]) {
            if (!have_pattern) {
                emsg(noprev);
                failed = true;
            }
        } else if ((c == '/' || c == '?') ? ascii_comp(search_pat, pattern) : hex_comp(search_pat, pattern)) {
            failed = true;
        } else {
            have_pattern = 1;
        }
        if (!failed) {
            const pos_t m = (c == '/' || c == '\\') ? fsearch(0, maxpos - 1, search_pat)
                                                    : rsearch(maxpos - 1, 0, search_pat);
            if (m == NOPOS) failed = true;
            else *addr = m;
        }
    } else {
        return 0;
    }
    *text = s;
    return failed ? -1 : 1;
}

} // namespace

// Reads one command address at *text: an expression of numbers, . ^ $,
// marks and patterns (addr_expr, values.cpp), bare numbers in base 10 (a
// leading 0: hex) or, for the Goto prompt, 16, where no command follows.
// Returns the position, def when no address is written, NOPOS after a
// failure (its message shown, except for a pattern that does not match).
// When it read an address it advances *text and counts the address in
// addr_flag.
pos_t calc_addr(const char** text, pos_t def, int base) {
    AddrSyntax syn;
    syn.base = base;
    syn.command_follows = base == 10;
    syn.offset = params[P_OFFSET].value;
    syn.bytes = mem;
    syn.size = maxpos;
    syn.operand = addr_operand;
    int64_t addr = def;
    const AddrResult r = addr_expr(text, syn, def, &addr);
    if (r != ADDR_NONE) ++addr_flag;
    if (r == ADDR_FAILED) return NOPOS;
    // Far beyond either end: the command's range check refuses it.
    return std::max<int64_t>(std::min<int64_t>(addr, MAXPOS), -MAXPOS);
}

// ===========================================================================
// Reset
// ===========================================================================

void re_reset() {
    pattern_reset();
    std::memset(pattern, 0, sizeof pattern);
    have_pattern = 0;
    search_dir = 0;
    search_key[0] = search_key[1] = 0;
    std::memset(repl_bytes, 0, sizeof repl_bytes);
    repl_len = -1;
    subst_stopped = false;
    subst_key = 0;
    subst_dir = 0;
}

} // namespace mox
