// The block operations against the byte-at-a-time rules they replace: the
// bit operations a word at a time with the undo copy in the same pass, the
// exchange of undo in pieces, and large buffers with their huge-page advice.
// Lengths and offsets sit on and around the word, piece and block sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"

using namespace mox;

namespace {

// The effect of each bit operation on one byte, straight from its
// definition (neg as 256 - b rather than through xor).
uint8_t by_the_rule(int op, uint8_t b, unsigned n) {
    switch (op) {
    case 1: return static_cast<uint8_t>((b << n) & 0xFF);
    case 2: return static_cast<uint8_t>(b >> n);
    case 3: return static_cast<uint8_t>(((b << n) | (b >> (8 - n))) & 0xFF);
    case 4: return static_cast<uint8_t>(((b >> n) | (b << (8 - n))) & 0xFF);
    case 5: return static_cast<uint8_t>(b & n);
    case 6: return static_cast<uint8_t>(b | n);
    case 7: return static_cast<uint8_t>(b ^ n);
    case 8: return static_cast<uint8_t>((256 - b) & 0xFF);
    default: return static_cast<uint8_t>(~b);
    }
}

// Every byte value, in an order that changes from one byte to the next.
std::string varied(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return s;
}

struct LogicCase {
    int op;
    const char* word;  // as do_logic reads it
    unsigned n;        // the count or value it means
};

std::vector<LogicCase> logic_cases() {
    static const char* digits[] = {"", "1", "2", "3", "4", "5", "6", "7", "8"};
    std::vector<LogicCase> v;
    for (int op = 1; op <= 4; ++op)
        for (unsigned k = 1; k <= 8; ++k) v.push_back({op, digits[k], k});
    for (int op = 5; op <= 7; ++op) {
        v.push_back({op, "0", 0});
        v.push_back({op, "1", 1});
        v.push_back({op, "05a", 0x5A});
        v.push_back({op, "10000000", 0x80});
        v.push_back({op, "0ff", 0xFF});
    }
    v.push_back({8, "255", 255});
    v.push_back({9, "255", 255});
    return v;
}

// Runs do_logic over [from, from + len) of the loaded file and checks the
// range, the bytes around it and the undo record against the rules.
::testing::AssertionResult logic_matches(const LogicCase& c, pos_t from, int32_t len) {
    const std::string before = std::string(reinterpret_cast<char*>(mem), static_cast<size_t>(filesize));
    start_addr = from;
    end_addr = from + len - 1;
    if (do_logic(c.op, c.word) != 0) return ::testing::AssertionFailure() << "refused";
    for (pos_t i = 0; i < filesize; ++i) {
        const uint8_t old = static_cast<uint8_t>(before[static_cast<size_t>(i)]);
        const uint8_t want = i >= from && i < from + len ? by_the_rule(c.op, old, c.n) : old;
        if (mem[i] != want)
            return ::testing::AssertionFailure() << "byte " << i << " of " << int{old} << ": " << int{mem[i]}
                                                 << " instead of " << int{want};
    }
    if (undo_count != len || undo_start != from || (edits != CHG_OVERWRITE && edits != CHG_LOGIC))
        return ::testing::AssertionFailure() << "undo record " << undo_count << " at " << undo_start;
    if (edits == CHG_OVERWRITE && std::memcmp(undo_buf, before.data() + from, static_cast<size_t>(len)) != 0)
        return ::testing::AssertionFailure() << "the undo copy differs from the old bytes";
    if (start_addr != end_addr + 1) return ::testing::AssertionFailure() << "start_addr not advanced";
    // Put the bytes back for the next case.
    std::memcpy(mem, before.data(), before.size());
    return ::testing::AssertionSuccess();
}

} // namespace

// Every operation and operand on short ranges at every offset within a
// word: the word loop, its tail and ranges shorter than a word.
TEST(SpeedLogic, WordsAndTailsMatchTheByteRules) {
    Mox m;
    m.file("f", varied(300));
    m.start({"f"});
    const int32_t lens[] = {1, 2, 7, 8, 9, 15, 16, 17, 24, 31, 33, 256};
    for (const LogicCase& c : logic_cases())
        for (pos_t from = 0; from < 8; ++from)
            for (int32_t len : lens)
                ASSERT_TRUE(logic_matches(c, from, len)) << "op " << c.op << " " << c.word << " at " << from
                                                         << " length " << len;
}

// Ranges across the blocks the work is done in (and its progress reported),
// ending at the last byte of the file.
TEST(SpeedLogic, RangesAcrossBlocksMatchTheByteRules) {
    const int32_t block = 256 * 1024;
    Mox m;
    m.file("f", varied(static_cast<size_t>(3 * block + 100)));
    m.start({"f"});
    struct Range {
        pos_t from;
        int32_t len;
    } ranges[] = {{0, block}, {1, block}, {3, block + 1}, {block - 5, 10}, {5, 3 * block + 95}, {0, 3 * block + 100}};
    for (const LogicCase& c : {LogicCase{3, "3", 3}, LogicCase{8, "255", 255}, LogicCase{7, "05a", 0x5A}})
        for (const Range& r : ranges)
            ASSERT_TRUE(logic_matches(c, r.from, r.len)) << "op " << c.op << " at " << r.from << " length " << r.len;
}

// The command line over a range, and its undo: u puts back the old bytes
// and u again the changed ones, for lengths around the pieces undo
// exchanges at a time.
TEST(SpeedLogic, UndoExchangesWholeRanges) {
    const std::string orig = varied(5 * 4096 + 40);
    const int32_t lens[] = {1, 4095, 4096, 4097, 3 * 4096 + 5, 5 * 4096 + 40};
    for (int32_t len : lens) {
        Mox m;
        m.file("f", orig);
        m.start({"f"}, ":0," + std::to_string(len - 1) + "rleft 3<CR>");
        std::string changed = orig;
        for (int32_t i = 0; i < len; ++i)
            changed[static_cast<size_t>(i)] =
                static_cast<char>(by_the_rule(3, static_cast<uint8_t>(orig[static_cast<size_t>(i)]), 3));
        ASSERT_EQ(m.bytes(), changed) << "length " << len;
        m.keys("u");
        ASSERT_EQ(m.bytes(), orig) << "undo, length " << len;
        m.keys("u");
        ASSERT_EQ(m.bytes(), changed) << "undo of the undo, length " << len;
    }
}

namespace {

// The range of the mapping in /proc/self/maps that holds address p;
// {0, 0} when none does.
std::pair<uintptr_t, uintptr_t> mapping_of(const void* p) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    FILE* f = std::fopen("/proc/self/maps", "r");
    if (!f) return {0, 0};
    char line[512];
    std::pair<uintptr_t, uintptr_t> found{0, 0};
    while (std::fgets(line, sizeof line, f)) {
        unsigned long lo = 0, hi = 0;
        if (std::sscanf(line, "%lx-%lx", &lo, &hi) == 2 && a >= lo && a < hi) found = {lo, hi};
    }
    std::fclose(f);
    return found;
}

// True when the n bytes at p lie in one mapping: advice on part of a
// mapping would cut it in two, and realloc could then no longer move the
// block without copying it.
bool in_one_mapping(const void* p, size_t n) {
    auto m = mapping_of(p);
    return m.first != 0 && reinterpret_cast<uintptr_t>(p) + n <= m.second;
}

} // namespace

// A file buffer large enough for huge pages: loaded, grown by a put and by
// input, its bytes stay right and the block stays one mapping.  So do the
// undo and yank buffers, resized up and down.
TEST(SpeedBuffers, LargeBlocksStayWholeAndKeepTheirBytes) {
    if (mox::MAP_THRESHOLD == 0) GTEST_SKIP() << "every file is mapped: a mapped buffer is the file's mapping and its room, not one heap block";
    const size_t n = (size_t{16} << 20) + 12345;
    const std::string orig = varied(n);
    Mox m;
    m.file("f", orig);
    m.start({"f"}, ":set memmove<CR>");
    ASSERT_EQ(m.bytes(), orig);
    if (mapping_of(mem).first == 0) GTEST_SKIP() << "no /proc/self/maps";
    EXPECT_TRUE(in_one_mapping(mem, static_cast<size_t>(memsize)));

    // A yank of 9 MiB and a put of it at the end.
    const int32_t q = 9 << 20;
    m.keys(":0 y " + std::to_string(q) + "<CR>:$ pu<CR>");
    ASSERT_EQ(yanked, q);
    EXPECT_TRUE(in_one_mapping(yank_buf, static_cast<size_t>(q)));
    EXPECT_TRUE(in_one_mapping(mem, static_cast<size_t>(memsize)));
    ASSERT_EQ(m.bytes(), orig + orig.substr(0, static_cast<size_t>(q)));

    // The undo buffer shrinks to one byte, grows back to 9 MiB, keeping the
    // bytes up to the smaller size.
    ASSERT_EQ(alloc_buf(1, undo_buf), 1);
    undo_buf[0] = 0xA5;
    ASSERT_EQ(alloc_buf(q, undo_buf), q);
    EXPECT_EQ(undo_buf[0], 0xA5);
    EXPECT_TRUE(in_one_mapping(undo_buf, static_cast<size_t>(q)));
    std::memset(undo_buf, 0x5A, static_cast<size_t>(q));
    ASSERT_EQ(alloc_buf(q + 4096, undo_buf), q + 4096);
    EXPECT_EQ(undo_buf[q - 1], 0x5A);
    EXPECT_TRUE(in_one_mapping(undo_buf, static_cast<size_t>(q) + 4096));
    undo_count = 0;

    // Growing the file buffer again, many times by a little.
    const std::string now = m.bytes();
    for (int i = 0; i < 50; ++i) ASSERT_EQ(enlarge(100 + i), 0);
    EXPECT_TRUE(in_one_mapping(mem, static_cast<size_t>(memsize)));
    EXPECT_EQ(m.bytes(), now);
}
