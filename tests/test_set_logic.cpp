// Tests of the bit operations over a byte range: every operation, every
// form of the operand and its refusals, the undo record, partial and empty
// ranges, and the command line driving them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

enum { SLEFT = 1, SRIGHT, RLEFT, RRIGHT, AND, OR, XOR, NEG, NOT };

struct LogicCase {
    int op;
    const char* word;
    const char* in;   // the file, in hex
    const char* out;  // the bytes afterwards, in hex; null: the word is refused
};

std::ostream& operator<<(std::ostream& os, const LogicCase& c) {
    return os << "op " << c.op << " word \"" << c.word << "\" on " << c.in;
}

class SetLogic : public ::testing::TestWithParam<LogicCase> {};

// Over the whole buffer; undo restores the old bytes and undo again re-applies.
TEST_P(SetLogic, ChangesEveryByteOrRefuses) {
    const LogicCase& c = GetParam();
    Mox m;
    const std::string in = hexbytes(c.in);
    m.file("a", in);
    m.start({"a"});
    start_addr = 0;
    end_addr = maxpos - 1;
    int x0 = x, y0 = y;
    pos_t page0 = pagepos;

    if (!c.out) {
        EXPECT_EQ(do_logic(c.op, c.word), 1);
        EXPECT_EQ(m.msgline(), "Invalid value for bit manipulation");
        EXPECT_EQ(m.bytes(), in);
        EXPECT_EQ(edits, CHG_NONE) << "nothing changed";
        return;
    }
    const std::string out = hexbytes(c.out);
    EXPECT_EQ(do_logic(c.op, c.word), 0);
    EXPECT_EQ(m.bytes(), out);
    // The rotations, xor, neg and not keep no bytes: undo applies the inverse.
    const bool by_inverse = c.op == RLEFT || c.op == RRIGHT || c.op == XOR || c.op == NEG || c.op == NOT;
    EXPECT_EQ(edits, by_inverse ? CHG_LOGIC : CHG_OVERWRITE);
    EXPECT_EQ(undo_bytes_kept(), by_inverse ? 0 : static_cast<pos_t>(in.size()));
    EXPECT_EQ(undo_start, 0);
    EXPECT_EQ(undo_count, static_cast<int32_t>(in.size()));
    EXPECT_EQ(x, x0);
    EXPECT_EQ(y, y0);
    EXPECT_EQ(pagepos, page0);
    do_undo();
    EXPECT_EQ(m.bytes(), in) << "undo restores the old bytes";
    do_undo();
    EXPECT_EQ(m.bytes(), out) << "undo again re-applies the change";
}

INSTANTIATE_TEST_SUITE_P(Operations, SetLogic, ::testing::Values(
    // Shifts and rotations, counts 1 to 8.
    LogicCase{SLEFT, "1", "81 01 ff", "02 02 fe"},
    LogicCase{SLEFT, "3", "81 01 ff", "08 08 f8"},
    LogicCase{SLEFT, "8", "81 01 ff", "00 00 00"},
    LogicCase{SRIGHT, "1", "81 01 ff", "40 00 7f"},
    LogicCase{SRIGHT, "8", "81 01 ff", "00 00 00"},
    LogicCase{RLEFT, "1", "81 01 40", "03 02 80"},
    LogicCase{RLEFT, "3", "81 01 e0", "0c 08 07"},
    LogicCase{RLEFT, "8", "81 01 5a", "81 01 5a"},
    LogicCase{RRIGHT, "1", "81 01 02", "c0 80 01"},
    LogicCase{RRIGHT, "3", "01 81 07", "20 30 e0"},
    LogicCase{RRIGHT, "8", "81 01 5a", "81 01 5a"},
    // Refused counts: only the whole word as a decimal number counts.
    LogicCase{SLEFT, "2x", "01", nullptr},
    LogicCase{SLEFT, "+2", "01", nullptr},
    LogicCase{SLEFT, "", "01", nullptr},
    LogicCase{SRIGHT, "9", "81", nullptr},
    LogicCase{SLEFT, "0", "81", nullptr},
    LogicCase{SLEFT, "-1", "81", nullptr},
    LogicCase{RLEFT, "x", "81", nullptr},
    LogicCase{RRIGHT, "65537", "81", nullptr},
    // The five forms of a value, all 15 here.
    LogicCase{AND, "0f", "f3 5a", "03 0a"},
    LogicCase{AND, "0x0f", "f3 5a", "03 0a"},
    LogicCase{AND, "0XF", "f3 5a", "03 0a"},
    LogicCase{AND, "15", "f3 5a", "03 0a"},
    LogicCase{AND, "00001111", "f3 5a", "03 0a"},
    LogicCase{AND, "b1111", "f3 5a", "03 0a"},
    LogicCase{AND, "B1111", "f3 5a", "03 0a"},
    // Eight characters are binary digits unless marked b or 0x: other
    // words of that length are refused, not read in another form.
    LogicCase{AND, "0000000f", "f3", nullptr},
    LogicCase{AND, "00000015", "f3", nullptr},
    LogicCase{AND, "0000001F", "f3", nullptr},
    LogicCase{AND, "00000002", "f3", nullptr},
    LogicCase{AND, "00001111", "ff", "0f"},
    LogicCase{AND, "b0001111", "f3", "03"},
    LogicCase{AND, "B0001111", "f3", "03"},
    LogicCase{AND, "0x0000f0", "f3", "f0"},
    LogicCase{AND, "0X00000F", "f3", "03"},
    // Other lengths keep their forms: seven and nine characters (the last
    // hexadecimal 0x1111, too large).
    LogicCase{AND, "000000f", "f3", "03"},
    LogicCase{AND, "0000000f0", "f3", "f0"},
    LogicCase{AND, "000001111", "f3", nullptr},
    // Edges of the forms.
    LogicCase{AND, "0", "f3 5a", "00 00"},
    LogicCase{AND, "0x0", "f3 5a", "00 00"},
    LogicCase{AND, "255", "f3 5a", "f3 5a"},
    LogicCase{AND, "0ff", "f3 5a", "f3 5a"},
    LogicCase{AND, "b11111111", "f3 5a", "f3 5a"},
    LogicCase{AND, "11110000", "f3 5a", "f0 50"},
    LogicCase{OR, "0f0", "03 5a", "f3 fa"},
    LogicCase{OR, "0", "03 5a", "03 5a"},
    LogicCase{XOR, "255", "0f 00", "f0 ff"},
    LogicCase{XOR, "10101010", "0f 00", "a5 aa"},
    // Refused values: a word that is not wholly a number in one of the
    // forms (these were read as far as they went: 0, 12, 15 or 1).
    LogicCase{AND, "f0", "f3", nullptr},
    LogicCase{AND, "ff", "f3", nullptr},
    LogicCase{AND, "abc", "f3", nullptr},
    LogicCase{AND, "12ab", "f3", nullptr},
    LogicCase{AND, "15th", "f3", nullptr},
    LogicCase{AND, "B11112", "f3", nullptr},
    LogicCase{AND, "b12", "f3", nullptr},
    LogicCase{AND, "b", "f3", nullptr},
    LogicCase{AND, "0x", "f3", nullptr},
    LogicCase{AND, "0xg", "f3", nullptr},
    LogicCase{AND, "0x0x1", "f3", nullptr},
    LogicCase{AND, "0fg", "f3", nullptr},
    LogicCase{AND, "1 2", "f3", nullptr},
    LogicCase{AND, "+1", "f3", nullptr},
    LogicCase{XOR, "", "f3", nullptr},
    // Out of range.
    LogicCase{AND, "0100", "f3", nullptr},
    LogicCase{AND, "0x100", "f3", nullptr},
    LogicCase{AND, "256", "f3", nullptr},
    LogicCase{AND, "65536", "f3", nullptr},
    LogicCase{OR, "4294967296", "f3", nullptr},
    LogicCase{AND, "-1", "f3", nullptr},
    LogicCase{XOR, "b100000000", "f3", nullptr},
    // Negation and complement, with the default word.
    LogicCase{NEG, "255", "01 80 00 ff 7f", "ff 80 00 01 81"},
    LogicCase{NOT, "255", "00 ff 5a", "ff 00 a5"}));

struct Loaded {
    Mox m;
    explicit Loaded(const std::string& bytes) {
        m.file("a", bytes);
        m.start({"a"});
    }
};

} // namespace

TEST(SetLogicRange, OnlyTheRangeChangesAndStartAddrEndsPastIt) {
    Loaded l(hexbytes("11 22 33 44"));
    start_addr = 1;
    end_addr = 2;
    EXPECT_EQ(do_logic(NOT, "255"), 0);
    EXPECT_EQ(l.m.bytes(), hexbytes("11 dd cc 44"));
    EXPECT_EQ(undo_start, 1);
    EXPECT_EQ(undo_count, 2);
    EXPECT_EQ(start_addr, 3);
    EXPECT_EQ(l.m.row(1).substr(0, 21), "00000000  11 DD CC 44") << "repainted";
    do_undo();
    EXPECT_EQ(l.m.bytes(), hexbytes("11 22 33 44"));
}

TEST(SetLogicRange, EmptyRangeChangesNothingAndKeepsTheUndoRecord) {
    Loaded l(hexbytes("11 22 33 44"));
    start_addr = 2;
    end_addr = 1;
    EXPECT_EQ(do_logic(XOR, "255"), 0);
    EXPECT_EQ(l.m.bytes(), hexbytes("11 22 33 44"));
    EXPECT_EQ(edits, CHG_NONE) << "the buffer is not marked as changed";
    EXPECT_EQ(undo_count, 0);
}

TEST(SetLogicRange, EmptyRangeStillRefusesABadValue) {
    Loaded l(hexbytes("11"));
    start_addr = 1;
    end_addr = 0;
    EXPECT_EQ(do_logic(AND, "256"), 1);
    EXPECT_EQ(l.m.msgline(), "Invalid value for bit manipulation");
}

// A buffer larger than 64 KB is done whole, and its undo too.
TEST(SetLogicRange, LargeBufferIsDoneWhole) {
    std::string in(70000, '\0');
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<char>(i * 7 + i / 256);
    Loaded l(in);
    start_addr = 0;
    end_addr = maxpos - 1;
    EXPECT_EQ(do_logic(RLEFT, "3"), 0);
    std::string got = l.m.bytes();
    ASSERT_EQ(got.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        unsigned b = static_cast<unsigned char>(in[i]);
        ASSERT_EQ(static_cast<unsigned char>(got[i]), ((b << 3) | (b >> 5)) & 0xFF) << "byte " << i;
    }
    do_undo();
    EXPECT_EQ(l.m.bytes(), in);
}

// ---------------------------------------------------------------------------
// Through the command line
// ---------------------------------------------------------------------------

// Command lines in turn on one file, each with the bytes after it (in hex):
// without an address the whole file, the default words of the shifts and
// of neg, a range with a hexadecimal value; u takes a change back.
TEST(SetLogicCommand, LinesInTurn) {
    struct Step {
        const char* keys;
        const char* after;
    };
    struct Case {
        const char* name;
        const char* file;
        std::vector<Step> steps;   // the first starts the editor
        int edits;                 // the change kind at the end; -1: not checked
    } cases[] = {
        {"NotWithoutAddressInvertsTheFileAndUndoRestoresIt", "00 0f f0 ff 5a",
         {{":not<CR>", "ff f0 0f 00 a5"},
          {":not<CR>", "00 0f f0 ff 5a"},
          {":and 0f<CR>", "00 0f 00 0f 0a"},
          {"u", "00 0f f0 ff 5a"}},
         -1},
        {"DefaultWordsOfShiftsAndNegation", "81 01",
         {{":sl<CR>", "02 02"}, {"u:rl<CR>", "03 02"}, {":neg<CR>", "fd fe"}}, -1},
        {"HexWithZeroXChangesTheRange", "81 01 7e", {{":1,2and 0x0f<CR>", "81 01 0e"}}, CHG_OVERWRITE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mox m;
        m.file("a", hexbytes(c.file));
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(c.steps[i].keys);
            if (i == 0)
                m.start({"a"}, c.steps[i].keys);
            else
                m.keys(c.steps[i].keys);
            EXPECT_EQ(m.bytes(), hexbytes(c.steps[i].after));
        }
        if (c.edits >= 0) {
            EXPECT_EQ(edits, c.edits);
        }
    }
}

// From the command line, over a range: a refused word leaves the range and
// the modified state alone; "and f0" once zeroed the range.
TEST(SetLogicCommand, RefusedValueLeavesTheFileUnmodified) {
    for (const char* line : {":0,1and f0<CR>", ":and ff<CR>", ":or 12ab<CR>", ":1xor 0x<CR>", ":sl 2x<CR>"}) {
        SCOPED_TRACE(line);
        Mox m;
        m.file("a", hexbytes("81 01 7e"));
        m.start({"a"}, line);
        EXPECT_EQ(m.bytes(), hexbytes("81 01 7e"));
        EXPECT_EQ(m.msgline().substr(0, 34), "Invalid value for bit manipulation");
        EXPECT_EQ(edits, CHG_NONE);
    }
}

// Over a range of many blocks: the operations with an inverse keep no copy
// of the range, the others a copy of all of it; u gives back the bytes as
// they were and u again the changed ones, also when the interrupt key
// stopped the operation after its first blocks.
TEST(SetLogicUndo, InvertibleOperationsKeepNoCopy) {
    std::string data(3 * 1024 * 1024 + 5, 0);
    uint32_t r = 7;
    for (char& c : data) c = static_cast<char>((r = r * 1103515245u + 12345u) >> 24);
    const pos_t size = static_cast<pos_t>(data.size());
    struct {
        const char* line;
        pos_t kept;   // bytes in the undo record
    } cases[] = {
        {":0,$not<CR>", 0}, {":0,$neg<CR>", 0}, {":0,$xor 05a<CR>", 0}, {":0,$rl 3<CR>", 0},
        {":0,$rr 5<CR>", 0}, {":0,$and 0f<CR>", size}, {":0,$sl 1<CR>", size},
    };
    for (const auto& c : cases) {
        for (bool stopped : {false, true}) {
            SCOPED_TRACE(c.line + std::string(stopped ? ", interrupted" : ""));
            Mox m;
            m.file("f", data);
            m.start({"f"});
            if (stopped) memcon::raise_interrupt_after(3);
            m.keys(c.line);
            const std::string changed = m.bytes();
            ASSERT_NE(changed, data);
            if (stopped) {
                EXPECT_EQ(m.message(), "Interrupted");
                ASSERT_LT(undo_count, size) << "a part done";
                EXPECT_EQ(changed.substr(static_cast<size_t>(undo_count)), data.substr(static_cast<size_t>(undo_count)));
            } else {
                EXPECT_EQ(undo_count, size);
            }
            EXPECT_EQ(undo_bytes_kept(), c.kept ? undo_count : 0);
            m.keys("u");
            EXPECT_TRUE(m.bytes() == data) << "u";
            m.keys("u");
            EXPECT_TRUE(m.bytes() == changed) << "u u";
            m.keys("u");
            EXPECT_TRUE(m.bytes() == data) << "u u u";
        }
    }
}
