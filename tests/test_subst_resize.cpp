// The substitution of another length (:set memmove): each match gives its
// place to the replacement, the bytes after it moving.  Against a model of
// the literal patterns (growing, shrinking, empty replacements, adjacent
// matches, at the start and the end, backward, single and global, with
// the confirmation), then the patterns of varying length, the undo history,
// the changed bytes and ranges, a device's fixed size, the memory guard and
// the interrupt key.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"

using namespace mox;

namespace {

std::string hex_of(const std::string& s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// What the substitution of pat by repl over first..last of s makes: forward
// the matches starting in the range, each search from the end of the last
// match (a byte on after a match of no length); backward from before first
// down, each match ending at or before the last one's start.  answers: the
// replies to the questions (empty: no questions, every match replaced).
struct Made {
    std::string bytes;
    pos_t count = 0;
    size_t asked = 0;         // questions asked
};
Made model(const std::string& s, const std::string& pat, const std::string& repl, pos_t first, pos_t last,
           bool backward, bool global, const std::string& answers) {
    const pos_t size = static_cast<pos_t>(s.size()), len = static_cast<pos_t>(pat.size());
    auto at = [&](pos_t i, pos_t lim) { return i >= 0 && i + len <= lim && s.compare(i, len, pat) == 0; };
    std::vector<pos_t> hits;
    size_t asked = 0;
    auto take = [&](pos_t i) {
        if (answers.empty() || answers[asked++] == 'y') hits.push_back(i);
    };
    if (!backward) {
        for (pos_t i = first; i <= last;) {
            if (!at(i, size)) {
                ++i;
                continue;
            }
            take(i);
            if (!global) break;
            i += std::max<pos_t>(len, 1);
        }
    } else {
        pos_t lim = size;
        for (pos_t p = first - 1; p >= 0;) {
            pos_t i = p;
            while (i >= 0 && !at(i, lim)) --i;
            if (i < 0) break;
            take(i);
            if (!global) break;
            lim = i;
            p = i - 1;
        }
        std::reverse(hits.begin(), hits.end());
    }
    Made m;
    pos_t from = 0;
    for (pos_t h : hits) {
        m.bytes += s.substr(static_cast<size_t>(from), static_cast<size_t>(h - from)) + repl;
        from = h + len;
    }
    m.bytes += s.substr(static_cast<size_t>(from));
    m.count = static_cast<pos_t>(hits.size());
    m.asked = asked;
    return m;
}

// An editor on the bytes with memmove on.
struct Session {
    Mox m;
    explicit Session(const std::string& bytes) {
        m.file("f", bytes);
        m.start({"f"}, ":set mm<CR>");
    }
};

// Seeded cases over bytes of a, b and NUL, literal patterns of one to three
// of them, replacements of none to four: the bytes, the count and the undo
// history (u, u, U, Ctrl-R) against the model.
TEST(SubstResize, LiteralPatternsAgainstTheModel) {
    uint32_t r = 2024;
    auto next = [&](uint32_t n) {
        r = r * 1103515245u + 12345u;
        return (r >> 16) % n;
    };
    const char alphabet[] = {'a', 'b', '\0'};
    auto word = [&](size_t lo, size_t hi) {
        std::string w;
        for (size_t n = lo + next(static_cast<uint32_t>(hi - lo + 1)); n > 0; --n) w += alphabet[next(3)];
        return w;
    };
    for (int round = 0; round < 150; ++round) {
        const std::string in = word(1, 24);
        const std::string pat = word(1, 3), repl = word(0, 4);
        const pos_t size = static_cast<pos_t>(in.size());
        pos_t first = next(static_cast<uint32_t>(size)), last = next(static_cast<uint32_t>(size));
        if (first > last) std::swap(first, last);
        const bool backward = next(2), global = next(3) != 0, confirm = next(4) == 0;
        std::string answers;
        if (confirm)
            for (int i = 0; i < 30; ++i) answers += "yn"[next(2)];
        const Made want = model(in, pat, repl, first, last, backward, global, answers);
        if (want.bytes.empty()) continue;  // an empty buffer has no page to compare
        const char d = backward ? '#' : '\\';
        const std::string cmd = ":" + std::to_string(first) + "," + std::to_string(last) + "s" + d + hex_of(pat) + d +
                                hex_of(repl) + d + (global ? "g" : "") + (confirm ? "c" : "") + "<CR>";
        SCOPED_TRACE("round " + std::to_string(round) + ": " + hex_of(in) + "  " + cmd + " " + answers);
        Session s(in);
        // Only the answers to the questions asked are typed: the others
        // would be keys of their own.
        s.m.keys(cmd + answers.substr(0, want.asked));
        ASSERT_TRUE(SameBytes(s.m.bytes(), want.bytes));
        EXPECT_EQ(repl_count, want.count);
        if (want.count == 0) continue;
        EXPECT_EQ(hist_invariant(), nullptr);
        s.m.keys("u");
        EXPECT_TRUE(SameBytes(s.m.bytes(), in)) << "u";
        s.m.keys("u");
        EXPECT_TRUE(SameBytes(s.m.bytes(), want.bytes)) << "u u";
        s.m.keys("U");
        EXPECT_TRUE(SameBytes(s.m.bytes(), in)) << "U";
        s.m.keys("<C-r>");
        EXPECT_TRUE(SameBytes(s.m.bytes(), want.bytes)) << "Ctrl-R";
        EXPECT_EQ(filesize, static_cast<pos_t>(want.bytes.size()));
    }
}

// The forms one by one, through the command line: the bytes, the count
// and where the cursor ends (on the last replacement made), then u and u.
TEST(SubstResize, EachFormInsertsOrRemovesBytes) {
    struct {
        const char* name;
        std::string in;
        const char* cmd;
        std::string out;
        pos_t count;
        pos_t cursor;
    } cases[] = {
        {"growing", "xaaxa", ":%s/a/BBB/g", "xBBBBBBxBBB", 3, 8},
        {"shrinking", "abcabcab", ":%s/abc/Z/g", "ZZab", 2, 1},
        {"empty replacement", "abcabc", ":%s/b//g", "acac", 2, 3},
        {"every NUL byte deleted", std::string("\0a\0b\0\0c\0", 8), ":%s\\00\\\\g", "abc", 5, 2},
        {"adjacent matches", "aaaaa", ":%s/aa/b/g", "bba", 2, 1},
        {"at the start and the end", "ab--ab", ":%s/ab/XYZ/g", "XYZ--XYZ", 2, 5},
        {"single", "abab", ":%s/ab/X/", "Xab", 1, 0},
        {"only matches starting in the range", "ababab", ":2,3s/ab/X/g", "abXab", 1, 2},
        {"a match running past the range", "ababab", ":1,2s/ba/QQQ/g", "aQQQbab", 1, 1},
        {"backward from before the range", "ab-ab-ab", ":7,7s?ab?Z?g", "Z-Z-Z", 3, 0},
        {"backward, single", "ab-ab-ab", ":7s?ab?WXYZ?", "ab-ab-WXYZ", 1, 6},
        {"backward, hex, adjacent", "aaaaa", ":3,3s#61 61#42#g", "BBa", 2, 0},
        {"the whole file removed", "abab", ":%s/ab//g", "", 2, 0},
        {"a varying length: the longest match", "xaaayaz", ":%s/a*y/-/g", "x-az", 1, 1},
        {"matches of no length insert", "aaa", ":%s/b*/X/g", "XaXaXa", 3, 4},
        {"one of no length after a longer one", "aab", ":%s/a*/X/g", "XXb", 2, 1},
        {"removed, and of no length", "baaab", ":%s/a*//g", "bb", 3, 1},
        {"backward, of no length between", "aXaaX", ":4,4s?a*?-?g", "--Xa-X", 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(c.in);
        s.m.keys(std::string(c.cmd) + "<CR>");
        EXPECT_TRUE(SameBytes(s.m.bytes(), c.out));
        EXPECT_EQ(repl_count, c.count);
        if (c.count > 1) {
            EXPECT_EQ(s.m.message(), std::to_string(c.count) + " substitutions");
        }
        if (!c.out.empty()) {
            EXPECT_EQ(cursor_pos(), c.cursor);
        }
        EXPECT_EQ(edits, CHG_SUBST_RESIZE);
        s.m.keys("u");
        EXPECT_TRUE(SameBytes(s.m.bytes(), c.in)) << "u";
        s.m.keys("u");
        EXPECT_TRUE(SameBytes(s.m.bytes(), c.out)) << "u u";
    }
}

// With c each match is asked about in the bytes as they were: the answers
// y make the replacements, all at the end, as one change.
TEST(SubstResize, ConfirmedMatchesAreMadeTogether) {
    Session s("XaXbXcXd");
    std::string asked, meanwhile;
    pos_t at = -1;
    memcon::keys(":%s/X/YY/gc<CR>y");
    memcon::call([&] {
        asked = s.m.message();
        at = cursor_pos();
        meanwhile = s.m.bytes();
    });
    s.m.keys("nyn");
    EXPECT_EQ(asked, "Replace?");
    EXPECT_EQ(at, 2) << "the second match, where it was";
    EXPECT_EQ(meanwhile, "XaXbXcXd") << "nothing made while it asks";
    EXPECT_EQ(s.m.bytes(), "YYaXbYYcXd");
    EXPECT_EQ(s.m.message(), "2 substitutions");
    EXPECT_EQ(cursor_pos(), 5);
    s.m.keys("U");
    EXPECT_EQ(s.m.bytes(), "XaXbXcXd");
    s.m.keys("<C-r>");
    EXPECT_EQ(s.m.bytes(), "YYaXbYYcXd");
}

// Without memmove an empty replacement is still refused, and with memmove a
// replacement as long as every match is an overwrite, as without it.
TEST(SubstResize, OtherwiseTheOverwriteStays) {
    {
        Mox m;
        m.file("f", "abcabc");
        m.start({"f"}, ":%s/b//g<CR>");
        EXPECT_EQ(m.message(), "Removing bytes needs ':set memmove'");
        EXPECT_EQ(m.bytes(), "abcabc");
        m.keys(":%s/b/XY/g<CR>");
        EXPECT_EQ(m.bytes(), "aXYaXY") << "overwritten, the size kept";
    }
    Session s("abcabc");
    s.m.keys(":%s/bc/XY/g<CR>");
    EXPECT_EQ(s.m.bytes(), "aXYaXY");
    EXPECT_EQ(edits, CHG_SUBST);
}

// The door on its own: the bytes, the marks for the disk (from the first
// match to the end when the size changes, to the last replacement when it
// does not), the published shape, and the record.
TEST(SubstResize, TheDoorMarksAndPublishesFromTheFirstMatch) {
    struct {
        const char* name;
        const char* in;
        std::vector<std::pair<pos_t, pos_t>> matches;  // place, length
        const char* repl;
        const char* out;
        const char* marks;
        pos_t start, count;
    } cases[] = {
        {"growing", "0123456789", {{2, 1}, {5, 2}}, "abc", "01abc34abc789", "[2,13)", 2, 11},
        {"shrinking", "0123456789", {{1, 3}, {8, 1}}, "", "045679", "[1,6)", 1, 9},
        {"the same size in all", "0123456789", {{1, 2}, {6, 0}}, "x", "0x345x6789", "[1,7)", 1, 6},
        {"inserted at the end", "0123", {{4, 0}}, "ab", "0123ab", "[4,6)", 4, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mox m;
        m.file("f", c.in);
        m.start({"f"});
        changes_clear();
        const pos_t before = filesize;
        const int64_t serial = change_last().serial;
        const pos_t w = static_cast<pos_t>(std::strlen(c.repl));
        ASSERT_TRUE(change_resize_start(reinterpret_cast<const uint8_t*>(c.repl), w, false));
        for (auto [at, len] : c.matches) ASSERT_EQ(change_resize_match(at, len), CH_DONE);
        EXPECT_EQ(change_last().serial, serial) << "nothing made while collecting";
        pos_t last_at = -1;
        ASSERT_EQ(change_resize_end(&last_at), CH_DONE);
        EXPECT_EQ(m.bytes(), c.out);
        std::string marks;
        for (const ByteRange& b : changed_ranges(MAXPOS))
            marks += "[" + std::to_string(b.pos) + "," + std::to_string(b.pos + b.len) + ")";
        EXPECT_EQ(marks, c.marks);
        const ChangeShape& sh = change_last();
        EXPECT_EQ(sh.kind, CHG_SUBST_RESIZE);
        EXPECT_EQ(sh.start, c.start);
        EXPECT_EQ(sh.count, c.count);
        EXPECT_EQ(sh.before, before);
        EXPECT_EQ(sh.after, filesize);
        EXPECT_EQ(edits, CHG_SUBST_RESIZE);
        EXPECT_EQ(undo_start, c.start);
        EXPECT_EQ(undo_bytes_kept(), static_cast<pos_t>(undo_subst.old.size()));
        const ChangeUndone u = change_undo(edits);
        EXPECT_EQ(m.bytes(), c.in) << "taken back";
        EXPECT_EQ(u.target, c.start);
        change_undo(edits);
        EXPECT_EQ(m.bytes(), c.out) << "made again";
    }
}

// A backward plan comes from the highest match down; what the search met
// last is the lowest, where the cursor goes.
TEST(SubstResize, TheDoorTurnsABackwardPlanRound) {
    Mox m;
    m.file("f", "a1bb2ccc3");
    m.start({"f"});
    ASSERT_TRUE(change_resize_start(reinterpret_cast<const uint8_t*>("<>"), 2, true));
    for (auto [at, len] : std::vector<std::pair<pos_t, pos_t>>{{5, 3}, {2, 2}, {0, 1}})
        ASSERT_EQ(change_resize_match(at, len), CH_DONE);
    pos_t last_at = -1;
    ASSERT_EQ(change_resize_end(&last_at), CH_DONE);
    EXPECT_EQ(m.bytes(), "<>1<>2<>3");
    EXPECT_EQ(last_at, 0);
    change_undo(edits);
    EXPECT_EQ(m.bytes(), "a1bb2ccc3");
}

// A device's size is fixed: a substitution that could change it is refused
// before it searches, and nothing changes; one of the matches' own length
// is made.
TEST(SubstResize, ADeviceRefusesIt) {
    for (const char* cmd : {":%s/a/bb/g<CR>", ":%s/a//<CR>", ":%s/a*/b/g<CR>", ":%s/zz/b/g<CR>"}) {
        SCOPED_TRACE(cmd);
        Session s("abcabc");
        fixed_device = DeviceBuffer{true, 0, "/dev/sdz"};
        s.m.keys(cmd);
        EXPECT_EQ(s.m.message(), "\"/dev/sdz\" is a device - its size cannot change");
        EXPECT_EQ(s.m.bytes(), "abcabc");
        EXPECT_EQ(edits, CHG_NONE);
        EXPECT_EQ(undo_count, 0);
    }
    Session s("abcabc");
    fixed_device = DeviceBuffer{true, 0, "/dev/sdz"};
    s.m.keys(":%s/a/X/g<CR>");
    EXPECT_EQ(s.m.bytes(), "XbcXbc");
}

// The memory guard asks for the record's memory as the matches come, and
// for the bytes the move writes at the end.  With no memory left, a heap
// buffer stops at the match whose record would not fit, the matches before
// it made (one u takes them back); a mapped one, whose every page the move
// would copy, is refused at the end, nothing changed.
TEST(SubstResize, TheMemoryGuardStopsOrRefusesIt) {
    const std::string original(2 << 20, 'a');
    Session s(original);
    io.mem_available = [] { return int64_t{0}; };
    io.cgroup_room = nullptr;
    io.rlimit_room = nullptr;
    s.m.keys(":%s/a/bb/g<CR>");
    if (buf_mapped()) {
        EXPECT_EQ(s.m.message(), "Out of memory");
        EXPECT_TRUE(SameBytes(s.m.bytes(), original));
        EXPECT_EQ(edits, CHG_NONE);
        return;
    }
    EXPECT_EQ(s.m.message(), "No buffer space available");
    const pos_t made = repl_count;
    EXPECT_GT(made, 0);
    EXPECT_LT(made, static_cast<pos_t>(original.size()));
    EXPECT_TRUE(SameBytes(s.m.bytes(), std::string(2 * static_cast<size_t>(made), 'b') +
                                           original.substr(static_cast<size_t>(made))));
    s.m.keys("u");
    EXPECT_TRUE(SameBytes(s.m.bytes(), original));
}

// The changed bytes the history keeps (drawn under showchanges): the
// replacements, the bytes between them moved with them; nothing once taken
// back; after a write and u, the bytes the matches were put back as.
TEST(SubstResize, TheChangedBytesFollowTheMoves) {
    auto ranges = [] {
        std::string s;
        for (const ByteRange& b : hist_changes().r)
            s += "[" + std::to_string(b.pos) + "," + std::to_string(b.pos + b.len) + ")";
        return s;
    };
    Session s("a-a--a");
    s.m.keys(":%s/a/XY/g<CR>");
    ASSERT_EQ(s.m.bytes(), "XY-XY--XY");
    EXPECT_EQ(ranges(), "[0,2)[3,5)[7,9)");
    s.m.keys("u");
    EXPECT_EQ(ranges(), "");
    s.m.keys("u");
    EXPECT_EQ(ranges(), "[0,2)[3,5)[7,9)");
    s.m.keys(":w<CR>");
    EXPECT_EQ(ranges(), "");
    s.m.keys("U");
    ASSERT_EQ(s.m.bytes(), "a-a--a");
    EXPECT_EQ(ranges(), "[0,1)[2,3)[5,6)");
    s.m.keys("<C-r>");
    EXPECT_EQ(ranges(), "");
    s.m.keys(":%s/-//g<CR>");
    ASSERT_EQ(s.m.bytes(), "XYXYXY");
    EXPECT_EQ(ranges(), "") << "removed bytes leave nothing to show";
}

// Past CHANGE_RANGES_MAX replacements the nearest merge: every replaced
// byte stays changed, and the set stays within its size.
TEST(SubstResize, ManyChangedBytesMerge) {
    std::string in;
    for (int i = 0; i < 12000; ++i) in += i % 5 ? "a-" : "a---";
    Session s(in);
    s.m.keys(":%s/a/XYZ/g<CR>");
    ASSERT_EQ(repl_count, 12000);
    const std::string out = s.m.bytes();
    const RangeSet& set = hist_changes();
    EXPECT_LE(set.r.size(), CHANGE_RANGES_MAX);
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] != '-') {
            ASSERT_TRUE(set.has(static_cast<pos_t>(i))) << i;
        }
    }
    s.m.keys(":w<CR>U");
    ASSERT_TRUE(SameBytes(s.m.bytes(), in));
    const RangeSet& back = hist_changes();
    EXPECT_LE(back.r.size(), CHANGE_RANGES_MAX);
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == 'a') {
            ASSERT_TRUE(back.has(static_cast<pos_t>(i))) << i;
        }
    }
}

// The interrupt key at the question ends the substitution: the matches
// answered y are made, as one change that one u takes back.
TEST(SubstResize, AnInterruptAtTheQuestionMakesThoseAnswered) {
    Session s("XaXbXcXdXe");
    s.m.keys(":0,$s/X/YY/gc<CR>yny<C-c>");
    EXPECT_EQ(s.m.bytes(), "YYaXbYYcXdXe");
    EXPECT_EQ(s.m.message(), "Interrupted");
    s.m.keys("u");
    EXPECT_EQ(s.m.bytes(), "XaXbXcXdXe");
    s.m.keys("u");
    EXPECT_EQ(s.m.bytes(), "YYaXbYYcXdXe");
}

// The interrupt key inside a long search between two matches: those before
// it are made, the page drawn with them.
TEST(SubstResize, AnInterruptInASearchMakesTheMatchesBefore) {
    std::string in(4 << 20, '.');
    in[100] = in[200] = in[3 << 20] = 'X';
    Session s(in);
    memcon::raise_interrupt_after(3);
    s.m.keys(":0,$s/X/<>/g<CR>");
    EXPECT_EQ(s.m.message(), "Interrupted");
    std::string want = in;
    want.replace(200, 1, "<>");
    want.replace(100, 1, "<>");
    EXPECT_TRUE(SameBytes(s.m.bytes(), want));
    EXPECT_EQ(s.m.row(1).substr(0, 15), "00000000  2E 2E") << "the page drawn";
    s.m.keys("u");
    EXPECT_TRUE(SameBytes(s.m.bytes(), in));
}

} // namespace
