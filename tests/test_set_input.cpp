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

TEST(SetInputLine, LineHoldsAtMost254CharactersAndRingsForMore) {
    Prompted p;
    int bells = p.m.bells();
    memcon::keys(std::string(260, 'x') + "<BS>y<CR>");
    EXPECT_EQ(getcmdstr(cmdstr, 1), 0);
    EXPECT_EQ(std::string(cmdstr), std::string(253, 'x') + "y");
    EXPECT_EQ(p.m.bells() - bells, 6) << "one bell for each key not taken";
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
    while (got.size() < 50 && getcmdstr(line, 1) == 0) got.push_back(line);
    script_active = 0;
    script_file = nullptr;
    std::fclose(f);
    return got;
}
} // namespace

TEST(SetInputScript, LinesArriveCutAtTheirLineEnd) {
    Mox m;
    std::vector<std::string> want = {
        "set ic", "\n", "\r\n", std::string(254, 'a'), std::string(46, 'a'), "\rabc", "x", "last",
    };
    EXPECT_EQ(script_lines(m, "set ic\r\n\n\r\n" + std::string(300, 'a') + "\n\rabc\nx\r\r\nlast"),
              want);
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
