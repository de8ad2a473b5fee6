// test_change.cpp - the change door (change.cpp) on its own: each operation
// changes the bytes, marks exactly what it wrote for the disk (the moves
// no longer mark for it), publishes its shape as a new change, and is
// taken back and made again by change_undo; what an operation refuses
// changes, marks and publishes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "con_mem.h"
#include "harness.h"

using namespace mox;

namespace {

// The pointer is borrowed from the literal or string handed in and carries no length, so each
// caller passes the byte count itself. With "" the count is 0 and no byte is meant to be read.
const uint8_t* bytes_of(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// Writes position and length as half-open ranges: a range at 2 of 3 bytes becomes "[2,5)".
// Neighbouring ranges are joined without a separator, as in "[1,3)[6,8)", and an empty list gives
// "", which is how the tables say that nothing is marked.
std::string ranges_text(const std::vector<ByteRange>& rs) {
    std::string s;
    for (const auto& r : rs) s += "[" + std::to_string(r.pos) + "," + std::to_string(r.pos + r.len) + ")";
    return s;
}

// An editor on "0123456789" (or text) whose changed ranges are empty.
struct Door {
    Mox m;
    explicit Door(const std::string& text = "0123456789") {
        m.file("f", text);
        m.start({"f"});
        // Cleared after the load, so that marks() shows what the operation under test marked and
        // nothing from starting up.
        changes_clear();
    }
    // Asks up to MAXPOS rather than filesize, because a mark can reach past the end of a file that
    // has since become shorter, and a limit at filesize would hide that.
    std::string marks() const { return ranges_text(changed_ranges(MAXPOS)); }
};

// One row: an operation on a given text and the state expected after it. Both the forward test and
// the undo test run the same rows, so a new row has to be reversible as well.
struct Case {
    const char* name;
    const char* text;                  // the file
    std::function<void()> change;      // the door's operations
    const char* after;                 // the bytes then
    const char* marks;                 // the ranges marked (past the end too)
    // Kept apart from record because the two can differ. An append publishes CHG_TRUNCATE but is
    // recorded as CHG_APPEND, and a case change publishes CHG_OVERWRITE but is recorded as
    // CHG_CASE.
    int kind;                          // the shape published last
    // Where the shape starts, how many bytes it covers, and the file size before and after.
    // Inserting 2 bytes at 3 in a 10-byte file reads 3, 2, 10, 12.
    pos_t start, count, before, size;
    int record;                        // the record's kind (edits)
};

// At namespace scope because the lambdas in the tables capture nothing and still need an address
// to pass.
pos_t done = 0;

const std::vector<Case>& cases() {
    // Built once, on the first call. The lambdas work on the editor's global state, so one may run
    // only while a Door is alive. The marks follow from what moves: inserting 2 bytes at 3 shifts
    // everything behind them and marks [3,12), removing 3 at 2 marks [2,7), and removing the last
    // bytes writes nothing and marks nothing.
    static const std::vector<Case> table = {
        {"overwrite", "0123456789", [] { change_overwrite(2, 3, bytes_of("abc"), &done); },
         "01abc56789", "[2,5)", CHG_OVERWRITE, 2, 3, 10, 10, CHG_OVERWRITE},
        {"case", "abcdefghij", [] { change_case(1, 3); }, "aBCDefghij", "[1,4)", CHG_OVERWRITE, 1, 3, 10, 10,
         CHG_CASE},
        {"bits with an inverse (xor)", "abcdefghij", [] { change_bits(0, 4, 7, 0x20, &done); }, "ABCDefghij",
         "[0,4)", CHG_OVERWRITE, 0, 4, 10, 10, CHG_LOGIC},
        {"bits without one (and)", "abcdefghij", [] { change_bits(6, 4, 5, 0xDF, &done); }, "abcdefGHIJ",
         "[6,10)", CHG_OVERWRITE, 6, 4, 10, 10, CHG_OVERWRITE},
        {"insert", "0123456789", [] { change_insert(3, 2, bytes_of("XY"), &done); }, "012XY3456789", "[3,12)",
         CHG_INSERT, 3, 2, 10, 12, CHG_INSERT},
        {"insert at the end", "0123456789", [] { change_insert(10, 2, bytes_of("XY"), &done); }, "0123456789XY",
         "[10,12)", CHG_INSERT, 10, 2, 10, 12, CHG_INSERT},
        {"append", "0123456789", [] { change_append(2, bytes_of("XY"), true, &done); }, "0123456789XY",
         "[10,12)", CHG_TRUNCATE, 10, 2, 10, 12, CHG_APPEND},
        {"remove", "0123456789", [] { change_remove(2, 3, CHG_DELETE); }, "0156789", "[2,7)", CHG_DELETE, 2, 3, 10,
         7, CHG_DELETE},
        {"remove backward", "0123456789", [] { change_remove(7, 3, CHG_BACKDELETE); }, "0123456", "", CHG_DELETE,
         7, 3, 10, 7, CHG_BACKDELETE},
        {"cut", "0123456789", [] { change_cut(4); }, "0123", "", CHG_TRUNCATE, 4, 6, 10, 4, CHG_TRUNCATE},
        {"read onto the end", "0123456789",
         [] {
             // Room has to exist before the copy, which writes behind the current end. Since mem
             // is read after this call, a buffer that moved while growing does no harm. The new
             // bytes count as part of the file once change_appended has run.
             change_grow(3);
             std::memcpy(mem + filesize, "XYZ", 3);  // the loader's part
             change_appended(3);
         },
         "0123456789XYZ", "[10,13)", CHG_TRUNCATE, 10, 3, 10, 13, CHG_TRUNCATE},
        {"input: two bytes inserted", "0123456789",
         [] {
             // The bytes land at 4 and 5 and push "456789" up by two, so the mark runs from 4 to
             // the new end at 12.
             change_input_start(CHG_INSERT, 4);
             change_input_byte('A');
             change_input_byte('B');
         },
         "0123AB456789", "[4,12)", CHG_INSERT, 4, 2, 10, 12, CHG_INSERT},
        {"input: Backspace takes the last back", "0123456789",
         [] {
             change_input_start(CHG_INSERT, 4);
             change_input_byte('A');
             change_input_byte('B');
             // The file drops from 12 bytes to 11, but the mark stays [4,12): taking a byte back
             // does not trim what was already marked. The published count does follow, from 2 to
             // 1.
             change_input_back();
         },
         "0123A456789", "[4,12)", CHG_INSERT, 4, 1, 10, 11, CHG_INSERT},
        {"input: replaced, one taken back", "0123456789",
         [] {
             change_input_start(CHG_OVERWRITE, 1);
             change_input_byte('A');
             change_input_byte('B');
             // In replace mode the byte typed over comes back: position 2 holds '2' again. It was
             // written all the same, so the mark remains [1,3) while the shape counts one byte.
             change_input_back();
         },
         "0A23456789", "[1,3)", CHG_OVERWRITE, 1, 1, 10, 10, CHG_OVERWRITE},
        {"input: appended and repeated", "0123456789",
         [] {
             change_input_start(CHG_APPEND, 10);
             change_input_byte('A');
             change_input_byte('B');
             // The 4 counts further bytes, not rounds of the typed text. "AB" is continued
             // cyclically to "ABABAB", which makes 6 appended bytes in all.
             change_input_repeat(4, true, &done);
         },
         "0123456789ABABAB", "[10,16)", CHG_TRUNCATE, 10, 6, 10, 16, CHG_APPEND},
        {"input: replace one byte, repeated", "0123456789",
         [] {
             change_input_start(CHG_OVERWRITE, 2);
             change_input_byte('x');
             // One typed byte and three repeats cover positions 2 to 5, and the size stays at 10.
             change_input_repeat(3, false, &done);
         },
         "01xxxx6789", "[2,6)", CHG_OVERWRITE, 2, 4, 10, 10, CHG_OVERWRITE},
        {"substitution: single", "0123456789", [] { change_subst_single(5, bytes_of("ab"), 2); }, "01234ab789",
         "[5,7)", CHG_OVERWRITE, 5, 2, 10, 10, CHG_OVERWRITE},
        {"substitution: global", "0123456789",
         [] {
             // The shape covers the whole searched range, 0 to 10, but the marks cover just the
             // two matches at 1 and 6. The bytes between them are the same as on disk and need no
             // write.
             change_subst_start(0, 10, 2);
             change_subst_match(1, bytes_of("ab"), 2);
             change_subst_match(6, bytes_of("ab"), 2);
         },
         "0ab345ab89", "[1,3)[6,8)", CHG_SUBST, 0, 10, 10, 10, CHG_SUBST},
        {"replace in place", "0123456789", [] { change_replace(2, 3, bytes_of("abc"), 3); }, "01abc56789",
         "[2,5)", CHG_REPLACE, 2, 3, 10, 10, CHG_REPLACE},
        {"replace by more", "0123456789", [] { change_replace(2, 2, bytes_of("abcd"), 4); }, "01abcd456789",
         "[2,12)", CHG_REPLACE, 2, 4, 10, 12, CHG_REPLACE},
        {"replace by fewer", "0123456789", [] { change_replace(2, 4, bytes_of("x"), 1); }, "01x6789", "[2,7)",
         CHG_REPLACE, 2, 1, 10, 7, CHG_REPLACE},
        {"replace the end by nothing", "0123456789", [] { change_replace(7, 3, bytes_of(""), 0); }, "0123456", "",
         CHG_REPLACE, 7, 0, 10, 7, CHG_REPLACE},
        {"replace nothing at the start", "0123456789", [] { change_replace(0, 0, bytes_of("AB"), 2); },
         "AB0123456789", "[0,12)", CHG_REPLACE, 0, 2, 10, 12, CHG_REPLACE},
        {"replace all of the file", "0123456789", [] { change_replace(0, 10, bytes_of("xyz"), 3); }, "xyz",
         "[0,3)", CHG_REPLACE, 0, 3, 10, 3, CHG_REPLACE},
    };
    return table;
}

} // namespace

TEST(ChangeDoor, EachOperationChangesMarksAndPublishesWhatItWrote) {
    for (const Case& c : cases()) {
        Door d(c.text);
        // Read after the Door is built, so that changes published while loading do not count as
        // the operation's own.
        const int64_t serial = change_last().serial;
        c.change();
        EXPECT_EQ(d.m.bytes(), c.after) << c.name;
        EXPECT_EQ(maxpos, filesize) << c.name;
        EXPECT_EQ(d.marks(), c.marks) << c.name;
        const ChangeShape& sh = change_last();
        // Asks for a larger serial, not for the next one, since a row may be made of several door
        // calls.
        EXPECT_GT(sh.serial, serial) << c.name;
        EXPECT_EQ(sh.kind, c.kind) << c.name;
        EXPECT_EQ(sh.start, c.start) << c.name;
        EXPECT_EQ(sh.count, c.count) << c.name;
        EXPECT_EQ(sh.before, c.before) << c.name;
        EXPECT_EQ(sh.after, c.size) << c.name;
        EXPECT_EQ(edits, c.record) << c.name;
    }
}

TEST(ChangeDoor, UndoTakesEachChangeBackAndMakesItAgain) {
    for (const Case& c : cases()) {
        Door d(c.text);
        c.change();
        const int64_t serial = change_last().serial;
        // The record works as a toggle: undoing leaves behind what is needed to make the change
        // again, possibly under another kind. That is why edits is read anew for the second call
        // below rather than taken from c.record.
        ChangeUndone u = change_undo(edits);
        EXPECT_EQ(d.m.bytes(), c.text) << c.name;
        EXPECT_GT(change_last().serial, serial) << c.name << ": the undo is a change of its own";
        EXPECT_EQ(change_last().after, filesize) << c.name;
        EXPECT_EQ(u.kind, edits) << c.name;
        // Holds for rows that had lengthened the file, as filesize is the original size again
        // here. An undone insert is published as a delete, for example 12 bytes back to 10, and a
        // replacement as a replacement. What was added at the end is published as a truncation.
        if (filesize < c.size) {
            const int back = c.kind == CHG_INSERT ? CHG_DELETE : c.kind == CHG_REPLACE ? CHG_REPLACE : CHG_TRUNCATE;
            EXPECT_EQ(change_last().kind, back) << c.name;
        }
        u = change_undo(edits);
        EXPECT_EQ(d.m.bytes(), c.after) << c.name << ": made again";
        EXPECT_EQ(maxpos, filesize) << c.name;
    }
}

TEST(ChangeDoor, TheDeletedBytesAreYankedToo) {
    Door d;
    change_remove(2, 3, CHG_DELETE);
    ASSERT_EQ(yanked, 3);
    // Built with an explicit length, because the buffer holds plain bytes without a terminator.
    // The undo copy is compared separately, so a delete that filled just one of the two buffers
    // would fail.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(yank_buf), 3), "234");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(undo_buf), 3), "234");
}

TEST(ChangeDoor, WhatItRefusesChangesMarksAndPublishesNothing) {
    struct Refusal {
        const char* name;
        std::function<ChangeResult()> change;
        ChangeResult result;
    };
    // The limits are taken one byte too far on a 10-byte file: 8 + 3 and 5 + 6 both end at 11, and
    // an insert at 11 lies one past the last allowed place, 10. A cut at 10 would remove nothing
    // and counts as outside, not as empty.
    const std::vector<Refusal> table = {
        {"overwrite of nothing", [] { return change_overwrite(2, 0, bytes_of(""), &done); }, CH_EMPTY},
        {"overwrite past the end", [] { return change_overwrite(8, 3, bytes_of("abc"), &done); }, CH_OUTSIDE},
        {"case before the start", [] { return change_case(-1, 2); }, CH_OUTSIDE},
        {"bits past the end", [] { return change_bits(5, 6, 9, 0xFF, &done); }, CH_OUTSIDE},
        {"insert past the end", [] { return change_insert(11, 1, bytes_of("a"), &done); }, CH_OUTSIDE},
        {"insert of nothing", [] { return change_insert(3, 0, bytes_of(""), &done); }, CH_EMPTY},
        {"append of nothing", [] { return change_append(0, bytes_of(""), false, &done); }, CH_EMPTY},
        {"remove past the end", [] { return change_remove(8, 3, CHG_DELETE); }, CH_OUTSIDE},
        {"remove before the start", [] { return change_remove(-1, 2, CHG_BACKDELETE); }, CH_OUTSIDE},
        {"cut at the end", [] { return change_cut(10); }, CH_OUTSIDE},
        {"replace past the end", [] { return change_replace(8, 3, bytes_of("abc"), 3); }, CH_OUTSIDE},
        {"replace before the start", [] { return change_replace(-1, 1, bytes_of("ab"), 2); }, CH_OUTSIDE},
        {"replace of nothing by nothing", [] { return change_replace(4, 0, bytes_of(""), 0); }, CH_EMPTY},
    };
    for (const Refusal& r : table) {
        Door d;
        const int64_t serial = change_last().serial;
        // The record kind is compared as well, since a refused operation that had already replaced
        // the record would leave an undo that does not fit the bytes.
        const int kind = edits;
        EXPECT_EQ(r.change(), r.result) << r.name;
        EXPECT_EQ(d.m.bytes(), "0123456789") << r.name;
        EXPECT_EQ(d.marks(), "") << r.name;
        EXPECT_EQ(change_last().serial, serial) << r.name;
        EXPECT_EQ(edits, kind) << r.name << ": the record as it was";
    }
}

TEST(ChangeDoor, ADevicesSizeIsRefusedFirst) {
    // Two rows are wrong in another way too: an insert of nothing would otherwise give CH_EMPTY
    // and a remove past the end CH_OUTSIDE. Expecting CH_REFUSED for them pins the device check
    // ahead of the argument checks.
    const std::vector<std::pair<const char*, std::function<ChangeResult()>>> table = {
        {"insert", [] { return change_insert(3, 1, bytes_of("a"), &done); }},
        {"insert of nothing", [] { return change_insert(3, 0, bytes_of(""), &done); }},
        {"append", [] { return change_append(1, bytes_of("a"), false, &done); }},
        {"remove", [] { return change_remove(2, 1, CHG_DELETE); }},
        {"remove past the end", [] { return change_remove(20, 1, CHG_DELETE); }},
        {"cut", [] { return change_cut(4); }},
        {"replace by more", [] { return change_replace(2, 1, bytes_of("ab"), 2); }},
        {"replace by nothing", [] { return change_replace(2, 1, bytes_of(""), 0); }},
    };
    for (const auto& t : table) {
        Door d;
        // Puts a device's description on an ordinary loaded file, so the test needs no real
        // device.
        fixed_device = DeviceBuffer{true, 0, "/dev/sdz"};
        const int64_t serial = change_last().serial;
        EXPECT_EQ(t.second(), CH_REFUSED) << t.first;
        // Position 0 means that the message line begins with this text, not merely that it
        // contains it.
        EXPECT_EQ(d.m.msgline().find("\"/dev/sdz\" is a device"), 0u) << t.first << ": " << d.m.msgline();
        EXPECT_EQ(d.m.bytes(), "0123456789") << t.first;
        EXPECT_EQ(change_last().serial, serial) << t.first;
    }
    // In place it may change.
    Door d;
    fixed_device = DeviceBuffer{true, 0, "/dev/sdz"};
    EXPECT_EQ(change_overwrite(0, 1, bytes_of("a"), &done), CH_DONE);
    EXPECT_EQ(d.m.bytes(), "a123456789");
    // Two bytes for two keeps the size, so even a replacement is allowed. It is the change of size
    // that gets refused, not the kind of operation.
    EXPECT_EQ(change_replace(1, 2, bytes_of("bc"), 2), CH_DONE);
    EXPECT_EQ(d.m.bytes(), "abc3456789");
}

TEST(ChangeDoor, AReplacementsRecordTogglesBetweenTheOldAndTheNewBytes) {
    struct Case {
        const char* name;
        pos_t pos, n_old;
        const char* src;
        const char* after;
    } cases[] = {
        {"by more", 3, 2, "abcdefg", "012abcdefg56789"},
        {"by fewer", 1, 8, "xy", "0xy9"},
        {"by nothing", 0, 10, "", ""},
        {"nothing by some", 10, 0, "end", "0123456789end"},
    };
    for (const Case& c : cases) {
        Door d;
        // Taken with strlen, so a replacement text in this table must not contain a zero byte.
        const pos_t n_new = static_cast<pos_t>(std::strlen(c.src));
        ASSERT_EQ(change_replace(c.pos, c.n_old, bytes_of(c.src), n_new), CH_DONE) << c.name;
        // One side of the replacement is in the file and the other in the record, and they trade
        // places. The room must therefore fit the longer: 7 bytes for 2 replaced by 7, and 8 bytes
        // for 8 replaced by 2.
        EXPECT_EQ(undo_bytes_kept(), std::max(c.n_old, n_new)) << c.name << ": room for either side";
        // Repeated because a toggle that loses or misplaces bytes during the exchange may still
        // look right the first time round.
        for (int i = 0; i < 3; ++i) {
            const ChangeUndone u = change_undo(edits);
            EXPECT_EQ(d.m.bytes(), "0123456789") << c.name << ": taken back, " << i;
            EXPECT_EQ(u.kind, CHG_REPLACE) << c.name;
            EXPECT_EQ(u.target, c.pos) << c.name;
            // The undo publishes the count it wrote, not the count it removed, so it is 0 where
            // the replacement had replaced nothing.
            EXPECT_EQ(change_last().count, c.n_old) << c.name << ": the old bytes written back";
            change_undo(edits);
            EXPECT_EQ(d.m.bytes(), c.after) << c.name << ": made again, " << i;
            // For a replacement undo_count is the sum of both lengths, 2 + 7 = 9 in the first row,
            // and so can exceed the bytes kept, 7 there. Do not use it as the length of undo_buf
            // for this kind.
            EXPECT_EQ(undo_count, c.n_old + n_new) << c.name;
        }
    }
}

TEST(ChangeDoor, TheHistoryTakesReplacementsBackAndMakesThemAgain) {
    Mox m;
    m.file("f", "0123456789");
    m.start({"f"});
    {
        // The block sets how long the command object lives. With a block for each replacement the
        // history holds two steps, which U below takes back one at a time.
        HistCommand c;
        ASSERT_EQ(change_replace(2, 3, bytes_of("abcdef"), 6), CH_DONE);
    }
    {
        HistCommand c;
        ASSERT_EQ(change_replace(0, 1, bytes_of(""), 0), CH_DONE);
    }
    // The steps build on each other in one editor, so their order matters. The first replacement
    // shows as [2,8); removing byte 0 shifts it to [1,7), and the removal itself leaves no byte to
    // show. U walks back through the steps, whereas u pressed twice undoes the last change and
    // then makes it again.
    struct Step {
        const char* keys;
        const char* bytes;
        const char* changed;  // the bytes the changed-byte display shows
        const char* message;  // null: any
    } steps[] = {
        {"", "1abcdef56789", "[1,7)", nullptr},
        {"U", "01abcdef56789", "[2,8)", nullptr},
        {"U", "0123456789", "", nullptr},
        {"U", "0123456789", "", "Already at oldest change"},
        {"<C-r>", "01abcdef56789", "[2,8)", nullptr},
        {"<C-r>", "1abcdef56789", "[1,7)", nullptr},
        {"<C-r>", "1abcdef56789", "[1,7)", "Already at newest change"},
        {"u", "01abcdef56789", "[2,8)", nullptr},
        {"u", "1abcdef56789", "[1,7)", nullptr},
        {":undo<CR>U", "0123456789", "", nullptr},
        {":redo<CR>", "01abcdef56789", "[2,8)", nullptr},
    };
    for (const Step& s : steps) {
        // The first row has no keys, so it checks the state the two replacements left.
        m.keys(s.keys);
        EXPECT_EQ(m.bytes(), s.bytes) << "after " << s.keys;
        EXPECT_EQ(ranges_text(hist_changes().r), s.changed) << "after " << s.keys;
        if (s.message) {
            EXPECT_EQ(m.message(), s.message) << "after " << s.keys;
        }
        // A null result means the history is consistent; it is asked after each step, so a break
        // shows at the key that caused it.
        EXPECT_EQ(hist_invariant(), nullptr) << "after " << s.keys;
    }
}

TEST(ChangeDoor, AReplacementStoppedWhileItsRecordIsTakenChangesNothing) {
    // Several times INTR_BYTES long, so that the interrupt can arrive while the old bytes are
    // still being copied to the record, before the file itself is touched.
    Door d(std::string(3 * INTR_BYTES, 'a'));
    const int64_t serial = change_last().serial;
    memcon::raise_interrupt_after(1);
    EXPECT_EQ(change_replace(0, 3 * INTR_BYTES, bytes_of("b"), 1), CH_STOPPED);
    EXPECT_EQ(filesize, 3 * INTR_BYTES);
    EXPECT_EQ(d.m.bytes(), std::string(3 * INTR_BYTES, 'a'));
    EXPECT_EQ(change_last().serial, serial);
    // A partly taken record must not survive, since an undo from it would put back just some of
    // the old bytes.
    EXPECT_EQ(undo_count, 0) << "the record is empty";
    EXPECT_EQ(d.marks(), "");
}

TEST(ChangeDoor, AReplacementTheMemoryGuardRefusesChangesNothing) {
    const pos_t big = 2 * GUARD_FREE;
    Door d(std::string(static_cast<size_t>(big), 'a'));
    // Set after the load, so the shortage meets the replacement and not the start of the editor.
    // Old and new text are equally long, so the file needs no extra room and the memory in
    // question is the record's.
    io.mem_available = [] { return int64_t{0}; };
    const std::string more(static_cast<size_t>(big), 'b');
    const int64_t serial = change_last().serial;
    EXPECT_EQ(change_replace(0, big, bytes_of(more.c_str()), big), CH_REFUSED);
    EXPECT_FALSE(d.m.message().empty()) << "the guard says why";
    EXPECT_EQ(change_last().serial, serial);
    EXPECT_TRUE(SameBytes(d.m.bytes(), std::string(static_cast<size_t>(big), 'a')));
    EXPECT_EQ(d.marks(), "");
}

// A mapped buffer's room grows for a replacement longer than the bytes it
// replaces, and the toggle moves the bytes behind it both ways.
TEST(ChangeDoor, AReplacementGrowsAMappedBuffer) {
    Mox m;
    // Just over the threshold, so the file is mapped rather than read to the heap. It is mostly a
    // hole, with known bytes at both ends to show whether the ends moved correctly.
    const int64_t size = MAP_THRESHOLD + 4096;
    {
        const std::string path = m.dir + "/big";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
        ASSERT_EQ(::pwrite(fd, "tail", 4, size - 4), 4);
        ::close(fd);
    }
    m.start({"big"});
    ASSERT_TRUE(buf_mapped());
    // Longer than two pieces and not a multiple of 4096, so the moves cross piece borders and end
    // off a page border.
    const std::string more = some_bytes(static_cast<size_t>(2 * IO_PIECE + 3 * 4096 + 5));
    const pos_t n = static_cast<pos_t>(more.size());
    const pos_t room = memsize;
    // Replaces the "ad" of "head". Everything behind it, "tail" included, moves up by n - 2 bytes.
    ASSERT_EQ(change_replace(2, 2, bytes_of(more.c_str()), n), CH_DONE);
    EXPECT_EQ(filesize, size - 2 + n);
    EXPECT_GE(memsize, filesize);
    // The room may grow or stay as it was, but it must not shrink for a longer replacement.
    EXPECT_GE(memsize, room);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mem), 2), "he");
    EXPECT_TRUE(SameBytes(std::string(reinterpret_cast<char*>(mem) + 2, static_cast<size_t>(n)), more));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mem) + filesize - 4, 4), "tail");
    // Moves the bytes behind the replacement down again by n - 2; the second undo moves them back
    // up, using the same record.
    change_undo(edits);
    EXPECT_EQ(filesize, size);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mem), 4), "head");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mem) + size - 4, 4), "tail");
    change_undo(edits);
    EXPECT_TRUE(SameBytes(std::string(reinterpret_cast<char*>(mem) + 2, static_cast<size_t>(n)), more));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mem) + filesize - 4, 4), "tail");
}
