// test_diff.cpp - the diff engine against models, and mox -d on the memory
// console.
//
// The engine: a table of small pairs with their runs under both alignments
// (changes, insertions and deletions at the start, the middle and the end,
// sides of other sizes, an empty one); the offset alignment against a
// byte-by-byte model on random pairs; the shift alignment against edits
// planted in random bytes, whose runs are known, up to the window's width
// and past it; on repetitive bytes, where the runs cannot be foretold, the
// runs still describe B from A exactly; a walk, a chain of diff_next and
// the count agree; the budget, the stop function and the interrupt key.
// Then the batch form in-process: the lines and the status of each kind of
// pair, the refusals and their statuses, a -f script's alignment, an
// interrupt, a second file that is a block device (through the I/O seam).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

struct Span {
    pos_t a_off, b_off, a_len, b_len;
    bool operator==(const Span& o) const {
        return a_off == o.a_off && b_off == o.b_off && a_len == o.a_len && b_len == o.b_len;
    }
};

std::ostream& operator<<(std::ostream& os, const Span& r) {
    return os << "{" << r.a_off << "," << r.b_off << "," << r.a_len << "," << r.b_len << "}";
}

DiffSide side(const std::string& s) { return DiffSide{reinterpret_cast<const uint8_t*>(s.data()), pos_t(s.size())}; }

bool collect(const DiffRun& r, void* ctx) {
    static_cast<std::vector<Span>*>(ctx)->push_back({r.a_off, r.b_off, r.a_len, r.b_len});
    return true;
}

// The runs of a whole walk (which must reach the ends).
std::vector<Span> runs_of(const std::string& a, const std::string& b, int align) {
    std::vector<Span> v;
    const DiffCount c = diff_walk(side(a), side(b), align, -1, nullptr, collect, &v);
    EXPECT_TRUE(c.whole);
    EXPECT_FALSE(c.stopped);
    EXPECT_EQ(c.runs, pos_t(v.size()));
    return v;
}

// The runs one diff_next after another, each from where the last ended.
std::vector<Span> chained(const std::string& a, const std::string& b, int align) {
    std::vector<Span> v;
    pos_t x = 0, y = 0;
    for (;;) {
        const DiffRun r = diff_next(side(a), side(b), x, y, align);
        if (r.end != DE_RUN) {
            EXPECT_EQ(r.end, DE_SAME);
            return v;
        }
        v.push_back({r.a_off, r.b_off, r.a_len, r.b_len});
        x = r.a_off + r.a_len;
        y = r.b_off + r.b_len;
    }
}

// The runs describe B from A: each begins where the bytes first differ (or
// a side has ended), holds bytes, and the stretches between them agree.
::testing::AssertionResult Describes(const std::string& a, const std::string& b, const std::vector<Span>& runs) {
    size_t pa = 0, pb = 0;
    for (size_t k = 0; k <= runs.size(); ++k) {
        const size_t ea = k < runs.size() ? size_t(runs[k].a_off) : a.size();
        const size_t eb = k < runs.size() ? size_t(runs[k].b_off) : b.size();
        if (ea < pa || eb < pb || ea - pa != eb - pb)
            return ::testing::AssertionFailure() << "run " << k << " does not follow an agreeing stretch";
        if (a.compare(pa, ea - pa, b, pb, eb - pb) != 0)
            return ::testing::AssertionFailure() << "the bytes before run " << k << " differ";
        if (k == runs.size()) break;
        const Span& r = runs[k];
        if (r.a_len + r.b_len <= 0) return ::testing::AssertionFailure() << "run " << k << " is empty";
        if (ea < a.size() && eb < b.size() && a[ea] == b[eb])
            return ::testing::AssertionFailure() << "run " << k << " begins on agreeing bytes";
        if (ea + size_t(r.a_len) > a.size() || eb + size_t(r.b_len) > b.size())
            return ::testing::AssertionFailure() << "run " << k << " passes an end";
        pa = ea + size_t(r.a_len);
        pb = eb + size_t(r.b_len);
    }
    return ::testing::AssertionSuccess();
}

// The offset alignment's runs by the plain rule: the bytes that differ one
// after another; past the shorter side, the rest as one run, joined to a
// run that reaches that end.
std::vector<Span> offset_model(const std::string& a, const std::string& b) {
    std::vector<Span> v;
    const size_t m = std::min(a.size(), b.size());
    for (size_t i = 0; i < m; ++i) {
        if (a[i] == b[i]) continue;
        if (!v.empty() && size_t(v.back().a_off + v.back().a_len) == i) {
            ++v.back().a_len;
            ++v.back().b_len;
        } else {
            v.push_back({pos_t(i), pos_t(i), 1, 1});
        }
    }
    if (a.size() != b.size()) {
        if (!v.empty() && size_t(v.back().a_off + v.back().a_len) == m) {
            v.back().a_len = pos_t(a.size()) - v.back().a_off;
            v.back().b_len = pos_t(b.size()) - v.back().b_off;
        } else {
            v.push_back({pos_t(m), pos_t(m), pos_t(a.size() - m), pos_t(b.size() - m)});
        }
    }
    return v;
}

std::string random_bytes(std::mt19937& g, size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = char(g() & 0xFF);
    return s;
}

// A byte other than c.
char other_than(std::mt19937& g, char c) {
    char d;
    do d = char(g() & 0xFF);
    while (d == c);
    return d;
}

} // namespace

// ---------------------------------------------------------------------------
// The engine
// ---------------------------------------------------------------------------

// Small pairs with their runs under both alignments.  The bytes stand for
// random data: 32 distinct letters and digits.
TEST(DiffEngine, RunsOfSmallPairs) {
    const std::string base = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345abcdefghijklmnopqrstuvwxyz6789!?";  // 64
    struct Case {
        const char* name;
        std::string a, b;
        std::vector<Span> offset, shift;
    } cases[] = {
        {"same", base, base, {}, {}},
        {"both empty", "", "", {}, {}},
        {"A empty", "", "xyz", {{0, 0, 0, 3}}, {{0, 0, 0, 3}}},
        {"B empty", "xyz", "", {{0, 0, 3, 0}}, {{0, 0, 3, 0}}},
        {"one byte changed at the start", "#" + base.substr(1), base, {{0, 0, 1, 1}}, {{0, 0, 1, 1}}},
        {"two bytes changed in the middle", base, base.substr(0, 30) + "##" + base.substr(32), {{30, 30, 2, 2}},
         {{30, 30, 2, 2}}},
        {"the last byte changed", base, base.substr(0, 63) + "#", {{63, 63, 1, 1}}, {{63, 63, 1, 1}}},
        {"changes 8 bytes apart", base, base.substr(0, 10) + "#" + base.substr(11, 8) + "#" + base.substr(20),
         {{10, 10, 1, 1}, {19, 19, 1, 1}}, {{10, 10, 1, 1}, {19, 19, 1, 1}}},
        {"changes 7 bytes apart join in shift", base,
         base.substr(0, 10) + "#" + base.substr(11, 7) + "#" + base.substr(19), {{10, 10, 1, 1}, {18, 18, 1, 1}},
         {{10, 10, 9, 9}}},
        {"inserted at the start", base, "###" + base, {{0, 0, 64, 67}}, {{0, 0, 0, 3}}},
        {"inserted in the middle", base, base.substr(0, 20) + "####" + base.substr(20), {{20, 20, 44, 48}},
         {{20, 20, 0, 4}}},
        {"appended", base, base + "##", {{64, 64, 0, 2}}, {{64, 64, 0, 2}}},
        {"deleted at the start", base, base.substr(5), {{0, 0, 64, 59}}, {{0, 0, 5, 0}}},
        {"deleted in the middle", base, base.substr(0, 40) + base.substr(43), {{40, 40, 24, 21}}, {{40, 40, 3, 0}}},
        {"cut at the end", base, base.substr(0, 60), {{60, 60, 4, 0}}, {{60, 60, 4, 0}}},
        {"replaced by more bytes", base, base.substr(0, 33) + "#####" + base.substr(35), {{33, 33, 31, 34}},
         {{33, 33, 2, 5}}},
        {"inserted 5 bytes before the end", base, base.substr(0, 59) + "@@@" + base.substr(59), {{59, 59, 5, 8}},
         {{59, 59, 0, 3}}},
        {"a change that reaches the shorter end joins the rest", base,
         base.substr(0, 62) + "##" + "tail", {{62, 62, 2, 6}}, {{62, 62, 2, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runs_of(c.a, c.b, DA_OFFSET), c.offset) << "offset";
        EXPECT_EQ(runs_of(c.a, c.b, DA_SHIFT), c.shift) << "shift";
        EXPECT_EQ(chained(c.a, c.b, DA_SHIFT), c.shift) << "shift, one diff_next after another";
        const DiffCount n = diff_count(side(c.a), side(c.b), DA_SHIFT, -1);
        EXPECT_EQ(n.runs, pos_t(c.shift.size()));
        EXPECT_TRUE(n.whole);
    }
}

// The offset alignment is the byte-by-byte rule, on random pairs with
// scattered changes, runs of them and other sizes.
TEST(DiffEngine, OffsetIsTheByteByByteCompare) {
    std::mt19937 g(11);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const size_t n = g() % 3000;
        const std::string a = random_bytes(g, n);
        std::string b = a;
        for (int k = int(g() % 12); k > 0 && !b.empty(); --k) {
            const size_t at = g() % b.size(), len = 1 + g() % 20;
            for (size_t i = at; i < std::min(b.size(), at + len); ++i)
                if (g() % 4) b[i] = char(g());
        }
        if (g() % 3 == 0) b.resize(g() % (n + 50), 'z');
        EXPECT_EQ(runs_of(a, b, DA_OFFSET), offset_model(a, b));
    }
}

// The shift alignment on random bytes finds each planted edit as one run of
// its own place and lengths: changes, insertions, deletions and
// replacements by another length, at the start, in between and at the end.
TEST(DiffEngine, ShiftFindsPlantedEdits) {
    std::mt19937 g(5);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const std::string a = random_bytes(g, 200 + g() % 20000);
        // Edits at places of A, 100 bytes apart at least (the last may end
        // at the end), from the start up.
        std::vector<pos_t> places;
        for (pos_t p = (g() % 2) ? 0 : pos_t(g() % 300); p < pos_t(a.size()); p += 100 + pos_t(g() % 3000))
            places.push_back(p);
        if (g() % 2) places.push_back(pos_t(a.size()));  // an insertion at the very end
        std::string b;
        std::vector<Span> want;
        pos_t from = 0;
        for (size_t k = 0; k < places.size(); ++k) {
            const pos_t at = places[k];
            const pos_t room = (k + 1 < places.size() ? places[k + 1] - 50 : pos_t(a.size())) - at;
            if (room < 0) continue;
            b += a.substr(size_t(from), size_t(at - from));
            const int kind = at == pos_t(a.size()) ? 1 : int(g() % 4);
            pos_t da = 0, db = 0;
            std::string x;
            if (kind == 0 && room >= 1) {  // a change in place: every byte another
                da = db = 1 + pos_t(g() % std::min<pos_t>(room, 60));
                for (pos_t t = 0; t < da; ++t) x += other_than(g, a[size_t(at + t)]);
            } else if (kind == 1) {        // an insertion
                db = 1 + pos_t(g() % 2000);
                x = random_bytes(g, size_t(db));
                if (at < pos_t(a.size())) x[0] = other_than(g, a[size_t(at)]);
            } else if (kind == 2 && room >= 2) {  // a deletion
                da = 1 + pos_t(g() % std::min<pos_t>(room - 1, 2000));
                if (at + da < pos_t(a.size()) && a[size_t(at)] == a[size_t(at + da)]) continue;
            } else if (kind == 3 && room >= 2) {  // a replacement by another length
                da = 1 + pos_t(g() % std::min<pos_t>(room - 1, 300));
                do db = 1 + pos_t(g() % 300);
                while (db == da);
                x = random_bytes(g, size_t(db));
                x[0] = other_than(g, a[size_t(at)]);
                x[size_t(db - 1)] = other_than(g, a[size_t(at + da - 1)]);
                while (db == 1 && x[0] == a[size_t(at)]) x[0] = other_than(g, a[size_t(at + da - 1)]);
            } else {
                continue;
            }
            want.push_back({at, pos_t(b.size()), da, db});
            b += x;
            from = at + da;
        }
        b += a.substr(size_t(from));
        EXPECT_EQ(runs_of(a, b, DA_SHIFT), want);
    }
}

// An insertion or deletion of the window's width is found in a larger
// file; one byte more is not: from there the run grows in place to the end
// of the shorter side, where the common tail ends it.
TEST(DiffEngine, ShiftsUpToTheWindowAreFound) {
    std::mt19937 g(3);
    const std::string a = random_bytes(g, 1 << 20);
    const pos_t at = 300000;
    for (pos_t len : {DIFF_WINDOW - 1, DIFF_WINDOW}) {
        SCOPED_TRACE(len);
        std::string ins = random_bytes(g, size_t(len));
        ins[0] = other_than(g, a[size_t(at)]);
        const std::string b = a.substr(0, size_t(at)) + ins + a.substr(size_t(at));
        EXPECT_EQ(runs_of(a, b, DA_SHIFT), (std::vector<Span>{{at, at, 0, len}})) << "inserted";
        if (a[size_t(at)] == a[size_t(at + len)]) continue;
        const std::string c = a.substr(0, size_t(at)) + a.substr(size_t(at + len));
        EXPECT_EQ(runs_of(a, c, DA_SHIFT), (std::vector<Span>{{at, at, len, 0}})) << "deleted";
    }
    std::string ins = random_bytes(g, size_t(DIFF_WINDOW + 1));
    ins[0] = other_than(g, a[size_t(at)]);
    const std::string b = a.substr(0, size_t(at)) + ins + a.substr(size_t(at));
    const std::vector<Span> runs = runs_of(a, b, DA_SHIFT);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(Describes(a, b, runs));
    EXPECT_EQ(runs[0].a_off, at);
    EXPECT_GT(runs[0].a_len, pos_t(a.size()) - at - DIFF_WINDOW - 1) << "grown in place to near A's end";
    EXPECT_EQ(runs[0].b_len - runs[0].a_len, DIFF_WINDOW + 1);
}

// On repetitive bytes (few values, runs of zeros, records that repeat) the
// runs of both alignments describe B from A exactly, whatever the edits.
TEST(DiffEngine, RepetitiveBytesAreDescribedExactly) {
    std::mt19937 g(17);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        std::string a(size_t(g() % 5000), '\0');
        const int style = round % 4;
        for (size_t i = 0; i < a.size(); ++i) {
            if (style == 0) a[i] = char(g() % 2);                    // two values
            else if (style == 1) a[i] = g() % 50 ? 0 : char(g());   // mostly zeros
            else if (style == 2) a[i] = char("RECORD:0123456\n"[i % 15] + (i / 15 % 7 == 3)); // records
            else a[i] = char('a' + i % 3);                           // a short period
        }
        std::string b = a;
        for (int k = int(g() % 10); k > 0; --k) {
            const size_t at = b.empty() ? 0 : g() % (b.size() + 1);
            const size_t len = g() % 200;
            switch (g() % 3) {
            case 0: b.insert(at, std::string(len, char(g() % 3))); break;
            case 1: b.erase(at, len); break;
            default:
                for (size_t i = at; i < std::min(b.size(), at + len); ++i) b[i] = char(g() % 3);
            }
        }
        EXPECT_TRUE(Describes(a, b, runs_of(a, b, DA_SHIFT))) << "shift";
        EXPECT_TRUE(Describes(a, b, runs_of(a, b, DA_OFFSET))) << "offset";
        EXPECT_EQ(chained(a, b, DA_SHIFT), runs_of(a, b, DA_SHIFT));
    }
}

// Among zeros an edit has places of the same cost in place and shifted: a
// changed byte stays a change (not an insertion and a deletion further on),
// and bytes inserted or deleted there are one run when data follows the
// zeros within the look ahead.
TEST(DiffEngine, ZerosPairedAsEdited) {
    std::mt19937 g(23);
    const std::string head = random_bytes(g, 500), data = random_bytes(g, 500);
    const std::string zeros(3000, '\0'), a = head + zeros + data;
    struct Case {
        const char* name;
        std::string b;
        std::vector<Span> runs;
    } cases[] = {
        {"a byte changed", head + zeros.substr(0, 1000) + "\x07" + zeros.substr(1001) + data, {{1500, 1500, 1, 1}}},
        {"three bytes changed", head + zeros.substr(0, 1000) + "\x07\x07\x07" + zeros.substr(1003) + data,
         {{1500, 1500, 3, 3}}},
        {"a byte inserted", head + zeros.substr(0, 1000) + "\x07" + zeros.substr(1000) + data, {{1500, 1500, 0, 1}}},
        {"zeros inserted", head + zeros + std::string(40, '\0') + data, {{3500, 3500, 0, 40}}},
        {"zeros deleted", head + zeros.substr(40) + data, {{3460, 3460, 40, 0}}},
        {"a byte deleted", a.substr(0, 1500) + a.substr(1501), {{3499, 3499, 1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runs_of(a, c.b, DA_SHIFT), c.runs);
    }
    // The byte among zeros deleted: in place the zeros agree up to their
    // end, one byte shifted beyond it.
    EXPECT_EQ(runs_of(cases[2].b, a, DA_SHIFT), (std::vector<Span>{{1500, 1500, 1, 0}}));
}

// diff_next from places inside the sides: the first run at or after them.
TEST(DiffEngine, NextFromAlignedPlaces) {
    const std::string a = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string b = a;
    b[5] = '#';
    b[40] = '#';
    const DiffRun r = diff_next(side(a), side(b), 6, 6, DA_OFFSET);
    EXPECT_EQ(r.end, DE_RUN);
    EXPECT_EQ(r.a_off, 40);
    EXPECT_EQ(r.a_len, 1);
    EXPECT_EQ(diff_next(side(a), side(b), 41, 41, DA_SHIFT).end, DE_SAME);
    EXPECT_EQ(diff_next(side(a), side(b), 100, 100, DA_SHIFT).end, DE_SAME) << "past the ends: clamped";
    // Shifted places: A from 10 against B from 12 of a B with two more bytes.
    const std::string c = "xx" + a;
    EXPECT_EQ(diff_next(side(a), side(c), 10, 12, DA_SHIFT).end, DE_SAME);
}

// A budget counts the runs that begin in A's first bytes ("17+"); the
// stop function and the interrupt key give the walk up between blocks.
TEST(DiffEngine, BudgetStopAndInterrupt) {
    const pos_t MiB = pos_t{1} << 20;
    std::string a(size_t(8 * MiB), 'a');
    std::string b = a;
    for (pos_t k = 0; k < 8; ++k) b[size_t(k * MiB + MiB / 2)] = 'b';  // at 0.5, 1.5, ... 7.5 MiB
    DiffCount c = diff_count(side(a), side(b), DA_SHIFT, 3 * MiB);
    EXPECT_EQ(c.runs, 3);
    EXPECT_FALSE(c.whole);
    c = diff_count(side(a), side(b), DA_OFFSET, 8 * MiB);
    EXPECT_EQ(c.runs, 8);
    EXPECT_TRUE(c.whole) << "a budget of the whole side";

    static int asked;
    asked = 0;
    c = diff_count(side(a), side(b), DA_SHIFT, -1, [] { return ++asked == 3; });
    EXPECT_TRUE(c.stopped);
    EXPECT_FALSE(c.whole);
    EXPECT_EQ(c.runs, 3) << "the runs before the third look, after 3 MiB";

    Mox m;  // the memory console delivers the interrupt key
    memcon::raise_interrupt_after(2);
    c = diff_count(side(a), side(b), DA_OFFSET, -1);
    EXPECT_TRUE(c.stopped);
    EXPECT_EQ(c.runs, 2);
    const DiffRun r = diff_next(side(a), side(a), 0, 0, DA_SHIFT, [] { return true; });
    EXPECT_EQ(r.end, DE_STOPPED) << "the look after the first block of agreeing bytes stops";
}

// The batch line: offsets and lengths in hex of 8 digits at least, then 16
// bytes of each side at most, "-" for none.
TEST(DiffEngine, TheBatchLine) {
    std::string a(40, '\0'), b(40, '\0');
    for (int i = 0; i < 40; ++i) {
        a[size_t(i)] = char(i);
        b[size_t(i)] = char(0xF0 + i % 16);
    }
    struct Case {
        DiffRun r;
        const char* line;
    } cases[] = {
        {{DE_RUN, 0x1C, 0x1C, 4, 4}, "0000001C 0000001C 00000004 00000004 1C1D1E1F FCFDFEFF\n"},
        {{DE_RUN, 3, 5, 0, 2}, "00000003 00000005 00000000 00000002 - F5F6\n"},
        {{DE_RUN, 0, 0, 17, 16, }, "00000000 00000000 00000011 00000010 000102030405060708090A0B0C0D0E0F... "
                                   "F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF\n"},
        {{DE_RUN, 0x123456789, 2, 0, 0}, "123456789 00000002 00000000 00000000 - -\n"},
    };
    for (const Case& c : cases) {
        // The last case's offset is past the bytes: only its header is read.
        const std::string line = diff_line(side(a), side(b), c.r);
        EXPECT_EQ(line, c.line);
    }
}

// ---------------------------------------------------------------------------
// The option
// ---------------------------------------------------------------------------

TEST(DiffOption, AlignmentWords) {
    Mox m;
    m.file("a", "abc");
    m.start({"a"});
    EXPECT_EQ(diff_align_option(), DA_SHIFT);
    EXPECT_EQ(doset("da=offset"), 0);
    EXPECT_EQ(diff_align_option(), DA_OFFSET);
    EXPECT_EQ(doset("diffalign=shift"), 0);
    EXPECT_EQ(diff_align_option(), DA_SHIFT);
    EXPECT_EQ(doset("diffalign=cmp"), 1);
    EXPECT_EQ(m.message(), "Out of range - offset or shift");
    EXPECT_EQ(params[P_DIFFALIGN].text, "shift");
    EXPECT_EQ(doset("nodiffalign"), 1);
    for (int k = 0; diff_align_name(k); ++k) EXPECT_EQ(diff_align_index(diff_align_name(k)), k);
}

// ---------------------------------------------------------------------------
// mox -d on the memory console (batch use)
// ---------------------------------------------------------------------------

namespace {

struct Batch {
    Mox m;
    Batch() { memcon::set_batch(true); }
    void run(const std::vector<std::string>& args) { m.start(args); }
};

} // namespace

// Each kind of pair: its lines on standard output, its status, and nothing
// on standard error; the refusals: status 2, the reason on standard error,
// nothing on standard output.
TEST(DiffBatch, LinesAndStatuses) {
    const std::string base = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ<>";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string a, b;
        int status;
        std::string out, err;
    } cases[] = {
        {"the same", {"-d", "a", "b"}, base, base, 0, "", ""},
        {"both empty", {"-d", "a", "b"}, "", "", 0, "", ""},
        {"a change", {"-d", "a", "b"}, base, base.substr(0, 28) + "\x01\x02\x03\x04" + base.substr(32), 1,
         "0000001C 0000001C 00000004 00000004 73747576 01020304\n", ""},
        {"an insertion and a deletion", {"-d", "a", "b"}, base,
         base.substr(0, 10) + "+++" + base.substr(10, 35) + base.substr(50), 1,
         "0000000A 0000000A 00000000 00000003 - 2B2B2B\n"
         "0000002D 00000030 00000005 00000000 4A4B4C4D4E -\n",
         ""},
        {"B empty", {"-d", "a", "b"}, "xy", "", 1, "00000000 00000000 00000002 00000000 7879 -\n", ""},
        {"-R and -k change nothing", {"-R", "-k", "-d", "a", "b"}, "x", "y", 1,
         "00000000 00000000 00000001 00000001 78 79\n", ""},
        {"B missing", {"-d", "a", "nob"}, "x", "", 2, "", "nob: No such file or directory\n"},
        {"A missing", {"-d", "noa", "b"}, "", "x", 2, "", "noa: No such file or directory\n"},
        {"B a directory", {"-d", "a", "."}, "x", "", 2, "", ".: Is a directory\n"},
        {"A a directory", {"-d", ".", "b"}, "", "x", 2, "", ".: Is a directory\n"},
        {"B a character device", {"-d", "a", "/dev/null"}, "x", "", 2, "", "/dev/null: Not a regular file\n"},
        {"one file", {"-d", "a"}, "x", "x", 2, "", "Usage: mox [-R] [-k] [-d] [-c command] [-f script] file ...\n"},
        {"three files", {"-d", "a", "b", "a"}, "x", "x", 2, "",
         "Usage: mox [-R] [-k] [-d] [-c command] [-f script] file ...\n"},
        {"with -c", {"-c", ":q", "-d", "a", "b"}, "x", "x", 2, "",
         "Usage: mox [-R] [-k] [-d] [-c command] [-f script] file ...\n"},
        {"a bad option after -d", {"-d", "-x", "a", "b"}, "x", "x", 2, "",
         "Usage: mox [-R] [-k] [-d] [-c command] [-f script] file ...\n"},
        {"a -f script that fails", {"-f", "nosuch", "-d", "a", "b"}, "x", "x", 2, "",
         "nosuch: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Batch t;
        t.m.file("a", c.a);
        t.m.file("b", c.b);
        t.run(c.args);
        EXPECT_TRUE(t.m.exited);
        EXPECT_EQ(t.m.status, c.status);
        EXPECT_EQ(t.m.out(), c.out);
        EXPECT_EQ(t.m.err(), c.err);
    }
    Batch t;  // a pipe with no writer: refused at once
    t.m.file("a", "x");
    ASSERT_EQ(::mkfifo((t.m.dir + "/fifo").c_str(), 0600), 0);
    t.run({"-d", "a", "fifo"});
    EXPECT_EQ(t.m.status, 2);
    EXPECT_EQ(t.m.err(), "fifo: Not a regular file\n");
}

// The options of the start-up choose the alignment: a -f script here, and
// an error message of the start-up is trouble, not a difference.
TEST(DiffBatch, StartupOptionsAndErrors) {
    const std::string a = "abcdefghijklmnopqrstuvwxyz", b = "abc" + a.substr(2);
    {
        Batch t;
        t.m.file("a", a);
        t.m.file("b", b);
        t.run({"-d", "a", "b"});
        EXPECT_EQ(t.m.out(), "00000003 00000003 00000000 00000001 - 63\n");
    }
    {
        Batch t;
        t.m.file("a", a);
        t.m.file("b", b);
        t.m.file("opts", "set diffalign=offset\n");
        t.run({"-f", "opts", "-d", "a", "b"});
        EXPECT_EQ(t.m.status, 1);
        EXPECT_EQ(t.m.out(), "00000003 00000003 00000017 00000018 6465666768696A6B6C6D6E6F70717273... "
                             "636465666768696A6B6C6D6E6F707172...\n");
    }
    {
        Batch t;
        t.m.file("a", a);
        t.m.file("b", a);
        t.m.file("opts", "set diffalign=cmp\n");
        t.run({"-f", "opts", "-d", "a", "b"});
        EXPECT_EQ(t.m.status, 2) << "the files are the same, but the start-up failed";
        EXPECT_EQ(t.m.out(), "");
        EXPECT_EQ(t.m.err(), "opts:1: Out of range - offset or shift\n");
    }
}

// Not in batch use: the diff view is to come; status 2, the console not taken.
TEST(DiffBatch, OnATerminalItSaysSo) {
    Mox m;
    m.file("a", "x");
    m.file("b", "y");
    m.start({"-d", "a", "b"});
    EXPECT_EQ(m.status, 2);
    EXPECT_FALSE(memcon::opened());
    EXPECT_EQ(m.out(), "");
    EXPECT_EQ(m.err(), "mox -d: the diff view is still to come; compare with mox -d A B </dev/null\n");
}

// The interrupt key ends the comparison with status 2 after the lines of the
// runs found before it.  The files are mapped (past MAP_THRESHOLD), so that
// the load looks at the key nowhere: the first look is the comparison's,
// after its first block.
TEST(DiffBatch, AnInterruptEndsWithStatusTwo) {
    const size_t MiB = size_t{1} << 20;
    std::string a(65 * MiB, 'a'), b = a;
    b[100] = 'b';
    b[40 * MiB] = 'b';
    Batch t;
    t.m.file("a", a);
    t.m.file("b", b);
    memcon::raise_interrupt_after(1);
    t.run({"-d", "a", "b"});
    EXPECT_EQ(t.m.status, 2);
    EXPECT_EQ(t.m.out(), "00000064 00000064 00000001 00000001 61 62\n");
    EXPECT_EQ(t.m.err(), "Interrupted\n");
}

namespace {

// B as a block device through the I/O seam: its status says S_IFBLK and
// size 0, the size query gives `device_size` bytes.
struct stat fake_id;
int64_t device_size = 0;
bool is_fake(const struct stat& st) { return st.st_dev == fake_id.st_dev && st.st_ino == fake_id.st_ino; }
int dev_fstat(int fd, struct stat* st) {
    const int r = ::fstat(fd, st);
    if (r == 0 && is_fake(*st)) {
        st->st_mode = S_IFBLK | (st->st_mode & 07777);
        st->st_rdev = makedev(7, 201);
        st->st_size = 0;
    }
    return r;
}
int dev_blkgetsize(int fd, int64_t* size) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !is_fake(st)) return sys_blkgetsize(fd, size);
    *size = device_size;
    return 0;
}

} // namespace

// A block device as B: mapped, of the size the device query gives (here
// fewer bytes than the file playing it holds).
TEST(DiffBatch, TheSecondFileMayBeABlockDevice) {
    Batch t;
    t.m.file("a", "0123456789");
    t.m.file("dev", "0123456789ABCDEF");
    ASSERT_EQ(::stat((t.m.dir + "/dev").c_str(), &fake_id), 0);
    device_size = 12;
    io.fstat = dev_fstat;
    io.blkgetsize = dev_blkgetsize;
    t.run({"-d", "a", "dev"});
    io_default();
    EXPECT_EQ(t.m.status, 1);
    EXPECT_EQ(t.m.out(), "0000000A 0000000A 00000000 00000002 - 4142\n");
    EXPECT_EQ(t.m.err(), "");
}

// Another program cuts the second file while it is compared: the pages it
// lost read as zeros (no SIGBUS ends the program), the comparison goes on
// to its end, and the run is trouble, saying so.
TEST(DiffBatch, ASecondFileCutMeanwhileIsTrouble) {
    Mox m;
    memcon::set_batch(true);
    const std::string bytes = some_bytes(size_t{1} << 20, 9);
    m.file("b", bytes);
    DiffFile other;
    std::string why;
    ASSERT_TRUE(diff_open_other((m.dir + "/b").c_str(), other, &why)) << why;
    ASSERT_EQ(::truncate((m.dir + "/b").c_str(), 3 * 4096), 0);
    const std::vector<uint8_t> a(bytes.begin(), bytes.end());
    EXPECT_EQ(diff_batch(DiffSide{a.data(), static_cast<pos_t>(a.size())}, other.side), 2);
    EXPECT_GT(diff_other_lost(), 0);
    EXPECT_EQ(m.err(), "A file was cut by another program during the comparison - its lost pages read as 00\n");
    // The lost pages read as zeros: the lines begin where the cut does.
    EXPECT_EQ(m.out().substr(0, 9), "00003000 ");
}

// Standard output that fails ends the comparison as trouble: silently when
// its reader went away (as head does once it has its lines), with the
// reason otherwise.
TEST(DiffBatch, AFailingStandardOutputEndsTheComparison) {
    std::string a(1 << 20, 'a'), b = a;
    for (size_t i = 0; i < b.size(); i += 64) b[i] = 'b';  // 16384 runs, more lines than one write
    struct Case {
        int err;
        const char* message;
    } cases[] = {{EPIPE, ""}, {ENOSPC, "Standard output: No space left on device\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        Batch t;
        t.m.file("a", a);
        t.m.file("b", b);
        memcon::fail_stdout(c.err);
        t.run({"-d", "a", "b"});
        EXPECT_EQ(t.m.status, 2);
        EXPECT_EQ(t.m.err(), c.message);
        EXPECT_EQ(t.m.out(), "");
    }
}
