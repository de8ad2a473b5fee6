// harness.cpp - the scenario fixture: a fresh editor on the memory console.
#include "harness.h"

#include <algorithm>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

// Runs the editor inside the test process, on the memory console and in a temporary working
// directory of its own. start and keys queue keystrokes and then enter the editor through run,
// which comes back when the keys run out or the editor exits. What the test then reads (rows,
// message, bytes, attributes) comes straight from the editor's globals and the console's cells, so
// two live fixtures would disturb each other. The free functions at the end make test data,
// compare screens and bytes, and look at files.
Mox::Mox(int cols, int lines) {
    mox::reset_state();
    memcon::reset(cols, lines);
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) olddir_ = cwd;
    char tmpl[] = "/tmp/moxtest.XXXXXX";
    if (mkdtemp(tmpl)) dir = tmpl;
    if (!dir.empty() && chdir(dir.c_str()) != 0) dir.clear();
    // What the editor keeps between sessions stays out of the user's home.
    char stmpl[] = "/tmp/moxstate.XXXXXX";
    if (mkdtemp(stmpl)) state = stmpl;
    if (!state.empty()) setenv("XDG_STATE_HOME", state.c_str(), 1);
}

Mox::~Mox() {
    // Leaves the directory before it is removed, so that the process does not stay in a deleted
    // one.
    if (!olddir_.empty() && chdir(olddir_.c_str()) != 0) {
    }
    for (const std::string& d : {dir, state}) {
        if (d.empty()) continue;
        // A test may have taken permissions away, and rm cannot empty a directory it may not write
        // or search; hence chmod first.
        std::string cmd = "chmod -R u+rwx '" + d + "' 2>/dev/null; rm -rf '" + d + "'";
        if (std::system(cmd.c_str()) != 0) {
        }
    }
}

void Mox::file(const std::string& fname, const std::string& bytes) {
    std::ofstream f(fname, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Mox::read(const std::string& fname) const {
    std::ifstream f(fname, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool Mox::exists(const std::string& fname) const {
    struct stat st;
    return ::stat(fname.c_str(), &st) == 0;
}

void Mox::rc(const std::string& bytes) {
    file("MOX.RC", bytes);
    // Must follow the write, since the trust is stored with a hash of the content; a script
    // rewritten later needs trust again.
    trust("MOX.RC");
}

void Mox::trust(const std::string& fname) const {
    char* real = ::realpath(fname.c_str(), nullptr);
    ASSERT_NE(real, nullptr) << fname;
    // Copied and freed before the next ASSERT, which returns from the function when it fails.
    std::string path = real;
    std::free(real);
    std::string bytes = read(fname);
    ASSERT_EQ(mox::trust_store(path, mox::sha256_hex(bytes.data(), bytes.size())), 0) << fname;
}

// Null args mean going on in the loop of an editor already started. Running out of keys leaves
// exited false, so that keys can resume; a return from mox_main or an ExitRequest sets it.
void Mox::run(const std::vector<std::string>* args, const std::string& prog) {
    try {
        if (args) {
            std::vector<std::string> a;
            a.push_back(prog);
            a.insert(a.end(), args->begin(), args->end());
            std::vector<char*> argv;
            // The pointers lead into the strings of a, so a must be complete by now: growing it
            // could move them.
            for (auto& s : a) argv.push_back(const_cast<char*>(s.c_str()));
            argv.push_back(nullptr);
            status = mox::mox_main(static_cast<int>(a.size()), argv.data());
            exited = true;
        } else {
            mox::visual_loop();
        }
    } catch (memcon::OutOfKeys&) {
    } catch (mox::ExitRequest& e) {
        exited = true;
        status = e.status;
    }
}

void Mox::start(const std::vector<std::string>& args, const std::string& k,
                const std::string& prog) {
    memcon::keys(k);
    run(&args, prog);
}

void Mox::keys(const std::string& k) {
    // Once the editor has left, further keys are dropped and its last screen stays for the checks.
    if (exited) return;
    memcon::keys(k);
    run(nullptr, "");
}

static std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string Mox::row(int r) const {
    if (r < 1 || r > mox::con_lines()) return "";
    return rtrim(mox::con_row_text(r - 1));
}

std::string Mox::screen() const {
    std::string s;
    for (int r = 1; r <= mox::con_lines(); ++r) s += row(r) + "|\n";
    return s;
}

std::string Mox::msgline() const { return row(mox::msg_row()); }

std::string Mox::message() const {
    std::string s = msgline();
    // The cells left of the position display (a UTF-8 character may take
    // more bytes than cells).
    if (mox::status > 0) s = mox::fit_width(s, mox::status);
    return rtrim(s);
}

std::string Mox::bytes() const {
    if (!mox::mem || mox::filesize <= 0) return "";
    return std::string(reinterpret_cast<const char*>(mox::mem), static_cast<size_t>(mox::filesize));
}

char Mox::attr(int col, int r) const {
    const mox::Cell& c = mox::con_cell(col - 1, r - 1);
    int color = mox::params[mox::P_COLOR].value;
    // With color 0x17, fg is 7 and bg is 1: a cell of 7 on 1 is 'n', 15 on 1 is 'h' and 1 on 7 is
    // 'r'.
    int fg = color & 7, bg = (color & 0xF0) >> 4;
    if (c.fg == fg && c.bg == bg) return 'n';
    if (c.fg == (fg | 8) && c.bg == bg) return 'h';
    if (c.fg == bg && c.bg == (color & 15)) return 'r';
    return '?';
}

::testing::AssertionResult ScreenIs(const Mox& m, const std::string& expected) {
    std::string exp = expected;
    if (!exp.empty() && exp[0] == '\n') exp.erase(0, 1);
    std::istringstream es(exp);
    std::string line;
    std::vector<std::string> want;
    while (std::getline(es, line)) {
        if (!line.empty() && line.back() == '|') line.pop_back();
        want.push_back(rtrim(line));
    }
    std::ostringstream diff;
    bool ok = true;
    // Only the rows given are compared, so a test may expect just the top of the screen.
    for (size_t i = 0; i < want.size(); ++i) {
        std::string got = m.row(static_cast<int>(i) + 1);
        if (got != want[i]) {
            ok = false;
            diff << "row " << i + 1 << ":\n  expected |" << want[i] << "|\n  actual   |" << got << "|\n";
        }
    }
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << diff.str() << "whole screen:\n" << m.screen();
}

std::string hexbytes(const std::string& hex) {
    std::string out;
    int nib = -1;
    // Anything but a hex digit is skipped, even inside a pair: "4 1" gives one byte 0x41. An odd
    // last digit is dropped.
    for (char ch : hex) {
        int v;
        if (ch >= '0' && ch <= '9') v = ch - '0';
        else if (ch >= 'a' && ch <= 'f') v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
        else continue;
        if (nib < 0) nib = v;
        else {
            out.push_back(static_cast<char>(nib * 16 + v));
            nib = -1;
        }
    }
    return out;
}

std::string pread_at(const std::string& path, int64_t at, size_t n) {
    std::string out(n, '\0');
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    const ssize_t got = ::pread(fd, &out[0], n, at);
    ::close(fd);
    // A failed read gives -1 and so an empty string; a short one is cut to what came.
    out.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return out;
}

std::string some_bytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the low bits of such a generator repeat after short
        // periods.
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}

std::string spread_bytes(size_t n, unsigned seed, unsigned salt) {
    std::string s(n, '\0');
    // The multiplication moves neighbouring seeds far apart before the first step; unsigned
    // overflow just wraps.
    uint32_t v = seed * 2654435761u + salt;
    for (auto& c : s) {
        v = v * 1103515245u + 12345u;
        c = static_cast<char>(v >> 24);
    }
    return s;
}

::testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    // When one string is the start of the other, i is the shorter length: "ab" against "abc"
    // reports 2.
    return ::testing::AssertionFailure() << got.size() << " bytes where " << want.size()
                                         << " were expected, first difference at " << i;
}

std::vector<std::string> dir_entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        ::closedir(d);
    }
    // readdir promises no order, so sorting makes the lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

HomeIs::HomeIs(const std::string& dir) {
    const char* h = std::getenv("HOME");
    // Keeps an unset HOME apart from an empty one, so that the destructor can unset it again.
    had = h != nullptr;
    // Copied before setenv, which may invalidate the pointer from getenv.
    if (h) old = h;
    setenv("HOME", dir.c_str(), 1);
}

HomeIs::~HomeIs() {
    if (had)
        setenv("HOME", old.c_str(), 1);
    else
        unsetenv("HOME");
}
