// The README's example screen is what the program shows: the file made of
// the bytes its rows show (zeros up to the size its message line names),
// opened on an 80 x 25 terminal with the cursor moved to the address its
// position display names, gives those rows and that message line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "mox.h"

namespace {

std::string readme() {
    std::ifstream f(std::string(MOX_SOURCE_DIR) + "/README.md");
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The indented lines of the example after "$ mox demo.bin", without the
// indentation: the data rows shown, "..." where rows are left out, and the
// message line last.
std::vector<std::string> example_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = text.find("    $ mox demo.bin\n");
    if (at == std::string::npos) return lines;
    std::istringstream in(text.substr(at));
    std::string line;
    std::getline(in, line);  // the command itself
    while (std::getline(in, line) && line.compare(0, 4, "    ") == 0) lines.push_back(line.substr(4));
    return lines;
}

} // namespace

TEST(Readme, ExampleScreenIsWhatTheProgramShows) {
    std::vector<std::string> lines = example_lines(readme());
    ASSERT_GE(lines.size(), 3u) << "no example screen in README.md";
    const std::string message = lines.back();
    lines.pop_back();

    // The file: the bytes of the rows shown, then zeros up to its size.
    std::string bytes;
    std::vector<std::string> rows;
    for (const std::string& l : lines) {
        if (l == "...") break;
        rows.push_back(l);
        for (size_t i = 0; i < 16; ++i)
            bytes += static_cast<char>(std::strtol(l.substr(10 + 3 * i, 2).c_str(), nullptr, 16));
    }
    ASSERT_FALSE(rows.empty());
    const size_t q = message.find("\" ");
    ASSERT_NE(q, std::string::npos) << message;
    const long size = std::strtol(message.c_str() + q + 2, nullptr, 10);
    ASSERT_GE(size, static_cast<long>(bytes.size()));
    bytes.resize(static_cast<size_t>(size), '\0');
    // The cursor's address: the 8 hex digits of the position display.
    const size_t p = message.find_first_not_of(' ', message.find("bytes") + 5);
    ASSERT_NE(p, std::string::npos);
    const long cursor = std::strtol(message.substr(p, 8).c_str(), nullptr, 16);

    Mox m(80, 25);
    m.file("demo.bin", bytes);
    m.start({"demo.bin"}, std::to_string(cursor) + "G");
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(m.row(static_cast<int>(i) + 1), rows[i]) << "row " << i + 1;
    EXPECT_EQ(m.row(25), message);
}
