// history.cpp - HISTORY: the undo history over the one-level undo record.
//
// The change door (change.cpp) keeps one undo record (undo_buf, undo_count,
// undo_start, undosize, undo_op, undo_operand, undo_subst and the kind in
// `edits`), and change_undo toggles it: it takes the change back, and
// called again it applies it once more.  This module keeps the records of
// the earlier changes in a line of steps, oldest first, so that U goes back
// one change at a time and Ctrl-R forward again.
//
// The record in the door is always one of the steps, the one the last
// history move or change touched (`loaded`); its slot in the line is
// hollow while the door holds it.  Steps [0, applied) are in the buffer,
// the rest were taken back.  `loaded` is applied - 1 after a change or a
// step forward, and applied after a step back, so u (toggle the loaded
// record) keeps its meaning: it takes back the last change, and a second
// u puts it back.  A history move brings the step it needs into the door
// (change_record_give; the loaded record goes to its slot with
// change_record_take), has the door toggle it with its kind
// (change_undo), and hands where that leaves the cursor to the function
// its caller gave (the command puts the cursor there and draws the page).
//
// A command is one step.  The key loop and docmdline wrap each command in
// hist_begin / hist_end (HistCommand): hist_begin moves the loaded record
// into its slot and leaves the door's empty, so that a change writes a
// fresh record without destroying the one before; hist_end looks whether
// the buffer changed (the number of the door's last change, or the size):
// if it did, the new record becomes the newest step and the steps ahead of
// `applied` are dropped (a line, not a tree); if not, whatever the command
// left in the door's record is freed and the record moves back.  A change
// that could keep no record (its copy failed) cuts the line: nothing
// before it can be taken back any more.
//
// The truncate and append kinds keep their bytes past the file's end, in
// the buffer's free room, which a later change may overwrite.  When such a
// record leaves the door while its bytes lie there, they are copied into
// the record (once: they never change), and when a history move brings it
// back to grow the file again, the door puts the copy back first
// (change_refill).
//
// The modified state: `edits` stays the modified flag the rest of the
// program reads (non-zero: modified).  A save of the whole buffer to its
// file remembers `applied` (hist_saved); after every history move the flag
// is 0 when `applied` equals it, else the record's kind.  Loading a file is
// no save point: undoing back to the loaded bytes still counts as modified,
// as a single undo always did.
//
// The changed bytes (hist_changes, drawn by LOOKS): the bytes changed
// since the buffer last equalled its file, read or written whole (the
// clean state).  Each step keeps the shape of its change as it was made
// (bytes written, inserted, removed or replaced by others at a place, or
// the size changed at the end; a global substitution's matches are in its
// record, and one of another length keeps where its matches were and what
// they became, the nearest merged as the set merges its ranges).  An anchor
// is a state of the line with its set of changed bytes: the clean state
// with none, or, once the clean state has left the line (its steps dropped
// or ahead of a new change), the nearest state left with the set it had.
// The shapes are the ones the door publishes for each change (change_last).
// The set of the buffer's state is kept (`state_set`): a new step adds its
// shape to it; a history move computes it from the anchor by walking the
// shapes of the steps in between, forward or backward.  While a command
// is making a change, the shape of its change so far is added to that on
// the fly.  The set only ever grows along the way (a byte written back to
// its old value stays changed); the clean state itself always has none.
//
// Memory: at most `undolevels` steps, and the records' copies within a
// byte budget (a quarter of the memory the editor has left, as the guard
// counts it under every limit, counting the history's own copies, which it
// could give back); the oldest steps go first, and the newest step stays
// whatever its size.  The memory guard asks hist_release (which this module
// hands it) for the older steps' memory when a change would not fit
// otherwise.  The key loop, docmdline, the undo keys and commands, the
// save and the load (clear_marks) call it.
#include "mox.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace mox {

int64_t hist_budget_test = -1;

namespace {

// A substitution of another length, in its shape: `from` bytes at `at` (in
// the bytes before it) became `to` bytes.
struct SpanChange {
    pos_t at, from, to;
};

// The shape of a step's change, forward: what it did to the positions, as
// the door published it (ChangeShape's kinds).
struct StepShape {
    int kind = CHG_NONE;
    pos_t start = 0;          // first byte written, inserted or removed
    pos_t count = 0;          // bytes written, inserted or removed
    pos_t before = 0;         // the file size before the change
    pos_t after = 0;          // and after it
    RangeSet matches;        // CHG_SUBST: the bytes its replacements wrote (merged as the
                              // set merges them: a history move walks this, not every match)
    std::vector<SpanChange> spans; // CHG_SUBST_RESIZE: its matches and replacements, ascending
                              // (the nearest merged past CHANGE_RANGES_MAX, as the set's ranges)
};

// One change's undo record, as the door holds it, with the kind apart
// from `edits` (which a save clears) and a copy of the bytes the truncate
// and append kinds keep past the file's end.
struct UndoRecord {
    ChangeRecord rec;         // the door's record
    int kind = CHG_NONE;      // the change kind change_undo is given
    std::vector<uint8_t> outside; // truncate/append: the bytes between the two sizes
    bool lost = false;        // those bytes could not be copied: the record holds only
                              // while the free room is untouched
    bool stale = false;       // g_stale, while the record is in its slot
    bool glued = false;       // one command with the next step (s and c: the deletion
                              // before the input): the moves take them together
    StepShape shape;          // the change as it was made (kept in the slot while the
                              // door holds the record)
};

std::vector<UndoRecord> steps;  // the line of changes, oldest first
size_t applied = 0;             // steps [0, applied) are in the buffer
size_t loaded = 0;              // the step whose record the door holds (when steps exist)
int64_t saved_at = -1;          // `applied` at the last save; -1: no saved state in the line
int g_kind = CHG_NONE;          // the kind of the record in the door
std::vector<uint8_t> g_outside; // its outside copy
bool g_lost = false;            // its copy could not be made
bool g_stale = false;           // the free room past the end no longer holds its bytes
                                // (a mapped buffer written whole is mapped anew)
int depth = 0;                  // nesting of hist_begin
bool stashed = false;           // hist_begin moved the loaded record into its slot
int64_t known_serial = 0;       // the number of the door's last change the history knows of
pos_t known_size = 0;           // the file size it knows of
bool fresh = true;              // a file was loaded: the next look only takes the counts
bool none_before = false;       // the command began with no steps and an empty record
bool parted = false;            // the command's first change was glued to what follows

// The changed bytes (see the top of the file).
RangeSet anchor_set;           // the changed bytes of state anchor_at
size_t anchor_at = 0;           // a state of the line: 0..steps.size()
RangeSet state_set;            // the changed bytes of state `applied`
RangeSet shown;                // what hist_changes returned last
int64_t moves = 0;              // times the changed bytes changed otherwise than by one change
struct ShownKey {               // what `shown` was computed from
    uint64_t gen = ~uint64_t{0};
    int64_t serial = -1;
    pos_t size = -1, count = -1, start = -1;
    int kind = -1;
    size_t matches = 0;
    bool operator==(const ShownKey& o) const {
        return gen == o.gen && serial == o.serial && size == o.size && count == o.count && start == o.start &&
               kind == o.kind && matches == o.matches;
    }
};
ShownKey shown_key;
uint64_t gen = 0;               // counts the changes of state_set

// The memory guard gives back the oldest steps' copies when a change would
// not fit otherwise (hist_release), from the start of the program on.
const bool release_known = (guard_release_with(hist_release), true);

bool size_kind(int kind) { return kind == CHG_TRUNCATE || kind == CHG_APPEND; }

// The bytes a record of a substitution of another length holds.
int64_t resize_bytes(const SubstRecord& s) {
    return static_cast<int64_t>(s.old.size() + s.repl.size() + (s.at.size() + s.old_width.size()) * sizeof(pos_t));
}

// The bytes a record holds.
int64_t record_bytes(const UndoRecord& r) {
    int64_t n = static_cast<int64_t>(r.outside.size());
    switch (r.kind) {
    case CHG_LOGIC:
    case CHG_TRUNCATE: break;
    case CHG_SUBST:
        n += static_cast<int64_t>(r.rec.subst.old.size() + r.rec.subst.at.size() * sizeof(pos_t));
        break;
    case CHG_SUBST_RESIZE: n += resize_bytes(r.rec.subst); break;
    case CHG_REPLACE:  // its buffer has room for either side of the exchange
        if (r.rec.buf) n += std::max(r.rec.size, r.rec.count - r.rec.size);
        break;
    default:
        if (r.rec.buf) n += r.rec.count;
        break;
    }
    return n;
}

void free_record(UndoRecord& r) { r = UndoRecord{}; }

// ---------------------------------------------------------------------------
// The changed bytes
// ---------------------------------------------------------------------------

// The spans of a substitution of another length, at most CHANGE_RANGES_MAX:
// past that the spans with the smallest runs of bytes between them merge
// (the bytes between them count as written).  undone: the record was taken
// back, and its last change is the way back, replacements to matches.
std::vector<SpanChange> record_spans(const SubstRecord& r, bool undone) {
    const size_t k = r.at.size();
    std::vector<SpanChange> v;
    v.reserve(std::min(k, CHANGE_RANGES_MAX));
    // Merges beyond the limit: runs no longer than `cut` merge, and of the
    // runs exactly that long only the first `ties`.
    pos_t cut = -1;
    size_t ties = 0;
    if (k > CHANGE_RANGES_MAX) {
        std::vector<pos_t> runs(k - 1);
        for (size_t i = 0; i + 1 < k; ++i) runs[i] = r.at[i + 1] - r.at[i] - r.old_width[i];
        const size_t merges = k - CHANGE_RANGES_MAX;
        std::vector<pos_t> sorted = runs;
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(merges - 1), sorted.end());
        cut = sorted[merges - 1];
        size_t below = 0;
        for (pos_t g : runs) below += g < cut;
        ties = merges - below;
    }
    pos_t grown = 0;  // what the spans before grew: the way back starts from the bytes after
    for (size_t i = 0; i < k; ++i) {
        const pos_t run = i > 0 ? r.at[i] - r.at[i - 1] - r.old_width[i - 1] : -1;
        const bool merge = i > 0 && (run < cut || (run == cut && ties > 0));
        if (merge && run == cut) --ties;
        const pos_t from = undone ? r.width : r.old_width[i];
        const pos_t to = undone ? r.old_width[i] : r.width;
        const pos_t at = undone ? r.at[i] + grown : r.at[i];
        if (merge) {
            SpanChange& b = v.back();
            b.from = at + from - b.at;
            b.to += run + to;
        } else {
            v.push_back(SpanChange{at, from, to});
        }
        grown += r.width - r.old_width[i];
    }
    return v;
}

// The set after the spans changed (backward: after they were taken back):
// each range moves by what the spans before it grew, a span's place goes
// with it, and the bytes the spans became are changed.
void apply_spans(RangeSet& set, const std::vector<SpanChange>& spans, bool backward) {
    std::vector<SpanChange> back;
    if (backward) {
        pos_t grown = 0;
        for (const SpanChange& c : spans) {
            back.push_back(SpanChange{c.at + grown, c.to, c.from});
            grown += c.to - c.from;
        }
    }
    const std::vector<SpanChange>& sp = backward ? back : spans;
    // Where a position goes, the positions asked in ascending order: past the
    // spans ending at or before it, by their growth; inside one, to the
    // start of what it became.
    size_t i = 0;
    pos_t grown = 0;
    auto moved = [&](pos_t x) {
        while (i < sp.size() && sp[i].at + sp[i].from <= x) {
            grown += sp[i].to - sp[i].from;
            ++i;
        }
        return i < sp.size() && sp[i].at <= x ? sp[i].at + grown : x + grown;
    };
    std::vector<ByteRange> out;
    out.reserve(set.r.size() + sp.size());
    for (const ByteRange& b : set.r) {
        const pos_t lo = moved(b.pos), hi = moved(b.pos + b.len);
        if (hi > lo) out.push_back(ByteRange{lo, hi - lo});
    }
    grown = 0;
    for (const SpanChange& c : sp) {
        if (c.to > 0) out.push_back(ByteRange{c.at + grown, c.to});
        grown += c.to - c.from;
    }
    set.clear();
    set.add_many(std::move(out));
}

// The shape of the last change the door made, as it published it; a global
// substitution's matches are the bytes its record lists.
StepShape door_shape() {
    const ChangeShape& c = change_last();
    StepShape sh;
    sh.kind = c.kind;
    sh.start = c.start;
    sh.count = c.count;
    sh.before = c.before;
    sh.after = c.after;
    if (c.kind == CHG_SUBST) {
        const SubstRecord& r = undo_subst;
        std::vector<ByteRange> v;
        v.reserve(r.at.size());
        for (pos_t at : r.at) v.push_back(ByteRange{at, std::min(r.width, r.end - at)});
        sh.matches.add_many(std::move(v));
    }
    if (c.kind == CHG_SUBST_RESIZE) sh.spans = record_spans(undo_subst, undo_subst.undone);
    return sh;
}

// The set after a change of that shape (backward: after taking it back).
void apply_shape(RangeSet& set, const StepShape& sh, bool backward) {
    switch (sh.kind) {
    case CHG_OVERWRITE: set.add(sh.start, sh.count); break;
    case CHG_SUBST: set.add_many(sh.matches.r); break;
    case CHG_SUBST_RESIZE: apply_spans(set, sh.spans, backward); break;
    case CHG_INSERT:
        if (backward) set.remove(sh.start, sh.count);
        else set.insert(sh.start, sh.count);
        break;
    case CHG_DELETE:
        if (backward) set.insert(sh.start, sh.count);
        else set.remove(sh.start, sh.count);
        break;
    case CHG_TRUNCATE:
        if (backward) set.resize(sh.after, sh.before);
        else set.resize(sh.before, sh.after);
        break;
    case CHG_REPLACE: {
        // count bytes took the place of `gone`; taken back, the other way.
        const pos_t gone = sh.count + sh.before - sh.after;
        const pos_t out = backward ? sh.count : gone, in = backward ? gone : sh.count;
        if (out == in) {
            set.add(sh.start, in);
        } else {
            set.remove(sh.start, out);
            set.insert(sh.start, in);
        }
        break;
    }
    default: break;
    }
}

// After a history move: the set of state `applied`, from the anchor.
void recompute_state() {
    RangeSet set = anchor_set;
    if (anchor_at <= applied)
        for (size_t k = anchor_at; k < applied; ++k) apply_shape(set, steps[k].shape, false);
    else
        for (size_t k = anchor_at; k-- > applied;) apply_shape(set, steps[k].shape, true);
    state_set = std::move(set);
}

// The line is to be emptied (or all of it dropped): the state the buffer
// is in becomes the anchor.
void anchor_here() {
    anchor_set = state_set;
    anchor_at = 0;
}

// The state the history knows of changed: `shown` is made anew, and when
// it is not what the page was drawn with, the page is drawn again.
void changes_update() {
    // Drawn from the state's set and that set unchanged: nothing to do (the
    // common case, after a motion), and nothing copied.
    if (shown_key.serial < 0 && shown == state_set) return;
    ++gen;
    RangeSet before;
    std::swap(before, shown);
    shown_key = ShownKey{};
    if (hist_changes() != before) ++moves;
}

// Empties the door's record (what a command left there unused included).
void clear_door() {
    change_record_clear();
    g_kind = CHG_NONE;
    g_outside.clear();
    g_outside.shrink_to_fit();
    g_lost = false;
    g_stale = false;
}

int64_t kept_bytes() {
    int64_t n = 0;
    for (const UndoRecord& r : steps) n += record_bytes(r);
    return n;
}

// The byte budget: the test's, or a quarter of what is left (the guard's
// least figure: the system, the cgroups, the rlimits) with the history's
// own copies; no figure, no limit.
int64_t budget(int64_t held) {
    if (hist_budget_test >= 0) return hist_budget_test;
    const int64_t avail = mem_left();
    if (avail < 0) return INT64_MAX;
    return (avail + held) / 4;
}

// The bytes a truncate or append record keeps past the file's end go into
// its copy, unless they are in the file now or were copied before.
void copy_outside(UndoRecord& r) {
    if (!size_kind(r.kind) || r.rec.size <= filesize || !r.outside.empty() || r.lost) return;
    const pos_t n = r.rec.size - filesize;
    if (!mem_fits(n) || r.rec.size > memsize || n > budget(kept_bytes())) {
        r.lost = true;
        return;
    }
    r.outside.assign(mem + filesize, mem + r.rec.size);
}

// Moves the door's record into r; the door's is left empty.
void take_door(UndoRecord& r) {
    change_record_take(r.rec);  // the slot is hollow: nothing of its own is lost
    r.kind = g_kind;
    r.outside = std::move(g_outside);
    r.lost = g_lost;
    r.stale = g_stale;
    clear_door();
}

// Moves r into the (empty) door's record.
void give_door(UndoRecord& r) {
    clear_door();
    change_record_give(r.rec);
    g_kind = r.kind;
    g_outside = std::move(r.outside);
    g_lost = r.lost;
    g_stale = r.stale;
    const bool glued = r.glued;  // the slot keeps its place in its command
    StepShape shape = std::move(r.shape);
    r = UndoRecord{};
    r.glued = glued;
    r.shape = std::move(shape);
}

// The modified flag after a history move.
void set_modified() { edits = static_cast<int64_t>(applied) == saved_at ? CHG_NONE : g_kind; }

// Drops steps [from, end) of the line.
void drop_ahead(size_t from) {
    for (size_t i = from; i < steps.size(); ++i) free_record(steps[i]);
    if (from < steps.size()) steps.resize(from);
    if (saved_at > static_cast<int64_t>(from)) saved_at = -1;
}

// Drops the oldest step.  An anchor on the state before it moves to the
// state after it.
void drop_oldest() {
    if (anchor_at == 0)
        apply_shape(anchor_set, steps.front().shape, false);
    else
        --anchor_at;
    free_record(steps.front());
    steps.erase(steps.begin());
    if (applied > 0) --applied;
    if (loaded > 0) --loaded;
    saved_at = saved_at > 0 ? saved_at - 1 : -1;
}

// The bytes the door's record holds.
int64_t door_bytes() {
    int64_t n = static_cast<int64_t>(g_outside.size());
    switch (g_kind) {
    case CHG_LOGIC:
    case CHG_TRUNCATE: break;
    case CHG_SUBST:
        n += static_cast<int64_t>(undo_subst.old.size() + undo_subst.at.size() * sizeof(pos_t));
        break;
    case CHG_SUBST_RESIZE: n += resize_bytes(undo_subst); break;
    case CHG_REPLACE:
        if (undo_buf) n += undo_bytes_kept();
        break;
    default:
        if (undo_buf) n += undo_count;
        break;
    }
    return n;
}

// Drops the oldest command's steps (a glued group goes whole).
void drop_oldest_command() {
    while (!steps.empty() && steps.front().glued) drop_oldest();
    if (!steps.empty()) drop_oldest();
}

// The number of commands in the line.
size_t commands() {
    size_t n = 0;
    for (const UndoRecord& r : steps) n += r.glued ? 0 : 1;
    return n;
}

// The oldest commands go while the line holds more than undolevels or its
// copies pass the budget; the newest command stays.  Only between commands,
// with the newest step loaded.
void trim() {
    const size_t levels = static_cast<size_t>(std::max<int32_t>(params[P_UNDOLEVELS].value, 1));
    size_t n = commands();
    while (n > levels) {
        drop_oldest_command();
        --n;
    }
    if (n < 2) return;
    int64_t held = kept_bytes() + door_bytes();
    if (held <= GUARD_FREE && hist_budget_test < 0) return;
    const int64_t limit = budget(held);
    while (n > 1 && held > limit) {
        const int64_t before = kept_bytes();
        drop_oldest_command();
        held -= before - kept_bytes();
        --n;
    }
}

// The buffer changed since the history last looked: the door has made a
// change since.  A record that says "nothing" with its buffer still held
// is input whose bytes were all taken back by Backspace: no change.  (A
// change whose copy failed has lost its buffer: alloc_buf frees it.)
bool buffer_changed() {
    if (change_last().serial == known_serial && filesize == known_size) return false;
    return !(undo_count == 0 && undo_buf != nullptr && filesize == known_size);
}

void note_counts() {
    known_serial = change_last().serial;
    known_size = filesize;
    fresh = false;
}


// A change was made: its record (in the door, kind in edits) becomes the
// newest step; the steps ahead go.  The record before it is in its slot.
void commit_change() {
    // An anchor ahead of the buffer's state goes with the steps ahead.
    if (anchor_at > applied) {
        anchor_set = state_set;
        anchor_at = applied;
    }
    drop_ahead(applied);
    // A record whose bytes past the end could not be kept, or an empty
    // record (the change kept no copy), ends what can be taken back.
    const bool unknown = undo_count == 0 || edits == CHG_NONE;
    bool cut = unknown;
    if (!steps.empty() && steps.back().lost) cut = true;
    if (cut) {
        for (UndoRecord& r : steps) free_record(r);
        steps.clear();
        applied = 0;
        saved_at = -1;
        anchor_here();
    }
    StepShape shape = door_shape();
    if (unknown) {
        // A change without a record: where it wrote is not known here.  The
        // bytes that may differ from the file at their places take its
        // place, more than were changed but none left out.
        state_set.add_many(changed_ranges(filesize));
        anchor_here();
    } else {
        apply_shape(state_set, shape, false);
    }
    g_kind = edits;
    g_outside.clear();
    g_lost = false;
    stashed = false;
    if (undo_count == 0) {
        loaded = 0;  // nothing to take back: u says so, as after a load
        return;
    }
    steps.emplace_back();
    steps.back().shape = std::move(shape);
    applied = steps.size();
    loaded = applied - 1;
    trim();
}

// The door's record goes into its slot (the bytes past the end copied).
void stash() {
    if (steps.empty()) return;
    UndoRecord& slot = steps[loaded];
    take_door(slot);
    copy_outside(slot);
    stashed = true;
}

// The record moves back from its slot, as it was.
void unstash() {
    if (!stashed) return;
    stashed = false;
    give_door(steps[loaded]);
}

// The first look after a load: the buffer is its file, but for bytes that
// an unfinished write's journal put back (the file itself may not be
// written), which the changed ranges of the mapping hold.
void take_load_marks() {
    anchor_set.clear();
    anchor_set.add_many(changed_ranges(filesize));
    anchor_at = 0;
    state_set = anchor_set;
}

// Before a history move: a change made since the history last looked (by
// the command running, or by a caller outside any command) becomes a step;
// otherwise the record comes back from its slot.  A change made outside a
// command has overwritten the record the door held: nothing before it
// can be taken back.
void settle() {
    if (fresh) {
        stashed = false;
        take_load_marks();
        note_counts();
        return;
    }
    if (buffer_changed()) {
        if (!stashed && !steps.empty()) {
            for (UndoRecord& r : steps) free_record(r);
            steps.clear();
            applied = loaded = 0;
            saved_at = -1;
            anchor_here();
        }
        commit_change();
    } else {
        unstash();
    }
    note_counts();
}

// Brings step k into the door (the loaded record to its slot) and makes
// room for what its toggle puts back: a truncate or append record's bytes
// past the end go back from their copy unless the free room still holds
// them.  False, with the message, when the bytes were not kept or the
// buffer cannot grow to take them.
bool load_step(size_t k) {
    bool room_kept = k == loaded && !g_stale;
    if (k != loaded) {
        UndoRecord& out = steps[loaded];
        take_door(out);
        copy_outside(out);
        give_door(steps[k]);
        loaded = k;
    }
    pos_t need = 0;  // the size the buffer must hold for the toggle
    if (g_kind == CHG_DELETE || g_kind == CHG_BACKDELETE) need = filesize + undo_count;
    if (g_kind == CHG_REPLACE) need = filesize + undosize - (undo_count - undosize);
    if (size_kind(g_kind) && undosize > filesize) need = undosize;
    if (g_kind == CHG_SUBST_RESIZE) need = undo_subst.undone ? undo_subst.resized() : undo_subst.end;
    if (need > memsize && !change_grow(need - memsize)) return false;
    if (size_kind(g_kind) && undosize > filesize && !room_kept) {
        if (g_lost || static_cast<pos_t>(g_outside.size()) != undosize - filesize) {
            emsg("No buffer space available");
            return false;
        }
        change_refill(g_outside.data(), static_cast<pos_t>(g_outside.size()));
        g_stale = false;
    }
    return true;
}

// Takes back (back) or makes again step k: the door toggles its record,
// with its kind, and show puts the cursor where that leaves it.
bool move(size_t k, bool back, UndoShown show) {
    if (!load_step(k)) return false;
    const ChangeUndone u = change_undo(g_kind);
    show(u);
    g_kind = u.kind;
    g_stale = false;  // bytes the toggle cut off are in the room again
    applied = back ? k : k + 1;
    set_modified();
    return true;
}

// One command back: its steps from the last to the first.
void command_back(UndoShown show) {
    do {
        if (!move(applied - 1, true, show)) break;
    } while (applied > 0 && steps[applied - 1].glued);
}

// One command forward: its steps from the first to the last.
void command_forward(UndoShown show) {
    do {
        if (!move(applied, false, show)) break;
    } while (applied < steps.size() && steps[applied - 1].glued);
}

} // namespace

void hist_begin() {
    if (depth++ > 0) return;
    guard_new_command();
    settle();
    none_before = steps.empty() && undo_count == 0;
    parted = false;
    stash();
}

void hist_end() {
    if (depth == 0 || --depth > 0) return;
    if (fresh) {
        stashed = false;  // a file was loaded meanwhile: the history starts anew
        take_load_marks();
    } else if (buffer_changed()) {
        commit_change();
    } else if (stashed) {
        unstash();
        if (parted) steps[loaded].glued = false;  // s or c whose input made no change
        // Input that stored nothing has set its kind into edits: the flag
        // stays (modified), with the kind of the record that came back.
        if (edits != CHG_NONE) edits = g_kind;
    } else if (none_before && steps.empty()) {
        clear_door();  // a record of no change (a substitution that found nothing)
    }
    stashed = false;
    note_counts();
    changes_update();
}

// Inside a command, between two changes it makes (s and c: the deletion,
// then the input): the first becomes a step of its own, taken back and
// made again together with the next.
void hist_part() {
    if (depth == 0 || fresh || !buffer_changed()) return;
    commit_change();
    note_counts();
    if (!steps.empty()) {
        steps[loaded].glued = true;
        parted = true;
        stash();
    }
    changes_update();
}

void hist_undo_toggle(UndoShown show) {
    settle();
    if (steps.empty()) {
        // The record alone, with the kind edits says.
        if (undo_count == 0)
            emsg("Nothing to undo");
        else
            show(change_undo(edits));
        // No step holds it: its toggle adds to the set, as a change does.
        if (buffer_changed()) apply_shape(state_set, door_shape(), false);
        anchor_here();
    } else if (loaded == applied) {
        command_forward(show);
    } else {
        command_back(show);
    }
    if (!steps.empty()) recompute_state();
    note_counts();
    changes_update();
}

void hist_back(UndoShown show) {
    settle();
    if (steps.empty())
        emsg("Nothing to undo");
    else if (applied == 0)
        emsg("Already at oldest change");
    else
        command_back(show);
    recompute_state();
    note_counts();
    changes_update();
}

void hist_forward(UndoShown show) {
    settle();
    if (applied >= steps.size())
        emsg("Already at newest change");
    else
        command_forward(show);
    recompute_state();
    note_counts();
    changes_update();
}

void hist_saved() {
    settle();
    // The buffer equals its file: the clean state, with no changed byte.
    anchor_set.clear();
    anchor_at = applied;
    state_set.clear();
    changes_update();
    saved_at = static_cast<int64_t>(applied);
    // A mapped buffer is mapped anew over the file written: its room past
    // the end is blank, and the record's bytes there come from the copy.
    if (buf_mapped() && size_kind(g_kind) && undosize > filesize) g_stale = true;
    if (depth > 0) stash();
}

// The buffer's file was written with other bytes (a range, an append) and
// all of it marked changed: no step of the history is the saved state.
// The caller calls it right after the mark, which says that the whole
// buffer differs from the file: bookkeeping, not a change of the bytes
// (the door did not make it).
void hist_unsaved() { saved_at = -1; }

void hist_clear() {
    for (UndoRecord& r : steps) free_record(r);
    steps.clear();
    steps.shrink_to_fit();
    anchor_set.clear();
    anchor_at = 0;
    state_set.clear();
    ++gen;
    applied = loaded = 0;
    saved_at = -1;
    g_kind = CHG_NONE;
    g_outside.clear();
    g_outside.shrink_to_fit();
    g_lost = false;
    stashed = false;
    fresh = true;
}

int64_t hist_bytes() { return kept_bytes() + door_bytes(); }

// The times hist_changes changed otherwise than by the change being made
// (an undo, a save): the page's changed bytes are to be drawn again.
int64_t hist_changes_moved() { return moves; }

// The bytes changed since the buffer last equalled its file (read or
// written whole), as the history's states and the change being made say;
// undo and redo move it with the history.  Between commands the set of the
// state the buffer is in; while a change is being made (or a file was just
// loaded), that set with the change so far.  Computed again only when
// something it depends on moved.
const RangeSet& hist_changes() {
    ShownKey key;
    key.gen = gen;
    const bool pending = fresh || buffer_changed();
    const ChangeShape& last = change_last();
    if (pending) {
        key.serial = last.serial;
        key.size = filesize;
        key.count = last.count;
        key.start = last.start;
        key.kind = last.kind;
        key.matches = undo_subst.at.size();
    }
    if (key == shown_key) return shown;
    // A substitution that confirms each match draws the page at each one:
    // only the matches made since are added.
    const bool more_matches = pending && !fresh && last.kind == CHG_SUBST && shown_key.kind == CHG_SUBST &&
                              shown_key.gen == gen && shown_key.start == last.start &&
                              shown_key.size == filesize && shown_key.matches < key.matches;
    if (more_matches) {
        const SubstRecord& r = undo_subst;
        for (size_t i = shown_key.matches; i < r.at.size(); ++i)
            shown.add(r.at[i], std::min(r.width, r.end - r.at[i]));
        shown_key = key;
        return shown;
    }
    shown_key = key;
    if (fresh) {
        shown.clear();
        shown.add_many(changed_ranges(filesize));
    } else {
        shown = state_set;
        if (pending) apply_shape(shown, door_shape(), false);
    }
    return shown;
}

// The memory guard is short of need bytes: the oldest commands go when
// their copies cover it.  Returns the bytes freed, or 0 (nothing goes when
// the copies cannot cover need).
int64_t hist_release(int64_t need) {
    if (need <= 0 || steps.empty() || kept_bytes() < need) return 0;
    const int64_t before = kept_bytes();
    while (!steps.empty() && before - kept_bytes() < need) {
        size_t end = 0;  // the last step of the oldest command
        while (end + 1 < steps.size() && steps[end].glued) ++end;
        if (loaded <= end) {
            if (!stashed) break;  // the record in the door stays
            // The record the running command replaces goes too: nothing
            // before this change can be taken back.
            for (UndoRecord& r : steps) free_record(r);
            steps.clear();
            applied = loaded = 0;
            saved_at = -1;
            stashed = false;
            anchor_here();
            return before;
        }
        drop_oldest_command();
    }
    return before - kept_bytes();
}

const char* hist_invariant() {
    if (depth != 0 || stashed) return "a command's record left in its slot";
    if (steps.empty()) return applied == 0 && loaded == 0 ? nullptr : "positions in an empty line";
    if (applied > steps.size() || loaded >= steps.size()) return "position past the line";
    if (loaded + 1 != applied && loaded != applied) return "the loaded step is not the last one moved over";
    if (saved_at > static_cast<int64_t>(steps.size())) return "save point past the line";
    if (anchor_at > steps.size()) return "the changed bytes' anchor past the line";
    if (steps.back().glued) return "the newest step glued to nothing";
    for (size_t i = 0; i < steps.size(); ++i) {
        const bool hollow = steps[i].rec.buf == nullptr && steps[i].rec.count == 0 && steps[i].kind == CHG_NONE;
        if (i == loaded && !hollow) return "the loaded step's slot holds a record";
        if (i != loaded && (hollow || steps[i].rec.count <= 0)) return "a step without its record";
    }
    if (undo_count <= 0) return "the door holds no record";
    return nullptr;
}

size_t hist_steps() { return commands(); }

size_t hist_applied() {
    size_t n = 0;
    for (size_t i = 0; i < applied; ++i) n += steps[i].glued ? 0 : 1;
    return n;
}

namespace {

// A buffer not current: its line of changes, what it knows of the door,
// and its changed bytes.
struct HistSlot {
    std::vector<UndoRecord> steps;
    size_t applied = 0, loaded = 0;
    int64_t saved_at = -1;
    int g_kind = CHG_NONE;
    std::vector<uint8_t> g_outside;
    bool g_lost = false, g_stale = false;
    int64_t known_serial = 0;
    pos_t known_size = 0;
    bool fresh = true;
    RangeSet anchor_set;
    size_t anchor_at = 0;
    RangeSet state_set;
};

} // namespace

// The history changes places with the slot's between two commands.  The
// changed bytes are computed again (gen), and drawn again (moves).
void hist_swap(SlotPart& s) {
    HistSlot& h = s.as<HistSlot>();
    std::swap(steps, h.steps);
    std::swap(applied, h.applied);
    std::swap(loaded, h.loaded);
    std::swap(saved_at, h.saved_at);
    std::swap(g_kind, h.g_kind);
    std::swap(g_outside, h.g_outside);
    std::swap(g_lost, h.g_lost);
    std::swap(g_stale, h.g_stale);
    std::swap(known_serial, h.known_serial);
    std::swap(known_size, h.known_size);
    std::swap(fresh, h.fresh);
    std::swap(anchor_set, h.anchor_set);
    std::swap(anchor_at, h.anchor_at);
    std::swap(state_set, h.state_set);
    ++gen;
    ++moves;
}

void history_reset() {
    hist_clear();
    moves = 0;
    shown.clear();
    shown_key = ShownKey{};
    depth = 0;
    known_serial = 0;
    known_size = 0;
    hist_budget_test = -1;
}

} // namespace mox
