// matches.cpp - MATCHES: the match under the cursor shown and counted.
//
// After a search command (/ ? \ # n N) has put the cursor on a match, the
// key loop calls match_show: the whole match (its end is where the matcher's
// walk from the cursor byte stops) is drawn reversed in the hex and the text
// area.  Its row layer (match_paint_row) draws the cells of each row, so a
// match that spans rows or pages shows its visible part; vgetc calls
// match_clear when the next key arrives, which draws those rows plain again.
//
// The count never holds up the screen.  match_show only leaves it due; the
// key loop calls match_count once the page, the match and the search's own
// message are drawn, just before it waits for the next key.  That shows the
// screen first, then counts, and puts "match 3 of 17" on the message line
// when it is done.  A key that is waiting (typed ahead, queued, or arriving
// while the count runs) gives the count up at once: the message then stays
// as the search left it, without a count, and the key is read.
//
// The count runs over the whole buffer, from its first byte, as the global
// listing finds matches (every start, also overlapping ones), in one scan of
// the matcher (fcount).  On a large buffer it stops at a budget of bytes:
// the message then says "match 3 of 17+", 17 being the matches counted so
// far, or leaves the count out when the cursor's match lies beyond where it
// stopped.  :g/pat/n counts the range without a budget; the interrupt key
// stops it.
#include "mox.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace mox {

pos_t count_budget_bytes = COUNT_BYTES;

namespace {

pos_t hl_first = NOPOS;       // first byte of the match drawn reversed (NOPOS: none)
pos_t hl_end = NOPOS;         // one past its last byte

// The count a search left due, for match_count.
struct Due {
    bool due = false;         // a count is to be made before the next key
    int key = 0;              // the search command
    pos_t at = NOPOS;         // its match
    bool wrapped = false;     // it wrapped around an end of the buffer
    int dir = 0;              // its direction: 0 forward, 1 backward
    std::string line;         // the message line left of the position display, as it left it
};
Due due;

// The message line's text left of the position display.
std::string message_part() {
    std::string s = con_row_text(msg_row() - 1);
    return status > 0 ? fit_width(s, status) : s;
}

// Draws again the rows of the page that hold bytes of [first, end).
void redraw_rows(pos_t first, pos_t end) {
    for (int row = 0; row < maxy; ++row) {
        const pos_t pos = pagepos + static_cast<pos_t>(row) * Anzahl;
        if (pos < end && pos + Anzahl > first) printline(pos, row);
    }
}

} // namespace

bool match_shown() { return hl_first != NOPOS; }

// The match's cells of the row at pos drawn over in reverse.
void match_paint_row(pos_t pos, int row) {
    if (hl_first != NOPOS) reverse_bytes(pos, row, hl_first, hl_end - 1);
}

void match_clear() {
    due.due = false;
    if (hl_first == NOPOS) return;
    const pos_t first = hl_first, end = hl_end;
    hl_first = hl_end = NOPOS;
    // The key may be read with the console cursor anywhere: put it back.
    const int col = wherex(), row = wherey();
    redraw_rows(first, end);
    gotoxy(col, row);
}

// The matches of the last search pattern that start in [first, last], the
// number of the one at `at` among them.  budget: the bytes from first it
// covers, -1 for no limit (then with a progress notice, stopped by the
// interrupt key where the caller routes it); stop: asked as it goes
// whether to give up.
MatchCount count_matches(pos_t at, pos_t first, pos_t last, pos_t budget, bool (*stop)()) {
    MatchCount c;
    const pos_t end = budget < 0 ? last : std::min(last, first + budget - 1);
    c.whole = end >= last;
    if (end < first) return c;
    // Only the count without a budget (a command) reports its progress.
    std::optional<ProgressTask> task;
    if (budget < 0) task.emplace("Searching", int64_t{end} - first + 1);
    const pos_t n = fcount(first, end, search_pat, at, &c.index, stop);
    if (n < 0) {
        c = MatchCount{};
        c.stopped = true;
        return c;
    }
    c.total = n;
    return c;
}

// After search command key moved the cursor from before: its match drawn
// reversed, its count due.
void match_show(int key, pos_t before) {
    const pos_t cur = pagepos + static_cast<pos_t>(y) * Anzahl + xpos();
    if (!have_pattern || cur < 0 || cur >= maxpos) return;
    const pos_t end = match_end(cur, search_pat);
    if (end == NOPOS) return;  // a suffix changed the bytes or moved on
    const int dir = key == 'N' ? !search_dir : search_dir;
    hl_first = cur;
    // A match of no bytes still shows the byte it stands on.
    hl_end = end > cur ? end : cur + 1;
    if (hl_end > maxpos) hl_end = maxpos;
    redraw_rows(hl_first, hl_end);
    due.due = true;
    due.key = key;
    due.at = cur;
    due.dir = dir;
    due.wrapped = dir == 0 ? cur <= before : cur >= before;
    due.line = message_part();
    setcur();
}

// Before the wait for a key: the count that is due on the message line,
// unless key_waiting() says a key waits.
void match_count(bool (*key_waiting)()) {
    if (!due.due) return;
    due.due = false;
    // In batch use nothing is shown; with a key waiting it is read first.
    if (hl_first == NOPOS || batch_mode() || key_waiting()) return;
    backend_present();
    const MatchCount c = count_matches(due.at, 0, maxpos - 1, count_budget_bytes, key_waiting);
    if (c.stopped || c.index == 0) return;
    // Another message took the line meanwhile (a notice of the key loop).
    if (message_part() != due.line) return;
    char count[64];
    std::snprintf(count, sizeof count, "match %lld of %lld%s", static_cast<long long>(c.index),
                  static_cast<long long>(c.total), c.whole ? "" : "+");
    // The search's own notice keeps its text and place (the wrap notice,
    // the key that n and N echo); the count follows it after two blanks when
    // both fit beside the position display without a wait for Return.
    // After a typed pattern the count takes the place of the command line's
    // echo.
    const bool terse = params[P_TERSE].value != 0;
    const char* edge = due.dir == 0 ? "BOTTOM" : "TOP";
    char line[160];
    if (due.wrapped)
        std::snprintf(line, sizeof line, terse ? "Search wrapped %s  %s" : "Search wrapped around %s of buffer  %s",
                      edge, count);
    else if (due.key == 'n' || due.key == 'N')
        std::snprintf(line, sizeof line, "%s  %s", search_key, count);
    else
        std::snprintf(line, sizeof line, "%s", count);
    if (static_cast<int>(std::strlen(line)) >= std::min(maxx - 25, status - 1)) return;
    msg(line);
    statpos();  // the message line was cleared: the position display again
    setcur();
}

namespace {

// A buffer not current: its match drawn and the count due.
struct MatchSlot {
    pos_t hl_first = NOPOS, hl_end = NOPOS;
    Due due;
};

} // namespace

// The match drawn and the count due change places with the slot's.
void matches_swap(SlotPart& s) {
    MatchSlot& m = s.as<MatchSlot>();
    std::swap(hl_first, m.hl_first);
    std::swap(hl_end, m.hl_end);
    std::swap(due, m.due);
}

void matches_reset() {
    hl_first = hl_end = NOPOS;
    due = Due{};
    count_budget_bytes = COUNT_BYTES;
}

} // namespace mox
