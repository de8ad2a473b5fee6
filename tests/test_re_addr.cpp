// Command addresses: calc_addr with every base address, offsets, the offset
// option, the messages, and address patterns feeding n.
#include <string>

#include "harness.h"

namespace {

using mox::NOPOS;
using mox::pos_t;

// 0x2000 bytes with abc at 0x100, 0x400 and 0x1800.
std::string fixture() {
    std::string b(0x2000, '.');
    // Each replace swaps three dots for three letters, so the size stays 0x2000 and the last
    // position is 0x1FFF.
    for (size_t at : {0x100u, 0x400u, 0x1800u}) b.replace(at, 3, "abc");
    return b;
}

// Gives each test its own file and three distinct positions for the symbolic addresses: 0x40 for
// ".", 0x222 for "'m" and 0x333 for "''". A result therefore shows which base was used. No other
// mark is set here, which the "'a" failure cases rely on.
struct ReAddr : ::testing::Test {
    Mox m;
    void SetUp() override {
        m.file("f", fixture());
        m.start({"f"});
        mox::current = 0x40;
        mox::markbuf['m' - 'a'] = 0x222;
        mox::last_motion = 0x333;
    }
};

// One call of calc_addr. def is the base when the text names none: "+5" gives 5 from 0 but last +
// 5 from last, past the end of the file, as results are not limited to it. rest is the text left
// unread, after any blanks: "7 w" leaves "w".
struct Case {
    const char* text;
    pos_t def;
    pos_t want;
    const char* rest;
    int counted;   // 1 when an address was read
};

template <size_t N>
void check(const Case (&cases)[N], int32_t offset) {
    mox::params[mox::P_OFFSET].value = offset;
    for (const Case& c : cases) {
        const char* t = c.text;
        // Cleared for each row, so that the 0 expected for "w" cannot be hidden by a 1 left from
        // the row before.
        mox::addr_flag = 0;
        pos_t got = mox::calc_addr(&t, c.def);
        EXPECT_EQ(got, c.want) << c.text << " with offset " << offset;
        EXPECT_STREQ(t, c.rest) << c.text;
        EXPECT_EQ(mox::addr_flag, c.counted) << c.text;
        // Working out an address must not move the cursor, even when a pattern was searched for.
        EXPECT_EQ(mox::current, 0x40) << c.text;
    }
}

TEST_F(ReAddr, WithOffsetZero) {
    const pos_t last = 0x1FFF;
    // Sums are limited at each step: "$+0x3fffffffffffffff" stops at MAXPOS, so taking the same
    // number off again gives 0, not last.
    const Case cases[] = {
        {"100", 0, 100, "", 1},
        {"0100", 0, 256, "", 1},
        {"0x100", 0, 256, "", 1},
        {"0X1f", 0, 31, "", 1},
        {"01F", 0, 31, "", 1},
        {"0", 0, 0, "", 1},
        {".", 0, 0x40, "", 1},
        {".+16", 0, 0x50, "", 1},
        {".-010", 0, 0x30, "", 1},
        {". + 2 - 1 ", 0, 0x41, "", 1},
        {".+1+1+1", 0, 0x43, "", 1},
        {"^", last, 0, "", 1},
        {"$", 0, last, "", 1},
        {"$-0", 0, last, "", 1},
        {"$-", 0, last, "", 1},
        {"+5", 0, 5, "", 1},
        {"+5", last, last + 5, "", 1},
        {"-", last, last, "", 1},
        {"'m", 0, 0x222, "", 1},
        {"'m-1", 0, 0x221, "", 1},
        {"''", 0, 0x333, "", 1},
        {"/abc/", 0, 0x100, "", 1},
        {"/abc", 0, 0x100, "", 1},
        {"/abc/+2", 0, 0x102, "", 1},
        {"?abc?", 0, 0x1800, "", 1},
        {"?a\\?*bc?", 0, 0x1800, "", 1},
        {"\\61 62\\", 0, 0x100, "", 1},
        {"#61 62 63#", 0, 0x1800, "", 1},
        {"5,9", 0, 5, ",9", 1},
        {"7 w", 0, 7, "w", 1},
        {"w", 3, 3, "w", 0},
        {",5", last, last, ",5", 0},
        // Numbers past 32 bits are read whole; past the largest position
        // they saturate, each term of a sum on its own.
        {"99999999999", 0, 99999999999, "", 1},
        {"0x123456789", 0, 0x123456789, "", 1},
        {"$+0x7fffffff", 0, last + 0x7fffffff, "", 1},
        {"99999999999999999999", 0, mox::MAXPOS, "", 1},
        {"0x7fffffffffffffff+0x7fffffffffffffff+1", 0, mox::MAXPOS, "", 1},
        {"$+0x3fffffffffffffff-0x3fffffffffffffff", 0, 0, "", 1},
        {"0-0x7fffffffffffffff-0x7fffffffffffffff", 0, -mox::MAXPOS, "", 1},
    };
    check(cases, 0);
}

TEST_F(ReAddr, WithOffset0x1000) {
    // The offset applies to absolute numbers only.
    const Case cases[] = {
        {"01000", 0, 0, "", 1},
        {"0", 0, -4096, "", 1},
        {"0x1100", 0, 0x100, "", 1},
        {"4096", 0, 0, "", 1},
        {"4097+1", 0, 2, "", 1},
        {".", 0, 0x40, "", 1},
        {".+0100", 0, 0x140, "", 1},
        {"^+1", 0, 1, "", 1},
        {"$", 0, 0x1FFF, "", 1},
        {"'m", 0, 0x222, "", 1},
        {"/abc/", 0, 0x100, "", 1},
        {"+5", 0, 5, "", 1},
    };
    // With 0x1000 taken off, "4097+1" is 4097 - 4096 + 1 = 2, and a plain "0" becomes -4096: a
    // negative result still counts as an address.
    check(cases, 0x1000);
}

TEST_F(ReAddr, FailuresAndTheirMessages) {
    // The order matters: "//" must come before "/zzz/", because a pattern that compiles becomes
    // the previous expression even when it is not found. A search without a match fails with no
    // message.
    struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"'a", "Mark not defined"},
        {"'a+5", "Mark not defined"},
        {"'A", "Marks are ' and a-z"},
        {"'", "Marks are ' and a-z"},
        {"//", "No previous expression"},
        {"/zzz/", ""},
        {"#7a 7a#", ""},
        {"/[x/", "Missing ]"},
        {"\\4G\\", "Bad hex character in expression"},
    };
    for (auto& c : cases) {
        // Without this, a message from the row before would remain and spoil the rows that expect
        // an empty line.
        mox::clearstr();
        const char* t = c.text;
        EXPECT_EQ(mox::calc_addr(&t, 0), NOPOS) << c.text;
        EXPECT_EQ(m.msgline(), c.message) << c.text;
    }
}

TEST_F(ReAddr, PatternsFillTheSearchPatternButNotTheDirection) {
    mox::search_dir = 1;
    mox::search_key[0] = '?';
    const char* t = "?abc?";
    ASSERT_EQ(mox::calc_addr(&t, 0), 0x1800);
    EXPECT_EQ(mox::have_pattern, 1);
    EXPECT_EQ(mox::search_dir, 1);
    EXPECT_STREQ(mox::search_key, "?");
    // An empty pattern reuses it; a failed compilation keeps it.
    t = "/[/";
    EXPECT_EQ(mox::calc_addr(&t, 0), NOPOS);
    t = "//";
    // 0x100 shows that abc is still the pattern after "[" failed to compile.
    EXPECT_EQ(mox::calc_addr(&t, 0), 0x100);
    t = "?" "?-1"; // an empty backward pattern, then an offset
    EXPECT_EQ(mox::calc_addr(&t, 0), 0x17FF);
}

// The cursor plays no part in an address pattern, and n repeats it.
TEST(ReAddrKeys, AddressPatternThenN) {
    Mox m;
    m.file("f", fixture());
    // The cursor starts at 0x500, beyond the first two matches. A search from there would reach
    // 0x1800 first, so landing on 0x100 shows that the address search starts at the beginning of
    // the file.
    m.start({"f"}, "1280G:/abc/<CR>");
    EXPECT_EQ(mox::pagepos + mox::y * mox::Anzahl + mox::xpos(), 0x100);
    m.keys("n");
    EXPECT_EQ(mox::pagepos + mox::y * mox::Anzahl + mox::xpos(), 0x400);
    m.keys(":?abc?<CR>");
    EXPECT_EQ(mox::pagepos + mox::y * mox::Anzahl + mox::xpos(), 0x1800);
    // N goes back from 0x1800 to 0x400, so the "?" address before it has left n searching forward.
    m.keys("N");
    EXPECT_EQ(mox::pagepos + mox::y * mox::Anzahl + mox::xpos(), 0x400);
}

} // namespace
