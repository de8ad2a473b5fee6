// charset.cpp - CHARSET: the character sets of the text area.
//
// The option charset names the set in which the text area shows each byte:
//
//   ascii   the bytes 0x20..0x7E as themselves, every other one as '.'
//           (the start-up value: the rows as they always were);
//   latin1  ISO 8859-1: ASCII and 0xA0..0xFF as their Latin-1 characters,
//           the control bytes (0x00..0x1F, 0x7F) and C1 (0x80..0x9F) '.';
//   cp437   the PC's code page 437, every byte a glyph: the faces, suits,
//           arrows and other pictures of 0x01..0x1F and 0x7F, the accented
//           letters, box drawing and Greek of 0x80..0xFF (0xFF, the PC's
//           blank, as a no-break space); 0x00, a blank on the PC, is '.' so
//           that runs of zeros stay visible;
//   utf8    a character on the cell of the first byte of its UTF-8
//           sequence, CONT_MARK on the cells of its other bytes, '.' for a
//           byte of an invalid sequence (a stray continuation byte, an
//           overlong form, a surrogate, past U+10FFFF, one cut short by
//           the end of the buffer) and for a character that does not print
//           (controls, combining and zero-width marks, format characters).
//           A wide character takes the cell of its first byte and the next
//           (a sequence of three or four bytes always has that cell); on
//           the last cell of a row, where it cannot, it is WIDE_CUT_MARK.  A
//           sequence that began on the row above, or on the page above, is
//           found by looking back at most 3 bytes;
//   ebcdic  EBCDIC code page 037: its letters, digits, punctuation and the
//           Latin-1 characters it holds, its control bytes '.'.
//
// A glyph the terminal cannot show (past ASCII where the locale is not
// UTF-8) is '.': there the sets other than ascii show only what they have
// in common with ASCII (ebcdic's letters and digits all of it).  The soft
// hyphen (0xAD of Latin-1, 0xCA of code page 037) is drawn as U+2010, a
// hyphen that prints; the terminal would draw its own code point as nothing.
//
// Only what the text area shows changes: the bytes, the searches (which
// compare bytes) and input mode (which stores the typed byte) are the same
// in every set.  printline asks text_row for the characters of its row.
#include "mox.h"

#include <cstring>

namespace mox {

namespace {

constexpr const char* names[CS_COUNT] = {"ascii", "latin1", "cp437", "utf8", "ebcdic"};

constexpr char32_t SOFT_HYPHEN_SHOWN = 0x2010;  // the soft hyphen as a hyphen that prints

// Code page 437: the glyphs of 0x00..0x1F (0x00 shown as '.', see above),
// then of 0x80..0xFF.  0x20..0x7E are ASCII, 0x7F is the house, U+2302.
constexpr char32_t cp437_low[32] = {
    '.',    0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr char32_t cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Code page 037 onto Latin-1 (the code page holds the same characters as
// ISO 8859-1 in other places); 0 for its control bytes (0x00..0x3F, 0xFF).
constexpr uint8_t ebcdic037[256] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,     // 00
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,     // 10
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,     // 20
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,     // 30
    0x20, 0xA0, 0xE2, 0xE4, 0xE0, 0xE1, 0xE3, 0xE5, 0xE7, 0xF1, 0xA2, 0x2E, 0x3C, 0x28, 0x2B, 0x7C,  // 40
    0x26, 0xE9, 0xEA, 0xEB, 0xE8, 0xED, 0xEE, 0xEF, 0xEC, 0xDF, 0x21, 0x24, 0x2A, 0x29, 0x3B, 0xAC,  // 50
    0x2D, 0x2F, 0xC2, 0xC4, 0xC0, 0xC1, 0xC3, 0xC5, 0xC7, 0xD1, 0xA6, 0x2C, 0x25, 0x5F, 0x3E, 0x3F,  // 60
    0xF8, 0xC9, 0xCA, 0xCB, 0xC8, 0xCD, 0xCE, 0xCF, 0xCC, 0x60, 0x3A, 0x23, 0x40, 0x27, 0x3D, 0x22,  // 70
    0xD8, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0xAB, 0xBB, 0xF0, 0xFD, 0xFE, 0xB1,  // 80
    0xB0, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0xAA, 0xBA, 0xE6, 0xB8, 0xC6, 0xA4,  // 90
    0xB5, 0x7E, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0xA1, 0xBF, 0xD0, 0xDD, 0xDE, 0xAE,  // A0
    0x5E, 0xA3, 0xA5, 0xB7, 0xA9, 0xA7, 0xB6, 0xBC, 0xBD, 0xBE, 0x5B, 0x5D, 0xAF, 0xA8, 0xB4, 0xD7,  // B0
    0x7B, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0xAD, 0xF4, 0xF6, 0xF2, 0xF3, 0xF5,  // C0
    0x7D, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0xB9, 0xFB, 0xFC, 0xF9, 0xFA, 0xFF,  // D0
    0x5C, 0xF7, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0xB2, 0xD4, 0xD6, 0xD2, 0xD3, 0xD5,  // E0
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0xB3, 0xDB, 0xDC, 0xD9, 0xDA, 0,     // F0
};

// A Latin-1 character as the text area draws it: '.' for the control and
// C1 ranges, the soft hyphen as a hyphen that prints.
char32_t latin1_glyph(unsigned c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return '.';
    return c == 0xAD ? SOFT_HYPHEN_SHOWN : c;
}

bool continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

} // namespace

int charset_index(const char* word) {
    for (int i = 0; i < CS_COUNT; ++i)
        if (std::strcmp(word, names[i]) == 0) return i;
    return -1;
}

const char* charset_name(int set) { return set >= 0 && set < CS_COUNT ? names[set] : nullptr; }

int charset_current() {
    const int i = charset_index(params[P_CHARSET].text.c_str());
    return i < 0 ? CS_ASCII : i;
}

// The glyph of byte b in a set of one byte per character (not utf8): a
// code point, '.' where the set has none.
char32_t charset_byte(int set, uint8_t b) {
    switch (set) {
    case CS_LATIN1:
        return latin1_glyph(b);
    case CS_CP437:
        if (b < 0x20) return cp437_low[b];
        if (b == 0x7F) return 0x2302;
        if (b >= 0x80) return cp437_high[b - 0x80];
        return b;
    case CS_EBCDIC:
        return ebcdic037[b] ? latin1_glyph(ebcdic037[b]) : U'.';
    default:
        return b >= 0x20 && b <= 0x7E ? b : U'.';
    }
}

// The glyph of byte at of buf (size bytes) in any set: utf8 looks back at
// most 3 bytes and ahead to the end of its sequence; a wide one takes two
// cells.
char32_t text_glyph(int set, const uint8_t* buf, pos_t size, pos_t at) {
    if (set != CS_UTF8) return charset_byte(set, buf[at]);
    char32_t cp;
    const pos_t avail = size - at;
    const int len = utf8_decode(reinterpret_cast<const char*>(buf + at),
                                static_cast<size_t>(avail < 4 ? avail : 4), &cp);
    if (len > 0) return cp_width(cp) > 0 ? cp : U'.';
    if (!continuation(buf[at])) return '.';
    // A continuation byte: the first byte before it that is none, at most
    // 3 back, must begin a valid sequence that reaches this byte.
    pos_t lead = at - 1;
    while (lead >= 0 && lead > at - 4 && continuation(buf[lead])) --lead;
    if (lead < 0 || lead <= at - 4) return '.';
    const pos_t from_lead = size - lead;
    const int n = utf8_decode(reinterpret_cast<const char*>(buf + lead),
                              static_cast<size_t>(from_lead < 4 ? from_lead : 4), &cp);
    return n > at - lead ? CONT_MARK : U'.';
}

// Appends the text area of the data row at pos, n cells, in UTF-8: each
// byte below maxpos in the option's set, blanks past it, '.' for what the
// terminal cannot show.
void text_row(std::string& line, pos_t pos, int n) {
    const int set = charset_current();
    const bool unicode = backend_unicode();
    for (int i = 0; i < n; ++i) {
        const pos_t at = pos + i;
        if (at >= maxpos) {
            line += ' ';
            continue;
        }
        if (set == CS_ASCII) {
            const uint8_t b = mem[at];
            line += (b >= 32 && b <= 126) ? static_cast<char>(b) : '.';
            continue;
        }
        char32_t g = text_glyph(set, mem, maxpos, at);
        if (g >= 0x80 && !unicode) g = '.';
        if (g >= 0x80 && cp_width(g) == 2) {
            if (i + 1 < n) {
                utf8_append(line, g);  // it takes this cell and the next
                ++i;
                continue;
            }
            g = WIDE_CUT_MARK;
        }
        utf8_append(line, g);
    }
}

} // namespace mox
