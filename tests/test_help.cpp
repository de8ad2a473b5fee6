// Tests of the help summary (:help and F1): the rows shown, the pauses of a
// small window, the end of the listing at a pause, the refusals of the
// command's shape; and of ^Z in visual mode (the stop, the repaint after it,
// nothing in batch use or input mode).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

const std::string prompt = "[Hit return to continue]";

std::vector<std::string> help_text() {
    std::vector<std::string> rows;
    for (int i = 0; help_row(i); ++i) rows.push_back(help_row(i));
    return rows;
}

const char* const data_row_1 = "00000000  48 65 6C 6C 6F 0A";

} // namespace

// ---------------------------------------------------------------------------
// The summary
// ---------------------------------------------------------------------------

// The text is one screenful on 80 x 25 (the rows above the prompt) and no
// row wraps there; its head row names the manual as it opens from here
// (only a very long path to the manual may take the row past 79 columns).
TEST(HelpText, FitsOneScreenOfAnEightyColumnTerminal) {
    std::vector<std::string> rows = help_text();
    ASSERT_FALSE(rows.empty());
    // 23 rows: the listing's pause comes after 23 rows of a window of 24.
    EXPECT_LE(rows.size(), 23u);
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_LE(rows[i].size(), 79u) << rows[i];
    const std::string manual = "The whole manual: " + manual_command();
    ASSERT_GE(rows[0].size(), manual.size());
    EXPECT_EQ(rows[0].substr(rows[0].size() - manual.size()), manual);
    EXPECT_LE(rows[0].size(), std::max<size_t>(79, manual.size()));
}

// The manual as a program in a directory names it: from this build tree
// (where the tests run) the page of the source tree, which man -l opens
// before make install; anywhere else, as an installed copy, man mox.
TEST(HelpText, TheManualIsNamedAsItOpensFromWhereTheProgramRuns) {
    const std::string build = program_dir(nullptr);
    ASSERT_FALSE(build.empty());
    std::string page = std::string(MOX_SOURCE_DIR) + "/doc/mox.1";
    if (page.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,:@%") !=
        std::string::npos)
        page = "'" + page + "'";  // a path with blanks, as a shell word
    const std::string here = "man -l " + page;
    struct Case {
        std::string dir;
        std::string command;
    } cases[] = {
        {build, here},
        {build + "/.", here},           // the same directory, spelled otherwise
        {build + "/..", "man mox"},     // the source tree: no program there
        {"/usr/local/bin", "man mox"},  // where make install puts it
        {build + "/no-such-dir", "man mox"},
        {"", "man mox"},                // the system did not tell
    };
    for (const auto& c : cases) EXPECT_EQ(manual_command_in(c.dir), c.command) << "in " << c.dir;
    EXPECT_EQ(manual_command(), here) << "the test program runs in the build tree";
}

// The keys and commands a first session needs are in the summary, each as
// a word of its own (so that a row losing one is noticed).
TEST(HelpText, NamesTheKeysOfAFirstSession) {
    std::string all;
    for (const std::string& r : help_text()) all += " " + r + " ";
    const char* const words[] = {"h j k l", " ZZ ", ":q!", " u undo", ":set memmove", " Tab:", " Esc ",
                                 " ^Z ",    " F1 ", ":help", " w [file] ", " s/pat/repl/[gc] "};
    for (const char* w : words) EXPECT_NE(all.find(w), std::string::npos) << w;
}

// The words of the summary, split at blanks and at the characters that
// join forms in it ("w>>", "[file]", "hex|plain", ":q!", "g/pat/").
std::vector<std::string> help_words() {
    std::vector<std::string> words;
    for (const std::string& r : help_text()) {
        std::string w;
        for (char c : r + " ") {
            if (c == ' ' || c == '[' || c == ']' || c == '|' || c == ':' || c == '/' || c == '>' || c == '!' ||
                c == ',' || c == '(' || c == ')') {
                if (!w.empty()) words.push_back(w);
                w.clear();
            } else {
                w += c;
            }
        }
    }
    return words;
}

// Every row of the command table is named by the summary: some word of it
// selects the row by the table's own rule (the abbreviations included), so
// that a command added to the table without a line here is noticed.  The
// rows that take any word of a first letter (t, e) are no words to name.
TEST(HelpText, NamesEveryCommandOfTheTable) {
    std::set<std::string> named;
    for (const std::string& w : help_words())
        if (const char* c = command_for(w.c_str())) named.insert(c);
    for (int i = 0; const char* name = command_name(i); ++i) {
        if (std::string(name) == "t" || std::string(name) == "e") continue;
        EXPECT_TRUE(named.count(name)) << "the summary names no word of :" << name;
    }
}

// Every command of the key table is named by the summary with one of its
// keys, as the summary spells keys: the character itself (a word of the
// summary begins with it: "fX", "'a", "ma"), ^X for a control key, the
// words for the keys of the keypad.
TEST(HelpText, NamesEveryKeyCommandOfTheTable) {
    const std::vector<std::string> words = help_words();
    auto spelled = [&](int key) {
        std::vector<std::string> forms;
        switch (key) {
        case K_UP: case K_DOWN: case K_LEFT: case K_RIGHT: forms = {"arrows"}; break;
        case K_PGUP: forms = {"PgUp"}; break;
        case K_PGDN: forms = {"PgDn"}; break;
        case K_F1: forms = {"F1"}; break;
        case K_BS: forms = {"Backspace"}; break;
        case ' ': forms = {"space"}; break;
        case 9: forms = {"Tab"}; break;
        case 13: forms = {"<CR>", "^M"}; break;
        default:
            if (key > 0 && key < 0x20) forms = {std::string("^") + static_cast<char>(key + '@')};
            else if (key > 0x20 && key < 0x7F) forms = {std::string(1, static_cast<char>(key))};
        }
        for (const std::string& f : forms)
            for (const std::string& w : words)
                if (w.compare(0, f.size(), f) == 0) return true;
        // The characters the words are split at stand beside a blank ("N|", "; ,").
        if (key > 0 && key < 0x7F && std::strchr("[]|:/>!,()", key))
            for (const std::string& r : help_text())
                if (r.find(std::string(1, static_cast<char>(key)) + " ") != std::string::npos ||
                    r.find(" " + std::string(1, static_cast<char>(key))) != std::string::npos)
                    return true;
        return false;
    };
    for (const std::vector<int>& group : key_groups()) {
        bool named = false;
        std::string keys;
        for (int k : group) {
            named = named || spelled(k);
            keys += " " + std::to_string(k);
        }
        EXPECT_TRUE(named) << "the summary names none of the keys" << keys;
    }
}

// The rows 1..n of the screen as they are now.
std::vector<std::string> rows_now(const Mox& m, int n) {
    std::vector<std::string> r;
    for (int i = 1; i <= n; ++i) r.push_back(m.row(i));
    return r;
}

// Queues keys, then a look at the screen's first n rows when the key wait
// reaches that point (a pause of the listing), into *seen.
void keys_then_look(const std::string& keys, const Mox& m, int n, std::vector<std::string>* seen) {
    memcon::keys(keys);
    memcon::call([&m, n, seen] { *seen = rows_now(m, n); });
}

// How each way in shows the summary on 80 x 25: every row above the message
// line, the prompt on it; Return draws the data rows again, and the next
// key is a command.
struct HelpWay {
    const char* name;
    const char* keys;
};
const HelpWay help_ways[] = {
    {"command", ":help<CR>"},
    {"abbreviated", ":h<CR>"},
    {"F1", "<F1>"},
    {"count before F1", "3<F1>"},
};

TEST(HelpShown, EveryWayListsTheWholeTextThenRepaints) {
    const std::vector<std::string> rows = help_text();
    for (const HelpWay& w : help_ways) {
        SCOPED_TRACE(w.name);
        Mox m;
        m.file("a", "Hello\n");
        std::vector<std::string> seen;
        keys_then_look(w.keys, m, 25, &seen);
        m.start({"a"}, "<CR>l");
        ASSERT_EQ(seen.size(), 25u);
        const size_t first = 24 - rows.size();
        for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(seen[first + i], rows[i]) << "help row " << i;
        EXPECT_EQ(seen[24], prompt);
        EXPECT_EQ(m.row(1).substr(0, std::string(data_row_1).size()), data_row_1);
        EXPECT_EQ(m.row(2), "~");
        EXPECT_EQ(m.message(), "");
        EXPECT_EQ(current, 1) << "the key after the prompt is a command again";
    }
}

// A window of 10: 9 rows, a pause, the next 9, a pause, the rest and the
// final prompt.
TEST(HelpShown, SmallWindowPausesAfterEachScreenful) {
    const std::vector<std::string> rows = help_text();
    ASSERT_GT(rows.size(), 18u);
    ASSERT_LT(rows.size(), 27u);
    Mox m;
    m.file("a", "Hello\n");
    std::vector<std::string> first, second, last;
    keys_then_look(":help<CR>", m, 11, &first);
    keys_then_look("<Space>", m, 11, &second);
    keys_then_look("<CR>", m, 11, &last);
    m.start({"-w10", "a"}, "<CR>");
    ASSERT_EQ(first.size(), 11u);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(first[i], rows[i]) << "help row " << i;
    EXPECT_EQ(first[9], prompt);
    EXPECT_EQ(first[10], "") << "nothing below the message line";
    ASSERT_EQ(second.size(), 11u);
    for (int i = 9; i < 18; ++i) EXPECT_EQ(second[i - 9], rows[i]) << "help row " << i;
    EXPECT_EQ(second[9], prompt);
    ASSERT_EQ(last.size(), 11u);
    const int rest = static_cast<int>(rows.size()) - 18;
    for (int i = 0; i < rest; ++i) EXPECT_EQ(last[9 - rest + i], rows[18 + i]) << "help row " << 18 + i;
    EXPECT_EQ(last[9], prompt);
    EXPECT_EQ(m.row(1).substr(0, std::string(data_row_1).size()), data_row_1);
    EXPECT_EQ(m.message(), "");
}

// Another key at a pause ends the listing: no further rows, no final
// prompt, the data rows drawn again; the key is not taken as a command.
TEST(HelpShown, OtherKeyAtAPauseEndsTheListing) {
    Mox m;
    m.file("a", "Hello\n");
    m.start({"-w10", "a"}, ":help<CR>ql");
    EXPECT_EQ(m.row(1).substr(0, std::string(data_row_1).size()), data_row_1);
    EXPECT_EQ(m.row(2), "~");
    EXPECT_EQ(m.msgline().find(prompt), std::string::npos);
    EXPECT_FALSE(m.exited);
    EXPECT_EQ(current, 1);
}

// On a narrow terminal a row wider than it continues on the next row rather
// than being cut.
TEST(HelpShown, NarrowTerminalContinuesLongRows) {
    Mox m(43, 60);
    m.file("a", "Hello\n");
    std::vector<std::string> seen;
    keys_then_look(":help<CR>", m, 60, &seen);
    m.start({"a"});
    ASSERT_EQ(seen.size(), 60u);
    std::string shown;
    for (int r = 0; r < 59; ++r) shown += seen[r];
    std::string all;
    for (const std::string& r : help_text()) all += r;
    // Rows end where the text was split; trailing blanks of a piece are cut
    // by row(), so compare without blanks.
    auto squeeze = [](std::string s) {
        std::string t;
        for (char c : s)
            if (c != ' ') t += c;
        return t;
    };
    EXPECT_NE(squeeze(shown).find(squeeze(all)), std::string::npos);
    EXPECT_EQ(seen[59], prompt);
}

// The command takes no address and no word.
TEST(HelpShown, RefusedShapes) {
    struct Case {
        const char* keys;
        const char* message;
    };
    const Case cases[] = {
        {":help me<CR>", "Extra characters at end of command"},
        {":1help<CR>", "No address allowed on this command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        m.file("a", "Hello\n");
        m.start({"a"}, c.keys);
        EXPECT_EQ(m.message().substr(0, std::string(c.message).size()), c.message);
        EXPECT_EQ(m.row(1).substr(0, std::string(data_row_1).size()), data_row_1);
    }
}

// ---------------------------------------------------------------------------
// ^Z
// ---------------------------------------------------------------------------

// ^Z stops the editor once and draws the screen anew when it goes on: a row
// written over while it was stopped is back, the message line is clear.
TEST(Suspend, StopsAndRepaints) {
    Mox m;
    m.file("a", "Hello\n");
    m.start({"a"}, "l:f<CR>");
    ASSERT_NE(m.message(), "");
    memcon::call([] {
        gotoxy(1, 1);
        cputs("another program wrote here");
    });
    m.keys("<C-z>");
    EXPECT_EQ(memcon::stops(), 1);
    EXPECT_EQ(m.row(1).substr(0, std::string(data_row_1).size()), data_row_1);
    EXPECT_EQ(m.message(), "");
    EXPECT_EQ(m.bells(), 0);
    EXPECT_EQ(current, 1) << "the cursor stays on its byte";
    m.keys("l");
    EXPECT_EQ(current, 2);
}

// Where ^Z is not a command of visual mode, or cannot stop the editor.
TEST(Suspend, NoStopOutsideVisualModeOrWhenRefused) {
    {
        SCOPED_TRACE("input mode: not a byte of the text area, the bell");
        Mox m;
        m.file("a", "Hello\n");
        m.start({"a"}, "A<Tab><C-z>!<Esc>");
        EXPECT_EQ(memcon::stops(), 0);
        EXPECT_EQ(m.bytes(), "Hello\n!");
    }
    {
        SCOPED_TRACE("batch use: nothing at all");
        Mox m;
        m.file("a", "Hello\n");
        memcon::set_batch(true);
        m.start({"a"}, "<C-z>:q<CR>");
        EXPECT_EQ(memcon::stops(), 0);
        EXPECT_EQ(m.err(), "");
        EXPECT_TRUE(m.exited);
        EXPECT_EQ(m.status, 0);
    }
    {
        SCOPED_TRACE("started with SIGTSTP ignored: said so");
        Mox m;
        m.file("a", "Hello\n");
        memcon::set_stop_ignored(true);
        m.start({"a"}, "<C-z>");
        EXPECT_EQ(memcon::stops(), 0);
        EXPECT_EQ(m.message().substr(0, 14), "Cannot suspend");
    }
}
