// Start-up: the program name, the command-line arguments and their refusals,
// the terminal size check, the screen geometry, the order of the start-up
// steps and the keystrokes queued by -c and +/.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

const std::string usage_line = "Usage: mox [-R] [-k] [-d] [-c command] [-f script] file ...\n";

} // namespace

// ---------------------------------------------------------------------------
// Arguments
// ---------------------------------------------------------------------------

// Argument lists that are refused: the usage line on standard error, exit
// status 1, and the terminal never taken.
TEST(MoxArgs, MalformedListsPrintUsageBeforeTheScreen) {
    const std::vector<std::vector<std::string>> refused = {
        {"-c"},               // no command
        {"-f"},               // no script
        {"-f", "-R", "f"},    // the script name begins with '-'
        {"-w"},               // nothing after -w
        {"-"},                // a lone '-'
        {"+"},                // a lone '+'
        {"-x", "f"},          // an unknown option
        {"+x", "f"},          // '+' not followed by '/'
        {"-R", "-q", "f"},    // a bad option after a good one
        {"--helper"},         // a long word that is neither --help nor --version
        {"---"},              // neither "--" nor a long option
        {"-help"},            // -h
    };
    for (const auto& args : refused) {
        std::string shown;
        for (const auto& a : args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        Mox m;
        m.start(args, "l");
        EXPECT_TRUE(m.exited);
        EXPECT_EQ(m.status, 1);
        EXPECT_EQ(m.err(), usage_line);
        EXPECT_EQ(m.out(), "");
        EXPECT_FALSE(memcon::opened());
        EXPECT_EQ(memcon::pending(), 1u) << "no key was read";
    }
}

// --help prints a short usage on standard output: every option and the
// most used keys; --version the version line; both leave with status 0
// before the terminal is taken, also after other options, and no file is
// opened.
TEST(MoxArgs, HelpAndVersionPrintAndLeave) {
    const std::string version_line = std::string("mox version ") + version + " " + copyright + "\n";
    struct Case {
        std::vector<std::string> args;
        bool help;
    } cases[] = {
        {{"--help"}, true},
        {{"-R", "--help", "f"}, true},
        {{"--version"}, false},
        {{"-w20", "--version"}, false},
        {{"--version", "--help"}, false},  // the first one counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        Mox m;
        m.start(c.args, "l");
        EXPECT_TRUE(m.exited);
        EXPECT_EQ(m.status, 0);
        EXPECT_EQ(m.err(), "");
        EXPECT_FALSE(memcon::opened());
        EXPECT_EQ(memcon::pending(), 1u) << "no key was read";
        if (!c.help) {
            EXPECT_EQ(m.out(), version_line);
            continue;
        }
        const std::string out = m.out();
        EXPECT_EQ(out.rfind("Usage: mox [-R] [-k] [-c command] [-f script] [-wLINES] [+/pattern] [file ...]\n"
                           "       mox -d [-f script] A B\n", 0), 0u)
            << out;
        for (const char* word : {"\n  -R ", "\n  -k ", "\n  -d ", "\n  -c command ", "\n  -f script ", "\n  -wLINES ",
                                 "\n  +/pattern ", "\n  --help ", "\n  --version ", "ZZ", ":wq",
                                 ":q!", "u undo", "batch use"})
            EXPECT_NE(out.find(word), std::string::npos) << word;
        const std::string manual = "\nThe manual: " + manual_command() + "\n";
        EXPECT_EQ(out.substr(out.size() - std::min(out.size(), manual.size())), manual) << "the last line";
    }
}

TEST(MoxArgs, TheUsageLineNamesTheProgramAsInvoked) {
    Mox m;
    m.start({"-c"}, "", "/opt/bin/hexer.exe");
    EXPECT_EQ(m.status, 1);
    EXPECT_EQ(m.err(), "Usage: hexer [-R] [-k] [-d] [-c command] [-f script] file ...\n");
}

TEST(MoxArgs, FileNamesAndTheReadonlyOption) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> files;
        int readonly;
    } cases[] = {
        {{}, {}, 0},
        {{"f"}, {"f"}, 0},
        {{"-R", "f"}, {"f"}, 1},
        {{"-Rxyz", "f"}, {"f"}, 1},          // only the letter after '-' counts
        {{"f", "-R"}, {"f", "-R"}, 0},       // options end at the first file name
        {{"f", "+/x", "-c"}, {"f", "+/x", "-c"}, 0},
        {{"-w20", "-R", "g", "h"}, {"g", "h"}, 1},
        // "--" ends the options and is no file name itself.
        {{"--"}, {}, 0},
        {{"--", "-c.bin"}, {"-c.bin"}, 0},
        {{"-R", "--", "--", "-R", "+/x", "--help"}, {"--", "-R", "+/x", "--help"}, 1},
        {{"f", "--"}, {"f", "--"}, 0},  // after the first file name it is one
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        Mox m;
        m.start(c.args);
        EXPECT_FALSE(m.exited);
        EXPECT_EQ(files, c.files);
        EXPECT_EQ(numfiles, static_cast<int>(c.files.size()));
        EXPECT_EQ(curfile, 0);
        EXPECT_EQ(has_name, !c.files.empty());
        if (!c.files.empty()) {
            EXPECT_EQ(name, c.files[0]);
        }
        EXPECT_EQ(params[P_READONLY].value, c.readonly);
        EXPECT_EQ((params[P_READONLY].flags & OPT_CHANGED) != 0, c.readonly == 1);
        EXPECT_EQ(m.err(), "");
    }
}

// A file whose name begins with '-' opens after "--"; the options before
// it still act (the command of -c is typed into that file's buffer).
TEST(MoxArgs, AFileNamedLikeAnOptionOpensAfterTheEndOfTheOptions) {
    Mox m;
    m.file("-c.bin", "abc");
    m.start({"-c", "r41", "--", "-c.bin"});
    EXPECT_FALSE(m.exited);
    EXPECT_EQ(m.err(), "");
    EXPECT_EQ(name, "-c.bin");
    EXPECT_EQ(m.bytes(), "Abc");
    m.keys(":w<CR>");
    EXPECT_EQ(m.read("-c.bin"), "Abc");
}

TEST(MoxArgs, NoArgumentsGiveAnEmptyBufferWithoutAMessage) {
    Mox m;
    m.start({});
    EXPECT_FALSE(m.exited);
    EXPECT_TRUE(memcon::opened());
    EXPECT_EQ(numfiles, 0);
    EXPECT_FALSE(has_name);
    EXPECT_EQ(filesize, 0);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(m.msgline(), "");
    EXPECT_EQ(m.out(), "");
    EXPECT_EQ(m.row(1), "00000000");
    EXPECT_EQ(m.row(2), "~");
}

TEST(MoxArgs, SeveralFilesAreAnnouncedAndTheFirstIsEdited) {
    Mox m;
    m.file("a", "AAAA");
    m.file("b", "BB");
    m.start({"a", "b", "c"});
    EXPECT_EQ(m.out(), "3 files to edit\n");
    EXPECT_EQ(m.bytes(), "AAAA");
    EXPECT_EQ(name, "a");
    EXPECT_EQ(numfiles, 3);
    // The line went out before the screen was taken and cleared.
    EXPECT_SCREEN(m, R"(
00000000  41 41 41 41                                     AAAA|
~|
)");
}

TEST(MoxArgs, OneFileIsNotAnnounced) {
    Mox m;
    m.file("a", "A");
    m.start({"a"});
    EXPECT_EQ(m.out(), "");
}

// ---------------------------------------------------------------------------
// The program name
// ---------------------------------------------------------------------------

TEST(MoxName, ReadonlyUnderTheNameMoxviewInAnyCase) {
    struct Case {
        const char* path;
        const char* progname;
        int readonly;
    } cases[] = {
        {"mox", "mox", 0},
        {"/usr/local/bin/mox", "mox", 0},
        {"/usr/local/bin/moxview", "moxview", 1},
        {"C:\\TOOLS\\MOXVIEW.EXE", "MOXVIEW", 1},
        {"./bin/MoxView.sh", "MoxView", 1},
        {"d/moxviewer", "moxviewer", 0},
        {"moxview.", "moxview", 1},
        {"a.b/mox", "mox", 0},                       // the dot of a directory does not cut
        {"averyverylongprogramname", "averyverylongp", 0}, // cut to 14 characters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Mox m;
        m.file("f", "x");
        m.start({"f"}, "", c.path);
        EXPECT_FALSE(m.exited);
        EXPECT_STREQ(progname, c.progname);
        EXPECT_EQ(params[P_READONLY].value, c.readonly);
        EXPECT_EQ((params[P_READONLY].flags & OPT_CHANGED) != 0, c.readonly == 1);
    }
}

// ---------------------------------------------------------------------------
// Terminal size and geometry
// ---------------------------------------------------------------------------

TEST(MoxGeometry, TheStandardConsole) {
    Mox m;
    m.file("f", "x");
    m.start({"f"});
    EXPECT_EQ(COLS, 80);
    EXPECT_EQ(LINES, 25);
    EXPECT_EQ(Anzahl, 16);
    EXPECT_EQ(Anzahl3, 48);
    EXPECT_EQ(AnzAdd, 10);
    EXPECT_STREQ(addr_form, "%08lX  ");
    EXPECT_EQ(maxx, 75);
    EXPECT_EQ(maxy, 24);
    EXPECT_EQ(screen, 368);
    EXPECT_EQ(status, 47);
    EXPECT_EQ(scrollsize, 12);
    EXPECT_EQ(params[P_SCROLL].value, 12);
    EXPECT_EQ(params[P_WINDOW].value, 25);
    EXPECT_EQ(params[P_COLUMNS].value, 16);
    EXPECT_EQ(ECHO, 0);
    EXPECT_EQ(params[P_TERM].text, terminal);
    // The values derived from the terminal are not marked as set by the user.
    EXPECT_EQ(params[P_WINDOW].flags & OPT_CHANGED, 0);
    EXPECT_EQ(params[P_SCROLL].flags & OPT_CHANGED, 0);
    EXPECT_EQ(params[P_COLUMNS].flags & OPT_CHANGED, 0);
}

TEST(MoxGeometry, FollowsTheTerminalSize) {
    struct Case {
        int cols, lines;
        int anzahl, maxx, maxy, status, screen;
    } cases[] = {
        {120, 40, 24, 107, 39, 79, 24 * 38},
        {43, 4, 8, 43, 3, 15, 8 * 2},      // the smallest terminal taken
        {90, 30, 16, 75, 29, 47, 16 * 28}, // up to 90 columns: 16 bytes
        {91, 30, 20, 91, 29, 63, 20 * 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.lines));
        Mox m(c.cols, c.lines);
        m.start({});
        EXPECT_FALSE(m.exited);
        EXPECT_EQ(Anzahl, c.anzahl);
        EXPECT_EQ(Anzahl3, 3 * c.anzahl);
        EXPECT_EQ(maxx, c.maxx);
        EXPECT_EQ(maxy, c.maxy);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(screen, c.screen);
        EXPECT_EQ(params[P_WINDOW].value, c.lines);
    }
}

TEST(MoxGeometry, ATooSmallTerminalIsRefusedBeforeTheScreen) {
    struct Case {
        int cols, lines;
    } cases[] = {{42, 25}, {80, 3}, {20, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.lines));
        Mox m(c.cols, c.lines);
        m.file("f", "x");
        m.start({"f"}, "l");
        EXPECT_TRUE(m.exited);
        EXPECT_EQ(m.status, 1);
        EXPECT_FALSE(memcon::opened());
        EXPECT_NE(m.err().find("too small"), std::string::npos) << m.err();
        EXPECT_EQ(m.err().find('\n'), m.err().size() - 1) << "one line";
    }
}

TEST(MoxGeometry, WindowOptionSetsTheRowsUsed) {
    Mox m;
    m.file("f", std::string(1000, 'a'));
    m.start({"-w20", "f"});
    EXPECT_EQ(maxy, 19);
    EXPECT_EQ(params[P_WINDOW].value, 20);
    EXPECT_NE(params[P_WINDOW].flags & OPT_CHANGED, 0);
    EXPECT_EQ(params[P_SCROLL].value, 10);
    EXPECT_EQ(scrollsize, 10);
    EXPECT_EQ(screen, 16 * 18);
    EXPECT_EQ(m.row(19).substr(0, 8), "00000120");
    EXPECT_EQ(m.msgline(), m.row(20));
    EXPECT_NE(m.row(20).find("00000000"), std::string::npos) << "the position display";
    for (int r = 21; r <= 25; ++r) EXPECT_EQ(m.row(r), "") << "row " << r;
}

TEST(MoxGeometry, WindowValuesOutsideTheTerminalAreClamped) {
    struct Case {
        const char* arg;
        int window;
    } cases[] = {{"-w1", 3}, {"-w0", 3}, {"-w-7", 3}, {"-w3", 3},
                 {"-w25", 25}, {"-w99", 25}, {"-w99999999999999", 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        Mox m;
        m.start({c.arg});
        EXPECT_FALSE(m.exited);
        EXPECT_EQ(params[P_WINDOW].value, c.window);
        EXPECT_EQ(maxy, c.window - 1);
        EXPECT_EQ(scrollsize, c.window / 2);
    }
}

// ---------------------------------------------------------------------------
// Queued keystrokes and the order of the steps
// ---------------------------------------------------------------------------

TEST(MoxQueue, CommandTextsAreTypedIntoVisualModeInArgumentOrder) {
    Mox m;
    m.file("f", "0123456789abcdefghij");
    // Each text gets a newline, which is a j: 3l, j onto row 1, 2h, and the
    // second j stops silently at the end of the two-row file.  The rest of
    // "-cignored" is ignored; it takes the next argument as its command.
    m.start({"-c", "3l", "-cignored", "2h", "f"});
    EXPECT_EQ(current, 16 + 1);
}

TEST(MoxQueue, CommandsRunAfterTheStartupScripts) {
    // The script in the current directory turns memmove on; -c x only works
    // when it runs after the script.
    Mox m;
    m.rc("set memmove\n");
    m.file("f", "ABCDEF");
    m.start({"-c", "2x", "f"});
    EXPECT_EQ(m.bytes(), "CDEF");
}

TEST(MoxQueue, CommandLineTextRunsTheSetCommand) {
    Mox m;
    m.file("f", "ABCDEF");
    m.start({"-c", ":set memmove", "f"}, "x");
    EXPECT_EQ(params[P_MEMMOVE].value, 1);
    EXPECT_EQ(m.bytes(), "BCDEF");
}

TEST(MoxQueue, TheScriptOfDashFRunsAfterTheStartupScript) {
    Mox m;
    m.rc("set offset=16\n");
    m.file("s", "set offset=32\n");
    m.file("f", "x");
    m.start({"-f", "s", "f"});
    EXPECT_EQ(params[P_OFFSET].value, 32);
    EXPECT_EQ(m.row(1).substr(0, 8), "00000020");
}

TEST(MoxQueue, TheLastDashFCounts) {
    Mox m;
    m.file("s1", "set offset=16\n");
    m.file("s2", "set wordlength=7\n");
    m.file("f", "x");
    m.start({"-f", "s1", "-f", "s2", "f"});
    EXPECT_EQ(params[P_OFFSET].value, 0);
    EXPECT_EQ(params[P_WORDLENGTH].value, 7);
}

TEST(MoxQueue, ALongCommandTextIsQueuedWhole) {
    // 300 characters: 297 h (no moves at the row start) and "3l" with its
    // newline after them.
    std::string text = std::string(297, 'h') + "3l";
    Mox m;
    m.file("f", "0123456789");
    m.start({"-c", text, "f"});
    EXPECT_FALSE(m.exited);
    EXPECT_EQ(current, 3);
}

TEST(MoxQueue, TextsThatDoNotFitTheQueueAreRefused) {
    Mox m;
    m.start({"-c", std::string(600, 'h'), "-c", std::string(500, 'h')});
    EXPECT_TRUE(m.exited);
    EXPECT_EQ(m.status, 1);
    EXPECT_EQ(m.err(), usage_line);
    EXPECT_FALSE(memcon::opened());
}

TEST(MoxQueue, PlusSlashStartsWithASearch) {
    Mox m;
    m.file("f", "Hello, world, hello");
    m.start({"+/wor", "f"});
    EXPECT_EQ(current, 7);
    EXPECT_EQ(loc, 1) << "a text search puts the cursor into the text area";
}

// An interrupt during a start-up step ends that step; start-up goes on and
// the key loop runs.
TEST(MoxQueue, InterruptAtAStartupPromptResumesInTheLoop) {
    std::string longname(60, 'n');
    Mox m;
    m.file(longname, "0123456789");
    // The load message is long enough to wait for Return; Ctrl-C answers it.
    m.start({longname}, "<C-c>2l");
    EXPECT_FALSE(m.exited);
    EXPECT_EQ(m.bytes(), "0123456789");
    EXPECT_EQ(current, 2);
}
