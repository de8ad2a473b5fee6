// Tests of the message that opening a file shows: a name too long for the
// message line keeps its end after "...", so that the file opens on its data
// rows instead of a blank screen and the prompt; a name that fits is shown
// whole.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

namespace {

// A relative path of about 200 characters below the test's directory, the
// directories made; its last part is `leaf`.
std::string deep_path(const std::string& leaf) {
    std::string path;
    for (int i = 0; i < 6; ++i) {
        path += "directory-with-a-long-name-" + std::to_string(i);
        ::mkdir(path.c_str(), 0700);
        path += "/";
    }
    return path + leaf;
}

struct LoadCase {
    const char* what;
    const char* leaf;
    const char* bytes;      // the file's content; null: no such file
    bool directory;         // the name is a directory
    bool readonly;          // started with -R
    const char* tail;       // the message after the quoted name
};
const LoadCase load_cases[] = {
    {"a file", "leaf.bin", "Hello\n", false, false, " 6 bytes"},
    {"read only", "leaf.bin", "Hello\n", false, true, " [Read only] 6 bytes"},
    {"a new file", "new.bin", nullptr, false, false, " [New File]"},
    {"a directory", "dir.d", nullptr, true, false, " Directory"},
};

} // namespace

TEST(LoadMessage, LongPathIsCutToTheLineAndTheFileOpensOnItsRows) {
    for (const LoadCase& c : load_cases) {
        SCOPED_TRACE(c.what);
        Mox m;
        const std::string path = deep_path(c.leaf);
        ASSERT_GT(path.size(), 150u);
        if (c.bytes) m.file(path, c.bytes);
        if (c.directory) {
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        }
        std::vector<std::string> args;
        if (c.readonly) args.push_back("-R");
        args.push_back(path);
        m.start(args);
        const std::string text = m.message();
        EXPECT_LT(static_cast<int>(text.size()), mox::status) << "left of the position display: " << text;
        EXPECT_EQ(text.substr(0, 4), "\"...");
        const std::string end = std::string(c.leaf) + "\"" + c.tail;
        ASSERT_GE(text.size(), end.size());
        EXPECT_EQ(text.substr(text.size() - end.size()), end);
        // The name's end is the path's end, as long as the line allows.
        const std::string kept = text.substr(4, text.size() - 4 - 1 - std::string(c.tail).size());
        EXPECT_EQ(path.substr(path.size() - kept.size()), kept);
        EXPECT_EQ(m.msgline().find("[Hit return"), std::string::npos);
        if (c.bytes) {
            EXPECT_EQ(m.row(1).substr(0, 19), "00000000  48 65 6C ");
        }
        EXPECT_EQ(m.row(2), "~");
    }
}

TEST(LoadMessage, NameThatFitsIsShownWhole) {
    Mox m;
    m.file("short.bin", "Hello\n");
    m.start({"short.bin"});
    EXPECT_EQ(m.message(), "\"short.bin\" 6 bytes");
}

// On the narrowest terminal the message still fits beside the position
// display.
TEST(LoadMessage, NarrowTerminalCutsFurther) {
    Mox m(43, 10);
    const std::string path = deep_path("leaf.bin");
    m.file(path, "Hello\n");
    m.start({path});
    const std::string text = m.message();
    EXPECT_LT(static_cast<int>(text.size()), mox::status) << text;
    EXPECT_EQ(text.substr(text.size() - 8), " 6 bytes");
    EXPECT_EQ(m.msgline().find("[Hit return"), std::string::npos);
}
