// Commands that go over many bytes (~ and r with a count) change the bytes
// in one go and move the cursor in one jump: the cursor, the page and the
// screen must end exactly as the byte-by-byte steps leave them.  The steps
// are modelled here from their rule: one column on, at the row's end the
// first column of the next row, at the bottom row the page scrolls a row.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

using namespace mox;

namespace {

struct Cur {
    pos_t page;
    int y;
    int col;
};

Cur now() { return {pagepos, y, xpos()}; }

Cur forward(Cur c, int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
        if (c.col < Anzahl - 1) {
            ++c.col;
        } else {
            c.col = 0;
            if (c.y < maxy - 1)
                ++c.y;
            else
                c.page += Anzahl;
        }
    }
    return c;
}

// One byte back, as input mode's end does (never before the first byte).
Cur back(Cur c) {
    if (c.col > 0) {
        --c.col;
    } else if (c.page + c.y * Anzahl > 0) {
        c.col = Anzahl - 1;
        if (c.y > 0)
            --c.y;
        else
            c.page -= Anzahl;
    }
    return c;
}

std::string letters(size_t n) {
    std::string s(n, 'a');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i % 3 == 0 ? 'A' : 'a') + i % 26);
    return s;
}

::testing::AssertionResult same_cursor(const Cur& want) {
    const Cur got = now();
    if (got.page == want.page && got.y == want.y && got.col == want.col) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "page " << got.page << " row " << got.y << " column " << got.col
                                         << " instead of page " << want.page << " row " << want.y << " column "
                                         << want.col;
}

// The data rows on the screen are what a full repaint draws.
::testing::AssertionResult screen_current(const Mox& m) {
    const std::string shown = m.screen();
    repaint();
    if (m.screen() == shown) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "stale rows:\n" << shown << "repainted:\n" << m.screen();
}

struct Case {
    const char* place;  // keys that put the cursor on its first byte
    int32_t count;
};

// Starts on the first row, in the middle of a row, at the end of a row, on
// the bottom row of the page; counts within the row, to its end, across
// rows, across pages, and up to the last byte of the file.
const Case CASES[] = {
    {"", 3},       {"", 15},       {"", 16},      {"", 17},     {"", 1000},
    {"7l", 9},     {"7l", 10},     {"15l", 2},    {"L", 1},     {"L5l", 11},
    {"L5l", 40},   {"L15l", 1},    {"100G", 385}, {"300G", 4700}, {"4990G", 10},
    {"<Tab>4l", 30}, {"<Tab>L", 33},
};
const size_t FILE_SIZE = 5000;

// The editor on the letters of FILE_SIZE bytes, the cursor placed by the
// case's keys: *from is the cursor byte; false when the case's count of
// bytes from there passes the end of the file (nothing to compare).
bool placed(Mox& m, const Case& c, const std::string& orig, pos_t* from) {
    m.file("f", orig);
    m.start({"f"}, c.place);
    *from = current;
    return *from + c.count <= static_cast<pos_t>(FILE_SIZE);
}

} // namespace

TEST(SpeedCursor, TildeOverManyBytes) {
    for (const Case& c : CASES) {
        Mox m;
        const std::string orig = letters(FILE_SIZE);
        pos_t from;
        if (!placed(m, c, orig, &from)) continue;
        const Cur want = forward(now(), c.count);
        m.keys(std::to_string(c.count) + "~");
        std::string toggled = orig;
        for (pos_t i = from; i < from + c.count; ++i) {
            char& ch = toggled[static_cast<size_t>(i)];
            ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
        }
        const std::string what = std::string(c.place) + " then " + std::to_string(c.count) + "~";
        ASSERT_EQ(m.bytes(), toggled) << what;
        EXPECT_TRUE(same_cursor(want)) << what;
        EXPECT_EQ(current, from + c.count) << what;
        EXPECT_TRUE(screen_current(m)) << what;
        m.keys("u");
        EXPECT_EQ(m.bytes(), orig) << what;
    }
}

TEST(SpeedCursor, ReplaceOneOverManyBytes) {
    for (const Case& c : CASES) {
        if (c.count < 2) continue;
        Mox m;
        const std::string orig = letters(FILE_SIZE);
        pos_t from;
        if (!placed(m, c, orig, &from)) continue;
        const Cur want = back(forward(now(), c.count));
        // The value typed in the area the cursor is in.
        m.keys(std::to_string(c.count) + (loc ? "r#" : "r23"));
        std::string replaced = orig;
        replaced.replace(static_cast<size_t>(from), static_cast<size_t>(c.count), static_cast<size_t>(c.count), '#');
        const std::string what = std::string(c.place) + " then " + std::to_string(c.count) + "r";
        ASSERT_EQ(m.bytes(), replaced) << what;
        EXPECT_TRUE(same_cursor(want)) << what;
        EXPECT_TRUE(screen_current(m)) << what;
        EXPECT_EQ(undo_count, c.count) << what;
        m.keys("u");
        EXPECT_EQ(m.bytes(), orig) << what;
    }
}

namespace {

// j and k taken one row at a time, by their rules: j stops silently when
// the next row would start past the end of the file; k scrolls back at the
// top row and rings once the page cannot go further back.
Cur rows_down(Cur c, int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
        if (c.page + static_cast<int64_t>(c.y + 1) * Anzahl > maxpos) break;
        if (c.y < maxy - 1)
            ++c.y;
        else
            c.page += Anzahl;
    }
    return c;
}

Cur rows_up(Cur c, int32_t n, int& bells) {
    for (int32_t k = 0; k < n; ++k) {
        if (c.y > 0) {
            --c.y;
        } else if (c.page - Anzahl < 0) {
            ++bells;
            break;
        } else {
            c.page -= Anzahl;
        }
    }
    return c;
}

} // namespace

TEST(SpeedCursor, RowsDownAndUpByCounts) {
    struct Move {
        const char* place;
        const char* key;  // j, k or another key of the same motion
        bool down;
        int32_t count;
    } moves[] = {
        {"", "j", true, 1},          {"", "j", true, 23},           {"", "j", true, 24},
        {"", "j", true, 300},        {"", "j", true, 100000},       {"L", "j", true, 1},
        {"2000G", "<Down>", true, 7}, {"G", "j", true, 5},          {"4980G", "j", true, 3},
        {"5j", "<C-n>", true, 30},   {"<Tab>1000G", "j", true, 50}, {"G", "k", false, 10},
        {"G", "k", false, 24},       {"G", "k", false, 200},        {"G", "k", false, 100000},
        {"2000G", "-", false, 40},   {"H", "k", false, 1},          {"100G", "<Up>", false, 3},
    };
    for (const Move& mv : moves) {
        Mox m;
        m.file("f", letters(FILE_SIZE));
        m.start({"f"}, mv.place);
        const int bells_before = m.bells();
        int bells = 0;
        const Cur want = mv.down ? rows_down(now(), mv.count) : rows_up(now(), mv.count, bells);
        m.keys(std::to_string(mv.count) + mv.key);
        const std::string what = std::string(mv.place) + " then " + std::to_string(mv.count) + mv.key;
        EXPECT_TRUE(same_cursor(want)) << what;
        EXPECT_EQ(m.bells() - bells_before, bells) << what;
        EXPECT_TRUE(screen_current(m)) << what;
    }
}

// The page scrolled by many rows (^D and ^U with a count) against one row at
// a time: forward it stops before a row that would start past the end,
// back at the first byte, each time with the bell.
TEST(SpeedCursor, ScrollsByCounts) {
    struct Scroll {
        const char* place;
        bool forward;
        int32_t rows;
    } scrolls[] = {
        {"", true, 2},       {"", true, 300},     {"", true, 312},   {"", true, 313},
        {"", true, 100000},  {"G", true, 5},      {"G", false, 2},   {"G", false, 300},
        {"G", false, 100000}, {"2000G", false, 113}, {"2000G", false, 114}, {"", false, 3},
    };
    for (const Scroll& sc : scrolls) {
        Mox m;
        m.file("f", letters(FILE_SIZE));
        m.start({"f"}, sc.place);
        Cur want = now();
        int bells = 0;
        for (int32_t k = 0; k < sc.rows; ++k) {
            const bool can = sc.forward ? static_cast<int64_t>(want.page) + Anzahl <= maxpos : want.page - Anzahl >= 0;
            if (!can) {
                ++bells;
                break;
            }
            want.page += sc.forward ? Anzahl : -Anzahl;
        }
        const int bells_before = m.bells();
        m.keys(std::to_string(sc.rows) + (sc.forward ? "<C-d>" : "<C-u>"));
        const std::string what = std::string(sc.place) + " then " + std::to_string(sc.rows) + (sc.forward ? "^D" : "^U");
        EXPECT_TRUE(same_cursor(want)) << what;
        EXPECT_EQ(m.bells() - bells_before, bells) << what;
        EXPECT_TRUE(screen_current(m)) << what;
    }
}
