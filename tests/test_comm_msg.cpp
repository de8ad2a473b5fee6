// Tests of the message routines: the terse and verbose renderings, the
// long-message prompt, error attributes and bells, mode notices, system
// errors and the "[Hit return to continue]" wait.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Console row r, counted from 1, without trailing blanks.
std::string row(int r) { return rtrim(con_row_text(r - 1)); }
std::string msgline() { return row(maxy + 1); }

// The attribute of a cell (1-based): 'n' normal, 'r' reverse, '?' other.
char attr(int col, int r) {
    const Cell& c = con_cell(col - 1, r - 1);
    int color = params[P_COLOR].value;
    int fg = color & 7, bg = (color & 0xF0) >> 4;
    if (c.fg == fg && c.bg == bg) return 'n';
    if (c.fg == bg && c.bg == (color & 15)) return 'r';
    return '?';
}

// An empty editor on an 80 x 25 console with the standard geometry; only
// the state the message line depends on is set up.
struct CommMsg : ::testing::Test {
    void SetUp() override {
        memcon::reset(80, 25);
        con_init(80, 25);
        dosio_reset();
        edit_reset();
        set_reset();
        comm_reset();
        buf_release();
        filesize = maxpos = 0;
        pagepos = 0;
        AnzAdd = 10;
        Anzahl = 16;
        Anzahl3 = 48;
        maxx = 75;
        maxy = 24;
        status = 47;
        screen = Anzahl * (maxy - 1);
        x = AnzAdd;
        y = 0;
        loc = 0;
        std::snprintf(addr_form, sizeof addr_form, "%s", "%08lX  ");
        attrset(ATTR_NORMAL);
    }
    void set_terse(int on) { params[P_TERSE].value = on; }
};

struct Rendering {
    const char* text;
    const char* verbose;
    const char* terse;
};

const Rendering renderings[] = {
    {"Ambigous|Too many file names", "Too many file names", "Ambigous"},
    {"No write@since last change (:quit! overrides)", "No write since last change (:quit! overrides)",
     "No write"},
    {"Negative address@- first byte is 0", "Negative address - first byte is 0", "Negative address"},
    {"5 subs|5 substitutions", "5 substitutions", "5 subs"},
    {"Command too long", "Command too long", "Command too long"},
    {"|only verbose", "only verbose", ""},
    {"head|tail@one|two", "tail one|two", "head"},
    {"a@b|c", "c", "a"},
    {"", "", ""},
};

} // namespace

TEST_F(CommMsg, RenderingFollowsTerseAndTheSeparators) {
    for (const Rendering& r : renderings) {
        for (int terse = 0; terse <= 1; ++terse) {
            set_terse(terse);
            const std::string want = terse ? r.terse : r.verbose;
            clearstr();
            int n = outmsg(r.text);
            EXPECT_EQ(msgline(), want) << r.text << " terse=" << terse;
            EXPECT_EQ(n, static_cast<int>(want.size())) << r.text << " terse=" << terse;
        }
    }
}

TEST_F(CommMsg, OutmsgWritesOverTheLineWithoutClearingIt) {
    gotoxy(1, maxy + 1);
    cputs("0123456789");
    outmsg("abc");
    EXPECT_EQ(msgline(), "abc3456789");
}

TEST_F(CommMsg, MsgClearsTheWholeMessageLineFirst) {
    gotoxy(1, maxy + 1);
    for (int i = 0; i < maxx; ++i) putch('x');
    msg("new");
    EXPECT_EQ(msgline(), "new");
    msg("");
    EXPECT_EQ(msgline(), "");
    EXPECT_EQ(con_cursor_row(), maxy);
    EXPECT_EQ(con_cursor_col(), 0);
}

// A rendering of maxx - 25 characters or more is followed by a line feed and
// the prompt; the wait is seen here when the scripted keys run out.
TEST_F(CommMsg, LongRenderingBringsThePrompt) {
    const std::string at_limit(static_cast<size_t>(maxx - 25), 'L');
    EXPECT_THROW(msg(at_limit.c_str()), memcon::OutOfKeys);
    EXPECT_EQ(row(maxy), at_limit) << "the message scrolled to the row above";
    EXPECT_EQ(msgline(), "[Hit return to continue]");
    EXPECT_EQ(attr(1, maxy + 1), 'r');
}

TEST_F(CommMsg, OneCharacterBelowTheLimitNeedsNoPrompt) {
    const std::string below(static_cast<size_t>(maxx - 26), 'S');
    memcon::keys("x");
    msg(below.c_str());
    EXPECT_EQ(memcon::pending(), 1u) << "no key was read";
    EXPECT_EQ(msgline(), below);
}

TEST_F(CommMsg, OnlyTheShownFormCountsForThePrompt) {
    const std::string text = "short|" + std::string(60, 'v');
    set_terse(1);
    memcon::keys("x");
    msg(text.c_str());
    EXPECT_EQ(memcon::pending(), 1u);
    EXPECT_EQ(msgline(), "short");
    set_terse(0);
    memcon::keys("<CR>");
    msg(text.c_str());
    EXPECT_EQ(memcon::pending(), 1u) << "the Return was taken by the prompt, the x is left";
}

TEST_F(CommMsg, AfterTheLongPromptTheScreenIsRepaintedAndTheLineCleared) {
    const std::string text(60, 'L');
    memcon::keys("<CR>");
    msg(text.c_str());
    EXPECT_EQ(msgline(), "");
    EXPECT_EQ(row(1), "00000000") << "row 0 of the empty buffer was repainted";
    EXPECT_EQ(row(2), "~");
    EXPECT_EQ(row(maxy), "~") << "the scrolled message is gone";
}

TEST_F(CommMsg, ErrorIsReverseOnlyOnItsCharactersAndRingsOnlyWithErrorbells) {
    emsg("bad thing");
    EXPECT_EQ(msgline(), "bad thing");
    EXPECT_EQ(attr(1, maxy + 1), 'r');
    EXPECT_EQ(attr(9, maxy + 1), 'r');
    EXPECT_EQ(attr(10, maxy + 1), 'n');
    EXPECT_EQ(memcon::bells(), 0);
    // Later output is normal again.
    putch('z');
    EXPECT_EQ(attr(10, maxy + 1), 'n');

    params[P_ERRORBELLS].value = 1;
    emsg("again");
    EXPECT_EQ(memcon::bells(), 1);
    msg("a notice");
    smsg("a mode");
    EXPECT_EQ(memcon::bells(), 1) << "notices never ring";
}

TEST_F(CommMsg, NoticeIsInTheNormalAttribute) {
    msg("fine");
    EXPECT_EQ(attr(1, maxy + 1), 'n');
}

TEST_F(CommMsg, ModeNoticeOnlyWithShowmode) {
    msg("kept");
    params[P_SHOWMODE].value = 0;
    smsg("INSERT MODE");
    EXPECT_EQ(msgline(), "kept");
    params[P_SHOWMODE].value = 1;
    x = AnzAdd + 3;
    y = 2;
    smsg("INSERT MODE");
    EXPECT_EQ(msgline(), "INSERT MODE");
    EXPECT_EQ(con_cursor_col(), AnzAdd + 3) << "the cursor is back on the cursor byte";
    EXPECT_EQ(con_cursor_row(), 2);
}

TEST_F(CommMsg, SystemErrorAppendsTheDescriptionAndIsSplitLikeAnyText) {
    errno = ENOENT;
    sysemsg("missing.bin");
    EXPECT_EQ(msgline(), "missing.bin: No such file or directory");
    EXPECT_EQ(attr(1, maxy + 1), 'r');
    errno = ENOENT;
    sysemsg("odd|name");
    EXPECT_EQ(msgline(), "name: No such file or directory");
    set_terse(1);
    errno = EACCES;
    sysemsg("x@y");
    EXPECT_EQ(msgline(), "x");
}

// A name too long for the 256-byte buffer is cut: the 255 characters kept
// are all of the name.  They wrap over the screen rows and stand above the
// prompt, which is seen waiting when the scripted keys run out.
TEST_F(CommMsg, SystemErrorWithAVeryLongNameIsCut) {
    const std::string longname(400, 'n');
    set_terse(1);
    errno = ENOENT;
    EXPECT_THROW(sysemsg(longname.c_str()), memcon::OutOfKeys);
    std::string shown;
    for (int r = maxy - 3; r <= maxy; ++r) shown += rtrim(con_row_text(r - 1));
    EXPECT_EQ(shown, std::string(255, 'n'));
    EXPECT_EQ(msgline(), "[Hit return to continue]");
}

struct KeyResult {
    const char* key;
    int result;
};

// ":" stops a listing like any other key and asks for the command line.
TEST_F(CommMsg, WaitReturnAcceptsReturnLineFeedBlankAndColon) {
    const KeyResult cases[] = {{"<CR>", 0}, {"<NL>", 0}, {"<Space>", 0}, {":", 1},
                               {"x", 1},    {"<Esc>", 1}, {"<Up>", 1},   {"q", 1}};
    for (const KeyResult& c : cases) {
        memcon::keys(std::string(c.key) + "z");
        EXPECT_EQ(wait_return(0), c.result) << c.key;
        EXPECT_EQ(memcon::pending(), 1u) << c.key << ": exactly one key is read";
        EXPECT_EQ(msgline(), "") << c.key;
        EXPECT_EQ(cmdline_wanted, std::string(c.key) == ":") << c.key;
        cmdline_wanted = false;
        memcon::reset(80, 25);
    }
}

TEST_F(CommMsg, WaitReturnShowsThePromptInReverseAndRedrawsOnlyWhenAsked) {
    gotoxy(1, 5);
    cputs("scribble");
    EXPECT_THROW(wait_return(0), memcon::OutOfKeys);
    EXPECT_EQ(msgline(), "[Hit return to continue]");
    EXPECT_EQ(attr(1, maxy + 1), 'r');
    EXPECT_EQ(attr(24, maxy + 1), 'r');
    EXPECT_EQ(attr(25, maxy + 1), 'n');

    memcon::keys("<CR>");
    wait_return(0);
    EXPECT_EQ(row(5), "scribble") << "no redraw";
    memcon::keys("<CR>");
    wait_return(1);
    EXPECT_EQ(row(5), "~") << "the screen was repainted";
}

// ---------------------------------------------------------------------------
// ":" at the prompt, in the running editor
// ---------------------------------------------------------------------------

namespace {

// A command word of letters and a token long enough that its error waits
// at "[Hit return to continue]".
const std::string long_error = ":zz" + std::string(60, '0') + "<CR>";

} // namespace

// ":" at the prompt opens the command line and the rest of the typing is
// the command; it once only dismissed the prompt, and "d 5" then ran as the
// keys d and blank, deleting one byte.  Other keys only dismiss it.
TEST(CommPrompt, ColonOpensTheCommandLine) {
    struct Case {
        const char* after;  // the keys typed at the prompt
        const char* bytes;
        const char* message;
    } cases[] = {
        {":d 5<CR>", "56789", "5 bytes"},
        {":", "0123456789", ":"},
        {":<Esc>", "0123456789", ""},
        {"<CR>", "0123456789", ""},
        {" ", "0123456789", ""},
        {"q", "0123456789", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        Mox m;
        m.file("a", "0123456789");
        m.start({"a"}, ":set mm<CR>" + long_error + c.after);
        EXPECT_EQ(m.bytes(), c.bytes);
        EXPECT_EQ(m.message(), c.message);
        EXPECT_FALSE(cmdline_wanted);
    }
}

// At a pause of the global listing ":" ends the listing and opens the
// command line, as any key but Return and blank ends it.
TEST(CommPrompt, ColonAtAListingPause) {
    {
        Mox m;
        m.file("a", std::string(64, 'A'));
        m.start({"a"}, ":g/A/<CR>");
        ASSERT_EQ(m.msgline(), "[Hit return to continue]") << "a pause of the listing";
    }
    Mox m;
    m.file("a", std::string(64, 'A'));
    m.start({"a"}, ":g/A/<CR>:7<CR>");
    EXPECT_EQ(mox::current, 7);
    EXPECT_EQ(repl_count, 23) << "the listing stopped at its first pause";
}

// With keys still queued (the -c commands) ":" at the prompt only dismisses
// it: the queued commands run next, as they were meant to.
TEST(CommPrompt, ColonWithKeysQueuedOnlyDismisses) {
    Mox m;
    m.file("a", "0123456789");
    m.start({"-c", long_error.substr(0, long_error.size() - 4), "-c", ":3", "a"}, ":");
    EXPECT_EQ(mox::current, 3);
    EXPECT_FALSE(cmdline_wanted);
}
