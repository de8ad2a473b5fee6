// Tests of loading, saving and appending files on real temporary files:
// outcomes, messages and buffer sizes, the transfer pieces, ranges and the
// two save modes, and failures forced through the file I/O seam.  A failed
// replace must leave the old file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "con_mem.h"
#include "fault_seam.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

// The request sizes of a transfer of n bytes in pieces of `piece`.
std::vector<unsigned long> pieces_of(long n, long piece = IO_PIECE) {
    // The last request is whatever remains, so 200000 bytes in pieces of 65536 give three full
    // requests and one of 3392. A count of zero gives an empty list, which stands for a transfer
    // that asks for nothing.
    std::vector<unsigned long> v;
    for (; n > 0; n -= piece) v.push_back(static_cast<unsigned long>(std::min<long>(n, piece)));
    return v;
}

// Follows symbolic links, so a link's path describes its target. The test that needs the link
// itself calls lstat instead.
struct stat stat_of(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
}

// Extending with ftruncate sets the size without writing any data, so a file of 1.5 or 2 GiB is
// made at once. The function returns void because the ASSERT macros need that, and a failed one
// leaves just this helper while the calling test runs on.
void make_sparse(const std::string& path, off_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    ::close(fd);
}

// File offset under the cursor: the page's first byte, plus Anzahl bytes for each row above the
// cursor's, plus the place within the row. With rows of 16 bytes, a page at 16, row 1 and xpos()
// of 3 give 16 + 16 + 3 = 35.
pos_t cursor_byte() { return pagepos + y * Anzahl + xpos(); }

// Fault injection through the io table.
std::vector<unsigned long> reads, writes;
// Shared by failing_read and failing_write: the number of calls that still go through before the
// failures begin. It is a global that keeps counting down, so each test sets it again before it
// installs one of the two.
int calls_before_failure = 0;
int failure_errno = 0;
// Compared as plain text with the path handed to open, so it must be spelled exactly as the test
// passes the name.
std::string refused_name;

// Notes the size asked for, not the size returned, so the list shows how the caller splits a
// transfer. An extra read to look for the end of the file would show up as one more entry.
long recording_read(int fd, void* b, unsigned long n) {
    reads.push_back(n);
    return ::read(fd, b, n);
}
long recording_write(int fd, const void* b, unsigned long n) {
    writes.push_back(n);
    return ::write(fd, b, n);
}
long failing_read(int fd, void* b, unsigned long n) {
    // The counter is compared before it is lowered. Set to 1, the first call sees 1 and goes
    // through, the second sees 0 and fails, and later calls see negative values and fail too.
    if (calls_before_failure-- <= 0) {
        errno = failure_errno;
        return -1;
    }
    return ::read(fd, b, n);
}
long failing_write(int fd, const void* b, unsigned long n) {
    if (calls_before_failure-- <= 0) {
        errno = failure_errno;
        return -1;
    }
    return ::write(fd, b, n);
}
// Returns zero without touching errno. A caller that looped until all bytes were gone would never
// end, and one that built its message from errno would report a stale error, so save has to turn
// this into a failure itself.
long empty_write(int, const void*, unsigned long) { return 0; }
int failing_fsync(int) {
    errno = EIO;
    return -1;
}
int failing_rename(const char*, const char*) {
    errno = EIO;
    return -1;
}
int no_write_access(const char*, int) {
    errno = EACCES;
    return -1;
}
// Refuses reading refused_name.
int refusing_read_open(const char* p, int flags, int mode) {
    // O_RDONLY is zero on Linux and cannot be tested as a bit, so the access mode is masked out
    // and compared as a whole.
    if ((flags & O_ACCMODE) == O_RDONLY && refused_name == p) {
        errno = EACCES;
        return -1;
    }
    return ::open(p, flags, mode);
}
// Refuses writing refused_name.
int refusing_write_open(const char* p, int flags, int mode) {
    // Catches both write-only and read-write opens, while the same name can still be opened for
    // reading.
    if ((flags & O_ACCMODE) != O_RDONLY && refused_name == p) {
        errno = EACCES;
        return -1;
    }
    return ::open(p, flags, mode);
}
// Refuses creating new files (the temporary file of a replace).
// A directory that takes no new file: creations in the working directory
// fail (the state directory, named by an absolute path, still takes one).
int refusing_create_open(const char* p, int flags, int mode) {
    // Opens of files that already exist still pass, which leaves save a way to write its target in
    // place.
    if (seam::exclusive_here(p, flags)) {
        errno = EACCES;
        return -1;
    }
    return ::open(p, flags, mode);
}

} // namespace

// ---------------------------------------------------------------------------
// load
// ---------------------------------------------------------------------------

TEST(DosioLoad, OutcomesWithoutAReadableFile) {
    // A null setup means nothing has to be prepared. The setups are plain function pointers, so
    // their lambdas capture nothing and get the Mox as an argument. The expected filemode is 1 for
    // no name or a new file, 2 for a directory and -1 where the file was refused.
    struct Case {
        const char* what;
        const char* fname;
        void (*setup)(Mox&);
        const char* message;
        int mode;
    } cases[] = {
        {"no name", nullptr, nullptr, "", 1},
        {"missing", "nofile", nullptr, "\"nofile\" [New File]", 1},
        {"directory", "d", [](Mox&) { mkdir("d", 0755); }, "\"d\" Directory", 2},
        {"device", "/dev/null", nullptr, "\"/dev/null\" Not a regular file", -1},
        {"pipe", "p", [](Mox&) { mkfifo("p", 0644); }, "\"p\" Not a regular file", -1},
        {"open refused", "u",
         [](Mox& m) {
             m.file("u", "secret");
             refused_name = "u";
             io.open = refusing_read_open;
         },
         "u: Permission denied", -1},
    };
    for (const Case& c : cases) {
        Mox m;
        m.file("start", some_bytes(40));
        m.start({"start"});
        // The page and the cursor are moved off their starting places first. Otherwise the zeros
        // checked below would hold even if open_file reset nothing.
        pagepos = 16;
        y = 1;
        x = AnzAdd + 6;
        if (c.setup) c.setup(m);
        // The case without a name expects an empty message line, so text left there by the start
        // must be gone before the call.
        clearstr();
        EXPECT_EQ(open_file(c.fname), 0) << c.what;
        EXPECT_EQ(m.msgline(), c.message) << c.what;
        EXPECT_EQ(filemode, c.mode) << c.what;
        // Without file contents the buffer gets a fixed 1000 bytes. A file that is read gets its
        // own size plus 100, as 105 for five bytes.
        EXPECT_EQ(memsize, 1000) << c.what;
        ASSERT_NE(mem, nullptr) << c.what;
        EXPECT_EQ(filesize, 0) << c.what;
        EXPECT_EQ(maxpos, 0) << c.what;
        EXPECT_EQ(pagepos, 0) << c.what;
        EXPECT_EQ(y, 0) << c.what;
        EXPECT_EQ(x, AnzAdd) << c.what;
        EXPECT_EQ(loc, 0) << c.what;
    }
}

// load only reports: the messages come back in the order to show them, and
// the cursor, the page and the screen are left to the caller (open_file).
TEST(DosioLoad, ReportsWhatItReadAndLeavesTheScreenAlone) {
    struct Case {
        const char* what;
        const char* fname;
        pos_t size;
        std::vector<std::pair<std::string, bool>> notes;  // text, error
    } cases[] = {
        {"no name", nullptr, 0, {}},
        {"a file", "five", 5, {{"\"five\" 5 bytes", false}}},
        {"a new file", "nofile", 0, {{"\"nofile\" [New File]", false}}},
        {"not a regular file", "/dev/null", 0, {{"\"/dev/null\" Not a regular file", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mox m;
        m.file("start", some_bytes(40));
        m.file("five", "12345");
        m.start({"start"});
        pagepos = 16;
        y = 1;
        x = AnzAdd + 6;
        // Taken after the start and before the load, so any drawing done by load itself makes the
        // two screens differ.
        const std::string before = m.screen();
        const LoadReport r = load(c.fname);
        EXPECT_EQ(r.size, c.size);
        EXPECT_EQ(filesize, c.size);
        EXPECT_EQ(maxpos, c.size);
        EXPECT_FALSE(r.stopped);
        std::vector<std::pair<std::string, bool>> notes;
        // The notes are copied into pairs so that texts, error marks and order are compared in one
        // step, and a missing or surplus note fails as well.
        for (const LoadNote& n : r.notes) notes.emplace_back(n.text, n.error);
        EXPECT_EQ(notes, c.notes);
        EXPECT_EQ(m.screen(), before) << "nothing drawn";
        // The same three values that open_file sets back to the start must survive a bare load.
        EXPECT_EQ(pagepos, 16);
        EXPECT_EQ(y, 1);
        EXPECT_EQ(x, AnzAdd + 6);
    }
}

TEST(DosioLoad, RegularFilesAndTheirMessages) {
    Mox m;
    m.file("five", "12345");
    m.file("empty", "");
    m.start({});
    EXPECT_EQ(open_file("five"), 5);
    EXPECT_EQ(m.msgline(), "\"five\" 5 bytes");
    EXPECT_EQ(m.bytes(), "12345");
    EXPECT_EQ(memsize, 105);
    EXPECT_EQ(filemode, 0);
    EXPECT_EQ(params[P_READONLY].value, 0);

    // Opening again in the same session replaces the buffer. An empty file that exists is an
    // ordinary file with filemode 0, unlike a missing one, which gives 1.
    EXPECT_EQ(open_file("empty"), 0);
    EXPECT_EQ(m.msgline(), "\"empty\" 0 bytes");
    EXPECT_EQ(memsize, 100);
    EXPECT_EQ(filemode, 0);
}

TEST(DosioLoad, AFileThatMayNotBeWrittenTurnsReadonlyOnForGood) {
    Mox m;
    m.file("ro", "abc");
    m.file("rw", "defg");
    m.start({});
    // The answer is forced through the seam because a test run as root would be granted write
    // access whatever the permission bits say.
    io.access = no_write_access;
    open_file("ro");
    EXPECT_EQ(m.msgline(), "\"ro\" [Read only] 3 bytes");
    EXPECT_EQ(params[P_READONLY].value, 1);
    EXPECT_TRUE(params[P_READONLY].flags & OPT_CHANGED);
    // From here the real access call answers again and would allow writing \"rw\", so the mark in
    // the next message comes from the option that the first file turned on.
    io_default();
    open_file("rw");
    EXPECT_EQ(m.msgline(), "\"rw\" [Read only] 4 bytes") << "load never clears readonly";
    EXPECT_EQ(params[P_READONLY].value, 1);
}

TEST(DosioLoad, LargeFileIsReadInPieces) {
    if (mox::MAP_THRESHOLD == 0) GTEST_SKIP() << "every file is mapped: a mapped file is not read";
    Mox m;
    std::string data = some_bytes(200000);
    m.file("big", data);
    m.start({});
    // The list is a global and may still hold the sizes recorded by another test.
    reads.clear();
    io.read = recording_read;
    EXPECT_EQ(open_file("big"), 200000);
    EXPECT_EQ(m.msgline(), "\"big\" 200000 bytes");
    EXPECT_EQ(memsize, 200100);
    EXPECT_EQ(m.bytes(), data);
    EXPECT_EQ(reads, pieces_of(200000));
#ifndef MOX_SMALL_SIZES
    // Spelled out so that a mistake shared by pieces_of and the loader cannot hide: 3 * 65534 =
    // 196602, which leaves 3398.
    EXPECT_EQ(reads, (std::vector<unsigned long>{65534, 65534, 65534, 3398}));
#endif
}

TEST(DosioLoad, ReadFailurePartWayLeavesAnEmptyBuffer) {
    if (mox::MAP_THRESHOLD == 0) GTEST_SKIP() << "every file is mapped: a mapped file is not read: no read can fail part way";
    Mox m;
    // Enough for three requests. The first succeeds and the second fails, so part of the file has
    // already been read when the error comes.
    const int32_t n = 2 * IO_PIECE + 10;
    m.file("f", some_bytes(static_cast<size_t>(n)));
    m.start({});
    calls_before_failure = 1;
    failure_errno = EIO;
    io.read = failing_read;
    EXPECT_EQ(open_file("f"), 0);
    EXPECT_EQ(m.msgline(), "f: Input/output error");
    EXPECT_EQ(filemode, -1);
    EXPECT_EQ(filesize, 0);
    EXPECT_EQ(maxpos, 0);
    // The buffer made for the whole file stays, but filesize and maxpos are zero, so none of the
    // bytes read count as contents.
    EXPECT_EQ(memsize, n + 100);
}

#ifndef UNDER_ASAN
// No memory for the new buffer ends the program with status 1 and the
// message on standard error (in a child with its address space limited).
TEST(DosioLoad, NoMemoryForTheBufferEndsTheProgram) {
    Mox m;
    m.file("small", "abc");
    // Larger than the child's 1 GiB address space but below 2 GiB, so it is the allocation that
    // fails and not a check of the file's size.
    make_sparse("huge", off_t{1536} * 1024 * 1024);
    m.start({"small"});
    // The child inherits the captured output through the fork and compares it as a whole, so text
    // from the start must be dropped before that.
    memcon::out().clear();
    memcon::err().clear();
    // The lowered limit cannot be taken back by an ordinary process once the hard limit drops, and
    // would starve later tests in any case, so it is confined to a child. The child leaves by
    // _exit, which skips destructors and the test framework's own exit work.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        struct rlimit rl;
        getrlimit(RLIMIT_AS, &rl);
        rl.rlim_cur = 1024ul * 1024 * 1024;
        if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(10);
        try {
            load("huge");
        } catch (const ExitRequest& e) {
            if (e.status != 1) _exit(11);
            if (memcon::err() != "\n\nOut of memory\n" || !memcon::out().empty()) _exit(12);
            // The old buffer is already given up when the new one is refused, so the pointer and
            // the size must both say that there is none.
            if (mem != nullptr || memsize != 0) _exit(13);
            _exit(0);
        }
        // Reached when load returns normally instead of asking for the program's end.
        _exit(14);
    }
    int ws = 0;
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    ASSERT_TRUE(WIFEXITED(ws));
    EXPECT_EQ(WEXITSTATUS(ws), 0) << "the child's check that failed (10 + step)";
}
#endif

// ---------------------------------------------------------------------------
// save
// ---------------------------------------------------------------------------

TEST(DosioSave, RangeToANewFile) {
    Mox m;
    std::string data = some_bytes(40);
    m.file("src", data);
    m.start({"src"});
    // Marks the buffer as modified, so that a save which wrongly cleared the mark would be seen.
    edits = CHG_OVERWRITE;
    // Both ends of the range are included: 16 to 31 is 31 - 16 + 1 = 16 bytes.
    EXPECT_EQ(save("part", 16, 31, SAVE_REPLACE), 1);
    EXPECT_EQ(m.msgline(), "\"part\" [New file] 16 bytes");
    EXPECT_EQ(m.read("part"), data.substr(16, 16));
    EXPECT_EQ(edits, CHG_OVERWRITE) << "a range to another file saves nothing of the buffer";
    EXPECT_EQ(m.read("src"), data);
}

TEST(DosioSave, WholeBufferOverTheFileItCameFrom) {
    Mox m;
    m.file("src", "old bytes, more of them");
    m.start({"src"});
    mem[0] = 'O';
    edits = CHG_OVERWRITE;
    // The range is shorter than the old file, so the result must end after ten bytes with nothing
    // of the old tail behind it.
    EXPECT_EQ(save("src", 0, 9, SAVE_REPLACE), 1);
    EXPECT_EQ(m.msgline(), "\"src\" 10 bytes");
    EXPECT_EQ(m.read("src"), "Old bytes,");
    EXPECT_EQ(dir_entries(m.dir), std::vector<std::string>{"src"}) << "no temporary file left";
}

TEST(DosioSave, EmptyBufferWritesAnEmptyFile) {
    Mox m;
    m.start({});
    // Since the end is included, an empty range has its end one below its start: -1 - 0 + 1 = 0
    // bytes.
    EXPECT_EQ(save("empty", 0, -1, SAVE_REPLACE), 1);
    EXPECT_EQ(m.msgline(), "\"empty\" [New file] 0 bytes");
    EXPECT_TRUE(m.exists("empty"));
    EXPECT_EQ(m.read("empty"), "");
}

TEST(DosioSave, RefusalsWriteNothing) {
    Mox m;
    m.file("src", "abcdef");
    m.start({"src"});
    mkdir("d", 0755);
    edits = CHG_INSERT;
    EXPECT_EQ(save(nullptr, 0, 5, SAVE_REPLACE), 0);
    EXPECT_EQ(m.msgline(), "No current filename");
    EXPECT_EQ(save("d", 0, 5, SAVE_REPLACE), 0);
    EXPECT_EQ(m.msgline(), "\"d\" Is a directory");
    EXPECT_EQ(save("d", 0, 5, SAVE_APPEND), 0);
    EXPECT_EQ(m.msgline(), "\"d\" Is a directory");
    EXPECT_EQ(dir_entries(m.dir + "/d"), std::vector<std::string>{});
    EXPECT_EQ(save("nolog", 0, 5, SAVE_APPEND), 0);
    EXPECT_EQ(m.msgline(), "nolog: No such file or directory");
    EXPECT_FALSE(m.exists("nolog")) << "append mode does not create";
    EXPECT_EQ(edits, CHG_INSERT);
}

TEST(DosioSave, AppendModeAddsAtTheEnd) {
    Mox m;
    m.file("src", "XYZ123");
    m.file("log", "abc");
    m.start({"src"});
    EXPECT_EQ(save("log", 0, 2, SAVE_APPEND), 1);
    // The message counts the bytes added by this call, not the length of the log, which is now 6.
    EXPECT_EQ(m.msgline(), "\"log\" 3 bytes");
    EXPECT_EQ(save("log", 3, 5, SAVE_APPEND), 1);
    EXPECT_EQ(m.read("log"), "abcXYZ123");
}

TEST(DosioSave, NewFilesGetReadAndWriteForAllLessTheUmask) {
    struct Case {
        mode_t umask_value, mode;
    } cases[] = {{022, 0644}, {027, 0640}, {0, 0666}, {077, 0600}};
    Mox m;
    m.file("src", "abc");
    m.start({"src"});
    int i = 0;
    for (const Case& c : cases) {
        // The umask belongs to the whole process, so it is put back right after the save, before
        // any check. The expected mode is 0666 without the umask's bits: 027 leaves 0640.
        mode_t old = umask(c.umask_value);
        // Each round needs a name that does not exist yet, because a replaced file keeps its old
        // permissions whatever the umask is.
        std::string out = "new" + std::to_string(i++);
        EXPECT_EQ(save(out.c_str(), 0, 2, SAVE_REPLACE), 1);
        umask(old);
        EXPECT_EQ(stat_of(out).st_mode & 07777, c.mode) << "umask " << std::oct << c.umask_value;
    }
}

TEST(DosioSave, ReplacingKeepsPermissionBitsAndOwner) {
    Mox m;
    m.file("src", "new contents");
    m.file("t", "old");
    // An unusual mode that a new file would not get from a common umask, so finding it afterwards
    // shows that it was carried over.
    ASSERT_EQ(chmod("t", 0604), 0);
    // Giving a file to another user takes root's rights. Without them the owner checks below
    // compare the user's own ids.
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown("t", 65534, 65534), 0);
    }
    struct stat before = stat_of("t");
    m.start({"src"});
    EXPECT_EQ(save("t", 0, 11, SAVE_REPLACE), 1);
    struct stat after = stat_of("t");
    EXPECT_EQ(m.read("t"), "new contents");
    EXPECT_EQ(after.st_mode & 07777, 0604u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (root) {
        EXPECT_NE(after.st_ino, before.st_ino) << "written beside it and renamed over it";
    }
    EXPECT_EQ(dir_entries(m.dir), (std::vector<std::string>{"src", "t"}));
}

TEST(DosioSave, LargeRangeIsWrittenInPieces) {
    Mox m;
    std::string data = some_bytes(200000);
    m.file("big", data);
    m.start({"big"});
    writes.clear();
    io.write = recording_write;
    EXPECT_EQ(save("copy", 0, 199999, SAVE_REPLACE), 1);
    EXPECT_EQ(m.read("copy"), data);
    // Saving splits by WRITE_PIECE, not by the IO_PIECE that loading uses.
    EXPECT_EQ(writes, pieces_of(200000, WRITE_PIECE));
#ifndef MOX_SMALL_SIZES
    EXPECT_EQ(writes, (std::vector<unsigned long>{65536, 65536, 65536, 3392})) << "whole pages";
#endif
}

// Every failure part way through a replace leaves the old file whole, names
// the file, leaves no temporary file behind and keeps the buffer modified.
TEST(DosioSave, FailedReplaceKeepsTheOldFile) {
    struct Case {
        const char* what;
        void (*inject)();
        const char* message;
    } cases[] = {
        {"full disk at once",
         [] {
             calls_before_failure = 0;
             failure_errno = ENOSPC;
             io.write = failing_write;
         },
         "t: No space left on device"},
        {"I/O error in the second piece",
         [] {
             calls_before_failure = 1;
             failure_errno = EIO;
             io.write = failing_write;
         },
         "t: Input/output error"},
        {"write transfers nothing", [] { io.write = empty_write; }, "t: No space left on device"},
        {"flush fails", [] { io.fsync = failing_fsync; }, "t: Input/output error"},
        {"rename fails", [] { io.rename = failing_rename; }, "t: Input/output error"},
        {"target may not be written",
         [] {
             // Renaming over a file needs rights to the directory, not to the file, so a replace
             // could succeed on a target the user may not write. The save has to refuse it
             // nonetheless.
             refused_name = "t";
             io.open = refusing_write_open;
         },
         "t: Permission denied"},
    };
    for (const Case& c : cases) {
        Mox m;
        // Longer than two read pieces so that the write also takes several requests. With the
        // normal sizes it is 131075 bytes, written as 65536, 65536 and 3, which gives the second
        // case a second piece to fail on.
        std::string data = some_bytes(static_cast<size_t>(2 * IO_PIECE + 7));
        m.file("src", data);
        m.file("t", "the old contents");
        m.start({"src"});
        edits = CHG_DELETE;
        // Installed after the start, so loading \"src\" runs on the real calls and the failure
        // hits the save alone.
        c.inject();
        EXPECT_EQ(save("t", 0, filesize - 1, SAVE_REPLACE), 0) << c.what;
        io_default();
        EXPECT_EQ(m.msgline(), c.message) << c.what;
        EXPECT_EQ(m.read("t"), "the old contents") << c.what;
        EXPECT_EQ(dir_entries(m.dir), (std::vector<std::string>{"src", "t"})) << c.what;
        EXPECT_EQ(edits, CHG_DELETE) << c.what;
    }
}

// A device is refused before anything opens it; a new file that cannot be
// written whole is removed again.
TEST(DosioSave, FailedWriteToANewFileOrADeviceIsReported) {
    Mox m;
    m.file("src", "abcdef");
    m.start({"src"});
    edits = CHG_OVERWRITE;
    EXPECT_EQ(save("/dev/full", 0, 5, SAVE_REPLACE), 0);
    EXPECT_EQ(m.msgline(), "\"/dev/full\" Not a regular file");
    EXPECT_EQ(save("/dev/null", 0, 5, SAVE_APPEND), 0);
    EXPECT_EQ(m.msgline(), "\"/dev/null\" Not a regular file");
    // Put in place after the two devices, which are refused by their type and need no failing
    // write.
    io.write = empty_write;
    EXPECT_EQ(save("fresh", 0, 5, SAVE_REPLACE), 0);
    io_default();
    EXPECT_EQ(m.msgline(), "fresh: No space left on device - nothing written");
    EXPECT_FALSE(m.exists("fresh"));
    EXPECT_EQ(edits, CHG_OVERWRITE);
}

TEST(DosioSave, SymbolicLinkStaysAndItsTargetIsReplaced) {
    Mox m;
    m.file("src", "fresh bytes");
    mkdir("sub", 0755);
    m.file("sub/real", "stale");
    ASSERT_EQ(chmod("sub/real", 0640), 0);
    ASSERT_EQ(symlink("sub/real", "link"), 0);
    m.start({"src"});
    EXPECT_EQ(save("link", 0, 10, SAVE_REPLACE), 1);
    EXPECT_EQ(m.msgline(), "\"link\" 11 bytes");
    // lstat describes the link itself. A rename onto the link's own name would have left a regular
    // file here and the target stale.
    struct stat lst {};
    ASSERT_EQ(lstat("link", &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    EXPECT_EQ(m.read("sub/real"), "fresh bytes");
    EXPECT_EQ(stat_of("sub/real").st_mode & 07777, 0640u);
    // The temporary file may lie beside the link or beside its target, so both directories are
    // checked for leftovers.
    EXPECT_EQ(dir_entries(m.dir + "/sub"), std::vector<std::string>{"real"});
    EXPECT_EQ(dir_entries(m.dir), (std::vector<std::string>{"link", "src", "sub"}));
}

TEST(DosioSave, HardLinkedFileIsWrittenInPlace) {
    Mox m;
    m.file("src", "shared new");
    m.file("a", "shared old");
    // Renaming a new file over \"a\" would part the two names and leave \"b\" with the old bytes.
    // The unchanged inode and the link count of 2 below show that this did not happen.
    ASSERT_EQ(link("a", "b"), 0);
    ino_t ino = stat_of("a").st_ino;
    m.start({"src"});
    EXPECT_EQ(save("a", 0, 9, SAVE_REPLACE), 1);
    EXPECT_EQ(m.read("b"), "shared new") << "the other name sees the new bytes";
    EXPECT_EQ(stat_of("a").st_ino, ino);
    EXPECT_EQ(stat_of("a").st_nlink, 2u);
}

TEST(DosioSave, InPlaceWhenNoTemporaryFileCanBeMade) {
    Mox m;
    m.file("src", "0123456789");
    m.file("t", "old");
    ino_t ino = stat_of("t").st_ino;
    m.start({"src"});
    io.open = refusing_create_open;
    EXPECT_EQ(save("t", 2, 5, SAVE_REPLACE), 1);
    EXPECT_EQ(m.msgline(), "\"t\" 4 bytes");
    EXPECT_EQ(m.read("t"), "2345");
    // The same inode shows that the existing file was rewritten, since a rename would have brought
    // in another one.
    EXPECT_EQ(stat_of("t").st_ino, ino);
}

// ---------------------------------------------------------------------------
// addfile
// ---------------------------------------------------------------------------

TEST(DosioAddfile, AppendsAllBytesAndPutsTheCursorOnTheFirst) {
    Mox m;
    // Different seeds give the two parts different bytes, so parts joined in the wrong order would
    // be noticed.
    std::string head = some_bytes(40, 3), tail = some_bytes(200000, 4);
    m.file("head", head);
    m.file("tail", tail);
    m.start({"head"});
    docmdline("r tail");  // the read command puts the cursor on the bytes appended
    EXPECT_EQ(filesize, 200040);
    EXPECT_EQ(maxpos, 200040);
    EXPECT_EQ(m.bytes(), head + tail);
    // The old length, 40, is also the offset of the first byte appended.
    EXPECT_EQ(cursor_byte(), 40);
}

TEST(DosioAddfile, EmptyFileOnlyMovesTheCursorToTheEnd) {
    Mox m;
    m.file("head", "abcdefghijklmnopqrstuvwxyz");
    m.file("empty", "");
    m.start({"head"});
    docmdline("r empty");
    EXPECT_EQ(m.bytes(), "abcdefghijklmnopqrstuvwxyz");
    // With nothing appended the cursor still goes to the old end, offset 26, one past the last
    // byte.
    EXPECT_EQ(cursor_byte(), maxpos);
}

TEST(DosioAddfile, FailuresChangeNothing) {
    struct Case {
        const char* what;
        const char* fname;
        void (*setup)(Mox&);
        const char* message;
        // Stays 0 when the file is turned away before any byte is read, and becomes -1 when
        // reading has begun and then fails.
        int mode_after;  // filemode after the failure
    } cases[] = {
        {"missing", "nofile", nullptr, "nofile: No such file or directory", 0},
        {"directory", "d", [](Mox&) { mkdir("d", 0755); }, "d: Is a directory", 0},
        {"device", "/dev/zero", nullptr, "\"/dev/zero\" Not a regular file", 0},
        {"2 GiB", "big", [](Mox&) { make_sparse("big", off_t{1} << 31); }, "big: File too large", 0},
        {"open refused", "u",
         [](Mox& m) {
             m.file("u", "xyz");
             refused_name = "u";
             io.open = refusing_read_open;
         },
         "u: Permission denied", 0},
        {"read fails part way", "f",
         [](Mox& m) {
             m.file("f", some_bytes(static_cast<size_t>(3 * IO_PIECE)));
             calls_before_failure = 1;
             failure_errno = EIO;
             io.read = failing_read;
         },
         "f: Input/output error", -1},
    };
    for (const Case& c : cases) {
        // A mapped buffer grows into its reserved room: the 2 GiB ceiling
        // is the heap buffer's.
        if (MAP_THRESHOLD == 0 && std::strcmp(c.what, "2 GiB") == 0) continue;
        Mox m;
        m.file("head", "0123456789");
        m.start({"head"});
        // Runs after the start, so \"head\" is loaded before any of the calls is replaced.
        if (c.setup) c.setup(m);
        EXPECT_EQ(addfile(c.fname), 1) << c.what;
        EXPECT_EQ(m.msgline(), c.message) << c.what;
        // In the last case one piece has been read before the error, and it must not show up in
        // the contents or the length.
        EXPECT_EQ(m.bytes(), "0123456789") << c.what;
        EXPECT_EQ(maxpos, filesize) << c.what;
        EXPECT_EQ(filemode, c.mode_after) << c.what;
    }
}
