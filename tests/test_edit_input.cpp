// Tests of input mode (edit), the deletions and the data-line dialogue,
// called directly with the state the visual-mode loop would have set up and
// the keys queued on the memory console.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "con_mem.h"
#include "mox.h"
#include "test_edit_fixture.h"

using namespace mox;

namespace {

// One input run in the text area of a short buffer and what it leaves; a
// null text, a negative number or a null function is not checked.
struct Typed {
    const char* name;
    const char* bytes;        // the buffer before
    pos_t at;            // the cursor byte before
    int kind;                 // i, a, R or r
    pos_t count;         // -1: none typed
    const char* keys;
    pos_t stored;        // what edit returns
    const char* after;        // the buffer after
    const char* undo;         // the undo record
    pos_t cursor;        // the cursor byte after
    const char* record;       // the repeat record
    int bells;
    bool shown;               // row 1's text area shows the buffer after
    void (*more)();           // what else the run must leave
};

struct EditInput : EditFixture {
    // What the key loop does before it calls edit: the record "%ld%c", the
    // count, and for a and A the cursor moved past the byte or the end.
    static pos_t run(int kind, pos_t count, const std::string& keys) {
        snprintf(rep_buf, sizeof rep_buf, "%ld%c", static_cast<long>(count < 1 ? 1 : count), kind);
        precount = count;
        if (kind == 'a') {
            cur_forw(1);
            current += 1;
        } else if (kind == 'A') {
            place(filesize > 0 ? filesize - 1 : 0);
            if (filesize > 0) cur_forw(0);
            current = filesize;
            undosize = filesize;
        }
        memcon::keys(keys);
        pos_t e = edit(kind);
        undo_count = e;
        return e;
    }
    // The cursor byte as the key loop recomputes it.
    static pos_t cursor() { return pagepos + y * Anzahl + xpos(); }
    static std::string undo() {
        return std::string(reinterpret_cast<const char*>(undo_buf), static_cast<size_t>(undo_count));
    }
    // Makes the run of a row on a fresh editor and checks what it left.
    void check(const Typed& c) {
        SCOPED_TRACE(c.name);
        SetUp();
        buffer(c.bytes);
        loc = 1;
        place(c.at);
        EXPECT_EQ(run(c.kind, c.count, c.keys), c.stored);
        EXPECT_EQ(buf(), c.after);
        if (c.undo) {
            EXPECT_EQ(undo(), c.undo);
        }
        if (c.cursor >= 0) {
            EXPECT_EQ(cursor(), c.cursor);
        }
        if (c.record) {
            EXPECT_STREQ(rep_buf, c.record);
        }
        if (c.bells >= 0) {
            EXPECT_EQ(bells(), c.bells);
        }
        if (c.shown) {
            EXPECT_EQ(row(1).substr(58), c.after);
        }
        if (c.more) c.more();
    }
};

// These two add nothing to the fixture. Unlike edit, whose result run has to store, do_delete,
// do_back and do_ins_chg set undo_count themselves.
struct EditDelete : EditFixture {};
struct EditDialogue : EditFixture {};

} // namespace

// ---------------------------------------------------------------------------
// Insert input
// ---------------------------------------------------------------------------

TEST_F(EditInput, HexByteInsertedBeforeTheCursor) {
    buffer(hexbytes("AA BB CC"));
    // In the hex area two digits make one byte, so 4 and 1 store 0x41, which is the letter A.
    EXPECT_EQ(run('i', -1, "41<Esc>"), 1);
    EXPECT_EQ(buf(), hexbytes("41 AA BB CC"));
    EXPECT_STREQ(rep_buf, "1i41\x1b");
    EXPECT_EQ(undo(), "A");
    EXPECT_EQ(undo_start, 0);
    EXPECT_EQ(edits, CHG_INSERT);
    EXPECT_EQ(cursor(), 0);
    EXPECT_EQ(loc, 0);
    // The row is 10 columns of address, 3 columns for each of 16 bytes, then the text area from
    // column 58. Four bytes end at column 21, hence 37 blanks; AA, BB and CC are not printable and
    // show as dots.
    EXPECT_EQ(row(1), "00000000  41 AA BB CC" + std::string(37, ' ') + "A...");
    EXPECT_EQ(bells(), 0);
}

TEST_F(EditInput, CountsAreUsedWhole) {
    buffer("xy");
    loc = 1;
    place(1);
    // 40000 is above 32767, so a count squeezed into a signed 16-bit value would show. The buffer
    // has only 100 bytes of room, so it also has to grow for the copies.
    EXPECT_EQ(run('i', 40000, "Q<Esc>"), 40000);
    EXPECT_EQ(filesize, 40002);
    EXPECT_EQ(buf(), "x" + std::string(40000, 'Q') + "y");
    EXPECT_EQ(cursor(), 40000);
}

// The copies of a count are made from what is there already, doubling at
// each step: counts that are not a power of two must end exactly, and the
// undo record must hold every copy, for insert and for replace input.
TEST_F(EditInput, CountCopiesEndExactly) {
    // The list has powers of two, their neighbours and odd counts. For 5 the copies go 1, 2, 4,
    // and the last step may add only one more.
    for (int32_t count : {2, 3, 5, 7, 8, 9, 1000, 1025}) {
        SCOPED_TRACE(count);
        std::string copies;
        for (int32_t k = 0; k < count; ++k) copies += "ABC";
        buffer("xy");
        loc = 1;
        place(1);
        EXPECT_EQ(run('i', count, "ABC<Esc>"), 3 * count);
        EXPECT_EQ(buf(), "x" + copies + "y");
        EXPECT_EQ(undo(), copies);
        // The insertion starts at 1 and is 3 * count long, so its last byte is at 1 + 3 * count -
        // 1.
        EXPECT_EQ(cursor(), 3 * count);

        std::string old;
        // One byte more than the copies cover: for a count of 2, "xabcdefg" becomes "xABCABCg".
        // The surviving g shows that the copying stops in time, and the changing letters show an
        // old byte saved in the wrong place.
        for (int32_t k = 0; k < 3 * count + 1; ++k) old += static_cast<char>('a' + k % 26);
        buffer("x" + old);
        loc = 1;
        place(1);
        EXPECT_EQ(run('R', count, "ABC<Esc>"), 3 * count);
        EXPECT_EQ(buf(), "x" + copies + old.substr(old.size() - 1));
        EXPECT_EQ(undo(), old.substr(0, old.size() - 1));
        EXPECT_EQ(cursor(), 3 * count);
    }
}

// Counts no buffer can hold: the largest count, and counts whose product
// with the bytes typed passes the largest size or 64 bits.
TEST_F(EditInput, CountTooLargeForMemoryInsertsOnce) {
    // In the second row 2 * (MAXPOS / 2 + 2) is only just above MAXPOS, while 26 * (MAXPOS / 3) is
    // more than eight times as large. The typed bytes themselves stay in the buffer; only the
    // further copies are given up.
    const struct {
        pos_t count;
        const char* keys;
        const char* typed;
    } cases[] = {
        {MAXPOS, "Q<Esc>", "Q"},
        {MAXPOS / 2 + 2, "QR<Esc>", "QR"},
        {MAXPOS, "QRSTUVWXYZ<Esc>", "QRSTUVWXYZ"},
        {MAXPOS / 3, "ABCDEFGHIJKLMNOPQRSTUVWXYZ<Esc>", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    };
    for (const auto& c : cases) {
        buffer("xy");
        // buffer does not clear the console, so without this an old message in row 25 would
        // satisfy the check below even if the current case printed nothing.
        gotoxy(1, maxy + 1);
        clearstr();  // the message of the case before
        loc = 1;
        place(1);
        const std::string typed = c.typed;
        EXPECT_EQ(run('i', c.count, c.keys), static_cast<pos_t>(typed.size())) << c.keys;
        EXPECT_EQ(buf(), "x" + typed + "y") << c.keys;
        EXPECT_EQ(row(25).substr(0, 13), "Out of memory") << c.keys;
    }
}

// Typed bytes repeated by a count, taken back by Backspace, and input
// after the cursor byte.
TEST_F(EditInput, InsertRuns) {
    const Typed runs[] = {
        // on the last B; current is past it
        {"CountRepeatsTheTypedBytes", "wxyz", 2, 'i', 3, "AB<Esc>", 6, "wxABABAByz", "ABABAB", 7, "3iAB\x1b", -1,
         true, [] { EXPECT_EQ(current, 8); }},
        {"BackspaceTakesTheLastByteBack", "wxyz", 1, 'i', -1, "AB<BS><Esc>", 1, "wAxyz", "A", 1, "1iAB\b\x1b", -1,
         true, nullptr},
        {"BackspaceThenCountRepeatsWhatRemains", "wxyz", 1, 'i', 3, "AB<BS><Esc>", 3, "wAAAxyz", nullptr, 3, nullptr,
         -1, false, nullptr},
        // both Backspaces stay in the record
        {"BackspaceWithNothingTypedRings", "wxyz", 2, 'i', -1, "<BS><BSKey>C<Esc>", 1, "wxCyz", nullptr, -1,
         "1i\b\bC\x1b", 2, false, nullptr},
        {"AfterTheCursorByte", "wxyz", 3, 'a', 2, "AB<Esc>", 4, "wxyzABAB", nullptr, 7, nullptr, -1, false, nullptr},
    };
    for (const Typed& c : runs) check(c);
}

TEST_F(EditInput, ImmediateEscapeMarksModifiedAndStepsBack) {
    buffer("wxyz");
    place(2);
    // With nothing typed the count of 5 has nothing to repeat, yet edits is still set and Escape
    // still moves the cursor from 2 to 1.
    EXPECT_EQ(run('i', 5, "<Esc>"), 0);
    EXPECT_EQ(buf(), "wxyz");
    EXPECT_EQ(edits, CHG_INSERT);
    EXPECT_EQ(cursor(), 1);
    EXPECT_STREQ(rep_buf, "5i\x1b");
}

TEST_F(EditInput, HalfTypedByteIsAbandoned) {
    buffer(hexbytes("AA BB CC"));
    place(1);
    // The digit 4 alone is not a byte. Escape drops it, nothing is stored or repeated, and the
    // cursor steps back from 1 to 0.
    EXPECT_EQ(run('i', 3, "4<Esc>"), 0);
    EXPECT_EQ(buf(), hexbytes("AA BB CC"));
    EXPECT_STREQ(rep_buf, "3i4\x1b");
    EXPECT_EQ(row(1), "00000000  AA BB CC" + std::string(40, ' ') + "...")
        << "the byte shows its value again";
    EXPECT_EQ(cursor(), 0);
}

TEST_F(EditInput, HalfTypedByteAfterStoredBytes) {
    buffer(hexbytes("AA BB CC"));
    // 41 and 42 are stored, the Left arrow rings and is not recorded, and the last 4 stays half
    // typed. The count of 2 would otherwise have given four bytes.
    EXPECT_EQ(run('i', 2, "4142<Left>4<Esc>"), 2);
    EXPECT_EQ(buf(), hexbytes("41 42 AA BB CC")) << "no repetition after a half-typed byte";
    EXPECT_STREQ(rep_buf, "2i41424\x1b");
    EXPECT_EQ(bells(), 1);
}

TEST_F(EditInput, RefusedKeys) {
    buffer("wxyz");
    // g and a Right arrow in the hex area, a non-hex second digit; then Tab
    // to the text area, where a control character and a byte above 126 ring.
    EXPECT_EQ(run('i', -1, "g<Right>4z1<Tab><x07><xC8>B<Esc>"), 2);
    EXPECT_EQ(buf(), "ABwxyz");
    EXPECT_EQ(bells(), 5);
    // The literal is split after \xC8 because B is a hex digit and would otherwise be read as part
    // of the escape.
    EXPECT_STREQ(rep_buf, "1ig41\t\x07\xC8" "B\x1b") << "only the arrow and the second-digit z are left out";
    EXPECT_EQ(loc, 1);
}

TEST_F(EditInput, TabSwitchesOnTheByteTypedNext) {
    buffer("wxyz");
    // The first Tab makes B a text byte, the second returns to hex for 43, so loc ends at 0 again.
    EXPECT_EQ(run('i', -1, "41<Tab>B<Tab>43<Esc>"), 3);
    EXPECT_EQ(buf(), "ABCwxyz");
    EXPECT_EQ(loc, 0);
    EXPECT_EQ(cursor(), 2);
    // Position 2 in the hex area is 2 * 3 columns to the right of AnzAdd.
    EXPECT_EQ(x, AnzAdd + 6);
}

TEST_F(EditInput, TypingPastTheBottomRowScrolls) {
    // 24 rows of 16 bytes fill the page exactly. The cursor is set by hand on the last byte, 23 *
    // 16 + 15 = 383, because place may re-centre the page and the bottom row would be lost.
    buffer(std::string(24 * 16, '.'));
    loc = 1;
    pagepos = 0;
    y = 23;
    x = AnzAdd + Anzahl3 + 15;
    current = 23 * 16 + 15;
    EXPECT_EQ(run('i', -1, "Z<Esc>"), 1);
    EXPECT_EQ(mem[23 * 16 + 15], 'Z');
    EXPECT_EQ(pagepos, 16) << "the cursor wrapped off the bottom row";
    EXPECT_EQ(cursor(), 23 * 16 + 15) << "and came back with Escape";
}

TEST_F(EditInput, InsertOnAnEmptyBufferAppends) {
    buffer("");
    undosize = 77;  // left over from an earlier change
    EXPECT_EQ(run('i', -1, "4142<Esc>"), 2);
    EXPECT_EQ(buf(), "AB");
    // Position 0 is already the end of an empty buffer, so edit treats the insert as an append and
    // undo works by size.
    EXPECT_EQ(edits, CHG_APPEND);
    EXPECT_EQ(undosize, 0) << "undo cuts back to the empty buffer, not to a stale size";
}

// ---------------------------------------------------------------------------
// Append input
// ---------------------------------------------------------------------------

TEST_F(EditInput, AppendWithCount) {
    buffer("wxyz");
    loc = 1;
    // No place call is needed, since run puts the cursor behind the last byte for A wherever it
    // was.
    EXPECT_EQ(run('A', 2, "ab<Esc>"), 4);
    EXPECT_EQ(buf(), "wxyzabab");
    EXPECT_EQ(edits, CHG_APPEND);
    EXPECT_EQ(undosize, 4);
    EXPECT_EQ(undo(), "abab");
    EXPECT_EQ(cursor(), 7);
    EXPECT_STREQ(rep_buf, "2Aab\x1b");
}

TEST_F(EditInput, AppendIntoAFullBuffer) {
    buffer("wxyz", 0);  // not a free byte left
    loc = 1;
    EXPECT_EQ(run('A', -1, "abc<Esc>"), 3);
    EXPECT_EQ(buf(), "wxyzabc");
    // Beyond the data at least two spare bytes must remain after growing.
    EXPECT_GE(memsize, filesize + 2);
}

TEST_F(EditInput, BufferGrowsPast100kWhileTyping) {
    // 1100 bytes typed at the start of a 99,950-byte file: the file buffer
    // grows by 100 at a time, the undo record past its first 1024 bytes,
    // and the repeat record, which cannot hold the input, is emptied.
    std::string file;
    for (int i = 0; i < 99950; ++i) file += static_cast<char>('a' + i % 26);
    // With 100 free bytes and growth in steps of 100, the 1100 typed bytes force the buffer to be
    // enlarged many times in one input.
    buffer(file, 100);
    loc = 1;
    place(0);
    std::string typed;
    // The values run from 33 to 122, all within what the text area accepts.
    for (int i = 0; i < 1100; ++i) typed += static_cast<char>('!' + i % 90);
    std::string keys;
    // A '<' starts a key name in the key notation, so a literal one has to be written as <lt>.
    for (char c : typed) keys += c == '<' ? std::string("<lt>") : std::string(1, c);
    EXPECT_EQ(run('i', -1, keys + "<Esc>"), 1100);
    EXPECT_EQ(filesize, 101050);
    EXPECT_EQ(buf(), typed + file);
    EXPECT_EQ(undo(), typed);
    EXPECT_GE(memsize, filesize + 2);
    EXPECT_STREQ(rep_buf, "") << "'.' will ring rather than replay a cut-off input";
}

// ---------------------------------------------------------------------------
// Replace input
// ---------------------------------------------------------------------------

// Replace input taking a byte back, and counts that fit or pass the end.
TEST_F(EditInput, ReplaceRuns) {
    const Typed runs[] = {
        {"ReplaceBackspacePutsTheOldByteBack", "abcdef", 0, 'R', -1, "XY<BS>Z<Esc>", 2, "XZcdef", "ab", 1, nullptr,
         -1, false, [] {
             EXPECT_EQ(undo_start, 0);
             EXPECT_EQ(edits, CHG_OVERWRITE);
         }},
        {"ReplaceWithCount", "abcdefg", 1, 'R', 3, "XY<Esc>", 6, "aXYXYXY", "bcdefg", 6, nullptr, -1, false, nullptr},
        // silently
        {"ReplaceCountPastTheEndIsNotRepeated", "abcdefg", 1, 'R', 4, "XY<Esc>", 2, "aXYdefg", "bc", -1, nullptr, 0,
         false, nullptr},
    };
    for (const Typed& c : runs) check(c);
}

// Past the last byte replace input stays: the bytes typed then ring and
// are not taken (they once ran as commands); Tab, Backspace and Escape work.
TEST_F(EditInput, ReplaceStaysInInputPastTheLastByte) {
    // In the second row X takes the last byte, then x, d and Z ring; Backspace gives the byte
    // back, so Q fits again. The record holds only the keys that were accepted. In the last row W
    // and X fit exactly and nothing rings.
    struct Case {
        const char* keys;
        int loc;
        pos_t start;
        const char* bytes;
        int32_t count;
        int bells;
        const char* record;
    } cases[] = {
        {"XYZ<Esc>", 1, 3, "abcX", 1, 2, "1RX\x1b"},
        {"XxdZ<BS>Q<Esc>", 1, 3, "abcQ", 1, 3, "1RX\bQ\x1b"},
        {"58x<Tab>Y<Esc>", 0, 3, "abcX", 1, 2, "1R58\t\x1b"},
        {"WX<Esc>", 1, 2, "abWX", 2, 0, "1RWX\x1b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        buffer("abcd");
        loc = c.loc;
        place(c.start);
        // The console is not reset between the cases, so the bells are counted as a difference.
        int bells0 = bells();
        EXPECT_EQ(run('R', -1, c.keys), c.count);
        EXPECT_EQ(buf(), c.bytes);
        EXPECT_EQ(filesize, 4) << "replace input never extends the buffer";
        EXPECT_EQ(memcon::pending(), 0u) << "every key went to the input, up to its Escape";
        EXPECT_EQ(bells() - bells0, c.bells);
        EXPECT_STREQ(rep_buf, c.record);
        EXPECT_EQ(cursor(), 3);
    }
}

TEST_F(EditInput, ReplaceOnAnEmptyBufferOrPastTheEndRings) {
    buffer("");
    EXPECT_EQ(run('R', -1, "X<Esc>"), 0);
    EXPECT_EQ(bells(), 1);
    buffer("ab");
    // Position 2 equals filesize, so there is no byte under the cursor to replace. The bell count
    // below includes the one from the empty buffer.
    place(2);
    EXPECT_EQ(run('r', -1, "X"), 0);
    EXPECT_EQ(bells(), 2);
    EXPECT_EQ(buf(), "ab");
}

// ---------------------------------------------------------------------------
// Replace one byte
// ---------------------------------------------------------------------------

// A count of bytes replaced by one, and a count the buffer cannot hold.
TEST_F(EditInput, ReplaceOneRuns) {
    const Typed runs[] = {
        // the record holds only what the caller wrote; the byte is not read
        {"ReplaceOneNeedsCountBytes", "abcdef", 3, 'r', 4, "A", 0, "abcdef", nullptr, -1, "4r", 1, false,
         [] { EXPECT_EQ(memcon::pending(), 1u) << "the byte is not read"; }},
        // on the third
        {"ReplaceOneWithCount", "abcdef", 2, 'r', 3, "A", 3, "abAAAf", "cde", 4, "3rA\x1b", -1, true, nullptr},
    };
    for (const Typed& c : runs) check(c);
}

TEST_F(EditInput, ReplaceOneInHex) {
    buffer("abcdef");
    place(5);
    // Both digits are needed for one byte, and lower-case hex digits are accepted: 0a is the
    // newline.
    EXPECT_EQ(run('r', -1, "0a"), 1);
    EXPECT_EQ(buf(), "abcde\n");
    EXPECT_EQ(memcon::pending(), 0u);
    EXPECT_EQ(cursor(), 5);
}

// ---------------------------------------------------------------------------
// Deletion
// ---------------------------------------------------------------------------

TEST_F(EditDelete, ForwardDeletion) {
    // A deletion is done in full or not at all: 5 bytes from position 3 would reach 8 in a buffer
    // of 6, so do_delete returns 1. After a deletion the cursor stays at its position if a byte is
    // still there, else it goes to the new last byte, or to 0 in an empty buffer.
    struct Case {
        const char* what;
        std::string bytes;
        pos_t pos;
        int32_t n;
        int result;
        std::string after;
        pos_t cursor;
    } cases[] = {
        {"from the middle", "ABCDEF", 1, 2, 0, "ADEF", 1},
        {"a count reaching past the end", "ABCDEF", 3, 5, 1, "ABCDEF", 3},
        {"the last byte: the cursor goes to the new last byte", "ABCDEF", 5, 1, 0, "ABCDE", 4},
        {"the last bytes", "ABCDEF", 2, 4, 0, "AB", 1},
        {"the only byte", "A", 0, 1, 0, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        memcon::reset(80, 25);
        buffer(c.bytes);
        place(c.pos);
        // An arbitrary mark that a refused deletion must leave standing.
        undo_count = 9;
        EXPECT_EQ(do_delete(c.n, c.pos), c.result);
        EXPECT_EQ(buf(), c.after);
        EXPECT_EQ(pagepos + y * Anzahl + xpos(), c.cursor);
        if (c.result == 0) {
            // The deleted bytes are kept twice, in the undo record and in the yank buffer, so both
            // are compared with the same slice.
            std::string gone = c.bytes.substr(static_cast<size_t>(c.pos), static_cast<size_t>(c.n));
            EXPECT_EQ(std::string(reinterpret_cast<char*>(undo_buf), static_cast<size_t>(undo_count)), gone);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(yank_buf), static_cast<size_t>(yanked)), gone);
            EXPECT_EQ(undo_start, c.pos);
            EXPECT_EQ(edits, CHG_DELETE);
            EXPECT_EQ(bells(), 0);
        } else {
            EXPECT_EQ(bells(), 1);
            EXPECT_EQ(undo_count, 9) << "the undo record is left alone";
        }
    }
}

TEST_F(EditDelete, LastBytesAtTheTopRowScrollBack) {
    // 33 bytes are two full rows and one byte. With the page starting at 32 that byte is alone in
    // the top row, and after its deletion the new last byte, 31, lies above the page.
    buffer(std::string(33, 'd'));
    pagepos = 32;
    y = 0;
    x = AnzAdd;
    current = 32;
    EXPECT_EQ(do_delete(1, 32), 0);
    EXPECT_EQ(filesize, 32);
    EXPECT_EQ(pagepos + y * Anzahl + xpos(), 31);
    EXPECT_EQ(pagepos, 16) << "cur_back scrolled the page back one row";
    EXPECT_EQ(row(1).substr(0, 8), "00000010");
}

// do_back removes the n bytes before pos, so the undo record starts at pos - n and the cursor ends
// there. Position 6 is just past the last byte and still has one before it; position 8 does not.
TEST_F(EditDelete, BackwardDeletion) {
    struct Case {
        const char* what;
        pos_t pos;
        int32_t n;
        std::string after;
        pos_t cursor;
        int bells;
    } cases[] = {
        {"two before position 1 reach past the start", 1, 2, "ABCDEF", 1, 1},
        {"two before position 2", 2, 2, "CDEF", 0, 0},
        {"the last byte, from the place after it", 6, 1, "ABCDE", 5, 0},
        {"from past the end there is nothing right before", 8, 1, "ABCDEF", 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        memcon::reset(80, 25);
        buffer("ABCDEF");
        place(c.pos);
        do_back(c.n, c.pos);
        EXPECT_EQ(buf(), c.after);
        EXPECT_EQ(pagepos + y * Anzahl + xpos(), c.cursor);
        EXPECT_EQ(bells(), c.bells);
        if (!c.bells) {
            EXPECT_EQ(edits, CHG_BACKDELETE);
            EXPECT_EQ(undo_start, c.pos - c.n);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(undo_buf), static_cast<size_t>(undo_count)),
                      std::string("ABCDEF").substr(static_cast<size_t>(c.pos - c.n), static_cast<size_t>(c.n)));
            EXPECT_EQ(yanked, c.n);
        }
    }
}

// ---------------------------------------------------------------------------
// The data-line dialogue
// ---------------------------------------------------------------------------

namespace {
// Runs the dialogue with the typed lines (keys) and returns the message line.
std::string dialogue(pos_t pos, const char* format, int kind, const std::string& keys) {
    // do_ins_chg reads its lines from the queue until a lone "." arrives, so the keys have to be
    // there first.
    memcon::keys(keys);
    do_ins_chg(pos, format, kind);
    // con_row_text counts rows from 0, so maxy names the bottom console row, where messages
    // appear.
    std::string m = mox::con_row_text(mox::maxy);
    while (!m.empty() && m.back() == ' ') m.pop_back();
    return m;
}
} // namespace

TEST_F(EditDialogue, FormatWords) {
    // A word is accepted if it is a lower-case beginning of a format name, as "as" and "hexa" are.
    // One letter too many, a capital or an empty word is refused.
    struct Case {
        const char* word;
        const char* line;
        std::string bytes;  // appended to "xy"; empty: refused
    } cases[] = {
        {"a", "AB", "AB"},          {"as", "AB", "AB"},       {"ascii", "AB", "AB"},
        {"asciii", "AB", ""},       {"x", "AB", ""},          {"", "AB", ""},
        {"A", "AB", ""},            {"h", "41", "A"},         {"hexa", "41", "A"},
        {"hexadecimal", "41", "A"}, {"b", "1000001", "A"},    {"o", "101", "A"},
        {"oct", "101", "A"},        {"d", "65", "A"},         {"dec", "65", "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("format word '") + c.word + "'");
        memcon::reset(80, 25);
        buffer("xy");
        std::string m = dialogue(0, c.word, CHG_APPEND, std::string(c.line) + "<CR>.<CR>");
        if (c.bytes.empty()) {
            EXPECT_EQ(m, "No such option");
            // The 3 stands for the two <CR> keys and the ".".
            EXPECT_EQ(memcon::pending(), std::strlen(c.line) + 3) << "no line is read";
            EXPECT_EQ(buf(), "xy");
        } else {
            EXPECT_EQ(buf(), "xy" + c.bytes);
            EXPECT_EQ(memcon::pending(), 0u);
        }
    }
}

TEST_F(EditDialogue, LinesAreConverted) {
    // Backslashes are doubled for C++: the second row is typed as A\tB\\C\q. An unknown escape
    // such as \q keeps its backslash, as does a backslash ending the line. " ." with a leading
    // blank is data and not the end, and an empty line adds nothing.
    struct Case {
        const char* format;
        std::string keys;
        std::string bytes;
    } cases[] = {
        {"a", "AB<CR>CD<CR>.<CR>", "ABCD"},
        {"a", "A\\tB\\\\C\\q<CR>.<CR>", "A\tB\\C\\q"},
        {"a", "\\0\\n\\r<CR>x\\<CR>.<CR>", std::string("\0\n\r", 3) + "x\\"},
        {"a", "<Space>.<CR>.<CR>", " ."},
        {"a", "<CR>Q<CR>.<CR>", "Q"},
        {"h", "41 42 0x43<CR>.<CR>", "ABC"},
        {"h", "<Space><Space>4a<Tab>0X4B<Space><Space><CR>.<CR>", "JK"},
        {"o", "101 377<CR>.<CR>", "A\xFF"},
        {"b", "1000001<CR>.<CR>", "A"},
        {"d", "+65 0 255<CR>.<CR>", std::string("A\0\xFF", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        memcon::reset(80, 25);
        buffer("xy");
        std::string m = dialogue(0, c.format, CHG_APPEND, c.keys);
        EXPECT_EQ(buf(), "xy" + c.bytes);
        EXPECT_EQ(m, ".") << "no message over the closing line";
        std::string shown;
        // The text area shows 32 to 126 as they are and a dot for the rest.
        for (char ch : "xy" + c.bytes) shown += (ch >= 32 && ch <= 126) ? ch : '.';
        EXPECT_EQ(row(1).substr(58), shown) << "the page is repainted with the new bytes";
        EXPECT_EQ(edits, CHG_APPEND);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(undo_buf), static_cast<size_t>(undo_count)), c.bytes)
            << "the appended bytes are in the undo record";
    }
}

TEST_F(EditDialogue, InvalidNumbersChangeNothing) {
    struct Case {
        const char* format;
        const char* line;
    } cases[] = {
        {"d", "65 -1"}, {"d", "256"},   {"d", "0x41"}, {"o", "8"},     {"b", "2"},
        {"h", "0x"},    {"h", "4g"},    {"d", " ."},   {"d", "- 5"},   {"h", "100"},
        {"d", "99999999999999999999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " line '" + c.line + "'");
        memcon::reset(80, 25);
        memcon::set_batch(true);  // the error messages also on standard error
        keep_going = true;        // -k: the run goes on after the error, to the '.'
        place_reset();            // the lines are counted from this case's first
        memcon::err().clear();
        buffer("xy");
        edits = 0;
        std::string m = dialogue(0, c.format, CHG_APPEND, std::string("1<CR>") + c.line + "<CR>2<CR>.<CR>");
        EXPECT_EQ(m, "Nothing changed (a data line was refused)");
        EXPECT_EQ(memcon::err(), "line 2: Invalid value\nline 4: Nothing changed (a data line was refused)\n")
            << "the refusal when the line was read, then the end";
        EXPECT_EQ(memcon::pending(), 0u) << "the lines after it were read up to the '.'";
        EXPECT_EQ(buf(), "xy") << "the lines collected so far are discarded too";
        EXPECT_EQ(edits, 0);
        EXPECT_EQ(row(1), "00000000  78 79" + std::string(43, ' ') + "xy") << "repainted";
    }
}

TEST_F(EditDialogue, CancelledReadsChangeNothing) {
    // Escape cancels at once, even after a finished line. Backspace on an empty line cancels too:
    // in the last entry the first one removes C and the second leaves the dialogue.
    for (const char* keys : {"<Esc>", "AB<CR><Esc>", "<BS>", "AB<CR>C<BS><BS>"}) {
        SCOPED_TRACE(keys);
        memcon::reset(80, 25);
        buffer("xy");
        dialogue(0, "a", CHG_APPEND, keys);
        EXPECT_EQ(buf(), "xy");
        EXPECT_EQ(edits, 0);
        EXPECT_EQ(row(1), "00000000  78 79" + std::string(43, ' ') + "xy");
    }
}

TEST_F(EditDialogue, LinesScrollUpLikeAPrintingTerminal) {
    buffer("xy");
    gotoxy(1, 25);
    cputs(":append");
    memcon::keys("first<CR>second<CR>");
    // Without a closing "." the third read finds no key and throws, which freezes the screen in
    // the middle of the dialogue. Three prompts have by then moved ":append" from row 25 to row
    // 22.
    EXPECT_THROW(do_ins_chg(0, "a", CHG_APPEND), memcon::OutOfKeys);
    EXPECT_EQ(row(22), ":append");
    EXPECT_EQ(row(23), "first");
    EXPECT_EQ(row(24), "second");
    EXPECT_EQ(row(25), "");
}

TEST_F(EditDialogue, ChangeOverwritesAndInsertGoesAfterPos) {
    buffer("abcdef");
    place(1);
    // Overwriting starts at pos itself, so X and Y replace positions 1 and 2, while an insertion
    // goes in after pos.
    dialogue(1, "a", CHG_OVERWRITE, "XY<CR>.<CR>");
    EXPECT_EQ(buf(), "aXYdef");
    EXPECT_EQ(edits, CHG_OVERWRITE);

    buffer("abcdef");
    dialogue(-1, "h", CHG_INSERT, "51 52<CR>.<CR>");
    EXPECT_EQ(buf(), "QRabcdef") << "-1 inserts before the first byte";
    EXPECT_EQ(edits, CHG_INSERT);

    buffer("abcdef");
    dialogue(2, "a", CHG_INSERT, "Z<CR>.<CR>");
    EXPECT_EQ(buf(), "abcZdef");
}

TEST_F(EditDialogue, ChangeWithTheCursorPastTheEndRings) {
    buffer("ab");
    place(2);
    memcon::keys("X<CR>.<CR>");
    do_ins_chg(2, "a", CHG_OVERWRITE);
    EXPECT_EQ(bells(), 1);
    // The four keys are X, <CR>, "." and <CR>.
    EXPECT_EQ(memcon::pending(), 4u) << "no line is read";
    EXPECT_EQ(buf(), "ab");
}

TEST_F(EditDialogue, NoDataChangesNothing) {
    buffer("ab");
    // The dialogue ends normally here, but with no bytes collected it must not count as a change,
    // so edits stays 0.
    dialogue(0, "a", CHG_APPEND, "<CR><CR>.<CR>");
    EXPECT_EQ(buf(), "ab");
    EXPECT_EQ(edits, 0);
}

TEST_F(EditDialogue, MoreThanOneBlockOfData) {
    buffer("xy");
    std::string keys, want;
    for (int line = 0; line < 5; ++line) {
        // Five lines of 250 bytes give 1250, more than the 1024 bytes the undo record starts with.
        // A different letter for each line would show a line lost or out of order.
        std::string text(250, static_cast<char>('a' + line));
        keys += text + "<CR>";
        want += text;
    }
    dialogue(0, "a", CHG_APPEND, keys + ".<CR>");
    EXPECT_EQ(buf(), "xy" + want);
    EXPECT_EQ(undo_count, 1250);
}
