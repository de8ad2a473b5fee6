// test_fault.cpp - a failure at every system call of save, load and addfile.
//
// A successful run of each operation is recorded call by call through the
// file I/O seam (mox::io); then the operation runs again once for every
// call and every way that call can fail (ENOSPC, EIO, EACCES, a short or
// empty transfer, a failed flush, close or rename), on a fresh editor.
// After a failure the old file is byte for byte what it was, no temporary
// file is left, the message names the file, the buffer and its modified
// state are as before, and the same operation afterwards succeeds with the
// right bytes.  A fault that loses nothing (a short transfer, a failed
// close of a file that was only read) must not turn into a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

enum CallKind { C_OPEN, C_READ, C_WRITE, C_CLOSE, C_FSYNC, C_RENAME, C_ACCESS };
const char* const CALL_NAME[] = {"open", "read", "write", "close", "fsync", "rename", "access"};

enum FaultKind { F_ERROR, F_SHORT, F_NOTHING };
struct Fault {
    FaultKind kind;
    int err;
    const char* what;
};

// The ways each kind of call is made to fail.
std::vector<Fault> faults_for(CallKind k) {
    switch (k) {
    case C_OPEN: return {{F_ERROR, ENOSPC, "ENOSPC"}, {F_ERROR, EIO, "EIO"}, {F_ERROR, EACCES, "EACCES"}};
    case C_READ: return {{F_ERROR, EIO, "EIO"}, {F_SHORT, 0, "short read"}};
    case C_WRITE:
        return {{F_ERROR, ENOSPC, "ENOSPC"}, {F_ERROR, EIO, "EIO"}, {F_NOTHING, 0, "writes nothing"},
                {F_SHORT, 0, "short write"}};
    case C_CLOSE: return {{F_ERROR, EIO, "EIO"}};
    case C_FSYNC: return {{F_ERROR, EIO, "EIO"}};
    case C_RENAME: return {{F_ERROR, EIO, "EIO"}, {F_ERROR, ENOSPC, "ENOSPC"}};
    case C_ACCESS: return {{F_ERROR, EACCES, "EACCES"}};
    }
    return {};
}

// What the operation must report after the fault.
enum Expect { MUST_FAIL, MUST_SUCCEED, EITHER };

// The injector behind the io table.  Calls are counted from 1; call
// `fail_at` fails with `fault`.  disk_full makes every creation of a new
// file (and, with writes_fail, every write) fail with ENOSPC.
struct Injector {
    std::vector<CallKind> log;
    int fail_at = 0;
    Fault fault{F_ERROR, 0, ""};
    Expect expect = EITHER;
    bool disk_full = false;
    bool writes_fail = false;
    std::set<int> written;  // descriptors a write went to
} inj;

bool hit(CallKind k) {
    inj.log.push_back(k);
    return inj.fail_at > 0 && static_cast<int>(inj.log.size()) == inj.fail_at;
}

bool path_exists(const char* p) {
    struct stat st;
    return ::stat(p, &st) == 0;
}

int f_open(const char* p, int flags, int mode) {
    if (hit(C_OPEN)) {
        // Falling back to writing in place is meant for a directory the
        // user may not create files in; any other failure must be reported.
        inj.expect = (flags & O_EXCL) && inj.fault.err == EACCES ? MUST_SUCCEED : MUST_FAIL;
        errno = inj.fault.err;
        return -1;
    }
    if (inj.disk_full && (flags & O_CREAT) && !path_exists(p)) {
        errno = ENOSPC;
        return -1;
    }
    return ::open(p, flags, mode);
}

long f_read(int fd, void* b, unsigned long n) {
    if (hit(C_READ)) {
        if (inj.fault.kind == F_SHORT) {
            inj.expect = MUST_SUCCEED;
            return ::read(fd, b, std::max(1ul, n / 2));
        }
        inj.expect = MUST_FAIL;
        errno = inj.fault.err;
        return -1;
    }
    return ::read(fd, b, n);
}

long f_write(int fd, const void* b, unsigned long n) {
    if (hit(C_WRITE)) {
        switch (inj.fault.kind) {
        case F_SHORT:
            inj.expect = MUST_SUCCEED;
            n = std::max(1ul, n / 2);
            break;
        case F_NOTHING:
            inj.expect = MUST_FAIL;
            return 0;
        case F_ERROR:
            inj.expect = MUST_FAIL;
            errno = inj.fault.err;
            return -1;
        }
    } else if (inj.writes_fail) {
        errno = ENOSPC;
        return -1;
    }
    long r = ::write(fd, b, n);
    if (r > 0) inj.written.insert(fd);
    return r;
}

// A failed close still releases the descriptor, as close does.
int f_close(int fd) {
    bool was_written = inj.written.erase(fd) > 0;
    if (hit(C_CLOSE)) {
        inj.expect = was_written ? MUST_FAIL : EITHER;
        ::close(fd);
        errno = EIO;
        return -1;
    }
    return ::close(fd);
}

int f_fsync(int fd) {
    if (hit(C_FSYNC)) {
        inj.expect = MUST_FAIL;
        errno = inj.fault.err;
        return -1;
    }
    return ::fsync(fd);
}

int f_rename(const char* a, const char* b) {
    if (hit(C_RENAME)) {
        inj.expect = MUST_FAIL;
        errno = inj.fault.err;
        return -1;
    }
    return ::rename(a, b);
}

// The write-permission query: a failure there only turns readonly on.
int f_access(const char* p, int mode) {
    if (hit(C_ACCESS)) {
        inj.expect = MUST_SUCCEED;
        errno = inj.fault.err;
        return -1;
    }
    return ::access(p, mode);
}

void install(int fail_at, Fault f) {
    inj = Injector{};
    inj.fail_at = fail_at;
    inj.fault = f;
    io_default();
    io.open = f_open;
    io.read = f_read;
    io.write = f_write;
    io.close = f_close;
    io.fsync = f_fsync;
    io.rename = f_rename;
    io.access = f_access;
}

std::string some_bytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}

std::vector<std::string> dir_entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

mode_t mode_of(const std::string& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

bool starts_with(const std::string& s, const std::string& head) { return s.compare(0, head.size(), head) == 0; }

// Compares byte strings without printing them whole.
::testing::AssertionResult Same(const std::string& got, const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    return ::testing::AssertionFailure() << got.size() << " bytes where " << want.size()
                                         << " were expected, first difference at " << i;
}

// Enough bytes for several transfer pieces.
const size_t DATA_SIZE = static_cast<size_t>(2 * IO_PIECE + 7);
const std::string OLD = "the old contents\n" + std::string(40, 'o');

// One operation of the table below, on a fresh editor in its own directory.
struct Operation {
    const char* name;
    // Sets up the files and the editor; returns the bytes the buffer holds.
    std::string (*setup)(Mox&);
    // Runs the operation; true when it reported success.
    bool (*run)();
    // Checks after a reported failure, and after a reported success.
    void (*failed)(Mox&, const std::string& buffer);
    void (*succeeded)(Mox&, const std::string& buffer);
};

// The editor on "src", modified by a replace of its first byte.
std::string edited_src(Mox& m) {
    std::string data = some_bytes(DATA_SIZE, 7);
    m.file("src", data);
    m.start({"src"}, "r5A");
    data[0] = 0x5A;
    EXPECT_TRUE(Same(m.bytes(), data));
    EXPECT_EQ(edits, CHG_OVERWRITE);
    return data;
}

std::string setup_target(Mox& m) {
    std::string data = edited_src(m);
    m.file("t", OLD);
    chmod("t", 0640);
    return data;
}

bool run_replace() { return save("t", 0, filesize - 1, SAVE_REPLACE) == 1; }
bool run_new() { return save("n", 0, filesize - 1, SAVE_REPLACE) == 1; }
bool run_append() { return save("t", 0, filesize - 1, SAVE_APPEND) == 1; }

// After a failed save: nothing changed on disk or in the buffer, and the
// same save now writes the right bytes.
void save_failed_common(Mox& m, const std::string& buffer, const char* target) {
    EXPECT_TRUE(starts_with(m.msgline(), std::string(target) + ": ")) << "message: " << m.msgline();
    EXPECT_TRUE(Same(m.bytes(), buffer));
    EXPECT_EQ(edits, CHG_OVERWRITE) << "still modified";
}

void replace_failed(Mox& m, const std::string& buffer) {
    save_failed_common(m, buffer, "t");
    EXPECT_TRUE(Same(m.read("t"), OLD)) << "the old file is intact";
    EXPECT_EQ(mode_of("t"), 0640u);
    EXPECT_EQ(dir_entries(m.dir), (std::vector<std::string>{"src", "t"})) << "no temporary file left";
    io_default();
    EXPECT_TRUE(run_replace());
    EXPECT_TRUE(Same(m.read("t"), buffer));
    EXPECT_EQ(mode_of("t"), 0640u);
    EXPECT_EQ(edits, 0);
}

void replace_succeeded(Mox& m, const std::string& buffer) {
    EXPECT_TRUE(Same(m.read("t"), buffer));
    EXPECT_EQ(mode_of("t"), 0640u);
    EXPECT_EQ(dir_entries(m.dir), (std::vector<std::string>{"src", "t"}));
    EXPECT_EQ(m.msgline(), "\"t\" " + std::to_string(buffer.size()) + " bytes");
    EXPECT_EQ(edits, 0);
}

// A new file: there was nothing on disk to keep.
void new_failed(Mox& m, const std::string& buffer) {
    save_failed_common(m, buffer, "n");
    std::vector<std::string> left = dir_entries(m.dir);
    left.erase(std::remove(left.begin(), left.end(), "n"), left.end());
    EXPECT_EQ(left, std::vector<std::string>{"src"}) << "no temporary file left";
    io_default();
    EXPECT_TRUE(run_new());
    EXPECT_TRUE(Same(m.read("n"), buffer));
    EXPECT_EQ(edits, 0);
}

void new_succeeded(Mox& m, const std::string& buffer) {
    EXPECT_TRUE(Same(m.read("n"), buffer));
    EXPECT_EQ(dir_entries(m.dir), (std::vector<std::string>{"n", "src"}));
    EXPECT_EQ(edits, 0);
}

void append_failed(Mox& m, const std::string& buffer) {
    save_failed_common(m, buffer, "t");
    EXPECT_TRUE(Same(m.read("t"), OLD)) << "nothing of a failed append stays in the file";
    EXPECT_EQ(dir_entries(m.dir), (std::vector<std::string>{"src", "t"}));
    io_default();
    EXPECT_TRUE(run_append());
    EXPECT_TRUE(Same(m.read("t"), OLD + buffer));
    EXPECT_EQ(edits, 0);
}

void append_succeeded(Mox& m, const std::string& buffer) {
    EXPECT_TRUE(Same(m.read("t"), OLD + buffer));
    EXPECT_EQ(edits, 0);
}

// load: the editor starts empty; "f" is read into it.
std::string setup_load(Mox& m) {
    std::string data = some_bytes(DATA_SIZE, 9);
    m.file("f", data);
    m.start({});
    return data;
}

bool run_load() { return load("f") == static_cast<int32_t>(DATA_SIZE) && filemode == 0; }

void load_failed(Mox& m, const std::string& data) {
    EXPECT_TRUE(starts_with(m.msgline(), "f: ")) << "message: " << m.msgline();
    EXPECT_EQ(filemode, -1);
    EXPECT_EQ(filesize, 0);
    EXPECT_EQ(maxpos, 0);
    EXPECT_NE(mem, nullptr);
    EXPECT_GE(memsize, 100);
    EXPECT_TRUE(Same(m.read("f"), data)) << "the file is intact";
    io_default();
    EXPECT_TRUE(run_load());
    EXPECT_TRUE(Same(m.bytes(), data));
}

void load_succeeded(Mox& m, const std::string& data) {
    EXPECT_TRUE(Same(m.bytes(), data));
    EXPECT_EQ(maxpos, filesize);
    EXPECT_TRUE(starts_with(m.msgline(), "\"f\" ")) << m.msgline();
}

// addfile: "tail" is appended to the edited "head".
std::string setup_add(Mox& m) {
    m.file("head", "0123456789");
    m.file("tail", some_bytes(DATA_SIZE, 11));
    m.start({"head"}, "r41");
    EXPECT_EQ(edits, CHG_OVERWRITE);
    return m.bytes();
}

bool run_add() { return addfile("tail") == 0; }

void add_failed(Mox& m, const std::string& head) {
    EXPECT_TRUE(starts_with(m.msgline(), "tail: ")) << "message: " << m.msgline();
    EXPECT_TRUE(Same(m.bytes(), head));
    EXPECT_EQ(maxpos, filesize);
    EXPECT_EQ(edits, CHG_OVERWRITE);
    io_default();
    EXPECT_TRUE(run_add());
    EXPECT_TRUE(Same(m.bytes(), head + m.read("tail")));
}

void add_succeeded(Mox& m, const std::string& head) {
    EXPECT_TRUE(Same(m.bytes(), head + m.read("tail")));
    EXPECT_EQ(maxpos, filesize);
}

const Operation OPERATIONS[] = {
    {"replace an existing file", setup_target, run_replace, replace_failed, replace_succeeded},
    {"write a new file", edited_src, run_new, new_failed, new_succeeded},
    {"append to a file", setup_target, run_append, append_failed, append_succeeded},
    {"load", setup_load, run_load, load_failed, load_succeeded},
    {"addfile", setup_add, run_add, add_failed, add_succeeded},
};

// The calls a successful run makes.
std::vector<CallKind> calls_of(const Operation& op) {
    Mox m;
    std::string buffer = op.setup(m);
    install(0, {F_ERROR, 0, ""});
    bool ok = op.run();
    std::vector<CallKind> log = inj.log;
    io_default();
    EXPECT_TRUE(ok) << op.name << " succeeds without faults";
    return log;
}

} // namespace

TEST(FaultInjection, EveryCallOfEveryOperation) {
    for (const Operation& op : OPERATIONS) {
        std::vector<CallKind> calls = calls_of(op);
        ASSERT_FALSE(calls.empty()) << op.name;
        for (size_t k = 1; k <= calls.size(); ++k) {
            for (const Fault& f : faults_for(calls[k - 1])) {
                SCOPED_TRACE(std::string(op.name) + ": call " + std::to_string(k) + " of " +
                             std::to_string(calls.size()) + " (" + CALL_NAME[calls[k - 1]] + ") fails: " + f.what);
                Mox m;
                std::string buffer = op.setup(m);
                install(static_cast<int>(k), f);
                bool ok = op.run();
                Expect expect = inj.expect;
                std::vector<CallKind> made = inj.log;
                io_default();
                ASSERT_GE(made.size(), k) << "the failing call was made";
                EXPECT_EQ(made[k - 1], calls[k - 1]) << "the same calls as the run without faults";
                if (expect == MUST_FAIL) {
                    EXPECT_FALSE(ok) << "the failure is reported";
                } else if (expect == MUST_SUCCEED) {
                    EXPECT_TRUE(ok) << "nothing was lost: no failure";
                }
                if (ok)
                    op.succeeded(m, buffer);
                else
                    op.failed(m, buffer);
            }
        }
    }
}

// The sequence of calls itself: the bytes go to a temporary file that is
// flushed and renamed over the old one; reads and writes come in pieces.
TEST(FaultInjection, CallsOfASuccessfulReplace) {
    std::vector<CallKind> calls = calls_of(OPERATIONS[0]);
    size_t pieces = (DATA_SIZE + IO_PIECE - 1) / IO_PIECE;
    std::vector<CallKind> want = {C_OPEN, C_CLOSE, C_OPEN};
    want.insert(want.end(), pieces, C_WRITE);
    want.insert(want.end(), {C_FSYNC, C_CLOSE, C_RENAME});
    EXPECT_EQ(calls, want);
}

// A full disk: no new file can be made and nothing can be written.  The
// old file must survive; the bytes cannot go anywhere else.
TEST(FaultInjection, FullDiskKeepsTheOldFile) {
    struct Case {
        const char* what;
        bool creates_fail;
        int mode;
    } cases[] = {
        {"replace, no file can be created", true, SAVE_REPLACE},
        {"replace, files can be created but not written", false, SAVE_REPLACE},
        {"append", false, SAVE_APPEND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mox m;
        std::string buffer = setup_target(m);
        install(0, {F_ERROR, 0, ""});
        inj.disk_full = c.creates_fail;
        inj.writes_fail = true;
        EXPECT_EQ(save("t", 0, filesize - 1, c.mode), 0);
        io_default();
        EXPECT_EQ(m.msgline(), "t: No space left on device");
        EXPECT_TRUE(Same(m.read("t"), OLD));
        EXPECT_EQ(dir_entries(m.dir), (std::vector<std::string>{"src", "t"}));
        EXPECT_EQ(edits, CHG_OVERWRITE);
        EXPECT_TRUE(Same(m.bytes(), buffer));
    }
}

// The same through the write command: after the failure the buffer stays
// modified, so quitting is still refused, and a later :w writes it.
TEST(FaultInjection, WriteCommandAfterAFullDisk) {
    Mox m;
    std::string buffer = setup_target(m);
    install(0, {F_ERROR, 0, ""});
    inj.writes_fail = true;
    m.keys(":w! t<CR>");
    io_default();
    EXPECT_TRUE(Same(m.read("t"), OLD));
    m.keys(":q<CR>");
    EXPECT_FALSE(m.exited);
    std::string shown = m.msgline().substr(0, static_cast<size_t>(status));  // before the position display
    EXPECT_EQ(shown.substr(0, shown.find_last_not_of(' ') + 1), "No write since last change (:quit! overrides)");
    m.keys(":w! t<CR>");
    EXPECT_TRUE(Same(m.read("t"), buffer));
    m.keys(":q<CR>");
    EXPECT_TRUE(m.exited);
}
