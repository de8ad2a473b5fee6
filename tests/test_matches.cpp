// The match under the cursor after a search: drawn reversed over its whole
// length in both areas (across a row boundary, at the end of the buffer, on
// the visible part of a page), cleared by the next key; the count on the
// message line with the wrap notices; :g/pat/n; the count's budget on a
// large mapped file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

// 40 bytes in three rows of 16 (the last of 8): "xyz" at 14 (over the first
// row boundary), at 22 and at 37 (the last three bytes).
std::string fixture() {
    std::string s(40, '-');
    for (int at : {14, 22, 37}) s.replace(static_cast<size_t>(at), 3, "xyz");
    return s;
}

// The attributes of data row r (1-based): one letter per byte for the hex
// area (the attribute of its first digit; its second digit and the blank
// before the next byte agree, checked separately) and one per character.
std::string hex_attrs(const Mox& m, int r) {
    std::string s;
    for (int i = 0; i < 16; ++i) s += m.attr(11 + 3 * i, r);
    return s;
}
std::string text_attrs(const Mox& m, int r) {
    std::string s;
    for (int i = 0; i < 16; ++i) s += m.attr(59 + i, r);
    return s;
}
// 'r' for the bytes [from, to] of a row, 'n' elsewhere.
std::string marked(int from, int to) {
    std::string s;
    for (int i = 0; i < 16; ++i) s += (i >= from && i <= to) ? 'r' : 'n';
    return s;
}

// A sparse file of size bytes with `data` at each of the positions.
void make_sparse(const std::string& path, int64_t size, std::initializer_list<int64_t> at, const std::string& data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    for (int64_t p : at)
        ASSERT_EQ(::pwrite(fd, data.data(), data.size(), p), static_cast<ssize_t>(data.size()));
    ::close(fd);
}

} // namespace

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

// Rows 1..3 of the fixture: which bytes are reversed after the keys.
TEST(Matches, TheMatchIsReversedInBothAreas) {
    struct Case {
        const char* keys;
        std::string row1, row2, row3;  // the marks of the bytes of each row
    } cases[] = {
        // Over the row boundary: 14 15 on the first row, 16 on the second.
        {"/xyz<CR>", marked(14, 15), marked(0, 0), marked(-1, -1)},
        {"\\78 79 7A<CR>", marked(14, 15), marked(0, 0), marked(-1, -1)},  // a hex search
        {"/xyz<CR>n", marked(-1, -1), marked(6, 8), marked(-1, -1)},
        {"G?xyz<CR>n", marked(-1, -1), marked(6, 8), marked(-1, -1)},
        {"/xyz<CR>nn", marked(-1, -1), marked(-1, -1), marked(5, 7)},  // at the end of the buffer
        {"/y*z<CR>", marked(15, 15), marked(0, 0), marked(-1, -1)},    // a greedy element: its run
        {"/y.*z<CR>", marked(15, 15), marked(0, 0), marked(-1, -1)},   // shortest first
        {"/-*<CR>", marked(1, 13), marked(-1, -1), marked(-1, -1)},     // from the cursor's next byte
        {"/q*<CR>", marked(1, 1), marked(-1, -1), marked(-1, -1)},      // no bytes: the byte it is on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        m.file("f", fixture());
        m.start({"f"}, c.keys);
        EXPECT_TRUE(match_shown());
        EXPECT_EQ(hex_attrs(m, 1), c.row1);
        EXPECT_EQ(hex_attrs(m, 2), c.row2);
        EXPECT_EQ(hex_attrs(m, 3), c.row3);
        EXPECT_EQ(text_attrs(m, 1), c.row1);
        EXPECT_EQ(text_attrs(m, 2), c.row2);
        EXPECT_EQ(text_attrs(m, 3), c.row3);
        EXPECT_EQ(m.bytes(), fixture());
    }
}

TEST(Matches, TheHexCellsOfAMatchAreReversedWithTheBlanksBetweenThem) {
    Mox m;
    m.file("f", fixture());
    m.start({"f"}, "/xyz<CR>n");  // bytes 6 7 8 of row 2
    const int first = 11 + 3 * 6;
    for (int col = first; col < first + 8; ++col) EXPECT_EQ(m.attr(col, 2), 'r') << col;
    EXPECT_EQ(m.attr(first - 1, 2), 'n') << "the blank before the match";
    EXPECT_EQ(m.attr(first + 8, 2), 'n') << "the blank after it";
    EXPECT_EQ(m.row(2).substr(10, 48), "7A 2D 2D 2D 2D 2D 78 79 7A 2D 2D 2D 2D 2D 2D 2D ")
        << "the characters are unchanged";
}

// The next key, whatever it is, draws the rows plain again.
TEST(Matches, TheNextKeyClearsIt) {
    for (const char* next : {"l", "<Esc>", "j", "x"}) {
        SCOPED_TRACE(next);
        Mox m;
        m.file("f", fixture());
        m.start({"f"}, "/xyz<CR>");
        ASSERT_EQ(text_attrs(m, 1), marked(14, 15));
        m.keys(next);
        EXPECT_FALSE(match_shown());
        for (int r = 1; r <= 3; ++r) {
            EXPECT_EQ(hex_attrs(m, r), marked(-1, -1)) << r;
            EXPECT_EQ(text_attrs(m, r), marked(-1, -1)) << r;
        }
    }
}

// A match that goes on past the page: its visible part is drawn, and the
// rows below the page are not touched.
TEST(Matches, AMatchPastThePageShowsItsVisiblePart) {
    Mox m(80, 5);  // four data rows
    std::string bytes(16 * 8, '-');
    bytes.replace(58, 40, std::string(40, 'k'));  // 58..97
    m.file("f", bytes);
    m.start({"f"}, "/kk*<CR>");
    ASSERT_EQ(pagepos, 16) << "the page is centred on the match: rows 16 to 79";
    EXPECT_EQ(text_attrs(m, 1), marked(-1, -1));
    EXPECT_EQ(text_attrs(m, 3), marked(10, 15));
    EXPECT_EQ(text_attrs(m, 4), marked(0, 15));
    EXPECT_EQ(hex_attrs(m, 4), marked(0, 15));
    EXPECT_EQ(m.row(5).find("match 1 of 40 "), 0u) << m.row(5);  // each start of a run of k
    EXPECT_EQ(m.attr(1, 5), 'n') << "the message line is not drawn over";
}

// ---------------------------------------------------------------------------
// The count on the message line
// ---------------------------------------------------------------------------

TEST(Matches, TheMessageLineCountsTheMatches) {
    struct Case {
        const char* keys;
        const char* message;
    } cases[] = {
        {"/xyz<CR>", "match 1 of 3"},
        {"/xyz<CR>n", "/  match 2 of 3"},  // after the key n and N echo
        {"/xyz<CR>nn", "/  match 3 of 3"},
        // The wrap notice keeps its place; the count joins it where the
        // line has room beside the position display (terse, wider screens).
        {"/xyz<CR>nnn", "Search wrapped around BOTTOM of buffer"},
        {"?xyz<CR>", "Search wrapped around TOP of buffer"},
        {"/xyz<CR>N", "Search wrapped around TOP of buffer"},
        {"G?xyz<CR>", "match 3 of 3"},
        {"G?xyz<CR>n", "?  match 2 of 3"},
        {"G?xyz<CR>N", "Search wrapped around BOTTOM of buffer"},
        {":set terse<CR>/xyz<CR>nnn", "Search wrapped BOTTOM  match 1 of 3"},
        {"/y<CR>", "match 1 of 3"},
        {"/--<CR>", "match 2 of 28"},         // overlapping matches count each; 0 is the first
        {"/nope<CR>", "Pattern not found"},   // the error stands alone
        {"/xyz<CR>/nope<CR>", "Pattern not found"},
        {":set terse nowrapscan<CR>/xyz<CR>nnn", "No match to BOTTOM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        m.file("f", fixture());
        m.start({"f"}, c.keys);
        EXPECT_EQ(m.message(), c.message);
    }
}

TEST(Matches, OnAWideScreenTheCountFollowsTheWrapNotice) {
    Mox m(120, 25);
    m.file("f", fixture());
    m.start({"f"}, "/xyz<CR>nnn");
    EXPECT_EQ(m.message(), "Search wrapped around BOTTOM of buffer  match 1 of 3");
    m.keys("N");
    EXPECT_EQ(m.message(), "Search wrapped around TOP of buffer  match 3 of 3");
}

// One match, found again from itself after a wrap.
TEST(Matches, TheOnlyMatchWrapsToItself) {
    Mox m;
    m.file("f", "--abc--");
    m.start({"f"}, ":set terse<CR>/abc<CR>n");
    EXPECT_EQ(m.message(), "Search wrapped BOTTOM  match 1 of 1");
    EXPECT_EQ(text_attrs(m, 1), marked(2, 4));
}

// The count's budget: past it the total has a "+", and a match beyond what
// was counted gets no count.
TEST(Matches, TheCountStopsAtItsBudget) {
    struct Case {
        const char* keys;
        const char* message;
    } cases[] = {
        {"/xyz<CR>", "match 1 of 1+"},  // counted: 14 only
        {"/xyz<CR>n", "/"},             // 22 lies beyond the budget: no count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        m.file("f", fixture());
        count_budget_bytes = 20;
        m.start({"f"}, c.keys);
        EXPECT_EQ(m.message(), c.message);
        EXPECT_TRUE(match_shown()) << "the match is drawn all the same";
    }
}

// On a mapped file of 100 MiB the count after a search covers only its
// budget: the first match says "+", one beyond the budget has no count, and
// :g/pat/n counts them all.
TEST(Matches, ALargeMappedFileIsCountedWithinTheBudget) {
    Mox m;
    const int64_t size = int64_t{100} << 20;
    make_sparse("big", size, {10, int64_t{90} << 20}, "data");
    m.start({"big"});
    ASSERT_TRUE(buf_mapped());
    m.keys("/data<CR>");
    EXPECT_EQ(m.message(), "match 1 of 1+");
    m.keys("n");
    EXPECT_EQ(m.message(), "/") << "no count: the key's echo alone";
    EXPECT_TRUE(match_shown());
    m.keys(":g/data/n<CR>");
    EXPECT_EQ(m.message(), "2 matches");
    ::unlink("big");
}

// ---------------------------------------------------------------------------
// The count after the screen
// ---------------------------------------------------------------------------

// A match at every byte: 3 MiB of zeros, counted across several stretches
// of the scan.
const int64_t DENSE = int64_t{3} << 20;

// The page, the match and the search's own message are on the screen
// before the count begins (the first look for a waiting key comes just
// before it); the count follows on the message line.
TEST(MatchCount, ThePageIsShownBeforeTheCount) {
    struct Case {
        const char* keys;
        const char* before;  // the message line when the count begins
        const char* after;
    } cases[] = {
        {"/xyz<CR>", "/xyz", "match 1 of 3"},
        {"/xyz<CR>n", "/", "/  match 2 of 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        m.file("f", fixture());
        m.start({"f"});
        std::string seen, attrs;
        memcon::at_look(memcon::key_looks() + (std::string(c.keys).back() == 'n' ? 2 : 1), [&] {
            seen = m.message();
            attrs = text_attrs(m, 2);
        });
        m.keys(c.keys);
        EXPECT_EQ(seen, c.before);
        EXPECT_EQ(attrs, std::string(c.keys).back() == 'n' ? marked(6, 8) : marked(0, 0));
        EXPECT_EQ(m.message(), c.after);
    }
}

// A key waiting when the count would begin, or typed while it runs, gives
// it up at once: the message stays as the search left it, and the key is
// read and carried out.
TEST(MatchCount, AWaitingKeyGivesTheCountUp) {
    const std::string zeros(static_cast<size_t>(DENSE), '\0');
    {
        SCOPED_TRACE("no key: every byte counted");
        Mox m;
        m.file("z", zeros);
        m.start({"z"}, "\\00<CR>");
        EXPECT_EQ(m.message(), "match 2 of " + std::to_string(DENSE));
    }
    {
        SCOPED_TRACE("a key already queued");
        Mox m;
        m.file("z", zeros);
        m.start({"z"}, "\\00<CR>l");
        EXPECT_EQ(m.message(), "\\00");
        EXPECT_EQ(current, 2);
    }
    {
        SCOPED_TRACE("a key typed while the count runs");
        Mox m;
        m.file("z", zeros);
        m.start({"z"});
        const int first = memcon::key_looks() + 1;  // the look before the count
        memcon::at_look(first + 1, [] { memcon::keys("l"); });
        m.keys("\\00<CR>");
        EXPECT_EQ(m.message(), "\\00");
        EXPECT_EQ(current, 2) << "the key was read once";
        EXPECT_EQ(memcon::key_looks(), first + 1) << "no look after the one that saw the key";
    }
    {
        SCOPED_TRACE("the interrupt key while the count runs: given up, nothing interrupted");
        Mox m;
        m.file("z", zeros);
        m.start({"z"});
        memcon::at_look(memcon::key_looks() + 2, [] { memcon::raise_interrupt(); });
        m.keys("\\00<CR>");
        EXPECT_EQ(m.message(), "\\00");
        EXPECT_EQ(current, 1);
    }
}

// Dense matches within the budget of bytes: "+" after the total, and the
// cursor's match past the budget has no count.
TEST(MatchCount, DenseMatchesStopAtTheBudget) {
    Mox m;
    m.file("z", std::string(static_cast<size_t>(DENSE), '\0'));
    count_budget_bytes = 20;
    m.start({"z"}, "\\00<CR>");
    EXPECT_EQ(m.message(), "match 2 of 20+");
    m.keys("40G\\00<CR>");
    EXPECT_EQ(m.message(), "\\00");
}

// ---------------------------------------------------------------------------
// :g/pat/n
// ---------------------------------------------------------------------------

TEST(Matches, GlobalWithNCountsTheMatchesOfItsRange) {
    struct Case {
        const char* keys;
        const char* message;
        pos_t count;  // repl_count after it
    } cases[] = {
        {":g/xyz/n<CR>", "3 matches", 3},
        {":g/--/n<CR>", "28 matches", 28},
        {":15,$g/xyz/n<CR>", "2 matches", 2},
        {":15,36g/xyz/n<CR>", "1 match", 1},
        {":g/nope/n<CR>", "Pattern not found", 0},
        {"/xyz<CR>:g//n<CR>", "3 matches", 3},  // the last pattern
        {":g\\78 79\\n<CR>", "3 matches", 3},    // a hex pattern
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        m.file("f", fixture());
        m.start({"f"}, c.keys);
        EXPECT_EQ(m.message(), c.message);
        EXPECT_EQ(repl_count, c.count);
        EXPECT_EQ(current, c.keys[0] == '/' ? 14 : 0) << "the cursor stays";
        EXPECT_EQ(m.bytes(), fixture());
    }
}

// Without the flag, or with another one, :g still lists the rows.
TEST(Matches, GlobalWithoutNStillLists) {
    Mox m;
    m.file("f", fixture());
    m.start({"f"}, ":g/xyz/<CR>");
    EXPECT_NE(m.screen().find("[Hit return to continue]"), std::string::npos) << m.screen();
}

// The count of :g/pat/n is stopped by the interrupt key.
TEST(Matches, GlobalCountIsInterruptible) {
    Mox m;
    const int64_t size = int64_t{100} << 20;
    make_sparse("big", size, {10}, "data");
    m.start({"big"});
    memcon::raise_interrupt_after(2);
    m.keys(":g/d/n<CR>");
    EXPECT_EQ(m.message(), "Interrupted");
    ::unlink("big");
}
