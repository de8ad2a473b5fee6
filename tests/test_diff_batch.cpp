// test_diff_batch.cpp - mox -d A B of the built program (MOX_BIN) against
// cmp: the runs of the offset alignment are the bytes cmp -l lists, one
// after another, and the size that cmp's EOF names; the exit statuses are
// cmp's.  Then a mapped pair of 65 MiB under both alignments, and the
// interrupt key and an ending signal in the middle of a long comparison.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char* mox_bin() { return std::getenv("MOX_BIN"); }

// A scratch directory, removed afterwards.
struct Scratch {
    std::string dir;
    Scratch() {
        char t[] = "/tmp/moxdiff.XXXXXX";
        if (mkdtemp(t)) dir = t;
    }
    ~Scratch() {
        if (dir.empty()) return;
        const std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0) {
        }
    }
    std::string path(const std::string& n) const { return dir + "/" + n; }
    void spit(const std::string& n, const std::string& bytes) const {
        std::ofstream f(path(n), std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), std::streamsize(bytes.size()));
    }
    std::string slurp(const std::string& n) const {
        std::ifstream f(path(n), std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

struct Result {
    int status = -1;          // the exit status, 128 + the signal when killed
    std::string out, err;
};

// Starts argv in the scratch directory, standard input /dev/null, standard
// output and error to files, env added.
pid_t spawn(const Scratch& s, const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(s.dir.c_str()) != 0) _exit(125);
        const int in = open("/dev/null", O_RDONLY);
        const int o = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        setenv("HOME", s.dir.c_str(), 1);
        unsetenv("MOXINIT");
        for (const auto& v : env) putenv(const_cast<char*>(v.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(126);
    }
    return pid;
}

// Waits for it (a run of more than two minutes is killed and a failure).
Result finish(const Scratch& s, pid_t pid) {
    Result r;
    int ws = 0;
    for (int i = 0; i < 12000 && r.status < 0; ++i) {
        if (waitpid(pid, &ws, WNOHANG) == pid) r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
        else usleep(10000);
    }
    if (r.status < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &ws, 0);
        ADD_FAILURE() << "the program did not end";
    }
    r.out = s.slurp("stdout.txt");
    r.err = s.slurp("stderr.txt");
    return r;
}

Result run(const Scratch& s, const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    return finish(s, spawn(s, argv, env));
}

Result mox_d(const Scratch& s, const char* align, const std::string& a = "a", const std::string& b = "b") {
    return run(s, {mox_bin(), "-d", a, b}, {std::string("MOXINIT=set diffalign=") + align});
}

struct Span {
    long long a_off, b_off, a_len, b_len;
    bool operator==(const Span& o) const {
        return a_off == o.a_off && b_off == o.b_off && a_len == o.a_len && b_len == o.b_len;
    }
};
std::ostream& operator<<(std::ostream& os, const Span& r) {
    return os << "{" << r.a_off << "," << r.b_off << "," << r.a_len << "," << r.b_len << "}";
}

// The runs of mox's lines, each line's bytes checked against the files.
std::vector<Span> runs_in(const std::string& out, const std::string& a, const std::string& b) {
    std::vector<Span> v;
    std::istringstream in(out);
    std::string line;
    auto shown = [](const std::string& f, long long off, long long len) {
        if (len == 0) return std::string("-");
        std::string t;
        char hex[3];
        for (long long k = 0; k < std::min(len, 16LL); ++k) {
            std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(f[size_t(off + k)]));
            t += hex;
        }
        return len > 16 ? t + "..." : t;
    };
    while (std::getline(in, line)) {
        Span r{};
        char ba[64] = "", bb[64] = "";
        if (std::sscanf(line.c_str(), "%llX %llX %llX %llX %63s %63s", &r.a_off, &r.b_off, &r.a_len, &r.b_len, ba,
                        bb) != 6) {
            ADD_FAILURE() << "not a run: " << line;
            break;
        }
        EXPECT_EQ(ba, shown(a, r.a_off, r.a_len)) << line;
        EXPECT_EQ(bb, shown(b, r.b_off, r.b_len)) << line;
        v.push_back(r);
    }
    return v;
}

// The runs of the offset alignment from cmp -l: its bytes that differ one
// after another; where it met the end of the shorter file (its EOF line),
// the rest of the longer one, joined to a run that reaches that end.
std::vector<Span> runs_by_cmp(const Scratch& s, const std::string& a, const std::string& b, int* status) {
    const Result c = run(s, {"cmp", "-l", "a", "b"});
    *status = c.status;
    std::vector<Span> v;
    std::istringstream in(c.out);
    long long pos;
    int x, y;
    while (in >> pos >> x >> y) {
        const long long i = pos - 1;
        if (!v.empty() && v.back().a_off + v.back().a_len == i) {
            ++v.back().a_len;
            ++v.back().b_len;
        } else {
            v.push_back({i, i, 1, 1});
        }
    }
    const long long m = (long long)std::min(a.size(), b.size());
    EXPECT_EQ(c.err.find("EOF on ") != std::string::npos, a.size() != b.size()) << c.err;
    if (a.size() != b.size()) {
        if (!v.empty() && v.back().a_off + v.back().a_len == m) {
            v.back().a_len = (long long)a.size() - v.back().a_off;
            v.back().b_len = (long long)b.size() - v.back().b_off;
        } else {
            v.push_back({m, m, (long long)a.size() - m, (long long)b.size() - m});
        }
    }
    return v;
}

std::string random_bytes(std::mt19937_64& g, size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i + 8 <= n; i += 8) {
        const uint64_t v = g();
        std::memcpy(&s[i], &v, 8);
    }
    for (size_t i = n & ~size_t{7}; i < n; ++i) s[i] = char(g());
    return s;
}

#define NEED_MOX()                                                      \
    do {                                                                \
        if (!mox_bin()) GTEST_SKIP() << "MOX_BIN is not set";           \
        if (std::system("command -v cmp >/dev/null") != 0) GTEST_SKIP() << "no cmp"; \
    } while (0)

} // namespace

// The offset alignment of pairs of each shape gives the runs and the status
// that cmp gives.
TEST(DiffAgainstCmp, OffsetRunsAndStatuses) {
    NEED_MOX();
    std::mt19937_64 g(9);
    const std::string r = random_bytes(g, 5000);
    auto changed = [&](std::string s, std::vector<std::pair<size_t, size_t>> at) {
        for (auto [p, n] : at)
            for (size_t k = p; k < p + n && k < s.size(); ++k) s[k] = char(~s[k]);
        return s;
    };
    struct Pair {
        const char* name;
        std::string a, b;
    } pairs[] = {
        {"the same", r, r},
        {"both empty", "", ""},
        {"A empty", "", r.substr(0, 10)},
        {"B empty", r.substr(0, 10), ""},
        {"one byte at the start", r, changed(r, {{0, 1}})},
        {"runs in the middle and at the end", r, changed(r, {{100, 4}, {105, 1}, {2000, 300}, {4990, 10}})},
        {"A longer", r, r.substr(0, 4321)},
        {"B longer, a run up to A's end", changed(r, {{4996, 4}}), r + "tail"},
        {"inserted bytes: all after them differs", r, r.substr(0, 50) + "xyz" + r.substr(50)},
        {"random against random", random_bytes(g, 3000), random_bytes(g, 3100)},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.name);
        Scratch s;
        s.spit("a", p.a);
        s.spit("b", p.b);
        int cmp_status = -1;
        const std::vector<Span> want = runs_by_cmp(s, p.a, p.b, &cmp_status);
        const Result m = mox_d(s, "offset");
        EXPECT_EQ(m.status, cmp_status);
        EXPECT_EQ(m.err, "");
        EXPECT_EQ(runs_in(m.out, p.a, p.b), want);
    }
}

// Trouble is status 2 for both: a file missing, a directory.
TEST(DiffAgainstCmp, TroubleIsStatusTwo) {
    NEED_MOX();
    Scratch s;
    s.spit("a", "abc");
    ::mkdir(s.path("d").c_str(), 0700);
    for (const char* other : {"missing", "d"}) {
        SCOPED_TRACE(other);
        const Result c = run(s, {"cmp", "a", other});
        const Result m = mox_d(s, "offset", "a", other);
        EXPECT_EQ(c.status, 2);
        EXPECT_EQ(m.status, 2);
        EXPECT_EQ(m.out, "");
        EXPECT_NE(m.err.find(other), std::string::npos) << m.err;
    }
}

// A pair of 65 MiB, both mapped (the buffer past MAP_THRESHOLD, the other
// file always): the offset runs are cmp's; in the shift alignment an
// insertion, a change and a deletion are the three runs planted.
TEST(DiffAgainstCmp, AMappedPairOf65MiB) {
    NEED_MOX();
    const size_t MiB = size_t{1} << 20, size = 65 * MiB;
    std::mt19937_64 g(4);
    const std::string a = random_bytes(g, size);
    std::string b = a;
    for (size_t at : {size_t{7}, 30 * MiB, 64 * MiB + 5, size - 1}) b[at] = char(~b[at]);
    Scratch s;
    s.spit("a", a);
    s.spit("b", b);
    int cmp_status = -1;
    const std::vector<Span> want = runs_by_cmp(s, a, b, &cmp_status);
    ASSERT_EQ(want.size(), 4u);
    Result m = mox_d(s, "offset");
    EXPECT_EQ(m.status, 1);
    EXPECT_EQ(runs_in(m.out, a, b), want);

    // 3000 bytes inserted at 10 MiB, 5 changed at 40 MiB, 60000 deleted at 60 MiB.
    std::string ins = random_bytes(g, 3000);
    if (ins[0] == a[10 * MiB]) ins[0] = char(~ins[0]);
    std::string c = a.substr(0, 10 * MiB) + ins + a.substr(10 * MiB, 30 * MiB);
    for (size_t k = 0; k < 5; ++k) c += char(~a[40 * MiB + k]);
    c += a.substr(40 * MiB + 5, 20 * MiB - 5) + a.substr(60 * MiB + 60000);
    s.spit("b", c);
    m = mox_d(s, "shift");
    EXPECT_EQ(m.status, 1);
    const long long M = (long long)MiB;
    EXPECT_EQ(runs_in(m.out, a, c), (std::vector<Span>{{10 * M, 10 * M, 0, 3000},
                                                       {40 * M, 40 * M + 3000, 5, 5},
                                                       {60 * M, 60 * M + 3000, 60000, 0}}));
}

namespace {

// Whether the process catches sig (its SigCgt in /proc).
bool catches(pid_t pid, int sig) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
    return false;
}

} // namespace

// In the middle of a long comparison (two sparse files of 4 GiB) the
// interrupt key ends it with status 2 and "Interrupted"; SIGTERM with 143.
// The signal goes once the comparison has taken the interrupt key (its
// handler shows in the process's status).
TEST(DiffAgainstCmp, SignalsInTheMiddle) {
    NEED_MOX();
    struct Case {
        int sig;
        int status;
        const char* err;
    } cases[] = {{SIGINT, 2, "Interrupted\n"}, {SIGTERM, 143, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sig);
        Scratch s;
        for (const char* n : {"a", "b"}) {
            const int fd = ::open(s.path(n).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, int64_t{4} << 30), 0);
            ::close(fd);
        }
        const pid_t pid = spawn(s, {mox_bin(), "-d", "a", "b"}, {});
        for (int i = 0; i < 20000 && !catches(pid, SIGINT); ++i) usleep(500);
        ASSERT_TRUE(catches(pid, SIGINT)) << "the comparison did not begin";
        kill(pid, c.sig);
        const Result r = finish(s, pid);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}
