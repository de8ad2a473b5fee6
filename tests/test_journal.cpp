// test_journal.cpp - the rollback journal of writes in place.
//
// The journal's promise is that the file on the disk is wholly old or
// wholly new, whatever happens when.  So beside the round trips, every call
// of a successful write through the io table is failed in turn (the write
// must then put the old bytes back, or leave a journal that the next open
// rolls back), the process is killed at every call (the next open must then
// find exactly the old or the new bytes), the power is cut at every call
// (only what was flushed stays: the same must hold), a torn page is
// simulated at every write to the file, and the journals a crash can leave
// are acted on at open as the recovery table says.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "fault_seam.h"
#include "harness.h"
#include "mox.h"

using namespace mox;
using namespace seam;

namespace {

// A save: the old content, the new one, the ranges that changed.
struct Save {
    const char* name;
    std::string old_bytes, new_bytes;
    std::vector<ByteRange> ranges;
};

// The old content with the ranges overwritten by other bytes, then grown
// with other bytes or cut to new_size.
Save make_save(const char* name, int64_t old_size, std::vector<ByteRange> ranges, int64_t new_size) {
    Save s{name, spread_bytes(old_size, 1, 1), "", ranges};
    s.new_bytes = s.old_bytes;
    s.new_bytes.resize(static_cast<size_t>(new_size));
    std::string other = spread_bytes(new_size, 2, 1);
    for (const ByteRange& r : ranges)
        for (int64_t i = r.pos; i < r.pos + r.len; ++i) s.new_bytes[static_cast<size_t>(i)] = other[static_cast<size_t>(i)];
    for (int64_t i = old_size; i < new_size; ++i) s.new_bytes[static_cast<size_t>(i)] = other[static_cast<size_t>(i)];
    return s;
}

const std::vector<Save>& saves() {
    static const std::vector<Save> all = {
        make_save("one byte", 10000, {{5000, 1}}, 10000),
        make_save("ranges across pages", 20000, {{4090, 10}, {8190, 5}, {16383, 2}}, 20000),
        make_save("ranges that touch", 9000, {{100, 50}, {150, 50}, {4096, 1}}, 9000),
        make_save("growth", 5000, {}, 9000),
        make_save("growth from empty", 0, {}, 3000),
        make_save("cut", 9000, {}, 5000),
        make_save("cut to empty", 9000, {}, 0),
        make_save("growth and ranges", 5000, {{10, 4}, {4999, 1}}, 12000),
        make_save("cut and ranges", 9000, {{4000, 100}}, 6000),
        make_save("first and last byte", 8192, {{0, 1}, {8191, 1}}, 8192),
    };
    return all;
}

// The three kinds of save the crash tests go through.
std::vector<Save> crash_saves() {
    return {make_save("overwrites", 10000, {{10, 3}, {5000, 200}}, 10000),
            make_save("growth", 6000, {{4095, 2}}, 11000), make_save("cut", 10000, {{100, 1}}, 7000)};
}

const char* const FILE_NAME = "data.bin";

// The offset of the first record of a journal: after the fixed header and
// the padded path whose length it gives.
size_t first_record(const std::string& j) {
    uint64_t path_len = 0;
    for (int i = 0; i < 8; ++i) path_len |= static_cast<uint64_t>(static_cast<uint8_t>(j[64 + i])) << (8 * i);
    return 72 + static_cast<size_t>((path_len + 7) / 8 * 8);
}

// The name of the user the tests run as.
std::string owner_name() {
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? pw->pw_name : std::to_string(::geteuid());
}

// What bytes are: the save's "old" or "new" content, or "neither" (a
// failure then names the outcome instead of printing kilobytes).
std::string which(const std::string& bytes, const Save& s) {
    if (bytes == s.old_bytes) return "old";
    if (bytes == s.new_bytes) return "new";
    return "neither (" + std::to_string(bytes.size()) + " bytes)";
}

// The journals on the disk: beside the file and in the state directory.
std::vector<std::string> journals(const Mox& m) {
    std::vector<std::string> out;
    for (const std::string& dir : {m.dir, m.state + "/mox"})
        for (const std::string& e : dir_entries(dir))
            if (e.size() > 12 && e.compare(e.size() - 12, 12, ".mox-journal") == 0) out.push_back(dir + "/" + e);
    return out;
}

// journal_write of the save onto FILE_NAME (opened read and write here).
bool write_save(const Save& s, std::string& failed) {
    int fd = ::open(FILE_NAME, O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = journal_write(FILE_NAME, fd, reinterpret_cast<const uint8_t*>(s.new_bytes.data()),
                            static_cast<int64_t>(s.new_bytes.size()), s.ranges, failed);
    int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

// ===========================================================================
// The call log and the injector behind the io table
// ===========================================================================

// What a call acted on: the data file, the journal, the directory, or the
// user's journal key.
enum Target { T_FILE, T_JOURNAL, T_DIR, T_KEY };

bool is_key(const char* path) {
    const std::string p = path;
    return p.size() >= 12 && p.compare(p.size() - 12, 12, "/journal.key") == 0;
}

struct Call {
    CallKind kind;
    Target target;
    bool made = false;        // an exclusive create that made the file
};

std::vector<Fault> faults_for(CallKind k) {
    switch (k) {
    case C_OPEN: return {{F_ERROR, ENOSPC, "ENOSPC"}, {F_ERROR, EIO, "EIO"}, {F_EINTR, 0, "EINTR"}};
    case C_WRITE:
    case C_PWRITE:
        return {{F_ERROR, ENOSPC, "ENOSPC"}, {F_ERROR, EIO, "EIO"}, {F_NOTHING, 0, "writes nothing"},
                {F_SHORT, 0, "short write"}, {F_EINTR, 0, "EINTR"}};
    case C_PREAD: return {{F_ERROR, EIO, "EIO"}, {F_SHORT, 0, "short read"}, {F_EINTR, 0, "EINTR"}};
    case C_FSYNC: return {{F_ERROR, EIO, "EIO"}, {F_ERROR, ENOSPC, "ENOSPC"}, {F_EINTR, 0, "EINTR"}};
    case C_FTRUNCATE: return {{F_ERROR, EIO, "EIO"}, {F_EINTR, 0, "EINTR"}};
    case C_UNLINK: return {{F_ERROR, EIO, "EIO"}, {F_ERROR, EROFS, "EROFS"}, {F_EINTR, 0, "EINTR"}};
    case C_FLOCK: return {{F_ERROR, ENOLCK, "ENOLCK"}, {F_EINTR, 0, "EINTR"}};
    default: return {};
    }
}

// Call `fail_at` of the log (and every later one when `fail_after`) fails
// with `fault`; call `kill_at` kills the process before it is made (`tear`
// first writes garbage over the whole pages a pwrite to the file would
// touch, as a power cut in the middle of it may).  `refuse_beside` makes
// exclusive creates beside the file fail with EACCES, as a directory that
// takes no new file does.
struct Injector : CallLog<Call> {
    bool fail_after = false;
    bool after_on_file_only = false;       // fail_after fails only the calls on the data file
    Fault fault{F_ERROR, 0, ""};
    bool tear = false;
    bool refuse_beside = false;
    int file_fd = -1;
    std::map<int, Target> fds;             // descriptors the calls opened
    std::vector<std::string> created;      // paths made by exclusive creates
} inj;

Target fd_target(int fd) {
    if (fd == inj.file_fd) return T_FILE;
    auto it = inj.fds.find(fd);
    return it == inj.fds.end() ? T_JOURNAL : it->second;
}

// Logs the call; true when it is to fail.
bool hit(CallKind k, Target t) {
    if (inj.record({k, t})) return true;
    int n = static_cast<int>(inj.log.size());
    return inj.fail_at > 0 && inj.fail_after && n > inj.fail_at && (!inj.after_on_file_only || t == T_FILE);
}

int f_open(const char* p, int flags, int mode) {
    Target t = (flags & O_DIRECTORY) ? T_DIR : is_key(p) ? T_KEY : T_JOURNAL;
    if (hit(C_OPEN, t)) return fail(inj.fault);
    if (inj.refuse_beside && exclusive_here(p, flags)) {
        errno = EACCES;
        return -1;
    }
    int fd = ::open(p, flags, mode);
    if (fd >= 0) {
        inj.fds[fd] = t;
        if (flags & O_EXCL) {
            inj.created.push_back(p);
            inj.log.back().made = true;
        }
    }
    return fd;
}

long f_read(int fd, void* b, unsigned long n) {
    if (hit(C_READ, fd_target(fd))) return fail(inj.fault);
    return ::read(fd, b, n);
}

long f_write(int fd, const void* b, unsigned long n) {
    if (hit(C_WRITE, fd_target(fd))) {
        long r = transfer_fault(inj.fault, n);
        if (r != GO_ON) return r;
    }
    return ::write(fd, b, n);
}

int f_close(int fd) {
    hit(C_CLOSE, fd_target(fd));
    inj.fds.erase(fd);
    return ::close(fd);
}

int f_fsync(int fd) {
    if (hit(C_FSYNC, fd_target(fd))) return fail(inj.fault);
    return ::fsync(fd);
}

long f_pread(int fd, void* b, unsigned long n, int64_t off) {
    if (hit(C_PREAD, fd_target(fd))) {
        long r = transfer_fault(inj.fault, n);
        if (r != GO_ON) return r;
    }
    return ::pread(fd, b, n, off);
}

long f_pwrite(int fd, const void* b, unsigned long n, int64_t off) {
    Target t = fd_target(fd);
    if (inj.tear && t == T_FILE && inj.kill_at == static_cast<int>(inj.log.size()) + 1) {
        // A power cut in the middle of this write: whole pages of garbage.
        // The file grows no further than the write itself would take it.
        struct stat st;
        int64_t size = ::fstat(fd, &st) == 0 ? st.st_size : 0;
        int64_t first = off / 4096 * 4096, end = (off + static_cast<int64_t>(n) + 4095) / 4096 * 4096;
        end = std::min(end, std::max(size, off + static_cast<int64_t>(n)));
        std::string junk(static_cast<size_t>(end - first), '\xA5');
        if (::pwrite(fd, junk.data(), junk.size(), first) < 0) {
        }
    }
    if (hit(C_PWRITE, t)) {
        long r = transfer_fault(inj.fault, n);
        if (r != GO_ON) return r;
    }
    return ::pwrite(fd, b, n, off);
}

int f_ftruncate(int fd, int64_t size) {
    if (hit(C_FTRUNCATE, fd_target(fd))) return fail(inj.fault);
    return ::ftruncate(fd, size);
}

int f_unlink(const char* p) {
    if (hit(C_UNLINK, T_JOURNAL)) return fail(inj.fault);
    return ::unlink(p);
}

int f_flock(int fd, int op) {
    if (hit(C_FLOCK, fd_target(fd))) return fail(inj.fault);
    return ::flock(fd, op);
}

// The user's journal key, made (outside the injector) before the calls
// of a write are recorded, so that every write the tests compare makes the
// same calls: the first write in place of a user makes the key.
void have_key() {
    uint8_t key[32];
    std::string where;
    ASSERT_TRUE(journal_key(key, true, where)) << where << ": " << std::strerror(errno);
}

// The injector in the io table; the data file is the descriptor the test
// opened (journal_write is given it).
void install(int file_fd) {
    have_key();
    inj.log.clear();
    inj.fds.clear();
    inj.created.clear();
    inj.file_fd = file_fd;
    io.open = f_open;
    io.read = f_read;
    io.write = f_write;
    io.close = f_close;
    io.fsync = f_fsync;
    io.pread = f_pread;
    io.pwrite = f_pwrite;
    io.ftruncate = f_ftruncate;
    io.unlink = f_unlink;
    io.flock = f_flock;
}

// journal_write of the save through the injector, which is reset first
// except for its fault settings.
bool injected_write(const Save& s, std::string& failed) {
    int fd = ::open(FILE_NAME, O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    install(fd);
    bool ok = journal_write(FILE_NAME, fd, reinterpret_cast<const uint8_t*>(s.new_bytes.data()),
                            static_cast<int64_t>(s.new_bytes.size()), s.ranges, failed);
    int err = errno;
    io_default();
    ::close(fd);
    errno = err;
    return ok;
}

// The 1-based index of the last call of that kind and target in the log; 0 when none.
int last_call(const std::vector<Call>& log, CallKind k, Target t) {
    for (size_t i = log.size(); i > 0; --i)
        if (log[i - 1].kind == k && log[i - 1].target == t) return static_cast<int>(i);
    return 0;
}
// The index of the exclusive create that made the journal.
int journal_made(const std::vector<Call>& log) {
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i].made) return static_cast<int>(i + 1);
    return 0;
}
// The 1-based index of the nth call of that kind and target; 0 when none.
int nth_call(const std::vector<Call>& log, CallKind k, Target t, int nth) {
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i].kind == k && log[i].target == t && --nth == 0) return static_cast<int>(i + 1);
    return 0;
}
int first_call(const std::vector<Call>& log, CallKind k, Target t) { return nth_call(log, k, t, 1); }

// Whether call k (1-based) is inside a run of calls of its kind and target
// that a build with a tiny transfer piece makes long: there only the ends
// of each run are failed, or the tables would take hours.
bool inside_long_run(const std::vector<Call>& log, size_t k) {
    if (IO_PIECE >= 4096 || k < 3 || k + 1 > log.size()) return false;
    auto same = [&](size_t a, size_t b) { return log[a - 1].kind == log[b - 1].kind && log[a - 1].target == log[b - 1].target; };
    return same(k, k - 1) && same(k, k - 2) && same(k, k + 1);
}

// The calls of a successful write of the save, on a fresh copy of the old file.
std::vector<Call> record_calls(Mox& m, const Save& s, bool refuse_beside = false) {
    m.file(FILE_NAME, s.old_bytes);
    inj = Injector{};
    inj.refuse_beside = refuse_beside;
    std::string failed;
    EXPECT_TRUE(injected_write(s, failed)) << s.name << ": " << failed << ": " << std::strerror(errno);
    EXPECT_TRUE(m.read(FILE_NAME) == s.new_bytes) << s.name;
    return inj.log;
}

// The write of the save in a child process that dies (SIGKILL) just before
// call kill_at (`tear`: a torn page first; `refuse_beside`: no exclusive
// create beside the file); *status is how the child ended, exit status 0
// when the write went through.
void write_in_child(const Save& s, int kill_at, bool tear, bool refuse_beside, int* status) {
    pid_t pid = fork();
    if (pid == 0) {
        inj = Injector{};
        inj.kill_at = kill_at;
        inj.tear = tear;
        inj.refuse_beside = refuse_beside;
        std::string failed;
        _exit(injected_write(s, failed) ? 0 : 1);
    }
    ASSERT_EQ(waitpid(pid, status, 0), pid);
}

// ===========================================================================
// Round trips
// ===========================================================================

TEST(Journal, RoundTripsLeaveTheNewContentAndNoJournal) {
    for (bool refuse_beside : {false, true}) {
        for (const Save& s : saves()) {
            SCOPED_TRACE(std::string(s.name) + (refuse_beside ? ", in the state directory" : ", beside"));
            Mox m;
            m.file(FILE_NAME, s.old_bytes);
            struct stat st;
            ASSERT_EQ(::stat(FILE_NAME, &st), 0);
            inj = Injector{};
            inj.refuse_beside = refuse_beside;
            std::string failed;
            EXPECT_TRUE(injected_write(s, failed)) << failed << ": " << std::strerror(errno);
            EXPECT_EQ(which(m.read(FILE_NAME), s), "new");
            EXPECT_EQ(journals(m), std::vector<std::string>{});
            // The journal was made where it belongs, under the name the
            // open looks for.
            std::string where = refuse_beside ? m.state + "/mox/ino-" + std::to_string(st.st_dev) + "-" +
                                                    std::to_string(st.st_ino) + ".mox-journal"
                                              : std::string(FILE_NAME) + ".mox-journal";
            EXPECT_EQ(inj.created, std::vector<std::string>{where});
        }
    }
}

TEST(Journal, NothingToWriteMakesNoJournal) {
    Mox m;
    Save s = make_save("unchanged", 5000, {}, 5000);
    std::vector<Call> log = record_calls(m, s);
    EXPECT_TRUE(log.empty());
}

// The old bytes of the pages written are kept, not just of the bytes: a
// torn page never damages old bytes outside the journal.  The process is
// killed in the middle of each write to the file after that write's pages
// were filled with garbage.
TEST(Journal, ATornPageIsPutBack) {
    for (const Save& s : saves()) {
        Mox m;
        std::vector<Call> log = record_calls(m, s);
        for (size_t k = 1; k <= log.size(); ++k) {
            if (log[k - 1].kind != C_PWRITE || log[k - 1].target != T_FILE || inside_long_run(log, k)) continue;
            SCOPED_TRACE(std::string(s.name) + ", torn at call " + std::to_string(k));
            m.file(FILE_NAME, s.old_bytes);
            int status = 0;
            ASSERT_NO_FATAL_FAILURE(write_in_child(s, static_cast<int>(k), true, false, &status));
            ASSERT_TRUE(WIFSIGNALED(status));
            std::string path;
            EXPECT_EQ(journal_recover(FILE_NAME, true, path, nullptr), JournalFound::ROLLED_BACK);
            EXPECT_EQ(which(m.read(FILE_NAME), s), "old");
            EXPECT_EQ(journals(m), std::vector<std::string>{});
        }
    }
}

// ===========================================================================
// A fault at every call
// ===========================================================================

// Whether the file holds the new content after a failure at call k: only
// once the cut of a shorter file is made (its bytes are not journaled).
bool new_after_failure(const std::vector<Call>& log, const Save& s, int k) {
    int cut = last_call(log, C_FTRUNCATE, T_FILE);
    return s.new_bytes.size() < s.old_bytes.size() && cut > 0 && k > cut;
}

TEST(Journal, AFaultAtEveryCallKeepsTheOldContent) {
    for (const Save& s : saves()) {
        Mox m;
        const std::vector<Call> log = record_calls(m, s);
        ASSERT_FALSE(log.empty());
        for (size_t k = 1; k <= log.size(); ++k) {
            if (inside_long_run(log, k)) continue;
            for (const Fault& f : faults_for(log[k - 1].kind)) {
                SCOPED_TRACE(std::string(s.name) + ", call " + std::to_string(k) + " (" +
                             CALL_NAME[log[k - 1].kind] + ") " + f.what);
                m.file(FILE_NAME, s.old_bytes);
                inj = Injector{};
                inj.fail_at = static_cast<int>(k);
                inj.fault = f;
                std::string failed;
                errno = 0;
                bool ok = injected_write(s, failed);
                int err = errno;
                // A fault that is retried (a short transfer, EINTR) does
                // not fail the write.
                bool must_succeed = f.kind == F_SHORT || f.kind == F_EINTR;
                if (must_succeed) {
                    EXPECT_TRUE(ok) << failed << ": " << std::strerror(err);
                    EXPECT_EQ(which(m.read(FILE_NAME), s), "new");
                } else {
                    ASSERT_FALSE(ok);
                    EXPECT_EQ(err, f.kind == F_NOTHING ? ENOSPC : f.err);
                    const Target t = log[k - 1].target;
                    EXPECT_EQ(failed, t == T_FILE  ? std::string(FILE_NAME)
                                      : t == T_KEY ? m.state + "/mox/journal.key"
                                                   : journal_path(FILE_NAME));
                    bool is_new = new_after_failure(log, s, static_cast<int>(k));
                    EXPECT_EQ(which(m.read(FILE_NAME), s), is_new ? "new" : "old");
                }
                EXPECT_EQ(journals(m), std::vector<std::string>{});
                // The same write afterwards goes through.
                std::string again;
                EXPECT_TRUE(write_save(s, again)) << again << ": " << std::strerror(errno);
                EXPECT_EQ(which(m.read(FILE_NAME), s), "new");
                EXPECT_EQ(journals(m), std::vector<std::string>{});
            }
        }
    }
}

// A disk that fails every call from call k on: the rollback fails too, the
// journal stays, and the next open (on a working disk) rolls back.
TEST(Journal, AFailedRollbackLeavesTheJournalForTheNextOpen) {
    for (const Save& s : saves()) {
        Mox m;
        const std::vector<Call> log = record_calls(m, s);
        // The first call that changes the file: a write, or the cut of a
        // save that only cuts.
        const int writes = first_call(log, C_PWRITE, T_FILE);
        const int first_change = writes > 0 ? writes : first_call(log, C_FTRUNCATE, T_FILE);
        ASSERT_GT(first_change, 0);
        for (size_t k = 1; k <= log.size(); ++k) {
            if (log[k - 1].kind == C_CLOSE || inside_long_run(log, k)) continue;
            SCOPED_TRACE(std::string(s.name) + ", every call from " + std::to_string(k) + " (" +
                         CALL_NAME[log[k - 1].kind] + ") fails");
            m.file(FILE_NAME, s.old_bytes);
            inj = Injector{};
            inj.fail_at = static_cast<int>(k);
            inj.fail_after = true;
            inj.fault = {F_ERROR, EIO, "EIO"};
            std::string failed;
            ASSERT_FALSE(injected_write(s, failed));
            EXPECT_EQ(errno, EIO);
            std::string path;
            JournalFound found = journal_recover(FILE_NAME, true, path, nullptr);
            // Once the commit has removed the journal, a rollback that
            // cannot read it back leaves the new content.
            bool is_new = new_after_failure(log, s, static_cast<int>(k)) ||
                          static_cast<int>(k) > last_call(log, C_UNLINK, T_JOURNAL);
            EXPECT_EQ(which(m.read(FILE_NAME), s), is_new ? "new" : "old");
            EXPECT_EQ(journals(m), std::vector<std::string>{});
            if (static_cast<int>(k) > first_change && !is_new)
                EXPECT_EQ(found, JournalFound::ROLLED_BACK);
            else
                EXPECT_TRUE(found == JournalFound::NONE || found == JournalFound::INVALID ||
                            found == JournalFound::ROLLED_BACK || found == JournalFound::ROLLED_FORWARD);
        }
    }
}

// A failing disk: from the second write to the file on, every write to it
// and its cut fail.  The rollback still tries every range and the cut, the
// write says the file is half-written, the journal stays, and the next open
// (on a disk that works again) restores the old content.
TEST(Journal, ARollbackOnAFailingDiskTriesEverythingAndKeepsTheJournal) {
    for (const Save& s : saves()) {
        Mox m;
        const std::vector<Call> log = record_calls(m, s);
        const int second = nth_call(log, C_PWRITE, T_FILE, 2);
        if (!second) continue;  // one write: its failure leaves the file untouched
        SCOPED_TRACE(s.name);
        m.file(FILE_NAME, s.old_bytes);
        inj = Injector{};
        inj.fail_at = second;
        inj.fail_after = true;
        inj.after_on_file_only = true;
        inj.fault = {F_ERROR, EIO, "EIO"};
        std::string failed;
        bool half = false;
        int fd = ::open(FILE_NAME, O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        install(fd);
        EXPECT_FALSE(journal_write(FILE_NAME, fd, reinterpret_cast<const uint8_t*>(s.new_bytes.data()),
                                   static_cast<int64_t>(s.new_bytes.size()), s.ranges, failed, &half));
        const int err = errno;
        io_default();
        ::close(fd);
        EXPECT_EQ(err, EIO);
        EXPECT_EQ(failed, FILE_NAME);
        EXPECT_TRUE(half);
        ASSERT_EQ(journals(m).size(), 1u);
        // The rollback's calls: a write of each journaled range, the cut to
        // the old size, the flush.
        int rollback_writes = 0, cuts = 0;
        for (size_t i = static_cast<size_t>(second); i < inj.log.size(); ++i) {
            if (inj.log[i].target != T_FILE) continue;
            rollback_writes += inj.log[i].kind == C_PWRITE;
            cuts += inj.log[i].kind == C_FTRUNCATE;
        }
        const std::string j = m.read(journals(m)[0]);
        uint64_t records = 0;
        for (int i = 0; i < 8; ++i) records |= static_cast<uint64_t>(static_cast<uint8_t>(j[56 + i])) << (8 * i);
        EXPECT_GE(rollback_writes, static_cast<int>(records)) << "every range was tried";
        EXPECT_EQ(cuts, 1) << "the cut to the old size was tried";
        std::string path;
        EXPECT_EQ(journal_recover(FILE_NAME, true, path, nullptr), JournalFound::ROLLED_BACK);
        EXPECT_EQ(which(m.read(FILE_NAME), s), "old");
    }
}

// An append whose second write fails is cut back to the old size at once.
TEST(Journal, AFailedAppendIsCutBack) {
    Mox m;
    const std::string old = spread_bytes(5000, 1, 1), tail = spread_bytes(3 * IO_PIECE + 100, 2, 1);
    m.file(FILE_NAME, old);
    int fd = ::open(FILE_NAME, O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    inj = Injector{};
    install(fd);
    std::string failed;
    ASSERT_TRUE(journal_append(FILE_NAME, fd, reinterpret_cast<const uint8_t*>(tail.data()),
                               static_cast<int64_t>(tail.size()), failed));
    const std::vector<Call> log = inj.log;
    io_default();
    const int second = nth_call(log, C_PWRITE, T_FILE, 2);
    ASSERT_GT(second, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(old.size())), 0);
    inj = Injector{};
    inj.fail_at = second;
    inj.fault = {F_ERROR, EIO, "EIO"};
    install(fd);
    bool half = true;
    EXPECT_FALSE(journal_append(FILE_NAME, fd, reinterpret_cast<const uint8_t*>(tail.data()),
                                static_cast<int64_t>(tail.size()), failed, &half));
    io_default();
    ::close(fd);
    EXPECT_FALSE(half);
    EXPECT_TRUE(m.read(FILE_NAME) == old);
    EXPECT_EQ(journals(m), std::vector<std::string>{});
}

// ===========================================================================
// A kill at every call
// ===========================================================================

// What the next open must find after a kill before call k of the write whose
// successful calls are `log`.
struct AfterKill {
    bool is_new;
    JournalFound found;
};

AfterKill after_kill(const std::vector<Call>& log, const Save& s, int k) {
    const int created = journal_made(log);
    const int whole = last_call(log, C_WRITE, T_JOURNAL);   // the journal's last bytes
    const int commit = last_call(log, C_UNLINK, T_JOURNAL);
    const int cut = last_call(log, C_FTRUNCATE, T_FILE);
    if (k > commit) return {true, JournalFound::NONE};
    if (k <= created) return {false, JournalFound::NONE};
    if (k <= whole) return {false, JournalFound::INVALID};
    if (s.new_bytes.size() < s.old_bytes.size() && k > cut) return {true, JournalFound::ROLLED_FORWARD};
    return {false, JournalFound::ROLLED_BACK};
}

TEST(Journal, AKillAtEveryCallLeavesTheOldOrTheNewContent) {
    for (bool refuse_beside : {false, true}) {
        for (const Save& s : crash_saves()) {
            Mox m;
            const std::vector<Call> log = record_calls(m, s, refuse_beside);
            for (size_t k = 1; k <= log.size() + 1; ++k) {
                if (inside_long_run(log, k)) continue;
                SCOPED_TRACE(std::string(s.name) + (refuse_beside ? " (state directory)" : "") + ", killed at call " +
                             std::to_string(k) + (k <= log.size() ? std::string(" (") + CALL_NAME[log[k - 1].kind] + ")" : ""));
                m.file(FILE_NAME, s.old_bytes);
                int status = 0;
                ASSERT_NO_FATAL_FAILURE(write_in_child(s, static_cast<int>(k), false, refuse_beside, &status));
                if (k <= log.size())
                    ASSERT_TRUE(WIFSIGNALED(status));
                else
                    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                AfterKill want = after_kill(log, s, static_cast<int>(k));
                std::string path;
                EXPECT_EQ(journal_recover(FILE_NAME, true, path, nullptr), want.found);
                EXPECT_EQ(which(m.read(FILE_NAME), s), want.is_new ? "new" : "old");
                EXPECT_EQ(journals(m), std::vector<std::string>{});
            }
        }
    }
}

// ===========================================================================
// A power cut at every call
// ===========================================================================

// A power cut keeps only what was flushed: a file's bytes as of its last
// fsync, a directory's names as of its last fsync.  This layer follows both
// for the file's directory and the state directory; at call `cut_at` the
// write stops (an exception) and the disk is put back to what was flushed.
struct PowerCut {
    int cut_at = 0;
    int calls = 0;
    bool stopped = false;
    std::vector<std::string> dirs;                       // the directories followed
    std::map<int, std::string> dir_fds;                  // open directories
    std::map<ino_t, std::string> flushed;                // a file's bytes at its last fsync
    std::map<std::string, std::map<std::string, ino_t>> names; // a directory's names at its last fsync
} pc;
struct Stopped {};

// The names of dir (a regular file each) with their inodes.
std::map<std::string, ino_t> listing(const std::string& dir) {
    std::map<std::string, ino_t> out;
    for (const std::string& e : dir_entries(dir)) {
        struct stat st;
        if (::lstat((dir + "/" + e).c_str(), &st) == 0 && S_ISREG(st.st_mode)) out[e] = st.st_ino;
    }
    return out;
}

std::string fd_bytes(int fd) {
    std::string out;
    char buf[4096];
    for (off_t off = 0;;) {
        ssize_t n = ::pread(fd, buf, sizeof buf, off);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
        off += n;
    }
    return out;
}

void pc_tick() {
    if (pc.stopped) return;
    if (++pc.calls == pc.cut_at) {
        pc.stopped = true;
        throw Stopped{};
    }
}

int pc_open(const char* p, int flags, int mode) {
    pc_tick();
    int fd = ::open(p, flags, mode);
    if (fd >= 0 && (flags & O_DIRECTORY)) {
        char real[PATH_MAX];
        pc.dir_fds[fd] = ::realpath(p, real) ? real : p;
    }
    return fd;
}
long pc_write(int fd, const void* b, unsigned long n) { pc_tick(); return ::write(fd, b, n); }
long pc_pread(int fd, void* b, unsigned long n, int64_t off) { pc_tick(); return ::pread(fd, b, n, off); }
long pc_pwrite(int fd, const void* b, unsigned long n, int64_t off) { pc_tick(); return ::pwrite(fd, b, n, off); }
int pc_ftruncate(int fd, int64_t size) { pc_tick(); return ::ftruncate(fd, size); }
int pc_unlink(const char* p) { pc_tick(); return ::unlink(p); }
int pc_flock(int fd, int op) { pc_tick(); return ::flock(fd, op); }
int pc_close(int fd) {
    if (!pc.stopped) ++pc.calls;  // a close never stops the write: it comes from cleanups too
    pc.dir_fds.erase(fd);
    return ::close(fd);
}
int pc_fsync(int fd) {
    pc_tick();
    auto d = pc.dir_fds.find(fd);
    if (d != pc.dir_fds.end()) {
        pc.names[d->second] = listing(d->second);
    } else {
        struct stat st;
        if (::fstat(fd, &st) == 0) pc.flushed[st.st_ino] = fd_bytes(fd);
    }
    return ::fsync(fd);
}

// Puts the followed directories back to what was flushed: a name not
// flushed goes, a flushed name gets its flushed bytes (none when the file
// was never flushed), in place where the inode is still there.
void power_cut() {
    for (const std::string& dir : pc.dirs) {
        std::map<std::string, ino_t> now = listing(dir);
        const std::map<std::string, ino_t>& kept = pc.names[dir];
        for (const auto& [name, ino] : now)
            if (!kept.count(name)) ::unlink((dir + "/" + name).c_str());
        for (const auto& [name, ino] : kept) {
            std::string bytes = pc.flushed.count(ino) ? pc.flushed[ino] : std::string();
            int fd = ::open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            ::close(fd);
        }
    }
}

TEST(Journal, APowerCutAtEveryCallLeavesTheOldOrTheNewContent) {
    for (bool refuse_beside : {false, true}) {
        for (const Save& s : crash_saves()) {
            Mox m;
            const std::vector<Call> log = record_calls(m, s, refuse_beside);
            const bool cut = s.new_bytes.size() < s.old_bytes.size();
            // The new content is there for good once the commit's directory
            // flush is done, or, for a cut, once the cut is flushed.
            const int durable = cut ? last_call(log, C_FSYNC, T_FILE) : last_call(log, C_FSYNC, T_DIR);
            for (size_t k = 1; k <= log.size() + 1; ++k) {
                if ((k <= log.size() && log[k - 1].kind == C_CLOSE) || inside_long_run(log, k)) continue;
                SCOPED_TRACE(std::string(s.name) + (refuse_beside ? " (state directory)" : "") +
                             ", power cut at call " + std::to_string(k));
                m.file(FILE_NAME, s.old_bytes);
                ASSERT_EQ(::mkdir((m.state + "/mox").c_str(), 0700) == 0 || errno == EEXIST, true);
                int fd = ::open(FILE_NAME, O_RDWR | O_CLOEXEC);
                ASSERT_GE(fd, 0);
                ::fsync(fd);
                pc = PowerCut{};
                pc.cut_at = static_cast<int>(k);
                pc.dirs = {m.dir, m.state + "/mox"};
                // What the directories hold before the write is on the disk
                // (the user's journal key among it).
                for (const std::string& d : pc.dirs) {
                    pc.names[d] = listing(d);
                    for (const auto& [name, ino] : pc.names[d]) pc.flushed[ino] = m.read(d + "/" + name);
                }
                struct stat st;
                ASSERT_EQ(::fstat(fd, &st), 0);
                pc.flushed[st.st_ino] = s.old_bytes;
                inj = Injector{};
                inj.refuse_beside = refuse_beside;
                install(fd);
                io.open = refuse_beside ? [](const char* p, int flags, int mode) {
                    if (exclusive_here(p, flags)) {
                        pc_tick();
                        errno = EACCES;
                        return -1;
                    }
                    return pc_open(p, flags, mode);
                } : pc_open;
                io.write = pc_write;
                io.close = pc_close;
                io.fsync = pc_fsync;
                io.pread = pc_pread;
                io.pwrite = pc_pwrite;
                io.ftruncate = pc_ftruncate;
                io.unlink = pc_unlink;
                io.flock = pc_flock;
                std::string failed;
                bool finished = false;
                try {
                    finished = journal_write(FILE_NAME, fd, reinterpret_cast<const uint8_t*>(s.new_bytes.data()),
                                             static_cast<int64_t>(s.new_bytes.size()), s.ranges, failed);
                } catch (Stopped&) {
                }
                io_default();
                ::close(fd);
                ASSERT_EQ(finished, k > log.size());
                power_cut();
                std::string path;
                JournalFound found = journal_recover(FILE_NAME, true, path, nullptr);
                EXPECT_NE(found, JournalFound::FAILED);
                EXPECT_EQ(which(m.read(FILE_NAME), s), static_cast<int>(k) > durable ? "new" : "old")
                    << "recovery: " << static_cast<int>(found);
                EXPECT_EQ(journals(m), std::vector<std::string>{});
            }
        }
    }
}

// ===========================================================================
// Journals at open
// ===========================================================================

// Leaves the journal of an unfinished write of the save: the process is
// killed just before the commit (the file has its new bytes), or before its
// first write to the file (`untouched`).
void leave_journal(Mox& m, const Save& s, bool untouched, bool refuse_beside = false) {
    const std::vector<Call> log = record_calls(m, s, refuse_beside);
    int k = untouched ? first_call(log, C_PWRITE, T_FILE) : last_call(log, C_UNLINK, T_JOURNAL);
    ASSERT_GT(k, 0);
    m.file(FILE_NAME, s.old_bytes);
    int status = 0;
    ASSERT_NO_FATAL_FAILURE(write_in_child(s, k, false, refuse_beside, &status));
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(journals(m).size(), 1u);
}

// A change made to a journal's bytes.
struct JournalEdit {
    const char* what;
    void (*apply)(std::string& j);
};

// Leaves the journal of an unfinished write of the save (as
// leave_journal does) and changes its bytes on the disk by `apply`; returns
// its path, and in `bytes` what it holds now.
std::string edited_journal(Mox& m, const Save& s, bool untouched, void (*apply)(std::string&), std::string& bytes) {
    leave_journal(m, s, untouched);
    const std::string journal = journals(m)[0];
    bytes = m.read(journal);
    apply(bytes);
    m.file(journal, bytes);
    return journal;
}

TEST(Journal, AWholeJournalOfThisFileIsRolledBack) {
    for (bool refuse_beside : {false, true}) {
        for (const Save& s : crash_saves()) {
            SCOPED_TRACE(std::string(s.name) + (refuse_beside ? " (state directory)" : ""));
            Mox m;
            leave_journal(m, s, false, refuse_beside);
            const std::string journal = journals(m)[0];
            EXPECT_EQ(which(m.read(FILE_NAME), s), "new");
            std::string path;
            JournalFound want = s.new_bytes.size() < s.old_bytes.size() ? JournalFound::ROLLED_FORWARD
                                                                        : JournalFound::ROLLED_BACK;
            EXPECT_EQ(journal_recover(FILE_NAME, true, path, nullptr), want);
            EXPECT_EQ(path, refuse_beside ? journal : std::string(FILE_NAME) + ".mox-journal");
            EXPECT_EQ(which(m.read(FILE_NAME), s), want == JournalFound::ROLLED_BACK ? "old" : "new");
            EXPECT_EQ(journals(m), std::vector<std::string>{});
            EXPECT_EQ(journal_recover(FILE_NAME, true, path, nullptr), JournalFound::NONE);
        }
    }
}

// What a crash while the journal is written leaves: a journal cut short.
// The write had not begun on the file, so the journal is only removed.
TEST(Journal, AJournalCutShortIsRemoved) {
    const JournalEdit cuts[] = {
        {"empty", [](std::string& j) { j.clear(); }},
        {"cut in the magic", [](std::string& j) { j.resize(5); }},
        {"cut in the header", [](std::string& j) { j.resize(20); }},
        {"cut in a record", [](std::string& j) { j.resize(j.size() / 2); }},
        {"last byte missing", [](std::string& j) { j.pop_back(); }},
        {"trailer missing", [](std::string& j) { j.resize(j.size() - 40); }},
        {"checksum cut", [](std::string& j) { j.resize(j.size() - 16); }},
    };
    for (const JournalEdit& d : cuts) {
        SCOPED_TRACE(d.what);
        Mox m;
        Save s = crash_saves()[0];
        std::string bytes;
        edited_journal(m, s, true, d.apply, bytes);
        std::string path;
        EXPECT_EQ(journal_recover(FILE_NAME, true, path, nullptr), JournalFound::INVALID);
        EXPECT_EQ(which(m.read(FILE_NAME), s), "old");
        EXPECT_EQ(journals(m), std::vector<std::string>{});
    }
}

// A journal of the user's that is whole but not what the editor wrote with
// the user's key (damaged, another format, a journal of another state
// directory's key) is never applied and never removed: the file stays as
// it is on the disk, here with the new bytes the journal would undo.
TEST(Journal, AJournalThatFailsItsKeyedChecksumIsLeftAlone) {
    const JournalEdit damages[] = {
        {"other magic", [](std::string& j) { j[0] = 'X'; }},
        {"the version before the key", [](std::string& j) { j[8] = 1; }},
        {"a bit of the sizes flipped", [](std::string& j) { j[40] ^= 1; }},
        {"a bit of a record's offset flipped", [](std::string& j) { j[first_record(j)] ^= 8; }},
        {"a bit of the old bytes flipped", [](std::string& j) { j[j.size() / 2] ^= 0x10; }},
        {"a bit of the checksum flipped", [](std::string& j) { j[j.size() - 1] ^= 0x80; }},
        {"a page more", [](std::string& j) { j += std::string(4096, '\0'); }},
    };
    for (const JournalEdit& d : damages) {
        SCOPED_TRACE(d.what);
        Mox m;
        Save s = crash_saves()[0];
        std::string bytes;
        const std::string journal = edited_journal(m, s, false, d.apply, bytes);
        std::string path, why;
        EXPECT_EQ(journal_recover(FILE_NAME, true, path, nullptr, &why), JournalFound::UNTRUSTED);
        EXPECT_EQ(why.rfind("(owner " + owner_name() + ") ", 0), 0u) << why;
        EXPECT_EQ(which(m.read(FILE_NAME), s), "new");
        EXPECT_TRUE(m.read(journal) == bytes);
    }

    // The same journal under another key: as another state directory's.
    Mox m;
    Save s = crash_saves()[0];
    leave_journal(m, s, false);
    const std::string journal = journals(m)[0];
    ASSERT_EQ(::unlink((m.state + "/mox/journal.key").c_str()), 0);
    std::string path, why;
    EXPECT_EQ(journal_recover(FILE_NAME, true, path, nullptr, &why), JournalFound::UNTRUSTED);
    EXPECT_EQ(why, "(owner " + owner_name() + ") cannot be checked: you have no journal key");
    have_key();
    EXPECT_EQ(journal_recover(FILE_NAME, true, path, nullptr, &why), JournalFound::UNTRUSTED);
    EXPECT_EQ(why, "(owner " + owner_name() + ") does not carry the checksum of your journal key");
    EXPECT_EQ(which(m.read(FILE_NAME), s), "new");
    EXPECT_EQ(journals(m), std::vector<std::string>{journal});
}

TEST(Journal, AJournalOfAnotherFileIsLeftAlone) {
    Mox m;
    Save s = crash_saves()[0];
    leave_journal(m, s, false);
    const std::string journal = journals(m)[0];
    const std::string before = m.read(journal);
    // The name now leads to another file (a new inode of the same bytes).
    m.file("other.bin", s.new_bytes);
    ASSERT_EQ(::rename("other.bin", FILE_NAME), 0);
    std::string path;
    EXPECT_EQ(journal_recover(FILE_NAME, true, path, nullptr), JournalFound::FOREIGN);
    EXPECT_EQ(which(m.read(FILE_NAME), s), "new");
    EXPECT_TRUE(m.read(journal) == before);

    // A write of the new file puts its journal in the state directory and
    // leaves the other one alone.
    inj = Injector{};
    std::string failed;
    Save again = make_save("again", static_cast<int64_t>(s.new_bytes.size()), {{0, 1}}, 100);
    m.file(FILE_NAME, again.old_bytes);
    EXPECT_TRUE(injected_write(again, failed)) << failed << ": " << std::strerror(errno);
    EXPECT_EQ(which(m.read(FILE_NAME), again), "new");
    ASSERT_EQ(inj.created.size(), 1u);
    EXPECT_EQ(inj.created[0].rfind(m.state + "/mox/ino-", 0), 0u) << inj.created[0];
    EXPECT_TRUE(m.read(journal) == before);
}

// The inode number of a file is used again after it is removed, and the
// journals in the state directory are named by it: a file at a size that
// the interrupted write could not have left is not the one it names.
TEST(Journal, AJournalOfThisInodeAtAnotherSizeIsLeftAlone) {
    Mox m;
    Save s = crash_saves()[1];  // growth: the write leaves a size from before to after
    leave_journal(m, s, false, true);
    const std::string journal = journals(m)[0];
    const std::string before = m.read(journal);
    const std::string shorter = s.old_bytes.substr(0, s.old_bytes.size() - 1);
    m.file(FILE_NAME, shorter);
    std::string path;
    EXPECT_EQ(journal_recover(FILE_NAME, true, path, nullptr), JournalFound::FOREIGN);
    EXPECT_TRUE(m.read(FILE_NAME) == shorter);
    EXPECT_TRUE(m.read(journal) == before);
}

TEST(Journal, ALockedJournalIsBusy) {
    Mox m;
    Save s = crash_saves()[1];
    leave_journal(m, s, false);
    const std::string journal = journals(m)[0];
    int other = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    std::string path;
    EXPECT_EQ(journal_recover(FILE_NAME, true, path, nullptr), JournalFound::BUSY);
    EXPECT_EQ(which(m.read(FILE_NAME), s), "new");
    EXPECT_EQ(journals(m), std::vector<std::string>{journal});
    // A write meanwhile is refused and changes nothing.
    std::string failed;
    Save next = make_save("next", static_cast<int64_t>(s.new_bytes.size()), {{7, 1}}, 11000);
    EXPECT_FALSE(write_save(next, failed));
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(failed, journal_path(FILE_NAME));
    EXPECT_EQ(which(m.read(FILE_NAME), s), "new");
    ::close(other);
    EXPECT_EQ(journal_recover(FILE_NAME, true, path, nullptr), JournalFound::ROLLED_BACK);
    EXPECT_EQ(which(m.read(FILE_NAME), s), "old");
}

// A file that may not be written: the overlay shows it as before the write,
// and the disk is left alone.
TEST(Journal, AReadOnlyOpenGetsTheOldBytesInTheOverlay) {
    for (const Save& s : crash_saves()) {
        if (s.new_bytes.size() < s.old_bytes.size()) continue;  // a cut made is rolled forward
        SCOPED_TRACE(s.name);
        Mox m;
        leave_journal(m, s, false);
        const std::string journal = journals(m)[0];
        const std::string jbytes = m.read(journal);
        std::string path;
        JournalOverlay overlay;
        EXPECT_EQ(journal_recover(FILE_NAME, false, path, &overlay), JournalFound::OVERLAY);
        EXPECT_EQ(which(m.read(FILE_NAME), s), "new");
        EXPECT_TRUE(m.read(journal) == jbytes);
        ASSERT_EQ(overlay.size, static_cast<int64_t>(s.old_bytes.size()));
        std::string shown = m.read(FILE_NAME);
        shown.resize(static_cast<size_t>(overlay.size));
        for (const auto& r : overlay.records)
            shown.replace(static_cast<size_t>(r.first), r.second.size(),
                          reinterpret_cast<const char*>(r.second.data()), r.second.size());
        EXPECT_EQ(which(shown, s), "old");
    }
}

// A rollback at open that cannot be made keeps the journal for the next
// open; each of its calls is failed in turn.
TEST(Journal, ARollbackThatFailsKeepsTheJournal) {
    Mox m;
    Save s = crash_saves()[1];
    leave_journal(m, s, false);
    const std::string journal = journals(m)[0];
    // The calls of a rollback at open, recorded on a copy of that state.
    const std::string file_then = m.read(FILE_NAME), journal_then = m.read(journal);
    install(-1);
    std::string path;
    ASSERT_EQ(journal_recover(FILE_NAME, true, path, nullptr), JournalFound::ROLLED_BACK);
    io_default();
    const std::vector<Call> log = inj.log;
    for (size_t k = 1; k <= log.size(); ++k) {
        // A close loses nothing; the directory's flush comes after the removal.
        if (log[k - 1].kind == C_CLOSE || log[k - 1].target == T_DIR) continue;
        SCOPED_TRACE("call " + std::to_string(k) + " (" + CALL_NAME[log[k - 1].kind] + ") fails");
        m.file(FILE_NAME, file_then);
        m.file(journal, journal_then);
        ASSERT_EQ(::chmod(journal.c_str(), 0600), 0);  // made anew: private, as the editor makes it
        inj = Injector{};
        inj.fail_at = static_cast<int>(k);
        inj.fault = {F_ERROR, EIO, "EIO"};
        install(-1);
        errno = 0;
        JournalFound found = journal_recover(FILE_NAME, true, path, nullptr);
        int err = errno;
        io_default();
        EXPECT_EQ(found, JournalFound::FAILED);
        EXPECT_EQ(err, EIO);
        EXPECT_EQ(journals(m), std::vector<std::string>{journal});
        EXPECT_EQ(journal_recover(FILE_NAME, true, path, nullptr), JournalFound::ROLLED_BACK);
        EXPECT_EQ(which(m.read(FILE_NAME), s), "old");
    }
}

TEST(Journal, NoJournalIsNone) {
    Mox m;
    m.file(FILE_NAME, "abc");
    std::string path;
    EXPECT_EQ(journal_recover(FILE_NAME, true, path, nullptr), JournalFound::NONE);
    EXPECT_EQ(journal_recover("missing.bin", true, path, nullptr), JournalFound::NONE);
    EXPECT_EQ(m.read(FILE_NAME), "abc");
}

// A symbolic link opened after the crash finds the journal of its target.
TEST(Journal, ALinkFindsTheJournalOfItsTarget) {
    Mox m;
    Save s = crash_saves()[0];
    leave_journal(m, s, false);
    ASSERT_EQ(::symlink(FILE_NAME, "link.bin"), 0);
    EXPECT_EQ(journal_path("link.bin"), m.dir + "/" + FILE_NAME + ".mox-journal");
    std::string path;
    EXPECT_EQ(journal_recover("link.bin", true, path, nullptr), JournalFound::ROLLED_BACK);
    EXPECT_EQ(which(m.read(FILE_NAME), s), "old");
    EXPECT_EQ(journals(m), std::vector<std::string>{});
}

} // namespace
