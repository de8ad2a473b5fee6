// The end of the terminal (SIGHUP, a read that finds it closed) or SIGTERM
// while the editor waits for a key: a buffer with unsaved changes is written
// to a recovery file beside the file (name.save, never over an existing
// file: name.save1, name.save2, ...), or in the home directory when that
// cannot be written; standard error says where; the program ends with
// status 128 + the signal.  A buffer without changes writes nothing.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

// Sets HOME for one test and puts the old value back.
struct HomeIs {
    std::string old;
    bool had;
    explicit HomeIs(const std::string& dir) {
        const char* h = std::getenv("HOME");
        had = h != nullptr;
        if (h) old = h;
        setenv("HOME", dir.c_str(), 1);
    }
    ~HomeIs() {
        if (had)
            setenv("HOME", old.c_str(), 1);
        else
            unsetenv("HOME");
    }
};

} // namespace

// Where the bytes go, for each starting point: the name with ".save", the
// next free number after existing recovery files (which stay as they were),
// "mox.save" for a buffer without a name.
TEST(NativeHangup, RecoveryFileBesideTheFile) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> existing;
        std::string expect_file;
    } cases[] = {
        {"plain", {"a.bin"}, {}, "a.bin.save"},
        {"one exists", {"a.bin"}, {{"a.bin.save", "old0"}}, "a.bin.save1"},
        {"two exist", {"a.bin"}, {{"a.bin.save", "old0"}, {"a.bin.save1", "old1"}}, "a.bin.save2"},
        {"in a directory", {"sub/a.bin"}, {}, "sub/a.bin.save"},
        {"no name", {}, {}, "mox.save"},
        {"no name, one exists", {}, {{"mox.save", "old0"}}, "mox.save1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mox m;
        HomeIs home(m.dir + "/home");
        mkdir("sub", 0755);
        mkdir("home", 0755);
        m.file(c.args.empty() ? "unused" : c.args[0], "abcdef");
        for (const auto& e : c.existing) m.file(e.first, e.second);
        memcon::keys(c.args.empty() ? ":set memmove<CR>A41<Esc>" : "r582lr42");
        memcon::hangup(SIGHUP);
        m.start(c.args);
        EXPECT_TRUE(m.exited);
        EXPECT_EQ(m.status, 128 + SIGHUP);
        EXPECT_EQ(m.read(c.expect_file), c.args.empty() ? "A" : "XbBdef");
        for (const auto& e : c.existing) EXPECT_EQ(m.read(e.first), e.second) << e.first;
        if (!c.args.empty()) {
            EXPECT_EQ(m.read(c.args[0]), "abcdef") << "the file itself is untouched";
        }
        EXPECT_EQ(m.err(), "mox: unsaved changes: the buffer (" +
                               std::to_string(c.args.empty() ? 1 : 6) + " bytes) was written to " +
                               c.expect_file + "\n");
        struct stat st;
        ASSERT_EQ(stat(c.expect_file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "readable by the owner only";
    }
}

// When the file's directory cannot take the recovery file (here it does
// not exist: a new file in a missing directory), the bytes go to the home
// directory under the file's last name part; when neither can, standard
// error says the changes are lost and where it failed.
TEST(NativeHangup, HomeDirectoryWhenTheFilesDirectoryFails) {
    {
        Mox m;
        mkdir("home", 0755);
        HomeIs home(m.dir + "/home");
        memcon::keys(":set memmove<CR>A4243<Esc>");
        memcon::hangup(SIGTERM);
        m.start({"gone/new.bin"});
        EXPECT_EQ(m.status, 128 + SIGTERM);
        EXPECT_EQ(m.read("home/new.bin.save"), "BC");
        EXPECT_NE(m.err().find("written to " + m.dir + "/home/new.bin.save\n"), std::string::npos)
            << m.err();
    }
    {
        Mox m;
        HomeIs home(m.dir + "/nohome");
        memcon::keys(":set memmove<CR>A42<Esc>");
        memcon::hangup(SIGTERM);
        m.start({"gone/new.bin"});
        EXPECT_EQ(m.status, 128 + SIGTERM);
        EXPECT_EQ(m.err(), "mox: unsaved changes lost: cannot write " + m.dir +
                               "/nohome/new.bin.save: No such file or directory\n");
    }
}

// A buffer without unsaved changes (never changed, or written since)
// writes nothing and says nothing.
TEST(NativeHangup, UnchangedBufferWritesNothing) {
    for (const char* keys : {"l", "r58:w<CR>"}) {
        SCOPED_TRACE(keys);
        Mox m;
        m.file("a.bin", "abc");
        memcon::keys(keys);
        memcon::hangup(SIGTERM);
        m.start({"a.bin"});
        EXPECT_EQ(m.status, 128 + SIGTERM);
        EXPECT_FALSE(m.exists("a.bin.save"));
        EXPECT_EQ(m.err(), "");
    }
}

// The end comes in the middle of other waits: input mode (the bytes typed
// so far are saved), the command line (the line is not carried out), the
// prompt of a long message.
TEST(NativeHangup, InTheMiddleOfAnyWait) {
    struct Case {
        const char* keys;
        std::string saved;
    } cases[] = {
        {"R4142", "ABcdef"},                     // replace input, not yet ended
        {"r5A:w other.bin", "Zbcdef"},            // a command line being typed
        {"r5A:set all<CR>", "Zbcdef"},            // at "[Hit return to continue]"
        {"r5A:set memmove<CR>i4", "Zbcdef"},      // half a hex byte typed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        m.file("a.bin", "abcdef");
        memcon::keys(c.keys);
        memcon::hangup(SIGHUP);
        m.start({"a.bin"});
        EXPECT_EQ(m.status, 128 + SIGHUP);
        EXPECT_EQ(m.read("a.bin.save"), c.saved);
        EXPECT_FALSE(m.exists("other.bin"));
        EXPECT_EQ(m.read("a.bin"), "abcdef");
    }
}

// The terminal is given back before the message goes out.
TEST(NativeHangup, TheTerminalIsGivenBack) {
    Mox m;
    m.file("a.bin", "abc");
    memcon::keys("r5A");
    memcon::call([] { EXPECT_TRUE(memcon::opened()); });
    memcon::hangup(SIGHUP);
    m.start({"a.bin"});
    EXPECT_FALSE(memcon::opened());
    EXPECT_EQ(m.read("a.bin.save"), "Zbc");
}
