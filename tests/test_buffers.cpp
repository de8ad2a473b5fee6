// test_buffers.cpp - two loaded buffers, one current, swapped whole.
//
// A file A is loaded and changed, the editor swaps to a fresh slot, loads
// B and changes it, and then swaps back and forth: each time everything
// the commands see (bytes, size, name, modified flag, the undo history,
// the marks, the changed bytes drawn, readonly) is the current buffer's,
// and a write goes to the current buffer's file only.  A mapped buffer
// that is not current keeps its mapping: a page its file lost is mended
// (zeros), not a crash.
#include <gtest/gtest.h>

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

using Spans = std::vector<std::pair<pos_t, pos_t>>;  // ranges as (first byte, bytes)

Spans spans(const std::vector<ByteRange>& v) {
    Spans s;
    for (const ByteRange& r : v) s.emplace_back(r.pos, r.len);
    return s;
}

// What the commands see of the current buffer.
struct Seen {
    std::string bytes;
    pos_t size;
    std::string name;
    bool has_name;
    int edits;
    std::vector<pos_t> marks;
    pos_t mark_first, mark_last;    // < and >
    Spans changed;                  // the changed bytes drawn
    Spans on_disk;                  // the ranges a write writes
    int readonly;
    pos_t current;
    int x, y, loc;
};

bool operator==(const Seen& a, const Seen& b) {
    return a.bytes == b.bytes && a.size == b.size && a.name == b.name && a.has_name == b.has_name &&
           a.edits == b.edits && a.marks == b.marks && a.mark_first == b.mark_first &&
           a.mark_last == b.mark_last && a.changed == b.changed && a.on_disk == b.on_disk &&
           a.readonly == b.readonly && a.current == b.current && a.x == b.x && a.y == b.y && a.loc == b.loc;
}

std::ostream& operator<<(std::ostream& o, const Seen& s) {
    o << "{size " << s.size << " name '" << s.name << "' edits " << s.edits << " ro " << s.readonly << " cur "
      << s.current << " changed";
    for (const auto& r : s.changed) o << " " << r.first << "+" << r.second;
    return o << "}";
}

Seen seen(const Mox& m) {
    Seen s{m.bytes(), filesize, name, has_name, edits, {}, sel_mark('<'), sel_mark('>'), spans(hist_changes().r),
           spans(changed_ranges(filesize)), params[P_READONLY].value, current, x, y, loc};
    s.marks.assign(markbuf, markbuf + 26);
    return s;
}

// The first n bytes of data row 0 as the page drawn anew shows them: 'c'
// drawn as changed (bold), '.' not.
std::string drawn_changes(Mox& m, int n) {
    m.keys("<C-l>");
    std::string s;
    for (int i = 0; i < n; ++i) s += con_cell(hex_col(i), 0).style & STYLE_BOLD ? 'c' : '.';
    return s;
}

} // namespace

// The changes of A of each kind, B changed by x and a mark: swapped back
// and forth, each buffer is what it was, and its history takes its own
// changes back and makes them again, never the other's.
TEST(Buffers, EachSwapBringsBackTheWholeBuffer) {
    struct Case {
        const char* what;
        const char* keys;      // the change of A (from its byte 0)
        const char* changed;   // A as changed
        const char* drawn;     // its first six bytes as drawn
    } cases[] = {
        {"an overwrite", "2lr7A", "ABzDEFGH", "..c..."},
        {"an insertion under memmove", "3l<Tab>ixy<Esc>", "ABCxyDEFGH", "...cc."},
        {"a substitution of another length", ":%s/[CF]/123/g<CR>", "AB123DE123GH", "..ccc."},
        {"a substitution of the same length", ":%s/[CF]/q/g<CR>", "ABqDEqGH", "..c..c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mox m;
        m.rc("set memmove\n");
        m.file("a.bin", "ABCDEFGH");
        m.file("b.bin", "0123456789");
        m.start({"a.bin"}, std::string("5lma:0<CR>") + c.keys + ":set ro<CR>");
        ASSERT_EQ(m.bytes(), c.changed);
        const Seen a = seen(m);
        EXPECT_NE(a.edits, CHG_NONE);
        EXPECT_FALSE(a.changed.empty());

        BufferSlot other;
        ASSERT_TRUE(buffer_swap(other));
        m.keys(":e b.bin<CR>3lr41:0<CR>5lmb");
        ASSERT_EQ(m.bytes(), "012A456789");
        const Seen b = seen(m);
        EXPECT_EQ(b.name, "b.bin");
        EXPECT_EQ(b.readonly, 0) << "readonly is A's";
        EXPECT_EQ(b.marks[0], NOPOS) << "mark a is A's";

        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            ASSERT_TRUE(buffer_swap(other));
            EXPECT_EQ(seen(m), a);
            ASSERT_TRUE(buffer_swap(other));
            EXPECT_EQ(seen(m), b);
        }

        // B's history: U takes back B's change, Ctrl-R makes it again.
        EXPECT_EQ(drawn_changes(m, 6), "...c..");
        m.keys("U");
        EXPECT_EQ(m.bytes(), "0123456789");
        EXPECT_EQ(drawn_changes(m, 6), "......");
        m.keys("<C-r>2l");
        EXPECT_EQ(m.bytes(), "012A456789");
        EXPECT_EQ(drawn_changes(m, 6), "...c..");
        EXPECT_EQ(seen(m), b);

        // A's: u takes back its change (not B's), U finds nothing older.
        ASSERT_TRUE(buffer_swap(other));
        EXPECT_EQ(drawn_changes(m, 6), c.drawn);
        m.keys("u");
        EXPECT_EQ(m.bytes(), "ABCDEFGH");
        EXPECT_EQ(drawn_changes(m, 6), "......");
        m.keys("U");
        EXPECT_EQ(m.bytes(), "ABCDEFGH");
        EXPECT_EQ(m.message(), "Already at oldest change");
        m.keys("<C-r>");
        EXPECT_EQ(m.bytes(), c.changed);
        m.keys("'a");
        EXPECT_EQ(current, 5) << "A's mark a";

        ASSERT_TRUE(buffer_swap(other));
        EXPECT_EQ(m.bytes(), "012A456789");
        m.keys("'b");
        EXPECT_EQ(current, 5) << "B's mark b";
    }
}

// A fresh slot is an empty buffer, as load(nullptr) leaves one, whatever
// the buffer swapped out held.
TEST(Buffers, AFreshSlotIsAnEmptyBuffer) {
    Mox m;
    m.rc("set memmove\n");
    m.file("a.bin", "ABCDEFGH");
    m.start({"a.bin"}, "3lmax:set ro<CR>v2l<Esc>");
    BufferSlot other;
    ASSERT_TRUE(buffer_swap(other));
    EXPECT_EQ(filesize, 0);
    EXPECT_EQ(maxpos, 0);
    EXPECT_FALSE(has_name);
    EXPECT_EQ(name, "");
    EXPECT_EQ(edits, CHG_NONE);
    EXPECT_EQ(undo_count, 0);
    EXPECT_TRUE(hist_changes().empty());
    EXPECT_TRUE(changed_ranges(MAXPOS).empty());
    EXPECT_EQ(params[P_READONLY].value, 0);
    EXPECT_EQ(markbuf[0], NOPOS);
    EXPECT_EQ(sel_mark('<'), NOPOS);
    EXPECT_EQ(current, 0);
    EXPECT_FALSE(buf_mapped());
    EXPECT_GT(memsize, 0) << "room for input, as an empty buffer loaded";
    m.keys("U");
    EXPECT_EQ(m.message(), "Nothing to undo");
    m.keys("i414243<Esc>");
    EXPECT_EQ(m.bytes(), "ABC");
    ASSERT_TRUE(buffer_swap(other));
    EXPECT_EQ(m.bytes(), "ABCEFGH");
    EXPECT_EQ(sel_mark('<'), 3) << "the selection ended before the swap: its marks are A's";
    EXPECT_EQ(markbuf[0], 3);
    EXPECT_EQ(params[P_READONLY].value, 1);
}

// A selection being made ends before a swap, with its marks set.
TEST(Buffers, ASelectionBeingMadeEndsBeforeTheSwap) {
    Mox m;
    m.file("a.bin", "ABCDEFGH");
    m.start({"a.bin"}, "2lv3l");
    ASSERT_TRUE(sel_active());
    BufferSlot other;
    ASSERT_TRUE(buffer_swap(other));
    EXPECT_FALSE(sel_active());
    EXPECT_EQ(sel_mark('<'), NOPOS);
    ASSERT_TRUE(buffer_swap(other));
    EXPECT_FALSE(sel_active());
    EXPECT_EQ(sel_mark('<'), 2);
    EXPECT_EQ(sel_mark('>'), 5);
}

// Two buffers are the most: a third fresh slot is refused, nothing swapped.
TEST(Buffers, AThirdBufferIsRefused) {
    Mox m;
    m.rc("set memmove\n");
    m.file("a.bin", "ABCDEFGH");
    m.start({"a.bin"});
    BufferSlot b, c;
    ASSERT_TRUE(buffer_swap(b));
    m.keys("i41<Esc>");
    EXPECT_FALSE(buffer_swap(c));
    EXPECT_EQ(m.bytes(), "A");
    ASSERT_TRUE(buffer_swap(b));
    EXPECT_EQ(m.bytes(), "ABCDEFGH");
}

// :w writes the current buffer to its own file only; the other stays
// modified until it is written itself.
TEST(Buffers, AWriteGoesToTheCurrentBuffersFileOnly) {
    Mox m;
    m.rc("set memmove\n");
    m.file("a.bin", "ABCDEFGH");
    m.file("b.bin", "0123456789");
    m.start({"a.bin"}, "r7A");
    BufferSlot other;
    ASSERT_TRUE(buffer_swap(other));
    m.keys(":e b.bin<CR>x:w<CR>");
    EXPECT_EQ(m.read("b.bin"), "123456789");
    EXPECT_EQ(m.read("a.bin"), "ABCDEFGH");
    EXPECT_EQ(edits, CHG_NONE);

    ASSERT_TRUE(buffer_swap(other));
    EXPECT_NE(edits, CHG_NONE) << "A is still modified";
    EXPECT_FALSE(changed_ranges(filesize).empty());
    m.keys(":w<CR>");
    EXPECT_EQ(m.read("a.bin"), "zBCDEFGH");
    EXPECT_EQ(m.read("b.bin"), "123456789");
    EXPECT_EQ(edits, CHG_NONE);
    EXPECT_TRUE(changed_ranges(filesize).empty());

    ASSERT_TRUE(buffer_swap(other));
    EXPECT_EQ(edits, CHG_NONE);
    m.keys("x:w<CR>");
    EXPECT_EQ(m.read("b.bin"), "23456789");
    EXPECT_EQ(m.read("a.bin"), "zBCDEFGH");
}

namespace {

const int64_t BIG = MAP_THRESHOLD + (int64_t{1} << 20);  // mapped in every build

// A sparse file of BIG bytes: `head` at its start, "tail" at its end.
void make_big(const std::string& path, const std::string& head) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, BIG), 0);
    ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(::pwrite(fd, "tail", 4, BIG - 4), 4);
    ::close(fd);
}

} // namespace

// Both buffers mapped: A changed (its first piece copied), then, with B
// current, another program cuts A's file.  A page of A not read before is
// mended as zeros when it is read, and the loss is A's: B's bytes and its
// notice are untouched, and A says so when it is current again.
TEST(Buffers, ALostPageOfTheBufferNotCurrentIsMended) {
    Mox m;
    m.rc("set memmove\n");
    make_big(m.dir + "/a.bin", "ABCDEFGH");
    make_big(m.dir + "/b.bin", "01234567");
    m.start({"a.bin"}, "r7A");
    ASSERT_TRUE(buf_mapped());
    const uint8_t* a_mem = mem;
    BufferSlot other;
    ASSERT_TRUE(buffer_swap(other));
    m.keys(":e b.bin<CR>x");
    ASSERT_TRUE(buf_mapped());
    ASSERT_NE(mem, a_mem);

    ASSERT_EQ(::truncate((m.dir + "/a.bin").c_str(), 0), 0);
    const volatile uint8_t* far = a_mem + BIG - 4;
    EXPECT_EQ(far[0], 0) << "read as zeros, not a crash";
    EXPECT_EQ(a_mem[0], 'z') << "the copied piece keeps the change";
    EXPECT_FALSE(buf_lost()) << "B lost nothing";
    EXPECT_EQ(pread_at(m.dir + "/b.bin", BIG - 4, 4), "tail");
    EXPECT_EQ(mem[BIG - 2], 'l') << "B's last bytes, one down after the x";

    ASSERT_TRUE(buffer_swap(other));
    EXPECT_EQ(mem, a_mem);
    EXPECT_TRUE(buf_lost());
    int64_t at = -1;
    EXPECT_TRUE(buf_lost_take(&at));
    EXPECT_GT(at, 0) << "A's first piece was copied before the cut";
    EXPECT_LE(at, BIG - 4) << "the first lost page of the piece read";
    EXPECT_EQ(m.bytes().substr(0, 2), "zB");

    ASSERT_TRUE(buffer_swap(other));
    EXPECT_EQ(m.bytes().substr(0, 3), "123");
}

// A mapped buffer on one side and one on the heap on the other: a first
// write to the mapped one after swaps back is mended as before, and the
// heap one keeps its bytes.
TEST(Buffers, AMappedBufferAndAHeapOneSwapped) {
    Mox m;
    m.rc("set memmove\n");
    make_big(m.dir + "/a.bin", "ABCDEFGH");
    m.file("b.bin", "0123456789");
    m.start({"a.bin"});
    ASSERT_TRUE(buf_mapped());
    BufferSlot other;
    ASSERT_TRUE(buffer_swap(other));
    m.keys(":e b.bin<CR>x");
    ASSERT_TRUE(buffer_swap(other));
    ASSERT_TRUE(buf_mapped());
    m.keys("Gr30:0<CR>r7A");  // writes into the last piece and the first
    EXPECT_EQ(mem[0], 'z');
    EXPECT_EQ(pread_at(m.dir + "/a.bin", 0, 2), "AB") << "nothing written through the mapping";
    ASSERT_TRUE(buffer_swap(other));
    EXPECT_EQ(m.bytes(), "123456789");
    ASSERT_TRUE(buffer_swap(other));
    EXPECT_EQ(mem[BIG - 1], '0');
    EXPECT_EQ(mem[0], 'z');
}
