// Tests of command-line input: typing, Backspace and its variants, Escape,
// the interrupt key, the length limit, the keystroke queue, and the lines
// taken from a running script.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

// An editor started on a small file, its keys used up, with ":" written on
// a cleared message line as the ":" command does before it reads the line.
struct Prompted {
    Mox m;
    Prompted() {
        m.file("a", "Hello\n");
        m.start({"a"});
        clearstr();
        putch(':');
    }
};

struct InputCase {
    const char* keys;
    int result;
    const char* line;
    const char* msgline;
};

std::ostream& operator<<(std::ostream& os, const InputCase& c) { return os << "keys " << c.keys; }

class SetInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(SetInput, ReadsTheLine) {
    const InputCase& c = GetParam();
    Prompted p;
    std::strcpy(cmdstr, "stale");
    memcon::keys(c.keys);
    EXPECT_EQ(getcmdstr(cmdstr, 1), c.result);
    EXPECT_STREQ(cmdstr, c.line);
    EXPECT_EQ(p.m.msgline(), c.msgline);
    EXPECT_EQ(memcon::pending(), 0u) << "every key was read, none more";
}

INSTANTIATE_TEST_SUITE_P(Keys, SetInput, ::testing::Values(
    InputCase{"set ic<CR>", 0, "set ic", ":set ic"},
    InputCase{"abc<NL>", 0, "abc", ":abc"},
    InputCase{"<CR>", 0, "", ":"},
    InputCase{"abc<BS><CR>", 0, "ab", ":ab"},
    InputCase{"abc<Left><CR>", 0, "ab", ":ab"},
    InputCase{"abc<k0E08><CR>", 0, "ab", ":ab"},
    InputCase{"abc<BS>d<CR>", 0, "abd", ":abd"},
    InputCase{"abc<BS><BS><BS><CR>", 0, "", ":"},
    InputCase{"abc<BS><BS><BS><BS>", 1, "", ""},
    InputCase{"<BS>", 1, "", ""},
    InputCase{"<Left>", 1, "", ""},
    InputCase{"ab<Esc>", 1, "", ""},
    InputCase{"<Esc>", 1, "", ""},
    InputCase{"a<x01>b<CR>", 0, "a\001b", ":a\001b"}));

} // namespace

TEST(SetInputLine, ThreeBackspacesLeaveThePromptPending) {
    Prompted p;
    memcon::keys("abc<BS><BS><BS>");
    EXPECT_THROW(getcmdstr(cmdstr, 1), memcon::OutOfKeys) << "still waiting for a key";
    EXPECT_EQ(p.m.msgline(), ":");
}

TEST(SetInputLine, BackspaceErasesTheLastCellAndMovesTheCursorBack) {
    Prompted p;
    memcon::keys("abc<BS>");
    EXPECT_THROW(getcmdstr(cmdstr, 1), memcon::OutOfKeys);
    EXPECT_EQ(p.m.msgline(), ":ab");
    EXPECT_EQ(con_cursor_col(), 3);
    EXPECT_EQ(con_cursor_row(), maxy);
}

// Input starts at the column the caller passes, after its own prompt.
TEST(SetInputLine, InputStartsAtTheGivenColumn) {
    Mox m;
    m.file("a", "Hello\n");
    m.start({"a"});
    clearstr();
    cputs("Goto Hex Address: ");
    memcon::keys("1f<BS>0<CR>");
    EXPECT_EQ(getcmdstr(cmdstr, 19), 0);
    EXPECT_STREQ(cmdstr, "10");
    EXPECT_EQ(m.msgline(), "Goto Hex Address:  10");
}

// An extended key stores its low byte, 0, which ends the line for its readers.
TEST(SetInputLine, ExtendedKeyStoresAZeroByte) {
    Prompted p;
    memcon::keys("a<Up>b<CR>");
    EXPECT_EQ(getcmdstr(cmdstr, 1), 0);
    EXPECT_STREQ(cmdstr, "a");
    EXPECT_EQ(cmdstr[2], 'b');
}

// A line holds 254 characters.  A key past them rings the bell and is not
// taken, and the line is then refused whole at its Return, with an error on
// the message line (never run cut short); Backspace cannot make it whole
// again, Escape cancels it as any line.
TEST(SetInputLine, LineHoldsAtMost254CharactersAndALongerOneIsRefused) {
    struct Case {
        std::string keys;
        int result;
        std::string line;
        int bells;
    } cases[] = {
        {std::string(254, 'x') + "<CR>", 0, std::string(254, 'x'), 0},
        {std::string(253, 'x') + "<BS>y<CR>", 0, std::string(252, 'x') + "y", 0},
        {std::string(255, 'x') + "<CR>", 2, "", 1},
        {std::string(260, 'x') + "<BS>y<CR>", 2, "", 6},
        {std::string(256, 'x') + "<BS><BS><BS><CR>", 2, "", 2},
        {std::string(256, 'x') + "<Esc>", 1, "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.substr(250));
        Prompted p;
        int bells = p.m.bells();
        memcon::keys(c.keys);
        EXPECT_EQ(getcmdstr(cmdstr, 1), c.result);
        EXPECT_EQ(std::string(cmdstr), c.line);
        EXPECT_EQ(p.m.bells() - bells, c.bells) << "one bell for each key not taken";
        if (c.result == 2) {
            EXPECT_EQ(p.m.message(), "Line too long (over 254 characters)");
            EXPECT_EQ(p.m.attr(1, maxy + 1), 'r') << "shown as an error";
        }
    }
}

TEST(SetInputLine, QueuedKeystrokesComeFirst) {
    Prompted p;
    stuffin("set ws\n");
    memcon::keys("z");
    EXPECT_EQ(getcmdstr(cmdstr, 1), 0);
    EXPECT_STREQ(cmdstr, "set ws");
    EXPECT_EQ(memcon::pending(), 1u) << "the keyboard was not read";
}

TEST(SetInputLine, InterruptAbandonsTheLineAndIsIgnoredAfterwards) {
    Prompted p;
    memcon::keys("ab<C-c>");
    EXPECT_THROW(getcmdstr(cmdstr, 1), Interrupt);
    memcon::keys("<C-c>x");
    EXPECT_EQ(vgetc(), 'x') << "outside the input the interrupt key is ignored";
}

TEST(SetInputLine, InterruptOnTheCommandLineRunsNothing) {
    Mox m;
    m.file("a", "Hello\n");
    m.start({"a"}, ":set ic<C-c>");
    EXPECT_EQ(params[P_IGNORECASE].value, 0);
    EXPECT_EQ(m.msgline().find("set ic"), std::string::npos) << "the message line was cleared";
    m.keys(":set ws nows<CR>");
    EXPECT_EQ(params[P_WRAPSCAN].value, 0) << "the next command line works";
}

// ---------------------------------------------------------------------------
// Script lines
// ---------------------------------------------------------------------------

namespace {
// Reads every line getcmdstr delivers from a script holding text.
std::vector<std::string> script_lines(Mox& m, const std::string& text) {
    m.file("s.rc", text);
    FILE* f = std::fopen("s.rc", "r");
    EXPECT_NE(f, nullptr);
    std::vector<std::string> got;
    if (!f) return got;
    script_file = f;
    script_active = 1;
    char line[256];
    for (int r; got.size() < 50 && (r = getcmdstr(line, 1)) != 1;)
        got.push_back(r == 2 ? "<too long>" : line);
    script_active = 0;
    script_file = nullptr;
    std::fclose(f);
    return got;
}
} // namespace

// A line longer than 254 characters is passed over whole and refused (it
// arrives as "<too long>" here); one of exactly 254 arrives whole, also
// before a carriage return.
TEST(SetInputScript, LinesArriveCutAtTheirLineEnd) {
    Mox m;
    m.start({});
    std::vector<std::string> want = {
        "set ic", "\n", "\r\n", "<too long>", "\rabc", std::string(254, 'b'), std::string(254, 'c'),
        "x", "<too long>", "last",
    };
    EXPECT_EQ(script_lines(m, "set ic\r\n\n\r\n" + std::string(300, 'a') + "\n\rabc\n" +
                                  std::string(254, 'b') + "\n" + std::string(254, 'c') + "\r\n" +
                                  "x\r\r\n" + std::string(255, 'd') + "\nlast"),
              want);
    EXPECT_EQ(m.message(), "Line too long (over 254 characters)");
}

TEST(SetInputScript, EmptyScriptEndsAtOnce) {
    Mox m;
    EXPECT_TRUE(script_lines(m, "").empty());
}

TEST(SetInputScript, ScriptLinesAreNotEchoedAndNoKeyIsRead) {
    Mox m;
    m.file("a", "Hello\n");
    m.start({"a"});
    std::string before = m.screen();
    memcon::keys("q");
    EXPECT_EQ(script_lines(m, "one\ntwo\n"), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(m.screen(), before);
    EXPECT_EQ(memcon::pending(), 1u);
}
