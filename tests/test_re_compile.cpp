// Pattern compilation: text and hex patterns into the compiled form, the
// magic and ignorecase rules, patcpy, and the messages.
#include <cstring>
#include <string>

#include "harness.h"

namespace {

// The compiled bytes, up to and including the end byte, as "01 01 61 00".
std::string dump(const uint8_t* c) {
    std::string s;
    char b[4];
    int i = 0;
    while (c[i]) {
        for (int k = 0, n = 2 + c[i + 1]; k < n; ++k) {
            std::snprintf(b, sizeof b, "%02X ", c[i + k]);
            s += b;
        }
        i += 2 + c[i + 1];
    }
    return s + "00";
}

struct ReCompile : ::testing::Test {
    Mox m;
    void SetUp() override {
        m.file("f", "x");
        m.start({"f"});
    }
    void options(bool magic, bool ic) {
        mox::params[mox::P_MAGIC].value = magic;
        mox::params[mox::P_IGNORECASE].value = ic;
    }
    // The compiled form of a text pattern, or "error: " and the message.
    std::string text(const std::string& t) {
        uint8_t out[1024];
        std::memset(out, 0xEE, sizeof out);
        if (mox::ascii_comp(out, t.c_str())) return "error: " + m.msgline();
        return dump(out);
    }
    std::string hex(const std::string& t) {
        uint8_t out[1024];
        std::memset(out, 0xEE, sizeof out);
        if (mox::hex_comp(out, t.c_str())) return "error: " + m.msgline();
        return dump(out);
    }
};

struct Case {
    bool magic, ic;
    const char* text;
    const char* bytes;
};

TEST_F(ReCompile, TheWorkedExample) {
    options(true, false);
    EXPECT_EQ(text("ab*[^x-z]."), "01 01 61 02 01 62 01 05 5E 78 78 79 7A 01 00 00");
    EXPECT_EQ(mox::pattern_kind, 1);
}

TEST_F(ReCompile, TextPatternTable) {
    const Case cases[] = {
        // The special forms change places with their escaped forms under nomagic.
        {true, false, "a.c", "01 01 61 01 00 01 01 63 00"},
        {true, false, "a\\.c", "01 01 61 01 01 2E 01 01 63 00"},
        {false, false, "a.c", "01 01 61 01 01 2E 01 01 63 00"},
        {false, false, "a\\.c", "01 01 61 01 00 01 01 63 00"},
        {true, false, "[ab]*", "02 03 00 61 62 00"},
        {false, false, "[ab]*", "01 01 5B 01 01 61 01 01 62 01 01 5D 01 01 2A 00"},
        {false, false, "\\[ab]\\*", "02 03 00 61 62 00"},
        {true, false, "\\[\\*", "01 01 5B 01 01 2A 00"},
        // A repetition form with no element before it is the character itself.
        {true, false, "*a", "01 01 2A 01 01 61 00"},
        {true, false, "a**", "02 01 61 01 01 2A 00"},
        {true, false, "a***", "02 01 61 02 01 2A 00"},
        {false, false, "\\*a\\*", "01 01 2A 02 01 61 00"},
        {true, false, ".*", "02 00 00"},
        // Escapes.
        {true, false, "\\0\\n\\r\\t\\q\\\\", "01 01 00 01 01 0A 01 01 0D 01 01 09 01 01 71 01 01 5C 00"},
        {true, false, "a\\", "01 01 61 01 01 5C 00"},
        // Classes: ranges list their lower bound twice; the character before a
        // leading "-" is its lower bound; a trailing "-" is a member.
        {true, false, "[a-c]", "01 05 00 61 61 62 63 00"},
        {true, false, "[c-a]", "01 02 00 63 00"},
        {true, false, "[a-c-e]", "01 08 00 61 61 62 63 63 64 65 00"},
        {true, false, "[-a]", "01 08 00 5B 5C 5D 5E 5F 60 61 00"},
        {true, false, "[^-a]", "01 05 5E 5E 5F 60 61 00"},
        {true, false, "[a-]", "01 03 00 61 2D 00"},
        {true, false, "[\\n]", "01 03 00 5C 6E 00"},
        {true, false, "[^a^]*", "02 03 5E 61 5E 00"},
        // Ignorecase upper-cases literals, members and range bounds only.
        {true, true, "ab\\a", "01 01 41 01 01 42 01 01 41 00"},
        {true, true, "[a-c]", "01 05 00 41 41 42 43 00"},
        {true, true, "[^x]", "01 02 5E 58 00"},
        {true, true, "1.", "01 01 31 01 00 00"},
        {true, false, "", "00"},
    };
    for (const Case& c : cases) {
        options(c.magic, c.ic);
        EXPECT_EQ(text(c.text), c.bytes) << "text " << c.text << " magic " << c.magic << " ic " << c.ic;
    }
}

TEST_F(ReCompile, TextPatternErrors) {
    options(true, false);
    const std::string empty = "error: Empty byte class '[]' or '[^]' cannot match";
    EXPECT_EQ(text("[abc"), "error: Missing ]");
    EXPECT_EQ(text("x["), "error: Missing ]");
    EXPECT_EQ(text("[]"), empty);
    EXPECT_EQ(text("[^]"), empty);
    EXPECT_EQ(text("[]abc]"), empty);
    options(false, false);
    EXPECT_EQ(text("\\[abc"), "error: Missing ]");
    EXPECT_EQ(text("[abc"), "01 01 5B 01 01 61 01 01 62 01 01 63 00");
    mox::params[mox::P_TERSE].value = 1;
    EXPECT_EQ(text("\\[]"), "error: Bad character class");
}

TEST_F(ReCompile, ClassAndPatternLimits) {
    options(true, false);
    // 254 members besides the marker fit; one more does not.
    std::string fits = "[\x03-\xff]", over = "[\x02-\xff]";
    std::string r = text(fits);
    EXPECT_EQ(r.substr(0, 9), "01 FF 00 ") << r;
    EXPECT_EQ(r.substr(r.size() - 5), "FF 00");
    EXPECT_EQ(text(over), "error: Pattern too long");
    // Five wide classes take more than the 1023 bytes of a compiled form.
    std::string five;
    for (int i = 0; i < 5; ++i) five += "[\x06-\xff]";
    EXPECT_EQ(text(five), "error: Pattern too long");
    EXPECT_EQ(text(five.substr(0, 20)).substr(0, 6), "01 FC ");
    // The longest plain text always fits.
    EXPECT_EQ(text(std::string(255, 'x')).size(), 255u * 9 + 2);
}

TEST_F(ReCompile, HexPatternTable) {
    const Case cases[] = {
        {true, false, "41 42* 43", "01 01 41 02 01 42 01 01 43 00"},
        {true, false, "4142", "01 01 41 01 01 42 00"},
        {true, false, "414", "01 01 41 01 01 04 00"},
        {true, false, "4 2", "01 01 04 01 01 02 00"},
        {true, false, "6a\t6B ", "01 01 6A 01 01 6B 00"},
        {true, false, "41 *", "02 01 41 00"},
        {true, false, ". .*", "01 00 02 00 00"},
        {true, false, "\"ab\"00", "01 01 61 01 01 62 01 01 00 00"},
        {true, false, "\"a b", "01 01 61 01 01 20 01 01 62 00"},
        {true, false, "\"\"41", "01 01 41 00"},
        {true, false, "[00-1F 7F]", "01 23 00 00 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 "
                                    "16 17 18 19 1A 1B 1C 1D 1E 1F 7F 00"},
        {true, false, "[41-43 45]*", "02 06 00 41 41 42 43 45 00"},
        {true, false, "[ ^ 41 ]", "01 02 5E 41 00"},
        {true, false, "[-03]", "01 05 00 00 01 02 03 00"},
        {true, false, "[f0-]", "error: Bad hex character in expression"},
        // Text items are exact: hex patterns never fold case.
        {true, true, "\"ab\"", "01 01 61 01 01 62 00"},
        {true, false, "", "00"},
    };
    for (const Case& c : cases) {
        options(c.magic, c.ic);
        EXPECT_EQ(hex(c.text), c.bytes) << "hex " << c.text;
    }
    EXPECT_EQ(mox::pattern_kind, 0);
}

TEST_F(ReCompile, HexPatternErrors) {
    const std::string bad = "error: Bad hex character in expression";
    const std::string empty = "error: Empty byte class '[]' or '[^]' cannot match";
    // Blanks at the end are part of a plain hex byte, and of nothing else.
    for (const char* t : {"4G", "G", "41* ", ". ", "[41] ", "\"a\" ", "   ", "[41 G]", "41 -"})
        EXPECT_EQ(hex(t), bad) << t;
    EXPECT_EQ(hex("[41"), "error: Missing ]");
    for (const char* t : {"[]", "[ ]", "[^]", "[^ \t]"}) EXPECT_EQ(hex(t), empty) << t;
    mox::params[mox::P_TERSE].value = 1;
    EXPECT_EQ(hex("4G"), "error: Bad hex character");
}

TEST_F(ReCompile, FailedCompilationKeepsThePreviousPattern) {
    options(true, false);
    ASSERT_EQ(mox::ascii_comp(mox::search_pat, "ab"), 0);
    ASSERT_EQ(mox::pattern_kind, 1);
    EXPECT_EQ(mox::hex_comp(mox::search_pat, "41 [42"), 1);
    EXPECT_EQ(mox::ascii_comp(mox::search_pat, "xyz[q"), 1);
    EXPECT_EQ(dump(mox::search_pat), "01 01 61 01 01 62 00");
    EXPECT_EQ(mox::pattern_kind, 1);
    ASSERT_EQ(mox::hex_comp(mox::search_pat, "7a"), 0);
    EXPECT_EQ(dump(mox::search_pat), "01 01 7A 00");
    EXPECT_EQ(mox::pattern_kind, 0);
}

TEST_F(ReCompile, HexcharReadsOneOrTwoDigits) {
    // hexchar is driven by hex compilation; the class bounds show it stepping
    // over one or two digits and the blanks after them.
    EXPECT_EQ(hex("[1-3]"), "01 05 00 01 01 02 03 00");
    EXPECT_EQ(hex("[ 1 -3 ]"), "01 05 00 01 01 02 03 00");
    EXPECT_EQ(hex("[1- 3]"), "error: Bad hex character in expression");
    EXPECT_EQ(hex("[fe-ff]"), "01 04 00 FE FE FF 00");
}

struct CpyCase {
    const char* src;
    int delim;
    const char* text;
    const char* rest;
};

TEST_F(ReCompile, PatcpyCutsAtTheFirstUnescapedDelimiter) {
    const CpyCase cases[] = {
        {"abc/def", '/', "abc", "def"},
        {"a\\/b/x", '/', "a/b", "x"},
        {"a\\b\\?/", '/', "a\\b\\?", ""},
        {"abc", '/', "abc", ""},
        {"", '?', "", ""},
        {"x\\?y?z", '?', "x?y", "z"},
        {"4142\\43\\", '\\', "4142", "43\\"},
        {"\\", '\\', "", ""},
        {"ab\\", '/', "ab\\", ""},
    };
    for (const CpyCase& c : cases) {
        char dest[256];
        std::memset(dest, 'Z', sizeof dest);
        const char* rest = mox::patcpy(dest, c.src, c.delim);
        EXPECT_STREQ(dest, c.text) << c.src;
        EXPECT_STREQ(rest, c.rest) << c.src;
    }
    // The copy never outgrows the pattern buffer.
    std::string longtext(400, 'q');
    char dest[256];
    mox::patcpy(dest, longtext.c_str(), '/');
    EXPECT_EQ(std::strlen(dest), 255u);
}

} // namespace
