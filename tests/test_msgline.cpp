// test_msgline.cpp - the message line beside the position display.
//
// A message short enough leaves a blank before the display; one that
// reaches the display's columns (or ends where they begin) has the line to
// itself, whole, until the next key, when it goes and the display comes
// back; one of the long-message length waits for Return on the row above
// the prompt.  Then the file information's name, cut only when the message
// cannot fit on the line, the progress notice over the wide display of a
// huge file, and the counts of one.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "harness.h"

using namespace mox;

namespace {

// How a message stands on the message line.
enum How {
    BESIDE,  // the position display beside it, a blank between
    WHOLE,   // alone on the line: no display until the next key
    WAITS,   // on the row above "[Hit return to continue]"
};

const char* const PROMPT = "[Hit return to continue]";

// The message line with the position display alone on it.
std::string display_only(const std::string& display) {
    return std::string(static_cast<size_t>(status), ' ') + display;
}

// What the screen shows of a message: the message line and the row above.
struct Seen {
    std::string above, line;
};
Seen look(const Mox& m) { return {m.row(msg_row() - 1), m.msgline()}; }

// The message as `how` shows it, the display (where shown) being `display`.
void expect_shown(const Seen& seen, const std::string& message, How how, const std::string& display) {
    const int width = text_width(message.c_str());
    switch (how) {
    case BESIDE:
        ASSERT_LT(width, status) << "a short message";
        EXPECT_EQ(seen.line, message + std::string(static_cast<size_t>(status - width), ' ') + display);
        break;
    case WHOLE:
        EXPECT_EQ(seen.line, message) << "whole, and no display over it or beside it";
        break;
    case WAITS:
        EXPECT_EQ(seen.above, message) << "on the row above the prompt";
        EXPECT_EQ(seen.line, PROMPT);
        break;
    }
}

// The display of the bytes 'a' and 'b' of the test file at 0 and 1.
const std::string AT_0 = "00000000  \\141 0x61  97 'a'";
const std::string AT_1 = "00000001  \\142 0x62  98 'b'";

// A sparse file of size bytes: no disk, and it opens mapped.
void make_sparse(const std::string& path, int64_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

constexpr int64_t GiB = int64_t{1} << 30;

} // namespace

// ---------------------------------------------------------------------------
// Messages beside the position display
// ---------------------------------------------------------------------------

// Messages of each length on 80 and 60 columns (a source error names the
// file: "NAME: No such file or directory", its length set by the name),
// then the next key: a message beside the display stays, one that had the
// line goes whole and the display is back, the prompt takes its Return.
TEST(MessageLine, ShortReachingAndLongMessagesOn80And60Columns) {
    const struct {
        int cols;
        int status, maxx;  // the geometry the lengths below are taken from
    } geometries[] = {{80, 47, 75}, {60, 31, 59}};
    const struct {
        const char* what;
        int (*length)(int status, int maxx);  // the message's length
        How how;
    } cases[] = {
        {"one blank left before the display", [](int s, int) { return s - 1; }, BESIDE},
        {"ends where the display begins", [](int s, int) { return s; }, WHOLE},
        {"reaches into the display", [](int s, int) { return s + 1; }, WHOLE},
        {"one short of the long-message length", [](int, int w) { return w - 26; }, WHOLE},
        {"the long-message length", [](int, int w) { return w - 25; }, WAITS},
        {"the whole line", [](int, int w) { return w; }, WAITS},
    };
    const std::string why = ": No such file or directory";
    for (const auto& g : geometries) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(g.cols) + " columns, " + c.what);
            const int n = c.length(g.status, g.maxx);
            const std::string fname(static_cast<size_t>(n) - why.size(), 'q');
            const std::string text = fname + why;
            Mox m(g.cols, 25);
            m.file("f", "abcdefghijklmnopqrstuvwxyz");
            Seen seen;
            memcon::keys(":so " + fname + "<CR>");
            memcon::call([&] { seen = look(m); });  // at the next key's wait
            memcon::keys(c.how == WAITS ? "<CR>" : "l");
            m.start({"f"});
            ASSERT_EQ(status, g.status);
            ASSERT_EQ(maxx, g.maxx);
            expect_shown(seen, text, c.how, AT_0);
            // After the key: the prompt took the Return; l moved the cursor.
            if (c.how == BESIDE)
                expect_shown(look(m), text, BESIDE, AT_1);
            else
                EXPECT_EQ(m.msgline(), display_only(c.how == WAITS ? AT_0 : AT_1)) << "the message is gone whole";
        }
    }
}

// The refusal of x without memmove ends where the display begins on 80
// columns: it stands whole, without the address after its last letter.
TEST(MessageLine, CommandDisabledStandsWholeUntilTheNextKey) {
    Mox m;
    m.file("f", "abcdefghijklmnopqrstuvwxyz");
    m.start({"f"}, "x");
    EXPECT_EQ(m.msgline(), "Command disabled - use ':set memmove' to enable");
    EXPECT_EQ(m.attr(47, msg_row()), 'r') << "the error's last letter, in reverse";
    m.keys("h");  // at the first byte: only the bell
    EXPECT_EQ(m.msgline(), display_only(AT_0));
}

// A new terminal size is no key: the message keeps the line on the new
// screen while it reaches the display there, and a wider screen gives the
// display room beside it.
TEST(MessageLine, ANewSizeKeepsTheMessageWhole) {
    const std::string message = "Command disabled - use ':set memmove' to enable";
    struct {
        int cols;
        How how;
    } cases[] = {{60, WHOLE}, {100, BESIDE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cols);
        Mox m;
        m.file("f", "abcdefghijklmnopqrstuvwxyz");
        memcon::keys("x");
        memcon::resize(c.cols, 25);
        m.start({"f"});
        ASSERT_EQ(COLS, c.cols);
        expect_shown(look(m), message, c.how, AT_0);
        m.keys("l");
        if (c.how == BESIDE)
            expect_shown(look(m), message, BESIDE, AT_1);
        else
            EXPECT_EQ(m.msgline(), display_only(AT_1));
    }
}

// A progress notice over a message that has the line gives it back as it
// was, still whole and still the line's until the next key.
TEST(MessageLine, AProgressNoticeGivesTheLineBackToTheMessage) {
    Mox m;
    m.file("f", "abcdefghijklmnopqrstuvwxyz");
    m.start({"f"});
    const std::string message(static_cast<size_t>(status + 1), 'm');
    msg(message.c_str());
    static double now;
    now = 0;
    progress_clock = [] { return now += 0.3; };
    {
        ProgressTask task("Searching", 100);
        for (int i = 0; i < 100; ++i) progress(i);
        ASSERT_EQ(m.msgline().substr(0, 13), "Searching... ");
    }
    EXPECT_EQ(m.msgline(), message);
    statpos();
    EXPECT_EQ(m.msgline(), message) << "the display still waits for a key";
}

// ---------------------------------------------------------------------------
// The file information
// ---------------------------------------------------------------------------

// ^G shows the name whole wherever the message fits on the line (beside the
// display, alone on the line, or waiting for Return); only a message that
// cannot fit cuts the name, keeping as much of its end as fits after "...".
TEST(FileInfo, TheNameIsCutOnlyWhenTheMessageCannotFit) {
    const std::string longname = std::string(100, 'n') + ".bin";
    const struct {
        const char* what;
        int cols;
        std::string name;
        int64_t sparse;    // a sparse file of this size, or the test file
        const char* keys;  // before the ^G
        std::string shown;
        How how;
        const char* display;  // the position display after the next key (h)
    } cases[] = {
        {"short", 80, "photo.jpg", 0, "", "\"photo.jpg\" byte 1 of 26 --3%--", BESIDE, AT_0.c_str()},
        {"flags and a large place", 80, "photo.jpg", 0, ":set readonly<CR>r41:16<CR>",
         "\"photo.jpg\" [Read only] [Modified] byte 17 of 26 --65%--", WAITS, ""},
        {"reaching the display", 80, "big1g.bin", GiB, ":536870911<CR>",
         "\"big1g.bin\" byte 536870912 of 1073741824 --50%--", WHOLE, "1FFFFFFE  \\000 0x00   0 NUL"},
        {"too long for the line", 80, longname, 0, "",
         "\"..." + longname.substr(longname.size() - 50) + "\" byte 1 of 26 --3%--", WAITS, ""},
        {"short on 60 columns", 60, "a.b", 0, "", "\"a.b\" byte 1 of 26 --3%--", BESIDE, AT_0.c_str()},
        {"reaching the display on 60 columns", 60, "photo.jpg", 0, "", "\"photo.jpg\" byte 1 of 26 --3%--", WHOLE,
         AT_0.c_str()},
        {"too long for 60 columns", 60, longname, 0, "",
         "\"..." + longname.substr(longname.size() - 34) + "\" byte 1 of 26 --3%--", WAITS, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Mox m(c.cols, 25);
        if (c.sparse)
            make_sparse(m.dir + "/" + c.name, c.sparse);
        else
            m.file(c.name, "abcdefghijklmnopqrstuvwxyz");
        m.start({c.name}, std::string(c.keys) + "<C-g>");
        if (c.how == WAITS) {
            expect_shown(look(m), c.shown, WAITS, "");
            EXPECT_LE(text_width(c.shown.c_str()), maxx) << "the message fits on the line";
            continue;
        }
        // ^G leaves its message standing for a pass: no display yet.
        EXPECT_EQ(m.msgline(), c.shown);
        // The next key draws the display: beside a short message, in place
        // of one that had the line.
        m.keys("h");
        if (c.how == BESIDE)
            expect_shown(look(m), c.shown, BESIDE, c.display);
        else
            EXPECT_EQ(m.msgline(), display_only(c.display)) << "the message is gone whole";
    }
}

// ---------------------------------------------------------------------------
// The progress notice
// ---------------------------------------------------------------------------

namespace {

std::vector<std::string> notice_rows;  // the message line at each clock reading under a notice
double fake_now = 0;

// A clock that advances 0.2 s at each reading and keeps the message line
// whenever a notice is on it.
double noting_clock() {
    const std::string row = con_row_text(msg_row() - 1);
    if (row.find("... ") != std::string::npos) notice_rows.push_back(row);
    return fake_now += 0.2;
}

} // namespace

// On a 64 GiB file the position display runs two columns past the data
// rows.  The line, while a search is typed and while its notice shows, has
// nothing but the text: no last character of the display under it.
TEST(ProgressLine, NoCharacterOfTheDisplayStaysUnderTheNotice) {
    const int64_t size = 64 * GiB, at = 96 << 20;  // the match, 96 MiB from the start or the end
    const struct {
        const char* what;
        const char* before;  // keys that place the cursor
        std::string keys;    // the long command
        const char* notice;
    } cases[] = {
        {"forward search", "", "/z<CR>", "Searching... "},
        {"backward search", "G", "?z<CR>", "Searching... "},
        {"global count", "", ":0," + std::to_string(2 * at) + "g/z/n<CR>", "Searching... "},
        // Each of the first 4096 bytes (holes, zeros) replaced: the
        // substitution's figure grows with its replacements.
        {"substitution", "", ":0,4095s\\00\\79\\g<CR>", "Substituting... "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Mox m;
        make_sparse(m.dir + "/huge", size);
        {
            int fd = ::open((m.dir + "/huge").c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pwrite(fd, "z", 1, c.before[0] == 'G' ? size - at : at), 1);
            ::close(fd);
        }
        m.start({"huge"}, c.before);
        ASSERT_EQ(AnzAdd, 12);
        ASSERT_GT(stat_end(), maxx) << "the display reaches past the message line's maxx columns";
        std::string typed;
        memcon::keys(c.keys.substr(0, c.keys.size() - 4));
        memcon::call([&] { typed = con_row_text(msg_row() - 1); });
        notice_rows.clear();
        fake_now = 1000;
        progress_clock = noting_clock;
        m.keys("<CR>");
        const std::string head = c.keys.substr(0, c.keys.size() - 4);
        EXPECT_EQ(typed.substr(0, head.size()), head);
        EXPECT_EQ(typed.find_first_not_of(' ', head.size()), std::string::npos) << "while typed: [" << typed << "]";
        ASSERT_FALSE(notice_rows.empty()) << "the work showed its notice";
        std::string stray;  // the first row with more than the notice on it
        for (const std::string& row : notice_rows) {
            ASSERT_EQ(row.substr(0, std::strlen(c.notice)), c.notice);
            if (stray.empty() && row.find_first_not_of(' ', row.find('%') + 1) != std::string::npos) stray = row;
        }
        EXPECT_EQ(stray, "") << "of " << notice_rows.size() << " rows under the notice";
    }
}

// ---------------------------------------------------------------------------
// Counts of one
// ---------------------------------------------------------------------------

// The listing of a start-up script of one byte names "1 byte".
TEST(CountsOfOne, TheScriptListingOfOneByte) {
    Mox m;
    m.file("MOX.RC", "\n");
    std::string listing;
    memcon::keys("v");
    memcon::call([&] { listing = m.screen(); });
    memcon::keys("<CR>");
    m.start({}, "i");
    EXPECT_NE(listing.find("/MOX.RC (1 byte):|\n"), std::string::npos) << listing;
}
