// test_ondisk.cpp - the set of changed ranges (mark_changed,
// changed_ranges, changed_pages): marks in any order give the ranges of
// the bytes marked, merged where they overlap or touch, and past the limit
// of separate ranges the one range that spans them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "mox.h"

namespace {

using Marks = std::vector<std::pair<int64_t, int64_t>>;  // pos, len

struct MappingTest : ::testing::Test {
    void SetUp() override { mox::reset_state(); }
    void TearDown() override { mox::reset_state(); }
};

// The ranges of the marked bytes, from a byte-by-byte model of the marks.
std::vector<mox::ByteRange> model_ranges(const Marks& marks, int64_t size) {
    std::vector<bool> on(static_cast<size_t>(size), false);
    for (const auto& m : marks)
        for (int64_t b = std::max<int64_t>(m.first, 0); m.second > 0 && b < m.first + m.second && b < size; ++b)
            on[static_cast<size_t>(b)] = true;
    std::vector<mox::ByteRange> out;
    for (int64_t b = 0; b < size; ++b) {
        if (!on[static_cast<size_t>(b)]) continue;
        if (!out.empty() && out.back().pos + out.back().len == b)
            ++out.back().len;
        else
            out.push_back({b, 1});
    }
    return out;
}

std::string text(const std::vector<mox::ByteRange>& rs) {
    std::string s;
    for (const auto& r : rs) s += "[" + std::to_string(r.pos) + "," + std::to_string(r.pos + r.len) + ")";
    return s;
}

TEST_F(MappingTest, MarksInAnyOrderGiveTheRangesOfTheMarkedBytes) {
    struct Case {
        const char* name;
        Marks marks;
    };
    const std::vector<Case> cases = {
        {"ascending, apart", {{0, 2}, {10, 3}, {20, 1}}},
        {"ascending, each touching the last", {{0, 4}, {4, 4}, {8, 1}}},
        {"ascending, inside the last", {{10, 10}, {12, 3}, {19, 1}}},
        {"starting in the last, reaching past it", {{10, 5}, {12, 10}}},
        {"starting at the last range's start", {{10, 5}, {10, 2}, {10, 9}}},
        {"descending", {{40, 2}, {30, 2}, {20, 2}, {10, 2}}},
        {"before the last, bridging two", {{0, 3}, {10, 3}, {20, 3}, {2, 10}}},
        {"spanning all before it", {{5, 1}, {9, 1}, {14, 1}, {0, 40}}},
        {"after the last, then before it", {{30, 2}, {50, 2}, {31, 20}}},
        {"empty and negative marks ignored", {{5, 0}, {-3, 2}, {7, -1}, {8, 1}}},
    };
    for (const Case& c : cases) {
        mox::changes_clear();
        for (const auto& m : c.marks) mox::mark_changed(m.first, m.second);
        EXPECT_EQ(text(mox::changed_ranges(64)), text(model_ranges(c.marks, 64))) << c.name;
    }
}

TEST_F(MappingTest, RangesAreClippedToTheSizeAsked) {
    mox::mark_changed(2, 3);
    mox::mark_changed(10, 10);
    mox::mark_changed(30, 1);
    EXPECT_EQ(text(mox::changed_ranges(15)), "[2,5)[10,15)");
    EXPECT_EQ(text(mox::changed_ranges(2)), "");
}

TEST_F(MappingTest, PagesHoldingAMarkAreCounted) {
    mox::mark_changed(100, 1);          // page 0
    mox::mark_changed(4095, 2);         // pages 0 and 1
    mox::mark_changed(5 * 4096, 4096);  // page 5
    EXPECT_EQ(mox::changed_pages(0, 8 * 4096, 4096), 3);
    EXPECT_EQ(mox::changed_pages(4096, 8 * 4096, 4096), 2);
    EXPECT_EQ(mox::changed_pages(2 * 4096, 5 * 4096, 4096), 0);
}

// More separate ranges than the set keeps, marked in ascending order as a
// global substitution marks them: one range spanning them all, the later
// marks after it kept apart again, and no page count once collapsed.
TEST_F(MappingTest, ManySeparateRangesCollapseIntoTheirSpan) {
    constexpr int64_t many = 5000;
    for (int64_t i = 0; i < many; ++i) mox::mark_changed(10 + 4 * i, 2);
    const auto rs = mox::changed_ranges(1 << 20);
    ASSERT_FALSE(rs.empty());
    EXPECT_EQ(rs.front().pos, 10);
    EXPECT_EQ(rs.back().pos + rs.back().len, 10 + 4 * (many - 1) + 2);
    EXPECT_LT(rs.size(), static_cast<size_t>(many));
    // Every byte marked lies in a range.
    for (int64_t i = 0; i < many; ++i) {
        const int64_t b = 10 + 4 * i;
        bool inside = false;
        for (const auto& r : rs) inside = inside || (r.pos <= b && b + 2 <= r.pos + r.len);
        ASSERT_TRUE(inside) << b;
    }
    EXPECT_EQ(mox::changed_pages(0, 1 << 20, 4096), 0);
    mox::changes_clear();
    EXPECT_TRUE(mox::changed_ranges(1 << 20).empty());
}

} // namespace
