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

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "con_mem.h"
#include "fault_seam.h"
#include "harness.h"
#include "mox.h"

using namespace mox;
using namespace seam;

namespace {

// The ways each kind of call is made to fail.
std::vector<Fault> faults_for(CallKind k) {
    switch (k) {
    case C_OPEN: return {{F_ERROR, ENOSPC, "ENOSPC"}, {F_ERROR, EIO, "EIO"}, {F_ERROR, EACCES, "EACCES"}};
    case C_READ:
    case C_PREAD: return {{F_ERROR, EIO, "EIO"}, {F_SHORT, 0, "short read"}};
    case C_WRITE:
    case C_PWRITE:
        return {{F_ERROR, ENOSPC, "ENOSPC"}, {F_ERROR, EIO, "EIO"}, {F_NOTHING, 0, "writes nothing"},
                {F_SHORT, 0, "short write"}};
    case C_CLOSE: return {{F_ERROR, EIO, "EIO"}};
    case C_FSYNC: return {{F_ERROR, EIO, "EIO"}};
    case C_RENAME: return {{F_ERROR, EIO, "EIO"}, {F_ERROR, ENOSPC, "ENOSPC"}};
    case C_ACCESS: return {{F_ERROR, EACCES, "EACCES"}};
    case C_FTRUNCATE: return {{F_ERROR, EIO, "EIO"}};
    case C_UNLINK: return {{F_ERROR, EIO, "EIO"}};
    case C_FCHMOD:
    case C_FCHOWN: return {{F_ERROR, EPERM, "EPERM"}};
    case C_FLOCK: return {{F_ERROR, ENOLCK, "ENOLCK"}};
    case C_FSETXATTR:
    case C_FREMOVEXATTR: return {{F_ERROR, EPERM, "EPERM"}, {F_ERROR, ENOTSUP, "ENOTSUP"}};
    }
    return {};
}

// What the operation must report after the fault.
enum Expect { MUST_FAIL, MUST_SUCCEED, EITHER };

// The injector behind the io table: call `fail_at` of its log fails with
// `fault`.  disk_full makes every creation of a new file (and, with
// writes_fail, every write) fail with ENOSPC; no_new_here refuses (EACCES)
// new files in the working directory, as a directory the user may not
// write does.
struct Injector : CallLog<CallKind> {
    Fault fault{F_ERROR, 0, ""};
    Expect expect = EITHER;
    bool disk_full = false;
    bool writes_fail = false;
    bool no_new_here = false;
    bool dir_sync_failed = false;  // the failed call flushed a directory
    bool lookup_failed = false;    // the failed call looked for a journal at an open
    bool cut_made = false;         // a file was cut to a new length (the last step in place)
    std::set<int> written;  // descriptors a write went to since their last flush
} inj;

bool hit(CallKind k) { return inj.record(k); }

bool path_exists(const char* p) {
    struct stat st;
    return ::stat(p, &st) == 0;
}

int f_open(const char* p, int flags, int mode) {
    if (hit(C_OPEN)) {
        // Taking another way is meant for a place the user may not create
        // a temporary file or a journal in; any other failure must be
        // reported.
        // (A new file's own temporary file, ".n.mox...", has no other way:
        // its directory is the new file's.)
        const bool helper_file =
            std::strstr(p, ".mox") != nullptr && !std::strchr(p, '/') && std::strncmp(p, ".n.mox", 6) != 0;
        inj.expect = helper_file && (flags & O_EXCL) && inj.fault.err == EACCES ? MUST_SUCCEED : MUST_FAIL;
        inj.dir_sync_failed = (flags & O_DIRECTORY) != 0;
        // A journal that cannot be looked at may be there: the file is
        // opened read only with a notice, not refused.  (A state directory
        // the user may not look into holds none of the user's journals.)
        const bool lookup = std::strstr(p, ".mox-journal") != nullptr && !(flags & O_CREAT);
        inj.lookup_failed = lookup && !(std::strchr(p, '/') && inj.fault.err == EACCES);
        if (lookup) inj.expect = EITHER;
        return fail(inj.fault);
    }
    if (inj.disk_full && (flags & O_CREAT) && !path_exists(p)) {
        errno = ENOSPC;
        return -1;
    }
    if (inj.no_new_here && new_file_here(p, flags)) {
        errno = EACCES;
        return -1;
    }
    return ::open(p, flags, mode);
}

// The fault of a read or write (GO_ON: the call goes ahead with n bytes):
// a short transfer loses nothing, any other fault must be reported.
long transfer(unsigned long& n) {
    inj.expect = inj.fault.kind == F_SHORT ? MUST_SUCCEED : MUST_FAIL;
    return transfer_fault(inj.fault, n);
}

long f_read(int fd, void* b, unsigned long n) {
    if (hit(C_READ)) {
        long r = transfer(n);
        if (r != GO_ON) return r;
    }
    return ::read(fd, b, n);
}

long f_pread(int fd, void* b, unsigned long n, int64_t off) {
    if (hit(C_PREAD)) {
        long r = transfer(n);
        if (r != GO_ON) return r;
    }
    return ::pread(fd, b, n, off);
}

long f_write(int fd, const void* b, unsigned long n) {
    if (hit(C_WRITE)) {
        long r = transfer(n);
        if (r != GO_ON) return r;
    } else if (inj.writes_fail) {
        errno = ENOSPC;
        return -1;
    }
    long r = ::write(fd, b, n);
    if (r > 0) inj.written.insert(fd);
    return r;
}

long f_pwrite(int fd, const void* b, unsigned long n, int64_t off) {
    if (hit(C_PWRITE)) {
        long r = transfer(n);
        if (r != GO_ON) return r;
    } else if (inj.writes_fail) {
        errno = ENOSPC;
        return -1;
    }
    long r = ::pwrite(fd, b, n, off);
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

bool is_directory(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

int f_fsync(int fd) {
    if (hit(C_FSYNC)) {
        inj.expect = MUST_FAIL;
        inj.dir_sync_failed = is_directory(fd);
        return fail(inj.fault);
    }
    // What was flushed cannot be lost by a failed close any more.
    int r = ::fsync(fd);
    if (r == 0) inj.written.erase(fd);
    return r;
}

int f_rename(const char* a, const char* b) {
    if (hit(C_RENAME)) {
        inj.expect = MUST_FAIL;
        return fail(inj.fault);
    }
    return ::rename(a, b);
}

// The write-permission query: a failure there only turns readonly on.
int f_access(const char* p, int mode) {
    if (hit(C_ACCESS)) {
        inj.expect = MUST_SUCCEED;
        return fail(inj.fault);
    }
    return ::access(p, mode);
}

// The calls whose failure leaves another way open or loses nothing (the
// owner, the mode, the attributes of a new file send the bytes in place)
// and those where either outcome may be right; the checks after the run
// hold for both.
int f_ftruncate(int fd, int64_t size) {
    if (hit(C_FTRUNCATE)) {
        inj.expect = EITHER;
        return fail(inj.fault);
    }
    int r = ::ftruncate(fd, size);
    if (r == 0) inj.cut_made = true;
    return r;
}

int f_unlink(const char* p) {
    if (hit(C_UNLINK)) {
        inj.expect = EITHER;
        return fail(inj.fault);
    }
    return ::unlink(p);
}

int f_fchmod(int fd, unsigned mode) {
    if (hit(C_FCHMOD)) {
        inj.expect = MUST_SUCCEED;
        return fail(inj.fault);
    }
    return ::fchmod(fd, mode);
}

int f_fchown(int fd, unsigned uid, unsigned gid) {
    if (hit(C_FCHOWN)) {
        inj.expect = MUST_SUCCEED;
        return fail(inj.fault);
    }
    return ::fchown(fd, uid, gid);
}

int f_flock(int fd, int op) {
    if (hit(C_FLOCK)) {
        inj.expect = EITHER;
        return fail(inj.fault);
    }
    return ::flock(fd, op);
}

int f_fsetxattr(int fd, const char* a, const void* v, unsigned long n) {
    if (hit(C_FSETXATTR)) {
        inj.expect = MUST_SUCCEED;
        return fail(inj.fault);
    }
    return ::fsetxattr(fd, a, v, n, 0);
}

int f_fremovexattr(int fd, const char* a) {
    if (hit(C_FREMOVEXATTR)) {
        inj.expect = MUST_SUCCEED;
        return fail(inj.fault);
    }
    return ::fremovexattr(fd, a);
}

void install(int fail_at, Fault f) {
    inj = Injector{};
    inj.fail_at = fail_at;
    inj.fault = f;
    io = IoCalls{f_open,   f_read,   f_write,  f_close,     f_fsync,  f_rename,
                 f_access, f_pread,  f_pwrite, f_ftruncate, f_unlink, f_fchmod,
                 f_fchown, f_flock,  f_fsetxattr, f_fremovexattr};
}

mode_t mode_of(const std::string& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

bool starts_with(const std::string& s, const std::string& head) { return s.compare(0, head.size(), head) == 0; }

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
    bool no_new_here = false;  // the working directory takes no new file
};

// The editor on "src", modified by a replace of its first byte.
std::string edited_src(Mox& m) {
    std::string data = some_bytes(DATA_SIZE, 7);
    m.file("src", data);
    m.start({"src"}, "r5A");
    data[0] = 0x5A;
    EXPECT_TRUE(SameBytes(m.bytes(), data));
    EXPECT_EQ(edits, CHG_OVERWRITE);
    return data;
}

std::string setup_target(Mox& m) {
    std::string data = edited_src(m);
    m.file("t", OLD);
    chmod("t", 0640);
    return data;
}

// The target has a second name: it is written in place, under the journal.
std::string setup_linked(Mox& m) {
    std::string data = setup_target(m);
    EXPECT_EQ(link("t", "t2"), 0);
    return data;
}

// The same with a longer target: the write in place cuts it last.
const std::string LONG_OLD = std::string(DATA_SIZE + 5000, 'L');
std::string setup_linked_longer(Mox& m) {
    std::string data = edited_src(m);
    m.file("t", LONG_OLD);
    chmod("t", 0640);
    EXPECT_EQ(link("t", "t2"), 0);
    return data;
}

// The target has an extended attribute that the new file must get too.
std::string setup_attributed(Mox& m) {
    std::string data = setup_target(m);
    ::setxattr("t", "user.origin", "kept", 4, 0);
    return data;
}

// The edited file has a second name: written back in place, only the
// changed bytes (a range at the start and one at the end).
std::string setup_own_linked(Mox& m) {
    std::string data = edited_src(m);
    EXPECT_EQ(link("src", "src2"), 0);
    m.keys("Gr42");
    data.back() = 0x42;
    EXPECT_TRUE(SameBytes(m.bytes(), data));
    return data;
}

bool run_replace() { return save("t", 0, filesize - 1, SAVE_REPLACE) == 1; }
bool run_new() { return save("n", 0, filesize - 1, SAVE_REPLACE) == 1; }
bool run_append() { return save("t", 0, filesize - 1, SAVE_APPEND) == 1; }
bool run_own() { return save("src", 0, filesize - 1, SAVE_REPLACE) == 1; }

// The entries of the working directory and of the state directory's mox
// folder: no temporary file or journal may stay behind.
// The user's journal key, made by the first write in place, is kept for
// good: it is no leftover (its temporary would be).
std::vector<std::string> leftovers(Mox& m) {
    std::vector<std::string> names = dir_entries(m.dir);
    for (const std::string& n : dir_entries(m.state + "/mox"))
        if (n != "journal.key") names.push_back("state:" + n);
    return names;
}

// The screen while a long message waited for Return; empty when none did.
std::string waited;

// The message of a failure names the file or the journal of its write.
void names_the_file(Mox& m, const char* target) {
    std::string line = m.msgline();
    EXPECT_TRUE(starts_with(line, std::string(target) + ": ") ||
                starts_with(line, std::string(target) + ".mox-journal: ") ||
                waited.find("\n" + m.state + "/mox/") != std::string::npos)
        << "message: " << line << "\n" << waited;
}

// After a failed save: nothing changed on disk or in the buffer, and the
// same save now writes the right bytes.  A failed flush of the directory
// after the new bytes were in place may leave them there: the file is
// then wholly new, and the failure is still reported.
void save_failed_common(Mox& m, const std::string& buffer, const char* target) {
    names_the_file(m, target);
    EXPECT_TRUE(SameBytes(m.bytes(), buffer));
    EXPECT_NE(edits, 0) << "still modified";
}

// A write in place whose last step, the cut of a file that got shorter,
// was made holds the new content: the cut-off bytes are not journaled (a
// failure after it is still reported).
void old_or_new(Mox& m, const std::string& file, const std::string& old, const std::string& buffer) {
    if ((inj.dir_sync_failed || inj.cut_made) && m.read(file) == buffer) return;
    EXPECT_TRUE(SameBytes(m.read(file), old)) << file << ": the old file is intact";
}

void replace_failed(Mox& m, const std::string& buffer) {
    save_failed_common(m, buffer, "t");
    old_or_new(m, "t", OLD, buffer);
    EXPECT_EQ(mode_of("t"), 0640u);
    EXPECT_EQ(leftovers(m), (std::vector<std::string>{"src", "t"})) << "no temporary file left";
    io_default();
    EXPECT_TRUE(run_replace());
    EXPECT_TRUE(SameBytes(m.read("t"), buffer));
    EXPECT_EQ(mode_of("t"), 0640u);
    EXPECT_EQ(edits, CHG_OVERWRITE) << "written to another file: still modified";
}

void replace_succeeded(Mox& m, const std::string& buffer) {
    EXPECT_TRUE(SameBytes(m.read("t"), buffer));
    EXPECT_EQ(mode_of("t"), 0640u);
    EXPECT_EQ(leftovers(m), (std::vector<std::string>{"src", "t"}));
    EXPECT_EQ(m.msgline(), "\"t\" " + std::to_string(buffer.size()) + " bytes");
    EXPECT_EQ(edits, CHG_OVERWRITE) << "written to another file: still modified";
}

// A failed write in place of the hard-linked t, which held old.
void linked_failed_from(Mox& m, const std::string& buffer, const std::string& old) {
    save_failed_common(m, buffer, "t");
    old_or_new(m, "t", old, buffer);
    EXPECT_EQ(m.read("t2"), m.read("t")) << "still one file";
    EXPECT_EQ(leftovers(m), (std::vector<std::string>{"src", "t", "t2"})) << "no journal left";
    io_default();
    EXPECT_TRUE(run_replace());
    EXPECT_TRUE(SameBytes(m.read("t2"), buffer));
    EXPECT_EQ(edits, CHG_OVERWRITE) << "written to another file: still modified";
}

void linked_failed(Mox& m, const std::string& buffer) { linked_failed_from(m, buffer, OLD); }

void linked_succeeded(Mox& m, const std::string& buffer) {
    EXPECT_TRUE(SameBytes(m.read("t"), buffer));
    EXPECT_TRUE(SameBytes(m.read("t2"), buffer)) << "the other name sees the new bytes";
    EXPECT_EQ(mode_of("t"), 0640u);
    EXPECT_EQ(leftovers(m), (std::vector<std::string>{"src", "t", "t2"}));
    EXPECT_EQ(edits, CHG_OVERWRITE) << "written to another file: still modified";
}

void linked_longer_failed(Mox& m, const std::string& buffer) { linked_failed_from(m, buffer, LONG_OLD); }

void own_failed(Mox& m, const std::string& buffer) {
    std::string old = some_bytes(DATA_SIZE, 7);
    save_failed_common(m, buffer, "src");
    old_or_new(m, "src", old, buffer);
    EXPECT_EQ(leftovers(m), (std::vector<std::string>{"src", "src2"})) << "no journal left";
    io_default();
    EXPECT_TRUE(run_own());
    EXPECT_TRUE(SameBytes(m.read("src2"), buffer));
    EXPECT_EQ(edits, 0);
}

void own_succeeded(Mox& m, const std::string& buffer) {
    EXPECT_TRUE(SameBytes(m.read("src2"), buffer));
    EXPECT_EQ(leftovers(m), (std::vector<std::string>{"src", "src2"}));
    EXPECT_EQ(edits, 0);
}

void attributed_succeeded(Mox& m, const std::string& buffer) {
    replace_succeeded(m, buffer);
    char v[16] = {};
    ssize_t n = ::getxattr("t", "user.origin", v, sizeof v);
    if (n >= 0) {
        EXPECT_EQ(std::string(v, static_cast<size_t>(n)), "kept");
    }
}

// A new file: there was nothing on disk to keep, and nothing stays.
void new_failed(Mox& m, const std::string& buffer) {
    save_failed_common(m, buffer, "n");
    if (!(inj.dir_sync_failed && m.read("n") == buffer)) {
        EXPECT_EQ(leftovers(m), std::vector<std::string>{"src"}) << "nothing left of a failed new file";
    }
    io_default();
    ::unlink("n");
    EXPECT_TRUE(run_new());
    EXPECT_TRUE(SameBytes(m.read("n"), buffer));
    EXPECT_EQ(edits, CHG_OVERWRITE) << "written to another file: still modified";
}

void new_succeeded(Mox& m, const std::string& buffer) {
    EXPECT_TRUE(SameBytes(m.read("n"), buffer));
    EXPECT_EQ(leftovers(m), (std::vector<std::string>{"n", "src"}));
    EXPECT_EQ(edits, CHG_OVERWRITE) << "written to another file: still modified";
}

void append_failed(Mox& m, const std::string& buffer) {
    save_failed_common(m, buffer, "t");
    EXPECT_TRUE(SameBytes(m.read("t"), OLD)) << "nothing of a failed append stays in the file";
    EXPECT_EQ(leftovers(m), (std::vector<std::string>{"src", "t"}));
    io_default();
    EXPECT_TRUE(run_append());
    EXPECT_TRUE(SameBytes(m.read("t"), OLD + buffer));
    EXPECT_EQ(edits, CHG_OVERWRITE) << "written to another file: still modified";
}

void append_succeeded(Mox& m, const std::string& buffer) {
    EXPECT_TRUE(SameBytes(m.read("t"), OLD + buffer));
    EXPECT_EQ(edits, CHG_OVERWRITE) << "written to another file: still modified";
}

// load: the editor starts empty; "f" is read into it.
std::string setup_load(Mox& m) {
    std::string data = some_bytes(DATA_SIZE, 9);
    m.file("f", data);
    m.start({});
    return data;
}

bool run_load() { return open_file("f") == static_cast<int32_t>(DATA_SIZE) && filemode == 0; }

void load_failed(Mox& m, const std::string& data) {
    EXPECT_TRUE(starts_with(m.msgline(), "f: ")) << "message: " << m.msgline();
    EXPECT_EQ(filemode, -1);
    EXPECT_EQ(filesize, 0);
    EXPECT_EQ(maxpos, 0);
    EXPECT_NE(mem, nullptr);
    EXPECT_GE(memsize, 100);
    EXPECT_TRUE(SameBytes(m.read("f"), data)) << "the file is intact";
    io_default();
    EXPECT_TRUE(run_load());
    EXPECT_TRUE(SameBytes(m.bytes(), data));
}

void load_succeeded(Mox& m, const std::string& data) {
    EXPECT_TRUE(SameBytes(m.bytes(), data));
    EXPECT_EQ(maxpos, filesize);
    if (inj.lookup_failed) {
        const std::string shown = m.msgline() + "\n" + waited;
        EXPECT_NE(shown.find("could not be rolled back"), std::string::npos) << shown;
        EXPECT_EQ(params[P_READONLY].value, 1);
    } else {
        EXPECT_TRUE(starts_with(m.msgline(), "\"f\" ")) << m.msgline();
    }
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
    EXPECT_TRUE(SameBytes(m.bytes(), head));
    EXPECT_EQ(maxpos, filesize);
    EXPECT_EQ(edits, CHG_OVERWRITE);
    io_default();
    EXPECT_TRUE(run_add());
    EXPECT_TRUE(SameBytes(m.bytes(), head + m.read("tail")));
}

void add_succeeded(Mox& m, const std::string& head) {
    EXPECT_TRUE(SameBytes(m.bytes(), head + m.read("tail")));
    EXPECT_EQ(maxpos, filesize);
}

const Operation OPERATIONS[] = {
    {"replace an existing file", setup_target, run_replace, replace_failed, replace_succeeded},
    {"replace a file with an extended attribute", setup_attributed, run_replace, replace_failed,
     attributed_succeeded},
    {"replace a hard-linked file (in place, journal beside it)", setup_linked, run_replace, linked_failed,
     linked_succeeded},
    {"replace a longer hard-linked file (in place, cut last)", setup_linked_longer, run_replace,
     linked_longer_failed, linked_succeeded},
    {"replace in a directory that takes no new file (journal in the state directory)", setup_target,
     run_replace, replace_failed, replace_succeeded, true},
    {"write the edited hard-linked file back (its changed ranges)", setup_own_linked, run_own, own_failed,
     own_succeeded},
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
    inj.no_new_here = op.no_new_here;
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
                inj.no_new_here = op.no_new_here;
                // A message too long for the line (one naming a journal in
                // the state directory) waits for Return: what it showed is kept.
                waited.clear();
                memcon::call([] {
                    for (int r = 0; r < con_lines(); ++r) waited += con_row_text(r) + "\n";
                });
                memcon::keys("<CR>");
                bool ok = op.run();
                Expect expect = inj.expect;
                std::vector<CallKind> made = inj.log;
                const int injected = inj.failed;
                io_default();
                ASSERT_GE(made.size(), k) << "the failing call was made";
                EXPECT_EQ(injected, 1) << "the fault was injected at that call";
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

// The sequence of calls itself: the bytes go to a temporary file, which
// gets its mode after them, is flushed and renamed over the old one, and
// the directory is flushed; writes come in pieces.
TEST(FaultInjection, CallsOfASuccessfulReplace) {
    std::vector<CallKind> calls = calls_of(OPERATIONS[0]);
    size_t pieces = (DATA_SIZE + WRITE_PIECE - 1) / WRITE_PIECE;
    std::vector<CallKind> want = {C_OPEN, C_CLOSE, C_OPEN};
    want.insert(want.end(), pieces, C_WRITE);
    want.insert(want.end(), {C_FCHMOD, C_FSYNC, C_CLOSE, C_RENAME, C_OPEN, C_FSYNC, C_CLOSE});
    EXPECT_EQ(calls, want);
}

// A full disk: no new file can be made and nothing can be written.  The
// old file must survive; the bytes cannot go anywhere else.
TEST(FaultInjection, FullDiskKeepsTheOldFile) {
    struct Case {
        const char* what;
        bool creates_fail;
        int mode;
        const char* message;
    } cases[] = {
        {"replace, no file can be created", true, SAVE_REPLACE, "t: No space left on device"},
        {"replace, files can be created but not written", false, SAVE_REPLACE, "t: No space left on device"},
        // An append writes the old size to its journal first.
        {"append", false, SAVE_APPEND, "t.mox-journal: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mox m;
        std::string buffer = setup_target(m);
        // The user has written in place before: the journal key is there.
        uint8_t key[32];
        std::string where;
        ASSERT_TRUE(journal_key(key, true, where)) << where;
        install(0, {F_ERROR, 0, ""});
        inj.disk_full = c.creates_fail;
        inj.writes_fail = true;
        EXPECT_EQ(save("t", 0, filesize - 1, c.mode), 0);
        io_default();
        EXPECT_EQ(m.msgline(), c.message);
        EXPECT_TRUE(SameBytes(m.read("t"), OLD));
        EXPECT_EQ(dir_entries(m.dir), (std::vector<std::string>{"src", "t"}));
        EXPECT_EQ(edits, CHG_OVERWRITE);
        EXPECT_TRUE(SameBytes(m.bytes(), buffer));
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
    EXPECT_TRUE(SameBytes(m.read("t"), OLD));
    m.keys(":q<CR>");
    EXPECT_FALSE(m.exited);
    std::string shown = m.msgline().substr(0, static_cast<size_t>(status));  // before the position display
    EXPECT_EQ(shown.substr(0, shown.find_last_not_of(' ') + 1), "No write since last change (:quit! overrides)");
    m.keys(":w! t<CR>");
    EXPECT_TRUE(SameBytes(m.read("t"), buffer));
    m.keys(":q<CR>");
    EXPECT_FALSE(m.exited) << "t is another file: the buffer's own file was not written";
    m.keys(":w<CR>:q<CR>");
    EXPECT_TRUE(m.exited);
}
