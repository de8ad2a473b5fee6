// test_platform.cpp - the platform floor's calls made again after a signal.
//
// Every retried call is made again when a signal cut it short (EINTR);
// when SIGHUP or SIGTERM asks the program to end it stops at once with
// errno EINTR, unless it is `finish` work (putting old bytes back), which
// goes on.  The transfers complete short reads and writes; a read that
// meets the end of the file early fails with EIO, a write that takes
// nothing with ENOSPC.  The calls go to fakes of the I/O seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

// ---------------------------------------------------------------------------
// Calls cut short by a signal
// ---------------------------------------------------------------------------

int calls = 0;       // calls that reached a fake
int interrupts = 0;  // the first so many fail with EINTR

bool cut() {
    if (++calls > interrupts) return false;
    errno = EINTR;
    return true;
}

int f_open(const char*, int, int) { return cut() ? -1 : 7; }
long f_read(int, void*, unsigned long n) { return cut() ? -1 : static_cast<long>(n); }
long f_write(int, const void*, unsigned long n) { return cut() ? -1 : static_cast<long>(n); }
long f_pread(int, void* b, unsigned long n, int64_t) {
    if (cut()) return -1;
    std::memset(b, 0, n);
    return static_cast<long>(n);
}
long f_pwrite(int, const void*, unsigned long n, int64_t) { return cut() ? -1 : static_cast<long>(n); }
int f_fsync(int) { return cut() ? -1 : 0; }
int f_ftruncate(int, int64_t) { return cut() ? -1 : 0; }
int f_unlink(const char*) { return cut() ? -1 : 0; }
int f_flock(int, int) { return cut() ? -1 : 0; }

void use_fakes() {
    io.open = f_open;
    io.read = f_read;
    io.write = f_write;
    io.pread = f_pread;
    io.pwrite = f_pwrite;
    io.fsync = f_fsync;
    io.ftruncate = f_ftruncate;
    io.unlink = f_unlink;
    io.flock = f_flock;
}

// A retried call of the floor; true when it succeeded.
struct Retried {
    const char* name;
    std::function<bool(bool finish)> call;
};

const Retried RETRIED[] = {
    {"retry_open", [](bool f) { return retry_open("x", O_RDONLY, 0, f) == 7; }},
    {"retry_read", [](bool f) { char b[4]; return retry_read(3, b, sizeof b, f) == 4; }},
    {"retry_fsync", [](bool f) { return retry_fsync(3, f); }},
    {"retry_ftruncate", [](bool f) { return retry_ftruncate(3, 10, f); }},
    {"retry_unlink", [](bool f) { return retry_unlink("x", f); }},
    {"retry_flock", [](bool f) { return retry_flock(3, 0, f); }},
    {"pread_fully", [](bool f) { uint8_t b[4]; return pread_fully(3, b, sizeof b, 0, f); }},
    {"write_fully", [](bool f) { const uint8_t b[4] = {}; return write_fully(3, b, sizeof b, -1, f); }},
    {"write_fully in place", [](bool f) { const uint8_t b[4] = {}; return write_fully(3, b, sizeof b, 0, f); }},
};

// What a call does after two interrupts, by whether the program is to end
// and whether the work is `finish` work.
struct Rule {
    const char* what;
    bool ending;
    bool finish;
    bool succeeds;
    int calls;
};

const Rule RULES[] = {
    {"no end asked", false, false, true, 3},
    {"no end asked, finish work", false, true, true, 3},
    {"SIGTERM arrived", true, false, false, 1},
    {"SIGTERM arrived, finish work", true, true, true, 3},
};

} // namespace

TEST(Platform, AnInterruptedCallIsMadeAgainUnlessTheProgramIsToEnd) {
    for (const Retried& r : RETRIED) {
        for (const Rule& rule : RULES) {
            Mox m;
            use_fakes();
            calls = 0;
            interrupts = 2;
            if (rule.ending) memcon::end_now(SIGTERM);
            errno = 0;
            const bool ok = r.call(rule.finish);
            const int err = errno;
            io_default();
            EXPECT_EQ(ok, rule.succeeds) << r.name << ", " << rule.what;
            EXPECT_EQ(calls, rule.calls) << r.name << ", " << rule.what;
            if (!rule.succeeds) {
                EXPECT_EQ(err, EINTR) << r.name << ", " << rule.what;
            }
        }
    }
}

// The signal-safe write and the recovery file's flush are taken up again
// whatever is pending: they run when the program ends.
TEST(Platform, TheSignalSafeWriteGoesOnWhenTheProgramIsToEnd) {
    Mox m;
    use_fakes();
    calls = 0;
    interrupts = 2;
    memcon::end_now(SIGTERM);
    const uint8_t b[4] = {};
    EXPECT_EQ(write_fully_safe(3, b, sizeof b), 0);
    EXPECT_EQ(calls, 3);
    io_default();
}

// ---------------------------------------------------------------------------
// Short transfers
// ---------------------------------------------------------------------------

namespace {

std::string disk;        // the fake file's bytes
long most = 0;           // the most bytes one call moves; 0: it moves nothing

long f_pread_some(int, void* b, unsigned long n, int64_t off) {
    ++calls;
    if (off >= static_cast<int64_t>(disk.size())) return 0;
    const size_t left = disk.size() - static_cast<size_t>(off);
    const size_t k = std::min({static_cast<size_t>(n), static_cast<size_t>(most), left});
    std::memcpy(b, disk.data() + off, k);
    return static_cast<long>(k);
}

long f_pwrite_some(int, const void* b, unsigned long n, int64_t off) {
    ++calls;
    const size_t k = std::min(static_cast<size_t>(n), static_cast<size_t>(most));
    if (disk.size() < static_cast<size_t>(off) + k) disk.resize(static_cast<size_t>(off) + k);
    std::memcpy(&disk[static_cast<size_t>(off)], b, k);
    return static_cast<long>(k);
}

long f_write_some(int fd, const void* b, unsigned long n) {
    return f_pwrite_some(fd, b, n, static_cast<int64_t>(disk.size()));
}

} // namespace

TEST(Platform, ShortTransfersAreCompletedAndAnEarlyEndIsAFailure) {
    Mox m;
    io.pread = f_pread_some;
    io.pwrite = f_pwrite_some;
    io.write = f_write_some;
    const std::string bytes = "0123456789";
    const uint8_t* src = reinterpret_cast<const uint8_t*>(bytes.data());

    // Three bytes a call: the whole range all the same.
    disk = bytes;
    most = 3;
    calls = 0;
    uint8_t got[10] = {};
    EXPECT_TRUE(pread_fully(3, got, 8, 2, false));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 8), "23456789");
    EXPECT_GE(calls, 3);

    // The file ends two bytes early: EIO, since the caller knew the size.
    errno = 0;
    EXPECT_FALSE(pread_fully(3, got, 10, 2, false));
    EXPECT_EQ(errno, EIO);

    disk.clear();
    EXPECT_TRUE(write_fully(3, src, 10, -1, false));
    EXPECT_EQ(disk, bytes) << "at the file position";
    disk = "..........";
    EXPECT_TRUE(write_fully(3, src, 4, 6, false));
    EXPECT_EQ(disk, "......0123") << "in place";

    // A write that takes nothing: the disk is full.
    most = 0;
    errno = 0;
    EXPECT_FALSE(write_fully(3, src, 10, -1, false));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(write_fully_safe(3, src, 10), ENOSPC);
    io_default();
}
