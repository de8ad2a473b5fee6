// bench_screen.cpp - what the screen's looks cost: the changed bytes, the
// byte classes, the underline of the cursor's byte, the data inspector, the
// character sets and the byte grouping, and the count after a search, each
// beside a plain baseline measured in the same run.
//
// The editor is driven as a user drives it: a fresh editor on the memory
// console (80 x 25) started on a file of its directory, then keys and
// command lines typed into the key loop.  The console only stores the
// cells; what a real terminal is sent is not measured here.  The screen
// rows use the mixed file (64 KiB of random bytes, ASCII text, UTF-8 text
// and NULs with control bytes in turns, so that every page holds each class
// and each kind of character).  Rows:
//
//   BM_step/l_*, j_*     one cursor step: l over the whole top row (its hex
//                        cells, then its text cells) and j from the top row
//                        to the bottom one, on the first page, whose every
//                        other byte has been changed.  Baseline: the same
//                        steps in the same editor with every look off
//                        (:set nosc nomi), the screen the looks were added
//                        to, so that the ratio is what they add to a step:
//                          defaults  showchanges and mirror, as started;
//                                    full_set is the same steps in an
//                                    editor whose change set holds its
//                                    most ranges (the undo rows' history),
//                                    over the same baseline;
//                          all_on    also inspect classes charset=utf8
//                                    group=4 swap; no_inspect is all_on
//                                    with the inspector off, over the same
//                                    baseline.
//                        Aim: within 2x of all off.
//   BM_repaint_classes   a page drawn again with Ctrl-L (the redraw key:
//                        the screen cleared and every row drawn), classes
//                        on against classes off, both with the defaults on a
//                        file without changes: the classes' own cost.
//                        all_on is the redraw with every look on over the
//                        same baseline.  Aim 2: the looks recolour cells the
//                        row has drawn, which may cost as much as the row.
//   BM_repaint_changed   Ctrl-L on the first page, every other byte of it
//                        changed, against Ctrl-L on a page of the same file
//                        in the same editor with no changed byte: the same
//                        change set is looked up for both, so the ratio is
//                        the drawing of the changed bytes.  Aim 2.
//   BM_undo_end/*,       one step taken back and made again when the history
//   BM_undo_middle/*     holds undolevels (1000) steps and the change set
//                        its most separate ranges (8192 one-byte changes, at
//                        every other byte), made left to right (forward) or
//                        right to left (backward: each range goes in front of
//                        all the others, the set's dearest order).  At the
//                        end of the line the step is a new r at the newest
//                        change's byte (the set keeps its ranges, the oldest
//                        step goes), taken back with u and made again with
//                        Ctrl-R; in the middle, 500 steps back, U takes a
//                        step back and Ctrl-R makes it again.  The row's time
//                        is the undo's; undo_ms and redo_ms are the medians.
//                        Turning showchanges off does not skip the set's work
//                        (the history keeps the set whatever is drawn; the
//                        nosc counter is the same keys with it off over with
//                        it on), so the baseline is the cost of a plain r
//                        change in the same editor at the end of the line.
//                        The aim is a time, not a ratio: an undo a user never
//                        waits for, under 10 ms (aim_ms).
//   BM_search_count      n after /mox! in a 32 MiB file holding the pattern
//                        at every 256th byte (131,072 matches): the search,
//                        the match drawn and "match k of 131072", counted
//                        over the whole buffer at each n.  Baseline: one
//                        memmem pass counting the same matches in the
//                        editor's buffer, the least any count must read.
//                        Aim 2.  search_only is n with the count's budget at
//                        nothing, over the same baseline: the search's share.
//
// Counters of every row:
//   base_ms   the baseline's median time (per step for the cursor rows,
//             per redraw for the repaint rows),
//   ratio     the median of the operation's times over the baseline's,
//   aim       the largest ratio aimed at (the undo rows: aim_ms instead),
// and those named in the row's note, also ratios of medians.  Medians: the
// machine may be shared, and one slow pass says nothing of the editor.
#include <benchmark/benchmark.h>

#include "bench_size.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using mox::pos_t;

// The mixed file of the screen rows: 64 KiB in blocks of 64 bytes that take
// turns, so that every page holds each class of byte and text of each kind:
// random bytes, ASCII text, UTF-8 text (two-, three- and four-byte
// characters, wide ones among them), and NULs with control bytes.
constexpr pos_t MIXED_SIZE = 64 << 10;

std::string mixed_bytes() {
    const std::vector<uint8_t> rnd = random_bytes(static_cast<size_t>(MIXED_SIZE), 0x9E3779B97F4A7C15ull);
    const std::string ascii = "The quick brown fox jumps over the lazy dog; 0123456789 {x=y}.\n";
    const std::string utf8 = u8"Gr\u00F6\u00DFe \u20AC 5, \u65E5\u672C\u8A9E \U0001F600 na\u00EFve caf\u00E9 \u00BD ";
    std::string s;
    s.reserve(static_cast<size_t>(MIXED_SIZE));
    for (pos_t block = 0; static_cast<pos_t>(s.size()) < MIXED_SIZE; ++block) {
        for (pos_t i = 0; i < 64; ++i) {
            const size_t at = s.size();
            switch (block % 4) {
            case 0: s.push_back(static_cast<char>(rnd[at])); break;
            case 1: s.push_back(ascii[static_cast<size_t>(i) % ascii.size()]); break;
            case 2: s.push_back(utf8[static_cast<size_t>(i) % utf8.size()]); break;
            default: s.push_back(static_cast<char>(i % 3 == 0 ? 0 : i % 32)); break;
            }
        }
    }
    s.resize(static_cast<size_t>(MIXED_SIZE));
    return s;
}

// A fresh editor on a file of the given bytes in its own directory; its
// state goes back to the start-up values when it goes.
struct Session {
    Mox m;
    explicit Session(const std::string& bytes, const std::string& keys = "") {
        m.file("data.bin", bytes);
        m.start({"data.bin"}, keys);
        if (mox::filesize != static_cast<pos_t>(bytes.size())) die("the editor did not load the file: " + m.msgline());
    }
    ~Session() { mox::reset_state(); }
    double time(const std::string& keys) {
        return seconds([&] { m.keys(keys); });
    }
};

// The keys of a one-byte change of byte at to value v: the cursor onto it
// with G, then r and the two hex digits.
std::string change_keys(pos_t at, int v) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "r%02x", v & 0xFF);
    return std::to_string(at) + "G" + hex;
}

// The keys of one-byte changes at every other byte from first, n of them,
// left to right or right to left, each a command of its own.
std::string changes_keys(pos_t first, int n, bool forward) {
    std::string keys;
    for (int k = 0; k < n; ++k) {
        const pos_t at = first + 2 * static_cast<pos_t>(forward ? k : n - 1 - k);
        keys += change_keys(at, static_cast<int>(~mox::mem[at]));
    }
    return keys;
}

// The looks all off, as started and all on.  The baseline's line puts
// every one back to off (and the layout to the plain one).
const char* const LOOKS_OFF = ":set nosc nomi noinspect nocl charset=ascii group=1 noswap<CR>";
const char* const LOOKS_DEFAULT = ":set sc mi noinspect nocl charset=ascii group=1 noswap<CR>";
const char* const LOOKS_ALL = ":set sc mi inspect classes charset=utf8 group=4 swap<CR>";

// The one-byte changes of the screen rows, at every other byte from the
// file's start: 2 KiB, more than a page of any layout holds.
constexpr int PAGE_CHANGES = 1024;

// A session on the mixed file with every other byte of its first 2 KiB
// changed, the cursor back on the first byte.
struct ChangedPage : Session {
    ChangedPage() : Session(mixed_bytes()) {
        m.keys(changes_keys(0, PAGE_CHANGES, true) + "0G");
        if (mox::hist_changes().r.size() != static_cast<size_t>(PAGE_CHANGES) || mox::current != 0)
            die("the page's changes were not made: " + m.msgline());
    }
};

// The one-byte changes of the undo rows: as many as the change set holds
// apart.
constexpr int SET_CHANGES = static_cast<int>(mox::CHANGE_RANGES_MAX);

// A session whose history holds undolevels steps of the one-byte changes and
// whose change set holds its most ranges.
struct FullHistory : Session {
    pos_t last = 0;  // the byte of the newest change, where the cursor is
    explicit FullHistory(bool forward) : Session(mixed_bytes()) {
        m.keys(changes_keys(0, SET_CHANGES, forward));
        last = forward ? 2 * static_cast<pos_t>(SET_CHANGES - 1) : 0;
        const size_t levels = static_cast<size_t>(mox::params[mox::P_UNDOLEVELS].value);
        if (mox::hist_changes().r.size() != static_cast<size_t>(SET_CHANGES) || mox::hist_steps() != levels ||
            mox::hist_applied() != levels || mox::current != last)
            die("the history was not filled: " + m.msgline());
    }
    size_t ranges() const { return mox::hist_changes().r.size(); }
};

// ---------------------------------------------------------------------------
// A cursor step: l across the top row of the page (every hex cell, then
// every text cell) or j from the top row to the bottom one; seconds per step.
// ---------------------------------------------------------------------------

double step_time(benchmark::State& state, Session& s, char key) {
    // A change of layout re-centres the page on the cursor: back to the
    // first page, the cursor on its first byte in the hex area.
    s.m.keys("0G^");
    if (mox::pagepos != 0 || mox::y != 0 || mox::loc != 0 || mox::xpos() != 0)
        state.SkipWithError("the cursor is not on the first byte");
    const int steps = key == 'l' ? 2 * mox::Anzahl - 1 : mox::maxy - 1;
    const pos_t page = mox::pagepos;
    const double t = s.time(std::string(static_cast<size_t>(steps), key));
    // The cursor went all the way, and the page did not move.
    const bool there = key == 'l' ? mox::loc == 1 && mox::xpos() == mox::Anzahl - 1 : mox::y == mox::maxy - 1;
    if (!there || mox::pagepos != page) state.SkipWithError(("the steps did not end where they should: " + s.m.msgline()).c_str());
    return t / steps;
}

void BM_step(benchmark::State& state, char key, const char* looks) {
    auto page = std::make_unique<ChangedPage>();
    ChangedPage& s = *page;
    const bool all = looks == LOOKS_ALL;
    MedianRow row;
    std::vector<double> no_inspect;
    for (auto _ : state) {
        s.m.keys(LOOKS_OFF);
        const double base = step_time(state, s, key);
        s.m.keys(looks);
        if (all && (mox::panel_rows == 0 || mox::group_bytes != 4 || !mox::swap_shown))
            state.SkipWithError("the looks were not all set");
        const double op = step_time(state, s, key);
        if (all) {
            s.m.keys(":set noinspect<CR>");
            no_inspect.push_back(step_time(state, s, key));
        }
        row.add(state, op, base);
    }
    row.report(state, 2);
    if (all) {
        state.counters["no_inspect"] = median(no_inspect) / median(row.base);
        return;
    }
    // The same steps with the defaults in an editor whose change set holds
    // its most ranges, over the same baseline: what the set costs each key.
    page.reset();
    FullHistory full(true);
    std::vector<double> steps;
    for (size_t i = 0; i < row.op.size(); ++i) steps.push_back(step_time(state, full, key));
    state.counters["full_set"] = median(steps) / median(row.base);
}
BENCHMARK_CAPTURE(BM_step, l_defaults, 'l', LOOKS_DEFAULT)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_step, l_all_on, 'l', LOOKS_ALL)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_step, j_defaults, 'j', LOOKS_DEFAULT)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_step, j_all_on, 'j', LOOKS_ALL)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// A page drawn again: Ctrl-L, REDRAWS times in one run of keys; seconds per
// redraw.
// ---------------------------------------------------------------------------

constexpr int REDRAWS = 10;

double redraw_time(Session& s) {
    std::string keys;
    for (int i = 0; i < REDRAWS; ++i) keys += "<C-l>";
    return s.time(keys) / REDRAWS;
}

void BM_repaint_classes(benchmark::State& state) {
    Session s(mixed_bytes());
    MedianRow row;
    std::vector<double> all_on;
    for (auto _ : state) {
        s.m.keys(LOOKS_DEFAULT);
        const double base = redraw_time(s);
        s.m.keys(":set classes<CR>");
        const double op = redraw_time(s);
        // The first byte's character is drawn in its class colour.
        if (s.m.attr(mox::text_col(0) + 1, 1) == 'n') state.SkipWithError("the classes are not drawn");
        s.m.keys(LOOKS_ALL);
        all_on.push_back(redraw_time(s));
        row.add(state, op, base);
    }
    row.report(state, 2);
    state.counters["all_on"] = median(all_on) / median(row.base);
}
BENCHMARK(BM_repaint_classes)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);

void BM_repaint_changed(benchmark::State& state) {
    ChangedPage s;
    // A page far from the changed bytes, on a row of its own.
    const std::string plain_page = std::to_string(MIXED_SIZE / 2) + "G";
    MedianRow row;
    for (auto _ : state) {
        s.m.keys(plain_page);
        const double base = redraw_time(s);
        s.m.keys("0G");
        const double op = redraw_time(s);
        // Byte 0 is changed, byte 1 is not: drawn apart.
        if (s.m.attr(mox::hex_col(0) + 1, 1) == s.m.attr(mox::hex_col(1) + 1, 1))
            state.SkipWithError("the changed bytes are not drawn");
        row.add(state, op, base);
    }
    row.report(state, 2);
}
BENCHMARK(BM_repaint_changed)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// Undo and redo with a full history and a full change set.
// ---------------------------------------------------------------------------

constexpr int MIDDLE_BACK = 500;  // steps back from the end for the middle rows

// The undo rows' counters; nosc is the time of the same keys with
// showchanges off over their time with it on.
void report_undo(benchmark::State& state, MedianRow& row, const std::vector<double>& redo, double nosc) {
    row.report(state, 0);
    state.counters["undo_ms"] = median(row.op) * 1e3;
    state.counters["redo_ms"] = median(redo) * 1e3;
    state.counters["aim_ms"] = 10;
    state.counters["nosc"] = nosc;
}

// At the end of the line: a new r at the newest change's byte (the set keeps
// its ranges; the oldest step goes, as undolevels says), then u and Ctrl-R.
void BM_undo_end(benchmark::State& state, bool forward) {
    FullHistory s(forward);
    MedianRow row;
    std::vector<double> redo, nosc;
    for (auto _ : state) {
        const uint8_t before = mox::mem[s.last];
        const uint8_t want = static_cast<uint8_t>(before + 1);
        char hex[8];
        std::snprintf(hex, sizeof hex, "r%02x", want);
        const double base = s.time(hex);
        if (mox::mem[s.last] != want) state.SkipWithError("the r change was not made");
        const double undo = s.time("u");
        if (mox::mem[s.last] != before) state.SkipWithError("u did not take the change back");
        redo.push_back(s.time("<C-r>"));
        if (mox::mem[s.last] != want || s.ranges() != static_cast<size_t>(SET_CHANGES))
            state.SkipWithError("Ctrl-R did not make the change again");
        s.m.keys(":set nosc<CR>");
        nosc.push_back(s.time("u") + s.time("<C-r>"));
        s.m.keys(":set sc<CR>");
        if (mox::mem[s.last] != want) state.SkipWithError("the undo without showchanges went wrong");
        row.add(state, undo, base);
    }
    // nosc timed u and Ctrl-R together: over the same pair with showchanges on.
    std::vector<double> pair;
    for (size_t i = 0; i < row.op.size(); ++i) pair.push_back(row.op[i] + redo[i]);
    report_undo(state, row, redo, median(nosc) / median(pair));
}
BENCHMARK_CAPTURE(BM_undo_end, forward, true)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_undo_end, backward, false)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

// In the middle of the line, MIDDLE_BACK steps back: U and Ctrl-R.  The
// baseline's r changes are made at the end first, each made again after u
// as in BM_undo_end (untimed), as an r in the middle would drop the steps
// ahead of it.
void BM_undo_middle(benchmark::State& state, bool forward) {
    FullHistory s(forward);
    std::vector<double> base;
    for (int i = 0; i < 30; ++i) {
        char hex[8];
        const uint8_t want = static_cast<uint8_t>(mox::mem[s.last] + 1);
        std::snprintf(hex, sizeof hex, "r%02x", want);
        base.push_back(s.time(hex));
        s.m.keys("u<C-r>");
        if (mox::mem[s.last] != want) die("the baseline's change was not made: " + s.m.msgline());
    }
    const size_t end = mox::hist_applied();
    for (int i = 0; i < MIDDLE_BACK; ++i) s.m.keys("U");
    const size_t at = mox::hist_applied();
    if (at != end - MIDDLE_BACK) die("U did not go back to the middle: " + s.m.msgline());
    MedianRow row;
    std::vector<double> redo, nosc;
    size_t k = 0;
    for (auto _ : state) {
        const double undo = s.time("U");
        if (mox::hist_applied() != at - 1) state.SkipWithError("U did not take a step back");
        redo.push_back(s.time("<C-r>"));
        if (mox::hist_applied() != at) state.SkipWithError("Ctrl-R did not make the step again");
        s.m.keys(":set nosc<CR>");
        nosc.push_back(s.time("U"));
        s.m.keys("<C-r>:set sc<CR>");
        row.add(state, undo, base[k++ % base.size()]);
    }
    report_undo(state, row, redo, median(nosc) / median(row.op));
}
BENCHMARK_CAPTURE(BM_undo_middle, forward, true)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_undo_middle, backward, false)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The count after a search.
// ---------------------------------------------------------------------------

constexpr pos_t COUNT_FILE = pos_t{32} << 20;
constexpr pos_t COUNT_STEP = 256;
constexpr const char* COUNT_PAT = "mox!";

size_t memmem_count(const uint8_t* p, size_t n, const char* needle) {
    const size_t len = std::strlen(needle);
    const uint8_t* end = p + n;
    size_t found = 0;
    while (const void* h = memmem(p, static_cast<size_t>(end - p), needle, len)) {
        ++found;
        p = static_cast<const uint8_t*>(h) + 1;
    }
    return found;
}

void BM_search_count(benchmark::State& state) {
    std::vector<uint8_t> b = random_bytes(static_cast<size_t>(COUNT_FILE), 0x2545F4914F6CDD1Dull);
    // No chance occurrences of the pattern, then the planted ones.
    while (void* h = memmem(b.data(), b.size(), COUNT_PAT, 4)) static_cast<uint8_t*>(h)[0] ^= 0x80;
    for (pos_t at = 0; at + 4 <= COUNT_FILE; at += COUNT_STEP) std::memcpy(&b[static_cast<size_t>(at)], COUNT_PAT, 4);
    const size_t matches = static_cast<size_t>(COUNT_FILE / COUNT_STEP);
    Session s(std::string(b.begin(), b.end()), std::string("/") + COUNT_PAT + "<CR>");
    b.clear();
    b.shrink_to_fit();
    const std::string of = " of " + std::to_string(matches);
    MedianRow row;
    std::vector<double> search_only;
    for (auto _ : state) {
        size_t found = 0;
        const double base = seconds([&] { found = memmem_count(mox::mem, static_cast<size_t>(mox::filesize), COUNT_PAT); });
        if (found != matches) state.SkipWithError("memmem found another count");
        const pos_t from = mox::current;
        const double op = s.time("n");
        // The count covered the whole buffer: no "+" after the total (the
        // file is within the count's budget of bytes).
        if (mox::current != (from + COUNT_STEP) % COUNT_FILE || s.m.msgline().find(of + " ") == std::string::npos)
            state.SkipWithError(("n did not count all the matches: " + s.m.msgline()).c_str());
        mox::count_budget_bytes = 0;
        search_only.push_back(s.time("n"));
        mox::count_budget_bytes = mox::COUNT_BYTES;
        row.add(state, op, base);
    }
    row.report(state, 2);
    state.counters["search_only"] = median(search_only) / median(row.base);
    state.counters["matches"] = static_cast<double>(matches);
}
BENCHMARK(BM_search_count)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
