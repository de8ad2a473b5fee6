// test_edges.cpp - bad input at the edges of loading and saving.
//
// Files that grow or shrink on disk while they are read (simulated through
// the file I/O seam), a file that cannot be read part way, files beyond
// what 32-bit positions can hold, a file of exactly the largest size they
// allow, and file names made of every byte a name may hold.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

void make_sparse(const std::string& path, off_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    ::close(fd);
}

// The message line up to the position display.
std::string message(const Mox& m) {
    std::string s = m.msgline().substr(0, static_cast<size_t>(status));
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

pos_t cursor() { return pagepos + y * Anzahl + xpos(); }

// What happens to the file on disk after the first read of it: another
// program appends to it or cuts it short.
std::string changing_file;
off_t change_to = 0;        // the length it is cut to (shrink)
std::string appended;       // the bytes another program appends (grow)
int reads_seen = 0;

long changing_read(int fd, void* b, unsigned long n) {
    long r = ::read(fd, b, n);
    if (++reads_seen == 1) {
        if (!appended.empty()) {
            int w = ::open(changing_file.c_str(), O_WRONLY | O_APPEND);
            if (w >= 0) {
                if (::write(w, appended.data(), appended.size()) < 0) {
                }
                ::close(w);
            }
        } else if (::truncate(changing_file.c_str(), change_to) != 0) {
        }
    }
    return r;
}

void change_while_read(const std::string& fname, off_t cut, const std::string& more) {
    changing_file = fname;
    change_to = cut;
    appended = more;
    reads_seen = 0;
    io.read = changing_read;
}

long failing_second_read(int fd, void* b, unsigned long n) {
    if (++reads_seen == 2) {
        errno = EIO;
        return -1;
    }
    return ::read(fd, b, n);
}

} // namespace

// ---------------------------------------------------------------------------
// Files that change while they are read
// ---------------------------------------------------------------------------

// Growing: the size the file had when it was opened is read, and no more
// (the buffer has room for no more); the bytes added later are left alone.
TEST(EdgesChangingFile, GrowsWhileLoaded) {
    Mox m;
    const std::string data = some_bytes(static_cast<size_t>(3 * IO_PIECE + 2), 1);
    m.file("f", data);
    m.start({});
    change_while_read("f", 0, some_bytes(5000, 2));
    EXPECT_EQ(open_file("f"), static_cast<int32_t>(data.size()));
    io_default();
    EXPECT_TRUE(SameBytes(m.bytes(), data));
    EXPECT_EQ(memsize, static_cast<int32_t>(data.size()) + 100);
    EXPECT_EQ(message(m), "\"f\" " + std::to_string(data.size()) + " bytes");
    EXPECT_EQ(filemode, 0);
}

// Shrinking: the bytes there were are read and the load ends where the
// file now ends; the buffer holds exactly them.
TEST(EdgesChangingFile, ShrinksWhileLoaded) {
    if (mox::MAP_THRESHOLD == 0) GTEST_SKIP() << "every file is mapped: a mapped file is not read: it cannot shrink between reads";
    const std::string data = some_bytes(static_cast<size_t>(3 * IO_PIECE + 2), 3);
    struct Case {
        const char* what;
        off_t cut;
        size_t kept;
    } cases[] = {
        {"cut after the first piece", IO_PIECE + 3, static_cast<size_t>(IO_PIECE + 3)},
        {"cut below what was read", 2, static_cast<size_t>(IO_PIECE)},
        {"emptied", 0, static_cast<size_t>(IO_PIECE)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mox m;
        m.file("f", data);
        m.start({});
        change_while_read("f", c.cut, "");
        EXPECT_EQ(open_file("f"), static_cast<int32_t>(c.kept));
        io_default();
        EXPECT_TRUE(SameBytes(m.bytes(), data.substr(0, c.kept)));
        EXPECT_EQ(maxpos, filesize);
        EXPECT_LE(filesize, memsize);
        EXPECT_EQ(message(m), "\"f\" " + std::to_string(c.kept) + " bytes");
    }
}

// The read command appends what the file held when it was opened (growing)
// or what there still is (shrinking); undo takes exactly that back.
TEST(EdgesChangingFile, ChangesWhileAppended) {
    const std::string head = "0123456789";
    const std::string data = some_bytes(static_cast<size_t>(3 * IO_PIECE + 2), 4);
    struct Case {
        const char* what;
        off_t cut;
        std::string more;
        size_t kept;
    } cases[] = {
        {"grows", 0, some_bytes(4000, 5), data.size()},
        {"shrinks", IO_PIECE + 1, "", static_cast<size_t>(IO_PIECE + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mox m;
        m.file("head", head);
        m.file("tail", data);
        m.start({"head"});
        change_while_read("tail", c.cut, c.more);
        m.keys(":r tail<CR>");
        io_default();
        EXPECT_TRUE(SameBytes(m.bytes(), head + data.substr(0, c.kept)));
        EXPECT_EQ(maxpos, filesize);
        EXPECT_EQ(cursor(), static_cast<pos_t>(head.size())) << "on the first byte read";
        m.keys("u");
        EXPECT_EQ(m.bytes(), head);
    }
}

// A file whose second read fails: the error names the file, the buffer is
// empty and usable, ^G says the file was not edited, and the file is kept.
TEST(EdgesChangingFile, UnreadablePartWay) {
    if (mox::MAP_THRESHOLD == 0) GTEST_SKIP() << "every file is mapped: a mapped file is not read: no read can fail part way";
    Mox m;
    const std::string data = some_bytes(static_cast<size_t>(3 * IO_PIECE + 2), 6);
    m.file("f", data);
    reads_seen = 0;
    io.read = failing_second_read;
    m.start({"f"});
    io_default();
    EXPECT_EQ(message(m), "f: Input/output error");
    EXPECT_EQ(filesize, 0);
    EXPECT_EQ(filemode, -1);
    m.keys("<C-g>");
    EXPECT_EQ(message(m), "\"f\" [Not edited]  0 bytes");
    m.keys("<Tab>Aok<Esc>");
    EXPECT_EQ(m.bytes(), "ok");
    EXPECT_TRUE(SameBytes(m.read("f"), data));
}

// ---------------------------------------------------------------------------
// Sizes beyond what the positions hold
// ---------------------------------------------------------------------------

// The largest file the positions allow: its last page is shown and edited
// like any other.  Skipped where the memory for it cannot be had.
TEST(EdgesLargeFile, LargestThatFits) {
    const pos_t largest = MAX32 - 100;
    // Two GiB in the transfer pieces of a build with shrunk sizes would take
    // hundreds of millions of reads.
    if (IO_PIECE < 4096) GTEST_SKIP() << "transfer pieces of " << IO_PIECE << " bytes";
    Mox m;
    make_sparse("big", largest);
    m.rc("set memmove\n");
    m.start({"big"});
    if (m.exited) GTEST_SKIP() << "no memory for a buffer of " << largest << " bytes";
    ASSERT_EQ(filesize, largest);
    EXPECT_EQ(message(m), "\"big\" 2147483547 bytes");
    EXPECT_EQ(memsize, MAX32);

    m.keys("G");
    EXPECT_EQ(cursor(), largest - 1);
    EXPECT_EQ(m.row(y + 1).substr(0, 10), "7FFFFF90  ");
    m.keys("<C-g>");
    EXPECT_EQ(message(m), "\"big\" byte 2147483547 of 2147483547 --100%--");

    // The page scrolled as far as it goes, and the cursor on the rows past
    // the end: nothing there can be changed.
    std::string scroll;
    for (int i = 0; i < 30; ++i) scroll += "<C-e>";
    m.keys("G" + scroll + "23H");
    EXPECT_GT(static_cast<int64_t>(pagepos) + 22 * Anzahl, static_cast<int64_t>(largest));
    m.keys("~xDi41<Esc>");
    EXPECT_EQ(filesize, largest);
    m.keys("z<CR>");
    EXPECT_EQ(filesize, largest);
    m.keys("<C-g>");
    EXPECT_EQ(message(m).substr(0, 10), "\"big\" byte");

    // Changes at the end of the buffer.
    m.keys("G<Tab>Ayz<Esc>");
    EXPECT_EQ(filesize, largest + 2);
    EXPECT_EQ(mem[largest], 'y');
    EXPECT_EQ(mem[largest + 1], 'z');
    m.keys("u");
    EXPECT_EQ(filesize, largest);
    m.keys("Gx");
    EXPECT_EQ(filesize, largest - 1);
    m.keys("u");
    EXPECT_EQ(filesize, largest);
    // The buffer grows past 2 GiB: positions are 64-bit.
    m.keys("0G200y<Space>P");
    EXPECT_EQ(filesize, largest + 200);
    EXPECT_EQ(mem[largest + 199], '\0');
    m.keys("u");
    EXPECT_EQ(filesize, largest);
    m.keys(":$-7,$w tail<CR>");
    EXPECT_EQ(m.read("tail"), std::string(8, '\0'));
}

// ---------------------------------------------------------------------------
// File names
// ---------------------------------------------------------------------------

// A name with any byte but '/' (and the 0 that ends it) is loaded, written
// back and read again: every byte alone in a name, and all of them at once.
TEST(EdgesFileNames, EveryByteInAName) {
    std::vector<std::string> names;
    std::string all;
    for (int b = 1; b <= 255; ++b) {
        if (b == '/') continue;
        all += static_cast<char>(b);
        names.push_back(std::string("n") + static_cast<char>(b) + "x");
    }
    names.push_back(all);
    for (const std::string& fname : names) {
        SCOPED_TRACE("name with byte " + std::to_string(static_cast<unsigned char>(fname[fname.size() > 3 ? 0 : 1])) +
                     (fname.size() > 3 ? " and all others" : ""));
        // Messages naming the long one fill the line and wait for Return.
        const std::string ret = fname.size() > 3 ? "<CR>" : "";
        Mox m;
        m.file(fname, "data");
        m.start({fname}, ret + "r41:w<CR>" + ret);
        EXPECT_EQ(filemode, 0);
        EXPECT_EQ(m.read(fname), "Aata") << "written back under its own name";
        m.keys(":e!<CR>" + ret);
        EXPECT_EQ(m.bytes(), "Aata") << "read back";
        memcon::keys(ret);
        EXPECT_EQ(save(fname.c_str(), 1, 2, SAVE_APPEND), 1);
        EXPECT_EQ(m.read(fname), "Aataat");
        EXPECT_EQ(addfile(fname.c_str()), 0);
        EXPECT_EQ(m.bytes(), "AataAataat");
        EXPECT_EQ(memcon::pending(), 0u);
    }
}
