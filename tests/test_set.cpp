// Tests of the option table and the set command: the rows and their names,
// the words of the set command and their refusals, the immediate effects of
// columns, window, offset and color, and the listing with its pauses.
#include <gtest/gtest.h>

#include <cstring>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

// An editor started on a small file, its keys used up, ready for direct calls.
struct Started {
    // The editor lives as long as this object. A test keeps it in scope while it calls doset or
    // docmdline, which work on the global option table and on this screen.
    Mox m;
    // The file has to exist before start opens it. The default six bytes fill part of one row, so
    // tests can expect "00000000  48" on row 1 and "~" on row 2.
    explicit Started(const std::string& bytes = "Hello\n", std::vector<std::string> args = {"a"}) {
        m.file("a", bytes);
        m.start(args);
    }
};

// Gives the index of a row by its full name, or -1 if there is none. Short names are not looked
// at, so row_of("cm") is -1.
int row_of(const char* fullname) {
    // The table has no count of its own here: a row with an empty full name ends the walk.
    for (int r = 0; params[r].fullname[0]; ++r)
        if (std::strcmp(params[r].fullname, fullname) == 0) return r;
    return -1;
}

} // namespace

// ---------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------

TEST(SetTable, RowsInOrderWithTheirStartContents) {
    // Since start is not called, term still has its empty text; start-up fills it in.
    Mox m;  // a fresh editor: the table as reset_state leaves it
    struct Row {
        const char* full;
        const char* shortname;
        int kind;
        int32_t value;
        const char* text;
    };
    // The order matters, as each entry is compared with the table row of the same index. The 25 of
    // window is the height of the default screen.
    const Row want[] = {
        {"autowrite", "aw", OPT_TOGGLE, 0, ""},  {"columns", "cm", OPT_NUMBER, 16, ""},
        {"errorbells", "eb", OPT_TOGGLE, 0, ""}, {"ignorecase", "ic", OPT_TOGGLE, 0, ""},
        {"magic", "ma", OPT_TOGGLE, 1, ""},      {"memmove", "mm", OPT_TOGGLE, 0, ""},
        {"offset", "of", OPT_NUMBER, 0, ""},     {"readonly", "ro", OPT_TOGGLE, 0, ""},
        {"scroll", "scroll", OPT_NUMBER, 12, ""}, {"showmode", "mo", OPT_TOGGLE, 1, ""},
        {"term", "term", OPT_TEXT, 0, ""},       {"terse", "terse", OPT_TOGGLE, 0, ""},
        {"unixstyle", "us", OPT_TOGGLE, 0, ""},  {"window", "window", OPT_NUMBER, 25, ""},
        {"wordlength", "wl", OPT_NUMBER, 4, ""}, {"wrapscan", "ws", OPT_TOGGLE, 1, ""},
        {"color", "co", OPT_NUMBER, 7, ""},      {"undolevels", "ul", OPT_NUMBER, 1000, ""},
        {"inspect", "in", OPT_TOGGLE, 0, ""},    {"endian", "endian", OPT_TEXT, 0, "little"},
        {"group", "group", OPT_NUMBER, 1, ""},   {"swap", "sw", OPT_TOGGLE, 0, ""},
        {"charset", "charset", OPT_TEXT, 0, "ascii"},
        {"showchanges", "sc", OPT_TOGGLE, 1, ""}, {"classes", "cl", OPT_TOGGLE, 0, ""},
        {"mirror", "mi", OPT_TOGGLE, 1, ""},     {"diffalign", "da", OPT_TEXT, 0, "shift"},
    };
    int r = 0;
    for (; params[r].fullname[0]; ++r) {
        // Checked before want[r] is read: a table without its end row, or with a row too many,
        // would otherwise lead the loop past the 27 entries.
        ASSERT_LT(r, 27) << "the walk did not stop after the 27 rows";
        SCOPED_TRACE(want[r].full);
        EXPECT_STREQ(params[r].fullname, want[r].full);
        EXPECT_STREQ(params[r].shortname, want[r].shortname);
        // The whole flags word is compared, so a row that already carries OPT_CHANGED fails as
        // well as one of the wrong kind.
        EXPECT_EQ(params[r].flags, want[r].kind) << "one kind bit, not changed";
        EXPECT_EQ(params[r].value, want[r].value);
        EXPECT_EQ(params[r].text, want[r].text);
    }
    // After the walk r is the index of the end row, so P_END must equal the number of real
    // options, 27. A new option needs a row in want and a new limit above.
    EXPECT_EQ(r, P_END);
    EXPECT_STREQ(params[P_END].shortname, "");
    EXPECT_EQ(params[P_END].flags, 0);
    // The named places agree with the rows.
    EXPECT_EQ(row_of("columns"), P_COLUMNS);
    EXPECT_EQ(row_of("readonly"), P_READONLY);
    EXPECT_EQ(row_of("term"), P_TERM);
    EXPECT_EQ(row_of("window"), P_WINDOW);
    EXPECT_EQ(row_of("color"), P_COLOR);
}

TEST(SetTable, ResetRestoresValuesTextsAndFlags) {
    Mox m;
    // Each value written here differs from the one the row starts with, so a reset that skips a
    // value, a text or the flags shows up below.
    params[P_MAGIC].value = 0;
    params[P_MAGIC].flags |= OPT_CHANGED;
    params[P_TERM].text = "vt100";
    params[P_WINDOW].value = 10;
    set_reset();
    EXPECT_EQ(params[P_MAGIC].value, 1);
    // Equality with the bare kind bit proves two things: OPT_CHANGED is gone and the kind has
    // survived the reset.
    EXPECT_EQ(params[P_MAGIC].flags, OPT_TOGGLE);
    EXPECT_EQ(params[P_TERM].text, "");
    EXPECT_EQ(params[P_WINDOW].value, 25);
}

// Every full and short name reaches its own row: the query shows that row.
TEST(SetTable, EveryNameQueriesItsOwnRow) {
    Started s;
    for (int r = 0; params[r].fullname[0]; ++r) {
        const Option& o = params[r];
        // The expected line puts every name in the seventh column: a switched-off toggle uses two
        // of the six leading places for "no", the other rows leave them blank.
        char want[300];
        if (o.flags & OPT_TOGGLE)
            std::snprintf(want, sizeof want, "    %s%s", o.value ? "  " : "no", o.fullname);
        else if (o.flags & OPT_TEXT)
            std::snprintf(want, sizeof want, "      %s=%s", o.fullname, o.text.c_str());
        else
            std::snprintf(want, sizeof want, "      %s=%ld", o.fullname, static_cast<long>(o.value));
        // Rows such as scroll and term have the same short and full name and are just asked twice.
        for (const char* nm : {o.fullname, o.shortname}) {
            std::string word = std::string(nm) + "?";
            SCOPED_TRACE(word);
            EXPECT_EQ(doset(word.c_str()), 0);
            EXPECT_EQ(s.m.msgline(), want);
        }
    }
}

// Every on/off row is switched by both of its names, and only that row.
TEST(SetTable, EveryToggleIsSwitchedByBothNames) {
    Started s;
    for (int r = 0; params[r].fullname[0]; ++r) {
        if (!(params[r].flags & OPT_TOGGLE)) continue;
        for (const char* nm : {params[r].fullname, params[r].shortname}) {
            SCOPED_TRACE(nm);
            // Off comes first so that the switch to on is a real change even for rows that start
            // at 1, such as magic.
            std::string off = std::string("no") + nm;
            EXPECT_EQ(doset(off.c_str()), 0);
            EXPECT_EQ(params[r].value, 0);
            EXPECT_EQ(doset(nm), 0);
            EXPECT_EQ(params[r].value, 1);
            // The flag records that the option was set, not that its value differs: magic goes 1,
            // 0, 1 and still counts as changed.
            EXPECT_TRUE(params[r].flags & OPT_CHANGED);
        }
    }
    EXPECT_FALSE(params[P_COLUMNS].flags & OPT_CHANGED);
    EXPECT_FALSE(params[P_WINDOW].flags & OPT_CHANGED);
}

// ---------------------------------------------------------------------------
// Set words
// ---------------------------------------------------------------------------

struct WordCase {
    const char* word;
    // 0 when the word is carried out or is a query, 1 when it is refused. It is not compared for
    // messages of 50 characters or more, because doset then never returns.
    int result;
    const char* message;  // the message line afterwards; null: not looked at
    int row;              // the row that must change (-1: none)
    int32_t value;        // its value afterwards
};

// Googletest prints a parameter through this operator, so a failing case names its word instead of
// dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const WordCase& c) { return os << "word \"" << c.word << "\""; }

// Every case runs as a test of its own with a new Started, so no word sees what an earlier one has
// set.
class SetWord : public ::testing::TestWithParam<WordCase> {};

TEST_P(SetWord, CarriesOutOrRefuses) {
    const WordCase& c = GetParam();
    Started s;
    // A full copy, taken after start-up, so that changes start-up makes to the table are not
    // blamed on the word.
    std::array<Option, P_END + 1> before = params;
    // A message of 50 characters or more (maxx - 25 on 80 columns) moves up
    // a line and waits at the prompt, where these keyless runs stop.
    if (c.message && std::strlen(c.message) >= 50) {
        // The exception comes out of the wait for a key and leaves the screen as it was at the
        // prompt: the message on row maxy, the prompt on the line below.
        EXPECT_THROW(doset(c.word), memcon::OutOfKeys);
        EXPECT_EQ(s.m.row(maxy), c.message);
        EXPECT_EQ(s.m.msgline(), "[Hit return to continue]");
    } else {
        EXPECT_EQ(doset(c.word), c.result);
        if (c.message) {
            EXPECT_EQ(s.m.msgline(), c.message);
        }
    }
    // A row of -1 matches no index, so for refusals and queries the whole table must keep its
    // values and flags.
    for (int r = 0; r < P_END; ++r) {
        SCOPED_TRACE(params[r].fullname);
        if (r == c.row) {
            EXPECT_EQ(params[r].value, c.value);
            // Setting an option to the value it already has marks it too: "co=7" and "window=25"
            // change no value but must set the flag.
            EXPECT_TRUE(params[r].flags & OPT_CHANGED);
        } else {
            EXPECT_EQ(params[r].value, before[r].value);
            EXPECT_EQ(params[r].flags, before[r].flags);
        }
    }
}

// Exactly 50 characters, so it just reaches the limit and waits at the prompt; the other two texts
// are shorter and stay on the message line.
const char* const no_such = "No such option - `set all' gives all option values";
const char* const no_term = "Can't change type of terminal from within mox";
const char* const bad_bool = "Invalid set of boolean parameter";

// Numbers with a leading 0 are hexadecimal, so of=0100 gives 256 and of=100 gives 100. Reading
// stops at the first unfit character (12abc gives 12), no digits give 0, and too large a number
// ends at INT32_MAX. Limits differ by option: columns=99 is cut to 17, the widest row that fits 80
// columns, while window=26 is refused. A short name followed by other letters still finds its row,
// as cm5 does columns.
INSTANTIATE_TEST_SUITE_P(Words, SetWord, ::testing::Values(
    WordCase{"ic", 0, nullptr, P_IGNORECASE, 1},
    WordCase{"icase", 0, nullptr, P_IGNORECASE, 1},
    WordCase{"ignorecase", 0, nullptr, P_IGNORECASE, 1},
    WordCase{"noic?", 0, "    noignorecase", -1, 0},
    WordCase{"nomagic", 0, nullptr, P_MAGIC, 0},
    WordCase{"noma?", 0, "      magic", -1, 0},
    WordCase{"co=7", 0, nullptr, P_COLOR, 7},
    WordCase{"terse", 0, nullptr, P_TERSE, 1},
    WordCase{"term", 1, no_term, -1, 0},
    WordCase{"term=x", 1, no_term, -1, 0},
    WordCase{"noterm", 1, no_term, -1, 0},
    WordCase{"of=0100", 0, nullptr, P_OFFSET, 256},
    WordCase{"of=100", 0, nullptr, P_OFFSET, 100},
    WordCase{"of=0x1F", 0, nullptr, P_OFFSET, 31},
    WordCase{"of=0X1f", 0, nullptr, P_OFFSET, 31},
    WordCase{"of=junk", 0, nullptr, P_OFFSET, 0},
    WordCase{"of=-16", 0, nullptr, P_OFFSET, -16},
    WordCase{"of=12abc", 0, nullptr, P_OFFSET, 12},
    WordCase{"of=", 0, nullptr, P_OFFSET, 0},
    WordCase{"offset=99999999999", 0, nullptr, P_OFFSET, INT32_MAX},
    WordCase{"scroll=5", 0, nullptr, P_SCROLL, 5},
    WordCase{"columns=99", 0, nullptr, P_COLUMNS, 17},
    WordCase{"columns", 1, "Option columns is not a toggle", -1, 0},
    WordCase{"cm5", 1, "Option columns is not a toggle", -1, 0},
    WordCase{"nowl=3", 1, "Option wordlength is not a toggle", -1, 0},
    WordCase{"wrapscan=1", 1, bad_bool, -1, 0},
    WordCase{"noic=0", 1, bad_bool, -1, 0},
    WordCase{"xyz", 1, no_such, -1, 0},
    WordCase{"no", 1, no_such, -1, 0},
    WordCase{"allx", 1, no_such, -1, 0},
    WordCase{"", 1, no_such, -1, 0},
    WordCase{"wl=6", 0, nullptr, P_WORDLENGTH, 6},
    WordCase{"wl=1", 0, nullptr, P_WORDLENGTH, 1},
    WordCase{"wl=0", 1, "Out of range - wordlength must be at least 1", -1, 0},
    WordCase{"wl=-3", 1, "Out of range - wordlength must be at least 1", -1, 0},
    WordCase{"cm=1", 0, nullptr, P_COLUMNS, 1},
    WordCase{"cm=0", 1, "Out of range - columns must be 1 to 17", -1, 0},
    WordCase{"cm=junk", 1, "Out of range - columns must be 1 to 17", -1, 0},
    WordCase{"window=2", 0, nullptr, P_WINDOW, 2},
    WordCase{"window=25", 0, nullptr, P_WINDOW, 25},
    WordCase{"window=1", 1, "Out of range - window must be 2 to 25", -1, 0},
    WordCase{"window=26", 1, "Out of range - window must be 2 to 25", -1, 0}));

// The query of a changed value needs the change; "co=7" must not touch columns
// whatever their values, and the term row shows its text.
TEST(SetWords, QueriesShowTheCurrentValue) {
    Started s;
    ASSERT_EQ(doset("ic"), 0);
    EXPECT_EQ(doset("noic?"), 0);
    EXPECT_EQ(s.m.msgline(), "      ignorecase");
    EXPECT_EQ(params[P_IGNORECASE].value, 1) << "a query changes nothing";
    // Written straight into the table because doset refuses every attempt to set term.
    params[P_TERM].text = "xterm";
    EXPECT_EQ(doset("term?"), 0);
    EXPECT_EQ(s.m.msgline(), "      term=xterm");
    // The number ends at the question mark, as it does at any other character that is not a digit,
    // so this sets 30 instead of asking.
    EXPECT_EQ(doset("co=30?"), 0) << "the query sign only counts right after the name";
    EXPECT_EQ(params[P_COLOR].value, 30);
    // "co" is also how columns begins, and columns stands earlier in the table, so a search by
    // leading letters alone would hit the wrong row.
    EXPECT_EQ(params[P_COLUMNS].value, 16);
}

TEST(SetWords, TerseShortensTheRefusals) {
    Started s;
    ASSERT_EQ(doset("terse"), 0);
    // The short text stays below the 50 characters that cause a wait, so doset returns here
    // without a key.
    EXPECT_EQ(doset("xyz"), 1);
    EXPECT_EQ(s.m.msgline(), "No such option");
    EXPECT_EQ(doset("wl=0"), 1);
    EXPECT_EQ(s.m.msgline(), "Out of range");
}

// The words of one set command are carried out in turn up to the first one
// refused; the words before it stay in force, the words after it are not read.
TEST(SetWords, SetCommandCarriesOutEveryWord) {
    Started s;
    docmdline("set ic nomagic wl=6");
    EXPECT_EQ(params[P_IGNORECASE].value, 1);
    EXPECT_EQ(params[P_MAGIC].value, 0);
    EXPECT_EQ(params[P_WORDLENGTH].value, 6);
}

TEST(SetWords, SetCommandStopsAtAnUnknownWord) {
    Started s;
    // Queued before the call, since docmdline itself stops at the prompt and would run out of
    // keys.
    memcon::keys("<CR>");  // for the prompt after the long message
    docmdline("set ic xyz wl=6");
    EXPECT_EQ(params[P_IGNORECASE].value, 1);
    EXPECT_EQ(params[P_WORDLENGTH].value, 4);
    // Only the prompt after the refusal takes the key; had the word been passed over in silence,
    // one key would still be pending.
    EXPECT_EQ(memcon::pending(), 0u) << "the refusal was shown";
}

TEST(SetWords, SetCommandStopsAtTheFirstRefusedWord) {
    Started s;
    // This refusal has 32 characters and causes no prompt, so no key is queued.
    docmdline("set ic ws=1 wl=6");
    EXPECT_EQ(params[P_IGNORECASE].value, 1);
    EXPECT_EQ(params[P_WORDLENGTH].value, 4);
    // Only the length of the message is compared; whatever else stands further right on the line
    // does not matter.
    EXPECT_EQ(s.m.msgline().substr(0, 32), bad_bool);
}

// ---------------------------------------------------------------------------
// Immediate effects
// ---------------------------------------------------------------------------

TEST(SetEffects, ColumnsRebuildsTheGeometryAndSendsTheCursorHome) {
    Mox m;
    std::string bytes;
    for (int i = 0; i < 40; ++i) bytes.push_back(static_cast<char>('A' + i % 26));
    m.file("a", bytes);
    // The keys first move the cursor to byte 18, off the top row and the first column, so that its
    // return home can be seen.
    m.start({"a"}, "jll:set cm=8<CR>");
    EXPECT_EQ(Anzahl, 8);
    EXPECT_EQ(Anzahl3, 24);
    // A row takes 4 columns per byte plus 11: 4 * 8 + 11 = 43 here, and 75 with the usual 16
    // bytes.
    EXPECT_EQ(maxx, 43);
    EXPECT_EQ(status, 15);
    // 23 rows of 8 bytes, one row fewer than the 24 that stand above the message line.
    EXPECT_EQ(screen, 8 * 23);
    EXPECT_EQ(y, 0) << "the queued H put the cursor on the top row";
    EXPECT_EQ(x, AnzAdd);
    // The 40 bytes fill five rows exactly, so the end of the file falls on a sixth row that has an
    // address and no bytes.
    EXPECT_SCREEN(m, R"(
00000000  41 42 43 44 45 46 47 48 ABCDEFGH|
00000008  49 4A 4B 4C 4D 4E 4F 50 IJKLMNOP|
00000010  51 52 53 54 55 56 57 58 QRSTUVWX|
00000018  59 5A 41 42 43 44 45 46 YZABCDEF|
00000020  47 48 49 4A 4B 4C 4D 4E GHIJKLMN|
00000028|
~|)");
}

TEST(SetEffects, ColumnsAtTheLargestWidth) {
    Started s;
    ASSERT_EQ(doset("cm=17"), 0);
    // 4 * 17 + 11 = 79 is the last width that fits; 18 bytes would need 83 columns.
    EXPECT_EQ(maxx, 79);
    EXPECT_EQ(status, 51);
    // 10 columns of address, 3 for each of the 17 byte places, used or not, and the 6 bytes of the
    // file as text.
    EXPECT_EQ(s.m.row(1).size(), 10u + 17 * 3 + 6) << "the row ends after the last text byte";
}

TEST(SetEffects, WindowLeavesFewerDataRowsAndKeepsTheCursorByte) {
    Mox m;
    m.file("a", std::string(1000, 'x'));
    m.start({"a"}, "20j");
    // The cursor is in the first column, so this is its byte: row 20 of the first page, 20 * 16 =
    // 320, or 0x140.
    pos_t byte = pagepos + y * Anzahl;
    ASSERT_EQ(doset("window=10"), 0);
    EXPECT_EQ(maxy, 9);
    EXPECT_EQ(y, 8) << "the cursor row is the last data row";
    EXPECT_EQ(pagepos + y * Anzahl, byte) << "on the same byte";
    // Nine data rows are left and byte 320 goes on the last, so the page starts 8 rows before it:
    // 320 - 128 = 192, or 0xC0.
    EXPECT_EQ(m.row(1).substr(0, 8), "000000C0");
    EXPECT_EQ(m.row(9).substr(0, 8), "00000140");
    EXPECT_EQ(m.row(10), "") << "the message line";
    EXPECT_EQ(m.row(11), "") << "rows below the message line are cleared";
    EXPECT_EQ(m.row(24), "");
}

TEST(SetEffects, OffsetShowsInTheAddressColumn) {
    Started s;
    ASSERT_EQ(doset("of=0100"), 0);
    EXPECT_EQ(s.m.row(1).substr(0, 10), "00000100  ");
    EXPECT_EQ(s.m.row(2), "~");
}

TEST(SetEffects, ColorRecoloursTheWholeScreen) {
    Started s;
    ASSERT_EQ(doset("co=01E"), 0);  // yellow on blue, shown as brown on blue
    // A data row, a "~" row and the message line, each also at columns without text: the colour
    // must reach blank cells too.
    for (int row : {1, 2, 25}) {
        for (int col : {1, 11, 80}) {
            SCOPED_TRACE(testing::Message() << "col " << col << " row " << row);
            // con_cell counts from 0 where row and attr of the harness count from 1. Of 0x1E the
            // low digit 14 gives foreground 14 - 8 = 6 and the high digit gives background 1.
            EXPECT_EQ(con_cell(col - 1, row - 1).fg, 6);
            EXPECT_EQ(con_cell(col - 1, row - 1).bg, 1);
        }
    }
    EXPECT_EQ(s.m.row(1).substr(0, 12), "00000000  48") << "the rows are drawn again";
}

// ---------------------------------------------------------------------------
// The listing
// ---------------------------------------------------------------------------

namespace {
// The listing of every option right after a start on 80 x 25 with the
// window set to 10 (term shows the terminal name start-up copied).
std::vector<std::string> listing_with_window_10() {
    // Holds the first 17 rows of the table, autowrite to color, which fill the first two pages;
    // the later options are not in it. Build it after start, as the text of term is read from the
    // table at the call.
    return {
        "    noautowrite", "      columns=16", "    noerrorbells", "    noignorecase",
        "      magic",     "    nomemmove",     "      offset=0",   "    noreadonly",
        "      scroll=12", "      showmode",   "      term=" + params[P_TERM].text,
        "    noterse",     "    nounixstyle",  "      window=10",  "      wordlength=4",
        "      wrapscan",  "      color=7",
    };
}
const char* const prompt = "[Hit return to continue]";

// Runs showparms until it returns (true) or waits for a key that is not there.
bool list_until_keys_run_out(int all, const std::string& keys) {
    memcon::keys(keys);
    try {
        // With all set every option is listed, with 0 only those marked OPT_CHANGED.
        showparms(all);
    } catch (memcon::OutOfKeys&) {
        // The listing is left in the middle of its wait, so the screen still shows the page and
        // prompt it stopped at, which is what the tests then read.
        return false;
    }
    return true;
}

struct SetListWindowTen : ::testing::Test {
    Started s;
    std::vector<std::string> want;
    void SetUp() override {
        // ASSERT macros return from the function, which a constructor does not allow, hence SetUp.
        // This also marks window as changed, the only row a listing with 0 then shows.
        ASSERT_EQ(doset("window=10"), 0);
        want = listing_with_window_10();
    }
};
} // namespace

// With a window of 10 the listing pauses after the 8th option with the page
// rows full, again after the 17th, and then shows the final prompt.
TEST_F(SetListWindowTen, PausesAfterTheEighthOption) {
    EXPECT_FALSE(list_until_keys_run_out(1, ""));
    EXPECT_EQ(s.m.row(1), "Parameters:");
    // Nine rows stand above the prompt: the heading takes the first and options 1 to 8 take rows 2
    // to 9.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s.m.row(2 + i), want[i]) << "option " << i + 1;
    EXPECT_EQ(s.m.row(10), prompt);
    EXPECT_EQ(s.m.row(11), "") << "nothing is written below the message line";
}

TEST_F(SetListWindowTen, PausesAgainAfterTheLastOption) {
    EXPECT_FALSE(list_until_keys_run_out(1, "<CR>"));
    // The second page has no heading, so it holds nine options: index 8 is on row 1 and index 16
    // on row 9.
    for (int i = 8; i < 17; ++i) EXPECT_EQ(s.m.row(i - 7), want[i]) << "option " << i + 1;
    EXPECT_EQ(s.m.row(10), prompt);
}

TEST_F(SetListWindowTen, EndsWithTheFinalPromptAndARedraw) {
    // Space and newline each answer a pause as return does; the run then stops at its third wait.
    EXPECT_FALSE(list_until_keys_run_out(1, "<Space><NL>")) << "the final prompt waits";
    EXPECT_EQ(s.m.row(10), prompt);
    // The changed row alone (window), then the final prompt and the redraw.
    EXPECT_TRUE(list_until_keys_run_out(0, "<CR>"));
    EXPECT_EQ(s.m.row(1).substr(0, 12), "00000000  48") << "the screen is drawn again";
}

TEST_F(SetListWindowTen, AnyOtherKeyAtAPauseEndsIt) {
    // True means that showparms came back with no key left, so q was the last one it asked for.
    EXPECT_TRUE(list_until_keys_run_out(1, "q")) << "no final prompt after q";
    // The page stays as it was, with the eighth option on its last row, and only the prompt is
    // wiped; the file is not drawn again.
    EXPECT_EQ(s.m.row(9), "    noreadonly");
    EXPECT_EQ(s.m.row(10), "");
}

// A window of 30 rows holds the heading, every option and the prompt.
TEST(SetList, WholeWindowListsAllWithoutAPause) {
    Mox m(80, 30);
    m.file("a", "Hello\n");
    m.start({"a"});
    ASSERT_EQ(params[P_WINDOW].value, 30);
    ASSERT_LE(P_END + 2, 30) << "the test needs a taller terminal";
    EXPECT_FALSE(list_until_keys_run_out(1, ""));
    // The listing ends at the bottom of the screen: prompt on row 30, the 27 options on rows 3 to
    // 29, heading on row 2.
    const int top = 30 - P_END - 1;  // the heading; the options below it
    EXPECT_EQ(m.row(top), "Parameters:");
    // Each option on its row, in the order of the table.
    const struct {
        int option;
        const char* row;
    } rows[] = {
        {P_AUTOWRITE, "    noautowrite"},
        {P_COLUMNS, "      columns=16"},
        {P_WINDOW, "      window=30"},
        {P_COLOR, "      color=7"},
        {P_UNDOLEVELS, "      undolevels=1000"},
        {P_INSPECT, "    noinspect"},
        {P_ENDIAN, "      endian=little"},
        {P_GROUP, "      group=1"},
        {P_SWAP, "    noswap"},
        {P_CHARSET, "      charset=ascii"},
        {P_SHOWCHANGES, "      showchanges"},
        {P_CLASSES, "    noclasses"},
        {P_MIRROR, "      mirror"},
        {P_DIFFALIGN, "      diffalign=shift"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        // An option's index is also its distance below the first one: P_AUTOWRITE, 0, is on row 3
        // and P_DIFFALIGN, 26, on row 29.
        EXPECT_EQ(m.row(top + 1 + r.option), r.row);
    }
    EXPECT_EQ(m.row(30), prompt);
}

TEST(SetList, WindowOfTwoPausesAfterEveryOption) {
    Started s;
    ASSERT_EQ(doset("window=2"), 0);
    // A single data row is left. The one key answers the pause after autowrite, so the heading has
    // gone by without a pause of its own.
    EXPECT_FALSE(list_until_keys_run_out(1, "<CR>"));
    EXPECT_EQ(s.m.row(1), "      columns=16");
    EXPECT_EQ(s.m.row(2), prompt);
}

TEST(SetList, SetWithoutWordsAfterReadOnlyStartListsReadonlyAlone) {
    Mox m;
    m.file("a", "abc");
    m.start({"-R", "a"}, ":set<CR>");
    // The -R argument marks readonly as changed, so it is listed although no set command named it.
    EXPECT_EQ(m.row(23), "Parameters:");
    EXPECT_EQ(m.row(24), "      readonly");
    EXPECT_EQ(m.row(25), prompt);
}

TEST(SetList, ListingShowsChangedRowsInTableOrder) {
    Started s;
    // wrapscan is on from the start, so this only marks it. It is also set before autowrite, so
    // the order expected below can come only from the table.
    ASSERT_EQ(doset("ws"), 0);
    ASSERT_EQ(doset("aw"), 0);
    EXPECT_FALSE(list_until_keys_run_out(0, ""));
    EXPECT_EQ(s.m.row(22), "Parameters:");
    EXPECT_EQ(s.m.row(23), "      autowrite");
    EXPECT_EQ(s.m.row(24), "      wrapscan");
}
