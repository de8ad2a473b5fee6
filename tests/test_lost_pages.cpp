// test_lost_pages.cpp - a write of a mapped buffer whose file another
// program cuts while the write reads it.
//
// The pages the cut took away read as zeros: the write goes on, its bytes
// stay in the file written, but it fails, naming that file as incomplete
// with the count of bytes read as zeros (an error, status 1 in batch use).
// Every write that reads the buffer: the whole of it to another file, to a
// new file or to its own file, a range, an append.  The same writes without
// a cut are as they always were.  The file is larger than MAP_THRESHOLD,
// so that it is mapped in every build.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

const int64_t SIZE = MAP_THRESHOLD + (int64_t{1} << 20);
const int64_t HEAD = 300000;  // the data at the start; the rest a hole, "tail" at the end

std::string head_bytes() {
    std::string s(static_cast<size_t>(HEAD), '\0');
    unsigned seed = 5;
    for (char& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>('A' + (seed >> 16) % 26);
    }
    return s;
}

void make_source(const std::string& head) {
    int fd = ::open("src", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, SIZE), 0);
    ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(::pwrite(fd, "tail", 4, SIZE - 4), 4);
    ::close(fd);
}

int64_t size_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The first write call that reads the buffer goes through; then another
// program cuts the buffer's file to nothing.
int64_t first_put = -1;  // the bytes of that call; -1 before it
bool reads_buffer(const void* b) {
    const uint8_t* p = static_cast<const uint8_t*>(b);
    return first_put < 0 && p >= mem && p < mem + filesize;
}
void cut_source(long put) {
    first_put = put;
    EXPECT_EQ(::truncate("src", 0), 0);
}
long write_then_cut(int fd, const void* b, unsigned long n) {
    const bool cut = reads_buffer(b);
    const long put = ::write(fd, b, n);
    if (cut) cut_source(put);
    return put;
}
long pwrite_then_cut(int fd, const void* b, unsigned long n, int64_t off) {
    const bool cut = reads_buffer(b);
    const long put = ::pwrite(fd, b, n, off);
    if (cut) cut_source(put);
    return put;
}

} // namespace

TEST(LostPages, AWriteWhoseSourceIsCutMeanwhileFailsAndSaysHowManyBytesWereZeros) {
    struct Case {
        const char* what;
        const char* command;
        const char* target;
        int64_t count;         // the bytes written
        std::string before;    // the target's bytes before (an append keeps them)
        std::string written;   // the message of the write without a cut
    } cases[] = {
        {"the whole buffer to another file", "w! copy.bin", "copy.bin", SIZE, "",
         "\"copy.bin\" " + std::to_string(SIZE) + " bytes"},
        {"the whole buffer to a new file", "w new.bin", "new.bin", SIZE, "",
         "\"new.bin\" [New file] " + std::to_string(SIZE) + " bytes"},
        {"the whole buffer to its own file", "w!", "src", SIZE, "", "\"src\" " + std::to_string(SIZE) + " bytes"},
        {"a range to a new file", "0,299999w part.bin", "part.bin", HEAD, "", "\"part.bin\" [New file] 300000 bytes"},
        {"a range appended", "0,299999w>> log.bin", "log.bin", HEAD, "log\n", "\"log.bin\" 300000 bytes"},
    };
    const std::string head = head_bytes();
    for (const Case& c : cases) {
        // Calls of a few bytes would make the whole buffer millions of them.
        if (c.count == SIZE && SIZE / WRITE_PIECE > 100000) continue;
        for (bool cut : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (cut ? ", cut" : ", not cut"));
            Mox m;
            memcon::set_batch(true);
            make_source(head);
            m.file("copy.bin", "old");
            m.file("log.bin", "log\n");
            first_put = -1;
            std::string shown;
            memcon::call([cut] {
                ASSERT_TRUE(buf_mapped());
                if (!cut) return;
                io.write = write_then_cut;
                io.pwrite = pwrite_then_cut;
            });
            memcon::keys(std::string(":") + c.command + "<CR>");
            memcon::call([&] {
                io_default();
                shown = m.message();
            });
            m.start({"src"});
            EXPECT_TRUE(m.exited);
            const int64_t size = size_of(c.target);
            EXPECT_EQ(size, static_cast<int64_t>(c.before.size()) + c.count) << "the bytes written stay";
            EXPECT_EQ(pread_at(c.target, 0, c.before.size()), c.before);
            const std::string start =
                pread_at(c.target, static_cast<int64_t>(c.before.size()), static_cast<size_t>(HEAD));
            if (!cut) {
                EXPECT_EQ(m.err(), "");
                EXPECT_EQ(m.status, 0);
                EXPECT_EQ(shown, c.written);
                EXPECT_TRUE(start == head) << "the copy holds the source's bytes";
                if (c.count == SIZE) {
                    EXPECT_EQ(pread_at(c.target, SIZE - 4, 4), "tail");
                }
                continue;
            }
            ASSERT_GT(first_put, 0) << "the cut came after the first piece";
            const int64_t zeros = c.count - first_put;
            EXPECT_EQ(m.err(), "line 1: \"" + std::string(c.target) + "\" incomplete: " + std::to_string(zeros) +
                                   " bytes read as 00 - another program cut the buffer's file\n");
            EXPECT_EQ(m.status, 1) << "an error in batch use";
            const size_t kept = static_cast<size_t>(first_put);
            EXPECT_TRUE(start.compare(0, kept, head, 0, kept) == 0) << "the bytes read before the cut";
            EXPECT_EQ(start.find_first_not_of('\0', kept), std::string::npos) << "zeros after it";
        }
    }
}

// Interactively the write's message takes the place of the notices of the
// lost pages and of the change on the disk, which would say less.
TEST(LostPages, TheWritesMessageIsTheOneShown) {
    Mox m(200);
    make_source(head_bytes());
    m.start({"src"});
    ASSERT_TRUE(buf_mapped());
    first_put = -1;
    io.write = write_then_cut;
    m.keys(":0,299999w part.bin<CR>");
    io_default();
    ASSERT_GT(first_put, 0);
    const std::string report = "\"part.bin\" incomplete: " + std::to_string(HEAD - first_put) +
                               " bytes read as 00 - another program cut the buffer's file";
    EXPECT_EQ(m.message(), report);
    m.keys("l");
    EXPECT_EQ(m.message(), report) << "no notice of the same loss in its place";
}
