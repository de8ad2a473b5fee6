// Tests of copy as text: each format's text for small fixtures, base64,
// the OSC 52 bytes the terminal receives on the memory console, the yank
// buffer after :copy, and the refusals that leave both alone.
#include <gtest/gtest.h>

#include <string>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

namespace {

std::string text_of(const char* format, const std::string& bytes) {
    const int f = mox::clip_format(format);
    EXPECT_GE(f, 0) << format;
    return mox::clip_text(f, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string b64(const std::string& s) {
    return mox::base64(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

std::string yank_buffer() {
    return std::string(reinterpret_cast<const char*>(mox::yank_buf), static_cast<size_t>(mox::yanked));
}

// n bytes 00 01 02 ... (modulo 256).
std::string counting(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(i & 0xFF));
    return s;
}

// The bytes every escape of the text formats meets: a letter, a NUL, both
// quotes, the backslash, tab, line feed, carriage return, DEL and a high byte.
const std::string fixture = std::string("A\0'\"\\\t\n\r\x7f\xff", 10);

} // namespace

TEST(ClipFormat, TextOfEachFormat) {
    struct Case {
        const char* format;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"hex", fixture, "41 00 27 22 5C 09 0A 0D 7F FF"},
        {"plain", fixture, "410027225C090A0D7FFF"},
        {"c", fixture,
         "unsigned char data[10] = {\n"
         "    0x41, 0x00, 0x27, 0x22, 0x5C, 0x09, 0x0A, 0x0D, 0x7F, 0xFF\n"
         "};"},
        {"python", fixture, "b'A\\x00\\'\"\\\\\\t\\n\\r\\x7F\\xFF'"},
        {"base64", fixture, "QQAnIlwJCg1//w=="},
        {"text", fixture, fixture},
        // Long ranges: sixteen pairs a line in hex, twelve elements in C, one
        // line in the others.
        {"hex", counting(17),
         "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n10"},
        {"c", counting(13),
         "unsigned char data[13] = {\n"
         "    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,\n"
         "    0x0C\n"
         "};"},
        {"plain", counting(40), "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F2021222324252627"},
        {"python", "hi there", "b'hi there'"},
        // One byte: no separators at all.
        {"hex", "\x01", "01"},
        {"c", "\x01", "unsigned char data[1] = {\n    0x01\n};"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(text_of(c.format, c.bytes), c.text);
    }
}

TEST(ClipFormat, WordsNameTheFormatsExactly) {
    for (int i = 0; mox::clip_format_name(i); ++i) EXPECT_EQ(mox::clip_format(mox::clip_format_name(i)), i);
    for (const char* w : std::initializer_list<const char*>{"", "he", "HEX", "hexx", "py", "C", nullptr}) EXPECT_EQ(mox::clip_format(w), -1) << (w ? w : "null");
}

TEST(ClipFormat, Base64OfTheStandardVectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
    };
    for (const auto& c : cases) EXPECT_EQ(b64(c.first), c.second) << c.first;
}

TEST(ClipFormat, Osc52FramesTheTextInBase64) {
    EXPECT_EQ(mox::osc52("foobar"), "\033]52;c;Zm9vYmFy\a");
    EXPECT_EQ(mox::osc52(""), "\033]52;c;\a");
}

// The terminal receives exactly the sequence for the range's text, and the
// yank buffer holds the raw bytes, for the cursor byte, one address, a
// range, and each format.
TEST(ClipCommand, SendsTheSequenceAndYanksTheBytes) {
    struct Case {
        const char* keys;     // after the file is loaded
        std::string text;     // what reaches the clipboard
        std::string yanked;
        const char* message;
    };
    const std::string bytes = "Hello, world\n";
    const Case cases[] = {
        {":copy hex<CR>", "48", "H", "1 byte copied as hex"},
        {"4l:copy text<CR>", "o", "o", "1 byte copied as text"},
        {":3copy plain<CR>", "6C", "l", "1 byte copied as plain"},
        {":1,4copy hex<CR>", "65 6C 6C 6F", "ello", "4 bytes copied as hex"},
        {":%copy python<CR>", "b'Hello, world\\n'", bytes, "13 bytes copied as python"},
        {":0,1co c<CR>", "unsigned char data[2] = {\n    0x48, 0x65\n};", "He", "2 bytes copied as c"},
        {":$cop base64<CR>", "Cg==", "\n", "1 byte copied as base64"},
        {":7,$copy text<CR>", "world\n", "world\n", "6 bytes copied as text"},
        // A selection: ':' offers it as the range; a range taken away
        // leaves the cursor byte.
        {"lvll:copy hex<CR>", "65 6C 6C", "ell", "3 bytes copied as hex"},
        {"lvll:<BS><BS><BS><BS><BS>copy hex<CR>", "6C", "l", "1 byte copied as hex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        m.file("a.bin", bytes);
        m.start({"a.bin"}, c.keys);
        EXPECT_EQ(memcon::clipboard(), mox::osc52(c.text));
        EXPECT_EQ(yank_buffer(), c.yanked);
        EXPECT_EQ(m.message(), c.message);
        EXPECT_EQ(m.bytes(), bytes);
        EXPECT_EQ(mox::edits, 0);
    }
}

// The bytes copied can be put back like any yank.
TEST(ClipCommand, TheYankBufferServesThePut) {
    Mox m;
    m.file("a.bin", "ABCD");
    m.start({"a.bin"}, ":1,2copy hex<CR>P");
    EXPECT_EQ(m.bytes(), "ABCDBC");
}

// Every refusal shows why and leaves the clipboard and an earlier yank alone.
TEST(ClipCommand, RefusalsChangeNothing) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* keys;
        const char* message;  // null: only the bell
    };
    const int64_t max = mox::CLIP_MAX_TEXT;
    const Case cases[] = {
        {"no format", "ABCD", ":copy<CR>", "Copy as what? (hex plain c python base64 text)"},
        {"unknown format", "ABCD", ":copy hax<CR>", "Unknown format 'hax'"},
        {"long unknown format", "ABCD", ":copy abcdefghijklmnopqrstuvwxyz<CR>", "Unknown format 'abcdefghijklmnopqrst'"},
        {"two words", "ABCD", ":copy hex c<CR>", "Too many values"},
        {"empty buffer", "", ":copy hex<CR>", "No bytes in the buffer"},
        {"empty buffer, whole range", "", ":%copy text<CR>", "No bytes in the buffer"},
        {"past the end", "ABCD", ":9copy hex<CR>", "Not that many bytes in buffer"},
        // The range itself over the limit, and a range whose hex text is.
        {"range too large", std::string(static_cast<size_t>(max) + 1, 'x'), ":%copy text<CR>",
         "Too large for the clipboard (over 768 KiB)"},
        {"text too large", std::string(static_cast<size_t>(max / 3) + 1, 'x'), ":%copy hex<CR>",
         "Too large for the clipboard (over 768 KiB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mox m;
        m.file("a.bin", c.bytes);
        m.start({"a.bin"}, std::string(c.bytes.empty() ? "" : ":y<CR>") + c.keys);
        EXPECT_EQ(m.message(), c.message);
        EXPECT_EQ(memcon::clipboard(), "");
        EXPECT_EQ(yank_buffer(), c.bytes.substr(0, 1));
        EXPECT_EQ(m.bytes(), c.bytes);
    }
}

// The limit is on the text: one as long as the limit still goes.
TEST(ClipCommand, TextAtTheLimitIsSent) {
    const size_t n = static_cast<size_t>(mox::CLIP_MAX_TEXT);
    Mox m;
    m.file("a.bin", std::string(n, 'x'));
    m.start({"a.bin"}, ":%copy text<CR>");
    EXPECT_EQ(memcon::clipboard(), mox::osc52(std::string(n, 'x')));
    EXPECT_EQ(mox::yanked, mox::CLIP_MAX_TEXT);
}

// In batch use there is no terminal: the bytes are yanked, and the message
// says the clipboard was not reached.
TEST(ClipCommand, BatchUseYanksOnly) {
    const struct {
        const char* keys;
        const char* yanked;
        const char* message;
    } cases[] = {
        {":1,2copy hex<CR>", "BC", "2 bytes yanked, not copied (no terminal)"},
        {":copy hex<CR>", "A", "1 byte yanked, not copied (no terminal)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        m.file("a.bin", "ABCD");
        memcon::set_batch(true);
        m.start({"a.bin"}, c.keys);
        EXPECT_EQ(memcon::clipboard(), "");
        EXPECT_EQ(yank_buffer(), c.yanked);
        EXPECT_EQ(m.message(), c.message);
    }
}
