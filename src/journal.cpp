// journal.cpp - JOURNAL: the rollback journal of writes in place.
//
// A save that cannot replace a file through a temporary file and a rename
// writes it in place.  So that a failure at any instant (an error, a full
// disk, a kill, a power cut) leaves the file wholly old or wholly new, the
// old bytes of every page the write will touch are first copied to a
// journal, in the manner of a database's rollback journal:
//
//   1. The journal, NAME.mox-journal beside the file (or, when the directory
//      takes no new file, ino-DEV-INO.mox-journal in the state directory;
//      for a block device always dev-MAJ-MIN.mox-journal there, since /dev
//      is a file system in memory that a power cut empties), is created
//      exclusively, locked (flock LOCK_EX, held to the end), written,
//      flushed, and its directory flushed.
//   2. The new bytes are written in place (the ranges, and the growth past
//      the old end), and the file is flushed.
//   3. A file that gets shorter is cut last, and flushed again.
//   4. Commit: the journal is removed and its directory flushed.
//   A failure the code sees at 2..4 puts the old bytes back at once.
//
// The format, all numbers 64-bit little-endian, every part a multiple of 8
// bytes:
//   header   "MOXJRNL\n", version (2), 0, st_dev, st_ino (a block device:
//            st_rdev, 0), size before,
//            size after, record count, path length, the path (padded);
//   records  offset, length, the old bytes (padded): each written range
//            rounded out to 4 KiB pages, clipped to the old size, merged
//            where they touch, sorted, so that a torn sector write cannot
//            damage old bytes outside the journal;
//   trailer  the journal's total length, then the HMAC-SHA256 of everything
//            before it under the user's journal key.
// The bytes cut off by a shorter save are not journaled: the cut is the
// last step, so a file found at the "after" size has all its new bytes.
//
// A journal is believed only when it is provably the user's own, since
// anyone who can make a file in the directory (a sticky shared directory,
// a group's project directory) or whose archive the user unpacks can put
// one there: it must be a regular file with one name, owned by the
// effective user and private to it (looked at without following a link or
// blocking on a FIFO), whose parts fit its length, which names this file
// at a size the write could have left, and whose keyed checksum is the one
// the user's key gives.  The key is 32 random bytes in the state directory
// (journal.key, mode 0600, made at the first write in place), which no
// other user can read; a journal of another state directory does not carry
// it either.  Anything else is UNTRUSTED: never applied, never removed, and
// the caller says whose it is.  The shape is checked with a few small reads
// before the whole journal is read for its checksum, so that a huge planted
// file costs nothing, and the interrupt key stops that read.
//
// What a crash leaves, and what the next open (journal_recover) does:
//
//   crash point                         on disk                   next open
//   during 1                            journal cut short or none; INVALID: removed,
//                                       file untouched            file old
//   during 2, or before the cut of 3    journal whole; file       ROLLED_BACK: the
//                                       partly new, maybe grown   old pages written
//                                                                 back, cut to the
//                                                                 old size -> old
//   after the cut of 3, before 4        journal whole; file at    ROLLED_FORWARD:
//                                       the smaller "after" size  journal removed -> new
//   after the removal of 4              no journal                NONE -> new
//
// A growing save is never rolled forward: it reaches its "after" size as
// soon as step 2 writes past the old end.  The modification time is no
// test: the interrupted write changed it.  A block device has a fixed size:
// its writes never grow or cut it, and its rollback only puts bytes back.
//
// Every system call that the `io` table holds goes through it, so that the
// tests can fail or kill at any one.  A call that fails with EINTR is made
// again, unless SIGHUP or SIGTERM arrived (backend_end_pending): then the
// write stops as a failure with errno EINTR and is rolled back.  Putting old
// bytes back always goes to its end, past failures too: a rollback that a
// failing disk refuses still tries every range and the cut, and leaves the
// journal for the next open.  This module shows no message: it
// returns what happened, and the caller tells the user.
#include "mox.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace mox {

namespace {

constexpr char MAGIC[8] = {'M', 'O', 'X', 'J', 'R', 'N', 'L', '\n'};
constexpr uint64_t VERSION = 2;                // 1 had an unkeyed checksum: never applied
constexpr int64_t PAGE = 4096;                 // the unit a torn write may damage
constexpr int64_t HEADER_FIXED = 9 * 8;        // magic and the eight numbers of the header
constexpr int64_t RECORD_HEAD = 16;            // offset, length
constexpr size_t KEY_SIZE = 32;                // the journal key's bytes
constexpr size_t MAC_SIZE = 32;                // an HMAC-SHA256
constexpr int64_t TRAILER = 8 + MAC_SIZE;      // total length, keyed checksum
constexpr int64_t MAX_PATH_STORED = 1 << 16;   // a longer path in a header means damage
constexpr size_t BUF_SIZE = 1 << 16;           // the copy buffer of old bytes
const char* const SUFFIX = ".mox-journal";
const char* const KEY_NAME = "journal.key";    // in the state directory

int64_t pad8(int64_t n) { return (n + 7) & ~int64_t{7}; }

void put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t get64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

// ===========================================================================
// The keyed checksum: HMAC-SHA256 under the user's journal key
// ===========================================================================

// Takes bytes in any pieces; digest() gives the HMAC-SHA256 of all of them
// under the key.  ok() is false when libcrypto could not set it up.
class Mac {
  public:
    explicit Mac(const uint8_t* key) {
        mac_ = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        ctx_ = mac_ ? EVP_MAC_CTX_new(mac_) : nullptr;
        char digest[] = "SHA256";
        OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
        ok_ = ctx_ && EVP_MAC_init(ctx_, key, KEY_SIZE, params) == 1;
    }
    ~Mac() {
        EVP_MAC_CTX_free(ctx_);
        EVP_MAC_free(mac_);
    }
    Mac(const Mac&) = delete;
    Mac& operator=(const Mac&) = delete;

    bool ok() const { return ok_; }
    void add(const uint8_t* p, size_t n) {
        if (ok_ && n > 0) ok_ = EVP_MAC_update(ctx_, p, n) == 1;
    }
    // The checksum into out; false when libcrypto failed somewhere.
    bool digest(uint8_t out[MAC_SIZE]) {
        size_t n = 0;
        return ok_ && EVP_MAC_final(ctx_, out, &n, MAC_SIZE) == 1 && n == MAC_SIZE;
    }

  private:
    EVP_MAC* mac_ = nullptr;
    EVP_MAC_CTX* ctx_ = nullptr;
    bool ok_ = false;
};

// ===========================================================================
// Descriptors (the calls retried after EINTR are the platform's)
// ===========================================================================

// A descriptor closed through the io table when it goes out of scope.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void reset(int f = -1) {
        if (fd >= 0) {
            int err = errno;
            io.close(fd);
            errno = err;
        }
        fd = f;
    }
};

// ===========================================================================
// The journal key
// ===========================================================================

// Whether the status is that of a file this user alone has made and may
// read: a regular file with one name, owned by the effective user (root's
// own for root), with no permission for its group or others.
bool own_private(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// Reads the key at path into key: 0, or -1 with errno (ENOENT: there is
// none; EPERM: a file of that name that is not the user's own private key,
// which is never used nor replaced).  No link is followed and nothing
// blocks.
int read_key(const std::string& path, uint8_t key[KEY_SIZE]) {
    Fd fd(retry_open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0, true));
    if (fd.fd < 0) {
        if (errno == ELOOP) errno = EPERM;
        return -1;
    }
    struct stat st;
    if (::fstat(fd.fd, &st) != 0) return -1;
    if (!own_private(st) || st.st_size != static_cast<off_t>(KEY_SIZE)) {
        errno = EPERM;
        return -1;
    }
    return pread_fully(fd.fd, key, KEY_SIZE, 0, true) ? 0 : -1;
}

// Makes the key at path: random bytes in a private temporary file, flushed,
// given the name only if no other process gave it one first (then that
// key is read), and the directory flushed.  0, or -1 with errno.
int make_key(const std::string& path, uint8_t key[KEY_SIZE]) {
    for (size_t got = 0; got < KEY_SIZE;) {
        ssize_t n = ::getrandom(key + got, KEY_SIZE - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        got += static_cast<size_t>(n);
    }
    // A name of this process's number can only be a dead process's leftover.
    const std::string tmp = path + ".tmp" + std::to_string(getpid());
    retry_unlink(tmp.c_str(), true);
    Fd fd(retry_open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0600, true));
    if (fd.fd < 0) return -1;
    bool ok = write_fully(fd.fd, key, KEY_SIZE, -1, true) && retry_fsync(fd.fd, true);
    int err = errno;
    fd.reset();
    if (ok && rename_noreplace(tmp.c_str(), path.c_str()) != 0) {
        err = errno;
        ok = false;
    }
    if (!ok) {
        retry_unlink(tmp.c_str(), true);
        errno = err;
        return err == EEXIST ? read_key(path, key) : -1;
    }
    if (sync_dir_of(path) != 0) return -1;
    return 0;
}

} // namespace

// The user's journal key (32 bytes) from the state directory, made there
// when `create` and there is none.  False with errno (ENOENT: none; EPERM:
// a file of its name that is not the user's own private key) and `where`
// naming the key's place.
bool journal_key(uint8_t key[32], bool create, std::string& where) {
    static_assert(KEY_SIZE == 32, "the key's size in mox.h");
    std::string dir = state_dir(false);
    if (dir.empty()) {
        where = "$XDG_STATE_HOME or $HOME";
        errno = ENOENT;
        return false;
    }
    where = dir + "/" + KEY_NAME;
    if (read_key(where, key) == 0) return true;
    if (errno != ENOENT || !create) return false;
    if (state_dir(true).empty()) {
        where = dir;
        return false;
    }
    return make_key(where, key) == 0;
}

namespace {

// ===========================================================================
// The file a journal is for
// ===========================================================================

// The identity and size of the file written in place.  A regular file is
// named by its file system and inode, a block device by its device number
// with inode 0 (no file has inode 0), and the size of a device is the
// device's (its status says 0).
struct Target {
    uint64_t dev = 0, ino = 0;
    int64_t size = 0;
    bool device = false;
};

// The target a status describes; false (errno ENODEV) for what is neither
// a regular file nor a block device.  fd, open on it, gives a device's size.
bool target_from(int fd, const struct stat& st, Target& t) {
    t = Target{};
    if (S_ISREG(st.st_mode)) {
        t.dev = static_cast<uint64_t>(st.st_dev);
        t.ino = static_cast<uint64_t>(st.st_ino);
        t.size = st.st_size;
        return true;
    }
    if (!S_ISBLK(st.st_mode)) {
        errno = ENODEV;
        return false;
    }
    t.device = true;
    t.dev = static_cast<uint64_t>(st.st_rdev);
    return io.blkgetsize(fd, &t.size) == 0;
}

// The target open as fd; false with errno.
bool target_of(int fd, Target& t) {
    struct stat st;
    if (io.fstat(fd, &st) != 0) return false;
    return target_from(fd, st, t);
}

// ===========================================================================
// The journal's contents
// ===========================================================================

struct Record {
    int64_t pos;              // offset of the old bytes in the file
    int64_t len;              // their number
    int64_t at;               // offset of the old bytes in the journal
};

// What a journal says: the file it names, the sizes, the records.
struct Contents {
    uint64_t dev = 0, ino = 0;
    int64_t before = 0, after = 0;
    std::vector<Record> records;
};

// Sorts ranges, drops the empty ones and joins those that overlap or touch.
std::vector<ByteRange> merged(std::vector<ByteRange> r) {
    std::sort(r.begin(), r.end(), [](const ByteRange& a, const ByteRange& b) { return a.pos < b.pos; });
    std::vector<ByteRange> out;
    for (const ByteRange& b : r) {
        if (b.len <= 0) continue;
        if (!out.empty() && b.pos <= out.back().pos + out.back().len)
            out.back().len = std::max(out.back().len, b.pos + b.len - out.back().pos);
        else
            out.push_back(b);
    }
    return out;
}

// The pages whose old bytes the journal keeps: each written range rounded
// out to whole pages and clipped to the old size, joined where they touch.
std::vector<ByteRange> journal_pages(const std::vector<ByteRange>& writes, int64_t old_size) {
    std::vector<ByteRange> pages;
    for (const ByteRange& w : writes) {
        int64_t first = w.pos / PAGE * PAGE;
        int64_t end = std::min((w.pos + w.len + PAGE - 1) / PAGE * PAGE, old_size);
        if (first < end) pages.push_back({first, end - first});
    }
    return merged(pages);
}

// What the shape of a journal says, before any of its old bytes is read.
enum class Shape {
    WHOLE,        // its parts fit each other and its length
    CUT_SHORT,    // a beginning of a journal: what a crash while it was written leaves
    NOT_JOURNAL,  // anything else (another format or version, or parts that do not fit)
    READ_FAILED   // a read failed (errno)
};

// Reads the header, the record heads and the trailer's length of the
// journal open as fd, of `size` bytes, into c, and checks that they fit:
// the records lie in the old size, in order, and are no more than its
// pages; the journal is no longer than such records make it.  So a journal
// of any length is judged by a few small reads, and only one whose parts
// fit is read whole for its checksum (checked()).
Shape parse(int fd, int64_t size, Contents& c) {
    uint8_t head[HEADER_FIXED];
    const int64_t first = std::min<int64_t>(size, HEADER_FIXED);
    if (!pread_fully(fd, head, first, 0, true)) return Shape::READ_FAILED;
    if (std::memcmp(head, MAGIC, static_cast<size_t>(std::min<int64_t>(first, sizeof MAGIC))) != 0)
        return Shape::NOT_JOURNAL;
    if (size < HEADER_FIXED) return Shape::CUT_SHORT;
    if (get64(head + 8) != VERSION) return Shape::NOT_JOURNAL;
    c.dev = get64(head + 24);
    c.ino = get64(head + 32);
    c.before = static_cast<int64_t>(get64(head + 40));
    c.after = static_cast<int64_t>(get64(head + 48));
    const uint64_t count = get64(head + 56);
    const uint64_t path_len = get64(head + 64);
    // No file has sizes near the end of the numbers (the sums below stay inside them).
    constexpr int64_t MOST = INT64_MAX >> 2;
    if (c.before < 0 || c.after < 0 || c.before > MOST || c.after > MOST || path_len > MAX_PATH_STORED)
        return Shape::NOT_JOURNAL;
    // Records are merged pages of the old size; each adds a head and at
    // most 7 bytes of padding to the old bytes it holds.
    if (count > static_cast<uint64_t>(c.before / PAGE + 1)) return Shape::NOT_JOURNAL;
    const int64_t n = static_cast<int64_t>(count);
    const int64_t longest = HEADER_FIXED + pad8(static_cast<int64_t>(path_len)) + n * (RECORD_HEAD + 8) + c.before + TRAILER;
    if (size > longest) return Shape::NOT_JOURNAL;

    int64_t pos = HEADER_FIXED + pad8(static_cast<int64_t>(path_len));
    int64_t prev_end = 0;
    c.records.clear();
    for (int64_t i = 0; i < n; ++i) {
        uint8_t rh[RECORD_HEAD];
        if (pos + RECORD_HEAD > size) return Shape::CUT_SHORT;
        if (!pread_fully(fd, rh, RECORD_HEAD, pos, true)) return Shape::READ_FAILED;
        Record r{static_cast<int64_t>(get64(rh)), static_cast<int64_t>(get64(rh + 8)), pos + RECORD_HEAD};
        if (r.pos < prev_end || r.len <= 0 || r.len > c.before || r.pos > c.before - r.len) return Shape::NOT_JOURNAL;
        prev_end = r.pos + r.len;
        pos = r.at + pad8(r.len);
        c.records.push_back(r);
    }
    if (pos + TRAILER > size) return Shape::CUT_SHORT;
    if (pos + TRAILER < size) return Shape::NOT_JOURNAL;
    uint8_t total[8];
    if (!pread_fully(fd, total, 8, pos, true)) return Shape::READ_FAILED;
    return static_cast<int64_t>(get64(total)) == size ? Shape::WHOLE : Shape::NOT_JOURNAL;
}

// Whether the keyed checksum at the end of the journal open as fd, of
// `size` bytes, is the one the key gives for everything before it: 1 yes,
// 0 no, -1 a read failed or the interrupt key stopped the check (errno
// EINTR).  The whole journal is read here, in pieces, with progress.
int checked(int fd, int64_t size, const uint8_t* key) {
    Mac mac(key);
    if (!mac.ok()) {
        errno = ENOSYS;
        return -1;
    }
    std::vector<uint8_t> buf(BUF_SIZE);
    const int64_t body = size - static_cast<int64_t>(MAC_SIZE);
    ProgressTask task("Checking the journal", body);
    for (int64_t pos = 0; pos < body;) {
        if (intr_requested()) {
            errno = EINTR;
            return -1;
        }
        int64_t piece = std::min<int64_t>(body - pos, static_cast<int64_t>(buf.size()));
        if (!pread_fully(fd, buf.data(), piece, pos, true)) return -1;
        mac.add(buf.data(), static_cast<size_t>(piece));
        pos += piece;
        progress(pos);
    }
    uint8_t want[MAC_SIZE], stored[MAC_SIZE];
    if (!mac.digest(want)) {
        errno = ENOSYS;
        return -1;
    }
    if (!pread_fully(fd, stored, MAC_SIZE, body, true)) return -1;
    return CRYPTO_memcmp(want, stored, MAC_SIZE) == 0 ? 1 : 0;
}

// Puts the old bytes of the records back into the file open as file (read
// from the journal open as jfd), gives the file its old size again (a
// device keeps its size) and flushes it.  A failure does not stop it: every
// other range and the cut are still tried, so that a failing disk is left
// as near the old content as it takes.  False with the errno of the first
// failure when any call failed.
bool roll_back(int file, int jfd, const Contents& c, bool device) {
    int first_err = 0;
    auto failed = [&first_err] {
        if (first_err == 0) first_err = errno ? errno : EIO;
    };
    std::vector<uint8_t> buf(BUF_SIZE);
    for (const Record& r : c.records) {
        for (int64_t done = 0; done < r.len;) {
            int64_t piece = std::min<int64_t>(r.len - done, static_cast<int64_t>(buf.size()));
            if (!pread_fully(jfd, buf.data(), piece, r.at + done, true) ||
                !write_fully(file, buf.data(), piece, r.pos + done, true))
                failed();
            done += piece;
        }
    }
    if (!device && !retry_ftruncate(file, c.before, true)) failed();
    if (!retry_fsync(file, true)) failed();
    errno = first_err;
    return first_err == 0;
}

// Removes the journal at path and flushes its directory.  A journal already
// gone counts as removed.  False with errno when the removal failed.
bool remove_journal(const std::string& path) {
    if (!retry_unlink(path.c_str(), true) && errno != ENOENT) return false;
    int err = errno;
    sync_dir_of(path);
    errno = err;
    return true;
}

// Whether the descriptor is the file that path names now (a journal may be
// removed, and another created, between an open and its lock).
bool still_named(int fd, const std::string& path) {
    struct stat a, b;
    return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// The journal's name in the state directory dir for the target t:
// ino-DEV-INO for a file, dev-MAJ-MIN for a block device.
std::string state_name(const std::string& dir, const Target& t) {
    if (t.device) {
        const auto d = static_cast<dev_t>(t.dev);
        return dir + "/dev-" + std::to_string(major(d)) + "-" + std::to_string(minor(d)) + SUFFIX;
    }
    return dir + "/ino-" + std::to_string(static_cast<unsigned long long>(t.dev)) + "-" +
           std::to_string(static_cast<unsigned long long>(t.ino)) + SUFFIX;
}

// The name of the user uid, else its number.
std::string user_name(uid_t uid) {
    struct passwd pw;
    struct passwd* found = nullptr;
    char buf[4096];
    if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name) return found->pw_name;
    return std::to_string(static_cast<unsigned long>(uid));
}

// The owner of a journal of the status st and what keeps it from being
// applied, for a message ("(owner mallory) is not yours").
std::string untrusted(const struct stat& st, const char* what) {
    return "(owner " + user_name(st.st_uid) + ") " + what;
}

// Why a journal of the status st (from lstat or fstat) is not this user's
// own, as untrusted() words it; empty when it is.  A journal is only ever
// made by its user's editor: a regular file with one name, the user's,
// private (own_private); anything else someone else put there.
std::string not_own(const struct stat& st) {
    const char* what = nullptr;
    if (S_ISLNK(st.st_mode))
        what = "is a symbolic link";
    else if (S_ISFIFO(st.st_mode))
        what = "is a FIFO";
    else if (S_ISSOCK(st.st_mode))
        what = "is a socket";
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        what = "is a device";
    else if (!S_ISREG(st.st_mode))
        what = "is not a regular file";
    else if (st.st_uid != geteuid())
        what = "is not yours";
    else if (st.st_nlink != 1)
        what = "has other names (hard links)";
    else if (st.st_mode & 077)
        what = "may be read or written by others";
    return what ? untrusted(st, what) : "";
}

// Acts on the journal at path for the file fname (the target st) as
// journal_recover says; NONE when there is none at path.  In this order,
// each step before any byte of the next is believed: the name's status
// (no link followed, nothing but a regular file opened, and that without
// blocking), the open file's status, the lock, the shape (a few small
// reads), the identity and sizes of the file it names, and last the keyed
// checksum over the whole journal.
JournalFound recover_at(const std::string& path, const char* fname, const Target& st, bool writable,
                        JournalOverlay* overlay, std::string* why) {
    Fd j;
    struct stat js {};
    // A journal removed (and maybe made anew) between the look and the lock
    // is looked at again: the one of a committed write must not be applied.
    for (int attempt = 0;; ++attempt) {
        if (attempt == 4) return JournalFound::NONE;
        struct stat ls;
        // No journal can have a name too long for the file system.
        if (::lstat(path.c_str(), &ls) != 0)
            return errno == ENOENT || errno == ENAMETOOLONG ? JournalFound::NONE : JournalFound::FAILED;
        std::string bad = not_own(ls);
        if (!bad.empty()) {
            if (why) *why = bad;
            return JournalFound::UNTRUSTED;
        }
        j.reset(retry_open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0, true));
        if (j.fd < 0) {
            if (errno == ENOENT || errno == ELOOP) continue;
            return JournalFound::FAILED;
        }
        if (::fstat(j.fd, &js) != 0) return JournalFound::FAILED;
        if (js.st_dev != ls.st_dev || js.st_ino != ls.st_ino) continue;
        bad = not_own(js);
        if (!bad.empty()) {
            if (why) *why = bad;
            return JournalFound::UNTRUSTED;
        }
        if (!retry_flock(j.fd, LOCK_EX | LOCK_NB, true))
            return errno == EWOULDBLOCK ? JournalFound::BUSY : JournalFound::FAILED;
        if (still_named(j.fd, path) && ::fstat(j.fd, &js) == 0) break;
    }
    Contents c;
    switch (parse(j.fd, js.st_size, c)) {
    case Shape::READ_FAILED:
        return JournalFound::FAILED;
    case Shape::CUT_SHORT:
        return remove_journal(path) ? JournalFound::INVALID : JournalFound::FAILED;
    case Shape::NOT_JOURNAL:
        if (why) *why = untrusted(js, "is not a journal of this version");
        return JournalFound::UNTRUSTED;
    case Shape::WHOLE:
        break;
    }
    // The journal names this file when the identity matches and the size is
    // one the interrupted write could have left: an inode number used again
    // by a later file (the state directory's journals are named by it) or a
    // file changed since by another program is never written over.
    if (c.dev != st.dev || c.ino != st.ino || st.size < std::min(c.before, c.after) ||
        st.size > std::max(c.before, c.after))
        return JournalFound::FOREIGN;
    // Only the user's editor knows the key: a journal an archive brought,
    // or one of another state directory, is never applied.
    uint8_t key[KEY_SIZE];
    std::string key_path;
    if (!journal_key(key, false, key_path)) {
        if (errno != ENOENT && errno != EPERM) return JournalFound::FAILED;
        if (why) *why = untrusted(js, errno == ENOENT ? "cannot be checked: you have no journal key"
                                                      : "cannot be checked: your journal key is not private");
        return JournalFound::UNTRUSTED;
    }
    int verdict = checked(j.fd, js.st_size, key);
    OPENSSL_cleanse(key, sizeof key);
    if (verdict < 0) return JournalFound::FAILED;
    if (verdict == 0) {
        if (why) *why = untrusted(js, "does not carry the checksum of your journal key");
        return JournalFound::UNTRUSTED;
    }
    if (c.after < c.before && st.size == c.after)
        return remove_journal(path) ? JournalFound::ROLLED_FORWARD : JournalFound::FAILED;
    if (!writable) {
        if (overlay) {
            overlay->size = c.before;
            overlay->records.clear();
            for (const Record& r : c.records) {
                std::vector<uint8_t> old(static_cast<size_t>(r.len));
                if (!pread_fully(j.fd, old.data(), r.len, r.at, true)) return JournalFound::FAILED;
                overlay->records.emplace_back(r.pos, std::move(old));
            }
        }
        return JournalFound::OVERLAY;
    }
    // A device that is mounted or claimed is not written under its user
    // (O_EXCL: EBUSY).
    Fd file(retry_open(fname, O_RDWR | (st.device ? O_EXCL : 0), 0, true));
    if (file.fd < 0) return JournalFound::FAILED;
    // The name may have been given to another file since it was looked at.
    Target now;
    if (!target_of(file.fd, now)) return JournalFound::FAILED;
    if (now.dev != st.dev || now.ino != st.ino || now.device != st.device) return JournalFound::FOREIGN;
    if (!roll_back(file.fd, j.fd, c, st.device)) return JournalFound::FAILED;
    return remove_journal(path) ? JournalFound::ROLLED_BACK : JournalFound::FAILED;
}

// The first failure of a write: its errno and the file of its call.
struct Failure {
    int err = 0;
    std::string file;
    void note(const std::string& f) {
        if (err == 0) {
            err = errno ? errno : EIO;
            file = f;
        }
    }
};

// Whether a failed create of a journal beside the file means that the
// directory takes no new file (then the state directory is used).
bool refused_here(int err) { return err == EACCES || err == EPERM || err == EROFS || err == ENAMETOOLONG; }

// Creates and locks the journal for the file fname (target st): beside it,
// else in the state directory (a device's always there).  A journal of that
// name left by a crashed write of this file is dealt with first (rolled
// back, or removed when not whole); one naming another file sends the
// journal to the state directory.  The descriptor, or -1 with the failure
// noted.
int create_journal(const char* fname, const Target& st, std::string& path, Failure& fail) {
    std::string place = journal_path(fname);
    bool in_state_dir = false;
    if (st.device) {
        // No state directory to be named (no home) is ENOENT; one that
        // cannot be made says why.
        std::string dir = state_dir(false).empty() ? "" : state_dir(true);
        if (dir.empty()) {
            if (state_dir(false).empty()) errno = ENOENT;
            fail.note(fname);
            return -1;
        }
        place = state_name(dir, st);
        in_state_dir = true;
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = retry_open(place.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600, false);
        if (fd >= 0) {
            Fd j(fd);
            if (!retry_flock(fd, LOCK_EX, false)) {
                fail.note(place);
                int err = errno;
                retry_unlink(place.c_str(), true);
                errno = err;
                return -1;
            }
            // Another open may have taken the new, empty journal for a
            // broken one and removed it before the lock was ours.
            if (!still_named(fd, place)) continue;
            path = place;
            j.fd = -1;
            return fd;
        }
        int err = errno;
        bool other_file = false;
        if (err == EEXIST) {
            switch (recover_at(place, fname, st, true, nullptr, nullptr)) {
            case JournalFound::NONE:
            case JournalFound::ROLLED_BACK:
            case JournalFound::ROLLED_FORWARD:
            case JournalFound::INVALID:
                continue;
            case JournalFound::FOREIGN:
            case JournalFound::UNTRUSTED:
                other_file = true;
                break;
            case JournalFound::BUSY:
                errno = EBUSY;
                fail.note(place);
                return -1;
            default:
                fail.note(place);
                return -1;
            }
        }
        if (!in_state_dir && (other_file || refused_here(err))) {
            std::string dir = state_dir(true);
            if (!dir.empty()) {
                place = state_name(dir, st);
                in_state_dir = true;
                continue;
            }
        }
        errno = other_file ? EEXIST : err;
        fail.note(place);
        return -1;
    }
    errno = EEXIST;
    fail.note(place);
    return -1;
}

// Writes the journal's contents to jfd: header, the old bytes of the pages
// (read from the file open as fd), trailer; fills c with what it wrote.
// False with the failure noted.
bool fill_journal(int jfd, const std::string& jpath, const char* fname, int fd, const Target& st,
                  int64_t new_size, const std::vector<ByteRange>& pages, const uint8_t* key, Contents& c,
                  Failure& fail) {
    c.dev = st.dev;
    c.ino = st.ino;
    c.before = st.size;
    c.after = new_size;
    // The path is for a person reading the journal; the identity decides.
    std::string fpath = fname;
    if (char* real = ::realpath(fname, nullptr)) {
        fpath = real;
        std::free(real);
    }
    const int64_t path_len = static_cast<int64_t>(fpath.size());

    std::vector<uint8_t> buf;
    buf.reserve(BUF_SIZE + 64);
    Mac h(key);
    if (!h.ok()) {
        errno = ENOSYS;
        fail.note(jpath);
        return false;
    }
    int64_t written = 0;
    // Appends bytes to the journal through buf, hashing them.
    auto emit = [&](const uint8_t* p, int64_t n, bool hashed) {
        if (hashed) h.add(p, static_cast<size_t>(n));
        buf.insert(buf.end(), p, p + n);
        written += n;
        if (buf.size() < BUF_SIZE) return true;
        bool ok = write_fully(jfd, buf.data(), static_cast<int64_t>(buf.size()), -1, false);
        buf.clear();
        return ok;
    };
    const uint8_t zeros[8] = {};
    uint8_t head[HEADER_FIXED];
    std::memcpy(head, MAGIC, sizeof MAGIC);
    put64(head + 8, VERSION);
    put64(head + 16, 0);
    put64(head + 24, c.dev);
    put64(head + 32, c.ino);
    put64(head + 40, static_cast<uint64_t>(c.before));
    put64(head + 48, static_cast<uint64_t>(c.after));
    put64(head + 56, pages.size());
    put64(head + 64, static_cast<uint64_t>(path_len));
    if (!emit(head, HEADER_FIXED, true) ||
        !emit(reinterpret_cast<const uint8_t*>(fpath.data()), path_len, true) ||
        !emit(zeros, pad8(path_len) - path_len, true)) {
        fail.note(jpath);
        return false;
    }
    std::vector<uint8_t> old(BUF_SIZE);
    for (const ByteRange& p : pages) {
        uint8_t rh[RECORD_HEAD];
        put64(rh, static_cast<uint64_t>(p.pos));
        put64(rh + 8, static_cast<uint64_t>(p.len));
        if (!emit(rh, RECORD_HEAD, true)) {
            fail.note(jpath);
            return false;
        }
        c.records.push_back({p.pos, p.len, written});
        for (int64_t done = 0; done < p.len;) {
            int64_t piece = std::min<int64_t>(p.len - done, static_cast<int64_t>(old.size()));
            if (!pread_fully(fd, old.data(), piece, p.pos + done, false)) {
                fail.note(fname);
                return false;
            }
            if (!emit(old.data(), piece, true)) {
                fail.note(jpath);
                return false;
            }
            done += piece;
        }
        if (!emit(zeros, pad8(p.len) - p.len, true)) {
            fail.note(jpath);
            return false;
        }
    }
    uint8_t tr[TRAILER];
    put64(tr, static_cast<uint64_t>(written + TRAILER));
    h.add(tr, 8);
    if (!h.digest(tr + 8)) {
        errno = ENOSYS;
        fail.note(jpath);
        return false;
    }
    if (!emit(tr, TRAILER, false) || !write_fully(jfd, buf.data(), static_cast<int64_t>(buf.size()), -1, false) ||
        !retry_fsync(jfd, false) || sync_dir_of(jpath) != 0) {
        fail.note(jpath);
        return false;
    }
    return true;
}

} // namespace

// ===========================================================================
// The write and the recovery
// ===========================================================================

// The journal's name beside the file fname leads to: a symbolic link is
// followed, so that the name the link is opened by finds it too.
std::string journal_path(const char* fname) {
    struct stat lst;
    if (::lstat(fname, &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (char* real = ::realpath(fname, nullptr)) {
            std::string p = std::string(real) + SUFFIX;
            std::free(real);
            return p;
        }
    }
    return std::string(fname) + SUFFIX;
}

namespace {

// Writes new content in place under a journal: steps 1..4 of the top of
// this file, with the rollback at once when a step after 1 fails.  data
// holds the new content from the position `from` on: every byte written
// lies there (the ranges, and the growth past the old end).
bool write_in_place(const char* fname, int fd, const Target& st, const uint8_t* data, int64_t from,
                    int64_t new_size, const std::vector<ByteRange>& ranges, std::string& failed,
                    bool* half_written) {
    Failure fail;
    if (half_written) *half_written = false;
    const int64_t old_size = st.size;
    // A device is never grown or cut: a write of another size is no write
    // of its content.
    if (st.device && new_size != old_size) {
        failed = fname;
        errno = new_size > old_size ? ENOSPC : EINVAL;
        return false;
    }

    // What goes to the file: the ranges, kept inside the new content, and
    // everything past the old end.
    std::vector<ByteRange> writes;
    for (const ByteRange& r : ranges) {
        int64_t first = std::max<int64_t>(r.pos, 0);
        int64_t end = std::min(r.pos + r.len, new_size);
        if (first < end) writes.push_back({first, end - first});
    }
    if (new_size > old_size) writes.push_back({old_size, new_size - old_size});
    writes = merged(writes);
    if (writes.empty() && new_size == old_size) return true;

    // 1. The journal, whole and flushed, before the file changes, checked
    // with the user's key (made on the first write).
    std::string jpath;
    Fd j(create_journal(fname, st, jpath, fail));
    if (j.fd < 0) {
        failed = fail.file;
        errno = fail.err;
        return false;
    }
    uint8_t key[KEY_SIZE];
    std::string key_path;
    if (!journal_key(key, true, key_path)) {
        int err = errno;
        retry_unlink(jpath.c_str(), true);
        failed = key_path;
        errno = err;
        return false;
    }
    struct Wipe {
        uint8_t* k;
        ~Wipe() { OPENSSL_cleanse(k, KEY_SIZE); }
    } wipe{key};
    Contents c;
    if (!fill_journal(j.fd, jpath, fname, fd, st, new_size, journal_pages(writes, old_size), key, c, fail)) {
        retry_unlink(jpath.c_str(), true);
        sync_dir_of(jpath);
        failed = fail.file;
        errno = fail.err;
        return false;
    }

    // 2. The new bytes, flushed.
    bool cut_made = false;
    int64_t done = 0;
    for (const ByteRange& w : writes) {
        if (!write_fully(fd, data + (w.pos - from), w.len, w.pos, false, &done)) {
            fail.note(fname);
            break;
        }
    }
    if (fail.err == 0 && !retry_fsync(fd, false)) fail.note(fname);
    // 3. The cut, last, flushed.
    if (fail.err == 0 && new_size < old_size) {
        if (!retry_ftruncate(fd, new_size, false)) {
            fail.note(fname);
        } else {
            cut_made = true;
            if (!retry_fsync(fd, false)) fail.note(fname);
        }
    }
    // 4. Commit.
    if (fail.err == 0) {
        if (!retry_unlink(jpath.c_str(), false)) fail.note(jpath);
        else if (sync_dir_of(jpath) != 0) fail.note(jpath);
    }
    if (fail.err == 0) return true;

    // 5. A failure the code saw: the old bytes go back at once.  Once the
    // cut is made the bytes it took off are gone (they are not journaled):
    // the file then holds the new content, as the next open would keep it,
    // and only the journal is removed.  A rollback that fails (a failing
    // disk) has still tried every range and the cut: it leaves the file
    // half-written and the journal for the next open, which restores it.
    if (cut_made || roll_back(fd, j.fd, c, st.device))
        remove_journal(jpath);
    else if (half_written)
        *half_written = true;
    failed = fail.file;
    errno = fail.err;
    return false;
}

} // namespace

// Writes new content into the regular file open as fd (read and write) in
// place, under a journal.  fname is the name the file was opened by (the
// journal's place); data holds the new content, new_size bytes; ranges are
// the parts of it to write (sorted, not overlapping, inside [0, new_size)),
// and the bytes from the file's old size on are written whether listed or
// not; a file longer than new_size is cut to it last.  True when the new
// content is on the disk and the journal is gone.  False with errno and
// `failed` naming the file of the failing call (fname or the journal): the
// file then holds its old content again, or, when even putting it back
// failed, the journal is left for the next open to roll the file back.  (A
// failure after the cut of a shorter file, in its flush or the commit,
// leaves the new content: the cut-off bytes are not journaled.)  progress()
// is told the number of new bytes written so far.  errno EBUSY: another
// process is writing the file (its journal is locked).  *half_written, when
// given, is set when the file holds neither content: the failure met a
// failing rollback too, and the journal kept restores it at the next open.
bool journal_write(const char* fname, int fd, const uint8_t* data, int64_t new_size,
                   const std::vector<ByteRange>& ranges, std::string& failed, bool* half_written) {
    Target st;
    if (!target_of(fd, st)) {
        failed = fname;
        return false;
    }
    return write_in_place(fname, fd, st, data, 0, new_size, ranges, failed, half_written);
}

// Appends n bytes to the regular file open as fd (read and write) under a
// journal of its old size: wholly appended or not at all.  The arguments,
// the result and the failures are those of journal_write.  An append is a
// write in place that only grows the file: its journal holds no old bytes,
// only the old size, to which a rollback cuts the file back.
bool journal_append(const char* fname, int fd, const uint8_t* tail, int64_t n, std::string& failed,
                    bool* half_written) {
    Target st;
    if (!target_of(fd, st)) {
        failed = fname;
        return false;
    }
    return write_in_place(fname, fd, st, tail, st.size, st.size + n, {}, failed, half_written);
}

// At the open of fname, before its bytes are read: looks for its journal
// beside it, then in the state directory under the file's identity, and
// acts on it as the values of JournalFound say.  A block device's journal
// is only in the state directory.  writable: the file may be changed;
// otherwise the old bytes go to *overlay and the disk is left alone.
// path: the journal's name.  *why, when given, says of an UNTRUSTED journal
// whose it is and why it is not applied ("(owner mallory) is not yours").
JournalFound journal_recover(const char* fname, bool writable, std::string& path, JournalOverlay* overlay,
                             std::string* why) {
    path = journal_path(fname);
    struct stat found_st;
    if (io.stat(fname, &found_st) != 0) return JournalFound::NONE;
    Target st;
    if (S_ISBLK(found_st.st_mode)) {
        // The device's size needs it open; one that cannot be opened is not
        // read either, and load says why.
        Fd dev(retry_open(fname, O_RDONLY | O_NOCTTY, 0, true));
        if (dev.fd < 0 || !target_of(dev.fd, st) || !st.device) return JournalFound::NONE;
    } else if (!target_from(-1, found_st, st)) {
        return JournalFound::NONE;
    }
    // A journal beside the file that is not this user's, or names another
    // file, may have sent this user's own journal to the state directory.
    JournalFound found = st.device ? JournalFound::NONE : recover_at(path, fname, st, writable, overlay, why);
    if (found != JournalFound::NONE && found != JournalFound::FOREIGN && found != JournalFound::UNTRUSTED) return found;
    int err = errno;
    std::string dir = state_dir(false);
    if (!dir.empty()) {
        std::string there = state_name(dir, st);
        std::string why_there;
        JournalFound in_state = recover_at(there, fname, st, writable, overlay, &why_there);
        // A state directory this user may not look into holds none of
        // this user's journals (another user's $XDG_STATE_HOME).
        if (in_state == JournalFound::FAILED && (errno == EACCES || errno == ENOTDIR)) in_state = JournalFound::NONE;
        if (in_state != JournalFound::NONE) {
            path = there;
            if (why) *why = why_there;
            return in_state;
        }
    }
    errno = err;
    return found;
}

// The module keeps no state between calls.
void journal_reset() {}

} // namespace mox
