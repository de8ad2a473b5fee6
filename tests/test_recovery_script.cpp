// test_recovery_script.cpp - the recovery file of a mapped buffer.
//
// A mapped buffer (a file above the mapping threshold, sparse here so that
// it costs nothing) whose file is still as it was read leaves, at a hangup,
// a script of its changes (NAME.save.mox) instead of the whole buffer:
// data-line commands that a second run, `mox -f NAME.save.mox NAME`, applies
// to the file and writes.  Each case makes changes, ends the editor, applies
// the script to a fresh copy of the original file and compares the result
// with the buffer as it was at the end.  Where the script would be larger
// than the buffer (an insert near the start moves every byte behind it, a
// cut of most of the file), or the file is no longer the one the buffer
// was read from, the whole buffer goes to NAME.save as for a small file.
#include <gtest/gtest.h>

#include <csignal>
#include <cerrno>
#include <cstdio>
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

// A size above the threshold, not a whole number of pages.
constexpr off_t BIG = MAP_THRESHOLD + 64 * 4096 + 123;

// The original file: holes, with a few bytes of data at the start, across
// the page boundary at 0x2000, and at the end.
void make_original(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(ftruncate(fd, BIG), 0);
    ASSERT_EQ(pwrite(fd, "abcdefgh", 8, 0), 8);
    ASSERT_EQ(pwrite(fd, "0123456789", 10, 0x1FFB), 10);
    ASSERT_EQ(pwrite(fd, "WXYZ", 4, BIG - 4), 4);
    close(fd);
}

std::string hex(off_t v) {
    char b[32];
    std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
    return b;
}

// Runs mox on a.bin with the keys, then a hangup; returns the buffer's
// bytes at the end.
std::string edit_and_hang_up(Mox& m, const std::string& keys, const std::string& file = "a.bin") {
    std::string buffer;
    memcon::keys(keys);
    memcon::call([&] { buffer = m.bytes(); });
    memcon::hangup(SIGHUP);
    m.start({file});
    EXPECT_TRUE(m.exited);
    EXPECT_EQ(m.status, 128 + SIGHUP);
    return buffer;
}

// Applies the script to a fresh copy of the original file with a second
// run of the editor; returns the copy's bytes afterwards.
std::string apply_script(const Mox& first, const std::string& script) {
    const std::string copy = first.dir + "/copy.bin";
    make_original(copy);
    Mox second;  // a fresh editor, in a directory of its own
    second.start({"-f", script, copy});
    EXPECT_TRUE(second.exited) << "the script did not end the editor: " << second.message();
    EXPECT_EQ(second.status, 0) << second.message();
    return second.read(copy);
}

// Where two byte strings first differ, for the failure message.
std::string first_difference(const std::string& got, const std::string& want) {
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    if (i == got.size() && i == want.size()) return "equal";
    return "first difference at " + hex(static_cast<off_t>(i)) + " (sizes " + std::to_string(got.size()) + ", " +
           std::to_string(want.size()) + ")";
}

} // namespace

// The walk that the script is made from sees the ranges changed_ranges
// gives, clipped to the size and in order, and stops when told to.
TEST(RecoveryScript, TheWalkOfTheChangedRanges) {
    mapping_reset();
    mark_changed(100, 1);
    mark_changed(10, 5);
    mark_changed(30, 10);
    struct Seen {
        std::vector<ByteRange> ranges;
        size_t stop_after = 0;  // 0: never stop
    };
    auto collect = [](const ByteRange& r, void* ctx) {
        Seen* s = static_cast<Seen*>(ctx);
        s->ranges.push_back(r);
        return s->stop_after == 0 || s->ranges.size() < s->stop_after;
    };
    auto same = [](const std::vector<ByteRange>& a, const std::vector<ByteRange>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].pos != b[i].pos || a[i].len != b[i].len) return false;
        return true;
    };
    for (int64_t size : {0, 12, 35, 101, 1000}) {
        SCOPED_TRACE(size);
        Seen all;
        ASSERT_TRUE(changed_walk(size, collect, &all));
        EXPECT_TRUE(same(all.ranges, changed_ranges(size)));
    }
    Seen first;
    first.stop_after = 1;
    ASSERT_TRUE(changed_walk(1000, collect, &first));
    ASSERT_EQ(first.ranges.size(), 1u);
    EXPECT_EQ(first.ranges[0].pos, 10);
    EXPECT_EQ(first.ranges[0].len, 5);
    mapping_reset();
}

// The script of a small change, line by line: the options it relies on,
// one change block per changed range (the first and the last byte), the
// write and the quit; standard error names the command that applies it.
TEST(RecoveryScript, TheScriptOfTwoBytes) {
    Mox m;
    make_original("a.bin");
    edit_and_hang_up(m, "r5AGr7A");
    EXPECT_EQ(m.read("a.bin.save.mox"), "\" mox: the unsaved changes of a file of " + std::to_string(BIG) +
                                            " bytes, for: mox -f THIS-SCRIPT FILE\n"
                                            "se offset=0\n"
                                            "0x0 c hexadecimal\n"
                                            "5A\n"
                                            ".\n" +
                                            hex(BIG - 1) +
                                            " c hexadecimal\n"
                                            "7A\n"
                                            ".\n"
                                            "w\n"
                                            "q\n");
    EXPECT_EQ(m.err(), "mox: unsaved changes: the changes were written to a.bin.save.mox: apply them with "
                       "mox -f a.bin.save.mox a.bin\n");
    EXPECT_FALSE(m.exists("a.bin.save")) << "the whole buffer was written as well";
    struct stat st;
    ASSERT_EQ(stat("a.bin.save.mox", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "readable by the owner only";
    EXPECT_EQ(m.read("a.bin").substr(0, 8), "abcdefgh") << "the file itself is untouched";
}

// Each kind of change, applied by a second run to a copy of the original,
// gives exactly the buffer's bytes.
TEST(RecoveryScript, AppliedItGivesTheBuffer) {
    struct Case {
        const char* what;
        std::string keys;
        off_t size;  // the buffer's size at the end
    } cases[] = {
        {"first and last byte", "r5AGr7A", BIG},
        {"across a page boundary", ":0x1ffe<CR>R41424344<Esc>", BIG},
        {"a range of several data lines", ":0x3000,0x30c7 not<CR>", BIG},
        {"growth, and a change before it", "5lr5A:a hex<CR>41 42 43<CR>.<CR>", BIG + 3},
        {"a cut, and a change before it", "r5A:$-9<CR>D", BIG - 10},
        {"an insert before the last byte", ":se mm<CR>Gi4142<Esc>", BIG + 2},
        {"the last byte cut, a new one appended", "GD:a hex<CR>FF<CR>.<CR>", BIG},
        {"changes undone", "r5Au", BIG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mox m;
        make_original("a.bin");
        const std::string buffer = edit_and_hang_up(m, c.keys);
        ASSERT_EQ(buffer.size(), static_cast<size_t>(c.size));
        ASSERT_TRUE(m.exists("a.bin.save.mox")) << m.err() << m.message();
        EXPECT_FALSE(m.exists("a.bin.save"));
        EXPECT_LT(m.read("a.bin.save.mox").size(), 4096u) << "the script holds more than the changes";
        EXPECT_EQ(first_difference(apply_script(m, m.dir + "/a.bin.save.mox"), buffer), "equal");
    }
}

// A script's name follows the numbering of the recovery files: an
// existing one (a link as well) is never written over.
TEST(RecoveryScript, ExistingScriptsAreKept) {
    Mox m;
    make_original("a.bin");
    m.file("a.bin.save.mox", "old0");
    ASSERT_EQ(symlink("elsewhere", "a.bin.save1.mox"), 0);
    edit_and_hang_up(m, "r5A");
    EXPECT_EQ(m.read("a.bin.save.mox"), "old0");
    EXPECT_FALSE(m.exists("elsewhere"));
    EXPECT_NE(m.read("a.bin.save2.mox").find("0x0 c hexadecimal\n5A\n.\n"), std::string::npos);
    EXPECT_EQ(m.err(), "mox: unsaved changes: the changes were written to a.bin.save2.mox: apply them with "
                       "mox -f a.bin.save2.mox a.bin\n");
}

// The names in the command are words for a shell: quoted when they need
// it, with ./ before a name the editor would take for an option.
TEST(RecoveryScript, TheCommandQuotesNames) {
    struct Case {
        std::string file;
        bool by_edit;  // opened with :e (a name beginning with - or +)
        std::string command;
    } cases[] = {
        {"it's a.bin", false, "mox -f 'it'\\''s a.bin.save.mox' 'it'\\''s a.bin'"},
        {"-x.bin", true, "mox -f ./-x.bin.save.mox ./-x.bin"},
        {"+x$.bin", true, "mox -f ./'+x$.bin.save.mox' ./'+x$.bin'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Mox m;
        make_original(c.file);
        if (c.by_edit)
            edit_and_hang_up(m, ":e " + c.file + "<CR>r5A", "unused");
        else
            edit_and_hang_up(m, "r5A", c.file);
        EXPECT_TRUE(m.exists(c.file + ".save.mox"));
        EXPECT_EQ(m.err(), "mox: unsaved changes: the changes were written to " + c.file +
                               ".save.mox: apply them with " + c.command + "\n");
    }
}

namespace {

// Refuses to create files in sub/, as a directory the user may not write.
int open_not_in_sub(const char* path, int flags, int mode) {
    if ((flags & O_CREAT) && std::strncmp(path, "sub/", 4) == 0) {
        errno = EACCES;
        return -1;
    }
    return ::open(path, flags, mode);
}

} // namespace

// When the file's directory takes no new file, the script goes to the home
// directory and the command names it there; when that fails too, the
// changes are reported lost with the script's name.
TEST(RecoveryScript, TheHomeDirectoryWhenTheFilesDirectoryFails) {
    const char* old_home = std::getenv("HOME");
    const std::string saved_home = old_home ? old_home : "";
    for (bool home_exists : {true, false}) {
        SCOPED_TRACE(home_exists ? "home takes it" : "no home");
        Mox m;
        ASSERT_EQ(mkdir("sub", 0755), 0);
        if (home_exists) {
            ASSERT_EQ(mkdir("home", 0755), 0);
        }
        setenv("HOME", (m.dir + "/home").c_str(), 1);
        make_original("sub/a.bin");
        memcon::keys("r5A");
        memcon::call([] { io.open = open_not_in_sub; });
        const std::string buffer = edit_and_hang_up(m, "", "sub/a.bin");
        const std::string script = m.dir + "/home/a.bin.save.mox";
        if (home_exists) {
            EXPECT_EQ(m.err(), "mox: unsaved changes: the changes were written to " + script +
                                   ": apply them with mox -f " + script + " sub/a.bin\n");
            io_default();
            EXPECT_EQ(first_difference(apply_script(m, script), buffer), "equal");
        } else {
            EXPECT_EQ(m.err(), "mox: unsaved changes lost: cannot write " + script + ": No such file or directory\n");
        }
    }
    if (old_home)
        setenv("HOME", saved_home.c_str(), 1);
    else
        unsetenv("HOME");
}

// Where the script would not fit in the buffer's size, or would not
// apply, the whole buffer goes to NAME.save as today.
TEST(RecoveryScript, TheWholeBufferWhereTheScriptWouldNotDo) {
    struct Case {
        const char* what;
        std::string keys;
        std::string save;  // the recovery file expected
    } cases[] = {
        {"an insert at the start moves every byte", ":se mm<CR>i41<Esc>", "a.bin.save"},
        {"a cut of most of the file", ":1000<CR>D", "a.bin.save"},
        {"the buffer has another name", "r5A:f b.bin<CR>", "b.bin.save"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mox m;
        make_original("a.bin");
        const std::string buffer = edit_and_hang_up(m, c.keys);
        EXPECT_FALSE(m.exists(c.save + ".mox"));
        EXPECT_EQ(first_difference(m.read(c.save), buffer), "equal");
        EXPECT_EQ(m.err(), "mox: unsaved changes: the buffer (" + std::to_string(buffer.size()) +
                               " bytes) was written to " + c.save + "\n");
    }
}

// Another program changed the file after it was read: a script would
// apply to other bytes, so the whole buffer is written.
TEST(RecoveryScript, AFileChangedOnTheDiskGetsTheWholeBuffer) {
    Mox m;
    make_original("a.bin");
    memcon::keys("r5A");
    memcon::call([] {
        std::ofstream f("a.bin", std::ios::binary | std::ios::app);
        f << "more";
    });
    const std::string buffer = edit_and_hang_up(m, "");
    EXPECT_FALSE(m.exists("a.bin.save.mox"));
    EXPECT_EQ(first_difference(m.read("a.bin.save"), buffer), "equal");
}

// The fault handler's rescue writes the script too, and says so.
TEST(RecoveryScript, TheFaultRescueWritesTheScript) {
    Mox m;
    make_original("a.bin");
    std::string line;
    memcon::keys("r5A");
    memcon::call([&] {
        const char* l = memcon::fault_rescue()(SIGSEGV);
        ASSERT_NE(l, nullptr);
        line = l;
    });
    const std::string buffer = edit_and_hang_up(m, "");
    EXPECT_EQ(line, "mox: unsaved changes: the changes were written to a.bin.save.mox: apply them with "
                    "mox -f a.bin.save.mox a.bin\n");
    EXPECT_EQ(first_difference(apply_script(m, m.dir + "/a.bin.save.mox"), buffer), "equal");
}
