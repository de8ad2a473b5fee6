// matches.cpp - MATCHES: the match under the cursor shown and counted.
//
// After a search command (/ ? \ # n N) has put the cursor on a match, the
// key loop calls match_show: the whole match (its end is where the matcher's
// walk from the cursor byte stops) is drawn reversed in the hex and the text
// area, and the message line says which match it is of how many the buffer
// holds.  printline asks match_paint_row for the cells of its row, so a
// match that spans rows or pages shows its visible part; vgetc calls
// match_clear when the next key arrives, which draws those rows plain again.
//
// The count runs over the whole buffer, from its first byte, as the global
// listing finds matches (every start, also overlapping ones).  On a large
// buffer it stops at a budget of bytes or of time: the message then says
// "match 3 of 17+", 17 being the matches counted so far, or leaves the count
// out when the cursor's match lies beyond where it stopped.  :g/pat/n counts
// the range without a budget; the interrupt key stops it.
#include "mox.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace mox {

pos_t count_budget_bytes = COUNT_BYTES;

namespace {

pos_t hl_first = NOPOS;       // first byte of the match drawn reversed (NOPOS: none)
pos_t hl_end = NOPOS;         // one past its last byte

// The time the count after a search may take before it gives up.
constexpr auto COUNT_TIME = std::chrono::milliseconds(200);

// Matches between two looks at the clock.
constexpr pos_t CLOCK_EVERY = 256;

// Draws again the rows of the page that hold bytes of [first, end).
void redraw_rows(pos_t first, pos_t end) {
    for (int row = 0; row < maxy; ++row) {
        const pos_t pos = pagepos + static_cast<pos_t>(row) * Anzahl;
        if (pos < end && pos + Anzahl > first) printline(pos, row);
    }
}

} // namespace

bool match_shown() { return hl_first != NOPOS; }

void match_paint_row(pos_t pos, int row) {
    if (hl_first != NOPOS) reverse_bytes(pos, row, hl_first, hl_end - 1);
}

void match_clear() {
    if (hl_first == NOPOS) return;
    const pos_t first = hl_first, end = hl_end;
    hl_first = hl_end = NOPOS;
    // The key may be read with the console cursor anywhere: put it back.
    const int col = wherex(), row = wherey();
    redraw_rows(first, end);
    gotoxy(col, row);
}

MatchCount count_matches(pos_t at, pos_t first, pos_t last, pos_t budget) {
    MatchCount c;
    const auto start = std::chrono::steady_clock::now();
    const pos_t stop = budget < 0 ? last : std::min(last, first + budget - 1);
    pos_t pos = first;
    for (;;) {
        const pos_t m = pos > stop ? NOPOS : fsearch(pos, stop, search_pat);
        if (m == NOPOS) {
            c.whole = stop >= last;
            return c;
        }
        ++c.total;
        if (m == at) c.index = c.total;
        if (budget >= 0 && c.total % CLOCK_EVERY == 0 &&
            std::chrono::steady_clock::now() - start > COUNT_TIME)
            return c;
        if (budget < 0) check_intr();
        pos = m + 1;
    }
}

void match_show(int key, pos_t before) {
    const pos_t cur = pagepos + static_cast<pos_t>(y) * Anzahl + xpos();
    if (!have_pattern || cur < 0 || cur >= maxpos) return;
    const pos_t end = match_end(cur, search_pat);
    if (end == NOPOS) return;  // a suffix changed the bytes or moved on
    const int dir = key == 'N' ? !search_dir : search_dir;
    const bool wrapped = dir == 0 ? cur <= before : cur >= before;
    hl_first = cur;
    // A match of no bytes still shows the byte it stands on.
    hl_end = end > cur ? end : cur + 1;
    if (hl_end > maxpos) hl_end = maxpos;
    redraw_rows(hl_first, hl_end);

    MatchCount c;
    try {
        c = count_matches(cur, 0, maxpos - 1, count_budget_bytes);
    } catch (const Interrupt&) {
        c = MatchCount{};  // the count is a courtesy: the search itself is done
    }
    if (c.index > 0) {
        char count[64];
        std::snprintf(count, sizeof count, "match %lld of %lld%s", static_cast<long long>(c.index),
                      static_cast<long long>(c.total), c.whole ? "" : "+");
        // The search's own notice keeps its text and place (the wrap
        // notice, the key that n and N echo); the count follows it after two
        // blanks when both fit beside the position display without a wait
        // for Return.  After a typed pattern the count takes the place of
        // the command line's echo.
        const bool terse = params[P_TERSE].value != 0;
        const char* edge = dir == 0 ? "BOTTOM" : "TOP";
        char line[160];
        if (wrapped)
            std::snprintf(line, sizeof line, terse ? "Search wrapped %s  %s" : "Search wrapped around %s of buffer  %s",
                          edge, count);
        else if (key == 'n' || key == 'N')
            std::snprintf(line, sizeof line, "%s  %s", search_key, count);
        else
            std::snprintf(line, sizeof line, "%s", count);
        if (static_cast<int>(std::strlen(line)) < std::min(maxx - 25, status - 1)) msg(line);
    }
    setcur();
}

void matches_reset() {
    hl_first = hl_end = NOPOS;
    count_budget_bytes = COUNT_BYTES;
}

} // namespace mox
