// The matcher: bregexec's rules on small fixtures, case folding, the bounds
// of fsearch and rsearch, and the differential test of the fast searches and
// the count (fcount) against the plain walk of bregexec over every position.
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using mox::NOPOS;
using mox::pos_t;

// Replaces the file buffer by exactly these bytes (no room after them, so
// that a read past the content is caught by the sanitizer build).
void set_buffer(const std::string& bytes) {
    // The heap buffer gets exactly the content's length, and an empty string skips the copy, since
    // there is no byte to move.
    mox::buf_heap(static_cast<pos_t>(bytes.size()));
    if (!bytes.empty()) std::memcpy(mox::mem, bytes.data(), bytes.size());
    // All three sizes equal the length, so maxpos is one past the last byte: for "ab" it is 2, the
    // first position that offers no byte. Patterns compiled earlier are left alone.
    mox::memsize = mox::filesize = mox::maxpos = static_cast<int32_t>(bytes.size());
}

// Makes failure messages readable. The backslash is escaped too, so a printed \x41 cannot be
// confused with those four characters in the buffer. Reading through unsigned char keeps 0xFF at
// two digits instead of a sign-extended value.
std::string printable(const std::string& s) {
    std::string out;
    char b[8];
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '\\') out += static_cast<char>(c);
        else {
            std::snprintf(b, sizeof b, "\\x%02X", c);
            out += b;
        }
    }
    return out;
}

// Starts the harness on a one-byte file for every test; the tests then swap in their own content
// with set_buffer.
struct ReMatch : ::testing::Test {
    Mox m;
    void SetUp() override {
        m.file("f", "x");
        m.start({"f"});
    }
    // Positions 0..maxpos at which bregexec reports a match.
    static std::vector<pos_t> matches(const uint8_t* pat) {
        // The walk includes maxpos itself, because a pattern that can match nothing also matches
        // there: "a*" on "ba" gives 0, 1 and 2.
        std::vector<pos_t> v;
        for (pos_t p = 0; p <= mox::maxpos; ++p)
            if (mox::bregexec(p, pat)) v.push_back(p);
        return v;
    }
    // Compiles under the options in force at the call, so a test must set them first. The check is
    // EXPECT_EQ because the ASSERT macros can only be used in functions returning void.
    static std::vector<pos_t> text_matches(const char* pat, const std::string& bytes) {
        set_buffer(bytes);
        EXPECT_EQ(mox::ascii_comp(mox::search_pat, pat), 0) << pat;
        return matches(mox::search_pat);
    }
};

using P = std::vector<pos_t>;

// Each row lists every matching start. For "a*a" on "aaa" the repetition takes all the a's from
// any start and leaves none for the last element, so the list is empty. For "a.*b" on "ab-a--b-a",
// position 0 matches with nothing between, 3 reaches the b at 6, and 8 has no b after it. A
// negated class still needs a byte to test, so "b[^a]" fails on a final b.
TEST_F(ReMatch, RepetitionRules) {
    struct {
        const char* pat;
        const char* bytes;
        P at;
    } cases[] = {
        // Greedy repetitions never give a byte back.
        {"a*a", "aaa", {}},
        {"a*b", "xaab", {1, 2, 3}},
        {"[ab]*c", "abac", {0, 1, 2, 3}},
        {"[^x]*y", "aay", {}},
        {"[^x]*x", "abx", {0, 1, 2}},
        // The repeated any byte is shortest-first and reaches the end.
        {"a.*b", "ab-a--b-a", {0, 3}},
        {".*a", "bab", {0, 1}},
        {"a.*", "xa", {1}},
        {"a.*.*c", "a-c", {0}},
        // Nothing is read at or after the end of the content.
        {"ab", "xa", {}},
        {".", "ab", {0, 1}},
        {"a*", "ba", {0, 1, 2}},
        {".*", "ab", {0, 1, 2}},
        {"b[^a]", "xb", {}},
    };
    // With magic on, the unescaped ".", "*" and "[" in the table are special forms.
    mox::params[mox::P_MAGIC].value = 1;
    for (auto& c : cases) EXPECT_EQ(text_matches(c.pat, c.bytes), c.at) << c.pat << " on " << c.bytes;
}

// "x*" can match nothing, so it succeeds even at 5 in a two-byte buffer, and the searches return
// their own starting point without pulling it back into the content. "." needs a byte, so a
// backward search from 9 has to come down to 1.
TEST_F(ReMatch, PositionsAtOrAfterTheEndOfferNoByte) {
    set_buffer("ab");
    ASSERT_EQ(mox::ascii_comp(mox::search_pat, "x*"), 0);
    EXPECT_EQ(mox::bregexec(5, mox::search_pat), 1);
    EXPECT_EQ(mox::fsearch(4, 9, mox::search_pat), 4);
    EXPECT_EQ(mox::rsearch(9, 0, mox::search_pat), 9);
    ASSERT_EQ(mox::ascii_comp(mox::search_pat, "."), 0);
    EXPECT_EQ(mox::bregexec(2, mox::search_pat), 0);
    EXPECT_EQ(mox::fsearch(2, 9, mox::search_pat), NOPOS);
    EXPECT_EQ(mox::rsearch(9, 0, mox::search_pat), 1);
}

// The three words start at 0, 4 and 8. Folded text finds all of them, while the hex bytes 61 62
// match only the lower-case pair at 4, and the quoted "bc" skips the capitals at 1.
TEST_F(ReMatch, IgnorecaseFoldsTextPatternsOnly) {
    set_buffer("ABC abc Abc");
    mox::params[mox::P_IGNORECASE].value = 1;
    ASSERT_EQ(mox::ascii_comp(mox::search_pat, "abc"), 0);
    EXPECT_EQ(matches(mox::search_pat), (P{0, 4, 8}));
    ASSERT_EQ(mox::ascii_comp(mox::search_pat, "[a-b]c"), 0);
    EXPECT_EQ(matches(mox::search_pat), (P{1, 5, 9}));
    ASSERT_EQ(mox::hex_comp(mox::search_pat, "61 62"), 0);
    EXPECT_EQ(matches(mox::search_pat), (P{4}));
    ASSERT_EQ(mox::hex_comp(mox::search_pat, "\"bc\""), 0);
    EXPECT_EQ(matches(mox::search_pat), (P{5, 9}));
    mox::params[mox::P_IGNORECASE].value = 0;
    ASSERT_EQ(mox::ascii_comp(mox::search_pat, "abc"), 0);
    EXPECT_EQ(matches(mox::search_pat), (P{4}));
}

// A compiled pattern keeps the case rule it was compiled with: neither a
// later change of the option nor a compilation into the other buffer turns a
// lower-case search into one that finds nothing or only capitals.
TEST_F(ReMatch, ACompiledPatternKeepsItsCaseRule) {
    // The first pattern is compiled before the option is turned on, so finding 4 and not 0 shows
    // that the search still compares exactly.
    set_buffer("ABC abc");
    ASSERT_EQ(mox::ascii_comp(mox::search_pat, "abc"), 0);
    mox::params[mox::P_IGNORECASE].value = 1;
    EXPECT_EQ(mox::fsearch(0, 6, mox::search_pat), 4);
    EXPECT_EQ(mox::bregexec(4, mox::search_pat), 1);
    // Now the pattern is compiled with folding, which stores its letters as capitals. The hex
    // compilation that follows sets pattern_kind to 0; a matcher that took its case rule from that
    // global would compare the capitals exactly and miss the lower-case word at 4.
    ASSERT_EQ(mox::ascii_comp(mox::search_pat, "abc"), 0);
    ASSERT_EQ(mox::hex_comp(mox::subst_pat, "41"), 0);
    EXPECT_EQ(mox::pattern_kind, 0);
    EXPECT_EQ(mox::rsearch(6, 0, mox::search_pat), 4);
    EXPECT_EQ(mox::fsearch(1, 6, mox::search_pat), 4);
    mox::params[mox::P_IGNORECASE].value = 0;
    EXPECT_EQ(mox::fsearch(1, 6, mox::search_pat), 4);
    EXPECT_EQ(mox::fsearch(0, 6, mox::subst_pat), 0);
    // The hex pattern 41 stays exact although it was compiled with ignorecase on: it finds the A
    // at 0 but not the a at 4.
    EXPECT_EQ(mox::fsearch(1, 6, mox::subst_pat), NOPOS);
}

// The a's are at 1, 4 and 6. Both bounds belong to the range, so equal bounds test one position,
// and crossed bounds such as (5, 4) forward or (0, 1) backward are an empty range. A negative
// forward start counts as 0.
TEST_F(ReMatch, SearchBoundsAreInclusive) {
    set_buffer("xaxxaxa");
    ASSERT_EQ(mox::ascii_comp(mox::search_pat, "a"), 0);
    const uint8_t* p = mox::search_pat;
    EXPECT_EQ(mox::fsearch(1, 1, p), 1);
    EXPECT_EQ(mox::fsearch(2, 3, p), NOPOS);
    EXPECT_EQ(mox::fsearch(2, 4, p), 4);
    EXPECT_EQ(mox::fsearch(5, 4, p), NOPOS);
    EXPECT_EQ(mox::fsearch(-3, 0, p), NOPOS);
    EXPECT_EQ(mox::rsearch(6, 6, p), 6);
    EXPECT_EQ(mox::rsearch(5, 0, p), 4);
    EXPECT_EQ(mox::rsearch(3, 2, p), NOPOS);
    EXPECT_EQ(mox::rsearch(-1, 0, p), NOPOS);
    EXPECT_EQ(mox::rsearch(0, 1, p), NOPOS);
    // In an empty buffer the last byte position, maxpos - 1, is -1, so callers can arrive with
    // that bound. The pointer p remains valid because set_buffer does not touch search_pat.
    set_buffer("");
    EXPECT_EQ(mox::fsearch(0, -1, p), NOPOS);
    EXPECT_EQ(mox::fsearch(0, 0, p), NOPOS);
    EXPECT_EQ(mox::rsearch(-1, 0, p), NOPOS);
}

// ---------------------------------------------------------------------------
// The differential test
// ---------------------------------------------------------------------------

struct Gen {
    // The sequence of mt19937 is fixed by the standard, and draws are taken by plain remainder, so
    // a seed gives the same rounds on every run and a failure can be repeated. The argument of
    // pick must be above zero.
    std::mt19937 rng;
    explicit Gen(unsigned seed) : rng(seed) {}
    int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
    bool chance(int percent) { return pick(100) < percent; }

    // Keeps each of ten characters with even odds. Buffer and pattern are drawn from the same
    // small set, so matches are frequent. The zero byte is appended separately because a C literal
    // would end at it, and the fallback "ab" keeps pick from dividing by zero.
    std::string alphabet() {
        static const std::string all = std::string("abcABx \n", 8) + std::string(1, '\0') + "\xff";
        std::string a;
        for (char c : all)
            if (chance(50)) a += c;
        if (a.empty()) a = "ab";
        return a;
    }
    std::string buffer(const std::string& alpha, int n) {
        std::string b;
        for (int i = 0; i < n; ++i) b += alpha[pick(static_cast<int>(alpha.size()))];
        return b;
    }
    // A text character as a pattern would write it.
    std::string text_char(char c) {
        // The pattern is handed over as a C string, so a zero byte has to be spelled as an escape
        // or it would cut the pattern short.
        switch (c) {
        case '\0': return "\\0";
        case '\n': return "\\n";
        case '[': case '.': case '*': case '\\': return std::string("\\") + c;
        default: return std::string(1, c);
        }
    }
    // Escapes have no meaning inside a class, so a zero byte cannot be written there; "]" would
    // close the class and "-" would form a range. All three become "a".
    std::string class_member(const std::string& alpha) {
        char c = alpha[pick(static_cast<int>(alpha.size()))];
        return c == '\0' || c == ']' || c == '-' ? "a" : std::string(1, c);
    }
    std::string text_pattern(const std::string& alpha, int max_any) {
        std::string p;
        int anys = 0;
        const int items = 1 + pick(6);
        for (int i = 0; i < items; ++i) {
            const int kind = pick(10);
            if (kind < 5) {
                p += text_char(alpha[pick(static_cast<int>(alpha.size()))]);
            } else if (kind < 7) {
                if (anys < max_any && chance(50)) {
                    p += ".*";
                    ++anys;
                    // Skips the optional star below, since a star after a repeated element
                    // compiles as a literal star, as in "a**".
                    continue;
                }
                p += ".";
            } else {
                p += '[';
                if (chance(40)) p += '^';
                const int n = 1 + pick(3);
                for (int k = 0; k < n; ++k) {
                    p += class_member(alpha);
                    // The bounds come in either order. A descending range keeps just its first
                    // bound: "[c-a]" holds only c.
                    if (chance(20)) p += "-" + class_member(alpha);
                }
                p += ']';
            }
            if (chance(25)) p += '*';
        }
        return p;
    }
    std::string hex_byte(const std::string& alpha) {
        char b[4];
        // Without the unsigned cast, 0xFF would print as ffffffff on platforms with signed char
        // and be cut to fit b.
        std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(alpha[pick(static_cast<int>(alpha.size()))]));
        return b;
    }
    std::string hex_pattern(const std::string& alpha, int max_any) {
        std::string p;
        int anys = 0;
        const int items = 1 + pick(6);
        for (int i = 0; i < items; ++i) {
            // The blank goes before an item and not after the last one, because trailing blanks
            // are an error after anything but a plain hex byte.
            if (!p.empty()) p += ' ';
            const int kind = pick(10);
            if (kind < 5) {
                p += hex_byte(alpha);
                if (chance(20)) p += '*';
            } else if (kind < 7) {
                if (anys < max_any && chance(50)) {
                    p += ".*";
                    ++anys;
                } else {
                    p += '.';
                }
            } else if (kind < 8) {
                p += '"';
                for (int k = 1 + pick(3); k > 0; --k) {
                    char c = alpha[pick(static_cast<int>(alpha.size()))];
                    // A quote would close the text item early and a zero byte would end the C
                    // string, so both are replaced.
                    p += c == '"' || c == '\0' ? 'a' : c;
                }
                p += '"';
            } else {
                p += '[';
                if (chance(40)) p += '^';
                for (int k = 1 + pick(3); k > 0; --k) {
                    p += hex_byte(alpha) + ' ';
                    // A blank may stand before the "-" but not after it: "[1 -3 ]" is a range,
                    // "[1- 3]" an error.
                    if (chance(20)) p += "-" + hex_byte(alpha) + ' ';
                }
                p += ']';
                if (chance(25)) p += '*';
            }
        }
        return p;
    }
};

// Compares fsearch, rsearch and fcount with the walk of bregexec for every start
// position and a spread of end positions.  Returns false at the first
// difference, after reporting it.
bool compare_all(const std::string& what, const std::string& bytes, Gen& g) {
    const pos_t n = mox::maxpos;
    // The tables reach four positions past the end, so searches that start or stop beyond the
    // content have a reference too.
    const pos_t top = n + 4;
    // The nearest match at or after, and at or before, every position.
    std::vector<pos_t> next(static_cast<size_t>(top) + 2, NOPOS), prev(static_cast<size_t>(top) + 1, NOPOS);
    // Filled from the top down, with the extra last entry staying NOPOS. For "a" on "xaxa", next
    // begins 1, 1, 3, 3, NOPOS and prev begins NOPOS, 1, 1, 3, 3. Afterwards next[q] == q means a
    // match at q, so bregexec runs once a position.
    for (pos_t q = top; q >= 0; --q) next[q] = mox::bregexec(q, mox::search_pat) ? q : next[q + 1];
    for (pos_t q = 0; q <= top; ++q) prev[q] = next[q] == q ? q : q > 0 ? prev[q - 1] : NOPOS;
    // The matches before every position.
    std::vector<pos_t> before(static_cast<size_t>(top) + 2, 0);
    // Running totals make any count a subtraction. For "a" on "xaxa", before begins 0, 0, 1, 1, 2,
    // so the range 1 to 3 holds before[4] - before[1] = 2 matches.
    for (pos_t q = 0; q <= top; ++q) before[q + 1] = before[q] + (next[q] == q ? 1 : 0);
    // Returns false in every case, so a caller can report and leave in one statement.
    auto fail = [&](const char* fn, pos_t a, pos_t b, pos_t want, pos_t got) {
        ADD_FAILURE() << fn << "(" << a << ", " << b << ") of " << what << " on \"" << printable(bytes)
                      << "\": expected " << want << ", got " << got;
        return false;
    };
    for (pos_t p = -1; p <= n + 2; ++p) {
        // In turn: the last byte, a bound past the end, a random stretch of up to 19 positions,
        // and an empty range.
        pos_t lasts[] = {n - 1, n + 2, p + g.pick(20), p - 1};
        for (pos_t last : lasts) {
            // Keeps later lookups within the tables.
            last = std::min(last, top);
            pos_t want = next[std::max<pos_t>(p, 0)];
            if (want > last) want = NOPOS;
            pos_t got = mox::fsearch(p, last, mox::search_pat);
            if (got != want) return fail("fsearch", p, last, want, got);
        }
        // fcount over the same ranges, and the number of the match at a
        // position around p.
        for (pos_t last : lasts) {
            // The loop variable is a copy, so the clamp made in the loop above has to be repeated.
            last = std::min(last, top);
            const pos_t from = std::max<pos_t>(p, 0);
            // The test for an empty range also keeps a negative last from indexing the table.
            const pos_t want = last < from ? 0 : before[last + 1] - before[from];
            // Lands between p - 2 and p + 5, so it may fall outside the range or on no match; the
            // expected number is then 0. Matches are numbered from 1 within the range.
            const pos_t at = p + g.pick(8) - 2;
            const pos_t want_index =
                at >= from && at <= last && next[at] == at ? before[at + 1] - before[from] : 0;
            // A value that no expected number equals, so the check fails if fcount leaves the
            // index unwritten, even where 0 is wanted.
            pos_t index = -7;
            const pos_t got = mox::fcount(p, last, mox::search_pat, at, &index, nullptr);
            if (got != want) return fail("fcount", p, last, want, got);
            if (index != want_index) return fail("fcount's index at", at, last, want_index, index);
        }
        // The floors are the start of the content, a random position, p alone, and an empty range.
        pos_t floors[] = {0, g.pick(static_cast<int>(n) + 1), p, p + 1};
        for (pos_t last : floors) {
            pos_t want = p < 0 ? NOPOS : prev[std::min(p, top)];
            if (want != NOPOS && want < std::max<pos_t>(last, 0)) want = NOPOS;
            pos_t got = mox::rsearch(p, last, mox::search_pat);
            if (got != want) return fail("rsearch", p, last, want, got);
        }
    }
    return true;
}

// The same fixture under its own suite name, so the differential tests can be selected separately.
struct ReDiff : ReMatch {};

TEST_F(ReDiff, RandomPatternsOnRandomBuffers) {
    Gen g(20260101);
    int failures = 0;
    // Stops after three failing rounds to keep the output short.
    for (int round = 0; round < 1500 && failures < 3; ++round) {
        const std::string alpha = g.alphabet();
        // Mostly short buffers; some long enough for the vector scans, with
        // at most one repeated any byte so that the reference stays quick.
        const bool big = g.chance(15);
        // The short length can be 0, so empty buffers are covered as well.
        const int n = big ? 300 + g.pick(1500) : g.pick(120);
        const int max_any = big ? 1 : 2;
        const std::string bytes = g.buffer(alpha, n);
        set_buffer(bytes);
        // Must be set before compiling, because the pattern keeps the case rule in force at that
        // moment.
        mox::params[mox::P_IGNORECASE].value = g.chance(30);
        std::string what;
        int err;
        if (g.chance(60)) {
            const std::string pat = g.text_pattern(alpha, max_any);
            what = "text /" + printable(pat) + "/";
            err = mox::ascii_comp(mox::search_pat, pat.c_str());
        } else {
            const std::string pat = g.hex_pattern(alpha, max_any);
            what = "hex \\" + pat + "\\";
            err = mox::hex_comp(mox::search_pat, pat.c_str());
        }
        if (mox::params[mox::P_IGNORECASE].value) what += " with ignorecase";
        // A class holds at most 254 members and lists a range's lower bound twice, so a hex range
        // from 00 to ff would need 257. Such rounds are skipped; any other error fails the test.
        if (err && m.msgline() == "Pattern too long") continue; // a wide random range
        ASSERT_EQ(err, 0) << what;
        if (!compare_all(what, bytes, g)) ++failures;
    }
}

// Literal runs long enough for memmem and the two-anchor scan, planted in
// random bytes, also with ignorecase and with a class among them.
TEST_F(ReDiff, PlantedLiteralRuns) {
    Gen g(77);
    int failures = 0;
    const char* pats[] = {"needle", "ne.dle", "n[aeiou]edle", "[Nn]eedle", "nee*dle", "ne.*le", "e[^x]dl"};
    for (int round = 0; round < 200 && failures < 3; ++round) {
        // The filler uses the letters of the patterns, which produces many near misses and partial
        // runs.
        std::string bytes = g.buffer("neodlxNE", 200 + g.pick(600));
        for (int k = g.pick(4); k > 0; --k) {
            const std::string plant = g.chance(50) ? "needle" : "NeEdLe";
            // Replaces six bytes with six, so the length stays fixed, and the largest position
            // drawn still leaves room for the whole word. "NeEdLe" matches the plain "needle"
            // pattern only when folding is on.
            bytes.replace(static_cast<size_t>(g.pick(static_cast<int>(bytes.size() - 6))), 6, plant);
        }
        set_buffer(bytes);
        mox::params[mox::P_IGNORECASE].value = g.chance(50);
        const char* pat = pats[g.pick(7)];
        ASSERT_EQ(mox::ascii_comp(mox::search_pat, pat), 0);
        std::string what = std::string("text /") + pat + "/" +
                           (mox::params[mox::P_IGNORECASE].value ? " with ignorecase" : "");
        if (!compare_all(what, bytes, g)) ++failures;
    }
}

// A buffer larger than the stretch a search covers between two looks at the
// interrupt key, with matches planted on both sides of those boundaries.
TEST_F(ReDiff, LargeBufferAcrossScanWindows) {
    Gen g(5);
    const pos_t w = 1 << 20;
    std::string bytes(static_cast<size_t>(3 * w + 40), '\0');
    for (auto& c : bytes) c = static_cast<char>(g.pick(256));
    // The plants sit around multiples of w: one starts exactly on w, one fills the six bytes just
    // before 2w, and one starts a byte past 2w. The last ends one byte short of the end of the
    // buffer.
    const pos_t at[] = {7, w - 3, w, 2 * w - 6, 2 * w + 1, 3 * w + 33};
    for (pos_t p : at) bytes.replace(static_cast<size_t>(p), 6, "needle");
    set_buffer(bytes);
    // The short class pattern also matches by chance in the random bytes, roughly 96 times in
    // three million positions, so stepping is tested on many hits besides the plants.
    struct {
        const char* pat;
        bool hex, ic;
    } cases[] = {
        {"needle", false, false}, {"NEEDLE", false, true}, {"n[e]ed.e", false, false},
        {"6e 65 65 64", true, false}, {"[6e 4e] 65", true, false},
    };
    for (auto& c : cases) {
        mox::params[mox::P_IGNORECASE].value = c.ic;
        ASSERT_EQ(c.hex ? mox::hex_comp(mox::search_pat, c.pat) : mox::ascii_comp(mox::search_pat, c.pat), 0);
        std::vector<pos_t> ref;
        for (pos_t q = 0; q < mox::maxpos; ++q)
            if (mox::bregexec(q, mox::search_pat)) ref.push_back(q);
        // Without a reference match the comparisons below would pass on empty lists.
        ASSERT_FALSE(ref.empty()) << c.pat;
        // Every match found by stepping forward, then backward.
        std::vector<pos_t> fwd, bwd;
        // Steps by one position rather than by the length of the match, so overlapping matches
        // count, as in the reference. After a match on the last byte the range is empty and the
        // loop ends.
        for (pos_t q = mox::fsearch(0, mox::maxpos - 1, mox::search_pat); q != NOPOS;
             q = mox::fsearch(q + 1, mox::maxpos - 1, mox::search_pat))
            fwd.push_back(q);
        // After a match at 0 the next start is -1, which rsearch answers with NOPOS. Hits arrive
        // in descending order, so each is inserted at the front to line up with ref.
        for (pos_t q = mox::rsearch(mox::maxpos - 1, 0, mox::search_pat); q != NOPOS;
             q = mox::rsearch(q - 1, 0, mox::search_pat))
            bwd.insert(bwd.begin(), q);
        EXPECT_EQ(fwd, ref) << c.pat;
        EXPECT_EQ(bwd, ref) << c.pat;
    }
}

} // namespace
