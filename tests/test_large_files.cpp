// test_large_files.cpp - files far larger than memory, and mapped files
// that another program changes.
//
// Sparse files make huge sizes cheap: a file of 5 or 64 GiB costs no disk
// and opens mapped, so only the pages a test touches are read.  The tests
// never scan the whole of one: they move, search and change near the end.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

pos_t cursor() { return pagepos + y * Anzahl + xpos(); }

// A file of size bytes, all of them a hole but `data` at `at`.
void make_sparse(const std::string& path, int64_t size, int64_t at = -1, const std::string& data = "") {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    if (at >= 0) {
        ASSERT_EQ(::pwrite(fd, data.data(), data.size(), at), static_cast<ssize_t>(data.size()));
    }
    ::close(fd);
}

// v in hexadecimal, at least `digits` digits.
std::string hex(int64_t v, int digits = 1) {
    char b[32];
    std::snprintf(b, sizeof b, "%0*llX", digits, static_cast<unsigned long long>(v));
    return b;
}

constexpr int64_t GiB = int64_t{1} << 30;

} // namespace

// ---------------------------------------------------------------------------
// Sizes beyond 4 GiB
// ---------------------------------------------------------------------------

// A 5 GiB and a 64 GiB file open at once with the wider address column,
// take G, :N and / beyond 4 GiB, and save a one-byte change in place: the
// same inode, the one byte changed on the disk, nothing else written.
TEST(LargeFiles, HugeSparseFilesOpenMoveSearchAndSaveInPlace) {
    for (int64_t size : {5 * GiB, 64 * GiB}) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        Mox m;
        const int64_t needle_at = size - 5000;
        make_sparse("big", size, needle_at, "NEEDLE");
        struct stat before {};
        ASSERT_EQ(::stat("big", &before), 0);
        m.start({"big"});
        ASSERT_TRUE(buf_mapped());
        EXPECT_EQ(m.message(), "\"big\" " + std::to_string(size) + " bytes");
        // The column holds the largest position, the one past the last byte.
        const int digits = static_cast<int>(hex(size).size());
        EXPECT_EQ(AnzAdd, digits + 2);

        m.keys("G");
        EXPECT_EQ(cursor(), size - 1);
        EXPECT_EQ(m.row(y + 1).substr(0, static_cast<size_t>(digits) + 2), hex((size - 1) / 16 * 16, digits) + "  ");
        m.keys("<C-g>");
        EXPECT_EQ(m.message(), "\"big\" byte " + std::to_string(size) + " of " + std::to_string(size) + " --100%--");

        // :N is a byte address, here one past 4 GiB; the search starts there
        // and finds the needle near the end.
        m.keys(":" + std::to_string(4 * GiB + 1) + "<CR>");
        EXPECT_EQ(cursor(), 4 * GiB + 1);
        m.keys(":" + std::to_string(needle_at - 3000) + "<CR><Tab>/NEEDLE<CR>");
        EXPECT_EQ(cursor(), needle_at);

        m.keys("rX:w<CR>");
        EXPECT_EQ(m.message(), "\"big\" " + std::to_string(size) + " bytes");
        struct stat after {};
        ASSERT_EQ(::stat("big", &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
        EXPECT_EQ(after.st_size, size);
        EXPECT_EQ(pread_at("big", needle_at - 1, 8), std::string("\0XEEDLE\0", 8));
        EXPECT_LT(after.st_blocks, 1024) << "still sparse: only the changed page was written";
        EXPECT_FALSE(m.exists("big.mox-journal"));
        EXPECT_EQ(mem[needle_at], 'X') << "the buffer follows the file it wrote";
        ::unlink("big");
    }
}

// A save of a one-byte change to a 5 GiB file, killed before each call
// that changes the disk: at the next open the file holds the old byte or
// the new one, its size is unchanged, and no journal is left.
TEST(LargeFiles, ASaveKilledAtEachCallLeavesTheOldOrTheNewByte) {
    // Pieces of a few bytes make a journaled page hundreds of calls.
    if (WRITE_PIECE < 4096) GTEST_SKIP() << "write calls of " << WRITE_PIECE << " bytes";
    const int64_t size = 5 * GiB, at = size - 10;
    static int kill_at, calls;
    struct Counted {
        static bool next() { return ++calls == kill_at; }
    };
    Mox m;  // its directory holds the file; the child edits it, the parent opens it after
    for (kill_at = 1;; ++kill_at) {
        SCOPED_TRACE("killed at call " + std::to_string(kill_at));
        make_sparse("big", size, at, "o");
        pid_t pid = ::fork();
        if (pid == 0) {
            m.start({"big"}, "");
            calls = 0;
            io.write = [](int fd, const void* b, unsigned long n) -> long {
                if (Counted::next()) ::raise(SIGKILL);
                return ::write(fd, b, n);
            };
            io.pwrite = [](int fd, const void* b, unsigned long n, int64_t off) -> long {
                if (Counted::next()) ::raise(SIGKILL);
                return ::pwrite(fd, b, n, off);
            };
            io.fsync = [](int fd) -> int {
                if (Counted::next()) ::raise(SIGKILL);
                return ::fsync(fd);
            };
            io.unlink = [](const char* p) -> int {
                if (Counted::next()) ::raise(SIGKILL);
                return ::unlink(p);
            };
            io.rename = [](const char* a, const char* b) -> int {
                if (Counted::next()) ::raise(SIGKILL);
                return ::rename(a, b);
            };
            m.keys(":" + std::to_string(at) + "<CR><Tab>rn:w<CR>");
            _exit(m.message() == "\"big\" " + std::to_string(size) + " bytes" ? 0 : 1);
        }
        int ws = 0;
        ASSERT_EQ(::waitpid(pid, &ws, 0), pid);
        m.start({"big"});
        struct stat st {};
        ASSERT_EQ(::stat("big", &st), 0);
        EXPECT_EQ(st.st_size, size);
        const std::string byte = pread_at("big", at, 1);
        EXPECT_TRUE(byte == "o" || byte == "n") << byte;
        EXPECT_FALSE(m.exists("big.mox-journal"));
        if (WIFEXITED(ws)) {
            EXPECT_EQ(WEXITSTATUS(ws), 0);
            EXPECT_EQ(byte, "n") << "the save finished";
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(ws));
        ASSERT_LT(kill_at, 100) << "the save never finished";
    }
    ::unlink("big");
}

// ---------------------------------------------------------------------------
// Another program changes a mapped file
// ---------------------------------------------------------------------------

// Another program cuts, overwrites or appends to the file while it is
// mapped: the editor does not crash, says so at the next key, keeps every
// change it made (a cut cannot take them away), shows the lost bytes as
// zeros, and writes the file again only with the force mark.  After a cut
// that write reads the pages not yet read as zeros: it names the file as
// incomplete, and only the next one, which has no pages left to lose,
// succeeds.
TEST(LargeFiles, AnotherWriterGivesANoticeAndNoCrash) {
    const int64_t size = 100 << 20;  // above the threshold: mapped in every build
    struct Case {
        const char* what;
        void (*act)();
        const char* notice;  // the start of the message after the next key
    } cases[] = {
        // The page drawn around the cursor is past the cut: its loss is told.
        {"cut", [] { ASSERT_EQ(::truncate("f", 4096), 0); }, "\"f\" unreadable at 03B"},
        {"overwrite",
         [] {
             int fd = ::open("f", O_WRONLY);
             ASSERT_EQ(::pwrite(fd, "other", 5, 50 << 20), 5);
             ::close(fd);
             struct timespec t[2] = {{0, UTIME_OMIT}, {1, 0}};  // another time of change
             ::utimensat(AT_FDCWD, "f", t, 0);
         },
         "\"f\" changed on disk"},
        {"append",
         [] {
             int fd = ::open("f", O_WRONLY | O_APPEND);
             ASSERT_EQ(::write(fd, "more", 4), 4);
             ::close(fd);
         },
         "\"f\" changed on disk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mox m;
        make_sparse("f", size, 60 << 20, "data");
        m.start({"f"});
        ASSERT_TRUE(buf_mapped());
        // A change far past the cut, and the page it is on.
        m.keys(":" + std::to_string(60 << 20) + "<CR><Tab>rA");
        ASSERT_EQ(mem[60 << 20], 'A');
        c.act();
        m.keys("l");
        EXPECT_EQ(m.message().rfind(c.notice, 0), 0u) << m.message();
        EXPECT_EQ(mem[60 << 20], 'A') << "the change is kept";
        EXPECT_EQ(mem[(60 << 20) + 1], 'a');
        if (std::strcmp(c.what, "cut") == 0) {
            // Any page the cut took away reads as zeros, and is reported.
            EXPECT_EQ(mem[80 << 20], 0);
            m.keys("l");
            EXPECT_EQ(m.message().rfind("\"f\" unreadable at 05000000", 0), 0u) << m.message();
        }
        m.keys(":w<CR>");
        EXPECT_NE(m.screen().find("File changed on disk since it was read - use w! to overwrite"), std::string::npos);
        m.keys("<CR>:w!<CR>");
        if (std::strcmp(c.what, "cut") == 0) {
            EXPECT_NE(m.screen().find("\"f\" incomplete: "), std::string::npos) << m.screen();
            EXPECT_EQ(pread_at("f", 60 << 20, 4), "Aata") << "the bytes written stay";
            m.keys("<CR>:w!<CR>");
        }
        EXPECT_EQ(m.message(), "\"f\" " + std::to_string(size) + " bytes");
        EXPECT_EQ(pread_at("f", 60 << 20, 4), "Aata");
        ::unlink("f");
    }
}

// Writing part of a mapped buffer over its own file in place would change
// bytes the buffer still shows from that file: refused.  (A file with two
// names is written in place.)
TEST(LargeFiles, PartOfAMappedBufferIsNotWrittenOverItsFileInPlace) {
    Mox m;
    make_sparse("f", 100 << 20, 0, "head");
    ASSERT_EQ(::link("f", "g"), 0);
    m.start({"f"});
    ASSERT_TRUE(buf_mapped());
    m.keys(":0,9w!<CR>");
    EXPECT_NE(m.screen().find("\"f\" is mapped by the buffer - only the whole buffer can be written over it"),
              std::string::npos);
    m.keys("<CR>");
    struct stat st {};
    ASSERT_EQ(::stat("f", &st), 0);
    EXPECT_EQ(st.st_size, 100 << 20);
    EXPECT_EQ(mem[1], 'e');
    m.keys(":0<CR><Tab>rH:w<CR>");
    EXPECT_EQ(pread_at("g", 0, 4), "Head") << "the whole buffer goes in place";
}

// ---------------------------------------------------------------------------
// The first writes to a mapped file
// ---------------------------------------------------------------------------

// Runs of first writes through the file, upwards (a bit operation) and
// downwards (the move of an insert), copy ever larger pieces, over pieces
// changed before: every byte ends as the changes made it.
TEST(LargeFiles, RunsOfFirstWritesKeepEveryByte) {
    const int64_t size = 70 << 20;
    std::string marks;  // a byte of data every 256 KiB, each its own value
    Mox m;
    {
        int fd = ::open("f", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        for (int64_t at = 0; at < size; at += 256 << 10) {
            const char b = static_cast<char>(at >> 18);
            ASSERT_EQ(::pwrite(fd, &b, 1, at), 1);
        }
        ::close(fd);
    }
    auto mark = [](int64_t at) { return static_cast<uint8_t>(at >> 18); };
    m.start({"f"}, ":set mm<CR>");
    ASSERT_TRUE(buf_mapped());
    // A piece changed first, in the middle of what the run will cover.
    m.keys(":" + std::to_string(3 << 20) + "<CR><Tab>rZ<Tab>");
    ASSERT_EQ(mem[3 << 20], 'Z');
    // Upwards: every byte of the first 8 MiB inverted.
    m.keys(":0," + std::to_string((8 << 20) - 1) + "not<CR>");
    for (int64_t at = 0; at < (8 << 20); at += 256 << 10) {
        const uint8_t want = at == (3 << 20) ? static_cast<uint8_t>(~'Z') : static_cast<uint8_t>(~mark(at));
        ASSERT_EQ(mem[at], want) << at;
        ASSERT_EQ(mem[at + 1], 0xFF) << at + 1;
    }
    ASSERT_EQ(mem[8 << 20], mark(8 << 20));
    // Downwards: one byte inserted at the start moves all the others up by one.
    m.keys(":0<CR><Tab>iQ<Esc>");
    ASSERT_EQ(filesize, size + 1);
    EXPECT_EQ(mem[0], 'Q');
    for (int64_t at = 0; at < size; at += 256 << 10) {
        const uint8_t want = at == (3 << 20) ? static_cast<uint8_t>(~'Z')
                             : at < (8 << 20) ? static_cast<uint8_t>(~mark(at))
                                              : mark(at);
        ASSERT_EQ(mem[at + 1], want) << at;
    }
    EXPECT_EQ(mem[size], 0) << "the last byte moved up";
}

// The notice of another program's change comes once per change: after the
// buffer is written whole, the next change is told again.
TEST(LargeFiles, EachChangeByAnotherProgramIsToldOnce) {
    const int64_t size = 100 << 20;
    Mox m;
    make_sparse("f", size, 0, "data");
    m.start({"f"});
    ASSERT_TRUE(buf_mapped());
    auto other_writes = [](int64_t at, time_t when) {
        int fd = ::open("f", O_WRONLY);
        ASSERT_EQ(::pwrite(fd, "zz", 2, at), 2);
        ::close(fd);
        struct timespec t[2] = {{0, UTIME_OMIT}, {when, 0}};
        ::utimensat(AT_FDCWD, "f", t, 0);
    };
    other_writes(1 << 20, 1);
    m.keys("l");
    EXPECT_EQ(m.message(), "\"f\" changed on disk by another program");
    m.keys("<C-g>l");  // another message, then a key: the notice does not come back
    EXPECT_EQ(m.message().find("changed on disk"), std::string::npos) << "told once: " << m.message();
    m.keys(":w!<CR>");
    EXPECT_EQ(m.message(), "\"f\" " + std::to_string(size) + " bytes");
    other_writes(2 << 20, 2);
    m.keys("l");
    EXPECT_EQ(m.message(), "\"f\" changed on disk by another program") << "told again";
    ::unlink("f");
}
