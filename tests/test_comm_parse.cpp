// Tests of the command parser: which command a word reaches, the range and
// its checks, comments, the line length, the word list and the checks of
// the command table.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

namespace {



// The high and low bits of 81 tell shifts from rotations: "sl" turns 81 into 02 and "rl" turns it
// into 03. The last two bytes are the letters A and B, so text patterns can match them.
const std::string abcd = hexbytes("81 01 41 42");

// 40 bytes 00 01 02 ... 27.
std::string counting(int n) {
    // Each byte holds its own offset, up to 255; after that the values repeat.
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(i));
    return s;
}

// The expected bytes are a std::string because a result may contain a zero byte, as "sr" gives 40
// 00 20 21; a C string would end there.
struct WordCase {
    const char* line;   // typed after ":"
    const char* more;   // keys after the line (data lines)
    const char* msg;    // the message shown, or null when it does not matter
    std::string bytes;  // the buffer afterwards
};

} // namespace

// Each word reaches its command, shown by what the command does to the
// 4-byte buffer 81 01 41 42 or by the message it gives.
TEST(CommWords, EachWordReachesItsCommand) {
    const std::string orig = abcd;
    // Short and full spellings stand beside near misses such as "no", "an" and "xo", which must be
    // refused and not completed to a longer word. A refused line must leave the buffer as it was.
    // For "neg" each byte is negated by itself, without a carry between bytes: 81 becomes 7F and
    // 01 becomes FF.
    const WordCase cases[] = {
        {"s/A/Z/", "", nullptr, hexbytes("81 01 5A 42")},
        {"substitute/A/Z/", "", nullptr, hexbytes("81 01 5A 42")},
        {"se ic?", "", "    noignorecase", orig},
        {"set ic?", "", "    noignorecase", orig},
        {"sl", "", nullptr, hexbytes("02 02 82 84")},
        {"so scr", "", nullptr, hexbytes("81 01 41 59")},
        {"sr", "", nullptr, hexbytes("40 00 20 21")},
        {"r b.bin", "", nullptr, orig + "bb"},
        {"re b.bin", "", nullptr, orig + "bb"},
        {"rew x", "", "Extra characters at end of command", orig},
        {"rl", "", nullptr, hexbytes("03 02 82 84")},
        {"rr", "", nullptr, hexbytes("C0 80 A0 21")},
        {"a", "CD<CR>.<CR>", nullptr, orig + "CD"},
        {"ar", "", "[a.bin]", orig},
        {"c", "QQ<CR>.<CR>", nullptr, "QQAB"},
        {"cd nodir", "", "nodir: No such file or directory", orig},
        {"n", "", "No more files to edit!", orig},
        {"neg", "", nullptr, hexbytes("7F FF BF BE")},
        {"not", "", nullptr, hexbytes("7E FE BE BD")},
        {"o", "", "No bytes in the buffer", orig},
        {"or 0f", "", nullptr, hexbytes("8F 0F 4F 4F")},
        {"xor 0ff", "", nullptr, hexbytes("7E FE BE BD")},
        {"and 0f", "", nullptr, hexbytes("01 01 01 02")},
        {"m", "", "m: Not an editor command", orig},
        {"v", "", "v: Not an editor command", orig},
        {"p", "", "p: Not an editor command", orig},
        {"no", "", "no: Not an editor command", orig},
        {"an", "", "an: Not an editor command", orig},
        {"xo", "", "xo: Not an editor command", orig},
        {"substitutes/A/Z/", "", "substitutes/A/Z/: Not an editor command", orig},
        {"Set ic", "", "Set: Not an editor command", orig},
        {"dx", "", "dx: Not an editor command", orig},
        {"d", "", "Command disabled - use ':set memmove' to enable", orig},
        {"i", "", "Command disabled - use ':set memmove' to enable", orig},
        {"pu", "", "Command disabled - use ':set memmove' to enable", orig},
        {"u", "", "Nothing to undo", orig},
        {"1u", "", "No address allowed on this command", orig},
        {"ar x", "", "Extra characters at end of command", orig},
        {"1ar", "", "No address allowed on this command", orig},
        {"cd a b", "", "Too many file names", orig},
        {"so", "", "Missing filename", orig},
        {"e a b", "", "Too many file names", orig},
        {"sl 1 2", "", "Too many values", orig},
        {"and", "", "No value for binary operation", orig},
        {"and 1 2", "", "Too many values", orig},
        {"not 5", "", "Extra characters at end of command", orig},
        {"o x", "", "Extra characters at end of command", orig},
        {"1q", "", "No address allowed on this command", orig},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.line);
        // A new editor and new files for each case, so no case starts from bytes that an earlier
        // one changed.
        Mox m;
        m.file("a.bin", abcd);
        m.file("b.bin", "bb");
        // The script for "so scr": it turns the B (42) into Y (59), which proves that the sourced
        // line ran.
        m.file("scr", "s/B/Y/\n");
        // The extra keys follow the Return, so "a" and "c" read them as data lines up to the
        // single ".".
        m.start({"a.bin"}, std::string(":") + c.line + "<CR>" + c.more);
        EXPECT_FALSE(m.exited);
        // A null message skips only this check; the buffer is compared in every case.
        if (c.msg) {
            EXPECT_EQ(m.message(), c.msg);
        }
        EXPECT_EQ(m.bytes(), c.bytes);
    }
}

TEST(CommWords, ShellWordStartsTheShell) {
    Mox m;
    m.file("a.bin", abcd);
    m.file("fake-shell", "#!/bin/sh\necho started >> ran\n");
    ASSERT_EQ(chmod((m.dir + "/fake-shell").c_str(), 0755), 0);
    m.start({"a.bin"});
    mox::shell = m.dir + "/fake-shell";
    m.keys(":sh<CR>");
    EXPECT_EQ(m.read("ran"), "started\n");
    EXPECT_EQ(m.message(), "") << "the message line was cleared";
    // The 21 characters are 8 address digits, 2 blanks and 11 for the four bytes in hex.
    EXPECT_EQ(m.row(1).substr(0, 21), "00000000  81 01 41 42") << "the screen was repainted";
}

TEST(CommWords, XitWordLeaves) {
    Mox m;
    m.file("a.bin", abcd);
    m.start({"a.bin"}, ":x<CR>");
    EXPECT_TRUE(m.exited);
    EXPECT_EQ(m.status, 0);
}

TEST(CommWords, VersionShowsTheVersionLine) {
    Mox m;
    m.file("a.bin", abcd);
    m.start({"a.bin"}, ":ve<CR>");
    // Too long for the line beside the position display: it waits for Return.
    std::string want = std::string("mox version ") + mox::version + " " + mox::copyright;
    // The prompt takes the message line, so the version text has scrolled to the row above it.
    EXPECT_EQ(m.row(mox::maxy), want);
    EXPECT_EQ(m.msgline(), "[Hit return to continue]");
}

// The shape checks in their order: the address check comes first.
TEST(CommWords, ChecksComeInTheirOrder) {
    Mox m;
    m.file("a.bin", abcd);
    // Both lines break two rules at once, an address where none is allowed and a surplus argument,
    // so the message shows which check ran first.
    m.start({"a.bin"}, ":1ar x<CR>");
    EXPECT_EQ(m.message(), "No address allowed on this command");
    m.keys(":1e a b<CR>");
    EXPECT_EQ(m.message(), "No address allowed on this command");
}

TEST(CommWords, CommandWordOfTenLettersAndTheWholeRestInTheRefusal) {
    Mox m;
    m.file("a.bin", abcd);
    // The word has eleven letters, one more than "substitute". The refusal quotes the line from
    // the word on and leaves out the range "1,2".
    m.start({"a.bin"}, ":1,2overwritexy and more<CR>");
    EXPECT_EQ(m.message(), "overwritexy and more: Not an editor command");
    // The first command uses up the only A. The bare word then repeats the same substitution and
    // finds nothing, a failure that only a recognized command can give.
    m.keys(":s/A/Z/<CR>:substitute<CR>");
    EXPECT_EQ(m.bytes(), hexbytes("81 01 5A 42"));
    EXPECT_EQ(m.message(), "Substitute pattern matching failed") << "ten letters repeat the substitution";
}

TEST(CommWords, MemmoveOpensDeleteInsertAndPut) {
    Mox m;
    m.file("a.bin", abcd);
    // Addresses count from 0, so "2d" removes the third byte, 41.
    m.start({"a.bin"}, ":set mm<CR>:2d<CR>");
    EXPECT_EQ(m.bytes(), hexbytes("81 01 42"));
    EXPECT_EQ(m.message(), "1 bytes");
    m.keys(":0i<CR>xy<CR>.<CR>");
    EXPECT_EQ(m.bytes(), hexbytes("78 79 81 01 42"));
    // Byte 0 is now the inserted 78; "$pu" puts the yanked copy after the last byte.
    m.keys(":0y<CR>:$pu<CR>");
    EXPECT_EQ(m.bytes(), hexbytes("78 79 81 01 42 78"));
}

// ---------------------------------------------------------------------------
// Comments, length and words
// ---------------------------------------------------------------------------

TEST(CommLine, DoubleQuoteStartsACommentOnlyInTheFirstColumn) {
    Mox m;
    m.file("a.bin", abcd);
    m.start({"a.bin"}, ":\"s/A/Z/<CR>");
    EXPECT_EQ(m.bytes(), abcd);
    EXPECT_EQ(m.message(), ":\"s/A/Z/") << "nothing was shown over the typed line";
    // With a blank before it the quote is no longer in the first column, and the text is taken as
    // a command word.
    m.keys(": \"s/A/Z/<CR>");
    EXPECT_EQ(m.message(), "\"s/A/Z/: Not an editor command");
    EXPECT_EQ(m.bytes(), abcd);
}

// Colons before the command, and blanks between them, are passed over (as
// vi does), wherever the line comes from; a colon later in the line is
// the command's own.  A line of colons alone does nothing, as an empty
// line at the prompt.
TEST(CommLine, LeadingColonsArePassedOver) {
    struct Case {
        const char* line;      // typed after ":" (the cursor on byte 20)
        std::string bytes;     // the buffer afterwards
        mox::pos_t cursor;     // the cursor byte afterwards
        const char* msg;       // the message shown, or null when it does not matter
    };
    const char* loaded = "\"a.bin\" 6 bytes";  // the load's message: none was shown after it
    const Case cases[] = {
        {":s/:/;/", "ab;d:f", 2, nullptr},
        {": : s/:/;/", "ab;d:f", 2, nullptr},
        {"::\t:3", "ab:d:f", 3, nullptr},
        {"  :  %s/:/;/g", "ab;d;f", -1, nullptr},
        {"s/:/;/", "ab;d:f", 2, nullptr},       // no colon: the line as it is
        {":", "ab:d:f", 1, loaded},
        {": :  ", "ab:d:f", 1, loaded},
        {"::\"s/:/;/", "ab:d:f", 1, loaded},     // a comment after the colons
        {"::3 :", "ab:d:f", 1, ":: Not an editor command"},  // only the leading ones
        {"::frob", "ab:d:f", 1, "frob: Not an editor command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Mox m;
        m.file("a.bin", "ab:d:f");
        m.start({"a.bin"}, "l");
        mox::docmdline(c.line);
        EXPECT_EQ(m.bytes(), c.bytes);
        if (c.cursor >= 0) {
            m.keys("");
            EXPECT_EQ(mox::current, c.cursor);
        }
        if (c.msg) {
            EXPECT_EQ(m.message(), c.msg);
        }
    }
    // At the prompt: the colon typed first opens the line, the rest is passed over.
    Mox m;
    m.file("a.bin", "ab:d:f");
    m.start({"a.bin"}, "::s/:/;/<CR>");
    EXPECT_EQ(m.bytes(), "ab;d:f");
}

TEST(CommLine, LineOf254CharactersRunsAndOf255IsTooLong) {
    Mox m;
    m.file("a.bin", abcd);
    m.start({"a.bin"});
    // Blanks after the substitution are flags, and ignored.
    std::string line = "s/A/Z/";
    line.resize(254, ' ');
    std::string longer = "s/B/Y/";
    longer.resize(255, ' ');
    // The longer line goes first and holds a valid substitution of B. If it were cut to fit
    // instead of refused, the buffer would change here.
    mox::docmdline(longer.c_str());
    EXPECT_EQ(m.message(), "Command too long");
    EXPECT_EQ(m.bytes(), abcd);
    mox::docmdline(line.c_str());
    EXPECT_EQ(m.bytes(), hexbytes("81 01 5A 42"));
}

TEST(CommLine, NineWordsAreTakenAndTenRefused) {
    Mox m;
    m.file("a.bin", abcd);
    // Eight "ws" and a final "ic" make nine words; seeing ignorecase set proves that the last one
    // was used.
    m.start({"a.bin"}, ":set ws ws ws ws ws ws ws ws ic<CR>");
    EXPECT_EQ(mox::params[mox::P_IGNORECASE].value, 1);
    m.keys(":set nows nows nows nows nows nows nows nows nows noic<CR>");
    EXPECT_EQ(m.message(), "Extra characters at end of command");
    // The words are counted before the first is applied, so not even the leading "nows" took
    // effect.
    EXPECT_EQ(mox::params[mox::P_WRAPSCAN].value, 1) << "no word of the refused line was used";
    EXPECT_EQ(mox::params[mox::P_IGNORECASE].value, 1);
}

// The words of set: it stops at the first refused word (the words before
// it are taken), and blanks and tabs separate them.
TEST(CommLine, SetWords) {
    struct Case {
        const char* name;
        const char* keys;
        int ignorecase, magic;  // afterwards
        const char* row;        // the message row; null: not checked
    } cases[] = {
        {"SetStopsAtTheFirstRefusedWord", ":set ic nosuch nomagic<CR>", 1, 1,
         "No such option - `set all' gives all option values"},
        {"BlanksAndTabsSeparateTheWords", ":set<Tab>ic <Tab> nomagic<CR>", 1, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mox m;
        m.file("a.bin", abcd);
        m.start({"a.bin"}, c.keys);
        EXPECT_EQ(mox::params[mox::P_IGNORECASE].value, c.ignorecase);
        EXPECT_EQ(mox::params[mox::P_MAGIC].value, c.magic);
        if (c.row) {
            EXPECT_EQ(m.row(mox::maxy), c.row);
        }
    }
}

// ---------------------------------------------------------------------------
// The range
// ---------------------------------------------------------------------------

struct RangeCase {
    const char* line;
    const char* msg;      // the message, or null
    mox::pos_t cursor;    // the cursor byte afterwards, or -1 when unchecked
};

TEST(CommRange, AddressesAndTheirChecks) {
    // A first address one above the second is an empty range: "3,2" is accepted and "3,2y" yanks
    // nothing, while "4,2" is refused. A range alone moves the cursor to its last byte. An open
    // end then means the last byte of the buffer, so "5," goes to 39, yet "5, y" takes one byte. A
    // missing start is byte 0, so ",5 y" takes six.
    const RangeCase cases[] = {
        {"4,2", "First address exceeds second", -1},
        {"3,2", nullptr, 2},
        {"100", "Not that many bytes in buffer", -1},
        {"1,$+1", "Not that many bytes in buffer", -1},
        {"$", nullptr, 39},
        {"%", nullptr, 39},
        {" ", nullptr, 39},
        {"5", nullptr, 5},
        {"5,", nullptr, 39},
        {",5", nullptr, 5},
        {" 7 , 9 ", nullptr, 9},
        {"5, y", "1 bytes", -1},
        {",5 y", "6 bytes", -1},
        {"%y", "40 bytes", -1},
        {"y", "1 bytes", -1},
        {"3,2y", ":3,2y", -1},
        {"'a", "Mark not defined", -1},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.line);
        Mox m;
        m.file("a.bin", counting(40));
        // Moving to byte 20 first puts the cursor on a position that no case expects, so a range
        // that did nothing would be noticed.
        m.start({"a.bin"}, std::string("20l:") + c.line + "<CR>");
        if (c.msg) {
            EXPECT_EQ(m.message(), c.msg);
        }
        if (c.cursor >= 0) {
            EXPECT_EQ(mox::current, c.cursor);
        }
    }
}

TEST(CommRange, AddressBelowTheOffsetNamesTheOffset) {
    Mox m;
    m.file("a.bin", counting(40));
    // The leading 0 marks a hexadecimal number, so the offset is 256. Address 0 then lies before
    // the first byte, and 0110 (272) is byte 272 - 256 = 16.
    m.start({"a.bin"}, ":set of=0100<CR>:0<CR>");
    EXPECT_EQ(m.message(), "Negative address - first byte is 256");
    m.keys(":0110<CR>");
    EXPECT_EQ(mox::current, 16);
}

TEST(CommRange, RangeAloneOnAnEmptyBufferKeepsTheCursorOnTheFirstPosition) {
    Mox m;
    // With no last byte to go to, "%" must leave the cursor at 0 and not at -1. An explicit 0 is
    // still refused, since byte 0 does not exist.
    m.start({}, ":%<CR>");
    EXPECT_EQ(mox::current, 0);
    EXPECT_EQ(m.message(), ":%");
    m.keys(":0<CR>");
    EXPECT_EQ(m.message(), "Not that many bytes in buffer");
}

TEST(CommRange, AtCursorCommandsStartAtTheCursorByte) {
    Mox m;
    m.file("a.bin", "abcdef");
    // Without an address "c" overwrites from the cursor, here byte 3, so "de" becomes "XY" and the
    // length stays 6. The second command shows that a given address replaces the cursor as the
    // start.
    m.start({"a.bin"}, "3l:c<CR>XY<CR>.<CR>");
    EXPECT_EQ(m.bytes(), "abcXYf");
    m.keys(":1c<CR>Q<CR>.<CR>");
    EXPECT_EQ(m.bytes(), "aQcXYf");
}
