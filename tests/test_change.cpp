// test_change.cpp - the change door (change.cpp) on its own: each operation
// changes the bytes, marks exactly what it wrote for the disk (the moves
// no longer mark for it), publishes its shape as a new change, and is
// taken back and made again by change_undo; what an operation refuses
// changes, marks and publishes nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"

using namespace mox;

namespace {

const uint8_t* bytes_of(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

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
        changes_clear();
    }
    std::string marks() const { return ranges_text(changed_ranges(MAXPOS)); }
};

struct Case {
    const char* name;
    const char* text;                  // the file
    std::function<void()> change;      // the door's operations
    const char* after;                 // the bytes then
    const char* marks;                 // the ranges marked (past the end too)
    int kind;                          // the shape published last
    pos_t start, count, before, size;
    int record;                        // the record's kind (edits)
};

pos_t done = 0;

const std::vector<Case>& cases() {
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
             change_grow(3);
             std::memcpy(mem + filesize, "XYZ", 3);  // the loader's part
             change_appended(3);
         },
         "0123456789XYZ", "[10,13)", CHG_TRUNCATE, 10, 3, 10, 13, CHG_TRUNCATE},
        {"input: two bytes inserted", "0123456789",
         [] {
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
             change_input_back();
         },
         "0123A456789", "[4,12)", CHG_INSERT, 4, 1, 10, 11, CHG_INSERT},
        {"input: replaced, one taken back", "0123456789",
         [] {
             change_input_start(CHG_OVERWRITE, 1);
             change_input_byte('A');
             change_input_byte('B');
             change_input_back();
         },
         "0A23456789", "[1,3)", CHG_OVERWRITE, 1, 1, 10, 10, CHG_OVERWRITE},
        {"input: appended and repeated", "0123456789",
         [] {
             change_input_start(CHG_APPEND, 10);
             change_input_byte('A');
             change_input_byte('B');
             change_input_repeat(4, true, &done);
         },
         "0123456789ABABAB", "[10,16)", CHG_TRUNCATE, 10, 6, 10, 16, CHG_APPEND},
        {"input: replace one byte, repeated", "0123456789",
         [] {
             change_input_start(CHG_OVERWRITE, 2);
             change_input_byte('x');
             change_input_repeat(3, false, &done);
         },
         "01xxxx6789", "[2,6)", CHG_OVERWRITE, 2, 4, 10, 10, CHG_OVERWRITE},
        {"substitution: single", "0123456789", [] { change_subst_single(5, bytes_of("ab"), 2); }, "01234ab789",
         "[5,7)", CHG_OVERWRITE, 5, 2, 10, 10, CHG_OVERWRITE},
        {"substitution: global", "0123456789",
         [] {
             change_subst_start(0, 10, 2);
             change_subst_match(1, bytes_of("ab"), 2);
             change_subst_match(6, bytes_of("ab"), 2);
         },
         "0ab345ab89", "[1,3)[6,8)", CHG_SUBST, 0, 10, 10, 10, CHG_SUBST},
    };
    return table;
}

} // namespace

TEST(ChangeDoor, EachOperationChangesMarksAndPublishesWhatItWrote) {
    for (const Case& c : cases()) {
        Door d(c.text);
        const int64_t serial = change_last().serial;
        c.change();
        EXPECT_EQ(d.m.bytes(), c.after) << c.name;
        EXPECT_EQ(maxpos, filesize) << c.name;
        EXPECT_EQ(d.marks(), c.marks) << c.name;
        const ChangeShape& sh = change_last();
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
        ChangeUndone u = change_undo(edits);
        EXPECT_EQ(d.m.bytes(), c.text) << c.name;
        EXPECT_GT(change_last().serial, serial) << c.name << ": the undo is a change of its own";
        EXPECT_EQ(change_last().after, filesize) << c.name;
        EXPECT_EQ(u.kind, edits) << c.name;
        if (filesize < c.size) {
            EXPECT_EQ(change_last().kind, c.kind == CHG_INSERT ? CHG_DELETE : CHG_TRUNCATE) << c.name;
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
    EXPECT_EQ(std::string(reinterpret_cast<char*>(yank_buf), 3), "234");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(undo_buf), 3), "234");
}

TEST(ChangeDoor, WhatItRefusesChangesMarksAndPublishesNothing) {
    struct Refusal {
        const char* name;
        std::function<ChangeResult()> change;
        ChangeResult result;
    };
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
    };
    for (const Refusal& r : table) {
        Door d;
        const int64_t serial = change_last().serial;
        const int kind = edits;
        EXPECT_EQ(r.change(), r.result) << r.name;
        EXPECT_EQ(d.m.bytes(), "0123456789") << r.name;
        EXPECT_EQ(d.marks(), "") << r.name;
        EXPECT_EQ(change_last().serial, serial) << r.name;
        EXPECT_EQ(edits, kind) << r.name << ": the record as it was";
    }
}

TEST(ChangeDoor, ADevicesSizeIsRefusedFirst) {
    const std::vector<std::pair<const char*, std::function<ChangeResult()>>> table = {
        {"insert", [] { return change_insert(3, 1, bytes_of("a"), &done); }},
        {"insert of nothing", [] { return change_insert(3, 0, bytes_of(""), &done); }},
        {"append", [] { return change_append(1, bytes_of("a"), false, &done); }},
        {"remove", [] { return change_remove(2, 1, CHG_DELETE); }},
        {"remove past the end", [] { return change_remove(20, 1, CHG_DELETE); }},
        {"cut", [] { return change_cut(4); }},
    };
    for (const auto& t : table) {
        Door d;
        fixed_device = DeviceBuffer{true, 0, "/dev/sdz"};
        const int64_t serial = change_last().serial;
        EXPECT_EQ(t.second(), CH_REFUSED) << t.first;
        EXPECT_EQ(d.m.msgline().find("\"/dev/sdz\" is a device"), 0u) << t.first << ": " << d.m.msgline();
        EXPECT_EQ(d.m.bytes(), "0123456789") << t.first;
        EXPECT_EQ(change_last().serial, serial) << t.first;
    }
    // In place it may change.
    Door d;
    fixed_device = DeviceBuffer{true, 0, "/dev/sdz"};
    EXPECT_EQ(change_overwrite(0, 1, bytes_of("a"), &done), CH_DONE);
    EXPECT_EQ(d.m.bytes(), "a123456789");
}
