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

// A run on a.bin holding "abc": the arguments, the -f script "script" when
// not empty, the keys on standard input, and what the run must end with.
struct RunCase {
    const char* what;
    std::vector<std::string> args;
    std::string script;
    std::string keys;
    int status;
    std::string err;
    std::string file;  // a.bin afterwards
};

// Runs each case in a scratch directory of its own; standard output stays
// empty.
void expect_runs(const std::vector<RunCase>& cases) {
    for (const RunCase& c : cases) {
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

// Starts the program on a.bin with a pipe for its standard input that
// stays open, and writes keys to it: *pid is the process, *w the pipe's
// end to close after finish.
void spawn_on_pipe(const Scratch& s, const std::string& keys, pid_t* pid, int* w) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    *pid = spawn(s, {"a.bin"}, p[0]);
    close(p[0]);
    *w = p[1];
    ASSERT_EQ(write(p[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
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
    const std::string no_write = "end of input: No write since last change (:quit! overrides)\n";
    expect_runs({
        {"no keys", {"a.bin"}, "", "", 0, "", "abc"},
        {"l", {"a.bin"}, "", "l", 0, "", "abc"},
        {"r41:w\\n", {"a.bin"}, "", "r41:w\n", 0, "", "Abc"},
        {"r41", {"a.bin"}, "", "r41", 1, no_write, "abc"},
        {"r41:w", {"a.bin"}, "", "r41:w", 1, no_write, "abc"},
    });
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
    expect_runs({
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
    });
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

// The output of :w !cmd is the editor's standard output, byte for byte;
// a filter and a read change the buffer, and their commands' error output
// is the editor's standard error.
TEST(BatchRun, CommandsOfTheShellOnRanges) {
    NEED_BINARY();
    Scratch s;
    spit(s.path("a.bin"), "abc");
    Result r = run(s, {"a.bin"},
                   ":w !wc -c\n"
                   ":1w !printf '<\\%s>\\0' \"$(cat)\"\n"
                   ":%!tr a-z A-Z; echo warned >&2\n"
                   ":se mm\n"
                   ":r !printf 'de'\n"
                   ":wq\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "warned\n");
    EXPECT_EQ(r.out, std::string("3\n<b>\0", 6));
    EXPECT_EQ(slurp(s.path("a.bin")), "ABCde");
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
    pid_t pid;
    int w;
    ASSERT_NO_FATAL_FAILURE(spawn_on_pipe(s, "r41:!touch marker\n", &pid, &w));
    struct stat st;
    for (int i = 0; i < 2000 && stat(s.path("marker").c_str(), &st) != 0; ++i) usleep(10000);
    ASSERT_EQ(stat(s.path("marker").c_str(), &st), 0) << "the keys were not carried out";
    kill(pid, SIGTERM);
    Result r = finish(s, pid);
    close(w);
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_EQ(slurp(s.path("a.bin.save")), "Abc");
    EXPECT_EQ(slurp(s.path("a.bin")), "abc");
    EXPECT_EQ(r.err, "mox: unsaved changes: the buffer (3 bytes) was written to a.bin.save\n");
}

// ---------------------------------------------------------------------------
// A batch run applies whole or not at all
// ---------------------------------------------------------------------------

namespace {

// The ways the lines of a patch reach the editor: a -f script, a script
// that a line of standard input sources, standard input, one -c each.
enum class Via { SCRIPT, SOURCE, INPUT, ARGS };

const char* via_name(Via v) {
    switch (v) {
    case Via::SCRIPT: return "-f";
    case Via::SOURCE: return "source";
    case Via::INPUT: return "standard input";
    default: return "-c";
    }
}

// Runs the patch (lines as typed after ":", and data lines) on a.bin.
Result run_patch(const Scratch& s, Via via, const std::vector<std::string>& lines, bool keep) {
    std::vector<std::string> args;
    if (keep) args.push_back("-k");
    std::string text, input;
    for (const std::string& l : lines) text += l + "\n";
    switch (via) {
    case Via::SCRIPT:
        spit(s.path("patch"), text);
        args.insert(args.end(), {"-f", "patch"});
        break;
    case Via::SOURCE:
        spit(s.path("patch"), text);
        input = ":so patch\n";
        break;
    case Via::INPUT:
        input = text;
        break;
    case Via::ARGS:
        for (const std::string& l : lines) args.insert(args.end(), {"-c", l});
        break;
    }
    args.push_back("a.bin");
    return run(s, args, input);
}

// How an error line names line n (1-based) of the patch.
std::string place(Via via, size_t n) {
    const std::string num = std::to_string(n);
    switch (via) {
    case Via::SCRIPT:
    case Via::SOURCE: return "patch:" + num;
    case Via::INPUT: return "line " + num;
    default: return "-c " + num;
    }
}

} // namespace

// Each kind of failure (the refusals that only ring the bell, and the
// errors with a message), at the first, a middle and the last line of a
// patch and after a write, by each way in: the first error ends the run
// with status 1, standard error holds only its lines after the place of
// the failing line, and the file is byte for byte as it was (as the write
// before left it); nothing else is written, no recovery file either.
// With -k the run goes on as it always did: the other lines apply, and the
// status is still 1.
TEST(BatchRun, TheFirstErrorEndsTheRun) {
    NEED_BINARY();
    struct Failure {
        const char* what;
        std::vector<std::string> lines;  // the failing command and the lines that go with it
        size_t at;                       // which of them fails
        std::vector<std::string> errs;   // its lines on standard error, after the place
        bool keys_only;                  // a command of the key loop: not for a script
    } failures[] = {
        {"data that does not fit", {":$ c hex", "de ad be ef", "."}, 0, {":$ c hex: refused"}, false},
        {"count past the end", {":set memmove", ":$ d 5"}, 1, {":$ d 5: refused"}, false},
        {"5x on the last byte", {":set memmove", "$5x"}, 1, {"5x: refused"}, true},
        {"unknown command", {":frob"}, 0, {"frob: Not an editor command"}, false},
        {"pattern not found", {":s/zzz/y/"}, 0, {"Pattern not found", "Substitute pattern matching failed"}, false},
        {"failed write", {":w /no/such/dir/f"}, 0, {"/no/such/dir/f: No such file or directory"}, false},
    };
    const std::vector<std::string> first = {":s/b/X/"}, second = {":s/e/Y/"}, write = {":w"}, end = {":wq"};
    struct Position {
        const char* what;
        std::vector<std::string> before, after;
        std::string file, kept;  // a.bin afterwards, and with -k
        bool at_end;             // the input ends after the failure (no write)
    } positions[] = {
        {"first line", {}, {":s/b/X/", ":s/e/Y/", ":wq"}, "abcdef", "aXcdYf", false},
        {"middle line", {":s/b/X/"}, {":s/e/Y/", ":wq"}, "abcdef", "aXcdYf", false},
        {"last line", {":s/b/X/", ":s/e/Y/"}, {}, "abcdef", "abcdef", true},
        {"after a write", {":s/b/X/", ":w"}, {":s/e/Y/", ":wq"}, "aXcdef", "aXcdYf", false},
    };
    const std::string no_write = "end of input: No write since last change (:quit! overrides)\n";
    for (const Failure& f : failures) {
        for (const Position& p : positions) {
            for (Via via : {Via::SCRIPT, Via::SOURCE, Via::INPUT, Via::ARGS}) {
                if (f.keys_only && (via == Via::SCRIPT || via == Via::SOURCE)) continue;
                std::vector<std::string> lines = p.before;
                lines.insert(lines.end(), f.lines.begin(), f.lines.end());
                lines.insert(lines.end(), p.after.begin(), p.after.end());
                std::string errs;
                for (const std::string& e : f.errs) errs += place(via, p.before.size() + f.at + 1) + ": " + e + "\n";
                for (bool keep : {false, true}) {
                    SCOPED_TRACE(std::string(f.what) + ", " + p.what + ", " + via_name(via) + (keep ? ", -k" : ""));
                    Scratch s;
                    spit(s.path("a.bin"), "abcdef");
                    Result r = run_patch(s, via, lines, keep);
                    EXPECT_EQ(r.status, 1);
                    EXPECT_EQ(r.out, "");
                    EXPECT_EQ(slurp(s.path("a.bin")), keep ? p.kept : p.file);
                    EXPECT_EQ(r.err, errs + (keep && p.at_end ? no_write : ""));
                    struct stat st;
                    EXPECT_NE(stat(s.path("a.bin.save").c_str(), &st), 0) << "a recovery file was written";
                }
            }
        }
    }
}

// The same patches without a failure apply whole, by each way in, status 0.
TEST(BatchRun, APatchWithoutAnErrorAppliesWhole) {
    NEED_BINARY();
    const std::vector<std::string> lines = {":set memmove", ":$ c hex", "5a", ".", ":s/b/X/", ":0 d 1", ":wq"};
    for (Via via : {Via::SCRIPT, Via::SOURCE, Via::INPUT, Via::ARGS}) {
        SCOPED_TRACE(via_name(via));
        Scratch s;
        spit(s.path("a.bin"), "abcdef");
        Result r = run_patch(s, via, lines, false);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(slurp(s.path("a.bin")), "XcdeZ");
    }
}

// A forgotten "c" in a -f script: "0x10c hex" is an address and an unknown
// command, and the data line after it would run as the command "d" (as it
// still does with -k, the file then written a byte short).  The run ends at
// the unknown command, and the file is as it was.
TEST(BatchRun, ADataLineNeverRunsAsACommandAfterAnError) {
    NEED_BINARY();
    std::string bytes;
    for (int i = 0; i < 512; ++i) bytes += static_cast<char>(i & 0xFF);
    const std::string script = "set memmove\n0x10c hex\nde 01\n.\nwq\n";
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "-k" : "without -k");
        Scratch s;
        spit(s.path("a.bin"), bytes);
        spit(s.path("fix"), script);
        std::vector<std::string> args = {"-f", "fix", "a.bin"};
        if (keep) args.insert(args.begin(), "-k");
        Result r = run(s, args, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "fix:2: hex: Not an editor command\n");
        EXPECT_EQ(slurp(s.path("a.bin")), keep ? bytes.substr(1) : bytes);
    }
}

// The place of an error: the innermost script while scripts nest (and the
// line of the outer one again after it), the -c argument by its number,
// the line of standard input (a carriage return ends a line too), the
// command line of MOXINIT; with -k every error names its own place.
TEST(BatchRun, EachErrorNamesItsPlace) {
    NEED_BINARY();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string inner, outer;  // the scripts "inner" and "outer" when not empty
        std::string input;
        std::vector<std::string> env;
        std::string err;
    } cases[] = {
        {"nested scripts", {"-k", "-f", "outer", "a.bin"}, "s/a/A/\nfrob\n", "so inner\nnosuch\n", "", {},
         "inner:2: frob: Not an editor command\nouter:2: nosuch: Not an editor command\n"},
        {"sourced from the input", {"-k", "a.bin"}, "\n\nfrob\n", "", ":s/a/A/\n:so inner\n:nosuch\n", {},
         "inner:3: frob: Not an editor command\nline 3: nosuch: Not an editor command\n"},
        {"arguments", {"-k", "-c", ":s/a/A/", "+/zzz", "-c", ":frob", "a.bin"}, "", "", "", {},
         "-c 2: Pattern not found\n-c 3: frob: Not an editor command\n"},
        {"carriage returns", {"-k", "a.bin"}, "", "", ":s/a/A/\r\n:frob\r:nosuch\n", {},
         "line 2: frob: Not an editor command\nline 3: nosuch: Not an editor command\n"},
        {"MOXINIT", {"a.bin"}, "", "", ":s/a/A/\n", {"MOXINIT=:frob"}, "MOXINIT: frob: Not an editor command\n"},
        {"-f script missing", {"-f", "nosuch", "a.bin"}, "", "", ":s/a/A/\n:wq\n", {},
         "nosuch: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        spit(s.path("a.bin"), "abc");
        if (!c.inner.empty()) spit(s.path("inner"), c.inner);
        if (!c.outer.empty()) spit(s.path("outer"), c.outer);
        Result r = run(s, c.args, c.input + ":q!\n", c.env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(slurp(s.path("a.bin")), "abc");
    }
}

// A bell refusal names the command as it was typed (control characters as
// '?'; a long one cut), where it began: the line of its command, not of the
// data line that ended it.
TEST(BatchRun, ABellNamesItsCommand) {
    NEED_BINARY();
    const std::string along = ":$" + std::string(60, ' ') + "c hex";
    struct Case {
        const char* what;
        std::string input;
        std::string err;
    } cases[] = {
        {"a dialogue", ":s/a/A/\n:$ c\nxyz\n.\n", "line 2: :$ c: refused\n"},
        {"input mode", "l\ni4g\x1b\n", "line 2: i4g?: refused\n"},
        {"a long command", along + "\nde ad\n.\n",
         "line 1: :$" + std::string(35, ' ') + "...: refused\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        spit(s.path("a.bin"), "abc");
        Result r = run(s, {"-c", ":set memmove", "a.bin"}, c.input + ":wq\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(slurp(s.path("a.bin")), "abc");
    }
}

// One patch file with the colons of the ":" prompt serves as a -f script,
// a sourced script, standard input and MOXINIT alike; colons inside a
// command stay its own.
TEST(BatchRun, LeadingColonsServeEveryWayIn) {
    NEED_BINARY();
    const std::string patch = ":%s/Usage:/USAGE:/\n: :s/old/new/\n  ::\"a comment\n:wq\n";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        std::vector<std::string> env;
    } cases[] = {
        {"-f", {"-f", "patch", "a.bin"}, "", {}},
        {"source", {"a.bin"}, ":so patch\n", {}},
        {"standard input", {"a.bin"}, patch, {}},
        {"-c", {"-c", "::%s/Usage:/USAGE:/", "-c", ": : s/old/new/", "-c", "::wq", "a.bin"}, "", {}},
        {"MOXINIT", {"-c", ":s/old/new/", "-c", ":wq", "a.bin"}, "", {"MOXINIT=::%s/Usage:/USAGE:/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        spit(s.path("a.bin"), "Usage: old");
        spit(s.path("patch"), patch);
        Result r = run(s, c.args, c.input, c.env);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(slurp(s.path("a.bin")), "USAGE: new");
    }
}

// The first error ends the run also when the input is a pipe that stays
// open: the editor does not wait for the rest of it, and writes nothing.
TEST(BatchRun, AnErrorEndsTheRunWithoutWaitingForTheInput) {
    NEED_BINARY();
    Scratch s;
    spit(s.path("a.bin"), "abc");
    pid_t pid;
    int w;
    ASSERT_NO_FATAL_FAILURE(spawn_on_pipe(s, ":s/a/A/\n:frob\n", &pid, &w));
    Result r = finish(s, pid);
    close(w);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "line 2: frob: Not an editor command\n");
    EXPECT_EQ(slurp(s.path("a.bin")), "abc");
    struct stat st;
    EXPECT_NE(stat(s.path("a.bin.save").c_str(), &st), 0) << "a recovery file was written";
}
