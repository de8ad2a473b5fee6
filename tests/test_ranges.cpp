// The sorted set of byte ranges: its operations as the edits move the
// bytes, under both merge policies; each policy past its limit; and a
// random run of writes, insertions and deletions against a model of one
// flag a byte.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mox.h"

using namespace mox;


// The set's operations on ranges, as the edits move the bytes.
TEST(RangeSet, EditsMoveTheRanges) {
    auto text = [](const RangeSet& s) {
        std::string t;
        for (const ByteRange& b : s.r) t += "[" + std::to_string(b.pos) + "," + std::to_string(b.pos + b.len) + ")";
        return t;
    };
    struct Case {
        const char* name;
        void (*op)(RangeSet&);
        const char* want;
    } cases[] = {
        {"add apart", [](RangeSet& s) { s.add(20, 2); }, "[2,5)[10,12)[20,22)"},
        {"add touching joins", [](RangeSet& s) { s.add(5, 5); }, "[2,12)"},
        {"add over both", [](RangeSet& s) { s.add(0, 30); }, "[0,30)"},
        {"insert before moves both", [](RangeSet& s) { s.insert(0, 3); }, "[0,3)[5,8)[13,15)"},
        {"insert inside grows the range", [](RangeSet& s) { s.insert(3, 4); }, "[2,9)[14,16)"},
        {"insert between", [](RangeSet& s) { s.insert(7, 1); }, "[2,5)[7,8)[11,13)"},
        {"remove before moves both down", [](RangeSet& s) { s.remove(0, 2); }, "[0,3)[8,10)"},
        {"remove the gap joins", [](RangeSet& s) { s.remove(5, 5); }, "[2,7)"},
        {"remove inside shrinks", [](RangeSet& s) { s.remove(3, 1); }, "[2,4)[9,11)"},
        {"remove a whole range", [](RangeSet& s) { s.remove(9, 4); }, "[2,5)"},
        {"cut at the end", [](RangeSet& s) { s.resize(12, 11); }, "[2,5)[10,11)"},
        {"grow at the end", [](RangeSet& s) { s.resize(12, 14); }, "[2,5)[10,14)"},
        {"many at once", [](RangeSet& s) { s.add_many({{30, 1}, {0, 1}, {5, 2}}); }, "[0,1)[2,7)[10,12)[30,31)"},
    };
    for (const auto& c : cases) {
        for (RangeMerge policy : {RangeMerge::NEAREST, RangeMerge::SPAN}) {
            SCOPED_TRACE(c.name);
            RangeSet s(CHANGE_RANGES_MAX, policy);
            s.add(2, 3);
            s.add(10, 2);
            c.op(s);
            EXPECT_EQ(text(s), c.want);
        }
    }
}

// Past its limit the set merges the nearest ranges and keeps every byte.
TEST(RangeSet, MergesNearestRangesPastItsLimit) {
    RangeSet s;
    const pos_t n = static_cast<pos_t>(CHANGE_RANGES_MAX) + 1;
    for (pos_t i = 0; i < n; ++i) s.add(i * 10 + (i % 2 ? 3 : 0), 1);  // gaps of 12 and 6
    EXPECT_LE(s.r.size(), CHANGE_RANGES_MAX / 2 + 1);
    for (pos_t i = 0; i < n; ++i) ASSERT_TRUE(s.has(i * 10 + (i % 2 ? 3 : 0))) << i;
    EXPECT_FALSE(s.has(n * 10 + 50));
}

// Past its limit the span policy joins every range into the one that spans
// them, and says so.
TEST(RangeSet, SpansAllPastItsLimit) {
    RangeSet s(4, RangeMerge::SPAN);
    for (pos_t i = 0; i < 4; ++i) s.add(i * 10, 1);
    EXPECT_EQ(s.r.size(), 4u);
    EXPECT_FALSE(s.spanned);
    s.add(100, 2);
    ASSERT_EQ(s.r.size(), 1u);
    EXPECT_EQ(s.r[0].pos, 0);
    EXPECT_EQ(s.r[0].end(), 102);
    EXPECT_TRUE(s.spanned);
    s.clear();
    EXPECT_TRUE(s.empty());
    EXPECT_FALSE(s.spanned);
}

// Writes in any order (the ascending ones take the quick path at the end),
// insertions and deletions, against one flag a byte: below the limit the
// set holds exactly the flagged bytes, sorted, apart and not touching.
TEST(RangeSet, RandomEditsAgainstAModel) {
    std::mt19937 rng(7);
    for (int run = 0; run < 50; ++run) {
        RangeSet s;
        std::vector<bool> model(200, false);
        for (int step = 0; step < 60; ++step) {
            const pos_t size = static_cast<pos_t>(model.size());
            const pos_t pos = static_cast<pos_t>(rng() % static_cast<unsigned>(size));
            const pos_t len = 1 + static_cast<pos_t>(rng() % 8);
            switch (rng() % 4) {
            case 0:
            case 1: {
                const pos_t n = std::min(len, size - pos);
                s.add(pos, n);
                for (pos_t i = pos; i < pos + n; ++i) model[static_cast<size_t>(i)] = true;
                break;
            }
            case 2:
                s.insert(pos, len);
                model.insert(model.begin() + pos, static_cast<size_t>(len), true);
                break;
            default: {
                const pos_t n = std::min(len, size - pos);
                if (size - n < 20) break;
                s.remove(pos, n);
                model.erase(model.begin() + pos, model.begin() + pos + n);
                break;
            }
            }
            for (size_t k = 1; k < s.r.size(); ++k) ASSERT_LT(s.r[k - 1].end(), s.r[k].pos) << run << " " << step;
            for (pos_t i = 0; i < static_cast<pos_t>(model.size()); ++i)
                ASSERT_EQ(s.has(i), model[static_cast<size_t>(i)]) << "run " << run << " step " << step << " byte " << i;
        }
    }
}
