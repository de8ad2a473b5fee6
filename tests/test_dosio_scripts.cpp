// Tests of the start-up scripts (MOXINIT, MOX.RC here and in the program's
// directory, their order, long lines, nesting, the trust rule) and of the
// command interpreter.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

pos_t cursor_byte() { return pagepos + y * Anzahl + xpos(); }

// Environment variables set for one test and put back after it.
struct Env {
    std::string name;
    std::string old;
    bool had;
    Env(const char* n, const char* value) : name(n) {
        const char* o = std::getenv(n);
        had = o != nullptr;
        if (had) old = o;
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~Env() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

} // namespace

// ---------------------------------------------------------------------------
// mox_init and the start-up sources
// ---------------------------------------------------------------------------

TEST(DosioScripts, MoxinitRunsAsOneCommandLine) {
    Env init("MOXINIT", "set ic");
    Mox m;
    m.start({});
    EXPECT_EQ(params[P_IGNORECASE].value, 1);
    EXPECT_EQ(params[P_WRAPSCAN].value, 1) << "nothing else changed";
    EXPECT_EQ(script_active, 0);
}

TEST(DosioScripts, CurrentDirectoryScriptRunsAfterMoxinit) {
    Env init("MOXINIT", "set scroll=3 wordlength=4");
    Mox m;
    m.rc("set scroll=7\n\"a comment\nset ic\n");
    m.start({});
    EXPECT_EQ(params[P_SCROLL].value, 7) << "the script's setting wins";
    EXPECT_EQ(params[P_WORDLENGTH].value, 4);
    EXPECT_EQ(params[P_IGNORECASE].value, 1);
}

TEST(DosioScripts, ShellComesFromTheEnvironment) {
    {
        Env sh("SHELL", "/bin/bash");
        Mox m;
        m.start({});
        EXPECT_EQ(shell, "/bin/bash");
    }
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        Env sh("SHELL", unset);
        Mox m;
        m.start({});
        EXPECT_EQ(shell, "/bin/sh");
    }
}

// A start-up script that others could have written, or that belongs to
// someone else, is skipped with a message naming it, even when its content
// is trusted.
TEST(DosioScripts, UntrustedStartupScriptIsSkipped) {
    struct Case {
        mode_t mode;
        bool other_owner;
        const char* message;
    } cases[] = {
        {0666, false, "\"MOX.RC\" skipped: writable by others"},
        {0620, false, "\"MOX.RC\" skipped: writable by its group"},
        {0644, true, "\"MOX.RC\" skipped: not owned by you"},
    };
    for (const Case& c : cases) {
        Mox m;
        m.rc("set ic\n");
        ASSERT_EQ(chmod("MOX.RC", c.mode), 0);
        if (c.other_owner) {
            if (geteuid() != 0) continue;  // only root can give a file away
            ASSERT_EQ(chown("MOX.RC", 65534, 65534), 0);
        }
        m.start({});
        EXPECT_EQ(params[P_IGNORECASE].value, 0) << c.message;
        EXPECT_EQ(m.msgline().substr(0, std::string(c.message).size()), c.message);
    }
}

TEST(DosioScripts, StartupScriptThatIsNoRegularFileIsSkipped) {
    Mox m;
    ASSERT_EQ(mkfifo("MOX.RC", 0600), 0);  // must not hang the start-up
    m.start({});
    EXPECT_EQ(m.msgline().substr(0, 37), "\"MOX.RC\" skipped: not a regular file");
}

// The program's directory is where the running executable lies: a copy of
// this test program is run from a directory of its own holding a MOX.RC,
// in a working directory with another MOX.RC.  The child checks that both
// ran, the program's one last.
TEST(DosioScripts, ProgramDirectoryScriptRunsLast) {
    if (const char* result = std::getenv("MOX_DOSIO_CHILD")) {
        const char* cwd = std::getenv("MOX_DOSIO_CWD");
        unsetenv("MOXINIT");
        Mox m;
        ASSERT_NE(cwd, nullptr);
        ASSERT_EQ(chdir(cwd), 0);
        m.trust("MOX.RC");  // in the child's own state directory
        m.start({});
        std::ofstream(result) << params[P_SCROLL].value << ' ' << params[P_WORDLENGTH].value;
        return;
    }
    Mox m;
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    ASSERT_EQ(mkdir("prog", 0755), 0);
    ASSERT_EQ(mkdir("work", 0755), 0);
    {
        std::ifstream in(exe, std::ios::binary);
        std::ofstream out("prog/tests", std::ios::binary);
        out << in.rdbuf();
    }
    ASSERT_EQ(chmod("prog/tests", 0755), 0);
    m.file("prog/MOX.RC", "set scroll=9\n");
    m.file("work/MOX.RC", "set scroll=5\nset wordlength=6\n");
    std::string result = m.dir + "/result";
    std::string work = m.dir + "/work";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("MOX_DOSIO_CHILD", result.c_str(), 1);
        setenv("MOX_DOSIO_CWD", work.c_str(), 1);
        std::string prog = m.dir + "/prog/tests";
        execl(prog.c_str(), prog.c_str(), "--gtest_filter=DosioScripts.ProgramDirectoryScriptRunsLast",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int ws = 0;
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    ASSERT_TRUE(WIFEXITED(ws));
    EXPECT_EQ(WEXITSTATUS(ws), 0);
    EXPECT_EQ(m.read("result"), "9 6");
}

// ---------------------------------------------------------------------------
// read_rc
// ---------------------------------------------------------------------------

// A line longer than 254 characters is refused whole with an error: no
// part of it runs (here a comment of 254 and "set ic" after it), and the
// lines after it do.  A line of exactly 254 characters runs.
TEST(DosioScripts, LongLineIsRefusedWhole) {
    Mox m;
    m.start({});
    std::string line = "\"" + std::string(253, 'x') + "set ic" + std::string(40, ' ');
    ASSERT_EQ(line.size(), 300u);
    m.file("long", line + "\nset ws\n");
    params[P_WRAPSCAN].value = 0;
    EXPECT_EQ(read_rc("long"), 0);
    EXPECT_EQ(params[P_IGNORECASE].value, 0) << "no piece of the long line ran";
    EXPECT_EQ(params[P_WRAPSCAN].value, 1) << "the next line ran";
    EXPECT_EQ(m.message(), "Line too long (over 254 characters)");

    // 254 characters: the whole line runs.
    Mox m2;
    m2.start({});
    std::string fits = "set ic" + std::string(248, ' ');
    ASSERT_EQ(fits.size(), 254u);
    m2.file("fits", fits + "\n");
    EXPECT_EQ(read_rc("fits"), 0);
    EXPECT_EQ(params[P_IGNORECASE].value, 1);

    // The same comment within one line hides the command.
    Mox m3;
    m3.start({});
    m3.file("short", "\"" + std::string(200, 'x') + "set ic\n");
    EXPECT_EQ(read_rc("short"), 0);
    EXPECT_EQ(params[P_IGNORECASE].value, 0);
}

TEST(DosioScripts, LineEndsAndAnEmptyLine) {
    Mox m;
    m.file("f", std::string(40, 'a'));
    m.start({"f"});
    m.file("script", "set ic\r\nset scroll=6\r\n");
    EXPECT_EQ(read_rc("script"), 0);
    EXPECT_EQ(params[P_IGNORECASE].value, 1) << "the carriage return is cut";
    EXPECT_EQ(params[P_SCROLL].value, 6);
    EXPECT_EQ(cursor_byte(), 0);

    m.file("blank", "set noic\n\n");
    EXPECT_EQ(read_rc("blank"), 0);
    EXPECT_EQ(params[P_IGNORECASE].value, 0);
    EXPECT_EQ(cursor_byte(), 39) << "an empty line moves to the last byte";
}

TEST(DosioScripts, SourceInsideAScriptResumesTheOuterOne) {
    Mox m;
    m.start({});
    m.file("outer", "set scroll=4\nsource inner\nset wordlength=5\n");
    m.file("inner", "set ic\nsource innermost\n");
    m.file("innermost", "set nows\n");
    EXPECT_EQ(read_rc("outer"), 0);
    EXPECT_EQ(params[P_SCROLL].value, 4);
    EXPECT_EQ(params[P_IGNORECASE].value, 1);
    EXPECT_EQ(params[P_WRAPSCAN].value, 0);
    EXPECT_EQ(params[P_WORDLENGTH].value, 5) << "the outer script went on";
    EXPECT_EQ(script_active, 0);
    EXPECT_EQ(script_file, nullptr);
}

TEST(DosioScripts, ScriptsThatCannotBeRead) {
    Mox m;
    m.start({});
    errno = 0;
    EXPECT_EQ(read_rc("missing"), -1);
    EXPECT_EQ(errno, ENOENT);
    mkdir("dir", 0755);
    EXPECT_EQ(read_rc("dir"), -1);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(script_active, 0);
    EXPECT_EQ(m.msgline(), "") << "read_rc itself reports nothing";
}

TEST(DosioScripts, ExplicitScriptsAreNotSubjectToTheTrustRule) {
    Mox m;
    m.file("open", "set ic\n");
    ASSERT_EQ(chmod("open", 0666), 0);
    m.start({});
    EXPECT_EQ(read_rc("open"), 0);
    EXPECT_EQ(params[P_IGNORECASE].value, 1);
}

// ---------------------------------------------------------------------------
// The command interpreter
// ---------------------------------------------------------------------------

TEST(DosioShell, CommandRunsThenThePromptTakesOneKey) {
    Mox m;
    m.start({});
    memcon::keys("xy");
    EXPECT_EQ(run_shell_command("echo hello > out.txt"), 0);
    EXPECT_EQ(m.read("out.txt"), "hello\n");
    EXPECT_EQ(m.err(), "[Hit return to continue]");
    EXPECT_EQ(memcon::pending(), 1u) << "one key read";
    memcon::keys("z");
    EXPECT_EQ(run_shell_command("exit 3"), 3);
}

TEST(DosioShell, InteractiveShellIsTheUsersShell) {
    Mox m;
    m.file("fake-shell", "#!/bin/sh\necho \"$#\" > shell-ran\n");
    ASSERT_EQ(chmod("fake-shell", 0755), 0);
    Env sh("SHELL", (m.dir + "/fake-shell").c_str());
    m.start({});
    do_shell();
    EXPECT_EQ(m.read("shell-ran"), "0\n") << "started without arguments";
}

TEST(DosioShell, ShellThatCannotBeStartedIsNoFailure) {
    Mox m;
    Env sh("SHELL", "/nonexistent/shell");
    m.start({});
    EXPECT_NO_THROW(do_shell());
    memcon::keys("x");
    EXPECT_EQ(run_shell_command("true"), 127);
}
