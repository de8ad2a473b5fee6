// Tests of the byte-editing and search commands: the counts of yank and
// delete, overwrite and put, the data-line commands, mark and the t mark,
// substitute with its counts, and the global listing with its pauses.
#include <gtest/gtest.h>

#include <string>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

namespace {



// n bytes 00 01 02 ... (modulo 256).
std::string counting(int n) {
    // The value of each byte is the low byte of its own offset, so in a buffer of up to 256 bytes
    // any slice shows where it was taken from, and a range that is off by one cannot pass.
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(i & 0xFF));
    return s;
}

// Built from pointer and length, not as a C string: the fixtures begin with 00, which would
// otherwise end the text at once.
std::string yank_buffer() {
    return std::string(reinterpret_cast<const char*>(mox::yank_buf), static_cast<size_t>(mox::yanked));
}

// One command typed without its colon and Return, and what it must leave behind. The bytes
// expected are given as a slice of the counting fixture. Only the yank test checks for first ==
// -1; the delete test passes first straight to erase and substr, where -1 as a size_t would throw,
// so its table may hold only commands that succeed.
struct CountCase {
    const char* line;
    const char* msg;
    int first;   // first byte yanked, or -1 when nothing is yanked
    int count;
};

} // namespace

// ---------------------------------------------------------------------------
// yank and delete
// ---------------------------------------------------------------------------

// The cursor stands on byte 20 (hex 14) of 40 bytes 00..27 (hex).
TEST(CommYank, CountsFromTheRangeAndTheWord) {
    // A count after the command starts at the last address of the range, not the first: "10,25y 4"
    // takes bytes 25..28. Where the expected message is the command itself with its colon, the
    // refusal wrote no text and the typed line is still standing there.
    const CountCase cases[] = {
        {"y", "1 bytes", 20, 1},
        {"5y", "1 bytes", 5, 1},
        {"10,25y", "16 bytes", 10, 16},
        {"10,25y 4", "4 bytes", 25, 4},
        {"5y 3", "3 bytes", 5, 3},
        {"y 2", "2 bytes", 20, 2},
        {"%y", "40 bytes", 0, 40},
        {"y 1 2", "Too many values", -1, 0},
        {"y abc", ":y abc", -1, 0},
        {"y 0", ":y 0", -1, 0},
        {"$y 2", ":$y 2", -1, 0},
        {"y -3", ":y -3", -1, 0},
        {"y 2147483647", ":y 2147483647", -1, 0},
        {"y 99999999999999999999", ":y 99999999999999999999", -1, 0},
        {"y -99999999999999999999", ":y -99999999999999999999", -1, 0},
        {"$-1y 9223372036854775807", ":$-1y 9223372036854775807", -1, 0},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.line);
        Mox m;
        m.file("a.bin", counting(40));
        // 20G places the cursor first, so the lines without an address start at byte 20.
        m.start({"a.bin"}, std::string("20G:") + c.line + "<CR>");
        EXPECT_EQ(m.message(), c.msg);
        if (c.first >= 0) {
            EXPECT_EQ(yank_buffer(), counting(40).substr(static_cast<size_t>(c.first), static_cast<size_t>(c.count)));
        } else {
            // Holds only because each case has a Mox of its own; a yank left by an earlier case
            // would show here.
            EXPECT_EQ(mox::yanked, 0);
        }
        EXPECT_EQ(m.bytes(), counting(40));
    }
}

TEST(CommYank, CountBeyondTheBufferRingsTheBell) {
    Mox m;
    m.file("a.bin", counting(40));
    // $ is byte 39, the last one, so a count of 2 asks for one byte more than there is.
    m.start({"a.bin"}, ":$y 2<CR>");
    EXPECT_EQ(m.bells(), 1);
    m.keys(":y -3<CR>");
    // The bell count adds up over the life of the Mox: this is one new ring, not two.
    EXPECT_EQ(m.bells(), 2);
}

TEST(CommYank, LargeCountsAreTakenWhole) {
    Mox m;
    // The count of 100000 does not fit in 16 bits; cut to them it would be 34464, and both the
    // message and the length of the yank would differ.
    const std::string big = counting(200000);
    m.file("big", big);
    m.start({"big"}, ":5y 100000<CR>");
    EXPECT_EQ(m.message(), "100000 bytes");
    EXPECT_EQ(yank_buffer(), big.substr(5, 100000));
}

TEST(CommDelete, CountsAndTheDeletedBytesInTheYankBuffer) {
    const std::string all = counting(40);
    const CountCase cases[] = {
        {"10,25d", "16 bytes", 10, 16},
        {"10,25d 4", "4 bytes", 25, 4},
        {"d", "1 bytes", 20, 1},
        {"d 3", "3 bytes", 20, 3},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.line);
        Mox m;
        m.file("a.bin", all);
        // The edits in this file that shift later bytes (delete, put and insert) are all run after
        // :set mm.
        m.start({"a.bin"}, std::string(":set mm<CR>20G:") + c.line + "<CR>");
        EXPECT_EQ(m.message(), c.msg);
        std::string want = all;
        // The same slice is cut from a copy of the fixture: for "10,25d 4" bytes 25..28 go, while
        // 10..24 stay although the range names them.
        want.erase(static_cast<size_t>(c.first), static_cast<size_t>(c.count));
        EXPECT_EQ(m.bytes(), want);
        EXPECT_EQ(yank_buffer(), all.substr(static_cast<size_t>(c.first), static_cast<size_t>(c.count)));
        m.keys("u");
        EXPECT_EQ(m.bytes(), all);
    }
}

// A refused delete leaves the record of the last change for undo.
TEST(CommDelete, PastTheEndRingsAndKeepsTheUndoRecord) {
    Mox m;
    m.file("a.bin", "abcdef");
    // The not on bytes 1 and 2 gives undo something to take back; the refused deletes that follow
    // must not replace that record.
    m.start({"a.bin"}, ":set mm<CR>:1,2not<CR>:$d 2<CR>");
    EXPECT_EQ(m.bells(), 1);
    EXPECT_EQ(m.message(), ":$d 2");
    EXPECT_EQ(m.bytes().size(), 6u);
    m.keys(":100000d<CR>");
    EXPECT_EQ(m.message(), "Not that many bytes in buffer");
    m.keys(":1d 100000<CR>u");
    // Two rings for three refusals: a count that runs past the end rings, while the address 100000
    // gives a message and no bell.
    EXPECT_EQ(m.bells(), 2);
    EXPECT_EQ(m.bytes(), "abcdef") << "undo took back the not";
}

// ---------------------------------------------------------------------------
// overwrite, put and the data-line commands
// ---------------------------------------------------------------------------

TEST(CommBytes, OverwriteAndPutUseTheYankBuffer) {
    Mox m;
    m.file("a.bin", "abcdef");
    // The two yanked bytes land on 4 and 5, exactly up to the end of the six-byte buffer; from
    // byte 5 they would need a seventh.
    m.start({"a.bin"}, ":0,1y<CR>:4o<CR>");
    EXPECT_EQ(m.bytes(), "abcdab");
    m.keys(":5o<CR>");
    EXPECT_EQ(m.bells(), 1) << "the yanked bytes would run past the end";
    EXPECT_EQ(m.bytes(), "abcdab");
    m.keys(":set mm<CR>:2pu<CR>");
    // Put goes after the addressed byte: "abc", then the yanked "ab", then the old rest "dab".
    EXPECT_EQ(m.bytes(), "abcabdab");
    m.keys("u");
    EXPECT_EQ(m.bytes(), "abcdab");
}

TEST(CommBytes, DataLineCommands) {
    Mox m;
    m.file("a.bin", "abcdef");
    m.start({"a.bin"}, ":a h<CR>41 42<CR>.<CR>");
    EXPECT_EQ(m.bytes(), "abcdefAB");
    // Two bytes are typed, so two are replaced from byte 2 on: "cd" becomes "XY" and the size
    // stays 8.
    m.keys(":2c<CR>XY<CR>.<CR>");
    EXPECT_EQ(m.bytes(), "abXYefAB");
    // With d the 48 is read as decimal, which is the character '0'; read as hex it would give 'H'.
    m.keys(":set mm<CR>:1i d<CR>48<CR>.<CR>");
    EXPECT_EQ(m.bytes(), "a0bXYefAB") << "insert goes before the addressed byte";
    m.keys(":0i<CR>-<CR>.<CR>");
    EXPECT_EQ(m.bytes(), "-a0bXYefAB");
    m.keys(":1a<CR>");
    EXPECT_EQ(m.message(), "No address allowed on this command");
    m.keys(":c x y<CR>");
    EXPECT_EQ(m.message(), "Too many values");
    m.keys(":i x y<CR>");
    EXPECT_EQ(m.message(), "Too many values");
}

// ---------------------------------------------------------------------------
// mark and the t mark
// ---------------------------------------------------------------------------

TEST(CommMark, TMarkAndMarkSetTheMarkAtTheAddress) {
    Mox m;
    m.file("a.bin", counting(40));
    // Both ends of a range count, so marks at 5 and 7 yank three bytes.
    m.start({"a.bin"}, ":5ta<CR>:7ma b<CR>:'a,'by<CR>");
    EXPECT_EQ(mox::markbuf[0], 5);
    EXPECT_EQ(mox::markbuf[1], 7);
    EXPECT_EQ(m.message(), "3 bytes");
    // 3l ends on byte 3 only if the cursor is still on 0, so this also shows that marking and
    // yanking by address did not move it.
    m.keys("3l:tc<CR>:ma d<CR>");
    EXPECT_EQ(mox::markbuf[2], 3) << "at the cursor without an address";
    EXPECT_EQ(mox::markbuf[3], 3);
}

TEST(CommMark, Refusals) {
    Mox m;
    m.file("a.bin", counting(40));
    m.start({"a.bin"}, ":ma<CR>");
    EXPECT_EQ(m.message(), "Mark what?");
    m.keys(":ma bb<CR>");
    EXPECT_EQ(m.message(), "Extra characters at end of command");
    m.keys(":ma b c<CR>");
    EXPECT_EQ(m.message(), "Extra characters at end of command");
    m.keys(":5t<CR>:'a<CR>");
    EXPECT_EQ(m.message(), "Mark not defined") << "t alone marks nothing";
}

// ---------------------------------------------------------------------------
// substitute
// ---------------------------------------------------------------------------

TEST(CommSubstitute, CountsAndTheirMessages) {
    Mox m;
    m.file("a.bin", "aXbXcX");
    m.start({"a.bin"}, ":s<CR>");
    EXPECT_EQ(m.message(), "No previous substitute regular expression");
    // Without g only the first match changes, the X at byte 1; the other two are left for the next
    // command.
    m.keys(":s/X/Y/<CR>");
    EXPECT_EQ(m.bytes(), "aYbXcX");
    EXPECT_EQ(m.message(), ":s/X/Y/") << "one substitution shows no message";
    m.keys(":%s/X/Z/g<CR>");
    EXPECT_EQ(m.bytes(), "aYbZcZ");
    EXPECT_EQ(m.message(), "2 substitutions");
    // The class matches the Y from the first substitution and both Zs from the second, hence 3.
    m.keys(":set terse<CR>:s/[YZ]/W/g<CR>");
    EXPECT_EQ(m.message(), "3 subs");
    m.keys(":set noterse<CR>:s/Q/R/<CR>");
    EXPECT_EQ(m.message(), "Substitute pattern matching failed");
    EXPECT_EQ(m.bytes(), "aWbWcW");
    // A failed search sets the count back to 0 instead of keeping the 3 from before.
    EXPECT_EQ(mox::repl_count, 0);
}

TEST(CommSubstitute, RangeLimitsTheSubstitution) {
    Mox m;
    m.file("a.bin", "XXXXXX");
    m.start({"a.bin"}, ":2,3s/X/y/g<CR>");
    EXPECT_EQ(m.bytes(), "XXyyXX");
    EXPECT_EQ(mox::repl_count, 2);
}

// ---------------------------------------------------------------------------
// global
// ---------------------------------------------------------------------------

namespace {

// n rows of 16 bytes; the rows listed in `marked` begin with X, the others
// with a dot; the rest of row i is the letter 'a' + i % 26.
std::string rows(int n, const std::vector<int>& marked) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        bool x = false;
        // A plain scan of the list, so its order and any duplicates do not matter.
        for (int k : marked) x = x || k == i;
        s.push_back(x ? 'X' : '.');
        // The letter tells which row is shown, up to 26 rows; after that it repeats, row 30 having
        // the 'e' of row 4.
        s.append(15, static_cast<char>('a' + i % 26));
    }
    return s;
}

std::vector<int> first(int n) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(i);
    return v;
}

// The text area of screen row r (1-based): its last 16 characters.
std::string text_of(const Mox& m, int r) {
    // Counts bytes, not cells, so it suits only full rows of ASCII characters like those of
    // rows(). A shorter row is returned whole, which keeps substr from throwing.
    std::string s = m.row(r);
    return s.size() >= 16 ? s.substr(s.size() - 16) : s;
}

} // namespace

TEST(CommGlobal, ListsTheMatchingRowsAboveTheMessageLine) {
    Mox m;
    m.file("a.bin", rows(40, {3, 30, 33}));
    m.start({"a.bin"}, "5l:g/X/<CR>");
    // The final prompt is waiting: the three rows stand above it.
    EXPECT_EQ(m.msgline(), "[Hit return to continue]");
    // The address is the row number times 16: row 3 is at 48 (30 hex), row 30 at 480 (1E0 hex).
    EXPECT_EQ(m.row(22).substr(0, 10), "00000030  ");
    EXPECT_EQ(text_of(m, 22), "Xddddddddddddddd");
    EXPECT_EQ(m.row(23).substr(0, 10), "000001E0  ");
    EXPECT_EQ(text_of(m, 24), "Xhhhhhhhhhhhhhhh");
    EXPECT_EQ(mox::repl_count, 3);
}

TEST(CommGlobal, AfterTheListingThePageComesBackAndTheCursorStays) {
    Mox m;
    m.file("a.bin", rows(40, {3, 30, 33}));
    // The first Return runs the command, the second answers the final prompt.
    m.start({"a.bin"}, "5l:g/X/<CR><CR>");
    EXPECT_EQ(text_of(m, 1), ".aaaaaaaaaaaaaaa");
    EXPECT_EQ(text_of(m, 4), "Xddddddddddddddd");
    EXPECT_EQ(m.message(), "");
    EXPECT_EQ(mox::current, 5);
}

TEST(CommGlobal, RangeLimitsTheListing) {
    Mox m;
    m.file("a.bin", rows(40, {3, 30, 33}));
    // The range runs from the start of row 4 to the first byte of row 30, the X itself, so rows 3
    // and 33 fall outside and the end address is shown to be included.
    m.start({"a.bin"}, ":0x40,0x1E0g/X/<CR>");
    EXPECT_EQ(mox::repl_count, 1);
    EXPECT_EQ(text_of(m, 24), "Xeeeeeeeeeeeeeee");
}

TEST(CommGlobal, NoMatchRepaintsAndSaysSo) {
    Mox m;
    m.file("a.bin", rows(4, {}));
    m.start({"a.bin"}, ":g/X/<CR>");
    EXPECT_EQ(m.message(), "Pattern not found");
    EXPECT_EQ(text_of(m, 1), ".aaaaaaaaaaaaaaa");
}

// LINES - 2 matches fill the page: the listing pauses once, and after Return
// nothing follows, so the page comes back without a message.
TEST(CommGlobal, PausesAfterAScreenful) {
    Mox m;
    m.file("a.bin", rows(30, first(23)));
    m.start({"a.bin"}, ":g/X/<CR>");
    EXPECT_EQ(m.msgline(), "[Hit return to continue]");
    EXPECT_EQ(mox::repl_count, 23);
    // Match k, counted from 0, stands on screen row k + 2, which puts the 23rd on row 24, right
    // above the prompt.
    for (int r = 2; r <= 24; ++r)
        EXPECT_EQ(text_of(m, r), rows(23, first(23)).substr(static_cast<size_t>(r - 2) * 16, 16)) << r;
}

TEST(CommGlobal, NothingAfterThePauseRepaintsWithoutAMessage) {
    Mox m;
    m.file("a.bin", rows(30, first(23)));
    m.start({"a.bin"}, ":g/X/<CR><CR>");
    EXPECT_EQ(m.message(), "");
    // The count starts again after each pause, so it covers the current screenful and not the
    // whole listing.
    EXPECT_EQ(mox::repl_count, 0);
    EXPECT_EQ(text_of(m, 1), "Xaaaaaaaaaaaaaaa");
    // Both Returns were used up and no further prompt is waiting for a key.
    EXPECT_EQ(memcon::pending(), 0u);
}

TEST(CommGlobal, ListingGoesOnAfterThePause) {
    Mox m;
    m.file("a.bin", rows(30, first(24)));
    m.start({"a.bin"}, ":g/X/<CR><Space>");
    EXPECT_EQ(m.msgline(), "[Hit return to continue]") << "the final prompt";
    // 24 matches are 23 before the pause and one after it; Space continues the listing just as
    // Return does.
    EXPECT_EQ(mox::repl_count, 1);
    EXPECT_EQ(text_of(m, 24), "Xxxxxxxxxxxxxxxx");
}

TEST(CommGlobal, AnotherKeyAtThePauseStopsTheListing) {
    Mox m;
    m.file("a.bin", rows(30, first(25)));
    m.start({"a.bin"}, ":g/X/<CR>q:f<CR>");
    EXPECT_EQ(mox::repl_count, 23);
    // Offset 22 * 16 is the 23rd match, the last one listed before q. Unlike the interrupt key, q
    // does not bring the page back.
    EXPECT_EQ(text_of(m, 24), rows(30, first(25)).substr(22 * 16, 16)) << "the listing stays on the screen";
    EXPECT_EQ(m.message(), "\"a.bin\" byte 1 of 480 --0%--") << "the message line is reached again";
}

// The interrupt key at a pause ends the listing; the whole screen is the
// console window again, so later messages reach the message line.
TEST(CommGlobal, InterruptAtThePauseGivesTheScreenBack) {
    Mox m;
    m.file("a.bin", rows(30, first(25)));
    m.start({"a.bin"}, ":g/X/<CR><C-c>:f<CR>");
    EXPECT_EQ(m.message(), "\"a.bin\" byte 1 of 480 --0%--");
    EXPECT_EQ(text_of(m, 1), "Xaaaaaaaaaaaaaaa") << "the page was repainted";
}

// With a window smaller than the terminal the listing scrolls inside the
// window and a screenful is the rows above its message line but one.
TEST(CommGlobal, SmallWindowPausesAfterItsOwnScreenful) {
    Mox m;
    m.file("a.bin", rows(30, first(12)));
    m.start({"-w10", "a.bin"}, ":g/X/<CR>");
    EXPECT_EQ(mox::maxy, 9);
    // Ten window lines less two give 8 of the 12 matches before the pause, by the same rule as 23
    // on the full screen.
    EXPECT_EQ(mox::repl_count, 8);
    EXPECT_EQ(m.row(10), "[Hit return to continue]");
    for (int r = 2; r <= 9; ++r)
        EXPECT_EQ(text_of(m, r), rows(8, first(8)).substr(static_cast<size_t>(r - 2) * 16, 16)) << r;
    EXPECT_EQ(m.row(11), "") << "nothing below the window";
}
