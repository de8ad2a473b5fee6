// Typed values where bytes are written as hex: hex patterns and hex
// replacements, the data-line dialogue with a value type as its format,
// the one-line form of the data-line commands; the Goto prompt with the
// address expressions; the * key.
#include <cstring>
#include <string>

#include "con_mem.h"
#include "harness.h"
#include "values_cases.h"

namespace {

using mox::pos_t;

// n bytes as hex pairs, "01 02".
std::string pairs(const uint8_t* p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

std::string pairs(const std::string& s) { return pairs(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// The bytes of a compiled hex pattern made only of single bytes, or the
// message it was refused with.
std::string compiled_bytes(const Mox& m, const std::string& text) {
    mox::clearstr();
    uint8_t out[1024];
    if (mox::hex_comp(out, text.c_str())) return m.msgline();
    std::string s;
    for (int i = 0; out[i]; i += 3) {
        if (out[i] != mox::EL_ONCE || out[i + 1] != 1) return "not single bytes";
        s.push_back(static_cast<char>(out[i + 2]));
    }
    return pairs(s);
}

// The bytes of a hex replacement, or its message.
std::string replacement_bytes(const Mox& m, const std::string& text) {
    mox::clearstr();
    uint8_t out[255];
    const int n = mox::hex_bytes(text.c_str(), out, static_cast<int>(sizeof out));
    if (n < 0) return m.msgline();
    return pairs(out, static_cast<size_t>(n));
}

const char* expected(const TypedCase& c, bool big) { return big ? c.big : c.little; }

// The word TYPE:NUMBER as the data lines take it: the type, the number.
std::string type_of(const char* word) { return std::string(word, std::strchr(word, ':') - word); }
std::string number_of(const char* word) { return std::strchr(word, ':') + 1; }

} // namespace

// ---------------------------------------------------------------------------
// Hex patterns and replacements
// ---------------------------------------------------------------------------

TEST(ValuesInPatterns, EveryTypeAtItsBoundsInBothOrders) {
    Mox m;
    m.start({});
    for (bool big : {false, true}) {
        mox::params[mox::P_ENDIAN].text = big ? "big" : "little";
        for (const TypedCase& c : typed_cases) {
            EXPECT_EQ(compiled_bytes(m, c.word), expected(c, big)) << c.word << " big " << big;
            EXPECT_EQ(replacement_bytes(m, c.word), expected(c, big)) << c.word << " big " << big;
        }
    }
}

// A typed value is a word among the other items; the rest of the syntax
// stays as it is (f3 and 2 are hex bytes, an unknown type is no value).
TEST(ValuesInPatterns, MixedWithTheOtherItems) {
    Mox m;
    m.start({});
    const struct {
        const char* text;
        const char* pattern;      // the compiled bytes, or the message
        const char* replacement;  // hex_bytes of the same text
    } cases[] = {
        {"7F 45 u16:3", "7F 45 03 00", "7F 45 03 00"},
        {"u16be:3 7F", "00 03 7F", "00 03 7F"},
        {"u8:1u8:2", "Bad value u8:1u8:2", "Bad value u8:1u8:2"},
        {"u8:1 u8:2  ", "01 02", "01 02"},
        {"\"ab\" u8:0x63", "61 62 63", "Bad hex character in expression"},
        {"f32 2", "F3 02 02", "F3 02 02"},
        {"u24:1", "Bad hex character in expression", "Bad hex character in expression"},
        {"u16:1*", "Bad value u16:1*", "Bad value u16:1*"},
        {"4142 i32be:-1", "41 42 FF FF FF FF", "41 42 FF FF FF FF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compiled_bytes(m, c.text), c.pattern) << c.text;
        EXPECT_EQ(replacement_bytes(m, c.text), c.replacement) << c.text;
    }
    // Among the other elements of a pattern.
    uint8_t out[1024];
    ASSERT_EQ(mox::hex_comp(out, "u8:1 . u8:4"), 0);
    EXPECT_EQ(pairs(out, 9), "01 01 01 01 00 01 01 04 00");
}

TEST(ValuesInPatterns, SearchSubstituteAndAddress) {
    Mox m;
    std::string bytes(32, '\0');
    bytes.replace(4, 4, std::string("\xD2\x04\x00\x00", 4));   // u32 1234 at 4
    bytes.replace(20, 4, std::string("\xD2\x04\x00\x00", 4));  // and at 20
    bytes.replace(12, 2, "\x12\x34");                          // u16be 0x1234 at 12
    m.file("f", bytes);
    m.start({"f"}, "\\u32:1234\\<CR>");
    EXPECT_EQ(mox::current, 4);
    m.keys("n");
    EXPECT_EQ(mox::current, 20);
    m.keys(":\\u16be:0x1234\\<CR>");
    EXPECT_EQ(mox::current, 12);
    m.keys(":%s\\u32:1234\\u32be:7\\g<CR>");
    EXPECT_EQ(m.message(), "2 substitutions");
    std::string want = bytes;
    want.replace(4, 4, std::string("\0\0\0\7", 4));
    want.replace(20, 4, std::string("\0\0\0\7", 4));
    EXPECT_EQ(pairs(m.bytes()), pairs(want));
    m.keys("\\u8:256\\<CR>");
    EXPECT_EQ(m.message(), "u8:256 is out of range");
    EXPECT_EQ(pairs(m.bytes()), pairs(want));
}

// A bad value in a replacement: the substitution is refused as for a bad
// hex byte; in batch use the value's message goes to standard error too.
TEST(ValuesInPatterns, BadValueInAReplacementChangesNothing) {
    Mox m;
    memcon::set_batch(true);
    m.file("f", std::string("\x01\x00", 2));
    m.start({"-k", "f"}, ":s\\u16:1\\u16:65536\\<CR>:q<CR>");
    EXPECT_EQ(m.err(), "line 1: u16:65536 is out of range\n"
                       "line 1: Badly formed replacement pattern\n"
                       "line 1: Substitute pattern matching failed\n");
    EXPECT_EQ(m.read("f"), std::string("\x01\x00", 2));
}

// ---------------------------------------------------------------------------
// The data-line dialogue and the one-line form
// ---------------------------------------------------------------------------

// Each value written over the first bytes of a file of zeros: through the
// dialogue (":^c u32", a line, ".") and on the command line (":^c u32 N").
// A refused one changes nothing; the one-line form names it.
TEST(ValuesInDataLines, EveryTypeAtItsBoundsInBothOrders) {
    for (bool oneline : {false, true}) {
        Mox m;
        m.file("f", std::string(8, '\0'));
        m.start({"f"});
        for (bool big : {false, true}) {
            m.keys(big ? ":set endian=big<CR>" : ":set endian=little<CR>");
            for (const TypedCase& c : typed_cases) {
                const std::string before = m.bytes();
                const std::string type = type_of(c.word), number = number_of(c.word);
                m.keys(oneline ? ":^c " + type + " " + number + "<CR>" : ":^c " + type + "<CR>" + number + "<CR>.<CR>");
                const char* want = expected(c, big);
                if (refused(want)) {
                    EXPECT_EQ(m.message(), oneline ? want : "Nothing changed (a data line was refused)") << c.word;
                    EXPECT_EQ(m.bytes(), before) << c.word;
                } else {
                    const size_t n = (std::strlen(want) + 1) / 3;
                    EXPECT_EQ(pairs(m.bytes().substr(0, n)), want) << c.word << " big " << big << " one line " << oneline;
                    EXPECT_EQ(m.bytes().substr(n), before.substr(n)) << c.word;
                }
            }
        }
    }
}

TEST(ValuesInDataLines, ManyValuesAndLinesAndEachCommand) {
    Mox m;
    m.file("f", "abcdefgh");
    m.start({"f"}, ":2c u16be<CR>0x4142 0x4344<CR>17733<CR>.<CR>");
    EXPECT_EQ(m.bytes(), "abABCDEE") << "17733 is 0x4545";
    m.keys(":a u8 0x31 50 51<CR>");
    EXPECT_EQ(m.bytes(), "abABCDEE123");
    EXPECT_EQ(mox::current, 10) << "the cursor on the last byte appended";
    m.keys("u");
    EXPECT_EQ(m.bytes(), "abABCDEE") << "one command, one undo";
    m.keys(":set mm<CR>:1i u16 0x3130 0x3332<CR>");
    EXPECT_EQ(m.bytes(), "a0123bABCDEE") << "inserted before the addressed byte";
    m.keys(":^c i8 -1 -2 -3 -4 -5 -6 -7 -8 -9 -10 -11 -12<CR>");
    EXPECT_EQ(pairs(m.bytes()), "FF FE FD FC FB FA F9 F8 F7 F6 F5 F4") << "more values than the word list holds";
    m.keys(":1a f64 1 2<CR>");
    EXPECT_EQ(m.message(), "No address allowed on this command");
    m.keys(":^c u32 1 2 3 4<CR>");
    EXPECT_EQ(m.bells(), 1) << "past the end: the bell";
    m.keys(":^c u32 1 2x<CR>");
    EXPECT_EQ(m.message(), "Bad value u32:2x");
    EXPECT_EQ(pairs(m.bytes()), "FF FE FD FC FB FA F9 F8 F7 F6 F5 F4") << "nothing written";
    m.keys(":^c hex 41 42<CR>");
    EXPECT_EQ(m.message(), "Too many values") << "the other formats have no one-line form";
    m.keys(":^c u33 1<CR>");
    EXPECT_EQ(m.message(), "Too many values");
    m.keys(":^c u33<CR>");
    EXPECT_EQ(m.message(), "No such option");
}

TEST(ValuesInDataLines, InsertNeedsMemmoveAndABadLineRefusesAll) {
    Mox m;
    m.file("f", "abcd");
    m.start({"f"}, ":i u8 1<CR>");
    EXPECT_EQ(m.message(), "Command disabled - use ':set memmove' to enable");
    m.keys(":a u8<CR>1 2<CR>3 256<CR>4<CR>.<CR>");
    EXPECT_EQ(m.message(), "Nothing changed (a data line was refused)");
    EXPECT_EQ(m.bytes(), "abcd");
}

// In batch use the refused data line's value goes to standard error, and
// the lines after it up to the "." are still data.
TEST(ValuesInDataLines, TheRefusedValueIsNamed) {
    Mox m;
    memcon::set_batch(true);
    m.file("f", "abcd");
    m.start({"-k", "f"}, ":a i16<CR>1<CR>-32769<CR>:q<CR>.<CR>:q<CR>");
    EXPECT_EQ(m.err(), "line 3: i16:-32769 is out of range\nline 5: Nothing changed (a data line was refused)\n");
    EXPECT_TRUE(m.exited);
    EXPECT_EQ(m.read("f"), "abcd");
}

// ---------------------------------------------------------------------------
// The Goto prompt
// ---------------------------------------------------------------------------

TEST(ValuesGoto, ExpressionsAndJunkAfterThem) {
    std::string bytes(0x200, '\0');
    bytes.replace(0x3C, 4, std::string("\x20\x01\x00\x00", 4));
    const struct {
        const char* entry;
        pos_t cursor;          // from 5
        const char* message;   // the message line after the prompt's own text
    } cases[] = {
        {"1C+4", 0x20, ""},
        {"10*3", 0x30, ""},
        {"(1+1)*10", 0x20, ""},
        {"0n100", 100, ""},
        {"0x100", 0x100, ""},
        {"{u32le 3c}", 0x120, ""},
        {"{u32le 3c}-20", 0x100, ""},
        {"$-f", 0x1F0, ""},
        {". + 1", 6, ""},
        {"1k", 5, "Max. address of current file : 0001FF"},
        {"1Cx", 5, "Extra characters after the address"},
        {"1C 4", 5, "Extra characters after the address"},
        {"10/0", 5, "Division by zero"},
        {"{u32 1fe}", 5, "Read past the end (u32 at 0x1FE)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        Mox m;
        m.file("f", bytes);
        m.start({"f"}, std::string("5lg") + c.entry + "<CR>");
        EXPECT_EQ(mox::current, c.cursor);
        const std::string line = m.message();
        const std::string echo = std::string("Goto Hex Address:  ") + c.entry;
        EXPECT_EQ(line, *c.message ? c.message : echo);
    }
}

// ---------------------------------------------------------------------------
// The * key
// ---------------------------------------------------------------------------

namespace {

// Rows of 16 bytes: "ab" words and groups of bytes to find again.
std::string star_file() {
    std::string s(0x60, '\0');
    s.replace(0x00, 8, std::string("\x11\x22\x33\x44\x55\x66\x77\x88", 8));
    s.replace(0x10, 5, "hello");
    s.replace(0x21, 1, "\x22");
    s.replace(0x28, 4, std::string("\x55\x66\x77\x88", 4));
    s.replace(0x30, 5, "hello");
    s.replace(0x40, 8, std::string("\x33\x44\x55\x66\x99\x33\x44\x55", 8));
    s.replace(0x50, 6, "hello!");
    return s;
}

} // namespace

TEST(ValuesStar, TheBytesUnderTheCursor) {
    const struct {
        const char* keys;      // before * and after it
        pos_t cursor;          // after *
        pos_t again;           // after n
        int area;              // the cursor's area at the end
    } cases[] = {
        {"1l*", 0x21, 0x01, 0},                      // the byte 22; n wraps round
        {":set group=4<CR>5l*", 0x28, 0x04, 0},      // the group 55 66 77 88
        {":set group=2<CR>2l*", 0x40, 0x45, 0},      // 33 44
        {"17G<Tab>*", 0x30, 0x50, 1},                // the run "hello" around the cursor
        {"49G<Tab>*", 0x50, 0x10, 1},                // "hello" in "hello!", then round
        {"2l3*", 0x40, 0x45, 0},                     // a count: 33 44 55
        {"2lvll*", 0x40, 0x45, 0},                   // a selection: 33 44 55
        {"2lvll*N", 0x02, 0x40, 0},                  // N backward
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        m.file("f", star_file());
        m.start({"f"}, c.keys);
        EXPECT_EQ(mox::current, c.cursor);
        m.keys("n");
        EXPECT_EQ(mox::current, c.again);
        EXPECT_EQ(mox::loc, c.area) << "the cursor keeps its area";
        EXPECT_EQ(mox::pattern_kind, 0) << "a hex pattern";
    }
}

TEST(ValuesStar, DrawnCountedAndRefused) {
    Mox m;
    m.file("f", star_file());
    m.start({"f"}, "2lvll*");
    EXPECT_FALSE(mox::sel_active()) << "the selection ends";
    EXPECT_EQ(m.attr(11, 5), 'r') << "the match drawn reversed";
    EXPECT_EQ(m.message(), "\\  match 2 of 3");
    m.keys("81G<Tab>*");
    EXPECT_EQ(mox::current, 0x50) << "the only \"hello!\": found again round the end";
    EXPECT_EQ(m.message(), "Search wrapped around BOTTOM of buffer");
    Mox big;
    big.file("f", some_bytes(2000));
    big.start({"f"}, "400*");
    EXPECT_EQ(big.message(), "Pattern too long");
    EXPECT_EQ(mox::current, 0);
    Mox e;
    e.start({}, "*");
    EXPECT_EQ(e.bells(), 1) << "an empty buffer";
}
