// test_device.cpp - block devices: opened mapped, a fixed size, saved in place.
//
// Through the I/O seam a regular scratch file is made to look like a block
// device of its own size (its status says S_IFBLK and size 0, the size query
// gives the bytes), so that every path runs on any machine: the open, the
// read-only open of a device that refuses writing, the refusal of every
// command that would change the size (nothing changes, the undo record
// stays), the overwrites, and the saves, which go in place under a journal
// in the state directory and never call rename or ftruncate or create a
// file beside the device.  A busy device is refused before anything is
// written; a journal left by an interrupted save is rolled back at the next
// open.  Last, the same on a real loop device over a scratch file, where
// the machine lets the test attach one (skipped with the reason otherwise).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "fault_seam.h"
#include "harness.h"
#include "mox.h"

using namespace mox;
using namespace seam;

namespace {

// The scratch file that plays the device, and what the seam saw.
struct Fake {
    dev_t dev = 0;            // the scratch file's identity
    ino_t ino = 0;
    int64_t size = 0;         // the device's size
    bool read_only = false;   // an open for writing is refused (EROFS)
    bool busy = false;        // an exclusive open is refused (EBUSY)
    bool keep_journals = false; // removing a journal fails (EIO): a crash at the commit
    std::vector<std::string> renames, truncates, creates; // the calls made
    int exclusive_opens = 0;  // opens of the device for writing with O_EXCL
    CallLog<CallKind> counted; // the calls of the file I/O since armed; its call
                              // fail_at fails (EIO)
    bool armed = false;       // the calls are counted
} fake;

// Counts a call of the file I/O; true when it is the one to fail (errno set).
bool fails(CallKind k) {
    if (!fake.armed || !fake.counted.record(k)) return false;
    errno = EIO;
    return true;
}

bool is_fake(const struct stat& st) { return st.st_dev == fake.dev && st.st_ino == fake.ino; }

// A block device's status: no size of its own, the device number 7:200.
void dress(struct stat* st) {
    st->st_mode = S_IFBLK | (st->st_mode & 07777);
    st->st_rdev = makedev(7, 200);
    st->st_size = 0;
}

int d_stat(const char* path, struct stat* st) {
    int r = ::stat(path, st);
    if (r == 0 && is_fake(*st)) dress(st);
    return r;
}

int d_fstat(int fd, struct stat* st) {
    int r = ::fstat(fd, st);
    if (r == 0 && is_fake(*st)) dress(st);
    return r;
}

int d_blkgetsize(int fd, int64_t* size) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return -1;
    if (!is_fake(st)) {
        errno = ENOTTY;
        return -1;
    }
    *size = fake.size;
    return 0;
}

int d_open(const char* path, int flags, int mode) {
    if (fails(C_OPEN)) return -1;
    struct stat st;
    const bool device = ::stat(path, &st) == 0 && is_fake(st);
    if (device && fake.read_only && (flags & O_ACCMODE) != O_RDONLY) {
        errno = EROFS;
        return -1;
    }
    if (device && (flags & O_EXCL) && (flags & O_ACCMODE) != O_RDONLY) {
        ++fake.exclusive_opens;
        if (fake.busy) {
            errno = EBUSY;
            return -1;
        }
    }
    if (flags & O_CREAT) fake.creates.push_back(path);
    return ::open(path, flags, mode);
}

int d_rename(const char* from, const char* to) {
    fake.renames.push_back(from);
    return ::rename(from, to);
}

int d_ftruncate(int fd, int64_t size) {
    fake.truncates.push_back(std::to_string(size));
    return ::ftruncate(fd, size);
}

int d_unlink(const char* path) {
    if (fails(C_UNLINK)) return -1;
    if (fake.keep_journals && std::strstr(path, ".mox-journal")) {
        errno = EIO;
        return -1;
    }
    return ::unlink(path);
}

long d_read(int fd, void* b, unsigned long n) { return fails(C_READ) ? -1 : ::read(fd, b, n); }
long d_write(int fd, const void* b, unsigned long n) { return fails(C_WRITE) ? -1 : ::write(fd, b, n); }
long d_pread(int fd, void* b, unsigned long n, int64_t off) { return fails(C_PREAD) ? -1 : ::pread(fd, b, n, off); }
long d_pwrite(int fd, const void* b, unsigned long n, int64_t off) {
    return fails(C_PWRITE) ? -1 : ::pwrite(fd, b, n, off);
}
int d_fsync(int fd) { return fails(C_FSYNC) ? -1 : ::fsync(fd); }
int d_flock(int fd, int op) { return fails(C_FLOCK) ? -1 : ::flock(fd, op); }
int d_close(int fd) {
    // The descriptor is closed whatever the call reports.
    const bool fail = fails(C_CLOSE);
    ::close(fd);
    return fail ? -1 : 0;
}

// Makes the file fname of the harness's directory a block device of its
// size, as far as the editor can tell.
void install(const std::string& fname) {
    fake = Fake{};
    struct stat st;
    ASSERT_EQ(::stat(fname.c_str(), &st), 0) << fname;
    fake.dev = st.st_dev;
    fake.ino = st.st_ino;
    fake.size = st.st_size;
    io.stat = d_stat;
    io.fstat = d_fstat;
    io.blkgetsize = d_blkgetsize;
    io.open = d_open;
    io.rename = d_rename;
    io.ftruncate = d_ftruncate;
    io.unlink = d_unlink;
    io.read = d_read;
    io.write = d_write;
    io.pread = d_pread;
    io.pwrite = d_pwrite;
    io.fsync = d_fsync;
    io.flock = d_flock;
    io.close = d_close;
}

constexpr size_t DISK_SIZE = 3 * 4096 + 100;
const std::string REFUSED = "\"disk\" is a device - its size cannot change";

// A fresh editor on the fake device "disk": DISK_SIZE bytes of pattern 1,
// "hello" at 100 and "needle" at 8000.
struct Device {
    Mox m;
    std::string old = spread_bytes(DISK_SIZE, 1, 7);
    explicit Device(bool read_only = false, int cols = 80) : m(cols) {
        old.replace(100, 5, "hello");
        old.replace(8000, 6, "needle");
        m.file("disk", old);
        install("disk");
        fake.read_only = read_only;
        m.start({"disk"});
    }
    // The journal a save of the device keeps in the state directory.
    std::string journal() const { return m.state + "/mox/dev-7-200.mox-journal"; }
};

// Where two byte strings first differ (their sizes when one is a prefix).
std::string difference(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    if (i == a.size() && i == b.size()) return "equal";
    char buf[96];
    std::snprintf(buf, sizeof buf, "first difference at %zu of %zu / %zu bytes", i, a.size(), b.size());
    return buf;
}

// What no write of a device may do: a new file beside it (a temporary
// file), a rename, a change of its size.  A journal in the state
// directory is the only file created.
void expect_only_in_place(const Device& d, const char* what) {
    EXPECT_TRUE(fake.renames.empty()) << what << ": rename of " << fake.renames.front();
    EXPECT_TRUE(fake.truncates.empty()) << what << ": ftruncate to " << fake.truncates.front();
    for (const std::string& c : fake.creates)
        EXPECT_EQ(c.rfind(d.m.state + "/mox/", 0), 0u) << what << ": created " << c;
    EXPECT_EQ(d.m.read("disk").size(), DISK_SIZE) << what;
}

TEST(Device, OpensMappedWithTheDevicesSize) {
    Device d;
    EXPECT_EQ(d.m.message(), "\"disk\" " + std::to_string(DISK_SIZE) + " bytes");
    EXPECT_EQ(filesize, static_cast<pos_t>(DISK_SIZE));
    EXPECT_TRUE(buf_mapped()) << "a device is mapped whatever its size";
    EXPECT_TRUE(buffer_on_device());
    EXPECT_EQ(params[P_READONLY].value, 0);
    EXPECT_EQ(difference(d.m.bytes(), d.old), "equal");
    EXPECT_EQ(filemode, 0);
}

TEST(Device, ADeviceThatRefusesWritingOpensReadOnly) {
    Device d(true);
    EXPECT_EQ(d.m.message(), "\"disk\" [Read only] " + std::to_string(DISK_SIZE) + " bytes");
    EXPECT_EQ(params[P_READONLY].value, 1);
    EXPECT_EQ(difference(d.m.bytes(), d.old), "equal");
    d.m.keys("r41:w<CR>");
    EXPECT_EQ(d.m.message(), "\"disk\" File is read only");
    EXPECT_EQ(difference(d.m.read("disk"), d.old), "equal");
}

// Every command that would change the size is refused with the one message,
// before anything changes: the bytes, the size, and the undo record of the
// change before it (u still takes the r back).
TEST(Device, CommandsThatChangeTheSizeAreRefused) {
    struct Case {
        const char* what;
        const char* keys;       // after "r41" on byte 0 and a yank of 2 bytes at byte 1
        bool memmove;
    } cases[] = {
        {"A append input", "A42<Esc>", false},
        {"3A append input", "3A", false},
        {"P append the yank", "P", false},
        {"D cut at the cursor", "D", false},
        {"d$ cut at the cursor", "d$", true},
        {"i insert input", "i42<Esc>", true},
        {"a insert input", "a", true},
        {"I insert at the start", "I", true},
        {"x delete", "3x", true},
        {"X delete before", "lX", true},
        {"p put", "p", true},
        {"d<Space> delete", "d ", true},
        {"s substitute bytes", "s", true},
        {"c<Space> change", "c ", true},
        {":r a file", ":r other<CR>", false},
        {":a data lines", ":a<CR>", false},
        {":i data lines", ":i<CR>", true},
        {":d delete", ":1,4d<CR>", true},
        {":pu put", ":pu<CR>", true},
    };
    for (const Case& c : cases) {
        Device d;
        d.m.file("other", "more bytes");
        std::string keys = std::string(c.memmove ? ":set memmove<CR>" : "") + "r41l2y 0" + c.keys;
        d.m.keys(keys);
        EXPECT_EQ(d.m.message(), REFUSED) << c.what;
        EXPECT_EQ(filesize, static_cast<pos_t>(DISK_SIZE)) << c.what;
        std::string now = d.old;
        now[0] = 'A';
        EXPECT_EQ(difference(d.m.bytes(), now), "equal") << c.what;
        d.m.keys("<Esc>u");
        EXPECT_EQ(difference(d.m.bytes(), d.old), "equal") << c.what << ": the r is still the change to undo";
        EXPECT_EQ(difference(d.m.read("disk"), d.old), "equal") << c.what;
    }
}

// A data-line dialogue in a script reads its lines up to the "." before it
// is refused: none of them runs as a command.
TEST(Device, AppendInAScriptPassesOverItsDataLines) {
    Device d;
    d.m.file("s.mox", "a\nq!\n.\n");
    d.m.keys(":so s.mox<CR>");
    EXPECT_FALSE(d.m.exited) << "the data line q! ran as a command";
    EXPECT_EQ(d.m.message(), REFUSED);
    EXPECT_EQ(difference(d.m.bytes(), d.old), "equal");
}

// The overwrites work, and every kind of save writes them in place: only
// the changed bytes, under a journal in the state directory that is gone
// afterwards, the device opened exclusively.
TEST(Device, OverwritesAreSavedInPlaceByEveryWrite) {
    struct Case {
        const char* what;
        const char* save;
        bool leaves;
    } cases[] = {
        {":w", ":w<CR>", false},   {":w!", ":w!<CR>", false}, {":wq", ":wq<CR>", true},
        {":x", ":x<CR>", true},    {"ZZ", "ZZ", true},
    };
    for (const Case& c : cases) {
        Device d;
        // r and R in the hex area, ~ in the text area, a substitution, a
        // bit operation over a range, o over bytes from the yank buffer.
        d.m.keys("r41lR4243<Esc>100G<Tab>3~<Tab>:%s/needle/NEEDLE/<CR>:8192,8195not<CR>4096G2y 9000Go");
        std::string want = d.old;
        want.replace(0, 3, "ABC");
        want.replace(100, 3, "HEL");
        want.replace(8000, 6, "NEEDLE");
        for (int i = 8192; i <= 8195; ++i) want[i] = static_cast<char>(~want[i]);
        want.replace(9000, 2, want.substr(4096, 2));
        ASSERT_EQ(difference(d.m.bytes(), want), "equal") << c.what;
        d.m.keys(c.save);
        EXPECT_EQ(d.m.exited, c.leaves) << c.what << ": " << d.m.message();
        if (!c.leaves) {
            EXPECT_EQ(d.m.message(), "\"disk\" " + std::to_string(DISK_SIZE) + " bytes") << c.what;
        }
        EXPECT_EQ(difference(d.m.read("disk"), want), "equal") << c.what;
        expect_only_in_place(d, c.what);
        EXPECT_EQ(fake.exclusive_opens, 1) << c.what;
        EXPECT_FALSE(d.m.exists(d.journal())) << c.what;
        if (!c.leaves) {
            EXPECT_EQ(edits, 0) << c.what;
        }
    }
}

// A device mounted or held by another program refuses the exclusive open:
// nothing is written, the buffer keeps its changes; once it is free the
// save goes through.
TEST(Device, ABusyDeviceIsRefusedBeforeAnythingIsWritten) {
    Device d;
    d.m.keys("r41");
    fake.busy = true;
    d.m.keys(":w<CR>");
    EXPECT_EQ(d.m.message(), "disk: Device or resource busy");
    EXPECT_EQ(difference(d.m.read("disk"), d.old), "equal");
    EXPECT_TRUE(fake.creates.empty()) << "no journal before the device is had";
    EXPECT_NE(edits, 0);
    fake.busy = false;
    d.m.keys(":w<CR>");
    EXPECT_EQ(d.m.read("disk")[0], 'A');
}

// Only the whole buffer goes back, onto the device it came from; any other
// write to a device is refused as before.
TEST(Device, OtherWritesToADeviceAreRefused) {
    struct Case {
        const char* what;
        const char* keys;
    } cases[] = {
        {"a range", ":1,10w! disk<CR>"},
        {"an append", ":w>> disk<CR>"},
        {"another file's buffer", ":e! plain<CR>:w! disk<CR>"},
    };
    for (const Case& c : cases) {
        Device d;
        d.m.file("plain", "plain bytes");
        d.m.keys(std::string("r41") + c.keys);
        EXPECT_EQ(d.m.message(), "\"disk\" Not a regular file") << c.what;
        EXPECT_EQ(difference(d.m.read("disk"), d.old), "equal") << c.what;
        EXPECT_TRUE(fake.creates.empty()) << c.what;
        EXPECT_EQ(fake.exclusive_opens, 0) << c.what;
    }
}

// The whole buffer of a device goes to a regular file as any buffer does.
TEST(Device, TheBufferOfADeviceCanBeWrittenToAFile) {
    Device d;
    d.m.keys("r41:w copy<CR>");
    std::string want = d.old;
    want[0] = 'A';
    EXPECT_EQ(d.m.read("copy"), want);
    EXPECT_EQ(difference(d.m.read("disk"), d.old), "equal");
}

// A failure of any one call of a device's save: the save is reported
// failed and the device holds its old bytes, or (a failed close of a
// descriptor whose work is flushed) reported done with the new bytes; no
// journal stays either way, and the buffer keeps its changes when it failed.
TEST(Device, AFailureAtAnyCallOfTheSaveLeavesTheOldBytes) {
    int total = 0;
    for (int k = 0; k == 0 || k <= total; ++k) {
        Device d(false, 200);
        d.m.keys("r414096Gr42");
        std::string want = d.old;
        want[0] = 'A';
        want[4096] = 'B';
        fake.armed = true;
        fake.counted.fail_at = k;
        d.m.keys(":w<CR>");
        fake.armed = false;
        if (k == 0) {
            total = static_cast<int>(fake.counted.log.size());
            ASSERT_GT(total, 5) << "the save was counted";
            EXPECT_EQ(difference(d.m.read("disk"), want), "equal");
            continue;
        }
        const bool done = d.m.message() == "\"disk\" " + std::to_string(DISK_SIZE) + " bytes";
        EXPECT_EQ(difference(d.m.read("disk"), done ? want : d.old), "equal")
            << "call " << k << ": " << d.m.message();
        EXPECT_FALSE(d.m.exists(d.journal())) << "call " << k;
        if (!done) {
            EXPECT_NE(edits, 0) << "call " << k;
        }
        expect_only_in_place(d, d.m.message().c_str());
    }
}

// A save stopped at its commit leaves its journal in the state directory
// (named by the device number); the next open puts the old bytes back, or,
// read only, shows them and leaves the device alone.
TEST(Device, AJournalLeftBehindIsRolledBackAtTheNextOpen) {
    Device d(false, 200);
    d.m.keys("r414096Gr42");
    fake.keep_journals = true;
    d.m.keys(":w<CR>");
    EXPECT_EQ(d.m.message(), d.journal() + ": Input/output error");
    ASSERT_TRUE(d.m.exists(d.journal()));
    EXPECT_EQ(difference(d.m.read("disk"), d.old), "equal") << "the failed save put the old bytes back";
    fake.keep_journals = false;
    // As a crash after the new bytes went out would leave the device.
    std::string torn = d.old;
    torn[0] = 'A';
    torn[4096] = 'B';
    d.m.file("disk", torn);

    fake.read_only = true;
    d.m.keys(":e!<CR>");
    EXPECT_EQ(d.m.message(),
              "\"disk\" has an unfinished write - shown as before it; open it writable to roll it back");
    EXPECT_EQ(difference(d.m.bytes(), d.old), "equal");
    EXPECT_EQ(difference(d.m.read("disk"), torn), "equal");
    EXPECT_TRUE(d.m.exists(d.journal()));

    fake.read_only = false;
    d.m.keys(":set noreadonly<CR>:e!<CR>");
    EXPECT_EQ(d.m.message(), "\"disk\" rolled back - a write had not finished");
    EXPECT_EQ(difference(d.m.read("disk"), d.old), "equal");
    EXPECT_EQ(difference(d.m.bytes(), d.old), "equal");
    EXPECT_FALSE(d.m.exists(d.journal()));
    expect_only_in_place(d, "rollback");
}

// ---------------------------------------------------------------------------
// A real loop device
// ---------------------------------------------------------------------------

// Runs a command; its standard output, or false with the reason.
bool run(const std::string& cmd, std::string& out) {
    out.clear();
    FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return false;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    int st = ::pclose(p);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return st != -1 && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// A loop device attached over a file for the scope (read only: the device
// refuses writing), detached in every case.
struct LoopDevice {
    std::string path;         // /dev/loopN; empty when none could be attached
    std::string why;          // the reason then
    explicit LoopDevice(const std::string& backing, bool read_only = false) {
        std::string out;
        if (!run("command -v losetup", out)) {
            why = "losetup is not installed";
            return;
        }
        if (!run(std::string("losetup ") + (read_only ? "--read-only " : "") + "--find --show '" + backing + "'", out) ||
            out.rfind("/dev/", 0) != 0) {
            why = "losetup could not attach a loop device: " + out;
            return;
        }
        path = out;
    }
    ~LoopDevice() {
        std::string out;
        if (!path.empty()) run("losetup -d " + path, out);
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
};

std::string pread_file(const std::string& path, size_t n, off_t at) {
    std::string s(n, '\0');
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return "";
    ssize_t got = ::pread(fd, &s[0], n, at);
    ::close(fd);
    return got == static_cast<ssize_t>(n) ? s : "";
}

TEST(LoopDevice, AByteOverwrittenIsSavedOntoTheBackingFile) {
    Mox m(200);
    constexpr size_t SIZE = 1 << 20;
    const std::string old = spread_bytes(SIZE, 3, 7);
    m.file("backing", old);
    LoopDevice loop(m.dir + "/backing");
    if (loop.path.empty()) GTEST_SKIP() << loop.why;

    m.start({loop.path});
    EXPECT_EQ(m.message(), "\"" + loop.path + "\" " + std::to_string(SIZE) + " bytes");
    EXPECT_TRUE(buf_mapped());
    EXPECT_EQ(difference(m.bytes(), old), "equal");
    m.keys("1000Gr5A:w<CR>");
    EXPECT_EQ(m.message(), "\"" + loop.path + "\" " + std::to_string(SIZE) + " bytes");
    std::string want = old;
    want[1000] = 'Z';
    EXPECT_EQ(difference(pread_file(m.dir + "/backing", SIZE, 0), want), "equal");
    EXPECT_EQ(m.read("backing").size(), SIZE);

    m.keys("A");
    EXPECT_EQ(m.message(), "\"" + loop.path + "\" is a device - its size cannot change");
}

TEST(LoopDevice, ADeviceHeldExclusivelyIsNotWritten) {
    Mox m(200);
    constexpr size_t SIZE = 64 * 1024;
    const std::string old = spread_bytes(SIZE, 4, 7);
    m.file("backing", old);
    LoopDevice loop(m.dir + "/backing");
    if (loop.path.empty()) GTEST_SKIP() << loop.why;

    m.start({loop.path}, "r5A");
    int holder = ::open(loop.path.c_str(), O_RDONLY | O_EXCL);
    ASSERT_GE(holder, 0) << std::strerror(errno);
    m.keys(":w<CR>");
    ::close(holder);
    EXPECT_EQ(m.message(), loop.path + ": Device or resource busy");
    EXPECT_EQ(difference(m.read("backing"), old), "equal");
    m.keys(":w<CR>");
    EXPECT_EQ(pread_file(m.dir + "/backing", 1, 0), "Z");
}

} // namespace

namespace {

// A device the system will not write opens read only, whatever its
// permission bits let the user do.
TEST(LoopDevice, AReadOnlyDeviceOpensReadOnly) {
    Mox m(200);
    const std::string old = spread_bytes(8192, 5, 7);
    m.file("backing", old);
    LoopDevice loop(m.dir + "/backing", true);
    if (loop.path.empty()) GTEST_SKIP() << loop.why;

    m.start({loop.path}, "r5A:w!<CR>");
    EXPECT_EQ(params[P_READONLY].value, 1);
    EXPECT_EQ(m.message(), loop.path + ": Read-only file system") << "w! is refused before any journal";
    EXPECT_EQ(m.read("backing"), old);
    struct stat st;
    ASSERT_EQ(::stat(loop.path.c_str(), &st), 0);
    EXPECT_FALSE(m.exists(m.state + "/mox/dev-" + std::to_string(major(st.st_rdev)) + "-" +
                          std::to_string(minor(st.st_rdev)) + ".mox-journal"));
}

} // namespace

// A hang-up with a device's changes unsaved leaves the recovery file in the
// home directory, never beside the device: /dev is a memory file system,
// emptied by the power cut the file is meant to survive.
TEST(Device, TheRecoveryFileGoesToTheHomeDirectory) {
    const char* old_home = std::getenv("HOME");
    const std::string saved_home = old_home ? old_home : "";
    Device d;
    ASSERT_EQ(mkdir("home", 0755), 0);
    setenv("HOME", (d.m.dir + "/home").c_str(), 1);
    memcon::keys("r41");
    memcon::hangup(SIGHUP);
    d.m.keys("");
    EXPECT_TRUE(d.m.exited);
    EXPECT_FALSE(d.m.exists("disk.save") || d.m.exists("disk.save.mox")) << "nothing beside the device";
    EXPECT_TRUE(d.m.exists("home/disk.save") || d.m.exists("home/disk.save.mox")) << d.m.err();
    EXPECT_NE(d.m.err().find(d.m.dir + "/home/disk.save"), std::string::npos) << d.m.err();
    if (old_home)
        setenv("HOME", saved_home.c_str(), 1);
    else
        unsetenv("HOME");
}
