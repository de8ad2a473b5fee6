// test_interrupt.cpp - the interrupt key stops long commands.
//
// Every command that can run long looks at the interrupt key as it goes.
// The test injects the key at a given look (memcon::raise_interrupt_after),
// on buffers of a few MiB, so that it lands in the middle of the work in
// every build.  The command must end at a consistent point: the buffer holds
// the start of the whole change and the rest as it was (or nothing of the
// change), one u gives back the original bytes, a second u the part again,
// and the message line says "Interrupted" over a repainted page.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <regex>
#include <string>

#include "harness.h"

using namespace mox;

namespace {

constexpr int32_t MiB = 1 << 20;

// 4 MiB of letters a..t in a seeded order, an X every eight bytes: plenty
// of matches for a substitution, and no period that would make a copy look
// like the bytes it overwrote.
std::string big_data() {
    std::string d(4 * MiB, 0);
    uint32_t r = 12345;
    for (size_t i = 0; i < d.size(); ++i) {
        r = r * 1103515245u + 12345u;
        d[i] = i % 8 == 0 ? 'X' : static_cast<char>('a' + (r >> 16) % 20);
    }
    return d;
}

std::string repeated(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * n);
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// b is a part of the change from orig to full: a start of full followed by
// an end of orig, and neither the whole change nor nothing of it.
::testing::AssertionResult IsPart(const std::string& b, const std::string& orig, const std::string& full) {
    size_t cp = 0;
    while (cp < b.size() && cp < full.size() && b[cp] == full[cp]) ++cp;
    size_t cs = 0;
    while (cs < b.size() && cs < orig.size() && b[b.size() - 1 - cs] == orig[orig.size() - 1 - cs]) ++cs;
    if (b == full) return ::testing::AssertionFailure() << "the whole change was made";
    if (b == orig) return ::testing::AssertionFailure() << "nothing was changed";
    if (cp + cs < b.size())
        return ::testing::AssertionFailure() << "bytes " << cp << ".." << b.size() - cs
                                             << " are neither the change's nor the original's (size "
                                             << b.size() << ")";
    return ::testing::AssertionSuccess();
}

bool page_drawn(const Mox& m) { return std::regex_search(m.row(1), std::regex("^[0-9A-F]{8}  [0-9A-F]{2} ")); }

enum Outcome {
    PART,      // a start of the change was made, the rest is as it was
    NOTHING,   // stopped before the buffer changed
};

struct Case {
    const char* name;
    const char* before;   // keys run first, without an interrupt
    int polls;            // the interrupt key arrives at this look
    const char* keys;     // the command that is interrupted
    Outcome outcome;
    std::function<std::string(const std::string&)> whole; // the whole change (PART)
};

const Case cases[] = {
    {"global substitution", "", 1000, ":0,$s/X/Y/g<CR>", PART,
     [](std::string d) {
         for (char& c : d)
             if (c == 'X') c = 'Y';
         return d;
     }},
    {"global substitution, after its first matches", "", 2, ":0,$s/X/Y/g<CR>", PART,
     [](std::string d) {
         for (char& c : d)
             if (c == 'X') c = 'Y';
         return d;
     }},
    {"global substitution of another length", ":set mm<CR>", 1000, ":0,$s/X/YZ/g<CR>", PART,
     [](const std::string& d) {
         std::string out;
         for (char c : d) out += c == 'X' ? std::string("YZ") : std::string(1, c);
         return out;
     }},
    {"global substitution removing its matches, after its first ones", ":set mm<CR>", 2, ":0,$s/X//g<CR>", PART,
     [](std::string d) {
         d.erase(std::remove(d.begin(), d.end(), 'X'), d.end());
         return d;
     }},
    {"bit operation", "", 5, ":0,$not<CR>", PART,
     [](std::string d) {
         for (char& c : d) c = static_cast<char>(~c);
         return d;
     }},
    {"yank", "", 2, ":0,$y<CR>", NOTHING, nullptr},
    {"yank by an operator", "", 2, "yG", NOTHING, nullptr},
    {"delete", ":set mm<CR>", 2, ":0,$d<CR>", NOTHING, nullptr},
    {"delete with a count", ":set mm<CR>", 2, "4000000x", NOTHING, nullptr},
    {"put", ":set mm<CR>:0,0x2fffffy<CR>", 2, "p", PART,
     [](const std::string& d) { return d.substr(0, 1) + d.substr(0, 3 * MiB) + d.substr(1); }},
    {"put at the end", ":0,0x2fffffy<CR>", 2, "P", PART,
     [](const std::string& d) { return d + d.substr(0, 3 * MiB); }},
    {"overwrite with the yank", ":0,0x1fffffy<CR>", 1, ":0x100000o<CR>", PART,
     [](const std::string& d) { return d.substr(0, MiB) + d.substr(0, 2 * MiB) + d.substr(3 * MiB); }},
    {"counted insert", ":set mm<CR>", 2, "1500000i4142<Esc>", PART,
     [](const std::string& d) { return repeated("AB", 1500000) + d; }},
    {"counted append", "", 2, "1500000A4142<Esc>", PART,
     [](const std::string& d) { return d + repeated("AB", 1500000); }},
    {"counted replace", "", 4, "1500000R4142<Esc>", PART,
     [](const std::string& d) { return repeated("AB", 1500000) + d.substr(3000000); }},
    {"counted replace, while its undo copy is taken", "", 1, "1500000R4142<Esc>", PART,
     [](const std::string& d) { return repeated("AB", 1500000) + d.substr(3000000); }},
    {"reading a file after the last byte", "", 2, ":r other<CR>", NOTHING, nullptr},
};

TEST(Interrupt, StopsEachLongCommandAtAConsistentPoint) {
    const std::string orig = big_data();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mox m;
        m.file("big", orig);
        m.file("other", orig);
        m.start({"big"}, c.before);
        const std::string before = m.bytes();
        ASSERT_EQ(before, orig);
        memcon::raise_interrupt_after(c.polls);
        m.keys(c.keys);
        EXPECT_EQ(m.message(), "Interrupted");
        EXPECT_TRUE(page_drawn(m)) << m.row(1);
        const std::string part = m.bytes();
        if (c.outcome == PART) {
            EXPECT_TRUE(IsPart(part, orig, c.whole(orig)));
            m.keys("u");
            EXPECT_TRUE(m.bytes() == orig) << "one u takes the whole part back";
            m.keys("u");
            EXPECT_TRUE(m.bytes() == part) << "and a second puts it back again";
        } else {
            EXPECT_TRUE(part == orig) << "the buffer was changed";
            m.keys("u");
            EXPECT_TRUE(m.bytes() == orig);
        }
    }
}

// An interrupted yank or delete leaves the yank buffer empty, not half
// filled: a put after it has nothing to put.
TEST(Interrupt, AStoppedYankLeavesNothingToPut) {
    for (const char* keys : {":0,$y<CR>", ":0,$d<CR>"}) {
        SCOPED_TRACE(keys);
        Mox m;
        m.file("big", big_data());
        m.start({"big"}, ":set mm<CR>:0,3y<CR>");
        ASSERT_EQ(yanked, 4);
        memcon::raise_interrupt_after(2);
        m.keys(keys);
        EXPECT_EQ(m.message(), "Interrupted");
        EXPECT_EQ(yanked, 0);
        EXPECT_EQ(undo_count, 0) << "nothing to undo: the buffer did not change";
        m.keys("p");
        EXPECT_EQ(m.message(), "No bytes in the buffer");
    }
}

// Ctrl-C at the question of a confirmed substitution ends it: the
// replacements already made stay, and one u takes them all back.
TEST(Interrupt, AtTheConfirmationKeepsTheReplacementsMade) {
    Mox m;
    m.file("f", "XaXbXcXdXe");
    m.start({"f"}, ":0,$s/X/Y/gc<CR>yny<C-c>");
    EXPECT_EQ(m.bytes(), "YaXbYcXdXe");
    EXPECT_EQ(m.message(), "Interrupted");
    EXPECT_EQ(m.row(1).substr(0, 10), "00000000  ");
    m.keys("u");
    EXPECT_EQ(m.bytes(), "XaXbXcXdXe");
    m.keys("u");
    EXPECT_EQ(m.bytes(), "YaXbYcXdXe");
}

// The question does not stay on the message line once it is answered:
// after the last answer the line holds the result (or nothing).
TEST(Interrupt, TheConfirmationQuestionDoesNotStay) {
    struct {
        const char* keys;
        const char* message;
    } rows[] = {
        {":0,$s/X/Y/gc<CR>yn", ""},                // one substitution: no count shown
        {":0,$s/X/Y/gc<CR>yy", "2 substitutions"},
        {":0,$s/X/Y/c<CR>y", ""},                  // the first match only
        {":0,$s/X/Y/gc<CR>nn", "Substitute pattern matching failed"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.keys);
        Mox m;
        m.file("f", "XaXb");
        m.start({"f"}, r.keys);
        EXPECT_EQ(m.message(), r.message);
    }
}

// A search stopped by the interrupt key says so; the cursor stays.
TEST(Interrupt, AStoppedSearchSaysInterrupted) {
    Mox m;
    m.file("big", std::string(8 * MiB, 'x'));
    m.start({"big"}, "5l");
    memcon::raise_interrupt_after(2);
    m.keys("/needle<CR>");
    EXPECT_EQ(current, 5);
    EXPECT_EQ(m.message(), "Interrupted");
}

// The global listing stops between two matches as well as in a search and
// at its pause; the whole screen is the window again, the page repainted.
TEST(Interrupt, StopsTheGlobalListing) {
    Mox m;
    std::string data(4 * MiB, 'x');
    for (size_t i = 0; i < data.size(); i += 1000) data[i] = 'X';
    m.file("big", data);
    m.start({"big"});
    memcon::raise_interrupt_after(5);
    m.keys(":g/X/<CR>");
    EXPECT_EQ(m.message(), "Interrupted");
    EXPECT_EQ(m.row(1).substr(0, 12), "00000000  58") << "the page was repainted";
    m.keys(":f<CR>");
    EXPECT_EQ(m.message().substr(0, 6), "\"big\" ") << "the message line is reached again";
}

// The byte scans of the motions, alone and as an operator's motion, over
// 4 MiB in which they find nothing (or, with a count, would find the last
// occurrence only after the second look).  Most of the data is runs shorter
// than wordlength, so that a word motion makes a million short scans: the
// looks at the key must count the bytes of the whole motion.  A stopped
// motion leaves the cursor (byte and area) where it was; a stopped operator
// leaves the buffer, the yank buffer and the undo record as they were.
TEST(Interrupt, StopsTheByteScansOfTheMotions) {
    std::string runs = repeated(std::string("ab\0", 3), 4 * MiB / 3);   // no word, no X
    std::string text(4 * MiB, 'a');                                    // one run, no X
    std::string lines = repeated("ab\n", 4 * MiB / 3);                 // no word before a terminator
    struct {
        const char* keys;
        const std::string& data;
        bool from_end;   // the cursor starts on the last byte, else on byte 5
    } rows[] = {
        {"fX", runs, false},        {"tX", runs, false},         {"FX", runs, true},
        {"TX", runs, true},         {"1300000fa", runs, false},  {"1300000Fa", runs, true},
        {"w", runs, false},         {"W", text, false},          {"b", runs, true},
        {"B", lines, true},         {"e", text, false},
        {"dfX", runs, false},       {"dtX", runs, false},        {"dFX", runs, true},
        {"dTX", runs, true},        {"d1300000fa", runs, false}, {"yfX", runs, false},
        {"yFX", runs, true},        {"y1300000ta", runs, false}, {"cfX", runs, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.keys);
        Mox m;
        m.file("big", r.data);
        // An undo record and a yank buffer that the stopped command must keep.
        m.start({"big"}, std::string(":set mm<CR>x:0,3y<CR>") + (r.from_end ? "G" : "5l"));
        const pos_t at = current;
        const int area = loc, col = x, line = y;
        ASSERT_EQ(at, r.from_end ? static_cast<pos_t>(r.data.size()) - 2 : 5);
        const std::string before = m.bytes();
        const int32_t undo_before = undo_count;
        const int edits_before = edits;
        ASSERT_EQ(undo_before, 1);
        ASSERT_EQ(yanked, 4);
        memcon::raise_interrupt_after(2);
        m.keys(r.keys);
        EXPECT_EQ(m.message(), "Interrupted");
        EXPECT_TRUE(page_drawn(m)) << m.row(1);
        EXPECT_EQ(current, at);
        EXPECT_EQ(loc, area);
        EXPECT_EQ(x, col);
        EXPECT_EQ(y, line);
        EXPECT_TRUE(m.bytes() == before) << "the buffer was changed";
        EXPECT_TRUE(yanked == 4 && std::memcmp(yank_buf, before.data(), 4) == 0) << "the yank buffer was changed";
        EXPECT_EQ(undo_count, undo_before);
        EXPECT_EQ(edits, edits_before);
        m.keys("x");
        EXPECT_TRUE(m.bytes() == before.substr(0, static_cast<size_t>(at)) + before.substr(static_cast<size_t>(at) + 1))
            << "the editor is back in visual mode";
    }
}

// The looks at the key do not change where a scan ends: a byte found just
// before, at or just after a look is found all the same.  A forward scan
// from the cursor on byte 0 starts at byte 1 and looks when it reaches byte
// 1 + INTR_BYTES; a backward one from the last byte L looks below
// L - 1 - INTR_BYTES + 1.
TEST(Interrupt, TheLooksAtTheKeyDoNotMoveTheEndOfAScan) {
    const pos_t n = 3 * MiB, last = n - 1;
    for (pos_t d = -2; d <= 2; ++d) {
        const pos_t fwd = 1 + INTR_BYTES + d, bwd = last - 1 - INTR_BYTES + d;
        struct {
            const char* keys;
            std::string data;
            pos_t at;        // where the motion ends
        } rows[] = {
            {"fX", std::string(n, 'a'), fwd},
            {"FX", std::string(n, 'a'), bwd},
            {"e", std::string(n, 'a'), fwd - 1},
            {"w", std::string(n, '\0'), fwd},
            {"b", std::string(n, '\0'), bwd - 3},
        };
        rows[0].data[fwd] = rows[1].data[bwd] = 'X';
        rows[2].data[fwd] = '\0';
        rows[3].data.replace(fwd, 4, "word");
        rows[4].data.replace(bwd - 3, 4, "word");
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(r.keys) + " " + std::to_string(d));
            Mox m;
            m.file("big", r.data);
            m.start({"big"}, r.keys[0] == 'F' || r.keys[0] == 'b' ? "G" : "");
            const int bells = memcon::bells();
            m.keys(r.keys);
            EXPECT_EQ(current, r.at);
            EXPECT_EQ(memcon::bells(), bells) << "the motion failed";
        }
    }
}

// An interrupted read of a file being opened leaves an empty buffer that
// counts as not read: no part of the file can be written back over it.
TEST(Interrupt, StopsReadingAFile) {
    if (mox::MAP_THRESHOLD == 0) GTEST_SKIP() << "every file is mapped: a mapped file is not read: there is no reading to stop";
    Mox m;
    m.file("small", "abc");
    m.file("big", big_data());
    m.start({"small"});
    memcon::raise_interrupt_after(2);
    m.keys(":e big<CR>");
    EXPECT_EQ(m.message(), "Interrupted");
    EXPECT_EQ(filesize, 0);
    EXPECT_EQ(filemode, -1);
    m.keys(":w<CR>");
    EXPECT_EQ(m.message(), "\"big\" was not read - use \"w!\" to overwrite it");
    EXPECT_EQ(m.read("big"), big_data()) << "the file is untouched";
    m.keys(":e!<CR>");
    EXPECT_EQ(filesize, 4 * MiB) << "reading it again, uninterrupted, reads it whole";
}

// The data-line dialogue run from a script stops between two lines, with
// nothing changed.
TEST(Interrupt, StopsTheDataLinesOfAScript) {
    Mox m;
    m.file("f", "abc");
    m.file("lines", "a\n" + repeated("xyz\n", 50) + ".\n");
    m.start({"f"});
    memcon::raise_interrupt_after(10);
    m.keys(":so lines<CR>");
    EXPECT_EQ(m.bytes(), "abc");
    EXPECT_EQ(m.message(), "Interrupted");
}

} // namespace
