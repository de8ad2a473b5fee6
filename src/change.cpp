// change.cpp - CHANGE: the door every change of the buffer goes through.
//
// This module is the only code that writes the file buffer's bytes, changes
// its size or sets the undo record.  The commands choose what to change and
// what to show (the messages, the cursor, the repaint); each change they
// make is one call of an operation here, which does, in this order:
//   1. the refusal of a device's fixed size (the operations that change
//      the size), with its message;
//   2. the memory guard (guard_change), before anything is touched;
//   3. the undo record: what the change replaces, removes or inserts;
//   4. the move, in pieces of INTR_BYTES with a look at the interrupt key
//      between two of them where the move can be long: an interrupt leaves
//      the part made as the change, with a whole record of just that part;
//   5. the size (filesize and maxpos together);
//   6. the changed marks of the disk's ranges (mark_changed);
//   7. the change's shape, published for the running command (change_last):
//      where it is, what kind, how many bytes, the size before and after.
// An operation returns what became of the change (ChangeResult): made,
// stopped by the interrupt key (the command puts the cursor on the part
// made and ends with interrupted()), refused with its message shown, or not
// made for want of bytes or of a place in the buffer (the command rings the
// bell or says so).  Nothing here draws or moves the cursor.  Where the
// room of the buffer must grow for a change (change_grow), it grows after
// the guard; an append has its record before, an insertion after.
//
// Input mode is the one caller that asks for the refusal and the guard of
// its first byte itself: its mode message comes between them and the
// record (on a narrow screen the message waits for Return, and an
// interrupt there must leave the record of the change before it whole).
// From then on each byte typed is one operation of its own.
//
// The operations: overwrite, transform in place (case, bit operations),
// insert, remove (forward and backward, the bytes also yanked), cut (the
// end off at a place), append, replace (a range by bytes of any length),
// the byte by byte record of input mode, the matches of a substitution, a
// substitution of another length (its matches collected, then all made in
// one pass), and undo/redo of the record (change_undo).  The yank buffer is
// the door's too: a removal yanks its bytes, and yank_range fills it from a
// range.
// The history keeps the records of earlier changes: it moves them out of
// the door and back (change_record_take, change_record_give) and makes
// them again through change_undo.  Loading a file is the one other writer:
// the loader fills a fresh buffer, and for a read onto the end (:r) the
// room past the end, which change_appended then makes the file's.
//
// How to tell a write of the buffer from a read: a write stores through
// mem (`mem[i] = ...`), or passes `mem + ...` as the destination (the first
// argument) of a copy, move, fill or read call.  Every other use of mem
// elsewhere reads.
//
// The undo record (one level, the globals below) describes the last change
// by its kind (edits): the bytes an overwrite, a case or a bit operation
// without an inverse replaced, the bytes inserted or removed, the size
// before a cut or an append (whose bytes stay in the free room past the
// end), the bit operation whose inverse undoes it, the bytes each match
// of a global substitution overwrote, or the matches of a substitution of
// another length with their bytes and the replacement, or the bytes a
// replacement took out (with room for the ones it put in).  change_undo
// takes the change back, and called again makes it once more.
#include "mox.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>

namespace mox {

uint8_t* undo_buf{};
pos_t undo_count{};
pos_t undo_start{};
// For the truncate and append kinds, the file size to restore; for
// CHG_REPLACE, the bytes of undo_buf that go back in (undo_count counts
// them and the bytes at undo_start they replace; undo_buf holds either
// side).
pos_t undosize{};
// The kind of the record, non-zero while the buffer is modified: a save
// clears it; the history keeps the kind and sets it after U, Ctrl-R and u.
int edits{};
int undo_op{};
unsigned undo_operand{};
SubstRecord undo_subst{};
uint8_t* yank_buf{};
pos_t yanked{};
DeviceBuffer fixed_device{};

namespace {

ChangeShape last;             // the shape of the last change made

// A change of that shape has been made: it gets the next number.
void publish(int kind, pos_t start, pos_t count, pos_t before) {
    last = ChangeShape{last.serial + 1, kind, start, count, before, filesize};
}

// The file's size becomes n.
void set_size(pos_t n) {
    filesize = n;
    maxpos = n;
}

// Toggles the case of the ASCII letters among the n bytes at p.
void toggle_case(uint8_t* p, pos_t n) {
    for (pos_t i = 0; i < n; ++i) {
        const uint8_t b = p[i];
        if (b >= 'A' && b <= 'Z')
            p[i] = static_cast<uint8_t>(b - 'A' + 'a');
        else if (b >= 'a' && b <= 'z')
            p[i] = static_cast<uint8_t>(b - 'a' + 'A');
    }
}

// Exchanges the n bytes at a with the n bytes at b (separate ranges), a
// cache-sized piece at a time: an undo of a change over the whole file
// exchanges as fast as memcpy copies.
void swap_bytes(uint8_t* a, uint8_t* b, pos_t n) {
    uint8_t piece[4096];
    for (pos_t done = 0; done < n;) {
        const size_t k = static_cast<size_t>(std::min<pos_t>(sizeof piece, n - done));
        std::memcpy(piece, a + done, k);
        std::memcpy(a + done, b + done, k);
        std::memcpy(b + done, piece, k);
        done += static_cast<pos_t>(k);
    }
}

// Exchanges the file's bytes at each replacement of a global substitution
// with the record's.  They are taken back from the last made to the first,
// and made again from the first to the last, so that each one meets the
// bytes it met when it was made, as it would even if two overlapped.
void swap_matches() {
    SubstRecord& r = undo_subst;
    const size_t k = r.at.size();
    auto width = [&](size_t i) { return std::min(r.width, r.end - r.at[i]); };
    if (!r.undone) {
        size_t off = r.old.size();
        for (size_t i = k; i-- > 0;) {
            const pos_t w = width(i);
            off -= static_cast<size_t>(w);
            std::swap_ranges(mem + r.at[i], mem + r.at[i] + w, r.old.data() + off);
            mark_changed(r.at[i], w);
        }
    } else {
        size_t off = 0;
        for (size_t i = 0; i < k; ++i) {
            const pos_t w = width(i);
            std::swap_ranges(mem + r.at[i], mem + r.at[i] + w, r.old.data() + off);
            mark_changed(r.at[i], w);
            off += static_cast<size_t>(w);
        }
    }
    r.undone = !r.undone;
}

// ---------------------------------------------------------------------------
// Bit operations
// ---------------------------------------------------------------------------

// One byte through operation op with operand n (a count or a value).
uint8_t logic_byte(int op, unsigned b, unsigned n) {
    switch (op) {
    case 1: return static_cast<uint8_t>(b << n);
    case 2: return static_cast<uint8_t>(b >> n);
    case 3: return static_cast<uint8_t>((b << n) | (b >> (8 - n)));
    case 4: return static_cast<uint8_t>((b >> n) | (b << (8 - n)));
    case 5: return static_cast<uint8_t>(b & n);
    case 6: return static_cast<uint8_t>(b | n);
    case 7: return static_cast<uint8_t>(b ^ n);
    case 8: return static_cast<uint8_t>((b ^ n) + 1);
    default: return static_cast<uint8_t>(b ^ n);
    }
}

// The 8 bytes of a word through operation op at once: every byte of the
// result is logic_byte of the same byte.  The masks keep each byte's bits
// from crossing into its neighbours; neg adds 1 to the low 7 bits of each
// byte, where no carry can leave the byte, and folds the top bit in apart.
uint64_t logic_word(int op, uint64_t w, unsigned n) {
    constexpr uint64_t ONES = 0x0101010101010101ull;
    constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full;
    // The masks serve the shifts and rotations (n = 1..8); for the other
    // operations n is a byte value, too large a shift count to compute them.
    const unsigned sh = n < 8 ? n : 8;
    const uint64_t left = ONES * ((0xFFu << sh) & 0xFFu);  // bits a left shift by n keeps
    const uint64_t right = ONES * (0xFFu >> sh);           // bits a right shift by n keeps
    switch (op) {
    case 1: return (w << n) & left;
    case 2: return (w >> n) & right;
    case 3: return ((w << n) & left) | ((w >> (8 - n)) & ~left);
    case 4: return ((w >> n) & right) | ((w << (8 - n)) & ~right);
    case 5: return w & (ONES * n);
    case 6: return w | (ONES * n);
    case 8: {
        const uint64_t v = w ^ (ONES * n);
        return ((v & LOW7) + ONES) ^ (v & ~LOW7);
    }
    default: return w ^ (ONES * n);  // 7 xor, 9 not
    }
}

// Applies op to the len bytes at p, a word at a time (the compiler makes
// vector code of it), the last few bytes one by one.
template <int OP>
void logic_run(uint8_t* p, uint8_t* old, pos_t len, unsigned n) {
    pos_t i = 0;
    for (; len - i >= 8; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (old) std::memcpy(old + i, &w, 8);
        w = logic_word(OP, w, n);
        std::memcpy(p + i, &w, 8);
    }
    for (; i < len; ++i) {
        if (old) old[i] = p[i];
        p[i] = logic_byte(OP, p[i], n);
    }
}

} // namespace

// Changes the len bytes at p by operation op with operand n; with old,
// their old bytes go there in the same pass.
void logic_block(int op, uint8_t* p, uint8_t* old, pos_t len, unsigned n) {
    switch (op) {
    case 1: logic_run<1>(p, old, len, n); break;
    case 2: logic_run<2>(p, old, len, n); break;
    case 3: logic_run<3>(p, old, len, n); break;
    case 4: logic_run<4>(p, old, len, n); break;
    case 5: logic_run<5>(p, old, len, n); break;
    case 6: logic_run<6>(p, old, len, n); break;
    case 8: logic_run<8>(p, old, len, n); break;
    default: logic_run<7>(p, old, len, n); break;
    }
}

// xor and not undo themselves (b ^ n ^ n), neg with the value 255 too
// ((b ^ 255) + 1 is -b), and a rotation is undone by the rotation the other
// way.  The shifts, and and or lose bits: their undo needs the old bytes.
int logic_inverse(int op, unsigned n) {
    switch (op) {
    case 3: return 4;
    case 4: return 3;
    case 7:
    case 9: return op;
    case 8: return n == 0xFF ? 8 : 0;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Memory and moves
// ---------------------------------------------------------------------------

// Resizes the undo or the yank buffer to exactly n bytes, keeping the bytes
// up to the smaller size (input mode grows the undo buffer piece by piece).
// Returns n, or 0 when the buffer is left empty: after a failed resize
// ("No buffer space available"), also one the memory guard refuses, or for
// a size below 1.  Only growth past the memory the buffer holds is asked
// of the guard: a buffer cut to fewer bytes is never refused.
pos_t alloc_buf(pos_t n, uint8_t*& buffer) {
    if (n < 1) {
        std::free(buffer);
        buffer = nullptr;
        return 0;
    }
#ifdef __GLIBC__
    const int64_t held = buffer ? static_cast<int64_t>(malloc_usable_size(buffer)) : 0;
#else
    const int64_t held = 0;  // unknown: the whole size is asked
#endif
    void* p = mem_fits(n - held) ? std::realloc(buffer, static_cast<size_t>(n)) : nullptr;
    if (!p) {
        std::free(buffer);
        buffer = nullptr;
        emsg("No buffer space available");
        return 0;
    }
    buffer = static_cast<uint8_t*>(p);
    prefer_huge_pages(buffer);
    return n;
}

// The buffer's room grows by n, the bytes kept; false after "Out of memory"
// (nothing changed).  Heap memory grows by n at once and so must fit the
// memory guard's budget; a mapping's growth room takes memory only when
// written, which the changes count themselves.
bool change_grow(pos_t n) {
    if (n < 0 || n > MAXPOS - memsize || (!buf_mapped() && !mem_fits(n)) || !buf_grow(n)) {
        emsg("Out of memory");
        return false;
    }
    return true;
}

// Moves n bytes from src to dest; the ranges may overlap.  A plain move (the
// operations mark what they write).  The move is made in steps of at most
// MOVE_STEP bytes, each an overlap-safe memmove: from the low end upwards
// when dest lies below src, else from the high end downwards, so that no
// step overwrites bytes a later step still has to read.
void d_memmove(uint8_t* dest, const uint8_t* src, pos_t n) {
    if (n <= 0 || dest == src) return;
    if (dest < src) {
        for (pos_t done = 0; done < n;) {
            const pos_t k = std::min(MOVE_STEP, n - done);
            std::memmove(dest + done, src + done, static_cast<size_t>(k));
            done += k;
        }
    } else {
        for (pos_t left = n; left > 0;) {
            const pos_t k = std::min(MOVE_STEP, left);
            left -= k;
            std::memmove(dest + left, src + left, static_cast<size_t>(k));
        }
    }
}

// Copies n bytes from src to dest, front to back, in steps of at most
// MOVE_STEP bytes.  The ranges must not overlap, or dest must lie below src.
void d_memcpy(uint8_t* dest, const uint8_t* src, pos_t n) {
    if (n <= 0 || dest == src) return;
    for (pos_t done = 0; done < n;) {
        const pos_t k = std::min(MOVE_STEP, n - done);
        std::memmove(dest + done, src + done, static_cast<size_t>(k));
        done += k;
    }
}

// A copy long enough to be worth stopping: d_memcpy INTR_BYTES at a time,
// with a look at the interrupt key (intr_requested) after each piece but
// the last.  Returns the bytes copied: n, or fewer when it said stop.
pos_t copy_checked(uint8_t* dest, const uint8_t* src, pos_t n) {
    pos_t done = 0;
    while (done < n) {
        const pos_t k = std::min(INTR_BYTES, n - done);
        d_memcpy(dest + done, src + done, k);
        done += k;
        if (done < n && intr_requested()) break;
    }
    return done;
}

// ---------------------------------------------------------------------------
// The refusal and the published shape
// ---------------------------------------------------------------------------

// On a block device, whose size is fixed: true after the refusal ("NAME" is
// a device@- its size cannot change); elsewhere false, nothing shown.
bool refuse_size_change() {
    if (!fixed_device.on) return false;
    char buf[300];
    std::snprintf(buf, sizeof buf, "\"%.200s\" is a device@- its size cannot change", fixed_device.name.c_str());
    emsg(buf);
    return true;
}

const ChangeShape& change_last() { return last; }

pos_t undo_bytes_kept() {
    if (undo_count == 0) return 0;
    switch (edits) {
    case CHG_LOGIC: return 0;
    case CHG_SUBST:
    case CHG_SUBST_RESIZE: return static_cast<pos_t>(undo_subst.old.size());
    case CHG_TRUNCATE: return 0;  // the bytes stay in the buffer past its end
    case CHG_REPLACE: return std::max(undosize, undo_count - undosize);  // room for either side
    default: return undo_count;
    }
}

// Copies the n bytes from `from` into the yank buffer, sized to them.  The
// interrupt key stops the copy; the yank buffer is then left empty (its old
// bytes are gone already) and the command ends.  A copy the memory guard
// refuses leaves the yank buffer as it was.
bool yank_range(pos_t from, pos_t n) {
    if (!guard_change(from, 0, n)) return false;
    IntrRoute route;
    yanked = alloc_buf(n, yank_buf);
    if (!yanked) return false;
    if (copy_checked(yank_buf, mem + from, n) < n) {
        yanked = alloc_buf(0, yank_buf);
        interrupted();
    }
    return true;
}


// ---------------------------------------------------------------------------
// Changes in place
// ---------------------------------------------------------------------------

// The n bytes of src over the n bytes at pos.  The old bytes go to the
// record piece by piece, just before each piece of the new ones goes over
// them, so that a stop leaves a record of the pieces done.
ChangeResult change_overwrite(pos_t pos, pos_t n, const uint8_t* src, pos_t* done) {
    *done = 0;
    if (n < 1) return CH_EMPTY;
    if (pos < 0 || static_cast<int64_t>(pos) + n > maxpos) return CH_OUTSIDE;
    if (!guard_change(pos, n, n)) return CH_REFUSED;
    IntrRoute route;
    undo_count = alloc_buf(n, undo_buf);
    if (undo_count == 0) return CH_REFUSED;
    undo_start = pos;
    edits = CHG_OVERWRITE;
    ChangeResult result = CH_DONE;
    pos_t made = 0;
    while (made < n) {
        if (made > 0 && intr_requested()) {
            undo_count = alloc_buf(made, undo_buf);
            result = CH_STOPPED;
            break;
        }
        const pos_t k = std::min(INTR_BYTES, n - made);
        d_memcpy(undo_buf + made, mem + pos + made, k);
        d_memmove(mem + pos + made, src + made, k);
        made += k;
    }
    mark_changed(pos, made);
    publish(CHG_OVERWRITE, pos, made, filesize);
    *done = made;
    return result;
}

// The ASCII letters of the n bytes at pos change case.
ChangeResult change_case(pos_t pos, pos_t n) {
    if (n < 1 || pos < 0 || static_cast<int64_t>(pos) + n > maxpos) return CH_OUTSIDE;
    if (!guard_change(pos, n, n)) return CH_REFUSED;
    undo_count = alloc_buf(n, undo_buf);
    if (undo_count == 0) return CH_REFUSED;
    undo_start = pos;
    d_memcpy(undo_buf, mem + pos, n);
    toggle_case(mem + pos, n);
    mark_changed(pos, n);
    edits = CHG_CASE;
    publish(CHG_OVERWRITE, pos, n, filesize);
    return CH_DONE;
}

// Bytes done between two progress reports of a bit operation.
constexpr pos_t LOGIC_BLOCK = 256 * 1024;

// Bit operation op (1..9, as do_logic) over the n bytes at pos.  A bit
// operation with an inverse keeps no bytes: its record is the operation
// itself, which undo inverts.  The others keep the old bytes, in the same
// pass that changes them (one read of the range instead of two), and go on
// without a record when there is no memory for one.  Block by block, in
// ascending order, each reported to progress(); the interrupt key stops it
// between two blocks, the record cut to the blocks done.
ChangeResult change_bits(pos_t pos, pos_t n, int op, unsigned operand, pos_t* done) {
    *done = 0;
    if (n < 1) return CH_EMPTY;
    if (pos < 0 || static_cast<int64_t>(pos) + n > maxpos) return CH_OUTSIDE;
    const bool inverse = logic_inverse(op, operand) != 0;
    // The range is written, and copied unless the operation has an inverse.
    if (!guard_change(pos, n, inverse ? 0 : n)) return CH_REFUSED;
    if (inverse) {
        undo_count = n;
        alloc_buf(0, undo_buf);
        undo_op = op;
        undo_operand = operand;
        edits = CHG_LOGIC;
    } else {
        undo_count = alloc_buf(n, undo_buf);
        edits = CHG_OVERWRITE;
    }
    undo_start = pos;
    IntrRoute route;
    ChangeResult result = CH_DONE;
    pos_t made = 0;
    while (made < n) {
        if (made > 0 && intr_requested()) {
            if (inverse)
                undo_count = made;
            else if (undo_count > 0)
                undo_count = alloc_buf(made, undo_buf);
            result = CH_STOPPED;
            break;
        }
        const pos_t len = std::min(LOGIC_BLOCK, n - made);
        logic_block(op, mem + pos + made, !inverse && undo_count > 0 ? undo_buf + made : nullptr, len, operand);
        mark_changed(pos + made, len);
        made += len;
        progress(made);
    }
    publish(CHG_OVERWRITE, pos, made, filesize);
    *done = made;
    return result;
}

// ---------------------------------------------------------------------------
// The substitution
// ---------------------------------------------------------------------------
//
// A single substitution is an overwrite of the match, its record the bytes
// it overwrote (without memory for them, the replacement is made with no
// record).  A global one keeps a record of its own kind, made before the
// first match: its range (undo_start, undo_count) is the bytes it may
// write, and each replacement adds its place and the bytes it overwrites
// (undo_subst), as it is made.  How many matches it meets is known only at
// its end, so its memory is asked for as it goes (a GuardTally).

namespace {

GuardTally subst_guard;       // the running global substitution's memory, match by match

// The memory the record takes for a replacement of w bytes about to be
// kept: its bytes and position, and the bytes a vector of the record moves
// when it must move to a larger block.
int64_t keep_cost(pos_t w) {
    int64_t c = w + static_cast<int64_t>(sizeof(pos_t));
    if (undo_subst.old.size() + static_cast<size_t>(w) > undo_subst.old.capacity())
        c += static_cast<int64_t>(undo_subst.old.size());
    if (undo_subst.at.size() == undo_subst.at.capacity())
        c += static_cast<int64_t>(undo_subst.at.size() * sizeof(pos_t));
    return c;
}

// Adds the replacement about to be made at m, w bytes, to the record.
// Without room for it the record could not take the substitution back: it
// is dropped, with the message, and the substitution goes on with nothing
// to undo.
void keep_match(pos_t m, pos_t w) {
    try {
        undo_subst.at.push_back(m);
        undo_subst.old.insert(undo_subst.old.end(), mem + m, mem + m + w);
    } catch (const std::bad_alloc&) {
        undo_subst = SubstRecord{};
        undo_count = 0;
        emsg("No buffer space available");
    }
}

} // namespace

// The record of a global substitution begins: it may write the n bytes
// from lo, with replacements of width bytes.
void change_subst_start(pos_t lo, pos_t n, pos_t width) {
    undo_subst = SubstRecord{};
    undo_subst.width = width;
    undo_subst.end = maxpos;
    alloc_buf(0, undo_buf);
    undo_count = n > 0 ? n : 0;
    undo_start = lo;
    edits = CHG_SUBST;
    subst_guard = GuardTally{};
}

// A global substitution's replacement at m, its w bytes from src; refused
// by the memory guard, the substitution stops there.
ChangeResult change_subst_match(pos_t m, const uint8_t* src, pos_t w) {
    if (!subst_guard.take(m, w, undo_count > 0 ? keep_cost(w) : 0)) return CH_REFUSED;
    if (undo_count > 0) keep_match(m, w);
    std::memcpy(mem + m, src, static_cast<size_t>(w));
    mark_changed(m, w);
    publish(CHG_SUBST, undo_start, undo_count, filesize);
    return CH_DONE;
}

// A single substitution's replacement at m: its record the bytes it
// overwrote, none without memory for them.
void change_subst_single(pos_t m, const uint8_t* src, pos_t w) {
    undo_count = alloc_buf(w, undo_buf);
    if (undo_count > 0) d_memcpy(undo_buf, mem + m, undo_count);
    undo_start = m;
    edits = CHG_OVERWRITE;
    std::memcpy(mem + m, src, static_cast<size_t>(w));
    mark_changed(m, w);
    publish(CHG_OVERWRITE, m, w, filesize);
}

// ---------------------------------------------------------------------------
// The substitution of another length
// ---------------------------------------------------------------------------
//
// With memmove each match gives its place to the replacement, whatever its
// length: the bytes after it move.  The matches are only collected while
// the search meets them (change_resize_match: its place, its length and
// its bytes, kept in the record to be), the buffer left as it is, so that
// no search reads a replacement and the places stay those of the search;
// change_resize_end then makes them all in one pass over the bytes from
// the first match to the end (respan), which each move once, whatever the
// number of matches.  Its steps, in the door's order: the refusal of a
// device's size at the start; the memory guard match by match for the
// record (a GuardTally) and at the end for the bytes the move writes; the
// record (undo_subst, kind CHG_SUBST_RESIZE); the move; the size; the
// changed marks from the first match to the end; the shape.  The move is
// made whole: the interrupt key stops the collecting, and the matches
// collected until then are the change.  Undo makes the other pass with the
// record's bytes, the matches in the place of the replacements.

namespace {

SubstRecord resize_plan;      // the matches collected, in the order the search met them
bool resize_backward = false; // they come from the highest down
GuardTally resize_guard;      // the record's memory, match by match

// The memory the plan takes for a match of len bytes: its bytes, place and
// length, and what its vectors move when they must move to larger blocks.
int64_t plan_cost(pos_t len) {
    const SubstRecord& r = resize_plan;
    int64_t c = len + 2 * static_cast<int64_t>(sizeof(pos_t));
    if (r.old.size() + static_cast<size_t>(len) > r.old.capacity()) c += static_cast<int64_t>(r.old.size());
    if (r.at.size() == r.at.capacity()) c += 2 * static_cast<int64_t>(r.at.size() * sizeof(pos_t));
    return c;
}

// Rewrites the buffer from one layout of the record's k matches to the
// other: make, from the bytes before the change (match i at at[i], of
// old_width[i] bytes) to those after it (its replacement at at[i] + M(i),
// M(i) the growth of the matches before it); else back.  The run of bytes
// between match i - 1 and match i (after the last: up to the end) moves
// by M(i), or by -M(i) back; the matches' or the replacements' bytes come
// from the record.  The runs that move down go first, from the lowest up,
// then those that move up, from the highest down, and the record's bytes
// last: a run that moves down lands only on the places of matches and of
// runs below it, which have moved already, and one that moves up only on
// those above it, so each byte moves once and none is overwritten before
// it has moved.  The buffer's room must hold the larger size.
void respan(const SubstRecord& r, bool make) {
    const size_t k = r.at.size();
    const pos_t w = r.width;
    // The run before match i (i = 1..k, k: the tail) in the bytes before
    // the change: from the end of match i - 1 to match i (or the end).
    auto run = [&](size_t i, pos_t grown, auto&& moves) {
        const pos_t lo = r.at[i - 1] + r.old_width[i - 1];
        const pos_t hi = i < k ? r.at[i] : r.end;
        const pos_t by = make ? grown : -grown;
        if (!moves(by) || hi == lo) return;
        const pos_t from = make ? lo : lo + grown;
        d_memmove(mem + from + by, mem + from, hi - lo);
    };
    pos_t grown = 0;
    for (size_t i = 1; i <= k; ++i) {
        grown += w - r.old_width[i - 1];
        run(i, grown, [](pos_t by) { return by < 0; });
    }
    for (size_t i = k; i >= 1; --i) {
        run(i, grown, [](pos_t by) { return by > 0; });
        grown -= w - r.old_width[i - 1];
    }
    size_t off = 0;
    for (size_t i = 0; i < k; ++i) {
        const pos_t len = r.old_width[i];
        if (make) d_memcpy(mem + r.at[i] + grown, r.repl.data(), w);
        else d_memcpy(mem + r.at[i], r.old.data() + off, len);
        off += static_cast<size_t>(len);
        grown += w - len;
    }
}

// The bytes from the first match on that a layout of the record changes:
// to the end when the size changes, else to the end of the last match or
// replacement; and the first of them.
ByteRange respan_extent(const SubstRecord& r, pos_t before, pos_t after) {
    const pos_t first = r.at.front();
    if (before != after) return ByteRange{first, std::max(before, after) - first};
    const pos_t end = r.at.back() + std::max(r.width, r.old_width.back());
    return ByteRange{first, end - first};
}

// Makes the record's layout (make) or takes it back, the size and the marks
// with it, and publishes the change.
void toggle_resize(bool make, pos_t before) {
    const SubstRecord& r = undo_subst;
    const pos_t after = make ? r.resized() : r.end;
    respan(r, make);
    set_size(after);
    // Marked up to the larger size: the bytes past a smaller end are cut
    // off when the buffer is written, as after a deletion.
    const ByteRange e = respan_extent(r, before, after);
    mark_changed(e.pos, std::min(e.pos + e.len, after) - e.pos);
    publish(CHG_SUBST_RESIZE, e.pos, e.len, before);
}

} // namespace

pos_t SubstRecord::resized() const {
    return end + static_cast<pos_t>(at.size()) * width - static_cast<pos_t>(old.size());
}

// A plan of replacements by the w bytes at repl begins, the matches met
// from the highest down when backward; false after the refusal of a
// device's fixed size.
bool change_resize_start(const uint8_t* repl, pos_t w, bool backward) {
    resize_plan = SubstRecord{};
    if (refuse_size_change()) return false;
    resize_plan.repl.assign(repl, repl + w);
    resize_plan.width = w;
    resize_plan.end = filesize;
    resize_backward = backward;
    resize_guard = GuardTally{};
    return true;
}

// The match at m, len bytes, joins the plan; refused (the memory guard, no
// memory), the collecting stops before it.
ChangeResult change_resize_match(pos_t m, pos_t len) {
    if (m < 0 || len < 0 || int64_t{m} + len > maxpos) return CH_OUTSIDE;
    if (!resize_guard.take(m, 0, plan_cost(len))) return CH_REFUSED;
    SubstRecord& r = resize_plan;
    const size_t kept = r.at.size();
    try {
        r.at.push_back(m);
        r.old_width.push_back(len);
        r.old.insert(r.old.end(), mem + m, mem + m + len);
    } catch (const std::bad_alloc&) {
        r.at.resize(kept);
        r.old_width.resize(kept);
        emsg("No buffer space available");
        return CH_REFUSED;
    }
    return CH_DONE;
}

// The plan's replacements made: CH_DONE and *last_at the place of the last
// one met; CH_EMPTY when there is none; refused (the memory guard, no room
// to grow), nothing changed.  The plan comes in the search's order; a
// backward one is turned round first (the places and lengths, and the bytes
// match by match: all of them reversed, then each match's own back again).
// The buffer grows as an insertion does, after the guard.
ChangeResult change_resize_end(pos_t* last_at) {
    SubstRecord& r = resize_plan;
    const size_t k = r.at.size();
    if (k == 0) return CH_EMPTY;
    if (resize_backward) {
        std::reverse(r.at.begin(), r.at.end());
        std::reverse(r.old_width.begin(), r.old_width.end());
        std::reverse(r.old.begin(), r.old.end());
        size_t off = 0;
        for (pos_t len : r.old_width) {
            std::reverse(r.old.begin() + static_cast<std::ptrdiff_t>(off),
                         r.old.begin() + static_cast<std::ptrdiff_t>(off + static_cast<size_t>(len)));
            off += static_cast<size_t>(len);
        }
    }
    const pos_t before = filesize;
    const pos_t after = r.resized();
    const ByteRange e = respan_extent(r, before, after);
    auto drop = [&] {
        resize_plan = SubstRecord{};
        return CH_REFUSED;
    };
    if (!guard_change(e.pos, std::min(e.pos + e.len, after) - e.pos, 0)) return drop();
    if (after > memsize) {
        if (int64_t{after} + 1024 > MAXPOS) {
            emsg("Out of memory");
            return drop();
        }
        if (!change_grow(after - memsize + 1024)) return drop();
    }
    alloc_buf(0, undo_buf);
    undo_subst = std::move(resize_plan);
    resize_plan = SubstRecord{};
    undo_start = e.pos;
    undo_count = std::max<pos_t>(e.len, 1);
    edits = CHG_SUBST_RESIZE;
    toggle_resize(true, before);
    // The last match met: the highest one forward, moved by the growth of
    // those before it; backward the lowest, which nothing moved.
    const SubstRecord& u = undo_subst;
    *last_at = resize_backward ? u.at.front() : u.at.back() + (u.resized() - u.end) - (u.width - u.old_width.back());
    return CH_DONE;
}

// ---------------------------------------------------------------------------
// Changes of the size
// ---------------------------------------------------------------------------

// The n bytes of src inserted before the byte at `at` (maxpos: at the end).
// The bytes from `at` on move up by n: the write reaches to the new end.
// The interrupt key stops the copy into the gap: the gap is closed behind
// the bytes copied, and the change is the insert of those.
ChangeResult change_insert(pos_t at, pos_t n, const uint8_t* src, pos_t* done) {
    *done = 0;
    if (refuse_size_change()) return CH_REFUSED;
    if (n < 1) return CH_EMPTY;
    if (at < 0 || at > maxpos) return CH_OUTSIDE;
    if (!guard_change(at, filesize - at + n, n)) return CH_REFUSED;
    if (static_cast<int64_t>(filesize) + n > memsize) {
        // A buffer past the largest size cannot be held.
        if (memsize + n + 1024 > MAXPOS) {
            emsg("Out of memory");
            return CH_REFUSED;
        }
        if (!change_grow(n + 1024)) return CH_REFUSED;
    }
    IntrRoute route;
    undo_count = alloc_buf(n, undo_buf);
    if (undo_count == 0) return CH_REFUSED;
    undo_start = at;
    edits = CHG_INSERT;
    const pos_t before = filesize;
    const pos_t tail = filesize - at;
    d_memmove(mem + at + n, mem + at, tail);
    mark_changed(at + n, tail);
    set_size(before + n);
    const pos_t k = copy_checked(mem + at, src, n);
    mark_changed(at, k);
    if (k < n) {
        d_memmove(mem + at + k, mem + at + n, tail);
        mark_changed(at + k, tail);
        set_size(before + k);
        undo_count = alloc_buf(k, undo_buf);
    }
    publish(CHG_INSERT, at, k, before);
    *done = k;
    return k < n ? CH_STOPPED : CH_DONE;
}

// The n bytes of src after the last byte.  The record is had before the
// buffer grows (a buffer that cannot grow then is CH_NO_ROOM, the record
// empty); keep: the record holds a copy of the bytes appended (else only
// its size matters: they stay past the end when the append is taken back).
ChangeResult change_append(pos_t n, const uint8_t* src, bool keep, pos_t* done) {
    *done = 0;
    if (refuse_size_change()) return CH_REFUSED;
    if (n < 1) return CH_EMPTY;
    if (!guard_change(filesize, n, n)) return CH_REFUSED;
    undo_count = alloc_buf(n, undo_buf);
    if (undo_count == 0) return CH_REFUSED;
    if (static_cast<int64_t>(filesize) + n > memsize) {
        const bool fits = memsize + n + 100 <= MAXPOS;
        if (!fits) emsg("Out of memory");
        if (!fits || !change_grow(n + 100)) {
            // Nothing was appended: a record of the wrong size would
            // exchange bytes with a buffer that does not match it.
            undo_count = 0;
            return CH_NO_ROOM;
        }
    }
    IntrRoute route;
    const pos_t before = filesize;
    const pos_t k = copy_checked(mem + before, src, n);
    if (k < n) undo_count = alloc_buf(k, undo_buf);
    undo_start = before - 1;
    edits = CHG_APPEND;
    undosize = before;
    set_size(before + k);
    if (keep && k == n) d_memcpy(undo_buf, src, n);
    mark_changed(before, k);
    publish(CHG_TRUNCATE, before, k, before);
    *done = k;
    return k < n ? CH_STOPPED : CH_DONE;
}

// The loader has read n bytes into the room past the end (a read onto the
// end, :r): they become the file's last bytes, and the record, of the size
// before, cuts them off again.  A read of no bytes changes nothing (its
// record is set all the same, as the command's).
void change_appended(pos_t n) {
    const pos_t before = filesize;
    undosize = before;
    undo_count = n;
    undo_start = before;
    edits = CHG_TRUNCATE;
    set_size(before + n);
    mark_changed(before, n);
    if (n > 0) publish(CHG_TRUNCATE, before, n, before);
}

// The file cut off before the byte at pos.  The bytes cut off stay in the
// free room after the end, which is all that undo needs.
ChangeResult change_cut(pos_t pos) {
    if (refuse_size_change()) return CH_REFUSED;
    if (pos < 0 || pos >= maxpos) return CH_OUTSIDE;
    const pos_t before = filesize;
    undosize = before;
    undo_count = maxpos - pos;
    undo_start = pos;
    edits = CHG_TRUNCATE;
    set_size(pos);
    publish(CHG_TRUNCATE, pos, before - pos, before);
    return CH_DONE;
}

// The n bytes from pos removed, into the record (kind CHG_DELETE or
// CHG_BACKDELETE) and the yank buffer.  The bytes after the range move down
// over it.  The bytes removed are kept twice before anything moves: in the
// undo record and in the yank buffer (x, X and d yank what they delete;
// without room for the yank copy the removal goes on without it).  Stopped
// while they are copied, the buffer is still whole, and the record and the
// yank buffer are left empty (their old bytes are gone already).  Once they
// are kept the move is made whole.
ChangeResult change_remove(pos_t pos, pos_t n, int kind) {
    if (refuse_size_change()) return CH_REFUSED;
    if (n < 1 || pos < 0 || static_cast<int64_t>(pos) + n > maxpos) return CH_OUTSIDE;
    // [pos, filesize - n) is written, and the range is copied twice.
    if (!guard_change(pos, filesize - pos - n, 2 * n)) return CH_REFUSED;
    IntrRoute route;
    undo_count = alloc_buf(n, undo_buf);
    if (undo_count == 0) return CH_REFUSED;
    yanked = alloc_buf(n, yank_buf);
    if (copy_checked(undo_buf, mem + pos, n) < n || (yanked && copy_checked(yank_buf, mem + pos, n) < n)) {
        undo_count = alloc_buf(0, undo_buf);
        yanked = alloc_buf(0, yank_buf);
        return CH_STOPPED;
    }
    edits = kind;
    undo_start = pos;
    const pos_t before = filesize;
    d_memmove(mem + pos, mem + pos + n, filesize - pos - n);
    mark_changed(pos, filesize - pos - n);
    set_size(before - n);
    publish(CHG_DELETE, pos, n, before);
    return CH_DONE;
}

// ---------------------------------------------------------------------------
// Replacement
// ---------------------------------------------------------------------------
//
// The record of a replacement is an exchange: undo_buf holds the bytes
// that are out of the buffer (undosize of them), the buffer holds the
// others at undo_start (undo_count - undosize of them), and each toggle
// exchanges the two.  Its buffer has room for the larger side from the
// start, so that a toggle needs no memory; undo_count counts both sides,
// and is never 0 for a replacement that changed something.  The interrupt
// key is looked at while the old bytes are copied into the record, before
// anything is changed: stopped there, nothing is, and the record is left
// empty.  Once they are kept the move is made whole.

// The n_old bytes at pos become the n_new bytes of src (outside the
// buffer), one record of kind CHG_REPLACE; on a device only a replacement
// of another length is refused.
ChangeResult change_replace(pos_t pos, pos_t n_old, const uint8_t* src, pos_t n_new) {
    if (n_new != n_old && refuse_size_change()) return CH_REFUSED;
    if (n_old < 0 || n_new < 0 || pos < 0 || static_cast<int64_t>(pos) + n_old > maxpos) return CH_OUTSIDE;
    if (n_old == 0 && n_new == 0) return CH_EMPTY;
    const pos_t before = filesize;
    if (n_new > MAXPOS - 1024 - (before - n_old)) {
        emsg("Out of memory");  // a buffer past the largest size cannot be held
        return CH_REFUSED;
    }
    const pos_t after = before - n_old + n_new;
    const pos_t keep = std::max(n_old, n_new);
    // In place the range is written; else everything from pos to the new end.
    const pos_t written = n_new == n_old ? n_new : after - pos;
    if (!guard_change(pos, written, keep)) return CH_REFUSED;
    if (after > memsize && !change_grow(after - memsize + 1024)) return CH_REFUSED;
    IntrRoute route;
    undo_count = alloc_buf(keep, undo_buf);
    if (undo_count == 0) return CH_REFUSED;
    if (copy_checked(undo_buf, mem + pos, n_old) < n_old) {
        undo_count = alloc_buf(0, undo_buf);
        return CH_STOPPED;
    }
    edits = CHG_REPLACE;
    undo_start = pos;
    undosize = n_old;
    undo_count = n_old + n_new;
    if (n_new != n_old) d_memmove(mem + pos + n_new, mem + pos + n_old, before - pos - n_old);
    d_memcpy(mem + pos, src, n_new);
    set_size(after);
    mark_changed(pos, written);
    publish(CHG_REPLACE, pos, n_new, before);
    return CH_DONE;
}

// ---------------------------------------------------------------------------
// Input mode
// ---------------------------------------------------------------------------
//
// Input mode's record grows with each byte typed: the bytes typed are
// [undo_start, undo_start + undo_count), the next one goes at the end of
// them, and Backspace takes the last one back.  The record's buffer grows
// 1024 bytes at a time, before it is full, so that the next byte always has
// its place in it.

namespace {

int input_kind = CHG_NONE;    // the record input mode is making: CHG_INSERT, CHG_APPEND, CHG_OVERWRITE
pos_t input_cap = 0;          // bytes its buffer holds
pos_t input_before = 0;       // the file size when the input began

// Publishes the shape of the input so far.  An insertion counts what the
// size says, also when the record was lost on the way.
void publish_input() {
    switch (input_kind) {
    case CHG_INSERT: publish(CHG_INSERT, undo_start, filesize - input_before, input_before); break;
    case CHG_APPEND: publish(CHG_TRUNCATE, undo_start, filesize - input_before, input_before); break;
    default: publish(CHG_OVERWRITE, undo_start, undo_count, input_before); break;
    }
}

// Fills the n bytes after the e bytes at p with copies of those e bytes.
// Each step copies all that is there so far, so a count in the millions
// takes a few dozen copies, not millions.  checked: the interrupt key is
// looked at every INTR_BYTES, and stops the filling.  Returns the bytes
// filled: n, or fewer after an interrupt.
int64_t fill_repeated(uint8_t* p, pos_t e, int64_t n, bool checked = false) {
    int64_t next_look = int64_t{e} + INTR_BYTES;
    for (int64_t have = e, want = e + n; have < want;) {
        const int64_t k = std::min(have, want - have);
        for (int64_t j = 0; j < k;) {
            const int64_t s = checked ? std::min<int64_t>(next_look - have - j, k - j) : k - j;
            d_memcpy(p + have + j, p + j, static_cast<pos_t>(s));
            j += s;
            if (checked && have + j == next_look && have + j < want) {
                if (intr_requested()) return have + j - e;
                next_look += INTR_BYTES;
            }
        }
        have += k;
    }
    return n;
}

} // namespace

// A record of kind CHG_INSERT, CHG_APPEND or CHG_OVERWRITE begins at `at`,
// no byte in it yet.  False when its memory cannot be had: the message is
// shown, the record empty.
bool change_input_start(int kind, pos_t at) {
    input_cap = 1024;
    if (alloc_buf(input_cap, undo_buf) == 0) {
        undo_count = 0;
        return false;
    }
    input_kind = kind;
    edits = kind;
    if (kind == CHG_APPEND) undosize = filesize;  // undo cuts the file back to this size
    undo_start = at;
    undo_count = 0;
    input_before = filesize;
    return true;
}

// The byte typed: inserted, appended or written over the next one; refused
// (no room, the memory guard): nothing changed.  Insert input moves the
// bytes after its place up by one (a buffer filled to its end by another
// command gets room first); replace input keeps the byte it overwrites.
ChangeResult change_input_byte(uint8_t value) {
    const bool grows = input_kind != CHG_OVERWRITE;
    const bool ins = input_kind == CHG_INSERT;
    const pos_t at = undo_start + undo_count;
    if (grows && filesize >= memsize && !change_grow(100)) return CH_REFUSED;
    if (ins && !guard_change(at, filesize - at + 1, 0)) return CH_REFUSED;
    pos_t e = undo_count;
    if (grows) {
        if (ins) {
            d_memmove(mem + at + 1, mem + at, filesize - at);
            mark_changed(at + 1, filesize - at);
        }
        set_size(filesize + 1);
        undo_buf[e] = value;
    } else {
        undo_buf[e] = mem[at];
    }
    ++e;
    ChangeResult result = CH_DONE;
    if (e == input_cap) {
        input_cap += 1024;
        if (alloc_buf(input_cap, undo_buf) == 0) {
            e = 0;
            result = CH_UNRECORDED;
        }
    }
    undo_count = e;
    mem[at] = value;
    mark_changed(at, 1);
    publish_input();
    return result;
}

// Backspace: the last byte typed goes (or the one it overwrote comes back).
void change_input_back() {
    const pos_t e = --undo_count;
    const pos_t at = undo_start + e;
    if (input_kind != CHG_OVERWRITE) {
        d_memmove(mem + at, mem + at + 1, filesize - at - 1);
        mark_changed(at, filesize - at - 1);
        set_size(filesize - 1);
    } else {
        mem[at] = undo_buf[e];
        mark_changed(at, 1);
    }
    publish_input();
}

// The count: n bytes more after the typed ones, copies of them; refused,
// nothing more, the record as it was (or empty, when it could not grow).
// Insert and append input: the bytes after the typed ones move once, by the
// whole amount, and the copies fill the gap (stopped: the gap behind the
// copies made is closed again).  Replace input (checked): the copies
// overwrite the bytes that follow when they all exist, and nothing is done
// when they do not (replace input past the end makes none); the interrupt
// key stops it while the record takes the old bytes (nothing changed then)
// or between pieces of the copies.  Replace one byte (not checked): the
// typed value overwrites the next n bytes at once, whose existence was
// checked when input began.  The record takes what each copy adds or
// overwrites.
ChangeResult change_input_repeat(pos_t n, bool checked, pos_t* made) {
    *made = 0;
    const pos_t e = undo_count;
    const pos_t end = undo_start + e;
    int64_t got;
    if (input_kind != CHG_OVERWRITE) {
        if (!guard_change(end, filesize - end + n, n)) return CH_REFUSED;
        if (filesize + n > memsize - 2) {
            if (filesize + n + 100 > MAXPOS) {
                emsg("Out of memory");
                return CH_REFUSED;
            }
            if (!change_grow(n + 100)) return CH_REFUSED;
        }
        if (e + n > input_cap && alloc_buf(e + n, undo_buf) == 0) {
            undo_count = 0;
            return CH_REFUSED;
        }
        const pos_t tail = filesize - end;
        d_memmove(mem + end + n, mem + end, tail);
        mark_changed(end + n, tail);
        got = fill_repeated(mem + undo_start, e, n, true);
        mark_changed(end, got);
        if (got < n) {
            d_memmove(mem + end + got, mem + end + n, tail);
            mark_changed(end + got, tail);
        }
        fill_repeated(undo_buf, e, got);
        set_size(filesize + static_cast<pos_t>(got));
    } else if (checked) {
        if (end + n > maxpos) return CH_DONE;  // the copies would run past the end
        if (!guard_change(end, n, n)) return CH_REFUSED;
        if (e + n > input_cap && alloc_buf(e + n, undo_buf) == 0) {
            undo_count = 0;
            return CH_REFUSED;
        }
        if (copy_checked(undo_buf + e, mem + end, n) < n) return CH_STOPPED;
        got = fill_repeated(mem + undo_start, e, n, true);
        mark_changed(end, got);
    } else {
        if (e + n > input_cap && alloc_buf(e + n, undo_buf) == 0) {
            undo_count = 0;
            return CH_REFUSED;
        }
        got = n;
        if (n > 0) {
            d_memcpy(undo_buf + e, mem + end, n);
            std::memset(mem + end, mem[end - 1], static_cast<size_t>(n));
            mark_changed(end, n);
        }
    }
    undo_count = e + static_cast<pos_t>(got);
    *made = static_cast<pos_t>(got);
    if (got > 0) publish_input();
    return got < n ? CH_STOPPED : CH_DONE;
}

// ---------------------------------------------------------------------------
// Undo
// ---------------------------------------------------------------------------

// Overwrite and case records exchange bytes, a bit operation applies its
// inverse (which is the record from then on), truncate and append records
// exchange sizes, insert and delete records turn into each other, and a
// replacement exchanges the bytes out of the buffer with those in it.
ChangeUndone change_undo(int kind) {
    ChangeUndone u{kind, undo_start, false};
    const pos_t before = filesize;
    switch (kind) {
    case CHG_OVERWRITE:
    case CHG_CASE:
        swap_bytes(mem + undo_start, undo_buf, undo_count);
        mark_changed(undo_start, undo_count);
        publish(CHG_OVERWRITE, undo_start, undo_count, before);
        break;
    case CHG_LOGIC:
        // The inverse goes over the same bytes and is the record from now on
        // (the other rotation; the rest are their own inverse).
        undo_op = logic_inverse(undo_op, undo_operand);
        logic_block(undo_op, mem + undo_start, nullptr, undo_count, undo_operand);
        mark_changed(undo_start, undo_count);
        publish(CHG_OVERWRITE, undo_start, undo_count, before);
        break;
    case CHG_SUBST:
        swap_matches();
        publish(CHG_SUBST, undo_start, undo_count, before);
        break;
    case CHG_SUBST_RESIZE: {
        // The history has made room for the larger size; without it the
        // change stays as it is.
        SubstRecord& r = undo_subst;
        const pos_t to = r.undone ? r.resized() : r.end;
        if (to > memsize && !change_grow(to - memsize)) break;
        toggle_resize(r.undone, before);
        r.undone = !r.undone;
        break;
    }
    case CHG_TRUNCATE:
    case CHG_APPEND: {
        const pos_t t = filesize;
        set_size(undosize);
        undosize = t;
        u.target = filesize > 0 ? filesize - 1 : 0;
        if (filesize != before)
            publish(CHG_TRUNCATE, std::min(before, filesize), std::max(before, filesize) - std::min(before, filesize),
                    before);
        break;
    }
    case CHG_INSERT:
        set_size(filesize - undo_count);
        d_memcpy(undo_buf, mem + undo_start, undo_count);
        d_memmove(mem + undo_start, mem + undo_start + undo_count, filesize - undo_start);
        mark_changed(undo_start, filesize - undo_start);
        u.kind = CHG_DELETE;
        publish(CHG_DELETE, undo_start, undo_count, before);
        break;
    case CHG_DELETE:
    case CHG_BACKDELETE:
        d_memmove(mem + undo_start + undo_count, mem + undo_start, filesize - undo_start);
        mark_changed(undo_start + undo_count, filesize - undo_start);
        d_memcpy(mem + undo_start, undo_buf, undo_count);
        mark_changed(undo_start, undo_count);
        set_size(filesize + undo_count);
        u.kind = CHG_INSERT;
        publish(CHG_INSERT, undo_start, undo_count, before);
        break;
    case CHG_REPLACE: {
        // The record's bytes come back, the buffer's go to the record; the
        // bytes behind them move by the difference.
        const pos_t back = undosize, out = undo_count - undosize;
        const pos_t s = undo_start, tail = filesize - s - out;
        swap_bytes(mem + s, undo_buf, std::min(back, out));
        if (back > out) {
            d_memmove(mem + s + back, mem + s + out, tail);
            d_memcpy(mem + s + out, undo_buf + out, back - out);
        } else if (out > back) {
            d_memcpy(undo_buf + back, mem + s + back, out - back);
            d_memmove(mem + s + back, mem + s + out, tail);
        }
        set_size(before - out + back);
        mark_changed(s, back == out ? back : filesize - s);
        undosize = out;
        publish(CHG_REPLACE, s, back, before);
        break;
    }
    default: // CHG_NONE: written since the change; only the cursor moves
        break;
    }
    edits = u.kind;
    u.back_one = u.kind == CHG_TRUNCATE && undosize > filesize;
    return u;
}

// ---------------------------------------------------------------------------
// The records of earlier changes
// ---------------------------------------------------------------------------

ChangeRecord::ChangeRecord(ChangeRecord&& o) noexcept
    : buf(o.buf), count(o.count), start(o.start), size(o.size), op(o.op), operand(o.operand),
      subst(std::move(o.subst)) {
    o.buf = nullptr;
}

ChangeRecord& ChangeRecord::operator=(ChangeRecord&& o) noexcept {
    if (this != &o) {
        std::free(buf);
        buf = o.buf;
        o.buf = nullptr;
        count = o.count;
        start = o.start;
        size = o.size;
        op = o.op;
        operand = o.operand;
        subst = std::move(o.subst);
    }
    return *this;
}

ChangeRecord::~ChangeRecord() { std::free(buf); }

void change_record_take(ChangeRecord& r) {
    std::free(r.buf);
    r.buf = undo_buf;
    undo_buf = nullptr;
    r.count = undo_count;
    r.start = undo_start;
    r.size = undosize;
    r.op = undo_op;
    r.operand = undo_operand;
    r.subst = std::move(undo_subst);
    change_record_clear();
}

void change_record_give(ChangeRecord& r) {
    change_record_clear();
    undo_buf = r.buf;
    r.buf = nullptr;
    undo_count = r.count;
    undo_start = r.start;
    undosize = r.size;
    undo_op = r.op;
    undo_operand = r.operand;
    undo_subst = std::move(r.subst);
    r = ChangeRecord{};
}

void change_record_clear() {
    std::free(undo_buf);
    undo_buf = nullptr;
    undo_count = 0;
    undosize = 0;
    undo_op = 0;
    undo_operand = 0;
    undo_subst = SubstRecord{};
}

void change_record_forget() {
    undo_count = 0;
    undo_subst = SubstRecord{};  // a global substitution's record may be large
}

// The n bytes past the end that a cut or append record keeps are put back
// there from a copy at p (the room must hold them).  The bytes go to the
// free room from the end on, where the record keeps them; they are not the
// file's until the record's toggle grows it.
void change_refill(const uint8_t* p, pos_t n) {
    std::memcpy(mem + filesize, p, static_cast<size_t>(n));
    mark_changed(filesize, n);
}

namespace {

// A buffer not current: its undo record, its device and its last change.
struct ChangeSlot {
    uint8_t* undo_buf = nullptr;
    pos_t undo_count = 0, undo_start = 0, undosize = 0;
    int edits = CHG_NONE;
    int undo_op = 0;
    unsigned undo_operand = 0;
    SubstRecord undo_subst;
    DeviceBuffer fixed_device;
    ChangeShape last;
    ~ChangeSlot() { std::free(undo_buf); }
};

} // namespace

// The undo record, the device and the last change's shape change places
// with the slot's; the yank buffer stays, shared by the buffers.
void change_swap(SlotPart& s) {
    ChangeSlot& c = s.as<ChangeSlot>();
    std::swap(undo_buf, c.undo_buf);
    std::swap(undo_count, c.undo_count);
    std::swap(undo_start, c.undo_start);
    std::swap(undosize, c.undosize);
    std::swap(edits, c.edits);
    std::swap(undo_op, c.undo_op);
    std::swap(undo_operand, c.undo_operand);
    std::swap(undo_subst, c.undo_subst);
    std::swap(fixed_device, c.fixed_device);
    std::swap(last, c.last);
}

void change_reset() {
    std::free(undo_buf);
    undo_buf = nullptr;
    undo_count = undosize = undo_start = 0;
    edits = CHG_NONE;
    undo_op = 0;
    undo_operand = 0;
    undo_subst = SubstRecord{};
    resize_plan = SubstRecord{};
    fixed_device = DeviceBuffer{};
    last = ChangeShape{};
}

} // namespace mox
