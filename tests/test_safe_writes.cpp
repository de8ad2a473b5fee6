// test_safe_writes.cpp - what a save keeps and refuses, on real files.
//
// A replace keeps the old file's extended attributes, its ACL and its
// set-ID bits, and does not take the directory's default ACL; the targets
// that a new file would lose something on (several hard links, a group the
// new file cannot get, a directory that takes no new file) are written in
// place under the journal; odd targets are refused before any open; a file
// that changed on the disk is not written over without the force mark; a
// file the system gives no size for is read to its end; root's write
// follows the permission bits; temporary files a crash left are reported
// and removed by the next write.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "con_mem.h"
#include "fault_seam.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

struct stat stat_of(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
}

std::string attr_of(const std::string& path, const char* attr) {
    char v[512];
    ssize_t n = ::getxattr(path.c_str(), attr, v, sizeof v);
    return n < 0 ? std::string("<none>") : std::string(v, static_cast<size_t>(n));
}

// A POSIX ACL in the kernel's extended-attribute form: a version word,
// then (tag, permissions, id) entries in the order of their tags.
enum AclTag { USER_OBJ = 1, USER = 2, GROUP_OBJ = 4, GROUP = 8, MASK = 0x10, OTHER = 0x20 };
struct AclEntry {
    uint16_t tag, perm;
    uint32_t id;
};
std::string acl(const std::vector<AclEntry>& entries) {
    std::string a;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) a += static_cast<char>(v >> (8 * i));
    };
    auto put16 = [&](uint16_t v) {
        a += static_cast<char>(v);
        a += static_cast<char>(v >> 8);
    };
    put32(2);
    for (const AclEntry& e : entries) {
        put16(e.tag);
        put16(e.perm);
        put32(e.id);
    }
    return a;
}
constexpr uint32_t NOBODY = 65534;
constexpr uint32_t UNDEF = 0xFFFFFFFF;

bool set_attr(const std::string& path, const char* attr, const std::string& value) {
    return ::setxattr(path.c_str(), attr, value.data(), value.size(), 0) == 0;
}

int refusing_all_new_files(const char* p, int flags, int mode) {
    if ((flags & O_CREAT) && ::access(p, F_OK) != 0) {
        errno = EACCES;
        return -1;
    }
    return ::open(p, flags, mode);
}

int refusing_chown(int, unsigned, unsigned) {
    errno = EPERM;
    return -1;
}

int opens_seen = 0;
int counting_open(const char* p, int flags, int mode) {
    ++opens_seen;
    return ::open(p, flags, mode);
}

} // namespace

// ---------------------------------------------------------------------------
// What a replace keeps
// ---------------------------------------------------------------------------

TEST(SafeWrites, AttributesAndTheAclGoWithTheNewFile) {
    Mox m;
    m.file("f", "old bytes");
    const std::string access = acl({{USER_OBJ, 6, UNDEF}, {USER, 4, NOBODY}, {GROUP_OBJ, 4, UNDEF},
                                    {MASK, 4, UNDEF}, {OTHER, 0, UNDEF}});
    if (!set_attr("f", "user.origin", "camera 7")) GTEST_SKIP() << "no user attributes here: " << strerror(errno);
    const bool acls = set_attr("f", "system.posix_acl_access", access);
    const std::string want_acl = attr_of("f", "system.posix_acl_access");
    const ino_t ino = stat_of("f").st_ino;
    const mode_t mode = stat_of("f").st_mode & 07777;
    m.start({"f"}, "r4E:w<CR>");
    EXPECT_EQ(m.read("f"), "Nld bytes") << m.message();
    EXPECT_NE(stat_of("f").st_ino, ino) << "written through a new file";
    EXPECT_EQ(attr_of("f", "user.origin"), "camera 7");
    if (acls)
        EXPECT_EQ(attr_of("f", "system.posix_acl_access"), want_acl);
    else
        std::printf("(ACLs not supported here: only the user attribute was checked)\n");
    EXPECT_EQ(stat_of("f").st_mode & 07777, mode);
}

// A file kept from others (no ACL, mode 0640) in a directory whose default
// ACL lets another user read: the new file must not take that ACL.
TEST(SafeWrites, TheDirectorysDefaultAclIsNotTaken) {
    Mox m;
    ASSERT_EQ(::mkdir("d", 0755), 0);
    m.file("d/f", "private");
    ::chmod("d/f", 0640);
    const std::string def = acl({{USER_OBJ, 7, UNDEF}, {USER, 4, NOBODY}, {GROUP_OBJ, 5, UNDEF},
                                 {MASK, 5, UNDEF}, {OTHER, 0, UNDEF}});
    if (!set_attr("d", "system.posix_acl_default", def)) GTEST_SKIP() << "no ACLs here: " << strerror(errno);
    m.start({"d/f"}, "r50:w<CR>");
    EXPECT_EQ(m.read("d/f"), "Private") << m.message();
    EXPECT_EQ(attr_of("d/f", "system.posix_acl_access"), "<none>") << "no ACL came from the directory";
    EXPECT_EQ(stat_of("d/f").st_mode & 07777, 0640u);
}

// The set-ID bits, saved by a user who is not root (a write clears them
// for such a process): they are set after the bytes are written.
TEST(SafeWrites, SetIdBitsSurviveASaveByAnOrdinaryUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    Mox m;
    ASSERT_EQ(::chmod(m.dir.c_str(), 0777), 0);
    m.file("tool", "#!/bin/sh\n");
    ASSERT_EQ(::chown("tool", NOBODY, NOBODY), 0);
    ASSERT_EQ(::chmod("tool", 06755), 0);
    for (const char* how : {"new file", "in place"}) {
        SCOPED_TRACE(how);
        pid_t pid = fork();
        if (pid == 0) {
            if (setgid(NOBODY) != 0 || setuid(NOBODY) != 0) _exit(2);
            setenv("XDG_STATE_HOME", (m.dir + "/state").c_str(), 1);
            if (std::strcmp(how, "in place") == 0) io.open = seam::open_no_new_here;
            m.start({"tool"}, "r2A:w<CR>");
            _exit(m.read("tool")[0] == '*' ? 0 : 3);
        }
        int ws = 0;
        ASSERT_EQ(waitpid(pid, &ws, 0), pid);
        EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << "the save as nobody worked";
        EXPECT_EQ(stat_of("tool").st_mode & 07777, 06755u);
        EXPECT_EQ(stat_of("tool").st_uid, NOBODY);
    }
}

// ---------------------------------------------------------------------------
// Targets written in place under the journal
// ---------------------------------------------------------------------------

TEST(SafeWrites, TargetsANewFileWouldHurtAreWrittenInPlace) {
    struct Case {
        const char* what;
        void (*arrange)(Mox&);
    } cases[] = {
        {"hard-linked", [](Mox&) { ASSERT_EQ(::link("f", "f2"), 0); }},
        {"a group the new file cannot get", [](Mox&) { io.fchown = refusing_chown; }},
        {"a directory that takes no new file", [](Mox&) { io.open = seam::open_no_new_here; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mox m;
        m.file("f", std::string(10000, 'a'));
        if (std::string(c.what).find("group") != std::string::npos && ::chown("f", 0, 12) != 0)
            GTEST_SKIP() << "cannot give the file another group";
        const ino_t ino = stat_of("f").st_ino;
        m.start({"f"});
        c.arrange(m);
        m.keys("4999Gr42:w<CR>");
        io_default();
        std::string want(10000, 'a');
        want[4999] = 'B';
        EXPECT_TRUE(m.read("f") == want) << "the new bytes; " << m.message();
        EXPECT_EQ(stat_of("f").st_ino, ino) << "the same file, written in place";
        EXPECT_EQ(edits, 0);
        EXPECT_FALSE(m.exists("f.mox-journal")) << "the journal is gone after the commit";
        EXPECT_EQ(m.message(), "\"f\" 10000 bytes");
    }
}

// Neither a temporary file nor a journal can be made anywhere: the save is
// refused (also with the force mark) and the file is untouched.
TEST(SafeWrites, NoPlaceForATemporaryFileOrAJournalRefusesTheSave) {
    Mox m;
    m.file("f", "old");
    ASSERT_EQ(::link("f", "f2"), 0);
    m.start({"f"}, "r4E");
    io.open = refusing_all_new_files;
    m.keys(":w!<CR>");  // the message names a long path: it waits for Return
    io_default();
    EXPECT_EQ(m.read("f"), "old");
    EXPECT_NE(edits, 0);
    const std::string shown = m.screen();
    EXPECT_NE(shown.find("Permission denied"), std::string::npos) << shown;
    EXPECT_NE(shown.find(".mox-journal: "), std::string::npos) << "names the journal: " << shown;
}

// ---------------------------------------------------------------------------
// Refusals
// ---------------------------------------------------------------------------

// A pipe without a reader would block the open for ever; devices and
// sockets are no files to replace.  Refused before any open.
TEST(SafeWrites, TargetsThatAreNotRegularFilesAreRefusedBeforeAnyOpen) {
    Mox m;
    m.file("f", "bytes");
    ASSERT_EQ(::mkfifo("pipe", 0644), 0);
    m.start({"f"});
    for (const char* cmd : {":w! pipe<CR>", ":w>> pipe<CR>", ":w! /dev/null<CR>", ":1,2w! /dev/zero<CR>"}) {
        SCOPED_TRACE(cmd);
        opens_seen = 0;
        io.open = counting_open;
        m.keys(cmd);
        io_default();
        EXPECT_EQ(opens_seen, 0);
        EXPECT_NE(m.message().find("Not a regular file"), std::string::npos) << m.message();
    }
}

// Another program changed the file: w, wq, x, ZZ and the automatic write
// refuse; w! writes.  The edit command says so too.
TEST(SafeWrites, AFileChangedOnTheDiskIsNotWrittenOver) {
    const char* refusal = "File changed on disk since it was read - use w! to overwrite";
    struct Case {
        const char* keys;
    } cases[] = {{":w<CR>"}, {":wq<CR>"}, {":x<CR>"}, {"ZZ"}, {":set aw<CR>:n<CR>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        m.file("f", "0123456789");
        m.file("g", "other");
        m.start({"f", "g"}, "r41");
        m.file("f", "0123456789 and what another program appended");
        m.keys(c.keys);  // the refusal is long: it waits for Return
        EXPECT_FALSE(m.exited);
        EXPECT_EQ(m.read("f"), "0123456789 and what another program appended");
        EXPECT_NE(m.screen().find(refusal), std::string::npos) << m.screen();
        m.keys("<CR>");
        m.keys(":w!<CR>");
        EXPECT_EQ(m.read("f"), "A123456789");
        m.keys(":w<CR>");
        EXPECT_EQ(m.message(), "\"f\" 10 bytes") << "the file written is the one known now";
    }
}

TEST(SafeWrites, EditingAChangedFileAgainTellsTheUser) {
    Mox m;
    m.file("f", "0123456789");
    m.start({"f"}, "r41");
    m.file("f", "changed by another program");
    m.keys(":e<CR>");
    EXPECT_NE(m.screen().find("File changed on disk since it was read - use e! to read it again"),
              std::string::npos)
        << m.screen();
    m.keys("<CR>");
    EXPECT_EQ(m.bytes(), "A123456789") << "the changes are kept";
    m.keys(":e!<CR>");
    EXPECT_EQ(m.bytes(), "changed by another program");
}

// Root may write any file, but a file without write permission bits is
// read only for root too: plain w refuses, w! writes.
TEST(SafeWrites, RootFollowsThePermissionBits) {
    if (geteuid() != 0) GTEST_SKIP() << "root's rule";
    Mox m;
    m.file("f", "locked");
    ASSERT_EQ(::chmod("f", 0444), 0);
    m.start({"f"});
    EXPECT_EQ(m.message(), "\"f\" [Read only] 6 bytes");
    m.keys("r4C:w<CR>");
    EXPECT_EQ(m.message(), "\"f\" File is read only");
    EXPECT_EQ(m.read("f"), "locked");
    m.keys(":w!<CR>");
    EXPECT_EQ(m.read("f"), "Locked");
    EXPECT_EQ(stat_of("f").st_mode & 07777, 0444u);
}

// The files of /proc say they have 0 bytes; they are read to their end,
// and such a buffer is read only.
TEST(SafeWrites, AFileWithoutASizeIsReadToItsEnd) {
    Mox m;
    m.start({"/proc/self/status"});
    ASSERT_GT(filesize, 20);
    EXPECT_EQ(m.bytes().compare(0, 5, "Name:"), 0);
    EXPECT_NE(m.bytes().find("\nPid:"), std::string::npos);
    EXPECT_EQ(params[P_READONLY].value, 1);
    EXPECT_NE(m.message().find("[Read only]"), std::string::npos) << m.message();
}

// ---------------------------------------------------------------------------
// What a crash left
// ---------------------------------------------------------------------------

TEST(SafeWrites, StaleTemporaryFilesAreReportedAndRemovedByTheNextWrite) {
    Mox m;
    m.file("f", "bytes");
    // A process id that is not running: the highest the system allows.
    const std::string stale = ".f.mox4194303.1";
    ASSERT_NE(::kill(4194303, 0), 0);
    m.file(stale, "half a write");
    const std::string stale_recovery = "f.save.tmp4194303-0";
    m.file(stale_recovery, "half a recovery file");
    const std::string running = ".f.mox" + std::to_string(getppid()) + ".1";
    m.file(running, "another editor's write in progress");
    m.start({"f"});
    // The recovery file's temporary first: it may hold unsaved changes.
    EXPECT_NE(m.screen().find("\"" + stale_recovery + "\" and 1 more left by interrupted writes"), std::string::npos)
        << m.screen();
    m.keys("<CR>");
    EXPECT_TRUE(m.exists(stale)) << "only reported at the open";
    m.keys("r42:w<CR>");
    EXPECT_EQ(m.read("f"), "Bytes");
    EXPECT_FALSE(m.exists(stale)) << "removed by the write";
    EXPECT_FALSE(m.exists(stale_recovery)) << "removed by the write";
    EXPECT_TRUE(m.exists(running)) << "a running process's file is left alone";
}

// ---------------------------------------------------------------------------
// An ending signal during a save
// ---------------------------------------------------------------------------

namespace {
// The second write call of a save, to a new file or in place, is cut
// short by SIGTERM.
int writes_seen = 0;
bool cut_now() {
    if (++writes_seen != 2) return false;
    memcon::end_now(SIGTERM);
    errno = EINTR;
    return true;
}
long write_cut_by_sigterm(int fd, const void* b, unsigned long n) { return cut_now() ? -1 : ::write(fd, b, n); }
long pwrite_cut_by_sigterm(int fd, const void* b, unsigned long n, int64_t off) {
    return cut_now() ? -1 : ::pwrite(fd, b, n, off);
}
} // namespace

// SIGTERM cuts a blocking call of a save short: the save is not taken up
// again but cleaned up (the old file stays whole), and the editor writes
// its recovery file and ends, as at any other time.
TEST(SafeWrites, AnEndingSignalDuringASaveEndsTheEditorWithTheChangesKept) {
    Mox m;
    const std::string old(3 * static_cast<size_t>(IO_PIECE), 'a');
    m.file("f", old);
    m.start({"f"}, "r42");
    writes_seen = 0;
    io.write = write_cut_by_sigterm;
    io.pwrite = pwrite_cut_by_sigterm;
    m.keys(":w<CR>");
    io_default();
    EXPECT_TRUE(m.exited);
    EXPECT_EQ(m.status, 128 + SIGTERM);
    EXPECT_TRUE(m.read("f") == old) << "the old file is whole";
    if (MAP_THRESHOLD == 0) {
        // A mapped buffer's recovery file is the script of its changes.
        EXPECT_NE(m.read("f.save.mox").find("0x0 c hexadecimal\n42\n.\n"), std::string::npos)
            << "the changes are in the recovery file";
        EXPECT_EQ(dir_entries(m.dir), (std::vector<std::string>{"f", "f.save.mox"})) << "no temporary file left";
        return;
    }
    EXPECT_TRUE(m.read("f.save") == "B" + old.substr(1)) << "the changes are in the recovery file";
    EXPECT_EQ(dir_entries(m.dir), (std::vector<std::string>{"f", "f.save"})) << "no temporary file left";
}

// ---------------------------------------------------------------------------
// An interrupted write found at the next open
// ---------------------------------------------------------------------------

namespace {
int pwrites_seen = 0;
long dies_at_second_pwrite(int fd, const void* b, unsigned long n, int64_t off) {
    if (++pwrites_seen == 2) ::kill(::getpid(), SIGKILL);
    return ::pwrite(fd, b, n, off);
}

// Leaves f (hard-linked, so written in place) half written with its
// journal, by a save killed after the first of its two changed ranges.
void half_written_save(Mox& m, const std::string& old) {
    m.file("f", old);
    ASSERT_EQ(::link("f", "f2"), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        m.start({"f"}, "r41Gr42");
        pwrites_seen = 0;
        io.pwrite = dies_at_second_pwrite;
        save("f", 0, filesize - 1, SAVE_REPLACE);
        _exit(0);
    }
    int ws = 0;
    ASSERT_EQ(::waitpid(pid, &ws, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(ws));
    ASSERT_TRUE(m.exists("f.mox-journal"));
    ASSERT_NE(m.read("f"), old) << "the first range was written";
    reset_state();
    memcon::reset(80, 25);
}
} // namespace

TEST(SafeWrites, AnInterruptedWriteIsRolledBackAtTheNextOpen) {
    Mox m;
    const std::string old(3 * 4096, 'o');
    half_written_save(m, old);
    m.start({"f"});
    EXPECT_TRUE(m.read("f") == old) << "the old bytes are back";
    EXPECT_TRUE(m.bytes() == old);
    EXPECT_FALSE(m.exists("f.mox-journal"));
    EXPECT_EQ(m.message(), "\"f\" rolled back - a write had not finished");
}

// Opened read only, the disk is left alone and the buffer shows the file as
// it was; a forced write later puts back all of it, also the bytes the
// journal gave back (they count as changed).
TEST(SafeWrites, AnInterruptedWriteOpenedReadOnlyIsShownAsBefore) {
    Mox m;
    const std::string old(3 * 4096, 'o');
    half_written_save(m, old);
    const std::string half = m.read("f");
    m.start({"-R", "f"}, "<CR>");
    EXPECT_TRUE(m.bytes() == old) << "shown as before the write";
    EXPECT_TRUE(m.read("f") == half) << "the disk is left alone";
    EXPECT_TRUE(m.exists("f.mox-journal"));
    EXPECT_EQ(params[P_READONLY].value, 1);
    ::unlink("f.mox-journal");  // as if the user removed it to write the file
    m.keys(":w!<CR>");
    EXPECT_TRUE(m.read("f") == old) << "every byte the buffer shows is written";
}

// A failing disk: the second range's write fails, and so does every write
// of the rollback.  The message says the file is half-written and that
// opening it again restores it; the next open does.
namespace {
int file_pwrites = 0;
long failing_after_first_pwrite(int fd, const void* b, unsigned long n, int64_t off) {
    if (++file_pwrites >= 2) {
        errno = EIO;
        return -1;
    }
    return ::pwrite(fd, b, n, off);
}
} // namespace

TEST(SafeWrites, AWriteWhoseRollbackFailsSaysTheFileIsHalfWritten) {
    Mox m;
    const std::string old(3 * 4096, 'o');
    m.file("f", old);
    ASSERT_EQ(::link("f", "f2"), 0);  // written in place
    m.start({"f"}, "r41Gr42");
    file_pwrites = 0;
    io.pwrite = failing_after_first_pwrite;
    std::string waited;  // the message waits for Return on the row above
    memcon::keys(":w<CR>");
    memcon::call([&] { waited = m.row(msg_row() - 1); });
    m.keys("<CR>");
    io_default();
    EXPECT_EQ(waited, "\"f\" is half-written: Input/output error - opening it again restores it");
    EXPECT_NE(m.read("f"), old) << "the first range was written";
    EXPECT_TRUE(m.exists("f.mox-journal"));
    reset_state();
    memcon::reset(80, 25);
    m.start({"f"});
    EXPECT_TRUE(m.read("f") == old) << "the old bytes are back";
    EXPECT_EQ(m.message(), "\"f\" rolled back - a write had not finished");
}

// ---------------------------------------------------------------------------
// The buffer's own file written back in place when that is cheaper
// ---------------------------------------------------------------------------

// A few changed pages of a large file go in place under the journal (the
// same inode afterwards); a change of most of it, or no change at all, is
// written through a new file.
TEST(SafeWrites, TheOwnFileIsWrittenInPlaceWhenFewPagesChanged) {
    struct Case {
        const char* what;
        const char* keys;
        bool in_place;
    } cases[] = {
        {"one byte", "100Gr41", true},
        {"a byte at each end", "r41Gr42", true},
        {"growth at the end", "P", true},
        {"a cut at the end", ":set mm<CR>1000GD", true},
        {"every byte", ":%not<CR>", false},
        {"nothing", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mox m;
        m.file("f", std::string(64 * 1024, 'a'));
        const ino_t ino = stat_of("f").st_ino;
        m.start({"f"}, std::string(":y 3<CR>") + c.keys + ":w!<CR>");
        EXPECT_TRUE(m.read("f") == m.bytes()) << "the file holds the buffer; " << m.message();
        EXPECT_EQ(stat_of("f").st_ino == ino, c.in_place);
        EXPECT_FALSE(m.exists("f.mox-journal"));
        EXPECT_EQ(edits, 0);
    }
}
