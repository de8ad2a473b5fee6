// Batch use of the built program: standard input from a file (or a pipe),
// the written file, standard output, standard error and the exit status.
// The program is the one CMake names in MOX_BIN.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void spit(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A scratch directory for one run, removed afterwards.
struct Scratch {
    std::string dir;
    Scratch() {
        char t[] = "/tmp/moxbatch.XXXXXX";
        if (mkdtemp(t)) dir = t;
    }
    ~Scratch() {
        if (!dir.empty()) {
            std::string cmd = "rm -rf '" + dir + "'";
            if (std::system(cmd.c_str()) != 0) {
            }
        }
    }
    std::string path(const std::string& n) const { return dir + "/" + n; }
};

struct Result {
    int status = -1;       // exit status, 128 + signal when killed, -1 not run
    std::string out, err;
};

const char* mox_bin() { return std::getenv("MOX_BIN"); }

// Starts the program in dir with the arguments, standard input from
// stdin_fd, standard output and error to files there; env_set and env_unset
// adjust the environment.  Returns the process id.
pid_t spawn(const Scratch& s, const std::vector<std::string>& args, int stdin_fd,
            const std::vector<std::string>& env_set = {},
            const std::vector<std::string>& env_unset = {}) {
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(s.dir.c_str()) != 0) _exit(125);
        dup2(stdin_fd, 0);
        int o = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        for (const auto& v : env_unset) unsetenv(v.c_str());
        for (const auto& v : env_set) putenv(const_cast<char*>(v.c_str()));
        setenv("HOME", s.dir.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(mox_bin()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(mox_bin(), argv.data());
        _exit(126);
    }
    return pid;
}

// Waits for the program; a run that does not end within a minute is a
// hang (it is killed and reported as such).
Result finish(const Scratch& s, pid_t pid) {
    Result r;
    int ws = 0;
    for (int i = 0; i < 6000; ++i) {
        pid_t w = waitpid(pid, &ws, WNOHANG);
        if (w == pid) {
            r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
            break;
        }
        usleep(10000);
    }
    if (r.status < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &ws, 0);
        ADD_FAILURE() << "the program did not end";
    }
    r.out = slurp(s.path("stdout.txt"));
    r.err = slurp(s.path("stderr.txt"));
    return r;
}

// Runs the program with the bytes of `input` as its standard input (a file).
Result run(const Scratch& s, const std::vector<std::string>& args, const std::string& input,
           const std::vector<std::string>& env_set = {},
           const std::vector<std::string>& env_unset = {}) {
    spit(s.path("input.keys"), input);
    int in = open(s.path("input.keys").c_str(), O_RDONLY);
    pid_t pid = spawn(s, args, in, env_set, env_unset);
    close(in);
    return finish(s, pid);
}

#define NEED_BINARY()                                                   \
    if (!mox_bin()) GTEST_SKIP() << "MOX_BIN is not set";               \
    ASSERT_EQ(access(mox_bin(), X_OK), 0) << mox_bin()

} // namespace

// The worked example: replace one byte string with another (as text and
// as hex) and write.  Standard output and standard error stay empty.
TEST(BatchRun, ReplaceAndWrite) {
    NEED_BINARY();
    Scratch s;
    spit(s.path("fw.bin"), std::string("HDR\0\xDE\xAD\x01name=old-value\0\xDE\xAD\x02", 24));
    Result r = run(s, {"fw.bin"},
                   ":s/old-value/new-value/\n"
                   ":s\\DE AD\\BE EF\\g\n"
                   ":wq\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(slurp(s.path("fw.bin")), std::string("HDR\0\xBE\xEF\x01name=new-value\0\xBE\xEF\x02", 24));
}

// The end of the input without a quit: leaves as ":q" would; refused with
// unsaved changes, status 1 after the refusal message (its place: the end
// of the input), the file untouched.
TEST(BatchRun, EndOfInputWithoutQuit) {
    NEED_BINARY();
    struct Case {
        const char* keys;
        int status;
        const char* err;
        const char* file;
    } cases[] = {
        {"", 0, "", "abc"},
        {"l", 0, "", "abc"},
        {"r41:w\n", 0, "", "Abc"},
        {"r41", 1, "end of input: No write since last change (:quit! overrides)\n", "abc"},
        {"r41:w", 1, "end of input: No write since last change (:quit! overrides)\n", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Scratch s;
        spit(s.path("a.bin"), "abc");
        Result r = run(s, {"a.bin"}, c.keys);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(slurp(s.path("a.bin")), c.file);
    }
}

// With -k every error is a line on standard error, after the line of the
// input that caused it, and the run goes on with the next command; the
// status is 1 at the end.  Without -k the first error ends the run: the
// closing :wq does not run.
TEST(BatchRun, ErrorsAreLinesAndTheRunGoesOn) {
    NEED_BINARY();
    const std::string keys = ":nosuch\n:s/zzz/y/\nx:w /no/such/dir/f\n:s/a/A/\n:wq\n";
    Scratch s;
    spit(s.path("a.bin"), "abc");
    Result r = run(s, {"-k", "a.bin"}, keys);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "line 1: nosuch: Not an editor command\n"
              "line 2: Pattern not found\n"
              "line 2: Substitute pattern matching failed\n"
              "line 3: Command disabled - use ':set memmove' to enable\n"
              "line 3: /no/such/dir/f: No such file or directory\n");
    EXPECT_EQ(slurp(s.path("a.bin")), "Abc");

    Scratch t;
    spit(t.path("a.bin"), "abc");
    r = run(t, {"a.bin"}, keys);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "line 1: nosuch: Not an editor command\n");
    EXPECT_EQ(slurp(t.path("a.bin")), "abc");
}

// The -f script and the -c texts come first, then standard input.
TEST(BatchRun, ScriptAndCommandsBeforeTheInput) {
    NEED_BINARY();
    Scratch s;
    spit(s.path("a.bin"), "abc");
    spit(s.path("script"), "set memmove\n");
    Result r = run(s, {"-f", "script", "-c", ":s/b/X/", "a.bin"}, "x:wq\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(slurp(s.path("a.bin")), "ac") << "x deleted the X the substitution left the cursor on";
}

// Batch use needs no terminal description, and its output may go anywhere.
TEST(BatchRun, NoTerminalNeeded) {
    NEED_BINARY();
    struct Case {
        const char* what;
        std::vector<std::string> set, unset;
    } cases[] = {
        {"unknown TERM", {"TERM=nosuchterm"}, {}},
        {"no TERM", {}, {"TERM"}},
        {"dumb", {"TERM=dumb"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        spit(s.path("a.bin"), "abc");
        Result r = run(s, {"a.bin"}, "r5A:wq\n", c.set, c.unset);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(slurp(s.path("a.bin")), "Zbc");
    }
}

// The exit status tells whether every command succeeded: 0 only then, 1
// after any error message (with -k also when the input then ends with
// ":wq", which still writes).  Each error is one line on standard error
// after the place of the input that caused it; standard output stays
// empty.  A line longer than 254 characters (a command, a data line, a line
// of the -f script) is refused whole: no part of it is carried out; one of
// exactly 254 is taken.  With -k the lines after a refused data line are
// read up to its "." (the "x" does not delete).
TEST(BatchRun, StatusTellsWhetherEveryCommandSucceeded) {
    NEED_BINARY();
    std::string hex120;  // 120 bytes as hex: a data line of 359 characters
    for (int i = 0; i < 120; ++i) hex120 += i ? " 5a" : "5a";
    const std::string too_long = "Line too long (over 254 characters)\n";
    const std::string no_write = "end of input: No write since last change (:quit! overrides)\n";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string script;  // the file "script" when not empty
        std::string keys;
        int status;
        std::string err;
        std::string file;  // a.bin afterwards
    } cases[] = {
        {"success", {"a.bin"}, "", ":s/b/X/\n:wq\n", 0, "", "aXc"},
        {"pattern not found", {"-k", "a.bin"}, "", ":s/zzz/y/\n:s/a/A/\n:wq\n", 1,
         "line 1: Pattern not found\nline 1: Substitute pattern matching failed\n", "Abc"},
        {"search not found", {"-k", "a.bin"}, "", "/zzz\n:s/a/A/\n:wq\n", 1, "line 1: Pattern not found\n", "Abc"},
        {"refused command", {"-k", "a.bin"}, "", "x:wq\n", 1,
         "line 1: Command disabled - use ':set memmove' to enable\n", "abc"},
        {"unknown command", {"-k", "a.bin"}, "", ":frob\n:wq\n", 1, "line 1: frob: Not an editor command\n", "abc"},
        {"unreadable file", {"-k", "a.bin"}, "", ":r missing\n:r .\n:wq\n", 1,
         "line 1: missing: No such file or directory\nline 2: .: Is a directory\n", "abc"},
        {"failed write", {"-k", "a.bin"}, "", ":w /no/such/dir/f\n:q\n", 1,
         "line 1: /no/such/dir/f: No such file or directory\n", "abc"},
        {"too long command", {"-k", "a.bin"}, "", ":s/abc/" + std::string(300, 'Z') + "/\n:wq\n", 1,
         "line 1: " + too_long, "abc"},
        {"command of 254", {"a.bin"}, "", ":\"" + std::string(253, 'x') + "\n:wq\n", 0, "", "abc"},
        {"command of 255", {"-k", "a.bin"}, "", ":\"" + std::string(254, 'x') + "\n:wq\n", 1, "line 1: " + too_long,
         "abc"},
        {"too long data line", {"-k", "-c", ":set memmove", "a.bin"}, "", ":a hex\n" + hex120 + "\n.\n:wq\n", 1,
         "line 2: " + too_long + "line 3: Nothing changed (a data line was refused)\n", "abc"},
        {"invalid data line", {"-k", "-c", ":set memmove", "a.bin"}, "", ":a hex\nzz\nx\n.\n:wq\n", 1,
         "line 2: Invalid value\nline 4: Nothing changed (a data line was refused)\n", "abc"},
        {"data line within the limit", {"a.bin"}, "", ":a hex\n" + hex120.substr(0, 254) + "\n.\n:wq\n", 0,
         "", "abc" + std::string(85, 'Z')},
        {"too long script line", {"-k", "-f", "script", "a.bin"},
         "s/abc/" + std::string(300, 'Z') + "/\ns/a/A/\n", ":wq\n", 1, "script:1: " + too_long, "Abc"},
        {"missing -f script", {"-k", "-f", "nosuch", "a.bin"}, "", ":s/a/A/\n:wq\n", 1,
         "nosuch: No such file or directory\n", "Abc"},
        {"-f script that is a directory", {"-k", "-f", ".", "a.bin"}, "", ":wq\n", 1, ".: Is a directory\n", "abc"},
        {"end of input refused", {"a.bin"}, "", "r41", 1, no_write, "abc"},
        {"two files, no notice", {"a.bin", "b.bin"}, "", ":q!\n", 0, "", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        spit(s.path("a.bin"), "abc");
        if (!c.script.empty()) spit(s.path("script"), c.script);
        Result r = run(s, c.args, c.keys);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(slurp(s.path("a.bin")), c.file);
    }
}

// "Out of memory" (a file too big for the memory the program may have) is
// an error on standard error, status 1, and nothing on standard output.
TEST(BatchRun, OutOfMemoryIsAnErrorOnStandardError) {
    NEED_BINARY();
    Scratch s;
    spit(s.path("big.bin"), "");
    ASSERT_EQ(truncate(s.path("big.bin").c_str(), off_t{1} << 30), 0);
    // The limit on the address space is set in the child through the shell.
    std::string cmd = "cd '" + s.dir + "' && (ulimit -v 262144; exec '" + mox_bin() +
                      "' big.bin < /dev/null > stdout.txt 2> stderr.txt)";
    int ws = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(ws)) << ws;
    if (slurp(s.path("stderr.txt")).find("AddressSanitizer") != std::string::npos)
        GTEST_SKIP() << "no address-space limit under AddressSanitizer";
    EXPECT_EQ(WEXITSTATUS(ws), 1);
    EXPECT_EQ(slurp(s.path("stderr.txt")), "Out of memory\n");
    EXPECT_EQ(slurp(s.path("stdout.txt")), "");
}

// A shell command does not read the editor's keys, and nothing waits for
// Return after it: the commands after it run.
TEST(BatchRun, ShellCommandsDoNotEatTheInput) {
    NEED_BINARY();
    Scratch s;
    spit(s.path("a.bin"), "abc");
    Result r = run(s, {"a.bin"}, ":!cat; echo done\n:s/a/Z/\n:wq\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "done\n") << "standard output holds the shell command's output alone";
    EXPECT_EQ(slurp(s.path("a.bin")), "Zbc");
}

// A long burst of keys: 3000 bytes typed in hex in one input, all of them
// in order.
TEST(BatchRun, ALongInputArrivesWhole) {
    NEED_BINARY();
    Scratch s;
    std::string want, keys = ":set memmove\nA";
    for (int i = 0; i < 3000; ++i) {
        unsigned char b = static_cast<unsigned char>((i * 7 + 3) & 0xFF);
        want += static_cast<char>(b);
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        keys += hex;
    }
    keys += "\x1b:wq\n";
    Result r = run(s, {"new.bin"}, keys);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(slurp(s.path("new.bin")), want);
}

// SIGTERM while the editor waits for input with unsaved changes: the
// buffer goes to the recovery file, standard error says so, status 143
// (128 + SIGTERM).  The input is a pipe that stays open; a marker file
// made by a shell command tells that the keys before it were carried out.
TEST(BatchRun, TerminatedWithUnsavedChanges) {
    NEED_BINARY();
    Scratch s;
    spit(s.path("a.bin"), "abc");
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pid_t pid = spawn(s, {"a.bin"}, p[0]);
    close(p[0]);
    const char keys[] = "r41:!touch marker\n";
    ASSERT_EQ(write(p[1], keys, sizeof keys - 1), static_cast<ssize_t>(sizeof keys - 1));
    struct stat st;
    for (int i = 0; i < 2000 && stat(s.path("marker").c_str(), &st) != 0; ++i) usleep(10000);
    ASSERT_EQ(stat(s.path("marker").c_str(), &st), 0) << "the keys were not carried out";
    kill(pid, SIGTERM);
    Result r = finish(s, pid);
    close(p[1]);
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_EQ(slurp(s.path("a.bin.save")), "Abc");
    EXPECT_EQ(slurp(s.path("a.bin")), "abc");
    EXPECT_EQ(r.err, "mox: unsaved changes: the buffer (3 bytes) was written to a.bin.save\n");
}
