// test_leftovers.cpp - what writes leave behind, and who is told.
//
// A temporary file (or a failed new file) that a write cannot remove again
// is named in the write's message, an error in batch use too, while the
// write's own result stays: a failed write still fails, a write that got
// its bytes to the file still says how many.  The temporary file of a
// recovery file that a killed editor left behind is reported by the next
// open of the file, wherever the recovery file went: beside the name the
// buffer had (a symbolic link's own directory), or the home directory.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

// The entries of dir whose names begin with head.
std::vector<std::string> entries_with(const std::string& dir, const std::string& head) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::strncmp(e->d_name, head.c_str(), head.size()) == 0) names.push_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

bool is_temporary(const char* p) { return std::strstr(p, ".mox") && !std::strstr(p, ".mox-journal"); }

// The removal of a save's temporary file fails; journals go as usual.
int unlink_keeping_temporaries(const char* p) {
    if (is_temporary(p)) {
        errno = EIO;
        return -1;
    }
    return ::unlink(p);
}

int fsync_of_temporary_fails(int fd) {
    char link[64], path[4096] = {};
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    if (::readlink(link, path, sizeof path - 1) > 0 && is_temporary(path)) {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}

int rename_fails(const char*, const char*) {
    errno = EIO;
    return -1;
}

int fchmod_fails(int, unsigned) {
    errno = EPERM;
    return -1;
}

// Batch use on f ("abcdef", its first byte replaced): the command writes
// to t ("old") or to a new file with `hook` in the io table (and, with
// keep_temporaries, a removal of a temporary file failing), then :q!.
void write_in_batch(Mox& m, const std::string& command, void (*hook)(), bool keep_temporaries) {
    memcon::set_batch(true);
    m.file("f", "abcdef");
    m.file("t", "old");
    memcon::keys("r5A");
    memcon::call([hook, keep_temporaries] {
        if (keep_temporaries) io.unlink = unlink_keeping_temporaries;
        hook();
    });
    memcon::keys(":" + command + "<CR>");
    memcon::call(io_default);
    memcon::keys(":q!<CR>");
    m.start({"f"});
}

} // namespace

// A write's temporary file that cannot be removed is named, whatever the
// write's outcome: a new file whose flush failed (nothing under its name),
// a replace whose rename failed (the old file as it was), and a replace
// that went in place because the new file could not take the mode (the
// file written, and said so, while the temporary holds a whole copy).
TEST(Leftovers, ATemporaryFileThatCannotBeRemovedIsNamed) {
    struct Case {
        const char* what;
        const char* command;
        const char* target;
        void (*hook)();
        bool written;          // the write reports success
        std::string message;   // the message up to the leftover's name
    } cases[] = {
        {"new file, flush fails", "w new.bin", "new.bin", [] { io.fsync = fsync_of_temporary_fails; }, false,
         "new.bin: Input/output error; \""},
        {"replace, rename fails", "w! t", "t", [] { io.rename = rename_fails; }, false,
         "t: Input/output error; \""},
        {"replace sent in place", "w! t", "t", [] { io.fchmod = fchmod_fails; }, true, "\"t\" 6 bytes; \""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mox m;
        write_in_batch(m, c.command, c.hook, true);
        EXPECT_EQ(m.status, 1) << "an error in batch use";
        const std::vector<std::string> left = entries_with(m.dir, std::string(".") + c.target + ".mox");
        ASSERT_EQ(left.size(), 1u) << "the temporary file stays";
        EXPECT_EQ(m.err(), "line 1: " + c.message + left[0] + "\" left over - it could not be removed: Input/output error\n");
        if (c.written) {
            EXPECT_EQ(m.read(c.target), "Zbcdef");
            EXPECT_EQ(m.read(left[0]), "Zbcdef") << "a whole copy under a hidden name";
        } else {
            EXPECT_FALSE(m.exists("new.bin"));
            EXPECT_EQ(m.read("t"), "old");
        }
    }
}

// A removal that works leaves no message of its own: the failed new file
// says "nothing written" as always, and a write in place says its bytes.
TEST(Leftovers, ARemovedTemporaryFileIsNotMentioned) {
    struct Case {
        const char* command;
        void (*hook)();
        std::string message;
        int status;
    } cases[] = {
        {"w new.bin", [] { io.fsync = fsync_of_temporary_fails; },
         "line 1: new.bin: Input/output error - nothing written\n", 1},
        {"w! t", [] { io.fchmod = fchmod_fails; }, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Mox m;
        write_in_batch(m, c.command, c.hook, false);
        EXPECT_EQ(m.err(), c.message);
        EXPECT_EQ(m.status, c.status);
        EXPECT_TRUE(entries_with(m.dir, ".new.bin.mox").empty());
        EXPECT_TRUE(entries_with(m.dir, ".t.mox").empty());
    }
}

// ---------------------------------------------------------------------------
// A recovery file's temporary left by a killed editor
// ---------------------------------------------------------------------------

namespace {

bool in_subdirectory(const char* p) { return std::strncmp(p, "sub/", 4) == 0; }

// The editor is killed at its first write to a recovery file's temporary.
long killed_in_recovery(int fd, const void* b, unsigned long n) {
    char link[64], path[4096] = {};
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    if (::readlink(link, path, sizeof path - 1) > 0 && std::strstr(path, ".save.tmp")) ::raise(SIGKILL);
    return ::write(fd, b, n);
}

// The directory "sub" takes no new file.
int sub_takes_no_file(const char* p, int flags, int mode) {
    if ((flags & O_CREAT) && in_subdirectory(p)) {
        errno = EACCES;
        return -1;
    }
    return ::open(p, flags, mode);
}

} // namespace

// An editor with unsaved changes is told to end and killed while it writes
// its recovery file: the next open of the file names the temporary where
// the recovery went, and the next write removes it.
TEST(Leftovers, ARecoveryFilesTemporaryIsReportedWhereItWasWritten) {
    struct Case {
        const char* what;
        const char* open_as;        // the name the file is edited by
        bool sub_refuses;           // the file's directory takes no new file
        std::string recovery;       // the recovery file's name, less its ".save"
        bool in_home;               // ... in the home directory
    } cases[] = {
        {"beside the file", "sub/a.bin", false, "sub/a.bin", false},
        {"beside a symbolic link to it", "link.bin", false, "link.bin", false},
        {"in the home directory", "sub/a.bin", true, "home/a.bin", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mox m(160);  // the notice of a long name on one row
        ASSERT_EQ(::mkdir("sub", 0755), 0);
        ASSERT_EQ(::mkdir("home", 0755), 0);
        ASSERT_EQ(::symlink("sub/a.bin", "link.bin"), 0);
        HomeIs home(m.dir + "/home");
        m.file("sub/a.bin", "abcdef");
        std::fflush(nullptr);
        const bool sub_refuses = c.sub_refuses;
        pid_t pid = ::fork();
        if (pid == 0) {
            memcon::keys("r5A");
            memcon::call([sub_refuses] {
                io.write = killed_in_recovery;
                if (sub_refuses) io.open = sub_takes_no_file;
            });
            memcon::hangup(SIGTERM);
            m.start({c.open_as});
            _exit(0);
        }
        int ws = 0;
        ASSERT_EQ(::waitpid(pid, &ws, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(ws)) << "killed while writing the recovery file";
        const std::string temp = c.recovery + ".save.tmp" + std::to_string(pid) + "-0";
        ASSERT_TRUE(m.exists(temp)) << temp;

        // A fresh editor opens the file by the same name.
        reset_state();
        memcon::reset(160, 25);
        m.start({c.open_as});
        const std::string shown = c.in_home ? m.dir + "/" + temp : temp;
        EXPECT_NE(m.screen().find("\"" + shown + "\" left by an interrupted write - removed at the next write"),
                  std::string::npos)
            << m.screen();
        m.keys("<CR>r42:w<CR>");
        EXPECT_EQ(m.read("sub/a.bin"), "Bbcdef");
        EXPECT_FALSE(m.exists(temp)) << "removed by the write";
    }
}
