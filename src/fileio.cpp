// fileio.cpp - FILEIO: loading, saving and appending whole files.
//
// load replaces the buffer with a file, addfile appends one, save writes a
// range of the buffer to a file.  load reports what it read and the
// messages to show (LoadReport): the cursor and the screen are its
// callers' (COMM's open_file), as they are for addfile (the read command)
// and for what watch_file notices (the key loop).  Every system call goes
// through the `io` table (tests fail or stop any one of them), in calls of
// at most IO_PIECE bytes.  The rule for every write: on any failure at any instant (an
// error, a full disk, a kill, a power cut) the file on the disk is wholly
// its old content or wholly the new one, the message names the file and
// the cause, and the buffer keeps its changes.  A file the write made and
// could not remove again (a temporary file, a failed new file) is named in
// its message, which is then an error even when the write succeeded.  A
// write that read pages of the buffer as zeros because another program cut
// the mapped buffer's file meanwhile fails, with the bytes it wrote kept
// and the count of those zeros in its message.  The write paths:
//
//   - Replacing an existing regular file goes through a new file: a
//     temporary file beside it gets the bytes, the extended attributes and
//     the ACL of the old file, its owner and group, then its mode (last: a
//     write clears set-ID bits), is flushed and renamed over the old file,
//     and the directory is flushed.  A rename is atomic: readers see the
//     old file or the new one.
//   - The buffer's own file, unchanged on the disk, is written back in
//     place under the journal when the pages that changed are a small part
//     of it (cheaper_in_place): a one-byte change of a large file costs a
//     few flushes, not a rewrite.
//   - Where a new file would lose what the user relies on (the file has
//     several hard links, which would keep the old bytes; an owner, a group,
//     an attribute or a mode that the new file cannot be given), or the
//     directory takes no new file, the file is written in place under the
//     rollback journal (journal.cpp): old bytes first, then the new ones,
//     and only the ranges that changed when it is the buffer's own file.
//     When no journal can be written either, the save is refused: there is
//     no unsafe write left to fall back to.
//   - A new file is created (never over one that appeared meanwhile),
//     written and flushed with its directory; one that fails part way is
//     removed again.
//   - An append is flushed; one that fails is cut back to the old length.
//   - A block device the buffer was read from is written back whole in
//     place under the journal (kept in the state directory): only the
//     changed ranges, never through a new file, a rename, a cut or growth,
//     and the device opened exclusively (O_EXCL), so that one that is
//     mounted or claimed by another program is refused.
//   - Any other target that is not a regular file (a pipe, a character
//     device, a socket, another block device, a range or an append to one)
//     is refused before anything opens it: an open of a pipe without a
//     reader would wait for ever.
//
// A block device is read as a large file is: mapped (its size from the
// device, since its status says 0), read only when it cannot be opened for
// writing.  Its size is fixed: the commands that would change the size of
// the buffer ask refuse_size_change() first.
//
// load also acts on what an interrupted write left behind: a journal is
// rolled back (or forward) before the bytes are read, and temporary files
// of a process that no longer runs (a save's beside the file, a recovery
// file's beside its name or in the home directory) are reported and
// removed by the next successful write.  It remembers the file's identity
// (ondisk.cpp), so that a write over a file another program changed
// meanwhile is refused without the force mark.
//
// A blocking call cut short by SIGHUP or SIGTERM is not taken up again: the
// write fails and is cleaned up, and the next key wait writes the recovery
// file and ends the program.
#include "mox.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace mox {

namespace {

constexpr int32_t LOAD_MARGIN = 100;    // free room after the bytes of a loaded file
constexpr int32_t EMPTY_BUFFER = 1000;  // buffer size when no file was read

// The file status record shared by load, save and addfile.
struct FileStatus {
    enum Kind { NONE, DIRECTORY, REGULAR, DEVICE, OTHER } kind = NONE;  // DEVICE: a block device
    int64_t size = 0;
    struct stat st {};
};
FileStatus fstatus;

// The block device the buffer was read from (set by load): the buffer's
// size is fixed, and only a write of all of it back onto that device goes
// to a device.  The change door holds it: it refuses the changes of size.
DeviceBuffer& device = fixed_device;

// Temporary files an interrupted write of the buffer's file left behind:
// reported by load, removed by the next successful write of the file.
std::vector<std::string> stale_files;

// A file the write under way made and could not remove again (its
// temporary file, or a new file that failed): named in the write's
// message, with the reason of the removal's failure.
struct Leftover {
    std::string path;   // empty: none
    int err = 0;        // errno of the failed removal
    bool told = false;  // a message named it
};
Leftover leftover;

// Queries the status of fname into fstatus; false when it does not exist
// (or cannot be examined).
bool query_status(const char* fname) {
    fstatus.kind = FileStatus::NONE;
    struct stat st;
    if (io.stat(fname, &st) != 0) return false;
    if (S_ISDIR(st.st_mode))
        fstatus.kind = FileStatus::DIRECTORY;
    else if (S_ISREG(st.st_mode))
        fstatus.kind = FileStatus::REGULAR;
    else if (S_ISBLK(st.st_mode))
        fstatus.kind = FileStatus::DEVICE;
    else
        fstatus.kind = FileStatus::OTHER;
    fstatus.size = st.st_size;
    fstatus.st = st;
    return true;
}

// Set when the interrupt key stopped the last read_into or read_to_end.
bool read_stopped = false;

// After each INTR_BYTES read: whether the interrupt key stops the reading.
bool stop_reading(int64_t& next_look, int64_t got_all) {
    if (got_all < next_look) return false;
    next_look = got_all + INTR_BYTES;
    return read_stopped = intr_requested();
}

// Reads `size` bytes into the file buffer at `end`, in calls of at most
// IO_PIECE bytes, adding each count to `end`; stops early at the end of the
// file.  False after a failed read (errno tells why), or when the interrupt
// key stopped it (read_stopped).
bool read_into(int fd, int64_t size, pos_t& end) {
    read_stopped = false;
    pos_t want = static_cast<pos_t>(size);
    pos_t piece = std::min(want, IO_PIECE);
    pos_t got_all = 0;
    int64_t next_look = INTR_BYTES;
    while (got_all < want) {
        long got = retry_read(fd, mem + end, static_cast<unsigned long>(std::min(piece, want - got_all)));
        if (got < 0) return false;
        if (got == 0) break;
        end += static_cast<pos_t>(got);
        got_all += static_cast<pos_t>(got);
        progress(got_all);
        if (got_all < want && stop_reading(next_look, got_all)) return false;
    }
    return true;
}

// The load's read: the fresh buffer fills from `filesize` on.
bool read_into_buffer(int fd, int64_t size) { return read_into(fd, size, filesize); }

// Reads a file whose size the system does not tell (the files of /proc and
// /sys say 0) to its end, growing the buffer as the bytes come.  False
// after a failed read or when the buffer cannot grow (errno tells why).
bool read_to_end(int fd) {
    read_stopped = false;
    int64_t next_look = INTR_BYTES;
    for (;;) {
        if (filesize == memsize) {
            if (memsize > WHOLE_LOAD_MAX / 2 - IO_PIECE) {
                errno = EFBIG;
                return false;
            }
            if (!buf_grow(memsize + IO_PIECE)) return false;
        }
        long got = retry_read(fd, mem + filesize, static_cast<unsigned long>(std::min(IO_PIECE, memsize - filesize)));
        if (got < 0) return false;
        if (got == 0) return true;
        filesize += static_cast<pos_t>(got);
        if (stop_reading(next_look, filesize)) return false;
    }
}

// Writes n bytes at the file position (write_fully), counting them for
// the progress notice.  False after a failure, with errno set.
bool write_all(int fd, const uint8_t* data, pos_t n) {
    int64_t done = 0;
    return write_fully(fd, data, n, -1, false, &done);
}

// Closes fd, keeping errno of the failure that is being reported.
void close_quietly(int fd) {
    int err = errno;
    io.close(fd);
    errno = err;
}

// Removes a file that the write made, keeping errno; one that cannot be
// removed is recorded as the write's leftover.
void remove_quietly(const std::string& path) {
    int err = errno;
    if (io.unlink(path.c_str()) != 0 && errno != ENOENT) leftover = Leftover{path, errno, false};
    errno = err;
}

// Whether the block device open as fd is set read only (a read-only disk,
// a loop device attached read only): the system may still open it for
// writing and refuse the writes only.  False when it cannot tell.
bool device_read_only(int fd) {
    int ro = 0;
    return ::ioctl(fd, BLKROGET, &ro) == 0 && ro != 0;
}

std::string not_regular_message(const char* fname) {
    char buf[300];
    std::snprintf(buf, sizeof buf, "\"%.250s\" Not a regular file", fname);
    return buf;
}

void not_regular(const char* fname) { emsg(not_regular_message(fname).c_str()); }

// The text sysemsg would show for fname and errno.
std::string system_message(const char* fname) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s: %s", fname, std::strerror(errno));
    return buf;
}

// The part of a write's message that names its leftover (empty when
// none): "; "LEFT" left over - it could not be removed: why".
std::string leftover_text() {
    if (leftover.path.empty()) return "";
    leftover.told = true;
    char buf[400];
    std::snprintf(buf, sizeof buf, "; \"%.200s\" left over@- it could not be removed: %s",
                  name_text(leftover.path.c_str()).c_str(), std::strerror(leftover.err));
    return buf;
}

// The error of a failed write: "NAME: reason", with "- nothing written"
// for a new file (gone again), or with the leftover named when a file the
// write made could not be removed.
void write_failed(const char* fname, bool new_file = false) {
    if (leftover.path.empty() && !new_file) {
        sysemsg(fname);
        return;
    }
    const int err = errno;
    const std::string left = leftover_text();
    char buf[700];
    std::snprintf(buf, sizeof buf, "%.200s: %s%s", name_text(fname).c_str(), std::strerror(err),
                  !left.empty() ? left.c_str() : "@- nothing written");
    emsg(buf);
}

// The file a name leads to: a symbolic link is followed (the file it points
// to is written and the link stays).  The name itself when it is no link or
// leads nowhere.
std::string resolved(const char* fname) {
    struct stat lst;
    if (::lstat(fname, &lst) != 0 || !S_ISLNK(lst.st_mode)) return fname;
    char* real = ::realpath(fname, nullptr);
    if (!real) return fname;
    std::string r = real;
    std::free(real);
    return r;
}

// ---------------------------------------------------------------------------
// Extended attributes and ACLs
// ---------------------------------------------------------------------------

// The names of fd's extended attributes; false when they cannot be listed
// (a file system without attributes has none: true, empty).
bool list_attrs(int fd, std::vector<std::string>& names) {
    names.clear();
    std::vector<char> buf(1024);
    for (;;) {
        ssize_t n = ::flistxattr(fd, buf.data(), buf.size());
        if (n >= 0) {
            for (ssize_t i = 0; i < n;) {
                std::string a(buf.data() + i);
                i += static_cast<ssize_t>(a.size()) + 1;
                if (!a.empty()) names.push_back(a);
            }
            return true;
        }
        if (errno == ENOTSUP) return true;
        if (errno != ERANGE || buf.size() > (1u << 20)) return false;
        buf.resize(buf.size() * 4);
    }
}

// The value of one attribute; false when it cannot be read.
bool get_attr(int fd, const std::string& attr, std::vector<char>& value) {
    value.resize(256);
    for (;;) {
        ssize_t n = ::fgetxattr(fd, attr.c_str(), value.data(), value.size());
        if (n >= 0) {
            value.resize(static_cast<size_t>(n));
            return true;
        }
        if (errno != ERANGE || value.size() > (1u << 20)) return false;
        value.resize(value.size() * 4);
    }
}

// Gives the new file fd the extended attributes of the old file `from`,
// the access ACL among them (system.posix_acl_access), and takes away the
// ones the new file got by itself: a directory's default ACL would
// otherwise let others read a file its owner kept private.  False when one
// cannot be copied or removed: the caller then writes in place.
bool copy_attributes(const std::string& from, int fd) {
    int old = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (old < 0) return false;
    std::vector<std::string> theirs, mine;
    bool ok = list_attrs(old, theirs) && list_attrs(fd, mine);
    std::vector<char> want, have;
    for (size_t i = 0; ok && i < mine.size(); ++i) {
        if (std::find(theirs.begin(), theirs.end(), mine[i]) != theirs.end()) continue;
        if (io.fremovexattr(fd, mine[i].c_str()) != 0 && errno != ENODATA) ok = false;
    }
    for (size_t i = 0; ok && i < theirs.size(); ++i) {
        if (!get_attr(old, theirs[i], want)) {
            ok = false;
            break;
        }
        if (get_attr(fd, theirs[i], have) && have == want) continue;
        if (io.fsetxattr(fd, theirs[i].c_str(), want.data(), want.size()) != 0) ok = false;
    }
    ::close(old);
    return ok;
}

// ---------------------------------------------------------------------------
// The write paths
// ---------------------------------------------------------------------------

// A name for a temporary file beside target (".NAME.moxPID.N") that does
// not exist yet; the file is created (O_EXCL) with the given permissions
// (those of a replace give others nothing until the old file's are set).
// -1 when none could be created.
int create_temp(const std::string& target, std::string& tmp, int mode = 0600) {
    static unsigned counter = 0;
    std::string::size_type slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".mox%ld.%u", static_cast<long>(getpid()), ++counter);
        tmp = dir + "." + base + suffix;
        int fd = retry_open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    int err = errno;
    tmp.clear();
    errno = err;
    return -1;
}


// Tells why a write in place under the journal failed: the file of the
// failing call; or, when putting the old bytes back failed too (a failing
// disk), that the file is half-written and that opening it again restores
// it from the journal that was kept.
void journal_failure(const char* fname, const std::string& target, const std::string& failed, bool half) {
    if (!half) {
        write_failed(failed == target ? fname : failed.c_str());
        return;
    }
    std::snprintf(string, sizeof string, "\"%.150s\" is half-written: %s@- opening it again restores it",
                  name_text(fname).c_str(), std::strerror(errno));
    emsg(string);
}

// Appends the bytes to fname under a journal of its old size, so that the
// file gets all of them or none, whatever fails when: a failure the code
// sees cuts the file back at once, a crash leaves the journal for the next
// open to do so.
bool write_appending(const char* fname, const uint8_t* data, pos_t n) {
    const std::string target = resolved(fname);
    int fd = retry_open(target.c_str(), O_RDWR | O_NOCTTY, 0);
    if (fd < 0) {
        sysemsg(fname);
        return false;
    }
    std::string failed;
    bool half = false;
    if (!journal_append(target.c_str(), fd, data, n, failed, &half)) {
        close_quietly(fd);
        journal_failure(fname, target, failed, half);
        return false;
    }
    if (io.close(fd) != 0) {
        // The bytes are on the disk (flushed); a failed close loses nothing.
    }
    return true;
}

// Writes a file that does not exist yet: through a temporary file beside it
// (made as the file itself would be, mode 0666 less the umask) that gets
// the name only when it is complete and flushed, never over a file that
// appeared meanwhile; then the directory is flushed.  So the file is there
// whole or not at all.  Where no temporary file can be made (a name too
// long for it) and for a dangling symbolic link (the file it points to is
// created, as the write command always did), the file is created directly.
// A failure removes what was made.
bool write_new(const char* fname, const uint8_t* data, pos_t n) {
    struct stat lst;
    const bool link = ::lstat(fname, &lst) == 0 && S_ISLNK(lst.st_mode);
    std::string tmp;
    int fd = link ? -1 : create_temp(fname, tmp, 0666);
    if (fd < 0 && !link && errno != ENAMETOOLONG) {
        sysemsg(fname);
        return false;
    }
    const bool direct = fd < 0;
    if (direct) fd = retry_open(fname, O_WRONLY | O_CREAT | O_NOCTTY | (link ? O_TRUNC : O_EXCL), 0666);
    if (fd < 0) {
        sysemsg(fname);
        return false;
    }
    const std::string made = direct ? resolved(fname) : tmp;
    bool named = direct;
    bool ok = write_all(fd, data, n) && retry_fsync(fd);
    if (!ok) close_quietly(fd);
    if (ok && io.close(fd) != 0) ok = false;
    if (ok && !direct) {
        bool kept = false;
        named = ok = rename_noreplace(tmp.c_str(), fname, &kept) == 0;
        if (kept) leftover = Leftover{tmp, errno, false};
    }
    if (ok && sync_dir_of(named && !direct ? fname : made) != 0) ok = false;
    if (!ok) {
        remove_quietly(named && !direct ? std::string(fname) : made);
        write_failed(fname, true);
    }
    return ok;
}

// Writes the new content of the existing regular file `target` in place,
// under the journal.  own_file: it is the buffer's own file, written whole,
// so that only the changed ranges need writing while it is unchanged on the
// disk.  Set-ID bits that the write cleared are given back.
bool write_journaled(const char* fname, const std::string& target, const uint8_t* data, pos_t n,
                     bool own_file) {
    int fd = retry_open(target.c_str(), O_RDWR | O_NOCTTY, 0);
    if (fd < 0) {
        write_failed(fname);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close_quietly(fd);
        not_regular(fname);
        return false;
    }
    // A mapped buffer shows the pages of its file that it did not change:
    // anything but the whole buffer written over that file in place would
    // change (or cut away) bytes the buffer still shows from it.
    if (buf_mapped() && disk_is(st) && !own_file) {
        io.close(fd);
        std::snprintf(string, sizeof string, "\"%.150s\" is mapped by the buffer@- only the whole buffer can be written over it",
                      fname);
        emsg(string);
        return false;
    }
    std::vector<ByteRange> ranges;
    if (own_file && disk_unchanged(st))
        ranges = changed_ranges(n);
    else if (n > 0)
        ranges.push_back({0, n});
    std::string failed;
    bool half = false;
    bool ok = journal_write(target.c_str(), fd, data, n, ranges, failed, &half);
    if (ok) {
        struct stat after;
        if (::fstat(fd, &after) == 0 && (after.st_mode & 07777) != (st.st_mode & 07777))
            io.fchmod(fd, st.st_mode & 07777);
        if (io.close(fd) != 0) {
            // The bytes are on the disk (flushed); a failed close loses nothing.
        }
        return true;
    }
    close_quietly(fd);
    journal_failure(fname, target, failed, half);
    return false;
}

// Writes the whole buffer (n bytes) back onto the block device it was read
// from, in place under the journal: only the ranges that changed, never a
// new file, a rename, a cut or growth.  The device is opened exclusively, so
// that one mounted or claimed by another program is refused (EBUSY) before
// anything is written; one that now has another size is refused too.  A
// mapped buffer shows the device's own bytes wherever it did not change
// them, so its changed ranges are all that differs; a buffer read whole is
// written whole when the device changed since.
bool write_device(const char* fname, const uint8_t* data, pos_t n) {
    const std::string target = resolved(fname);
    int fd = retry_open(target.c_str(), O_RDWR | O_EXCL | O_NOCTTY, 0);
    if (fd < 0) {
        sysemsg(fname);
        return false;
    }
    struct stat st {};
    if (io.fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != device.rdev) {
        close_quietly(fd);
        not_regular(fname);
        return false;
    }
    // A device set read only would take the journal and refuse the writes
    // (and their rollback): it is refused first.
    const bool read_only = device_read_only(fd);
    int64_t size = -1;
    if (read_only || io.blkgetsize(fd, &size) != 0) {
        if (read_only) errno = EROFS;
        close_quietly(fd);
        sysemsg(fname);
        return false;
    }
    if (size != n) {
        io.close(fd);
        emsg("File changed on disk since it was read - use e! to read it again");
        return false;
    }
    std::vector<ByteRange> ranges;
    if (buf_mapped() || disk_unchanged(st))
        ranges = changed_ranges(n);
    else if (n > 0)
        ranges.push_back({0, n});
    std::string failed;
    bool half = false;
    if (!journal_write(target.c_str(), fd, data, n, ranges, failed, &half)) {
        close_quietly(fd);
        journal_failure(fname, target, failed, half);
        return false;
    }
    if (io.close(fd) != 0) {
        // The bytes are on the device (flushed); a failed close loses nothing.
    }
    return true;
}

// Whether a failure to create the temporary file means only that the
// directory takes no new file there (the file itself may still be written
// in place), rather than a failure any write would meet.
bool no_new_file_here(int err) {
    return err == EACCES || err == EPERM || err == EROFS || err == ENAMETOOLONG || err == EEXIST;
}

// Whether writing the buffer back in place, under the journal, costs less
// than writing all of it to a new file: for the buffer's own file,
// unchanged on the disk since it was read, when the pages that changed and
// the bytes past the old end together are less than half the file (each
// changed page is written twice, to the journal and to the file).  A cut at the end
// costs nothing.  A one-byte change of a large file then costs a few
// flushes instead of a rewrite.
bool cheaper_in_place(const struct stat& st, pos_t n, bool own_file) {
    constexpr pos_t PAGE = 4096;
    if (!own_file || !disk_unchanged(st) || n <= 0) return false;
    const pos_t old = static_cast<pos_t>(st.st_size);
    // A buffer without changes is written through a new file as always.
    if (n == old && changed_ranges(n).empty()) return false;
    pos_t cost = n > old ? n - old : 0;
    for (const ByteRange& r : changed_ranges(std::min(old, n))) {
        const pos_t first = r.pos / PAGE * PAGE, end = (r.pos + r.len + PAGE - 1) / PAGE * PAGE;
        cost += end - first;
        if (2 * cost >= n) return false;
    }
    return 2 * cost < n;
}

// Replace mode onto an existing regular file (see the top of the file for
// the choice between a new file and a write in place).
bool write_replacing(const char* fname, const uint8_t* data, pos_t n, bool own_file) {
    const std::string target = resolved(fname);
    struct stat st;
    if (::stat(target.c_str(), &st) != 0) return write_new(fname, data, n);

    // A file the user may not write is refused as the open for writing
    // refuses it, not replaced behind its back through the directory.
    int probe = retry_open(target.c_str(), O_WRONLY | O_NOCTTY, 0);
    if (probe < 0) {
        sysemsg(fname);
        return false;
    }
    io.close(probe);

    if (st.st_nlink > 1 || cheaper_in_place(st, n, own_file))
        return write_journaled(fname, target, data, n, own_file);
    std::string tmp;
    int fd = create_temp(target, tmp);
    if (fd < 0) {
        if (no_new_file_here(errno)) return write_journaled(fname, target, data, n, own_file);
        sysemsg(fname);
        return false;
    }
    // What a new file cannot be given sends the bytes in place after all.
    auto in_place = [&] {
        io.close(fd);
        remove_quietly(tmp);
        return write_journaled(fname, target, data, n, own_file);
    };
    struct stat mine {};
    ::fstat(fd, &mine);
    if ((mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) && io.fchown(fd, st.st_uid, st.st_gid) != 0)
        return in_place();
    if (!write_all(fd, data, n)) {
        close_quietly(fd);
        remove_quietly(tmp);
        write_failed(fname);
        return false;
    }
    if (!copy_attributes(target, fd)) return in_place();
    // The mode last: a write by a process without the right clears the
    // set-user-ID and set-group-ID bits, and so may a change of owner.
    if (io.fchmod(fd, st.st_mode & 07777) != 0) return in_place();
    if (!retry_fsync(fd)) {
        close_quietly(fd);
        remove_quietly(tmp);
        write_failed(fname);
        return false;
    }
    if (io.close(fd) != 0 || io.rename(tmp.c_str(), target.c_str()) != 0) {
        remove_quietly(tmp);
        write_failed(fname);
        return false;
    }
    // The new name must reach the disk before the write counts as done.
    if (sync_dir_of(target) != 0) {
        sysemsg(fname);
        return false;
    }
    return true;
}

// A form of the temporary files' names: the head, a process id, a
// character, a number.
struct TempForm {
    std::string head;   // the name up to the process id
    char after_pid;     // the character between the process id and the number
};

// The last part of a path.
std::string last_part(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Adds to found the files of dir named in form f whose process no longer
// runs; a directory and form looked at before (seen) is passed over.
void scan_stale(const std::string& dir, const TempForm& f, std::vector<std::string>& seen,
                std::vector<std::string>& found) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return;
    const std::string key = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "/" + f.head;
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) return;
    seen.push_back(key);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> here;
    while (dirent* e = ::readdir(d)) {
        const std::string entry = e->d_name;
        if (entry.compare(0, f.head.size(), f.head) != 0) continue;
        const char* p = entry.c_str() + f.head.size();
        char* end = nullptr;
        long pid = std::strtol(p, &end, 10);
        if (end == p || *end != f.after_pid || pid <= 0 || end[1] < '0' || end[1] > '9') continue;
        if (pid == getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        here.push_back(dir == "." ? entry : dir + (dir == "/" ? "" : "/") + entry);
    }
    ::closedir(d);
    std::sort(here.begin(), here.end());
    found.insert(found.end(), here.begin(), here.end());
}

// The temporary files that writes of the file fname leave while they run
// and whose process no longer runs.  A recovery file's "NAME.save.tmpPID-N"
// goes beside the name the buffer had (fname; target, the name with links
// followed, when it was opened by that), else to the home directory under
// the name's last part; a block device's goes only there.  A save's
// ".NAME.moxPID.N" goes beside target.  The recovery files come first: they
// may hold changes that were never written.
std::vector<std::string> find_stale_files(const char* fname, const std::string& target, bool on_device) {
    std::vector<std::string> found, seen;
    std::vector<std::string> names{fname};
    if (target != fname) names.push_back(target);
    std::string home;
    if (const char* h = std::getenv("HOME")) home = h;
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    for (const std::string& n : names) {
        const TempForm recovery{last_part(n) + ".save.tmp", '-'};
        if (!on_device) scan_stale(dir_of(n), recovery, seen, found);
        if (!home.empty()) scan_stale(home, recovery, seen, found);
    }
    if (!on_device) scan_stale(dir_of(target), TempForm{"." + last_part(target) + ".mox", '.'}, seen, found);
    return found;
}

// What load says about a journal it found; empty when nothing.  May make
// the buffer read-only (another writer, or an overlay shown).
std::string journal_notice(JournalFound found, const char* fname, const std::string& jpath,
                           const std::string& why) {
    char buf[600];
    switch (found) {
    case JournalFound::ROLLED_BACK:
        std::snprintf(buf, sizeof buf, "\"%.200s\" rolled back@- a write had not finished", fname);
        return buf;
    case JournalFound::ROLLED_FORWARD:
        std::snprintf(buf, sizeof buf, "\"%.200s\" an unfinished write was completed", fname);
        return buf;
    case JournalFound::INVALID:
        std::snprintf(buf, sizeof buf, "\"%.200s\" an incomplete journal was removed@- the file was not changed",
                      fname);
        return buf;
    case JournalFound::FOREIGN:
        std::snprintf(buf, sizeof buf, "\"%.200s\" names another file@- left alone", jpath.c_str());
        return buf;
    case JournalFound::UNTRUSTED:
        std::snprintf(buf, sizeof buf, "\"%.200s\" %.200s@- left alone", name_text(jpath.c_str()).c_str(),
                      why.c_str());
        return buf;
    case JournalFound::BUSY:
        std::snprintf(buf, sizeof buf, "\"%.200s\" is being written by another process@- read only", fname);
        return buf;
    case JournalFound::OVERLAY:
        std::snprintf(buf, sizeof buf,
                      "\"%.200s\" has an unfinished write@- shown as before it; open it writable to roll it back",
                      fname);
        return buf;
    case JournalFound::FAILED:
        if (errno == EINTR)
            std::snprintf(buf, sizeof buf, "\"%.200s\" the check of its journal was interrupted@- read only", fname);
        else
            std::snprintf(buf, sizeof buf, "\"%.200s\" could not be rolled back: %s@- read only", fname,
                          std::strerror(errno));
        return buf;
    case JournalFound::NONE:
        break;
    }
    return "";
}

void set_readonly() {
    params[P_READONLY].value = 1;
    params[P_READONLY].flags |= OPT_CHANGED;
}

// Puts the old bytes of an unfinished write into the freshly read buffer:
// the file as it was before the write.  A record past the old size, or an
// old size the buffer cannot hold, leaves the bytes as read.  The bytes put
// back differ from the disk: they count as changed, so that a later write
// in place (w! of a file that was read only) writes them too.
void apply_overlay(const JournalOverlay& o) {
    if (o.size < 0 || o.size > memsize) return;
    if (o.size > filesize) std::memset(mem + filesize, 0, static_cast<size_t>(o.size - filesize));
    filesize = static_cast<pos_t>(o.size);
    for (const auto& r : o.records) {
        if (r.first < 0 || r.first >= filesize) continue;
        const int64_t k = std::min<int64_t>(static_cast<int64_t>(r.second.size()), filesize - r.first);
        std::memcpy(mem + r.first, r.second.data(), static_cast<size_t>(k));
        mark_changed(r.first, k);
    }
}

} // namespace

// A file is being loaded: every mark is unset (the selection's too), the
// undo record and the history are emptied, and no motion is remembered.
void clear_marks() {
    for (pos_t& m : markbuf) m = NOPOS;
    sel_forget_marks();
    change_record_forget();
    hist_clear();
    last_motion = 0;
}

namespace {

// The work of a load, in its phases; the members are the facts one phase
// leaves for the next.
struct Loading {
    const char* fname;
    LoadReport r;
    int outcome = 0;          // filemode to be: 0 loaded, 1 new file, 2 directory, -1 failed
    int fd = -1;              // the open file while it is read
    std::string notice;       // what a journal of an interrupted write told, shown last
    bool notice_is_error = false;
    JournalOverlay overlay;   // the old bytes a journal holds, laid over the file read
    JournalFound found = JournalFound::NONE;
    // A failure is shown once the caller has put the cursor on the new
    // buffer: a long message waits for Return, and an interrupt there must
    // not leave the old file's page and size behind.
    std::string failure;
    struct stat opened {};    // the open file's status
    bool mapped = false;      // the buffer maps the file
    bool on_device = false;   // the file is a block device
    bool stopped = false;     // the interrupt key stopped the reading

    void open_and_recover();
    void map_or_make_room();
    void read_in();
    void announce();
};

// What the name is (none, missing, a directory, no regular file or device),
// whether it may be written, its journal acted on, and the file opened.
void Loading::open_and_recover() {
    if (!fname) {
        outcome = 1;
    } else if (!query_status(fname)) {
        // Only a name that does not exist is a new file; a file that cannot
        // be examined (no search permission on its directory, a component
        // that is not a directory, a loop of links) is not, and a write
        // under that name without a question would be a surprise.
        if (errno == ENOENT) {
            outcome = 1;
        } else {
            failure = system_message(fname);
            outcome = -1;
        }
    } else if (fstatus.kind == FileStatus::DIRECTORY) {
        outcome = 2;
    } else if (fstatus.kind != FileStatus::REGULAR && fstatus.kind != FileStatus::DEVICE) {
        // Character devices and pipes are not read: they may never end or
        // block.
        failure = not_regular_message(fname);
        outcome = -1;
    } else {
        const std::string target = resolved(fname);
        bool writable = io.access(fname, W_OK) == 0 && (geteuid() != 0 || (fstatus.st.st_mode & 0222) != 0);
        // A device may refuse writing whatever its permission bits say (a
        // read-only disk or loop device): an open for writing tells, and
        // the device's read-only flag, since the system may open a device
        // for writing that takes no write.
        if (writable && fstatus.kind == FileStatus::DEVICE) {
            int probe = retry_open(fname, O_WRONLY | O_NOCTTY, 0);
            writable = probe >= 0 && !device_read_only(probe);
            if (probe >= 0) io.close(probe);
        }
        if (!writable) set_readonly();
        std::string jpath, why;
        int jerr;
        {
            // The interrupt key stops the check of a long journal; the file
            // then opens read only, its journal kept.
            IntrRoute route;
            found = journal_recover(target.c_str(), writable && !params[P_READONLY].value, jpath, &overlay, &why);
            jerr = errno;
        }
        errno = jerr;
        // The journal beside the file is named as the user named the file.
        if (jpath == journal_path(target.c_str())) jpath = std::string(fname) + ".mox-journal";
        notice = journal_notice(found, fname, jpath, why);
        if (found == JournalFound::FOREIGN) stale_files.push_back(jpath);
        notice_is_error = found != JournalFound::ROLLED_FORWARD && found != JournalFound::NONE;
        if (found == JournalFound::BUSY || found == JournalFound::OVERLAY || found == JournalFound::FAILED)
            set_readonly();
        if ((found == JournalFound::ROLLED_BACK || found == JournalFound::ROLLED_FORWARD) && !query_status(fname))
            fstatus.size = 0;
        if ((fd = retry_open(fname, O_RDONLY | O_NOCTTY, 0)) < 0) {
            failure = system_message(fname);
            outcome = -1;
        } else {
            outcome = 0;
            std::vector<std::string> temps =
                find_stale_files(fname, target, fstatus.kind == FileStatus::DEVICE);
            stale_files.insert(stale_files.end(), temps.begin(), temps.end());
        }
    }
}

// The buffer for the file: its mapping, else heap room for its bytes
// (an empty buffer when nothing is read).
void Loading::map_or_make_room() {
    // A large file is mapped (its pages are read when first shown); a small
    // one, or one the system will not map, is read whole, up to
    // WHOLE_LOAD_MAX.  The size the open descriptor has is the size mapped
    // and remembered.  A block device, whatever its size, is mapped as a
    // large file is; its size is the device's.
    if (outcome == 0 && io.fstat(fd, &opened) == 0) {
        fstatus.size = opened.st_size;
        on_device = S_ISBLK(opened.st_mode);
        if (on_device && io.blkgetsize(fd, &fstatus.size) != 0) {
            failure = system_message(fname);
            outcome = -1;
            io.close(fd);
            fd = -1;
            fstatus.size = 0;
        }
        if (outcome == 0 && (fstatus.size > MAP_THRESHOLD || (on_device && fstatus.size > 0)))
            mapped = buf_map(fd, fstatus.size, static_cast<pos_t>(fstatus.size) + LOAD_MARGIN);
        if (outcome == 0 && !mapped && fstatus.size > WHOLE_LOAD_MAX - LOAD_MARGIN) {
            if (errno != ENOMEM) errno = EFBIG;
            failure = system_message(fname);
            outcome = -1;
            io.close(fd);
            fd = -1;
        }
    }
    const pos_t room = outcome == 0 ? static_cast<pos_t>(fstatus.size) + LOAD_MARGIN : EMPTY_BUFFER;
    if (!mapped && !buf_heap(room)) {
        if (fd >= 0) io.close(fd);
        // The editor cannot go on without a buffer: it leaves with status 1,
        // the message on standard error (a line of its own in batch use).
        gotoxy(1, msg_row());
        if (batch_mode())
            batch_error("Out of memory");
        else
            out_stderr("\n\nOut of memory\n");
        throw ExitRequest{1};
    }
}

// The bytes into the buffer (a mapped file's are there already), the
// journal's old bytes laid over them, and the file remembered as read.
void Loading::read_in() {
    if (outcome == 0) {
        // The interrupt key stops the reading: the buffer is then empty and
        // counts as not read, as after a failed read, so that no part of
        // the file can be written back over the whole.
        IntrRoute route;
        ProgressTask task("Reading", fstatus.size);
        // A file of size 0 may still have bytes (the files of /proc): it is
        // read to its end, and such a buffer is not written back.  A device
        // of size 0 has none.
        const bool unsized = fstatus.size == 0 && !on_device;
        if (mapped) {
            filesize = static_cast<pos_t>(fstatus.size);
            if (found == JournalFound::OVERLAY) apply_overlay(overlay);
            disk_remember(fname, opened);
        } else if (!(unsized ? read_to_end(fd) : read_into_buffer(fd, fstatus.size))) {
            stopped = read_stopped;
            if (!stopped) failure = system_message(fname);
            outcome = -1;
        } else {
            struct stat st;
            if (unsized && filesize > 0) set_readonly();
            if (io.fstat(fd, &st) == 0 && !(unsized && filesize > 0)) disk_remember(fname, st);
            if (found == JournalFound::OVERLAY) apply_overlay(overlay);
        }
        io.close(fd);
    }
}

// The notes of the load, in the order they are shown: a failure, the
// file's line, then what an interrupted write left behind.
void Loading::announce() {
    if (fname && outcome >= 0 && outcome <= 2) {
        // The name is cut to what the message line holds beside the
        // position display, so that the file opens on its data rows.
        char tail[80];
        if (outcome == 0)
            std::snprintf(tail, sizeof tail, "%s%lu bytes", params[P_READONLY].value ? "[Read only] " : "",
                          static_cast<unsigned long>(filesize));
        else
            std::snprintf(tail, sizeof tail, "%s", outcome == 1 ? "[New File]" : "Directory");
        const std::string shown = fit_name(fname, static_cast<int>(std::strlen(tail)) + 3);
        std::snprintf(string, sizeof string, "\"%s\" %s", shown.c_str(), tail);
        r.notes.push_back({string, false});
    }
    // What an interrupted write left behind is said last, so that it stays
    // on the message line.
    if (!notice.empty()) {
        r.notes.push_back({notice, notice_is_error});
    } else if (!stale_files.empty() && outcome == 0) {
        // The first is named, the others counted.
        char buf[400];
        const std::string first = name_text(stale_files.front().c_str());
        if (stale_files.size() == 1)
            std::snprintf(buf, sizeof buf, "\"%.200s\" left by an interrupted write@- removed at the next write",
                          first.c_str());
        else
            std::snprintf(buf, sizeof buf,
                          "\"%.200s\" and %zu more left by interrupted writes@- removed at the next write",
                          first.c_str(), stale_files.size() - 1);
        r.notes.push_back({buf, true});
    }
}

} // namespace

// Replaces the file buffer with the contents of fname (absent: an empty
// buffer).  Sets filemode: 0 loaded, 1 new file, 2 directory, -1 failed.
// A file the user may not write turns the readonly option on, as does one
// without any write permission bit for root, and a file the system gives
// no size for (the files of /proc).  A journal left by an interrupted
// write is acted on first.  Only a lack of memory for the new buffer ends
// the program (the old buffer is gone by then).  Returns the new filesize
// and the messages to show; the cursor and the screen are the caller's.
LoadReport load(const char* fname) {
    // The old bytes are gone from here on: a message that waits for a key
    // below (and whatever ends the program there) sees an empty buffer.
    filesize = 0;
    maxpos = 0;
    fstatus.size = 0;
    stale_files.clear();
    device = DeviceBuffer{};
    disk_forget();
    changes_clear();
    Loading l;
    l.fname = fname;
    l.open_and_recover();
    l.map_or_make_room();
    clear_marks();
    l.read_in();
    if (l.outcome != 0) filesize = 0;
    if (l.outcome == 0 && l.on_device) device = DeviceBuffer{true, l.opened.st_rdev, fname};
    filemode = l.outcome;
    maxpos = filesize;
    l.r.size = filesize;
    l.r.stopped = l.stopped;
    if (!l.failure.empty()) l.r.notes.push_back({l.failure, true});
    l.announce();
    return l.r;
}

namespace {

// After the whole buffer was written to its file fname: a mapped buffer is
// mapped anew over the file as it is now (a rename left the old file's
// bytes mapped, and pages copied for changes equal the file now), so the
// old file's space and the copies go back to the system.  Any failure
// leaves the mapping as it was, which still shows the same bytes.
// (The calls are not the I/O seam's: they are no part of the write, and
// their failure is not one to report.)
void follow_file(const char* fname) {
    if (!buf_mapped() || buffer_on_device()) return;
    int fd = ::open(fname, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && disk_unchanged(st) && st.st_size == filesize) buf_follow(fd);
    ::close(fd);
}

} // namespace

// Asked at every pass of the key loop: for a mapped buffer, pages lost
// because another program cut the file, or else a change of the file on
// the disk by another program (once, until the buffer is read or written
// whole again).  The key loop draws the page again, since it may show new
// bytes, and then shows the notice returned; empty when there is none.
std::string watch_file() {
    if (!buf_mapped()) return "";
    int64_t at;
    char tail[80];
    if (buf_lost_take(&at)) {
        disk_change_told();
        std::snprintf(tail, sizeof tail, "unreadable at %0*llX@- shown as 00", addr_width() - 2,
                      static_cast<unsigned long long>(at));
    } else if (disk_change_news(has_name ? name.c_str() : nullptr)) {
        std::snprintf(tail, sizeof tail, "changed on disk@by another program");
    } else {
        return "";
    }
    // The name is cut so that the notice fits beside the position display
    // and does not wait for a key.
    const std::string shown = fit_name(has_name ? name.c_str() : "", static_cast<int>(std::strlen(tail)) + 3);
    char buf[300];
    std::snprintf(buf, sizeof buf, "\"%s\" %s", shown.c_str(), tail);
    return buf;
}

// Whether fname names a directory (through a link too): then "NAME" Is a
// directory is shown and true returned.  It is the one check of a write's
// target.
bool refuse_directory(const char* fname) {
    struct stat st;
    if (::stat(fname, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    std::snprintf(string, sizeof string, "\"%s\" Is a directory", name_text(fname).c_str());
    emsg(string);
    return true;
}

// Writes the bytes first..last (inclusive) to fname, replacing it
// (SAVE_REPLACE: created when missing) or appending to it (SAVE_APPEND: the
// file must exist).  Returns 1 when written, else 0; 0 also when pages of a
// mapped buffer's file were lost while the write read them (they went out
// as zeros, and the file is named as incomplete).  The buffer counts as
// unmodified only when the whole of it went to its own file: a range, an
// append or another file leaves the changes unsaved, so that quit still
// refuses to throw them away.  The range is kept inside the file's bytes.
int save(const char* fname, pos_t first, pos_t last, int mode) {
    if (!fname) {
        emsg("No file|No current filename");
        return 0;
    }
    if (refuse_directory(fname)) return 0;
    bool exists = query_status(fname);
    const char* prefix = exists ? "" : "[New file] ";
    if (first < 0) first = 0;
    if (last > filesize - 1) last = filesize - 1;
    pos_t count = last >= first ? last - first + 1 : 0;
    const uint8_t* data = mem ? mem + first : nullptr;
    // The buffer's own file, written whole: what is on the disk then equals
    // the buffer.
    const bool whole = first == 0 && count == filesize && mode == SAVE_REPLACE;
    // A device takes only the whole buffer read from it.
    const bool own_device =
        exists && fstatus.kind == FileStatus::DEVICE && device.on && fstatus.st.st_rdev == device.rdev && whole;
    if (exists && fstatus.kind != FileStatus::REGULAR && !own_device) {
        not_regular(fname);
        return 0;
    }
    const bool to_own = (exists && disk_is(fstatus.st)) || (has_name && name == fname);
    const bool own_file = whole && to_own;

    bool ok;
    leftover = Leftover{};
    buf_watch_zeros(first, count);
    {
        ProgressTask task("Writing", count);
        if (own_device)
            ok = write_device(fname, data, count);
        else if (mode == SAVE_APPEND)
            ok = write_appending(fname, data, count);
        else if (exists)
            ok = write_replacing(fname, data, count, own_file);
        else
            ok = write_new(fname, data, count);
    }
    const int64_t zeros = buf_watched_zeros();
    if (ok && zeros > 0) {
        // Another program cut the mapped buffer's file while the write read
        // it: the bytes written stay, but the file is no copy of the buffer
        // as it was, and the write fails.  This message tells of the lost
        // pages and of the change on the disk, in place of the key loop's,
        // also of the pages the page shown loses now (drawn first).
        ok = false;
        repaint();
        buf_lost_take(nullptr);
        disk_change_told();
        char buf[400];
        std::snprintf(buf, sizeof buf,
                      "\"%.200s\" incomplete: %lld bytes read as 00@- another program cut the buffer's file",
                      name_text(fname).c_str(), static_cast<long long>(zeros));
        emsg(buf);
    }
    if (!ok) {
        // A write in place that failed put the old bytes back: the file is
        // as it was, whatever its time of change says now, and that change
        // is no other program's.
        struct stat st;
        if (to_own && exists && disk_unchanged(fstatus.st) && io.stat(fname, &st) == 0 && disk_is(st) &&
            st.st_size == fstatus.st.st_size)
            disk_remember(has_name ? name.c_str() : fname, st);
        // A leftover that the failure's message did not name gets its own.
        if (!leftover.path.empty() && !leftover.told) {
            std::snprintf(string, sizeof string, "\"%.150s\" left over@- it could not be removed: %s",
                          name_text(leftover.path.c_str()).c_str(), std::strerror(leftover.err));
            emsg(string);
        }
        return 0;
    }

    if (own_file) {
        struct stat st;
        changes_clear();
        if (io.stat(fname, &st) == 0) disk_remember(has_name ? name.c_str() : fname, st);
        follow_file(fname);
        // What an interrupted write left behind goes now that the file is whole.
        for (const std::string& f : stale_files) io.unlink(f.c_str());
        stale_files.clear();
        hist_saved();  // undoing back to these bytes makes the buffer unmodified again
        edits = 0;
    } else if (to_own) {
        // A range or an append went to the buffer's own file: the file now
        // differs from the buffer everywhere, as far as a later write knows,
        // and this write is not another writer's change.
        struct stat st;
        mark_changed(0, filesize);
        hist_unsaved();  // no step of the history holds the file's bytes now (call after the mark)
        if (io.stat(fname, &st) == 0) disk_remember(has_name ? name.c_str() : fname, st);
    }
    if (!leftover.path.empty()) {
        // The write is done, and says so, but a file it made stays (its
        // temporary file, maybe a whole copy): an error, so that it is
        // not missed.
        char buf[700];
        std::snprintf(buf, sizeof buf, "\"%.200s\" %s%lu bytes%s", name_text(fname).c_str(), prefix,
                      static_cast<unsigned long>(count), leftover_text().c_str());
        emsg(buf);
        return 1;
    }
    std::snprintf(string, sizeof string, "\"%s\" %s%lu@bytes", name_text(fname).c_str(), prefix,
                  static_cast<unsigned long>(count));
    msg(string);
    return 1;
}

// Appends the bytes of fname after the last byte of the buffer (the caller
// puts the cursor on the first of them); undo takes them off again.
// Returns 0 when appended, 1 otherwise (the buffer then holds what it held
// before).
int addfile(const char* fname) {
    if (refuse_size_change()) return 1;
    if (!fname) {
        emsg("No file|No current filename");
        return 1;
    }
    if (!query_status(fname)) {
        sysemsg(fname);
        return 1;
    }
    if (fstatus.kind == FileStatus::DIRECTORY) {
        errno = EISDIR;
        sysemsg(fname);
        return 1;
    }
    if (fstatus.kind != FileStatus::REGULAR) {
        not_regular(fname);
        return 1;
    }
    // Heap memory holds up to WHOLE_LOAD_MAX; a mapping grows into its room.
    if (fstatus.size > (buf_mapped() ? MAXPOS : WHOLE_LOAD_MAX) - memsize) {
        errno = EFBIG;
        sysemsg(fname);
        return 1;
    }
    if (!guard_change(filesize, static_cast<pos_t>(fstatus.size), 0)) return 1;
    int fd = retry_open(fname, O_RDONLY | O_NOCTTY, 0);
    if (fd < 0) {
        sysemsg(fname);
        return 1;
    }
    pos_t oldsize = filesize;
    if (!change_grow(static_cast<pos_t>(fstatus.size))) {
        io.close(fd);
        return 1;
    }
    // The bytes go into the room past the end; the change door appends
    // them once they are all read.
    buf_prepare_write(filesize, static_cast<pos_t>(fstatus.size));
    bool read_ok;
    pos_t end = filesize;
    {
        // The interrupt key stops the reading: the buffer is left as it was.
        IntrRoute route;
        ProgressTask task("Reading", fstatus.size);
        read_ok = read_into(fd, fstatus.size, end);
    }
    if (!read_ok && read_stopped) {
        io.close(fd);
        interrupted();
    }
    if (!read_ok) {
        // The bytes read so far are dropped: no undo record covers them.
        sysemsg(fname);
        filemode = -1;
        io.close(fd);
        return 1;
    }
    change_appended(end - oldsize);
    io.close(fd);
    return 0;
}

bool buffer_on_device() { return device.on; }

namespace {

// A buffer not current: its file's status and the stale files of its name.
struct FileSlot {
    FileStatus fstatus;
    std::vector<std::string> stale_files;
};

} // namespace

// The file's status and stale files change places with the slot's (the
// device is the change door's, which swaps it).
void fileio_swap(SlotPart& s) {
    FileSlot& f = s.as<FileSlot>();
    std::swap(fstatus, f.fstatus);
    std::swap(stale_files, f.stale_files);
}

void fileio_reset() {
    fstatus = FileStatus{};
    stale_files.clear();
    device = DeviceBuffer{};
}

} // namespace mox
