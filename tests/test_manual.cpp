// The manual page documents every command of the command table and every
// option of the option table, by their full names.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "mox.h"

namespace {
std::string manual() {
    std::ifstream f(std::string(MOX_SOURCE_DIR) + "/doc/mox.1");
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// True when word stands in the page as a word of its own (man escapes such
// as \fB may stand right before it).
bool mentions(const std::string& page, const std::string& word) {
    for (size_t at = page.find(word); at != std::string::npos; at = page.find(word, at + 1)) {
        auto isword = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
        bool before = at == 0 || !isword(page[at - 1]) || (at >= 2 && page[at - 2] == '\\');
        bool after = at + word.size() >= page.size() || !isword(page[at + word.size()]);
        if (before && after) return true;
    }
    return false;
}
} // namespace

TEST(Manual, NamesEveryCommand) {
    std::string page = manual();
    ASSERT_FALSE(page.empty()) << "doc/mox.1 not found";
    int rows = 0;
    for (int i = 0; const char* n = mox::command_name(i); ++i, ++rows) {
        std::string name = n;
        if (name == "t" || name == "e") continue;  // the t-mark and e-prefix forms
        EXPECT_TRUE(mentions(page, name)) << "command " << name;
    }
    EXPECT_GT(rows, 0);
}

TEST(Manual, NamesEveryOptionWithItsAbbreviation) {
    std::string page = manual();
    ASSERT_FALSE(page.empty()) << "doc/mox.1 not found";
    mox::set_reset();
    for (const auto& o : mox::params) {
        if (!*o.fullname) break;
        EXPECT_TRUE(mentions(page, o.fullname)) << "option " << o.fullname;
        EXPECT_TRUE(mentions(page, o.shortname)) << "abbreviation " << o.shortname;
    }
}
