// test_edit_fixture.h - state for calling the screen and editing primitives
// directly: a fresh editor, an emulated console with the start-up geometry
// and a file buffer of given bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

struct EditFixture : ::testing::Test {
    void SetUp() override {
        mox::reset_state();
        memcon::reset(80, 25);
        geometry(80, 25);
    }

    // The console and the geometry that start-up derives for cols x lines;
    // per_row overrides the bytes per row as the columns option would.
    static void geometry(int cols, int lines, int per_row = 0) {
        using namespace mox;
        COLS = cols;
        LINES = lines;
        con_init(cols, lines);
        ECHO = 0;
        attrset(ATTR_NORMAL);
        maxy = lines - 1;
        scrollsize = maxy / 2;
        AnzAdd = 10;
        std::strcpy(addr_form, "%08lX  ");
        Anzahl = per_row ? per_row : ((cols - AnzAdd - 1) / 16) * 4;
        maxx = 4 * Anzahl + AnzAdd + 1;
        Anzahl3 = 3 * Anzahl;
        status = Anzahl3 + Anzahl - 17;
        screen = Anzahl * (maxy - 1);
    }

    // A file buffer holding bytes with `room` free bytes after them; the
    // cursor on position 0 in the hex area of a page at 0.
    static void buffer(const std::string& bytes, int32_t room = 100) {
        using namespace mox;
        buf_heap(static_cast<pos_t>(bytes.size()) + room);
        if (!bytes.empty()) std::memcpy(mem, bytes.data(), bytes.size());
        filesize = maxpos = static_cast<int32_t>(bytes.size());
        pagepos = 0;
        x = AnzAdd;
        y = 0;
        loc = 0;
        current = 0;
        curpos = 0;
        precount = -1;
    }

    // Puts the cursor on p in its area (re-centring as setpage does) and
    // keeps current in step, as the key loop would.
    static void place(mox::pos_t p) {
        mox::setpage(p);
        mox::current = p;
    }

    static std::string buf() {
        return std::string(reinterpret_cast<const char*>(mox::mem), static_cast<size_t>(mox::filesize));
    }

    // A console row (1-based) in full, or with its trailing blanks cut.
    static std::string raw_row(int r) { return mox::con_row_text(r - 1); }
    static std::string row(int r) {
        std::string s = raw_row(r);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    static int bells() { return memcon::bells(); }

    static std::string repeat(const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    }
};
