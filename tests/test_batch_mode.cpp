// Batch use on the memory console: every error message also goes to
// standard error as one line, as the message line shows it, after the
// place of the input that caused it, and makes the exit status 1; the
// first error ends the run (-k: the run goes on); nothing but the shell
// commands writes to standard output; nothing waits for Return; the end of
// the input leaves as ":q" would, with status 1 when that is refused; a
// line longer than the limit is refused whole, also in the data-line
// dialogue.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

// Errors, as shown, one line each on standard error after their line of
// the input; notices stay off it.  The ":q!" after them does not run.
TEST(BatchMode, ErrorMessagesGoToStandardError) {
    struct Case {
        const char* keys;
        std::string err;
    } cases[] = {
        {":nosuch<CR>", "line 1: nosuch: Not an editor command\n"},
        {":set terse<CR>:nosuch<CR>", "line 2: What?\n"},
        {"x", "line 1: Command disabled - use ':set memmove' to enable\n"},
        {":r missing<CR>", "line 1: missing: No such file or directory\n"},
        {":r bad<C-a>name<CR>", "line 1: bad?name: No such file or directory\n"},
        {":s/zzz/y/<CR>", "line 1: Pattern not found\nline 1: Substitute pattern matching failed\n"},
        {":w<CR>:f<CR>l", ""},  // notices only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        memcon::set_batch(true);
        m.file("a.bin", "abc");
        m.start({"a.bin"}, std::string(c.keys) + ":q!<CR>");
        EXPECT_EQ(m.err(), c.err);
        EXPECT_EQ(m.status, c.err.empty() ? 0 : 1) << "an error makes the status 1";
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

// At the end of the input the editor leaves as ":q" would: status 0 when
// nothing is unsaved, else status 1 after the refusal message (also for
// more files to edit); the file stays as it was.  Standard output stays
// empty: neither the version line nor the files-to-edit notice is printed.
TEST(BatchMode, EndOfInputQuitsOrIsRefused) {
    struct Case {
        std::vector<std::string> args;
        const char* keys;
        int status;
        std::string err;
    } cases[] = {
        {{"a.bin"}, "l", 0, ""},
        {{"a.bin"}, "r41:w<CR>", 0, ""},
        {{"a.bin"}, "r41", 1, "end of input: No write since last change (:quit! overrides)\n"},
        {{"a.bin"}, "r41:w", 1, "end of input: No write since last change (:quit! overrides)\n"},  // no Return
        {{"a.bin", "b.bin"}, "", 1, "end of input: 1 more files to edit\n"},
        {{"a.bin"}, ":set memmove<CR>i41", 1, "end of input: No write since last change (:quit! overrides)\n"},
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
        EXPECT_EQ(m.out(), "");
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

// Interactively a bell is only a bell and an error ends nothing: the keys
// and the script lines after them run, and nothing goes to standard error.
TEST(BatchMode, InteractiveUseGoesOnAfterBellsAndErrors) {
    Mox m;
    m.file("a.bin", "abcdef");
    m.file("s.rc", "frob\n$ c hex\nde ad be ef\n.\ns/b/X/\n");
    m.start({"-f", "s.rc", "a.bin"}, ":set memmove<CR>$5x:nosuch<CR>:s/e/Y/<CR>");
    EXPECT_FALSE(m.exited);
    EXPECT_EQ(m.bytes(), "aXcdYf") << "the script's last line and the last keys ran";
    EXPECT_EQ(m.bells(), 2) << "the data that did not fit, and 5x";
    EXPECT_EQ(m.err(), "");
}

// The data-line dialogue with a line longer than the limit: that line is
// refused with an error, and nothing is changed, whether the lines come as
// keys or from a -f script.  The error ends the run there; with -k the
// lines after it are still read up to the "." (none of them runs as a
// command, though "x" and "d" would delete), and the run goes on.
TEST(BatchMode, ATooLongDataLineChangesNothing) {
    std::string longhex;
    for (int i = 0; i < 120; ++i) longhex += i ? " 41" : "41";
    ASSERT_EQ(longhex.size(), 359u);
    const std::string too_long = ": Line too long (over 254 characters)\n";
    const std::string nothing = ": Nothing changed (a data line was refused)\n";
    struct Case {
        const char* what;
        std::string keys, script;
        std::string refused_at, end_at;  // the places of the two errors
        size_t after;                    // the keys after the refused line
    } cases[] = {
        {"keys", ":a hex<CR>42<CR>" + longhex + "<CR>x<CR>d<CR>.<CR>:wq<CR>", "", "line 3", "line 6", 10},
        {"keys, insert", ":0i hex<CR>" + longhex + "<CR>.<CR>:wq<CR>", "", "line 2", "line 3", 6},
        {"script", ":wq<CR>", "set memmove\na hex\n42\n" + longhex + "\nx\nd\n.\n", "s.rc:4", "s.rc:7", 4},
    };
    for (const Case& c : cases) {
        for (bool keep : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (keep ? ", -k" : ""));
            Mox m;
            memcon::set_batch(true);
            m.file("a.bin", "abc");
            std::vector<std::string> args = {"-c", ":set memmove", "a.bin"};
            if (!c.script.empty()) args = {"-c", ":set memmove", "-f", "s.rc", "a.bin"};
            if (!c.script.empty()) m.file("s.rc", c.script);
            if (keep) args.insert(args.begin(), "-k");
            m.start(args, c.keys);
            EXPECT_EQ(m.err(), c.refused_at + too_long + (keep ? c.end_at + nothing : ""));
            EXPECT_EQ(m.status, 1);
            EXPECT_EQ(m.read("a.bin"), "abc");
            EXPECT_EQ(m.out(), "");
            EXPECT_EQ(memcon::pending(), keep ? 0u : c.after) << "without -k nothing after the error is read";
        }
    }
}

// Interactively the refusal of a long data line is an error on the message
// line, the dialogue goes on to its "." and the buffer is unchanged.
TEST(BatchMode, ATooLongDataLineIsShownInteractively) {
    Mox m;
    m.file("a.bin", "abc");
    m.start({"a.bin"}, ":set memmove<CR>:a hex<CR>" + std::string(255, '1') + "<CR>42<CR>.<CR>");
    EXPECT_FALSE(m.exited);
    EXPECT_EQ(m.bytes(), "abc");
    EXPECT_EQ(m.message(), "Nothing changed (a data line was refused)");
    EXPECT_EQ(m.attr(1, maxy + 1), 'r');
    EXPECT_EQ(m.err(), "");
}

// An error that ends a batch run leaves the disk as it was: an end of the
// terminal queued after it, or a fault on the way out, writes no recovery
// file of the changed buffer.  With -k the run goes on, and both do.
TEST(BatchMode, AnEndedRunWritesNoRecoveryFile) {
    struct Case {
        bool keep, hangup;
        int status;
    } cases[] = {
        {false, true, 1},
        {true, true, 128 + SIGTERM},
        {false, false, 1},
        {true, false, 1},  // the end of the input refuses :q
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keep ? "-k" : "without -k") + (c.hangup ? ", SIGTERM" : ", a fault"));
        Mox m;
        memcon::set_batch(true);
        m.file("a.bin", "abc");
        memcon::keys("r41:frob<CR>");
        if (c.hangup) memcon::hangup(SIGTERM);
        std::vector<std::string> args = {"a.bin"};
        if (c.keep) args.insert(args.begin(), "-k");
        m.start(args);
        EXPECT_TRUE(m.exited);
        EXPECT_EQ(m.status, c.status);
        if (!c.hangup) {
            const char* line = memcon::fault_rescue()(SIGSEGV);
            EXPECT_EQ(line != nullptr, c.keep);
        }
        EXPECT_EQ(m.exists("a.bin.save"), c.keep);
        if (c.keep) {
            EXPECT_EQ(m.read("a.bin.save"), "Abc");
        }
        EXPECT_EQ(m.read("a.bin"), "abc");
    }
}
