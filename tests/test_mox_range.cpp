// The operators y, d and c with their motions: the extent each motion gives,
// the repeat record (what '.' makes of it: test_mox_change), the refusals,
// and the change operator's input.
#include <gtest/gtest.h>

#include <string>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

// Deletes and inserts that change the file length need this option. Call it before start(),
// because the script it writes is read during start-up.
void memmove_on(Mox& m) { m.rc("set memmove\n"); }

// Builds the string from the stored length instead of looking for a terminator, so yanked zero
// bytes would be kept.
std::string yank() { return std::string(reinterpret_cast<const char*>(yank_buf), static_cast<size_t>(yanked)); }

// 26 bytes with X at positions 14 and 20 only.
const std::string with_x = "0123456789abcdXfghijXklmno";

// Bytes 0..n-1 with positions 0..from-1 and to+1..n-1 kept: what deleting
// positions from..to of `s` leaves.
std::string without(const std::string& s, size_t from, size_t to) {
    // Both ends are inclusive: without("abcdef", 1, 3) is "aef". `to` may be the last index, but a
    // larger one makes substr throw.
    return s.substr(0, from) + s.substr(to + 1);
}

} // namespace

// Whether the target byte belongs to the extent depends on the motion. Going forward, f includes
// it (dfX takes 10 to 14), while t, G and the searches stop before it (d12G takes 10 and 11).
// Going backward, the byte under the cursor is kept: <CR>l puts it on 17, and dFX takes 14 to 16.
TEST(MoxRange, DeleteExtents) {
    struct Case {
        const char* what;
        const char* keys;     // after moving the cursor to position 10
        size_t from, to;      // the positions deleted
        const char* record;
    } cases[] = {
        {"dfX: through the next X", "dfX", 10, 14, "1dfX"},
        {"d2fX: through the second X", "d2fX", 10, 20, "1d2fX"},
        {"dtX: up to the next X", "dtX", 10, 13, "1dtX"},
        {"3d space: three bytes", "3d<Space>", 10, 12, "3d "},
        {"d space: the cursor byte", "d<Space>", 10, 10, "1d "},
        {"d5G before the cursor", "d5G", 5, 9, "1d5G"},
        {"d12G after the cursor", "d12G", 10, 11, "1d12G"},
        {"dFX back to the previous X", "<CR>ldFX", 14, 16, "1dFX"},
        {"dTX back to the byte after it", "<CR>ldTX", 15, 16, "1dTX"},
        {"d?: back to a match", "d?4<CR>", 4, 9, "1d?\n"},
        {"d/: up to a match", "d/g<CR>", 10, 15, "1d/\n"},
        {"d\\: up to a hex match", "d\\58<CR>", 10, 13, "1d\\\n"},
        {"d#: back to a hex match", "d#33<CR>", 3, 9, "1d#\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": keys " + c.keys);
        Mox m;
        memmove_on(m);
        m.file("f", with_x);
        m.start({"f"}, std::string("10l") + c.keys);
        EXPECT_EQ(m.bytes(), without(with_x, c.from, c.to));
        // A missing count is recorded as 1. For a search the record holds the search key and a
        // newline but not the pattern, which is kept elsewhere.
        EXPECT_STREQ(rep_buf, c.record);
        EXPECT_EQ(yank(), with_x.substr(c.from, c.to - c.from + 1)) << "the deleted bytes are yanked";
        EXPECT_EQ(m.bells(), 0);
    }
}

// Marks are not symmetric. A mark behind the cursor gives 4 to 9 for a cursor on 10, leaving the
// cursor byte; a mark ahead is itself included, 10 to 16, where d16G would stop at 15. A mark on
// the cursor still yields one byte instead of an empty extent.
TEST(MoxRange, MarksOnBothSides) {
    struct Case {
        const char* keys;
        size_t from, to;
    } cases[] = {
        {"4lma6ld'a", 4, 9},          // mark before: up to, not including, the cursor
        {"jmak10ld'a", 10, 16},       // mark after: through the mark
        {"jmak10ld`a", 10, 16},
        {"10lmad'a", 10, 10},         // mark on the cursor: the cursor byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        memmove_on(m);
        m.file("f", with_x);
        m.start({"f"}, c.keys);
        EXPECT_EQ(m.bytes(), without(with_x, c.from, c.to));
        EXPECT_EQ(m.bells(), 0);
    }
}

// The memmove option stays off here, since a yank does not need it. In the last row the mark is on
// 5 and the cursor on 6, so the extent is byte 5 alone and the count of 2 has no effect on it.
TEST(MoxRange, YankExtentsLeaveTheFile) {
    struct Case {
        const char* keys;
        std::string yanked;
    } cases[] = {
        {"10ly<Space>", "a"},
        {"10l4y<Space>", "abcd"},
        {"10lyfX", "abcdX"},
        {"10lytX", "abcd"},
        {"10ly5G", "56789"},
        {"10ly$", "abcdXfghijXklmno"},   // to the end, the file untouched
        {"10lyG", "abcdXfghijXklmno"},
        {"jlyFX", "Xfg"},
        {"5lmal2y'a", "5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        m.file("f", with_x);
        m.start({"f"}, c.keys);
        EXPECT_EQ(m.bytes(), with_x);
        EXPECT_EQ(yank(), c.yanked);
        EXPECT_EQ(edits, CHG_NONE) << "a yank never changes the file";
        EXPECT_EQ(m.bells(), 0);
    }
}

// Under an operator $ means the end of the file, not of the row: from byte 10 it also takes the
// bytes of the second row. This is recorded as a truncation, the cursor falls back to the new last
// byte, 9, and u has to bring back all 16 bytes.
TEST(MoxRange, DollarAndGWithoutCountTruncateForDelete) {
    for (const char* keys : {"10ld$", "10ldG"}) {
        SCOPED_TRACE(keys);
        Mox m;
        memmove_on(m);
        m.file("f", with_x);
        m.start({"f"}, keys);
        EXPECT_EQ(m.bytes(), with_x.substr(0, 10));
        EXPECT_EQ(edits, CHG_TRUNCATE);
        EXPECT_EQ(current, 9);
        m.keys("u");
        EXPECT_EQ(m.bytes(), with_x);
    }
}

// The record is written even when the operator is refused, so rep_buf holds the failed command
// while file and edit state are untouched. 20d<Space> would need bytes 10 to 29 of a 26-byte file;
// it is refused as a whole, not shortened to what is there.
TEST(MoxRange, RefusedMotionsRingAndDoNothing) {
    struct Case {
        const char* keys;
        const char* record;
        int bells;
    } cases[] = {
        {"dq", "1dq", 1},               // no motion
        {"d;", "1d;", 1},
        {"dfq", "1dfq", 2},             // nothing found: the find rings, and so does d
        {"d'z", "1d'z", 1},             // unset mark
        {"d'1", "1d'1", 1},
        {"d99G", "1d99G", 1},           // beyond the file
        {"d/zzz<CR><CR>", "1d/\n", 1},  // no match (the long message waits for Return)
        {"d/<Esc>", "1d/\n", 1},        // abandoned pattern
        {"20d<Space>", "20d ", 1},      // past the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        memmove_on(m);
        m.file("f", with_x);
        m.start({"f"}, std::string("10l") + c.keys);
        EXPECT_EQ(m.bytes(), with_x);
        EXPECT_EQ(m.bells(), c.bells);
        EXPECT_STREQ(rep_buf, c.record);
        EXPECT_EQ(edits, CHG_NONE);
    }
}

// A yank over bytes that are not all in the file is refused.
TEST(MoxRange, YankPastTheEndIsRefused) {
    // The cursor may stand in the blank part of the last row. j8l gives position 24 of 20 bytes;
    // j2l5y<Space> starts inside at 18 but runs to 22; yFb from 22 would take 11 to 21. One
    // missing byte is enough to refuse the yank.
    for (const char* keys : {"j8ly<Space>", "j8ly$", "j2l5y<Space>", "j6lyFb"}) {
        SCOPED_TRACE(keys);
        Mox m;
        m.file("f", "0123456789abcdef" "0123");  // 20 bytes
        // Yanks two known bytes first, so that a refused yank can be told from one that emptied or
        // overwrote the buffer.
        m.start({"f"}, std::string("2y<Space>") + keys);
        EXPECT_EQ(yank(), "01") << "the yank buffer is left as it was";
        EXPECT_EQ(m.bells(), 1);
    }
}

TEST(MoxRange, DeleteBackwardFromPastTheEndIsRefused) {
    Mox m;
    memmove_on(m);
    m.file("f", "0123456789abcdef" "0123");
    // The find succeeds at byte 17, which leaves the extent 17 to 21 running past the last byte,
    // 19. The one bell is the refusal by d; a failed find would have added its own.
    m.start({"f"}, "j6ldF1");   // the cursor on position 22, beyond the 20 bytes
    EXPECT_EQ(filesize, 20);
    EXPECT_EQ(m.bells(), 1);
}

// ---------------------------------------------------------------------------
// The change operator and s
// ---------------------------------------------------------------------------

TEST(MoxChange, DeletesThenInsertsWhereTheBytesWere) {
    // Input goes to the area the cursor is in: after a find that is the text area and Z is typed
    // as itself, while elsewhere the hex digits 5A make the Z. When the deletion reaches the end,
    // the cursor drops to the new last byte, yet the input must follow that byte: ABCDEF with 3lc$
    // becomes ABC and then ABCZ.
    struct Case {
        const char* what;
        std::string bytes;
        const char* keys;
        std::string after;
    } cases[] = {
        {"forward find (the find leaves the cursor in the text area)", "ABCDEFGH", "2lcfEZ<Esc>", "ABZFGH"},
        {"two bytes", "ABCDEFGH", "2l2c<Space>5A5A<Esc>", "ABZZEFGH"},
        {"backward find", "ABCDEFGH", "6lcFCZ<Esc>", "ABZGH"},
        {"a mark before the cursor", "ABCDEFGH", "lma4lc'a5A<Esc>", "AZFGH"},
        {"to the end", "ABCDEF", "3lc$5A<Esc>", "ABCZ"},
        {"G without a count", "ABCDEF", "3lcG5A<Esc>", "ABCZ"},
        {"through the last byte", "ABCDEF", "3l3c<Space>5A<Esc>", "ABCZ"},
        {"a failed motion still inserts", "ABCDEF", "2lcq5A<Esc>", "ABZCDEF"},
        {"the whole file", "ABCDEF", "c$5A<Esc>", "Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": keys " + c.keys);
        Mox m;
        memmove_on(m);
        m.file("f", c.bytes);
        m.start({"f"}, c.keys);
        EXPECT_EQ(m.bytes(), c.after);
        EXPECT_EQ(memcon::pending(), 0u);
    }
}

// s at the last byte appends; an s that cannot delete its count enters no
// input: the keys after it are commands again.
TEST(MoxChange, SubstituteAtTheEnd) {
    struct Case {
        const char* name;
        const char* keys;     // on "ABC"
        const char* bytes;
        int bells;
        const char* then;     // keys after it
        const char* after;
        const char* note;
    } cases[] = {
        {"SubstituteAtTheLastByteAppends", "2ls5A<Esc>", "ABZ", 0, "0Gs<Tab>q<Esc>", "qBZ", ""},
        {"SubstituteThatCannotDeleteEntersNoInput", "l5s", "ABC", 1, "x", "AC", "back in visual mode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mox m;
        memmove_on(m);
        m.file("f", "ABC");
        m.start({"f"}, c.keys);
        EXPECT_EQ(m.bytes(), c.bytes);
        EXPECT_EQ(m.bells(), c.bells);
        m.keys(c.then);
        EXPECT_EQ(m.bytes(), c.after) << c.note;
    }
}
