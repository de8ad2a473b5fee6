// Batch use on the memory console: every error message also goes to
// standard error as one line, as the message line shows it; nothing waits
// for Return; the end of the input leaves as ":q" would, with status 1 when
// that is refused.
#include <gtest/gtest.h>

#include <string>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

// Errors, as shown, one line each on standard error; notices stay off it.
TEST(BatchMode, ErrorMessagesGoToStandardError) {
    struct Case {
        const char* keys;
        std::string err;
    } cases[] = {
        {":nosuch<CR>", "nosuch: Not an editor command\n"},
        {":set terse<CR>:nosuch<CR>", "What?\n"},
        {"x", "Command disabled - use ':set memmove' to enable\n"},
        {":r missing<CR>", "missing: No such file or directory\n"},
        {":r bad<C-a>name<CR>", "bad?name: No such file or directory\n"},
        {":s/zzz/y/<CR>", "Pattern not found\nSubstitute pattern matching failed\n"},
        {":w<CR>:f<CR>l", ""},  // notices only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        memcon::set_batch(true);
        m.file("a.bin", "abc");
        m.start({"a.bin"}, std::string(c.keys) + ":q!<CR>");
        EXPECT_EQ(m.err(), c.err);
        EXPECT_EQ(m.status, 0);
    }
}

// A long message, a listing, or a prompt after a listing does not read a
// key: the commands that follow all run.
TEST(BatchMode, NothingWaitsForReturn) {
    Mox m;
    memcon::set_batch(true);
    m.file("a.bin", "abcdef");
    m.start({"-w5", "a.bin"}, ":set all<CR>:set memmove<CR>x:set<CR>x:wq<CR>");
    EXPECT_EQ(m.status, 0);
    EXPECT_EQ(m.read("a.bin"), "cdef");
    EXPECT_EQ(m.err(), "");
}

// At the end of the input the editor leaves as ":q" would: status 0 with
// the version line when nothing is unsaved, else status 1 after the
// refusal message (also for more files to edit); the file stays as it was.
TEST(BatchMode, EndOfInputQuitsOrIsRefused) {
    struct Case {
        std::vector<std::string> args;
        const char* keys;
        int status;
        std::string err;
    } cases[] = {
        {{"a.bin"}, "l", 0, ""},
        {{"a.bin"}, "r41:w<CR>", 0, ""},
        {{"a.bin"}, "r41", 1, "No write since last change (:quit! overrides)\n"},
        {{"a.bin"}, "r41:w", 1, "No write since last change (:quit! overrides)\n"},  // no Return
        {{"a.bin", "b.bin"}, "", 1, "1 more files to edit\n"},
        {{"a.bin"}, ":set memmove<CR>i41", 1, "No write since last change (:quit! overrides)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        memcon::set_batch(true);
        m.file("a.bin", "abc");
        m.start(c.args, c.keys);
        EXPECT_TRUE(m.exited);
        EXPECT_EQ(m.status, c.status);
        EXPECT_EQ(m.err(), c.err);
        EXPECT_EQ(m.out().find("mox version") != std::string::npos, c.status == 0) << m.out();
        if (c.status == 1) {
            EXPECT_EQ(m.read("a.bin"), "abc");
        }
    }
}

// Outside batch use nothing of this happens: errors stay on the screen and
// the prompt waits for its key.
TEST(BatchMode, TerminalUseIsUnchanged) {
    Mox m;
    m.file("a.bin", "abcdef");
    m.start({"a.bin"}, ":nosuch<CR>:set all<CR>l");
    EXPECT_EQ(m.err(), "");
    EXPECT_FALSE(m.exited);
    EXPECT_EQ(m.msgline().find("[Hit"), std::string::npos) << "l answered the prompt";
    EXPECT_EQ(pagepos + y * Anzahl + xpos(), 0) << "l was taken by the prompt";
}
