// test_charset.cpp - the character sets of the text area: every set on all
// 256 bytes against the code pages' own charts (written out here, row by
// row), UTF-8 sequences valid, invalid and cut short, and the text area on
// the memory console in each set.
#include "harness.h"

#include <cerrno>
#include <string>
#include <vector>

using namespace mox;

namespace {

// The code points of a UTF-8 text, one per character.
std::vector<char32_t> code_points(const std::string& s) {
    std::vector<char32_t> v;
    for (size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const int n = utf8_decode(s.data() + i, s.size() - i, &cp);
        EXPECT_GT(n, 0) << "the table itself is UTF-8";
        if (n <= 0) break;
        v.push_back(cp);
        i += static_cast<size_t>(n);
    }
    return v;
}

// The charts: 16 rows of 16 glyphs, bytes 0x00..0xFF.  Latin-1 and code
// page 037 show their control ranges as '.', the soft hyphen as U+2010;
// code page 437 shows 0x00 as '.', 0xFF (its blank) as a no-break space.
struct Chart {
    int set;
    const char* rows[16];
};

const Chart charts[] = {
    {CS_ASCII,
     {u8"................", u8"................", u8" !\"#$%&'()*+,-./", u8"0123456789:;<=>?",
      u8"@ABCDEFGHIJKLMNO", u8"PQRSTUVWXYZ[\\]^_", u8"`abcdefghijklmno", u8"pqrstuvwxyz{|}~.",
      u8"................", u8"................", u8"................", u8"................",
      u8"................", u8"................", u8"................", u8"................"}},
    {CS_LATIN1,
     {u8"................", u8"................", u8" !\"#$%&'()*+,-./", u8"0123456789:;<=>?",
      u8"@ABCDEFGHIJKLMNO", u8"PQRSTUVWXYZ[\\]^_", u8"`abcdefghijklmno", u8"pqrstuvwxyz{|}~.",
      u8"................", u8"................", u8"\u00A0¡¢£¤¥¦§¨©ª«¬\u2010®¯", u8"°±²³´µ¶·¸¹º»¼½¾¿",
      u8"ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏ", u8"ÐÑÒÓÔÕÖ×ØÙÚÛÜÝÞß", u8"àáâãäåæçèéêëìíîï", u8"ðñòóôõö÷øùúûüýþÿ"}},
    {CS_CP437,
     {u8".☺☻♥♦♣♠•◘○◙♂♀♪♫☼", u8"►◄↕‼¶§▬↨↑↓→←∟↔▲▼", u8" !\"#$%&'()*+,-./", u8"0123456789:;<=>?",
      u8"@ABCDEFGHIJKLMNO", u8"PQRSTUVWXYZ[\\]^_", u8"`abcdefghijklmno", u8"pqrstuvwxyz{|}~⌂",
      u8"ÇüéâäàåçêëèïîìÄÅ", u8"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ", u8"áíóúñÑªº¿⌐¬½¼¡«»", u8"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
      u8"└┴┬├─┼╞╟╚╔╩╦╠═╬╧", u8"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀", u8"αßΓπΣσµτΦΘΩδ∞φε∩", u8"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0"}},
    {CS_EBCDIC,
     {u8"................", u8"................", u8"................", u8"................",
      u8" \u00A0âäàáãåçñ¢.<(+|", u8"&éêëèíîïìß!$*);¬", u8"-/ÂÄÀÁÃÅÇÑ¦,%_>?", u8"øÉÊËÈÍÎÏÌ`:#@'=\"",
      u8"Øabcdefghi«»ðýþ±", u8"°jklmnopqrªºæ¸Æ¤", u8"µ~stuvwxyz¡¿ÐÝÞ®", u8"^£¥·©§¶¼½¾[]¯¨´×",
      u8"{ABCDEFGHI\u2010ôöòóõ", u8"}JKLMNOPQR¹ûüùúÿ", u8"\\÷STUVWXYZ²ÔÖÒÓÕ", u8"0123456789³ÛÜÙÚ."}},
    // A byte alone in UTF-8: ASCII prints, every byte from 0x80 on starts or
    // continues a sequence it does not complete.
    {CS_UTF8,
     {u8"................", u8"................", u8" !\"#$%&'()*+,-./", u8"0123456789:;<=>?",
      u8"@ABCDEFGHIJKLMNO", u8"PQRSTUVWXYZ[\\]^_", u8"`abcdefghijklmno", u8"pqrstuvwxyz{|}~.",
      u8"................", u8"................", u8"................", u8"................",
      u8"................", u8"................", u8"................", u8"................"}},
};

// Row r (0-based) of the console, trailing blanks cut.
std::string rtrim_row(int r) {
    std::string s = con_row_text(r);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The glyphs text_glyph gives every byte of a buffer, as one UTF-8 text.
std::string glyphs(int set, const std::string& bytes) {
    std::string out;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    for (size_t i = 0; i < bytes.size(); ++i)
        utf8_append(out, text_glyph(set, p, static_cast<pos_t>(bytes.size()), static_cast<pos_t>(i)));
    return out;
}

} // namespace

TEST(CharsetChart, EverySetOnAllBytes) {
    for (const Chart& c : charts) {
        SCOPED_TRACE(charset_name(c.set));
        for (int r = 0; r < 16; ++r) {
            const std::vector<char32_t> want = code_points(c.rows[r]);
            ASSERT_EQ(want.size(), 16u) << "chart row " << r;
            for (int i = 0; i < 16; ++i) {
                const uint8_t b = static_cast<uint8_t>(r * 16 + i);
                SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int{b});
                EXPECT_EQ(text_glyph(c.set, &b, 1, 0), want[static_cast<size_t>(i)]);
                if (c.set != CS_UTF8) {
                    EXPECT_EQ(charset_byte(c.set, b), want[static_cast<size_t>(i)]);
                }
            }
        }
    }
}

// Every glyph of the one-byte sets takes one cell: a row of them is as
// wide as its bytes.
TEST(CharsetChart, EveryGlyphTakesOneCell) {
    for (int set : {CS_ASCII, CS_LATIN1, CS_CP437, CS_EBCDIC})
        for (int b = 0; b < 256; ++b)
            EXPECT_EQ(cp_width(charset_byte(set, static_cast<uint8_t>(b))), 1)
                << charset_name(set) << " byte " << b;
}

TEST(CharsetNames, WordsAndTheirSets) {
    EXPECT_EQ(charset_index("ascii"), CS_ASCII);
    EXPECT_EQ(charset_index("latin1"), CS_LATIN1);
    EXPECT_EQ(charset_index("cp437"), CS_CP437);
    EXPECT_EQ(charset_index("utf8"), CS_UTF8);
    EXPECT_EQ(charset_index("ebcdic"), CS_EBCDIC);
    for (const char* w : {"", "UTF8", "utf-8", "latin", "cp4370", "ebcdic037"}) EXPECT_EQ(charset_index(w), -1) << w;
    EXPECT_EQ(charset_name(CS_COUNT), nullptr);
}

// UTF-8 sequences byte by byte: the character on its first byte, the mark
// on the others, '.' for each byte of what is no character.
TEST(CharsetUtf8, Sequences) {
    struct Case {
        const char* name;
        const char* hex;
        const char* want;
    } cases[] = {
        {"two bytes", "41 C3 A9 42", u8"Aé─B"},
        {"three bytes", "E2 82 AC", u8"€──"},
        {"four bytes", "F0 9F 98 80 21", u8"😀───!"},
        {"largest", "F4 8F BF BD", u8"\U0010FFFD───"},
        {"two in a row", "D0 9F D1 80", u8"П─р─"},
        {"stray continuation", "80 41", u8".A"},
        {"lead without continuation", "C3 41", u8".A"},
        {"second lead", "E2 E2 82 AC", u8".€──"},
        {"overlong two", "C0 80", u8".."},
        {"overlong two C1", "C1 BF", u8".."},
        {"overlong three", "E0 80 80", u8"..."},
        {"overlong four", "F0 80 80 80", u8"...."},
        {"surrogate", "ED A0 80", u8"..."},
        {"past 10FFFF", "F4 90 80 80", u8"...."},
        {"F5 lead", "F5 80 80 80", u8"...."},
        {"FF", "FF FE", u8".."},
        {"cut by the end", "41 E2 82", u8"A.."},
        {"four cut by the end", "F0 9F 98", u8"..."},
        {"one continuation too many", "C3 A9 A9", u8"é─."},
        {"no lead within 3 bytes", "F0 9F 98 80 80", u8"😀───."},
        {"control character C1", "C2 85", u8".─"},
        {"combining mark", "65 CC 81", u8"e.─"},
        {"bidi override", "E2 80 AE 41", u8".──A"},
        {"zero width space", "E2 80 8B", u8".──"},
        {"ASCII controls", "00 09 0A 7F", u8"...."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(glyphs(CS_UTF8, hexbytes(c.hex)), c.want);
    }
}

// A continuation byte at the start of the range looked at still finds its
// first byte up to 3 bytes before it.
TEST(CharsetUtf8, LooksBackAtMostThreeBytes) {
    const std::string b = hexbytes("F0 9F 98 80");
    const auto* p = reinterpret_cast<const uint8_t*>(b.data());
    EXPECT_EQ(text_glyph(CS_UTF8, p, 4, 3), CONT_MARK);
    EXPECT_EQ(text_glyph(CS_UTF8, p + 1, 3, 2), U'.') << "the first byte out of reach";
}

// ---------------------------------------------------------------------------
// The text area on the screen
// ---------------------------------------------------------------------------

// The data row of the fixture and its text area, which begins in
// column 59 (0-based 58) of an 80-column screen.
std::string data_row(const std::string& hex, const std::string& text) {
    std::string r = "00000000  " + hex;
    r.resize(58, ' ');
    return r + text;
}

const char* const fixture = "48 E9 C3 A9 01 C1 C2 7F 41";

// The row of one fixture in each set: the hex area stays, the characters
// change; where the terminal shows only ASCII, everything past it is '.'.
TEST(CharsetScreen, RowInEverySet) {
    struct Case {
        const char* set;
        const char* text;        // a UTF-8 terminal
        const char* ascii_only;  // a terminal that shows ASCII only
    } cases[] = {
        {"ascii", u8"H.......A", u8"H.......A"},
        {"latin1", u8"HéÃ©.ÁÂ.A", u8"H.......A"},
        {"cp437", u8"HΘ├⌐☺┴┬⌂A", u8"H.......A"},
        {"utf8", u8"H.é─....A", u8"H.......A"},
        {"ebcdic", u8"çZCz.AB\"\u00A0", u8".ZCz.AB\"."},
    };
    for (const Case& c : cases) {
        for (bool unicode : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.set << (unicode ? " utf-8 terminal" : " ascii terminal"));
            Mox m;
            memcon::set_unicode(unicode);
            m.file("a", hexbytes(fixture));
            m.start({"a"}, std::string(":set charset=") + c.set + "<CR>");
            EXPECT_EQ(m.row(1), data_row("48 E9 C3 A9 01 C1 C2 7F 41", unicode ? c.text : c.ascii_only));
            EXPECT_EQ(m.row(2), "~");
        }
    }
}

// The set changes the screen at once and back; the default is ascii.
TEST(CharsetScreen, SettingRedrawsAndAsciiGivesTheRowsBack) {
    Mox m;
    m.file("a", hexbytes(fixture));
    m.start({"a"});
    const std::string plain = m.row(1);
    EXPECT_EQ(plain, data_row("48 E9 C3 A9 01 C1 C2 7F 41", "H.......A"));
    m.keys(":set charset=latin1<CR>");
    EXPECT_EQ(m.row(1), data_row("48 E9 C3 A9 01 C1 C2 7F 41", u8"HéÃ©.ÁÂ.A"));
    m.keys(":set charset=ascii<CR>");
    EXPECT_EQ(m.row(1), plain);
}

// A sequence that crosses the end of a row: the character at the end of
// the first row, the marks at the start of the next one; on the page that
// starts inside it, the first cells still show the marks.
TEST(CharsetScreen, SequenceAcrossARowAndAPage) {
    Mox m;
    m.file("a", std::string(15, 'a') + hexbytes("E2 82 AC") + "b");
    m.start({"a"}, ":set charset=utf8<CR>");
    EXPECT_EQ(m.row(1).substr(58), u8"aaaaaaaaaaaaaaa€");
    EXPECT_EQ(m.row(2).substr(58), u8"──b");
    m.keys("jz<CR>");  // the page begins with the second row
    EXPECT_EQ(pagepos, 16);
    EXPECT_EQ(m.row(1).substr(58), u8"──b");
}

// A wide character takes its first byte's cell and the next one; on the
// last cell of a row there is no room, and the ellipsis stands for it.
TEST(CharsetScreen, WideCharacters) {
    Mox m;
    m.file("a", hexbytes("E6 BC A2 41") + std::string(11, 'a') + hexbytes("E5 AD 97") + "z");
    m.start({"a"}, ":set charset=utf8<CR>");
    EXPECT_EQ(m.row(1).substr(58), u8"漢─Aaaaaaaaaaaa…");
    EXPECT_EQ(m.row(2).substr(58), u8"──z");
    EXPECT_EQ(con_cell(58, 0).ch, U'漢');
    EXPECT_EQ(con_cell(59, 0).ch, CELL_TAIL);
    EXPECT_EQ(con_cell(60, 0).ch, CONT_MARK);
    EXPECT_EQ(con_cell(61, 0).ch, U'A');
    EXPECT_EQ(con_cell(73, 0).ch, WIDE_CUT_MARK);
    EXPECT_EQ(con_cell(74, 0).ch, U' ') << "the row ends where it always did";
}

// The cursor and the searches in the text area still go by bytes: in
// ebcdic the 'A' shown is C1, the 'A' searched for is 41.
TEST(CharsetScreen, SearchesKeepSearchingBytes) {
    Mox m;
    m.file("a", hexbytes("C1 C1 41"));
    m.start({"a"}, ":set charset=ebcdic<CR><Tab>/A<CR>");
    EXPECT_EQ(m.row(1).substr(58), u8"AA\u00A0");
    EXPECT_EQ(current, 2);
}

TEST(CharsetOption, ValuesAndRefusals) {
    struct Case {
        const char* word;
        int result;
        const char* text;  // charset afterwards
    } cases[] = {
        {"charset=latin1", 0, "latin1"}, {"charset=cp437", 0, "cp437"},   {"charset=utf8", 0, "utf8"},
        {"charset=ebcdic", 0, "ebcdic"}, {"charset=ascii", 0, "ascii"},   {"charset=utf-8", 1, "ascii"},
        {"charset=", 1, "ascii"},        {"charset=Latin1", 1, "ascii"},  {"charset", 1, "ascii"},
        {"nocharset", 1, "ascii"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Mox m;
        m.start({});
        EXPECT_EQ(doset(c.word), c.result);
        EXPECT_EQ(params[P_CHARSET].text, c.text);
    }
    Mox m;
    m.start({}, ":set charset=koi8<CR>");
    EXPECT_EQ(m.message(), "Out of range - ascii latin1 cp437 utf8 ebcdic");
    m.keys(":set charset=cp437<CR>:set charset?<CR>");
    EXPECT_EQ(m.message(), "      charset=cp437");
}

// ---------------------------------------------------------------------------
// UTF-8 file names on the message line
// ---------------------------------------------------------------------------

// The name shown whole after ^G; the position display stays in its place.
TEST(Utf8Name, ShownWholeAfterControlG) {
    Mox m;
    const std::string nm = u8"grüße-日本.bin";
    m.file(nm, "abc");
    m.start({nm}, "<C-g>l");  // a step draws the position display beside it
    EXPECT_EQ(m.message(), u8"\"grüße-日本.bin\" byte 1 of 3 --33%--");
    EXPECT_EQ(con_cell(status, msg_row() - 1).ch, U'0') << "the position display starts at its column";
}

// A name too long for the line keeps its end, cut between two characters,
// and the message fills the line; a message that long waits for Return,
// shown on the row above the prompt.
TEST(Utf8Name, CutBetweenCharactersWhenTooLong) {
    struct Case {
        const char* name;
        const char* piece;  // the name is 80 of these, then ".bin"
        const char* shown;
    } cases[] = {
        // The line holds 75 cells: the tail and the quotes take 22, "..." 3,
        // ".bin" 4, which leaves 46 cells.
        {"two-byte letters", u8"ä", u8"...ääääääääääääääääääääääääääääääääääääääääääääää.bin"},
        {"wide characters", u8"あ", u8"...あああああああああああああああああああああああ.bin"},
        {"three-byte, narrow", u8"€", u8"...€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mox m;
        std::string nm;
        for (int i = 0; i < 80; ++i) nm += c.piece;
        nm += ".bin";
        m.file(nm, "abc");
        std::string above, prompt;
        memcon::keys("<C-g>");
        memcon::call([&] {
            above = m.row(msg_row() - 1);
            prompt = m.msgline();
        });
        memcon::keys("<CR>");
        m.start({nm});
        EXPECT_EQ(above, std::string("\"") + c.shown + "\" byte 1 of 3 --33%--");
        EXPECT_EQ(text_width(above.c_str()), maxx) << "the whole line";
        EXPECT_EQ(prompt, "[Hit return to continue]");
    }
}

// fit_name never cuts inside a character, also with bytes that are no
// UTF-8 (each one a cell of its own), and the part kept fits its room.
TEST(Utf8Name, FitNameKeepsWholeCharacters) {
    Mox m;
    m.start({});
    for (const std::string& nm : {std::string(u8"日本語のファイル名はとても長いのでここで切られますよね.txt"),
                                 std::string("\xFF\xFE") + u8"éé" + std::string(60, 'x') + u8"é",
                                 std::string(u8"a\u0301") + std::string(70, 'b')}) {
        SCOPED_TRACE(nm);
        const std::string f = fit_name(nm.c_str(), 20);
        ASSERT_EQ(f.substr(0, 3), "...");
        EXPECT_EQ(nm.substr(nm.size() - (f.size() - 3)), f.substr(3)) << "the name's end";
        const std::string kept = f.substr(3);
        char32_t cp;
        const unsigned char first = static_cast<unsigned char>(kept[0]);
        EXPECT_TRUE((first & 0xC0) != 0x80 || utf8_decode(kept.data(), kept.size(), &cp) > 0)
            << "no continuation byte begins it";
        EXPECT_LE(text_width(f.c_str()) + 20, std::min(maxx - 26, status - 1));
    }
}

// The command line echoes what is typed as UTF-8: a character once all its
// bytes are in, a byte that begins or continues none as itself; Backspace
// takes back a whole character, or a byte not yet shown.  (The probes look
// at the line in the middle of the typing.)
TEST(Utf8CommandLine, EchoAndBackspace) {
    Mox m;
    std::vector<std::string> seen;
    std::vector<int> cursor;
    auto look = [&] {
        memcon::call([&] {
            seen.push_back(rtrim_row(msg_row() - 1));
            cursor.push_back(con_cursor_col());
        });
    };
    memcon::keys(":e gr<xC3><xBC>");
    look();
    memcon::keys("<xE6><xBC>");
    look();
    memcon::keys("<xA2>");
    look();
    memcon::keys("<BS>");
    look();
    memcon::keys("<xE6><BS><BS>");
    look();
    memcon::keys("<xFF><xC3>A");
    look();
    memcon::call([&] {
        EXPECT_EQ(con_cell(5, msg_row() - 1).ch, CELL_RAW + 0xFF);
        EXPECT_EQ(con_cell(6, msg_row() - 1).ch, CELL_RAW + 0xC3);
    });
    memcon::keys("<BS><BS><BS><xC3><xA9>.bin<CR>");
    m.start({});
    const std::vector<std::string> want = {u8":e gr\u00FC", u8":e gr\u00FC", u8":e gr\u00FC\u6F22",
                                           u8":e gr\u00FC", ":e gr", ":e gr\xFF\xC3" "A"};
    const std::vector<int> want_cursor = {6, 6, 8, 6, 5, 8};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(cursor, want_cursor);
    EXPECT_EQ(name, u8"gr\u00E9.bin") << "the bytes as typed";
}

// Control bytes of a name show as '?' in its messages: a line feed in a
// name neither scrolls the screen nor leaves the message line.
TEST(NameText, ControlBytesOfANameAreShownAsQuestionMarks) {
    Mox m;
    const std::string nm = "a\nb\rc\x1b" "d";
    m.file(nm, "xyz");
    m.start({nm}, "<C-g>");
    EXPECT_EQ(m.message(), "\"a?b?c?d\" byte 1 of 3 --33%--");
    EXPECT_EQ(m.row(1).substr(0, 12), "00000000  78") << "the page did not scroll";
    EXPECT_EQ(name, nm) << "the name itself is kept";
    m.keys(":w!<CR>");
    EXPECT_EQ(m.message(), "\"a?b?c?d\" 3 bytes");
    EXPECT_EQ(m.read(nm), "xyz");
    errno = ENOENT;
    sysemsg("x\ny");
    EXPECT_EQ(m.message(), "x?y: No such file or directory");
}
