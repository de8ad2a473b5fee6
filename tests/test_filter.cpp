// test_filter.cpp - ranges through commands of the shell: :[range]!cmd puts
// a command's output in the range's place, :r !cmd reads it in after the
// last byte, :w !cmd hands the range to a command and lists what it prints.
// Real tools (cat, tr, xxd, sha256sum, wc, head, false) on small buffers
// and on a mapped file; failures, the interrupt key, the memory guard, a
// device's fixed size; % and # in the command as quoted file names.  Every
// process a command starts must have ended when the command has.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

// An environment variable set for a scope.
struct Env {
    std::string name, old;
    bool had;
    Env(const char* n, const char* value) : name(n) {
        const char* o = std::getenv(n);
        had = o != nullptr;
        if (had) old = o;
        setenv(n, value, 1);
    }
    ~Env() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

// A fresh editor on file f holding bytes, the shell /bin/sh, memmove on
// when asked.
struct Filter {
    Env sh{"SHELL", "/bin/sh"};
    Mox m;
    explicit Filter(const std::string& bytes, bool memmove = false, const std::string& keys = "") {
        if (memmove) m.rc("set memmove\n");
        m.file("f", bytes);
        m.start({"f"}, keys);
    }
};

// Whether process pid has ended: gone, or a zombie its parent has not yet
// reaped (a command's child the editor killed belongs to init then).  It
// may take the system a moment: looked at for up to two seconds.
bool ended(pid_t pid) {
    for (int i = 0; i < 200; ++i) {
        std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
        std::string stat;
        if (!std::getline(f, stat)) return true;
        const size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') return true;
        usleep(10000);
    }
    return false;
}

pid_t pid_in(const Mox& m, const char* fname) { return static_cast<pid_t>(std::atol(m.read(fname).c_str())); }

std::string all_bytes() {
    std::string s;
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s;
}

} // namespace

// ---------------------------------------------------------------------------
// :[range]!cmd
// ---------------------------------------------------------------------------

TEST(Filter, TheRangeIsReplacedByTheCommandsOutput) {
    struct Case {
        const char* what;
        std::string bytes;
        bool memmove;
        const char* keys;
        std::string after;
        const char* message;
    } cases[] = {
        {"the whole buffer through tr", "hello world\n", false, ":%!tr a-z A-Z<CR>", "HELLO WORLD\n",
         "12 bytes filtered into 12"},
        {"a range of it", "hello world\n", false, ":6,10!tr a-z A-Z<CR>", "hello WORLD\n",
         "5 bytes filtered into 5"},
        {"one address: one byte", "abc", false, ":1!tr b X<CR>", "aXc", "1 bytes filtered into 1"},
        {"the selection", "abcdef", false, "lvll:!tr a-z A-Z<CR>", "aBCDef", "3 bytes filtered into 3"},
        {"every byte value through cat", all_bytes(), false, ":%!cat<CR>", all_bytes(),
         "256 bytes filtered into 256"},
        {"to hex and back", all_bytes(), true, ":%!xxd -p<CR>:%!xxd -r -p<CR>", all_bytes(),
         "521 bytes filtered into 256"},
        {"a digest in its place", "abc", true, ":%!sha256sum<CR>",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  -\n", "3 bytes filtered into 68"},
        {"the count of bytes", "0123456789", true, ":2,5!wc -c<CR>", "014\n6789", "4 bytes filtered into 2"},
        {"an output larger than the buffer", "ab", true, ":1!head -c 100000 /dev/zero<CR>",
         "a" + std::string(100000, '\0'), "1 bytes filtered into 100000"},
        {"no output: the range goes", "0123456789", true, ":3,5!true<CR>", "0126789", "3 bytes filtered into 0"},
        {"an empty buffer", "", true, ":%!echo hi<CR>", "hi\n", "0 bytes filtered into 3"},
        {"!! filters through the previous command", "abcd", false, ":0!tr a-z A-Z<CR>:3!!<CR>", "AbcD",
         "1 bytes filtered into 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Filter f(c.bytes, c.memmove, c.keys);
        EXPECT_TRUE(SameBytes(f.m.bytes(), c.after));
        EXPECT_EQ(f.m.message(), c.message);
        EXPECT_EQ(f.m.read("f"), c.bytes) << "the file is not written";
        EXPECT_NE(edits, 0) << "the buffer is modified";
    }
}

TEST(Filter, OneUndoTakesAFilterBack) {
    Filter f("abcdef", true, ":1,2!xxd -p<CR>");
    ASSERT_EQ(f.m.bytes(), "a6263\ndef");
    EXPECT_EQ(current, 1) << "the cursor on the range's first byte";
    f.m.keys("u");
    EXPECT_EQ(f.m.bytes(), "abcdef");
    f.m.keys("u");
    EXPECT_EQ(f.m.bytes(), "a6263\ndef");
    f.m.keys(":%!tr a-z A-Z<CR>UU");
    EXPECT_EQ(f.m.bytes(), "abcdef");
    f.m.keys("<C-r><C-r>");
    EXPECT_EQ(f.m.bytes(), "A6263\nDEF");
}

TEST(Filter, WhatFailsChangesNothing) {
    struct Case {
        const char* what;
        const char* keys;
        const char* message;
    } cases[] = {
        {"a command that fails", ":%!false<CR>", "Command exited with status 1"},
        {"a status of its own", ":%!sh -c 'exit 3'<CR>", "Command exited with status 3"},
        {"output, then a failure", ":%!echo part; exit 2<CR>", "Command exited with status 2"},
        {"a command killed", ":%!kill -9 $$<CR>", "Command killed by signal 9"},
        {"no such command", ":%!no-such-command-here 2>/dev/null<CR>", "Command exited with status 127"},
        {"another length without memmove", ":2,4!echo hello<CR>",
         "Output of 6 bytes for 3 - memmove is off"},
        {"nothing without memmove", ":2,4!true<CR>", "Output of 0 bytes for 3 - memmove is off"},
        {"no command", ":%!<CR>", "Incomplete shell escape command"},
        {"no previous command", ":%!!<CR>", "No previous command to substitute for !"},
        {"no alternate name", ":%!cat #<CR>", "No alternate filename to substitute for #"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Filter f("0123456789", false, c.keys);
        EXPECT_EQ(f.m.bytes(), "0123456789");
        EXPECT_EQ(f.m.message(), c.message);
        EXPECT_EQ(undo_count, 0) << "nothing to undo";
    }
}

// What a command writes to standard error is listed before its change is
// made (or its failure shown).
TEST(Filter, TheErrorOutputIsListed) {
    Filter f("abc", false);
    bool looked = false;
    memcon::keys(":%!echo careful >&2; tr a-z A-Z<CR>");
    memcon::call([&] {
        looked = true;
        EXPECT_NE(f.m.screen().find("careful|\n[Hit return to continue]|"), std::string::npos) << f.m.screen();
        EXPECT_EQ(f.m.bytes(), "abc") << "not yet changed";
    });
    f.m.keys("<CR>");
    EXPECT_TRUE(looked) << "the listing waited for a key";
    EXPECT_EQ(f.m.bytes(), "ABC");
    EXPECT_EQ(f.m.message(), "3 bytes filtered into 3");
}

TEST(Filter, TheCommandIsTheUsersShellWithC) {
    Filter f("abc");
    f.m.file("fake-shell", "#!/bin/sh\necho \"$1|$2\" > shell-ran\nexec /bin/sh \"$@\"\n");
    ASSERT_EQ(chmod((f.m.dir + "/fake-shell").c_str(), 0755), 0);
    shell = f.m.dir + "/fake-shell";
    f.m.keys(":%!tr a-c x-z<CR>");
    EXPECT_EQ(f.m.bytes(), "xyz");
    EXPECT_EQ(f.m.read("shell-ran"), "-c|tr a-c x-z\n");
}

// A device's size is fixed: an output of the range's length goes in, one
// of another length is refused whatever memmove says.
TEST(Filter, ADevicesSizeStaysFixed) {
    Filter f("0123456789", true);
    fixed_device = DeviceBuffer{true, 0, "/dev/sdz"};
    f.m.keys(":0,1!echo abc<CR>");
    EXPECT_EQ(f.m.message(), "\"/dev/sdz\" is a device - its size cannot change");
    EXPECT_EQ(f.m.bytes(), "0123456789");
    f.m.keys(":0,1!printf XY<CR>");
    EXPECT_EQ(f.m.bytes(), "XY23456789");
    f.m.keys(":r !echo more<CR>");
    EXPECT_EQ(f.m.message(), "\"/dev/sdz\" is a device - its size cannot change");
    EXPECT_EQ(f.m.bytes(), "XY23456789");
}

// The output is held under the memory guard: one that would not fit stops
// the command, and the buffer stays as it was.
TEST(Filter, AnOutputThatDoesNotFitIsRefused) {
    Filter f("0123456789", true);
    io.mem_available = [] { return int64_t{0}; };
    f.m.keys(":0!echo $$ > pid; exec head -c 30000000 /dev/zero<CR>");
    EXPECT_EQ(f.m.message(), "Out of memory for the command's output");
    EXPECT_EQ(f.m.bytes(), "0123456789");
    EXPECT_TRUE(ended(pid_in(f.m, "pid")));
}

// ---------------------------------------------------------------------------
// The interrupt key
// ---------------------------------------------------------------------------

TEST(Filter, TheInterruptKeyStopsTheCommand) {
    struct Case {
        const char* what;
        const char* keys;
    } cases[] = {
        {"a command that ends at SIGINT", ":%!echo $$ > pid; exec sleep 30<CR>"},
        {"one that ignores it: killed after the grace",
         ":%!trap '' INT; sleep 30 & echo $! > pid; wait; wait<CR>"},
        {"a read", ":r !echo $$ > pid; exec sleep 30<CR>"},
        {"a write", ":w !echo $$ > pid; exec sleep 30<CR>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Filter f("0123456789", true);
        memcon::raise_interrupt_after(6);
        f.m.keys(c.keys);
        EXPECT_EQ(f.m.message(), "Interrupted");
        EXPECT_EQ(f.m.bytes(), "0123456789");
        EXPECT_EQ(f.m.row(1).substr(0, 12), "00000000  30") << "the page is drawn";
        ASSERT_TRUE(f.m.exists("pid"));
        EXPECT_TRUE(ended(pid_in(f.m, "pid")));
        EXPECT_EQ(undo_count, 0) << "nothing to undo";
    }
}

// ---------------------------------------------------------------------------
// :r !cmd
// ---------------------------------------------------------------------------

TEST(FilterRead, TheOutputGoesAfterTheLastByte) {
    Filter f("abc", false, "l:r !printf 'x\\0y'<CR>");
    EXPECT_EQ(f.m.bytes(), std::string("abcx\0y", 6));
    EXPECT_EQ(current, 3) << "the cursor on the first byte read";
    f.m.keys("u");
    EXPECT_EQ(f.m.bytes(), "abc");
    f.m.keys(":r !false<CR>");
    EXPECT_EQ(f.m.message(), "Command exited with status 1");
    EXPECT_EQ(f.m.bytes(), "abc");
    f.m.keys(":r !true<CR>");
    EXPECT_EQ(f.m.bytes(), "abc") << "no output, no change";
    f.m.keys(":1r !echo x<CR>");
    EXPECT_EQ(f.m.message(), "No address allowed on this command");
    f.m.keys(":r !head -c 70000 /dev/zero<CR>");
    EXPECT_EQ(filesize, 70003);
}

// ---------------------------------------------------------------------------
// :w !cmd
// ---------------------------------------------------------------------------

TEST(FilterWrite, TheRangeGoesToTheCommandAndItsOutputIsListed) {
    Filter f("hello\n", true, "x");
    ASSERT_EQ(f.m.bytes(), "ello\n");
    bool looked = false;
    memcon::keys(":w !xxd<CR>");
    memcon::call([&] {
        looked = true;
        EXPECT_NE(f.m.screen().find("00000000: 656c 6c6f 0a                             ello.|\n[Hit return to continue]|"),
                  std::string::npos)
            << f.m.screen();
    });
    f.m.keys("<CR>");
    EXPECT_TRUE(looked) << "the listing waited for a key";
    EXPECT_EQ(f.m.message(), "5 bytes to !xxd");
    EXPECT_NE(edits, 0) << "the buffer was not saved";
    EXPECT_EQ(f.m.read("f"), "hello\n");
    f.m.keys(":1,2w !cat > part<CR>");
    EXPECT_EQ(f.m.read("part"), "ll");
    EXPECT_EQ(f.m.message(), "2 bytes to !cat > part");
    f.m.keys(":w !exit 4<CR>");
    EXPECT_EQ(f.m.message(), "Command exited with status 4");
}

// A command that stops reading early fails the editor's write to it, and
// the editor goes on (SIGPIPE is no end of it).
TEST(FilterWrite, ACommandThatStopsReadingEarly) {
    Filter f(std::string(3 << 20, 'q'));
    f.m.keys(":w !head -c1<CR><CR>");
    EXPECT_EQ(f.m.message(), "3145728 bytes to !head -c1");
}

// The listing keeps the first FILTER_LIST_MAX bytes, and counts the rest
// for its last row.
TEST(FilterWrite, ALongOutputIsListedInPart) {
    Filter f("abc");
    const FilterResult r = filter_run("/bin/sh", "head -c 1100000 /dev/zero | tr '\\0' x", 0, 0, FO_LIST);
    EXPECT_EQ(r.end, FE_DONE);
    EXPECT_EQ(r.out.size(), FILTER_LIST_MAX);
    EXPECT_EQ(r.more, 1100000 - static_cast<pos_t>(FILTER_LIST_MAX));
    const std::vector<std::string> rows = filter_rows(r.out.data(), r.out.size(), r.more, 79);
    EXPECT_EQ(rows.back(), "[51424 bytes more]");
    EXPECT_EQ(rows.front(), std::string(79, 'x'));
}

// ---------------------------------------------------------------------------
// A mapped file
// ---------------------------------------------------------------------------

// A sparse file of MAP_THRESHOLD + 4096 bytes from "head" to "tail": mapped.
constexpr int64_t MAPPED = MAP_THRESHOLD + 4096;
void mapped_file(const Mox& m, const char* fname) {
    const std::string path = m.dir + "/" + fname;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, MAPPED), 0);
    ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
    ASSERT_EQ(::pwrite(fd, "tail", 4, MAPPED - 4), 4);
    ::close(fd);
}

TEST(Filter, OnAMappedFile) {
    Env sh("SHELL", "/bin/sh");
    Mox m;
    const int64_t size = MAPPED;
    mapped_file(m, "big");
    m.rc("set memmove\n");
    m.start({"big"});
    ASSERT_TRUE(buf_mapped());
    m.keys(":0,3!tr a-z A-Z<CR>");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mem), 4), "HEAD");
    m.keys(":w !wc -c > count<CR>");
    EXPECT_EQ(std::atoll(m.read("count").c_str()), size);
    m.keys(":$-3,$!xxd -p<CR>");
    EXPECT_EQ(filesize, size + 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mem) + size - 4, 9), "7461696c\n");
    m.keys(":r !echo end<CR>");
    EXPECT_EQ(filesize, size + 9);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mem) + filesize - 4, 4), "end\n");
    m.keys("UU");
    EXPECT_EQ(filesize, size);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mem) + size - 4, 4), "tail");
}

// tee cuts the file it writes before it reads: the pages of a mapped
// buffer that are still the file's are made the buffer's own first, so
// that the file gets the buffer's bytes, not zeros.
TEST(Filter, AMappedBufferWrittenThroughTeeToItsOwnFile) {
    Env sh("SHELL", "/bin/sh");
    Mox m;
    mapped_file(m, "big");
    m.start({"big"}, "r58:w !tee % > /dev/null<CR>");
    ASSERT_TRUE(buf_mapped());
    EXPECT_EQ(m.message(), "\"big\" changed on disk by another program");
    EXPECT_EQ(pread_at(m.dir + "/big", 0, 4), "Xead");
    EXPECT_EQ(pread_at(m.dir + "/big", MAPPED - 4, 8), "tail");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mem) + MAPPED - 4, 4), "tail");
    EXPECT_NE(edits, 0) << "the buffer was not saved";
}

// ---------------------------------------------------------------------------
// % and # in a shell command
// ---------------------------------------------------------------------------

TEST(FilterNames, PercentAndHashAreTheNamesQuoted) {
    const std::string cur = "my file's.bin", alt = "two  blanks";
    struct Case {
        const char* cmd;
        bool has_alt;
        const char* expanded;
        int missing;
    } cases[] = {
        {"cat %", true, "cat 'my file'\\''s.bin'", 0},
        {"cmp % #", true, "cmp 'my file'\\''s.bin' 'two  blanks'", 0},
        {"printf \\%s%", true, "printf %s'my file'\\''s.bin'", 0},
        {"echo \\# \\\\x", true, "echo # \\\\x", 0},
        {"echo %%", true, "echo 'my file'\\''s.bin''my file'\\''s.bin'", 0},
        {"echo # %", false, "echo # %", '#'},
        {"echo plain", false, "echo plain", 0},
        {"trailing \\", false, "trailing \\", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        std::string cmd = c.cmd;
        bool named = false;
        EXPECT_EQ(expand_command(cmd, &cur, c.has_alt ? &alt : nullptr, &named), c.missing);
        EXPECT_EQ(cmd, c.expanded);
    }
    std::string cmd = "cat %";
    EXPECT_EQ(expand_command(cmd, nullptr, &alt, nullptr), '%');
    EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
    EXPECT_EQ(shell_quote(""), "''");
}

// The names reach the command as one word each, whatever they hold; in
// the plain shell escape too.
TEST(FilterNames, TheCommandGetsTheNamesWhole) {
    Env sh("SHELL", "/bin/sh");
    Mox m;
    m.file("a b'c", "one");
    m.file("x $y", "two");
    m.start({"a b'c", "x $y"}, ":n<CR>");
    ASSERT_EQ(m.bytes(), "two");
    m.keys(":%!cat #<CR>");
    EXPECT_EQ(m.bytes(), "one");
    m.keys(":se mm<CR>:%!cat # %<CR>");
    EXPECT_EQ(m.bytes(), "onetwo");
    m.keys(":w !cat > %.copy<CR>");
    EXPECT_EQ(m.read("x $y.copy"), "onetwo");
    m.keys(":!printf '\\%s' # > names<CR><CR>");
    EXPECT_EQ(m.read("names"), "a b'c");
}

// :w !tee % writes the buffer's own file: the buffer stays modified, and
// a later write without ! says the file changed on the disk.
TEST(FilterNames, WriteThroughTeeToTheBuffersFile) {
    Filter f("abc", true, "x:w !tee % > /dev/null<CR>");
    EXPECT_EQ(f.m.read("f"), "bc");
    EXPECT_NE(edits, 0);
    f.m.keys(":w<CR>");
    EXPECT_NE(f.m.screen().find("File changed on disk since it was read - use w! to overwrite"), std::string::npos)
        << f.m.screen();
}

// ---------------------------------------------------------------------------
// The listing's rows
// ---------------------------------------------------------------------------

TEST(FilterRows, EachLineIsARowMadeSafeToShow) {
    struct Case {
        const char* what;
        std::string out;
        size_t width;
        std::vector<std::string> rows;
    } cases[] = {
        {"lines", "one\ntwo\n", 20, {"one", "two"}},
        {"a last line without its end", "one\ntwo", 20, {"one", "two"}},
        {"an empty line", "a\n\nb\n", 20, {"a", "", "b"}},
        {"control bytes", std::string("a\x01\x1b\x7f", 4), 20, {"a^A^[^?"}},
        {"a tab to the next stop", "ab\tc", 20, {"ab      c"}},
        {"UTF-8 kept, other high bytes as hex", "\xc3\xa9\xff", 20, {"\xc3\xa9\\xFF"}},
        {"cut at the width", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"a NUL", std::string("a\0b", 3), 20, {"a^@b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(filter_rows(reinterpret_cast<const uint8_t*>(c.out.data()), c.out.size(), 0, c.width), c.rows);
    }
}
