// test_datapanel.cpp - the data inspector: its values against a table worked
// out by hand, and its panel on the memory console.
#include "harness.h"

#include <string>

using namespace mox;

namespace {

struct ValueCase {
    const char* name;
    const char* hex;   // the bytes from the cursor to the end of the buffer
    int kind;
    bool big;
    const char* want;  // "" = blank
};

// The values by hand.  01..08: little-endian u16 0x0201 = 513, u32
// 0x04030201 = 67305985, u64 0x0807060504030201 = 578437695752307201; big
// endian 0x0102 = 258, 0x01020304 = 16909060, 0x0102030405060708 =
// 72623859790382856.  FF FE: 0xFEFF = 65279 = -257 signed, 0xFFFE = -2.
const ValueCase value_cases[] = {
    {"bin", "41", IN_BIN, false, "01000001"},
    {"bin high", "80", IN_BIN, true, "10000000"},
    {"u8", "FF", IN_U8, false, "255"},
    {"i8", "FF", IN_I8, false, "-1"},
    {"i8 positive", "7F", IN_I8, false, "127"},
    {"h8", "0A", IN_H8, true, "0x0A"},
    {"u16 le", "01 02", IN_U16, false, "513"},
    {"u16 be", "01 02", IN_U16, true, "258"},
    {"i16 le", "FF FE", IN_I16, false, "-257"},
    {"i16 be", "FF FE", IN_I16, true, "-2"},
    {"u16 le high", "FF FE", IN_U16, false, "65279"},
    {"h16 le", "01 02", IN_H16, false, "0x0201"},
    {"h16 be", "01 02", IN_H16, true, "0x0102"},
    {"u32 le", "01 02 03 04", IN_U32, false, "67305985"},
    {"u32 be", "01 02 03 04", IN_U32, true, "16909060"},
    {"i32 -1", "FF FF FF FF", IN_I32, false, "-1"},
    {"i32 min be", "80 00 00 00", IN_I32, true, "-2147483648"},
    {"i32 min le reads small", "80 00 00 00", IN_I32, false, "128"},
    {"h32 le", "01 02 03 04", IN_H32, false, "0x04030201"},
    {"u64 le", "01 02 03 04 05 06 07 08", IN_U64, false, "578437695752307201"},
    {"u64 be", "01 02 03 04 05 06 07 08", IN_U64, true, "72623859790382856"},
    {"u64 max", "FF FF FF FF FF FF FF FF", IN_U64, false, "18446744073709551615"},
    {"i64 -2 le", "FE FF FF FF FF FF FF FF", IN_I64, false, "-2"},
    {"i64 min be", "80 00 00 00 00 00 00 00", IN_I64, true, "-9223372036854775808"},
    {"h64 be", "01 02 03 04 05 06 07 08", IN_H64, true, "0x0102030405060708"},
    {"f32 one le", "00 00 80 3F", IN_F32, false, "1"},
    {"f32 pi be", "40 49 0F DB", IN_F32, true, "3.141593"},
    {"f32 minus two be", "C0 00 00 00", IN_F32, true, "-2"},
    {"f64 one le", "00 00 00 00 00 00 F0 3F", IN_F64, false, "1"},
    {"f64 pi be", "40 09 21 FB 54 44 2D 18", IN_F64, true, "3.14159265358979"},
    // Unix times: 0x5FEE6600 = 1609459200 = 2021-01-01; 0x12CEA600 =
    // 315532800, the first second shown; one second earlier is blank, and
    // so is anything past 2038-01-19 03:14:07 (0x7FFFFFFF).
    {"time le", "00 66 EE 5F", IN_TIME, false, "2021-01-01 00:00:00 UTC"},
    {"time be", "5F EE 66 00", IN_TIME, true, "2021-01-01 00:00:00 UTC"},
    {"time first", "12 CE A6 00", IN_TIME, true, "1980-01-01 00:00:00 UTC"},
    {"time before first", "12 CE A5 FF", IN_TIME, true, ""},
    {"time last", "7F FF FF FF", IN_TIME, true, "2038-01-19 03:14:07 UTC"},
    {"time past last", "80 00 00 00", IN_TIME, true, ""},
    {"time small", "01 00 00 00", IN_TIME, false, ""},
    // UTF-8: the character that starts at the cursor.
    {"utf8 ascii", "41 42", IN_UTF8, false, "U+0041 'A'"},
    {"utf8 line end", "0A", IN_UTF8, false, "U+000A"},
    {"utf8 delete", "7F", IN_UTF8, false, "U+007F"},
    {"utf8 two", "C3 A9", IN_UTF8, false, "U+00E9 '\xC3\xA9'"},
    {"utf8 three", "E2 82 AC", IN_UTF8, true, "U+20AC '\xE2\x82\xAC'"},
    {"utf8 four", "F0 9F 98 80 41", IN_UTF8, false, "U+1F600 '\xF0\x9F\x98\x80'"},
    {"utf8 C1 control", "C2 85", IN_UTF8, false, "U+0085"},
    {"utf8 combining mark", "CC 81", IN_UTF8, false, "U+0301"},
    {"utf8 bidi override", "E2 80 AE", IN_UTF8, false, "U+202E"},
    {"utf8 continuation", "80", IN_UTF8, false, "invalid"},
    {"utf8 overlong", "C0 80", IN_UTF8, false, "invalid"},
    {"utf8 surrogate", "ED A0 80", IN_UTF8, false, "invalid"},
    {"utf8 past 10FFFF", "F4 90 80 80", IN_UTF8, false, "invalid"},
    {"utf8 broken", "E2 41 AC", IN_UTF8, false, "invalid"},
    {"utf8 cut by the end", "E2 82", IN_UTF8, false, ""},
    // Past the end of the buffer: blank.
    {"u16 one byte", "01", IN_U16, false, ""},
    {"u32 three bytes", "01 02 03", IN_U32, true, ""},
    {"u64 seven bytes", "01 02 03 04 05 06 07", IN_I64, false, ""},
    {"f64 seven bytes", "01 02 03 04 05 06 07", IN_F64, false, ""},
    {"u8 no bytes", "", IN_U8, false, ""},
};

} // namespace

TEST(InspectValue, TableByHand) {
    for (const ValueCase& c : value_cases) {
        SCOPED_TRACE(c.name);
        const std::string b = hexbytes(c.hex);
        EXPECT_EQ(inspect_value(c.kind, reinterpret_cast<const uint8_t*>(b.data()),
                                static_cast<pos_t>(b.size()), c.big),
                  c.want);
    }
}

// Where the terminal shows only ASCII, a character past it is its code
// point alone.
TEST(InspectValue, NoCharacterPastAsciiWithoutUnicode) {
    memcon::set_unicode(false);
    const std::string b = hexbytes("C3 A9");
    EXPECT_EQ(inspect_value(IN_UTF8, reinterpret_cast<const uint8_t*>(b.data()), 2, false), "U+00E9");
    EXPECT_EQ(inspect_value(IN_UTF8, reinterpret_cast<const uint8_t*>("A"), 1, false), "U+0041 'A'");
    memcon::set_unicode(true);
}

// The rows of the panel for the bytes 01..08 in both orders, and for the
// last byte of a buffer, where every value of more than one byte is blank.
TEST(InspectRow, RowsInBothOrdersAndAtTheEnd) {
    const std::string b = hexbytes("01 02 03 04 05 06 07 08");
    const auto* p = reinterpret_cast<const uint8_t*>(b.data());
    struct Case {
        pos_t avail;
        bool big;
        const char* rows[INSPECT_ROWS];
    } cases[] = {
        {8, false, {"little-endian  bin 00000001  u8 1    i8 1     0x01",
                    "u16 513    i16 513     0x0201  utf8 U+0001",
                    "u32 67305985    i32 67305985     0x04030201  time",
                    "u64 578437695752307201    i64 578437695752307201    0x0807060504030201",
                    "f32 1.53999e-36     f64 5.44760372201161e-270"}},
        {8, true, {"big-endian     bin 00000001  u8 1    i8 1     0x01",
                   "u16 258    i16 258     0x0102  utf8 U+0001",
                   "u32 16909060    i32 16909060     0x01020304  time",
                   "u64 72623859790382856     i64 72623859790382856     0x0102030405060708",
                   "f32 2.387939e-38    f64 8.20788039913184e-304"}},
        // One byte left: the labels stay in their places, the values blank.
        {1, false, {"little-endian  bin 00000001  u8 1    i8 1     0x01",
                    "u16        i16                 utf8 U+0001",
                    "u32             i32                          time",
                    "u64                       i64",
                    "f32                 f64"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "avail " << c.avail << (c.big ? " big" : " little"));
        for (int i = 0; i < INSPECT_ROWS; ++i) EXPECT_EQ(inspect_row(i, p, c.avail, c.big), c.rows[i]);
    }
}

// The fixture of the panel tests (its values checked by hand: LE u64 at 0
// is 0xFFA9C3415FEE6600, BE u32 at 5 is 0xC3A9FF01 = 3282697985): a little-endian time of 2021-01-01
// (00 66 EE 5F), "A", the UTF-8 e-acute (C3 A9), FF, then 01..0A.
const char* const fixture = "00 66 EE 5F 41 C3 A9 FF 01 02 03 04 05 06 07 08 09 0A";

// The panel between the data rows and the message line, in both byte
// orders, following the cursor.
TEST(InspectPanel, RowsInBothOrders) {
    Mox m(80, 12);
    m.file("a", hexbytes(fixture));
    m.start({"a"}, ":set in<CR>");
    EXPECT_SCREEN(m, R"(
00000000  00 66 EE 5F 41 C3 A9 FF 01 02 03 04 05 06 07 08 .f._A...........|
00000010  09 0A                                           ..|
~|
~|
~|
~|
little-endian  bin 00000000  u8 0    i8 0     0x00|
u16 26112  i16 26112   0x6600  utf8 U+0000|
u32 1609459200  i32 1609459200   0x5FEE6600  time 2021-01-01 00:00:00 UTC|
u64 18422470436285474304  i64 -24273637424077312    0xFFA9C3415FEE6600|
f32 3.435684e+19    f64 -9.04559730636065e+306|
                                               00000000  \000 0x00   0 NUL|
)");
    // Five bytes on: "A", then e-acute; in big-endian order.
    m.keys("4l:set endian=big<CR>l");
    EXPECT_EQ(m.row(7), "big-endian     bin 11000011  u8 195  i8 -61   0xC3");
    EXPECT_EQ(m.row(8), "u16 50089  i16 -15447  0xC3A9  utf8 U+00E9 '\xC3\xA9'");
    EXPECT_EQ(m.row(9), "u32 3282697985  i32 -1012269311  0xC3A9FF01  time");
    EXPECT_EQ(m.row(10), "u64 14099080488253850629  i64 -4347663585455700987  0xC3A9FF0102030405");
    m.keys("h");
    EXPECT_EQ(m.row(8), "u16 16835  i16 16835   0x41C3  utf8 U+0041 'A'");
    m.keys(":set endian=little<CR>");
    EXPECT_EQ(m.row(7), "little-endian  bin 01000001  u8 65   i8 65    0x41");
    EXPECT_EQ(m.row(8), "u16 49985  i16 -15551  0xC341  utf8 U+0041 'A'");
}

// On the last byte only the one-byte values are shown; the position
// display and the data rows are as without the panel.
TEST(InspectPanel, CursorOnTheLastByte) {
    Mox m(80, 12);
    m.file("a", hexbytes(fixture));
    m.start({"a"}, ":set in<CR>:set endian=big<CR>G");
    EXPECT_SCREEN(m, R"(
00000000  00 66 EE 5F 41 C3 A9 FF 01 02 03 04 05 06 07 08 .f._A...........|
00000010  09 0A                                           ..|
~|
~|
~|
~|
big-endian     bin 00001010  u8 10   i8 10    0x0A|
u16        i16                 utf8 U+000A|
u32             i32                          time|
u64                       i64|
f32                 f64|
:set endian=big                                00000011  \012 0x0A  10  NL|
)");
}

// On a narrow terminal each row ends after the last field that fits whole:
// no value is cut short into another value.
TEST(InspectPanel, NarrowTerminalDropsFieldsWhole) {
    Mox m(50, 12);
    m.file("a", hexbytes(fixture));
    m.start({"a"}, ":set in<CR>");
    EXPECT_EQ(m.row(9), "u32 1609459200  i32 1609459200   0x5FEE6600") << "no date without its time";
    EXPECT_EQ(m.row(10), "u64 18422470436285474304  i64 -24273637424077312");
    m.keys("5l");  // C3 A9 FF 01 02 03 04 05
    EXPECT_EQ(m.row(7), "little-endian  bin 11000011  u8 195  i8 -61") << "not 0xC";
    EXPECT_EQ(m.row(8), "u16 43459  i16 -22077  0xA9C3  utf8 U+00E9 '\xC3\xA9'") << "fits whole";
}

// An empty buffer: the labels only.
TEST(InspectPanel, EmptyBufferShowsLabelsOnly) {
    Mox m(80, 12);
    m.start({}, ":set in<CR>");
    EXPECT_EQ(m.row(7), "little-endian  bin           u8      i8");
    EXPECT_EQ(m.row(11), "f32                 f64");
}

// The data rows shrink by the panel's rows, and come back when it goes;
// a cursor on a row the panel takes keeps its byte on the new bottom row.
TEST(InspectPanel, DataRowsShrinkAndComeBack) {
    Mox m;  // 80 x 25: 24 data rows
    m.file("a", std::string(16 * 40, 'x'));
    m.start({"a"}, "L");
    ASSERT_EQ(maxy, 24);
    const pos_t bottom = current;  // the first byte of row 24
    ASSERT_EQ(bottom, 16 * 23);
    m.keys(":set inspect<CR>");
    EXPECT_EQ(maxy, 19);
    EXPECT_EQ(screen, 16 * 18) << "a page moves by the rows shown";
    EXPECT_EQ(current, bottom);
    EXPECT_EQ(m.row(19), "00000170  78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 xxxxxxxxxxxxxxxx");
    EXPECT_EQ(m.row(20).substr(0, 13), "little-endian");
    EXPECT_EQ(m.row(24).substr(0, 3), "f32");
    EXPECT_EQ(msg_row(), 25);
    m.keys(":set noin<CR>");
    EXPECT_EQ(maxy, 24);
    EXPECT_EQ(m.row(20), "00000180  78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 xxxxxxxxxxxxxxxx");
    EXPECT_EQ(m.row(24), "000001C0  78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 xxxxxxxxxxxxxxxx");
    // A smaller window keeps the panel below its data rows.
    m.keys(":set in<CR>:set window=10<CR>");
    EXPECT_EQ(maxy, 4);
    EXPECT_EQ(m.row(5).substr(0, 13), "little-endian");
    EXPECT_EQ(msg_row(), 10);
}

// A window or terminal too small for two data rows beside the panel turns
// the inspector off, with a notice.
TEST(InspectPanel, TooSmallTurnsItOff) {
    struct Case {
        const char* name;
        int lines;
        const char* keys;
    } cases[] = {
        {"terminal", 7, ":set in<CR>"},
        {"window", 25, ":set in<CR>:set window=7<CR>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mox m(80, c.lines);
        m.file("a", "abc");
        m.start({"a"}, c.keys);
        EXPECT_EQ(params[P_INSPECT].value, 0);
        EXPECT_EQ(panel_rows, 0);
        EXPECT_EQ(maxy, 6);
        EXPECT_EQ(m.message(), "Inspector off: the window is too small for it");
        EXPECT_EQ(m.row(6), "~");
    }
    // Eight lines hold it: two data rows, the panel, the message line.
    Mox m(80, 8);
    m.file("a", "abc");
    m.start({"a"}, ":set in<CR>");
    EXPECT_EQ(panel_rows, INSPECT_ROWS);
    EXPECT_EQ(maxy, 2);
}

// A terminal that shrinks under the panel turns it off; the data rows
// take the whole height again.
TEST(InspectPanel, ResizeTooSmallTurnsItOff) {
    Mox m;
    m.file("a", "abc");
    m.start({"a"}, ":set in<CR>");
    ASSERT_EQ(panel_rows, INSPECT_ROWS);
    memcon::resize(80, 6);
    m.keys("l");
    EXPECT_EQ(params[P_INSPECT].value, 0);
    EXPECT_EQ(maxy, 5);
    EXPECT_EQ(m.message(), "Inspector off: the window is too small for it");
    EXPECT_EQ(m.row(1).substr(0, 18), "00000000  61 62 63");
}

// A terminal that grows keeps the panel right above the message line.
TEST(InspectPanel, ResizeKeepsThePanelAboveTheMessageLine) {
    Mox m;
    m.file("a", "abc");
    m.start({"a"}, ":set in<CR>");
    memcon::resize(80, 30);
    m.keys("l");
    EXPECT_EQ(maxy, 24);
    EXPECT_EQ(msg_row(), 30);
    EXPECT_EQ(m.row(25).substr(0, 13), "little-endian");
    EXPECT_EQ(m.row(26), "u16 25442  i16 25442   0x6362  utf8 U+0062 'b'");
    EXPECT_EQ(m.row(24), "~");
}

TEST(InspectOptions, EndianTakesLittleOrBigOnly) {
    struct Case {
        const char* word;
        int result;
        const char* text;  // endian afterwards
    } cases[] = {
        {"endian=big", 0, "big"},
        {"endian=little", 0, "little"},
        {"endian=middle", 1, "little"},
        {"endian=", 1, "little"},
        {"endian=Big", 1, "little"},
        {"endian", 1, "little"},
        {"noendian", 1, "little"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Mox m;
        m.start({});
        EXPECT_EQ(doset(c.word), c.result);
        EXPECT_EQ(params[P_ENDIAN].text, c.text);
    }
    Mox m;
    m.start({}, ":set endian=middle<CR>");
    EXPECT_EQ(m.message(), "Out of range - endian must be little or big");
    m.keys(":set endian?<CR>");
    EXPECT_EQ(m.message(), "      endian=little");
}
