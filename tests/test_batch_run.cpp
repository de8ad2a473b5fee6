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

bool is_version_line(const std::string& out) { return out.rfind("\nmox version ", 0) == 0; }

#define NEED_BINARY()                                                   \
    if (!mox_bin()) GTEST_SKIP() << "MOX_BIN is not set";               \
    ASSERT_EQ(access(mox_bin(), X_OK), 0) << mox_bin()

} // namespace

// The worked example: replace one byte string with another (as text and
// as hex) and write.  Standard output holds the version line of quit, the
// program's normal output; standard error stays empty.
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
    EXPECT_TRUE(is_version_line(r.out)) << r.out;
    EXPECT_EQ(slurp(s.path("fw.bin")), std::string("HDR\0\xBE\xEF\x01name=new-value\0\xBE\xEF\x02", 24));
}

// The end of the input without a quit: leaves as ":q" would; refused with
// unsaved changes, status 1 after the refusal message, the file untouched.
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
        {"r41", 1, "No write since last change (:quit! overrides)\n", "abc"},
        {"r41:w", 1, "No write since last change (:quit! overrides)\n", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Scratch s;
        spit(s.path("a.bin"), "abc");
        Result r = run(s, {"a.bin"}, c.keys);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(is_version_line(r.out), c.status == 0) << r.out;
        EXPECT_EQ(slurp(s.path("a.bin")), c.file);
    }
}

// Every error is a line on standard error and the run goes on with the
// next command.
TEST(BatchRun, ErrorsAreLinesAndTheRunGoesOn) {
    NEED_BINARY();
    Scratch s;
    spit(s.path("a.bin"), "abc");
    Result r = run(s, {"a.bin"}, ":nosuch\n:s/zzz/y/\nx:w /no/such/dir/f\n:s/a/A/\n:wq\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "nosuch: Not an editor command\n"
              "Pattern not found\n"
              "Substitute pattern matching failed\n"
              "Command disabled - use ':set memmove' to enable\n"
              "/no/such/dir/f: No such file or directory\n");
    EXPECT_EQ(slurp(s.path("a.bin")), "Abc");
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

// A shell command does not read the editor's keys, and nothing waits for
// Return after it: the commands after it run.
TEST(BatchRun, ShellCommandsDoNotEatTheInput) {
    NEED_BINARY();
    Scratch s;
    spit(s.path("a.bin"), "abc");
    Result r = run(s, {"a.bin"}, ":!cat; echo done\n:s/a/Z/\n:wq\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("done\n", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find(":s/a/Z/"), std::string::npos) << r.out;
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
