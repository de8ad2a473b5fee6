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
//   header   "MOXJRNL\n", version, nonce, st_dev, st_ino (a block device:
//            st_rdev, 0), size before,
//            size after, record count, path length, the path (padded);
//   records  offset, length, the old bytes (padded): each written range
//            rounded out to 4 KiB pages, clipped to the old size, merged
//            where they touch, sorted, so that a torn sector write cannot
//            damage old bytes outside the journal;
//   trailer  the journal's total length, then a 64-bit checksum (xxh64) of
//            everything before it, seeded with the nonce.
// The bytes cut off by a shorter save are not journaled: the cut is the
// last step, so a file found at the "after" size has all its new bytes.
//
// What a crash leaves, and what the next open (journal_recover) does:
//
//   crash point                         on disk                   next open
//   during 1                            journal partial or none;  INVALID: removed,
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
// bytes back always goes to its end.  This module shows no message: it
// returns what happened, and the caller tells the user.
#include "mox.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace mox {

namespace {

constexpr char MAGIC[8] = {'M', 'O', 'X', 'J', 'R', 'N', 'L', '\n'};
constexpr uint64_t VERSION = 1;
constexpr int64_t PAGE = 4096;                 // the unit a torn write may damage
constexpr int64_t HEADER_FIXED = 9 * 8;        // magic and the eight numbers of the header
constexpr int64_t RECORD_HEAD = 16;            // offset, length
constexpr int64_t TRAILER = 16;                // total length, checksum
constexpr int64_t MAX_PATH_STORED = 1 << 16;   // a longer path in a header means damage
constexpr size_t BUF_SIZE = 1 << 16;           // the copy buffer of old bytes
const char* const SUFFIX = ".mox-journal";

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
// The checksum: xxh64 over a stream of bytes
// ===========================================================================

constexpr uint64_t P1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t P2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t P3 = 0x165667B19E3779F9ull;
constexpr uint64_t P4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t P5 = 0x27D4EB2F165667C5ull;

uint64_t rotl(uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }
uint64_t round64(uint64_t acc, uint64_t in) { return rotl(acc + in * P2, 31) * P1; }
uint64_t merge64(uint64_t h, uint64_t v) { return (h ^ round64(0, v)) * P1 + P4; }

// Takes bytes in any pieces; digest() gives the hash of all of them.  Four
// lanes over 32-byte stripes, so that it runs at memory speed.
class Hash64 {
  public:
    explicit Hash64(uint64_t seed)
        : seed_(seed), v_{seed + P1 + P2, seed + P2, seed, seed - P1} {}

    void add(const uint8_t* p, size_t n) {
        total_ += n;
        if (fill_ > 0) {
            size_t take = std::min(n, sizeof stripe_ - fill_);
            std::memcpy(stripe_ + fill_, p, take);
            fill_ += take;
            p += take;
            n -= take;
            if (fill_ < sizeof stripe_) return;
            lanes(stripe_);
            fill_ = 0;
        }
        for (; n >= 32; p += 32, n -= 32) lanes(p);
        std::memcpy(stripe_, p, n);
        fill_ = n;
    }

    uint64_t digest() const {
        uint64_t h;
        if (total_ >= 32) {
            h = rotl(v_[0], 1) + rotl(v_[1], 7) + rotl(v_[2], 12) + rotl(v_[3], 18);
            for (uint64_t v : v_) h = merge64(h, v);
        } else {
            h = seed_ + P5;
        }
        h += total_;
        const uint8_t* p = stripe_;
        size_t n = fill_;
        for (; n >= 8; p += 8, n -= 8) h = rotl(h ^ round64(0, get64(p)), 27) * P1 + P4;
        if (n >= 4) {
            uint64_t w = uint64_t{p[0]} | uint64_t{p[1]} << 8 | uint64_t{p[2]} << 16 | uint64_t{p[3]} << 24;
            h = rotl(h ^ (w * P1), 23) * P2 + P3;
            p += 4;
            n -= 4;
        }
        for (; n > 0; ++p, --n) h = rotl(h ^ (*p * P5), 11) * P1;
        h ^= h >> 33;
        h *= P2;
        h ^= h >> 29;
        h *= P3;
        h ^= h >> 32;
        return h;
    }

  private:
    void lanes(const uint8_t* p) {
        for (int i = 0; i < 4; ++i) v_[i] = round64(v_[i], get64(p + 8 * i));
    }
    uint64_t seed_;
    uint64_t v_[4];
    uint8_t stripe_[32]{};
    size_t fill_ = 0;
    uint64_t total_ = 0;
};

// A 64-bit value no earlier journal is likely to have used.
uint64_t make_nonce() {
    uint64_t n = 0;
    if (::getrandom(&n, sizeof n, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof n)) return n;
    static uint64_t counter = 0;
    auto t = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return round64(t ^ (static_cast<uint64_t>(getpid()) << 32), ++counter);
}

// ===========================================================================
// The system calls, retried after EINTR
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

int open_call(const char* path, int flags, int mode, bool finish) {
    int fd;
    do fd = io.open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && call_again(finish));
    return fd;
}

bool fsync_call(int fd, bool finish) {
    int r;
    do r = io.fsync(fd);
    while (r != 0 && call_again(finish));
    return r == 0;
}

bool ftruncate_call(int fd, int64_t size, bool finish) {
    int r;
    do r = io.ftruncate(fd, size);
    while (r != 0 && call_again(finish));
    return r == 0;
}

bool unlink_call(const std::string& path, bool finish) {
    int r;
    do r = io.unlink(path.c_str());
    while (r != 0 && call_again(finish));
    return r == 0;
}

bool flock_call(int fd, int op, bool finish) {
    int r;
    do r = io.flock(fd, op);
    while (r != 0 && call_again(finish));
    return r == 0;
}

// Reads n bytes at off, in calls of at most IO_PIECE bytes.  The end of the
// file before n bytes is a failure (EIO): the caller knew the size.
bool pread_all(int fd, uint8_t* p, int64_t n, int64_t off, bool finish) {
    while (n > 0) {
        long got = io.pread(fd, p, static_cast<unsigned long>(std::min<int64_t>(n, IO_PIECE)), off);
        if (got < 0) {
            if (call_again(finish)) continue;
            return false;
        }
        if (got == 0) {
            errno = EIO;
            return false;
        }
        p += got;
        n -= got;
        off += got;
    }
    return true;
}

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
    uint64_t nonce = 0;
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

// Parses and checks the journal open as fd (its whole length read once,
// the checksum over it).  1 whole, 0 not whole, -1 a read failed (errno).
int parse(int fd, Contents& c) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return -1;
    const int64_t size = st.st_size;
    if (size < HEADER_FIXED + TRAILER || size % 8 != 0) return 0;
    uint8_t head[HEADER_FIXED];
    if (!pread_all(fd, head, HEADER_FIXED, 0, true)) return -1;
    if (std::memcmp(head, MAGIC, sizeof MAGIC) != 0 || get64(head + 8) != VERSION) return 0;
    c.nonce = get64(head + 16);
    c.dev = get64(head + 24);
    c.ino = get64(head + 32);
    c.before = static_cast<int64_t>(get64(head + 40));
    c.after = static_cast<int64_t>(get64(head + 48));
    const uint64_t count = get64(head + 56);
    const uint64_t path_len = get64(head + 64);
    if (c.before < 0 || c.after < 0 || path_len > MAX_PATH_STORED) return 0;
    if (count > static_cast<uint64_t>(size / RECORD_HEAD)) return 0;

    Hash64 h(c.nonce);
    h.add(head, HEADER_FIXED);
    std::vector<uint8_t> buf(BUF_SIZE);
    // Hashes the n bytes at pos of the journal; false when they are not all there.
    auto hash_span = [&](int64_t pos, int64_t n) -> int {
        if (pos + n > size - TRAILER) return 0;
        while (n > 0) {
            int64_t piece = std::min<int64_t>(n, static_cast<int64_t>(buf.size()));
            if (!pread_all(fd, buf.data(), piece, pos, true)) return -1;
            h.add(buf.data(), static_cast<size_t>(piece));
            pos += piece;
            n -= piece;
        }
        return 1;
    };
    int64_t pos = HEADER_FIXED;
    int ok = hash_span(pos, pad8(static_cast<int64_t>(path_len)));
    if (ok <= 0) return ok;
    pos += pad8(static_cast<int64_t>(path_len));
    int64_t prev_end = 0;
    c.records.clear();
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t rh[RECORD_HEAD];
        if (pos + RECORD_HEAD > size - TRAILER) return 0;
        if (!pread_all(fd, rh, RECORD_HEAD, pos, true)) return -1;
        h.add(rh, RECORD_HEAD);
        Record r{static_cast<int64_t>(get64(rh)), static_cast<int64_t>(get64(rh + 8)), pos + RECORD_HEAD};
        if (r.pos < prev_end || r.len <= 0 || r.len > c.before || r.pos > c.before - r.len) return 0;
        ok = hash_span(r.at, pad8(r.len));
        if (ok <= 0) return ok;
        prev_end = r.pos + r.len;
        pos = r.at + pad8(r.len);
        c.records.push_back(r);
    }
    if (pos != size - TRAILER) return 0;
    uint8_t tr[TRAILER];
    if (!pread_all(fd, tr, TRAILER, pos, true)) return -1;
    h.add(tr, 8);
    if (static_cast<int64_t>(get64(tr)) != size || get64(tr + 8) != h.digest()) return 0;
    return 1;
}

// Puts the old bytes of the records back into the file open as file (read
// from the journal open as jfd), gives the file its old size again (a
// device keeps its size) and flushes it.  False with errno when a call
// failed.
bool roll_back(int file, int jfd, const Contents& c, bool device) {
    std::vector<uint8_t> buf(BUF_SIZE);
    for (const Record& r : c.records) {
        for (int64_t done = 0; done < r.len;) {
            int64_t piece = std::min<int64_t>(r.len - done, static_cast<int64_t>(buf.size()));
            if (!pread_all(jfd, buf.data(), piece, r.at + done, true)) return false;
            if (!write_fully(file, buf.data(), piece, r.pos + done, true)) return false;
            done += piece;
        }
    }
    if (!device) {
        struct stat st;
        if (io.fstat(file, &st) != 0) return false;
        if (st.st_size != c.before && !ftruncate_call(file, c.before, true)) return false;
    }
    return fsync_call(file, true);
}

// Removes the journal at path and flushes its directory.  A journal already
// gone counts as removed.  False with errno when the removal failed.
bool remove_journal(const std::string& path) {
    if (!unlink_call(path, true) && errno != ENOENT) return false;
    int err = errno;
    sync_dir_of(path);
    errno = err;
    return true;
}

// Whether the descriptor is the file that path names now (a journal may be
// removed, and another created, between an open and its lock).
bool still_named(int fd, const std::string& path) {
    struct stat a, b;
    return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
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

// Acts on the journal at path for the file fname (the target st) as
// journal_recover says; NONE when there is none at path.
JournalFound recover_at(const std::string& path, const char* fname, const Target& st, bool writable,
                        JournalOverlay* overlay) {
    Fd j;
    // A journal removed (and maybe made anew) between the open and the lock
    // is looked at again: the one of a committed write must not be applied.
    for (int attempt = 0;; ++attempt) {
        j.reset(open_call(path.c_str(), O_RDONLY, 0, true));
        // No journal can have a name too long for the file system.
        if (j.fd < 0) return errno == ENOENT || errno == ENAMETOOLONG ? JournalFound::NONE : JournalFound::FAILED;
        if (!flock_call(j.fd, LOCK_EX | LOCK_NB, true))
            return errno == EWOULDBLOCK ? JournalFound::BUSY : JournalFound::FAILED;
        if (still_named(j.fd, path)) break;
        if (attempt == 3) return JournalFound::NONE;
    }
    Contents c;
    int whole = parse(j.fd, c);
    if (whole < 0) return JournalFound::FAILED;
    if (whole == 0) return remove_journal(path) ? JournalFound::INVALID : JournalFound::FAILED;
    // The journal names this file when the identity matches and the size is
    // one the interrupted write could have left: an inode number used again
    // by a later file (the state directory's journals are named by it) or a
    // file changed since by another program is never written over.
    if (c.dev != st.dev || c.ino != st.ino || st.size < std::min(c.before, c.after) ||
        st.size > std::max(c.before, c.after))
        return JournalFound::FOREIGN;
    if (c.after < c.before && st.size == c.after)
        return remove_journal(path) ? JournalFound::ROLLED_FORWARD : JournalFound::FAILED;
    if (!writable) {
        if (overlay) {
            overlay->size = c.before;
            overlay->records.clear();
            for (const Record& r : c.records) {
                std::vector<uint8_t> old(static_cast<size_t>(r.len));
                if (!pread_all(j.fd, old.data(), r.len, r.at, true)) return JournalFound::FAILED;
                overlay->records.emplace_back(r.pos, std::move(old));
            }
        }
        return JournalFound::OVERLAY;
    }
    // A device that is mounted or claimed is not written under its user
    // (O_EXCL: EBUSY).
    Fd file(open_call(fname, O_RDWR | (st.device ? O_EXCL : 0), 0, true));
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
        int fd = open_call(place.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600, false);
        if (fd >= 0) {
            Fd j(fd);
            if (!flock_call(fd, LOCK_EX, false)) {
                fail.note(place);
                int err = errno;
                unlink_call(place, true);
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
            switch (recover_at(place, fname, st, true, nullptr)) {
            case JournalFound::NONE:
            case JournalFound::ROLLED_BACK:
            case JournalFound::ROLLED_FORWARD:
            case JournalFound::INVALID:
                continue;
            case JournalFound::FOREIGN:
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
                  int64_t new_size, const std::vector<ByteRange>& pages, Contents& c, Failure& fail) {
    c.nonce = make_nonce();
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
    Hash64 h(c.nonce);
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
    put64(head + 16, c.nonce);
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
            if (!pread_all(fd, old.data(), piece, p.pos + done, false)) {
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
    put64(tr + 8, h.digest());
    if (!emit(tr, TRAILER, false) || !write_fully(jfd, buf.data(), static_cast<int64_t>(buf.size()), -1, false) ||
        !fsync_call(jfd, false) || sync_dir_of(jpath) != 0) {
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
                    int64_t new_size, const std::vector<ByteRange>& ranges, std::string& failed) {
    Failure fail;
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

    // 1. The journal, whole and flushed, before the file changes.
    std::string jpath;
    Fd j(create_journal(fname, st, jpath, fail));
    if (j.fd < 0) {
        failed = fail.file;
        errno = fail.err;
        return false;
    }
    Contents c;
    if (!fill_journal(j.fd, jpath, fname, fd, st, new_size, journal_pages(writes, old_size), c, fail)) {
        unlink_call(jpath, true);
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
    if (fail.err == 0 && !fsync_call(fd, false)) fail.note(fname);
    // 3. The cut, last, flushed.
    if (fail.err == 0 && new_size < old_size) {
        if (!ftruncate_call(fd, new_size, false)) {
            fail.note(fname);
        } else {
            cut_made = true;
            if (!fsync_call(fd, false)) fail.note(fname);
        }
    }
    // 4. Commit.
    if (fail.err == 0) {
        if (!unlink_call(jpath, false)) fail.note(jpath);
        else if (sync_dir_of(jpath) != 0) fail.note(jpath);
    }
    if (fail.err == 0) return true;

    // 5. A failure the code saw: the old bytes go back at once.  Once the
    // cut is made the bytes it took off are gone (they are not journaled):
    // the file then holds the new content, as the next open would keep it,
    // and only the journal is removed.  A rollback that fails leaves the
    // journal for the next open.
    if (cut_made || roll_back(fd, j.fd, c, st.device)) remove_journal(jpath);
    failed = fail.file;
    errno = fail.err;
    return false;
}

} // namespace

bool journal_write(const char* fname, int fd, const uint8_t* data, int64_t new_size,
                   const std::vector<ByteRange>& ranges, std::string& failed) {
    Target st;
    if (!target_of(fd, st)) {
        failed = fname;
        return false;
    }
    return write_in_place(fname, fd, st, data, 0, new_size, ranges, failed);
}

// An append is a write in place that only grows the file: its journal holds
// no old bytes, only the old size, to which a rollback cuts the file back.
bool journal_append(const char* fname, int fd, const uint8_t* tail, int64_t n, std::string& failed) {
    Target st;
    if (!target_of(fd, st)) {
        failed = fname;
        return false;
    }
    return write_in_place(fname, fd, st, tail, st.size, st.size + n, {}, failed);
}

// Looks for the journal of fname beside it, then in the state directory
// under the file's identity, and acts on it (the table of JournalFound).
// A block device's journal is only in the state directory.
JournalFound journal_recover(const char* fname, bool writable, std::string& path, JournalOverlay* overlay) {
    path = journal_path(fname);
    struct stat found_st;
    if (io.stat(fname, &found_st) != 0) return JournalFound::NONE;
    Target st;
    if (S_ISBLK(found_st.st_mode)) {
        // The device's size needs it open; one that cannot be opened is not
        // read either, and load says why.
        Fd dev(open_call(fname, O_RDONLY | O_NOCTTY, 0, true));
        if (dev.fd < 0 || !target_of(dev.fd, st) || !st.device) return JournalFound::NONE;
    } else if (!target_from(-1, found_st, st)) {
        return JournalFound::NONE;
    }
    JournalFound found = st.device ? JournalFound::NONE : recover_at(path, fname, st, writable, overlay);
    if (found != JournalFound::NONE && found != JournalFound::FOREIGN) return found;
    int err = errno;
    std::string dir = state_dir(false);
    if (!dir.empty()) {
        std::string there = state_name(dir, st);
        JournalFound in_state = recover_at(there, fname, st, writable, overlay);
        // A state directory this user may not look into holds none of
        // this user's journals (another user's $XDG_STATE_HOME).
        if (in_state == JournalFound::FAILED && (errno == EACCES || errno == ENOTDIR)) in_state = JournalFound::NONE;
        if (in_state != JournalFound::NONE) {
            path = there;
            return in_state;
        }
    }
    errno = err;
    return found;
}

// The module keeps no state between calls.
void journal_reset() {}

} // namespace mox
