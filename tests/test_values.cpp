// Typed values and address expressions: the words of every type in both
// byte orders with their bounds and their refusals, the bytes read back,
// and the expressions of command addresses (operators, precedence,
// parentheses, suffixes, values read from the buffer, errors).
#include <cstring>
#include <string>

#include "harness.h"
#include "values_cases.h"

namespace {

using mox::NOPOS;
using mox::pos_t;

// The bytes a typed value's word gives as hex pairs ("01 02"), or the
// message it was refused with.
std::string typed(const Mox& m, const std::string& word) {
    mox::clearstr();
    uint8_t out[8];
    const int n = mox::typed_value(word.data(), word.size(), out);
    if (n < 0) return m.msgline();
    std::string hex;
    for (int i = 0; i < n; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, i ? " %02X" : "%02X", out[i]);
        hex += pair;
    }
    return hex;
}

// Every type: zero or one, its least and largest value, one past each, in
// both orders of the option; le and be keep their order under either.
TEST(Values, EveryTypeItsBoundsAndBothOrders) {
    Mox m;
    m.start({});
    for (const char* order : {"little", "big"}) {
        mox::params[mox::P_ENDIAN].text = order;
        for (const TypedCase& c : typed_cases)
            EXPECT_EQ(typed(m, c.word), order[0] == 'l' ? c.little : c.big) << c.word << " endian=" << order;
    }
}

TEST(Values, BadWordsAreRefusedByName) {
    Mox m;
    m.start({});
    const struct {
        const char* word;
        const char* message;
    } cases[] = {
        {"u32:12x", "Bad value u32:12x"},
        {"u32:", "Bad value u32:"},
        {"u32:-", "Bad value u32:-"},
        {"u32:0x", "Bad value u32:0x"},
        {"u32:+0xg", "Bad value u32:+0xg"},
        {"u8:1.5", "Bad value u8:1.5"},
        {"f32:1.5.2", "Bad value f32:1.5.2"},
        {"f64: 1", "Bad value f64: 1"},
        {"f32:", "Bad value f32:"},
        {"u24:1", "Bad value u24:1"},
        {"f8:1", "Bad value f8:1"},
        {"f16:1", "Bad value f16:1"},
        {"u32xe:1", "Bad value u32xe:1"},
        {"U32:1", "Bad value U32:1"},
        {"u32", "Bad value u32"},
        // A word with the message line's own marks cannot split the message.
        {"u8:1|2@3", "Bad value u8:1?2?3"},
        // A long word is cut, so that the message stays on the line.
        {"u8:xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "Bad value u8:xxxxxxxxxxxxxxxxxxxxxxxxx..."},
        {"u64:123456789012345678901234567890123", "u64:123456789012345678901234... is out of range"},
    };
    for (const auto& c : cases) EXPECT_EQ(typed(m, c.word), c.message) << c.word;
}

TEST(Values, TypeNamesAndTheWordsThatBeginWithThem) {
    const struct {
        const char* word;
        int width;            // 0: no type
        bool is_signed, is_float;
        int order;
    } types[] = {
        {"u8", 1, false, false, mox::VO_OPTION},  {"i8le", 1, true, false, mox::VO_LITTLE},
        {"u16be", 2, false, false, mox::VO_BIG},  {"i32", 4, true, false, mox::VO_OPTION},
        {"u64le", 8, false, false, mox::VO_LITTLE}, {"f32", 4, false, true, mox::VO_OPTION},
        {"f64be", 8, false, true, mox::VO_BIG},   {"f8", 0, false, false, 0},
        {"u", 0, false, false, 0},                {"u32l", 0, false, false, 0},
        {"i64bee", 0, false, false, 0},           {"x32", 0, false, false, 0},
    };
    for (const auto& c : types) {
        mox::ValueType t;
        const bool ok = mox::value_type(c.word, std::strlen(c.word), &t);
        EXPECT_EQ(ok, c.width != 0) << c.word;
        if (!ok) continue;
        EXPECT_EQ(t.width, c.width) << c.word;
        EXPECT_EQ(t.is_signed, c.is_signed) << c.word;
        EXPECT_EQ(t.is_float, c.is_float) << c.word;
        EXPECT_EQ(t.order, c.order) << c.word;
        EXPECT_STREQ(t.name, c.word);
    }
    // A hex item such as f3 or a quoted text never begins a typed value.
    EXPECT_EQ(mox::typed_value_at("u32:1 41"), 5u);
    EXPECT_EQ(mox::typed_value_at("f64be:1.5e3"), 11u);
    EXPECT_EQ(mox::typed_value_at("u32x:1"), 0u);
    EXPECT_EQ(mox::typed_value_at("f32 41"), 0u);
    EXPECT_EQ(mox::typed_value_at("f3:1"), 0u);
    EXPECT_EQ(mox::typed_value_at("\"u8:1\""), 0u);
}

TEST(Values, BytesReadBackInTheirOrder) {
    Mox m;
    m.start({});
    const uint8_t p[8] = {0xFE, 0xFF, 0x01, 0x80, 0, 0, 0, 0x80};
    const struct {
        const char* type;
        const char* endian;
        uint64_t want;
    } cases[] = {
        {"u8", "little", 0xFE},
        {"i8", "little", static_cast<uint64_t>(-2)},
        {"u16", "little", 0xFFFE},
        {"u16", "big", 0xFEFF},
        {"i16le", "big", static_cast<uint64_t>(-2)},
        {"i16be", "little", static_cast<uint64_t>(int64_t{-257})},
        {"u32be", "little", 0xFEFF0180},
        {"i32", "little", static_cast<uint64_t>(int64_t{static_cast<int32_t>(0x8001FFFE)})},
        {"u64", "little", 0x80000000'8001FFFEull},
        {"u64", "big", 0xFEFF0180'00000080ull},
    };
    for (const auto& c : cases) {
        mox::params[mox::P_ENDIAN].text = c.endian;
        mox::ValueType t;
        ASSERT_TRUE(mox::value_type(c.type, std::strlen(c.type), &t));
        EXPECT_EQ(mox::value_load(t, p), c.want) << c.type << " endian=" << c.endian;
    }
}

// ---------------------------------------------------------------------------
// Address expressions
// ---------------------------------------------------------------------------

// 0x2000 bytes: at 0x3C the u32le 0x100, at 0x40 the u16be 0x0123, at 0x44
// the u64le 0x1FFE, at 0x50 the i8 -1 and the i32le -16; abc at 0x180.
std::string pointers() {
    std::string b(0x2000, '\0');
    b.replace(0x3C, 4, std::string("\x00\x01\x00\x00", 4));
    b.replace(0x40, 2, "\x01\x23");
    b.replace(0x44, 8, std::string("\xFE\x1F\x00\x00\x00\x00\x00\x00", 8));
    b.replace(0x50, 5, "\xFF\xF0\xFF\xFF\xFF");
    b.replace(0x100, 4, std::string("\x80\x00\x00\x00", 4));
    b.replace(0x180, 3, "abc");
    return b;
}

struct AddrExpr : ::testing::Test {
    Mox m;
    void SetUp() override {
        m.file("f", pointers());
        m.start({"f"});
        mox::current = 0x40;
        mox::markbuf['m' - 'a'] = 0x222;
    }
};

struct ExprCase {
    const char* text;
    pos_t want;
    const char* rest;
};

void check(const ExprCase* cases, size_t n, pos_t def = 0, int base = 10) {
    for (size_t i = 0; i < n; ++i) {
        const ExprCase& c = cases[i];
        const char* t = c.text;
        mox::addr_flag = 0;
        EXPECT_EQ(mox::calc_addr(&t, def, base), c.want) << c.text;
        EXPECT_STREQ(t, c.rest) << c.text;
        EXPECT_EQ(mox::addr_flag, 1) << c.text;
    }
}

TEST_F(AddrExpr, OperatorsPrecedenceParenthesesAndSuffixes) {
    const ExprCase cases[] = {
        {"0x10*4", 0x40, ""},
        {"2+3*4", 14, ""},
        {"2*3+4", 10, ""},
        {"(2+3)*4", 20, ""},
        {"((1+1)*(2+2))", 8, ""},
        {"20-3-4", 13, ""},
        {"20-(3-4)", 21, ""},
        {"100/7", 14, ""},
        {"100/7*7", 98, ""},
        {"7*100/7", 100, ""},
        {"0x20/2/4", 4, ""},
        {"2*-3+10", 4, ""},
        {"-(4)", -4, ""},
        {"(-7)/2", -3, ""},
        {"2 * ( 3 + 1 ) ", 8, ""},
        {".+1k", 0x40 + 1024, ""},
        {"1k", 1024, ""},
        {"2m", 2 << 20, ""},
        {"1g+1", (pos_t{1} << 30) + 1, ""},
        {"(1g)", pos_t{1} << 30, ""},
        {"3G", pos_t{3} << 30, ""},
        {"0x10K", 16 << 10, ""},
        {"1k*2", 2048, ""},
        {"$-1k", 0x1FFF - 1024, ""},
        {".*2", 0x80, ""},
        {"'m/2", 0x111, ""},
        {"$/2+'m", 0xFFF + 0x222, ""},
        {"/abc/*2", 0x300, ""},
        {"0n100", 100, ""},
        // The forms of today: a lone sign adds nothing, a sign twice is two signs.
        {"5--3", 2, ""},
        {"$-", 0x1FFF, ""},
        {"-", 0, ""},
        // A number past MAXPOS, a product past it: held there.
        {"0x100000000*0x100000000", mox::MAXPOS, ""},
        {"-0x100000000*0x100000000", -mox::MAXPOS, ""},
        {"99999999999999999999k", mox::MAXPOS, ""},
        // A command may follow: a suffix or a word.
        {"1mark a", 1, "mark a"},
        {"5ma b", 5, "ma b"},
        {"1g/abc/", 1, "g/abc/"},
        {"1g", 1, "g"},
        {"5kx", 5, "kx"},
        {"0x10 d", 16, "d"},
        {"2*3,9", 6, ",9"},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(AddrExpr, ValuesReadFromTheBufferOfEachWidthAndOrder) {
    const ExprCase cases[] = {
        {"{u32le 0x3c}", 0x100, ""},
        {"{u32be 0x3c}", 0x10000, ""},
        {"{u16be 0x40}", 0x123, ""},
        {"{u16le 0x40}", 0x2301, ""},
        {"{u8 0x41}", 0x23, ""},
        {"{u64le 0x44}", 0x1FFE, ""},
        {"{u64 0x44}", 0x1FFE, ""},
        {"{i8 0x50}", -1, ""},
        {"{u8 0x50}", 0xFF, ""},
        {"{i32le 0x51}", -16, ""},
        {"{u16be .}", 0x123, ""},
        {"{ u32le 0x3c }+4", 0x104, ""},
        {"{u32 {u32 0x3c}}", 0x80, ""},
        {"{u32 0x3c}*2", 0x200, ""},
        {"{u8 0x40+1}", 0x23, ""},
        {"{u32 'm-0x1e6}", 0x100, ""},
    };
    check(cases, sizeof cases / sizeof cases[0]);
    // The option endian orders the types without le or be.
    mox::params[mox::P_ENDIAN].text = "big";
    const ExprCase big[] = {{"{u32 0x3c}", 0x10000, ""}, {"{u16 0x40}", 0x123, ""}};
    check(big, sizeof big / sizeof big[0]);
}

// The offset comes off the number an address begins with (the one inside
// braces too), not off a value read or a number after an operator.
TEST_F(AddrExpr, TheOffsetGoesOffTheNumberAnAddressBeginsWith) {
    mox::params[mox::P_OFFSET].value = 0x1000;
    const ExprCase cases[] = {
        {"0x1010*2", 0x20, ""},
        {"0x1000+0x10*2", 0x20, ""},
        {"(0x10)", 0x10, ""},
        {"{u32le 0x103c}", 0x100, ""},
        {"{u32le 0x103c}+0x10", 0x110, ""},
        {".+1k", 0x440, ""},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(AddrExpr, BaseSixteenForTheGotoPrompt) {
    const ExprCase cases[] = {
        {"1C+4", 0x20, ""},
        {"10*2", 0x20, ""},
        {"0x10", 0x10, ""},
        {"0n16", 16, ""},
        {"{u32le 3c}", 0x100, ""},
        {"1g", pos_t{1} << 30, ""},
        {"ff", 0xFF, ""},
    };
    check(cases, sizeof cases / sizeof cases[0], 0, 16);
}

TEST_F(AddrExpr, ErrorsAndTheirMessages) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"5/0", "Division by zero"},
        {"5/(3-3)", "Division by zero"},
        {"5*", "Missing operand in the address"},
        {"5/", "Missing operand in the address"},
        {"2*-", "Missing operand in the address"},
        {"()", "Missing operand in the address"},
        {"(1+2", "Missing )"},
        {"{u32 0x3c", "Missing }"},
        {"{u32}", "Missing operand in the address"},
        {"{u33 0}", "Bad type u33"},
        {"{ 0}", "Bad type - a value type is missing"},
        {"{f32 0}", "Bad type f32 - an address is an integer"},
        {"{u32 0x1ffd}", "Read past the end (u32 at 0x1FFD)"},
        {"{u64 $}", "Read past the end (u64 at 0x1FFF)"},
        {"{u8 0x2000}", "Read past the end (u8 at 0x2000)"},
        {"{u8 -1}", "Read before the start (u8 at -0x1)"},
        {"{u8 'a}", "Mark not defined"},
        {"2*'a", "Mark not defined"},
        {"(/zzz/)", ""},
    };
    for (const auto& c : cases) {
        mox::clearstr();
        const char* t = c.text;
        EXPECT_EQ(mox::calc_addr(&t, 0), NOPOS) << c.text;
        EXPECT_EQ(m.msgline(), c.message) << c.text;
    }
    // The end of the buffer is the last byte a read may take.
    const char* t = "{u8 0x1fff}";
    EXPECT_EQ(mox::calc_addr(&t, 0), 0);
    t = "{u32 0x1ffc}";
    EXPECT_EQ(mox::calc_addr(&t, 0), 0);
}

// The expressions on the command line: a range, a jump, a value followed.
TEST(AddrExprKeys, CommandsTakeExpressions) {
    Mox m;
    m.file("f", pointers());
    m.start({"f"}, ":{u32le 0x3c}<CR>");
    EXPECT_EQ(mox::current, 0x100);
    m.keys(":0x10*4<CR>");
    EXPECT_EQ(mox::current, 0x40);
    m.keys(":.+1k<CR>");
    EXPECT_EQ(mox::current, 0x440);
    m.keys(":{u16be 0x40}*2,{u16be 0x40}*2+3y<CR>");
    EXPECT_EQ(m.message(), "4 bytes");
    m.keys(":5/0<CR>");
    EXPECT_EQ(m.message(), "Division by zero");
    EXPECT_EQ(mox::current, 0x440);
    m.keys(":8k<CR>");
    EXPECT_EQ(m.message(), "Not that many bytes in buffer");
}

} // namespace
