// The end of the terminal (SIGHUP, a read that finds it closed) or an
// ending signal (SIGTERM, SIGQUIT, SIGUSR1, ...) while the editor waits for
// a key: a buffer with unsaved changes is written to a recovery file beside
// the file (name.save, never over an existing file: name.save1, name.save2,
// ...), or in the home directory when that cannot be written; standard
// error says where; the program ends with status 128 + the signal.  A
// buffer without changes writes nothing.  A fault (SIGSEGV and the like)
// writes the recovery file from the signal handler, and the program dies of
// the signal.  The file is written under a temporary name and renamed when
// complete.  The last tests run the built program (MOX_BIN) with the real
// signal handlers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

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
                               std::string(c.args.empty() ? "1 byte" : "6 bytes") + ") was written to " +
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

// A link of the recovery file's name (even one pointing nowhere) is an
// existing file: it is neither followed nor replaced.
TEST(NativeHangup, ALinkOfTheNameIsKept) {
    Mox m;
    m.file("a.bin", "abc");
    ASSERT_EQ(symlink("elsewhere", "a.bin.save"), 0);
    memcon::keys("r5A");
    memcon::hangup(SIGHUP);
    m.start({"a.bin"});
    EXPECT_EQ(m.read("a.bin.save1"), "Zbc");
    EXPECT_FALSE(m.exists("elsewhere")) << "the link was followed";
    char target[32] = {};
    EXPECT_EQ(readlink("a.bin.save", target, sizeof target - 1), 9);
    EXPECT_STREQ(target, "elsewhere");
}

namespace {

// The names in directory dir, sorted, "." and ".." left out.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> v;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                v.emplace_back(e->d_name);
        closedir(d);
    }
    std::sort(v.begin(), v.end());
    return v;
}

// The name a descriptor is open under.
std::string fd_path(int fd) {
    char link[64], buf[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// What the recovery writer did, seen from its calls.
struct Seen {
    std::string dir;               // the test directory (writes there are watched)
    std::vector<std::string> writes_to;  // the file of each write
    bool final_existed = false;    // a.bin.save existed while bytes were written
    unsigned mode = 0;             // the permission bits of the file written
    int fail_errno = 0;            // make each write in dir fail with this
    bool fail_fsync = false;       // make each fsync of a file in dir fail (EIO)
} seen;

long watch_write(int fd, const void* buf, unsigned long n) {
    std::string path = fd_path(fd);
    if (path.rfind(seen.dir + "/", 0) == 0) {
        seen.writes_to.push_back(path.substr(seen.dir.size() + 1));
        struct stat st;
        if (stat((seen.dir + "/a.bin.save").c_str(), &st) == 0) seen.final_existed = true;
        if (fstat(fd, &st) == 0) seen.mode = st.st_mode & 0777;
        if (seen.fail_errno) {
            errno = seen.fail_errno;
            return -1;
        }
    }
    return ::write(fd, buf, n);
}

int watch_fsync(int fd) {
    struct stat st;
    if (seen.fail_fsync && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        fd_path(fd).rfind(seen.dir + "/", 0) == 0) {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}

} // namespace

// The bytes are written under a temporary name beside the final one,
// readable by the owner only, while the final name does not exist yet; the
// temporary is gone afterwards.  A process killed during the write can
// leave only the temporary, never a short file named as a recovery file.
TEST(NativeHangup, WrittenUnderATemporaryNameThenRenamed) {
    Mox m;
    m.file("a.bin", "abcdef");
    seen = Seen{};
    seen.dir = m.dir;
    memcon::keys("r5A");
    memcon::call([] {
        io.write = watch_write;
        io.fsync = watch_fsync;
    });
    memcon::hangup(SIGTERM);
    m.start({"a.bin"});
    EXPECT_EQ(m.status, 128 + SIGTERM);
    ASSERT_FALSE(seen.writes_to.empty());
    for (const std::string& w : seen.writes_to) {
        EXPECT_EQ(w.rfind("a.bin.save.tmp", 0), 0u) << w;
    }
    EXPECT_FALSE(seen.final_existed) << "the final name existed before the bytes were complete";
    EXPECT_EQ(seen.mode, 0600u);
    EXPECT_EQ(m.read("a.bin.save"), "Zbcdef");
    EXPECT_EQ(names_in(m.dir), (std::vector<std::string>{"a.bin", "a.bin.save"}));
}

// A write or flush that fails in the file's directory leaves nothing there
// (the temporary is removed) and the bytes go to the home directory; when
// that fails too, the changes are reported lost with the reason and no
// file is left anywhere.
TEST(NativeHangup, AFailedWriteLeavesNoFile) {
    struct Case {
        const char* what;
        int fail_errno;
        bool fail_fsync;
        bool home_fails;
        const char* reason;
    } cases[] = {
        {"write fails, home takes it", ENOSPC, false, false, nullptr},
        {"flush fails, home takes it", 0, true, false, nullptr},
        {"write fails everywhere", ENOSPC, false, true, "No space left on device"},
        {"flush fails everywhere", 0, true, true, "Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mox m;
        mkdir("sub", 0755);
        mkdir("home", 0755);
        HomeIs home(m.dir + "/home");
        m.file("sub/a.bin", "abcdef");
        seen = Seen{};
        seen.dir = m.dir + (c.home_fails ? "" : "/sub");
        seen.fail_errno = c.fail_errno;
        seen.fail_fsync = c.fail_fsync;
        memcon::keys("r5A");
        memcon::call([] {
            io.write = watch_write;
            io.fsync = watch_fsync;
        });
        memcon::hangup(SIGHUP);
        m.start({"sub/a.bin"});
        EXPECT_EQ(m.status, 128 + SIGHUP);
        EXPECT_EQ(names_in(m.dir + "/sub"), (std::vector<std::string>{"a.bin"}));
        if (c.reason) {
            EXPECT_EQ(names_in(m.dir + "/home"), std::vector<std::string>{});
            EXPECT_EQ(m.err(), "mox: unsaved changes lost: cannot write " + m.dir +
                                   "/home/a.bin.save: " + c.reason + "\n");
        } else {
            EXPECT_EQ(m.read("home/a.bin.save"), "Zbcdef");
            EXPECT_EQ(names_in(m.dir + "/home"), (std::vector<std::string>{"a.bin.save"}));
        }
    }
}

// The function the fault handler calls (as the terminal backend does on
// SIGSEGV): it writes the recovery file and returns the line for standard
// error; called again (a second fault) it writes nothing more; the end of
// the program that follows reports the same file.  A buffer without
// changes writes nothing and has no line.
TEST(NativeHangup, TheFaultRescue) {
    {
        Mox m;
        m.file("a.bin", "abcdef");
        memcon::keys("r5Al");
        memcon::call([&] {
            FaultRescue rescue = memcon::fault_rescue();
            ASSERT_NE(rescue, nullptr) << "the editor registered no rescue";
            const char* line = rescue(SIGSEGV);
            ASSERT_NE(line, nullptr);
            EXPECT_STREQ(line, "mox: unsaved changes: the buffer (6 bytes) was written to a.bin.save\n");
            EXPECT_EQ(m.read("a.bin.save"), "Zbcdef");
            struct stat st;
            ASSERT_EQ(stat("a.bin.save", &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            const char* again = rescue(SIGSEGV);
            EXPECT_STREQ(again, line);
        });
        memcon::hangup(SIGTERM);
        m.start({"a.bin"});
        EXPECT_EQ(m.status, 128 + SIGTERM);
        EXPECT_EQ(names_in(m.dir), (std::vector<std::string>{"a.bin", "a.bin.save"}));
        EXPECT_EQ(m.err(), "mox: unsaved changes: the buffer (6 bytes) was written to a.bin.save\n");
    }
    {
        Mox m;
        m.file("a.bin", "abc");
        memcon::keys("l");
        memcon::call([] { EXPECT_EQ(memcon::fault_rescue()(SIGBUS), nullptr); });
        memcon::hangup(SIGTERM);
        m.start({"a.bin"});
        EXPECT_EQ(names_in(m.dir), (std::vector<std::string>{"a.bin"}));
    }
}

// ---------------------------------------------------------------------------
// The built program with its real signal handlers, in batch use (keys from a
// pipe, no terminal needed).
// ---------------------------------------------------------------------------

namespace {

const char* mox_bin() { return std::getenv("MOX_BIN"); }

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// One run of the program in its own directory (removed afterwards), with
// standard error to err.txt and standard output to out.txt or a given fd.
struct Program {
    std::string dir;
    pid_t pid = -1;
    int keys_fd = -1;        // the write end of the keys pipe
    int ws = 0;              // the wait status once ended
    Program() {
        char t[] = "/tmp/moxsig.XXXXXX";
        if (mkdtemp(t)) dir = t;
    }
    ~Program() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (keys_fd >= 0) close(keys_fd);
        std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0) {
        }
    }
    std::string path(const std::string& n) const { return dir + "/" + n; }
    void file(const std::string& n, const std::string& bytes) const {
        std::ofstream f(path(n), std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Starts `mox args` with the keys written to its standard input, which
    // stays open.  stdout_fd: where standard output goes (-1: out.txt).
    // file_limit: RLIMIT_FSIZE in bytes (0: none).
    // stderr_too: standard error goes there as well.
    void start(const std::vector<std::string>& args, const std::string& keys, int stdout_fd = -1,
               rlim_t file_limit = 0, bool stderr_too = false) {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(125);
            dup2(p[0], 0);
            close(p[0]);
            close(p[1]);
            int o = stdout_fd >= 0 ? stdout_fd : open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int e = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(o, 1);
            dup2(stderr_too ? o : e, 2);
            setenv("HOME", dir.c_str(), 1);
            // A sanitizer build reports faults itself: leave them to the
            // program's handler and the default action.
            setenv("ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigfpe=0", 1);
            for (int sig : {SIGHUP, SIGTERM, SIGQUIT, SIGUSR1, SIGSEGV, SIGPIPE, SIGXFSZ})
                signal(sig, SIG_DFL);
            if (file_limit) {
                struct rlimit rl = {file_limit, file_limit};
                setrlimit(RLIMIT_FSIZE, &rl);
            }
            std::vector<char*> argv{const_cast<char*>(mox_bin())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(mox_bin(), argv.data());
            _exit(126);
        }
        close(p[0]);
        keys_fd = p[1];
        ASSERT_EQ(write(keys_fd, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    std::string err() const { return slurp(path("err.txt")); }
    // Until standard error holds `text` (the program has read its keys that
    // far); false after a minute (a loaded machine, or the build with the
    // tiny transfer piece, reads a large file slowly).
    bool wait_err(const std::string& text) const {
        for (int i = 0; i < 6000; ++i) {
            if (err().find(text) != std::string::npos) return true;
            usleep(10000);
        }
        return false;
    }
    // Until the program ends (its wait status in ws); false after a minute.
    bool wait_end() {
        for (int i = 0; i < 6000; ++i) {
            if (waitpid(pid, &ws, WNOHANG) == pid) {
                pid = -1;
                return true;
            }
            usleep(10000);
        }
        return false;
    }
};

// The hexadecimal mask of a "SigIgn:" or similar line of a status file.
unsigned long long sig_mask(const std::string& status, const char* field) {
    std::string::size_type at = status.find(std::string(field) + ":");
    if (at == std::string::npos) return ~0ull;
    return std::strtoull(status.c_str() + at + std::strlen(field) + 1, nullptr, 16);
}
bool in_mask(unsigned long long mask, int sig) { return (mask >> (sig - 1)) & 1; }

#define NEED_BINARY()                                                   \
    if (!mox_bin()) GTEST_SKIP() << "MOX_BIN is not set";               \
    ASSERT_EQ(access(mox_bin(), X_OK), 0) << mox_bin()

// Changes the first byte, then a command that fails, whose message on
// standard error shows that the keys have been read; -k keeps the run
// going after it, waiting for more keys.
const std::string CHANGE_KEYS = ":s/a/Z/\n:nosuchcommand\n";

} // namespace

// Each catchable fatal signal, sent while the program waits for a key with
// unsaved changes: the recovery file is written and standard error says
// where.  The ending signals end the program with status 128 + the signal;
// a fault dies of the signal itself.
TEST(NativeHangup, RealSignalsSaveTheBuffer) {
    NEED_BINARY();
    struct Case {
        int sig;
        bool dies_of_it;  // a fault: killed by the signal, not an exit status
    } cases[] = {
        {SIGQUIT, false}, {SIGUSR1, false},   {SIGUSR2, false}, {SIGALRM, false},
        {SIGXCPU, false}, {SIGVTALRM, false}, {SIGPROF, false}, {SIGTERM, false},
        {SIGSEGV, true},  {SIGBUS, true},     {SIGABRT, true},  {SIGFPE, true},
        {SIGILL, true},   {SIGTRAP, true},    {SIGSYS, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.sig));
        Program r;
        r.file("a.bin", "abcdef");
        r.file("a.bin.save", "old");
        r.start({"-k", "a.bin"}, CHANGE_KEYS);
        ASSERT_TRUE(r.wait_err("nosuchcommand")) << r.err();
        kill(r.pid, c.sig);
        ASSERT_TRUE(r.wait_end()) << "the program did not end";
        if (c.dies_of_it) {
            EXPECT_TRUE(WIFSIGNALED(r.ws) && WTERMSIG(r.ws) == c.sig) << "wait status " << r.ws;
        } else {
            EXPECT_TRUE(WIFEXITED(r.ws) && WEXITSTATUS(r.ws) == 128 + c.sig) << "wait status " << r.ws;
        }
        EXPECT_EQ(slurp(r.path("a.bin.save1")), "Zbcdef");
        EXPECT_EQ(slurp(r.path("a.bin.save")), "old") << "an existing recovery file was replaced";
        EXPECT_EQ(slurp(r.path("a.bin")), "abcdef");
        std::string notice = "mox: unsaved changes: the buffer (6 bytes) was written to a.bin.save1\n";
        std::string err = r.err();
        EXPECT_TRUE(err.size() >= notice.size() && err.compare(err.size() - notice.size(), notice.size(), notice) == 0)
            << err;
        EXPECT_EQ(names_in(r.dir), (std::vector<std::string>{"a.bin", "a.bin.save", "a.bin.save1", "err.txt",
                                                             "out.txt"}));
    }
}

// Further ending signals while the buffer is being saved change nothing (a
// closed terminal pane sends two): the save of a large buffer is not cut
// short, the status is that of the first signal, there is one file.
TEST(NativeHangup, RealSignalsDuringTheSaveAreIgnored) {
    NEED_BINARY();
#ifdef MOX_MAP_ALL
    GTEST_SKIP() << "every buffer is mapped: its one change goes to a short script, not a long save";
#endif
    Program r;
    constexpr size_t size = 48 << 20;
    r.file("a.bin", std::string(size, 'a'));
    r.start({"-k", "a.bin"}, CHANGE_KEYS);
    ASSERT_TRUE(r.wait_err("nosuchcommand")) << r.err();
    kill(r.pid, SIGHUP);
    // The save has begun once a file of the recovery name (or its
    // temporary) is there: the first signal has been taken.
    auto saving = [&] {
        for (const std::string& n : names_in(r.dir))
            if (n.rfind("a.bin.save", 0) == 0) return true;
        return false;
    };
    for (int i = 0; i < 10000 && !saving(); ++i) usleep(1000);
    bool ended = false;
    for (int i = 0; i < 600000 && !ended; ++i) {  // a minute at the most
        kill(r.pid, i % 2 ? SIGTERM : SIGHUP);
        usleep(100);
        ended = waitpid(r.pid, &r.ws, WNOHANG) == r.pid;
    }
    ASSERT_TRUE(ended) << "the program did not end";
    r.pid = -1;
    EXPECT_TRUE(WIFEXITED(r.ws) && WEXITSTATUS(r.ws) == 128 + SIGHUP) << "wait status " << r.ws;
    std::string saved = slurp(r.path("a.bin.save"));
    EXPECT_EQ(saved.size(), size);
    EXPECT_EQ(saved.substr(0, 2), "Za");
    EXPECT_EQ(names_in(r.dir), (std::vector<std::string>{"a.bin", "a.bin.save", "err.txt", "out.txt"}));
}

// A second fault while the first one's rescue writes a large buffer: the
// handler does not start again, the program dies of the signal, and no
// recovery file is left short under its final name (a complete one, or
// only the temporary the dead writer could not remove).  A mapped buffer
// whose file is unchanged is rescued as a script of its changes instead,
// whole when it ends with its last commands.
TEST(NativeHangup, RealSecondFaultDuringTheRescue) {
    NEED_BINARY();
    Program r;
    constexpr size_t size = 48 << 20;
    r.file("a.bin", std::string(size, 'a'));
    r.start({"-k", "a.bin"}, CHANGE_KEYS);
    ASSERT_TRUE(r.wait_err("nosuchcommand")) << r.err();
    bool ended = false;
    for (int i = 0; i < 600000 && !ended; ++i) {  // a minute at the most
        kill(r.pid, SIGSEGV);
        usleep(100);
        ended = waitpid(r.pid, &r.ws, WNOHANG) == r.pid;
    }
    ASSERT_TRUE(ended) << "the program did not end";
    r.pid = -1;
    EXPECT_TRUE(WIFSIGNALED(r.ws) && WTERMSIG(r.ws) == SIGSEGV) << "wait status " << r.ws;
    for (const std::string& n : names_in(r.dir)) {
        if (n == "a.bin.save") {
            EXPECT_EQ(slurp(r.path(n)).size(), size) << "a short recovery file";
        } else if (n == "a.bin.save.mox") {
            const std::string script = slurp(r.path(n));
            EXPECT_TRUE(script.size() >= 4 && script.compare(script.size() - 4, 4, "w\nq\n") == 0)
                << "a short recovery script";
        } else if (n != "a.bin" && n != "err.txt" && n != "out.txt") {
            EXPECT_EQ(n.rfind("a.bin.save.tmp", 0), 0u) << n;
        }
    }
}

// SIGPIPE and SIGXFSZ are ignored while the editor runs; a program it
// starts has the default actions again.
TEST(NativeHangup, RealPipeAndFileSizeSignalsIgnored) {
    NEED_BINARY();
    Program r;
    r.file("a.bin", "abcdef");
    r.start({"-k", "a.bin"}, ":!grep '^Sig' /proc/self/status > child.txt\n:nosuchcommand\n");
    ASSERT_TRUE(r.wait_err("nosuchcommand")) << r.err();
    std::string own = slurp("/proc/" + std::to_string(r.pid) + "/status");
    std::string child = slurp(r.path("child.txt"));
    for (int sig : {SIGPIPE, SIGXFSZ}) {
        SCOPED_TRACE(strsignal(sig));
        EXPECT_TRUE(in_mask(sig_mask(own, "SigIgn"), sig)) << own;
        EXPECT_FALSE(in_mask(sig_mask(child, "SigIgn"), sig)) << child;
    }
}

// Writes to closed pipes fail instead of killing the editor (-k keeps the
// run going after the error): an error
// message on a standard error nobody reads, then the version line of :q on
// such a standard output.  The changes are written and the status is 0.
TEST(NativeHangup, RealClosedPipesDoNotKill) {
    NEED_BINARY();
    Program r;
    r.file("a.bin", "abcdef");
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[0]);
    r.start({"-k", "a.bin"}, ":s/a/Z/\n:nosuchcommand\n:w\n:q\n", p[1], 0, true);
    close(p[1]);
    close(r.keys_fd);
    r.keys_fd = -1;
    ASSERT_TRUE(r.wait_end());
    // Status 1: the unknown command's error (which went nowhere) was shown.
    EXPECT_TRUE(WIFEXITED(r.ws) && WEXITSTATUS(r.ws) == 1) << "wait status " << r.ws;
    EXPECT_EQ(slurp(r.path("a.bin")), "Zbcdef");
}

// A write past the file-size limit fails with its message, the editor goes
// on, and the changes are still there to be saved.
TEST(NativeHangup, RealFileSizeLimitDoesNotKill) {
    NEED_BINARY();
    Program r;
    r.file("big.bin", std::string(20000, 'a'));
    // Every byte changed: the save rewrites the file, past the limit.
    r.start({"-k", "big.bin"}, ":%s/a/Z/g\n:w\n:nosuchcommand\n", -1, 8192);
    ASSERT_TRUE(r.wait_err("nosuchcommand")) << r.err();
    EXPECT_NE(r.err().find("big.bin"), std::string::npos) << r.err();
    kill(r.pid, SIGTERM);
    ASSERT_TRUE(r.wait_end());
    EXPECT_TRUE(WIFEXITED(r.ws) && WEXITSTATUS(r.ws) == 128 + SIGTERM) << "wait status " << r.ws;
}

// A mapped buffer (a sparse file above the mapping threshold) whose file is
// unchanged: the recovery file is the script of the changes, standard error
// names the command that applies it, with the names quoted for a shell,
// and that command, run by a shell as the user would, writes the changes
// into the file.
TEST(NativeHangup, RealMappedBufferLeavesAScript) {
    NEED_BINARY();
    Program r;
    const std::string file = "it's a.bin";
    const off_t size = MAP_THRESHOLD + 4096 + 7;
    {
        int fd = open(r.path(file).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);
        ASSERT_EQ(pwrite(fd, "abc", 3, 0), 3);
        ASSERT_EQ(pwrite(fd, "xyz", 3, size - 3), 3);
        close(fd);
    }
    r.start({"-k", file}, CHANGE_KEYS);
    ASSERT_TRUE(r.wait_err("nosuchcommand")) << r.err();
    kill(r.pid, SIGHUP);
    ASSERT_TRUE(r.wait_end()) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(r.ws) && WEXITSTATUS(r.ws) == 128 + SIGHUP) << "wait status " << r.ws;
    const std::string lead = "mox: unsaved changes: the changes were written to it's a.bin.save.mox: apply them with ";
    const std::string command = "mox -f 'it'\\''s a.bin.save.mox' 'it'\\''s a.bin'";
    const std::string err = r.err();
    const std::string::size_type at = err.rfind(lead);
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.substr(at + lead.size()), command + "\n");
    EXPECT_EQ(names_in(r.dir), (std::vector<std::string>{"err.txt", file, file + ".save.mox", "out.txt"}));

    // The command as standard error gives it, with "mox" the built program.
    ASSERT_EQ(mkdir(r.path("bin").c_str(), 0755), 0);
    ASSERT_EQ(symlink(mox_bin(), r.path("bin/mox").c_str()), 0);
    const std::string sh = "cd '" + r.dir + "' && HOME='" + r.dir + "' XDG_STATE_HOME='" + r.dir + "/state' PATH='" +
                           r.dir + "/bin':\"$PATH\" " + command + " </dev/null >applied.txt 2>&1";
    EXPECT_EQ(std::system(sh.c_str()), 0) << slurp(r.path("applied.txt"));
    struct stat st;
    ASSERT_EQ(stat(r.path(file).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, size);
    int fd = open(r.path(file).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char head[3] = {}, middle = 1, tail[3] = {};
    EXPECT_EQ(pread(fd, head, 3, 0), 3);
    EXPECT_EQ(pread(fd, &middle, 1, size / 2), 1);
    EXPECT_EQ(pread(fd, tail, 3, size - 3), 3);
    close(fd);
    EXPECT_EQ(std::string(head, 3), "Zbc");
    EXPECT_EQ(middle, 0);
    EXPECT_EQ(std::string(tail, 3), "xyz");
}
