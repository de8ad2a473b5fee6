// Faults the fuzz targets found, each kept as a scenario that failed before
// its fix (the fuzz input that found it is in the target's seed corpus).
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "harness.h"
#include "mox.h"

// Insert input in an empty buffer turns into append input, which starts at
// the end of the buffer.  With the cursor resting rows below the (empty)
// first row, the typed bytes went to the cursor's place far past the end
// of the buffer (past the allocation for a larger count), and the file
// gained a byte it never held.  Each way of starting insert input there:
namespace {
struct EmptyInsertCase {
    const char* name;
    const char* keys;
};
void PrintTo(const EmptyInsertCase& c, std::ostream* os) { *os << c.keys; }

class FuzzFoundEmptyInsert : public ::testing::TestWithParam<EmptyInsertCase> {};
} // namespace

TEST_P(FuzzFoundEmptyInsert, BytesGoToTheStart) {
    Mox m;
    m.file("e", "");
    m.start({"e"}, std::string(":set memmove<CR>") + GetParam().keys);
    EXPECT_EQ(m.bytes(), "AB");
    EXPECT_EQ(m.row(1).substr(0, 15), "00000000  41 42");
    m.keys("u");
    EXPECT_EQ(m.bytes(), "") << "undo takes the appended bytes off again";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FuzzFoundEmptyInsert,
    ::testing::Values(EmptyInsertCase{"InsertOnRowFive", "5Hi4142<Esc>"},
                      EmptyInsertCase{"ChangeWithoutMotion", "11Hcq4142<Esc>"},
                      EmptyInsertCase{"InsertInTextArea", "<Tab>7HiAB<Esc>"}),
    [](const ::testing::TestParamInfo<EmptyInsertCase>& i) { return std::string(i.param.name); });

// A script that sources itself, or two that source each other, nested
// until the stack overflowed (or every file descriptor was taken); one that
// sources itself twice doubled its work at every level.  A script that is
// running already is now refused with the source command's error, every
// level ends, and the editor goes on.  Each run of "loop" appends one byte,
// so the bytes count them.
TEST(FuzzFoundScripts, SourcingLoopStopsWithAnError) {
    struct Case {
        const char* loop;
        const char* other;
    };
    for (Case c : {Case{"a\nx\n.\nso loop\n", nullptr},
                   Case{"a\nx\n.\nso loop\nso loop\nso loop\n", nullptr},
                   Case{"a\nx\n.\nso other\n", "set wl=3\nso loop\n"}}) {
        Mox m;
        m.file("f", "abc");
        m.file("loop", c.loop);
        if (c.other) m.file("other", c.other);
        m.start({"f"}, ":so loop<CR>");
        EXPECT_EQ(m.msgline().rfind("loop: Resource deadlock avoided", 0), 0u) << m.msgline();
        EXPECT_EQ(m.bytes(), "abcx") << "loop ran once";
        EXPECT_EQ(mox::script_active, 0);
        EXPECT_EQ(mox::script_file, nullptr);
        if (c.other) {
            EXPECT_EQ(mox::params[mox::P_WORDLENGTH].value, 3);
        }
        m.keys(":set wl=7<CR>");
        EXPECT_EQ(mox::params[mox::P_WORDLENGTH].value, 7) << "the key loop runs commands again";
    }
}

// A chain of distinct scripts, each sourcing the next, stops at a depth of
// its own; the scripts that did run end normally.
TEST(FuzzFoundScripts, LongChainOfScriptsIsCut) {
    Mox m;
    m.file("f", "abc");
    for (int i = 0; i < 40; ++i)
        m.file("s" + std::to_string(i), "a\nx\n.\nso s" + std::to_string(i + 1) + "\n");
    m.start({"f"}, ":so s0<CR>");
    EXPECT_EQ(m.msgline().substr(0, 3), "s32") << m.msgline();
    EXPECT_NE(m.msgline().find(": Too many open files"), std::string::npos) << m.msgline();
    EXPECT_EQ(m.bytes(), "abc" + std::string(32, 'x'));
    EXPECT_EQ(mox::script_active, 0);
}

// The bit operations with a byte value (and, or, xor, neg, not) computed
// the shift masks with the value as the shift count, undefined for values
// of 32 and more (reported by UndefinedBehaviorSanitizer, which the
// sanitizer build turns into a failure).  Twenty bytes take both the
// eight-at-a-time path and the byte-by-byte tail.
TEST(FuzzFoundLogic, ValueOperationsOverWordsAndTail) {
    std::string bytes;
    for (int i = 0; i < 20; ++i) bytes += static_cast<char>(i * 13 + 1);
    struct Case {
        const char* cmd;
        int (*op)(int);
    };
    const Case cases[] = {
        {":and 0f<CR>", [](int b) { return b & 0x0F; }},
        {":or b10100000<CR>", [](int b) { return b | 0xA0; }},
        {":xor 0ff<CR>", [](int b) { return b ^ 0xFF; }},
        {":neg<CR>", [](int b) { return (256 - b) & 0xFF; }},
        {":not<CR>", [](int b) { return b ^ 0xFF; }},
    };
    for (const Case& c : cases) {
        Mox m;
        m.file("f", bytes);
        m.start({"f"}, c.cmd);
        std::string want;
        for (char b : bytes) want += static_cast<char>(c.op(static_cast<unsigned char>(b)));
        EXPECT_EQ(m.bytes(), want) << c.cmd;
    }
}

// A message that does not fit beside the position display waits for Return,
// and an interrupt there ends the command.  D showed "No bytes in the
// buffer" before it had recorded its change kind, so an interrupt at that
// prompt left the record of the change before it (here the r) with D's
// byte count: u then exchanged 16 bytes of the empty file with a buffer
// holding one, and D could not be taken back.
TEST(FuzzFoundInterrupt, TruncateKeepsItsRecordAtThePrompt) {
    Mox m(43, 5);  // a narrow screen: the message waits
    m.file("f", "0123456789abcdef");
    m.start({"f"}, "<Tab>rZD<C-c>");
    EXPECT_EQ(m.bytes(), "");
    EXPECT_EQ(mox::edits, mox::CHG_TRUNCATE);
    m.keys("u");
    EXPECT_EQ(m.bytes(), "Z123456789abcdef") << "u takes the truncation back";
}

// Input mode showed its mode message after it had set the change kind and
// resized the undo buffer; with columns=1 every message waits, and an
// interrupt there left the kind of the new input with the count of the old
// change (a truncation of 5 bytes): u then took 5 bytes off a file of 1
// and left it with a negative size.
TEST(FuzzFoundInterrupt, InputModeMessageLeavesThePreviousRecord) {
    for (const char* keys : {"i<C-c>", "R<C-c>", "r<C-c>"}) {
        Mox m;
        m.file("f", "abcdef");
        m.start({"f"}, ":set memmove columns=1<CR>jD");
        ASSERT_EQ(m.bytes(), "a");
        m.keys("k");
        m.keys(keys);
        EXPECT_EQ(mox::edits, mox::CHG_TRUNCATE) << keys;
        m.keys("u");
        EXPECT_EQ(m.bytes(), "abcdef") << keys << ": u takes the truncation back";
        EXPECT_EQ(mox::filesize, mox::maxpos);
    }
}

// The same for an interrupt in the middle of input mode: "Out of memory"
// for a count that cannot be repeated waits on a narrow screen, and the
// interrupt there left the insertion's kind with the count of the change
// before it (a truncation of 5 bytes).  The record now follows the bytes
// typed, so u takes back just the insertion.
TEST(FuzzFoundInterrupt, OutOfMemoryInInputKeepsTheRecordInStep) {
    Mox m;
    m.file("f", "abcdef");
    m.start({"f"}, ":set memmove columns=1<CR>jDk");
    ASSERT_EQ(m.bytes(), "a");
    m.keys("2305843009213693951i<CR>4142<Esc><C-c>");
    EXPECT_EQ(m.bytes(), "ABa") << "the two bytes typed went in, the copies did not";
    EXPECT_EQ(mox::edits, mox::CHG_INSERT);
    EXPECT_EQ(mox::undo_count, 2);
    m.keys("u");
    EXPECT_EQ(m.bytes(), "a") << "u takes back the bytes typed";
    EXPECT_EQ(mox::filesize, mox::maxpos);
}

// A jump to a position past the end of an empty buffer (w from the cursor
// on row 24) re-centres the page beyond the end; M then computed the middle
// of a negative number of rows and put the cursor on row -5, above the page.
TEST(FuzzFoundMotion, MiddleOfAPagePastTheEnd) {
    Mox m;
    m.file("e", "");
    m.start({"e"}, "24Hw");
    ASSERT_GT(mox::pagepos, mox::maxpos) << "the page starts past the end";
    m.keys("M");
    EXPECT_EQ(mox::y, 0) << "no row holds bytes: the top row";
    EXPECT_EQ(mox::x, mox::AnzAdd + mox::Anzahl3) << "w went to the text area; M keeps it";
}

// c with a motion key that has no character (an extended key) cannot be
// replayed and empties the repeat record; the insert input that follows
// then wrote its keys into the empty record, so '.' ran the typed bytes as
// commands: here x deleted a byte (and a typed '.' repeated itself for
// ever).  Now '.' finds no record and only rings the bell.
TEST(FuzzFoundRepeat, ChangeWithAnUnreplayableMotion) {
    Mox m;
    m.file("f", "abc");
    m.start({"f"}, ":set memmove<CR><Tab>c<k3B00>xy<Esc>");
    ASSERT_EQ(m.bytes(), "xyabc");
    EXPECT_STREQ(mox::rep_buf, "");
    int bells = m.bells();
    m.keys(".");
    EXPECT_EQ(m.bytes(), "xyabc") << "nothing is replayed";
    EXPECT_EQ(m.bells(), bells + 1);
}

// A new row width left the page starting inside a row of that width (the
// page had scrolled by rows of 5 bytes to 15; rows of 17 follow).  A step
// back from the top row, as D takes after cutting the file, then moved the
// page 2 bytes before the buffer and drew bytes from outside it.
TEST(FuzzFoundColumns, NewWidthKeepsRowsAligned) {
    Mox m;
    m.file("f", "0123456789abcdef");
    m.start({"f"}, ":set columns=5<CR><C-e><C-e><C-e>");
    ASSERT_EQ(mox::pagepos, 15);
    m.keys(":set columns=17<CR>");
    EXPECT_EQ(mox::pagepos % mox::Anzahl, 0);
    m.keys("D");
    EXPECT_GE(mox::pagepos, 0);
    EXPECT_EQ(m.row(1).substr(0, 8), "00000000") << "the top row starts at byte 0";
    m.keys("u");
    EXPECT_EQ(m.bytes(), "0123456789abcdef");
}

// '.' replays the record by queuing its keys.  When the command of the
// record is refused (a past the last byte), the keys of its input are left
// and run as commands; a '.' typed in that input then queued the record
// again, for ever, and the editor hung.  That '.' is now refused.
TEST(FuzzFoundRepeat, ReplayDoesNotRepeatItself) {
    Mox m;
    m.file("f", "A");
    m.start({"f"}, ":set memmove<CR>a.<Esc>");
    ASSERT_STREQ(mox::rep_buf, "1a.\x1b");
    m.keys("l.");
    EXPECT_EQ(m.bytes(), "A");
    m.keys("^.");  // from the byte the record can start on, it replays
    EXPECT_STREQ(mox::rep_buf, "1a.\x1b");
    EXPECT_EQ(m.bytes(), "A") << "the input of the record typed no byte";
    m.keys("^<Tab>aZ<Esc>.");
    EXPECT_EQ(m.bytes(), "AZZ") << "a record replays as before";
}

// Editing a name that cannot be examined (a path through a file, "b/x"):
// its message is long enough to wait for Return, and it was shown before
// the buffer's size and page were set for the new (empty) buffer, so an
// interrupt at that wait left the old file's size behind (maxpos 1000 for
// an empty buffer).  Each way the message can come at a load.
TEST(FuzzFoundLoad, AFailureMessageComesAfterTheBufferIsSet) {
    for (const char* name : {"b/a-long-name-past-the-limit-of-a-message-so-that-it-waits-for-return",
                             "dir-long-enough-to-need-a-wait-for-return-after-its-message-xxxxxxxxxx"}) {
        SCOPED_TRACE(name);
        Mox m;
        m.file("a", std::string(1000, 'a'));
        m.file("b", "file");
        ::mkfifo("dir-long-enough-to-need-a-wait-for-return-after-its-message-xxxxxxxxxx", 0644);
        m.start({"a"}, std::string(":e! ") + name + "<CR><C-c>");
        EXPECT_EQ(mox::filesize, 0);
        EXPECT_EQ(mox::maxpos, mox::filesize) << "the size of the buffer shown";
        EXPECT_EQ(mox::filemode, -1);
    }
}

// A file that cannot be examined ("f/" names a file below a file): load
// had put the file's size to 0 but left maxpos on the old bytes while its
// message waited for a key, and whatever happened there (a hangup writes
// the recovery file) saw a buffer of two different sizes.
TEST(FuzzFoundLoad, AMessageWhileLoadingSeesTheEmptyBuffer) {
    // On a narrow screen the message is too long for the message line and
    // waits for Return; the keys end there.
    Mox m(43, 5);
    const std::string name = "a-file-with-a-long-name";
    m.file(name, std::string(1000, 'x'));
    m.start({name}, ":e! " + name + "/<CR>");
    EXPECT_NE(m.msgline().find("Hit return"), std::string::npos) << m.msgline();
    EXPECT_EQ(mox::filesize, 0);
    EXPECT_EQ(mox::maxpos, mox::filesize);
}
