// console.cpp - the emulated PC text console.
//
// A grid of con_cols() x con_lines() cells, a cursor, a text window and the
// current colours.  All console semantics the editor relies on live here, the
// same for every backend: the backend only copies the grid to the screen.
//
// Wrapping at the right edge is deferred: after a character is written in
// the last column of the window the cursor stays there with a pending wrap,
// and the next printable character first moves to column 1 of the next row
// (scrolling at the bottom).  The output continues on the next row as on a
// PC console, but writing the bottom-right cell does not scroll the screen
// away before anything else is written.
//
// Characters past ASCII: see console.h.  A wide character that would start
// in the window's last column is a '?' there: it never wraps (or scrolls
// the window at its bottom row) by itself, so a line written back cell by
// cell after the screen shrank stays on its row.  Writing a cell
// that holds one half of a wide character blanks the other half, so that no
// half is ever left alone on the grid.
#include "console.h"

#include <algorithm>
#include <vector>

namespace mox {

namespace {
int cols_ = 80, lines_ = 25;
std::vector<Cell> grid_;
std::vector<bool> dirty_;
int cx_ = 0, cy_ = 0;                     // cursor, 0-based absolute
bool wrap_pending_ = false;
int wl_ = 0, wt_ = 0, wr_ = 79, wb_ = 24; // window, 0-based absolute, inclusive
uint8_t fg_ = 7, bg_ = 0;
uint8_t style_ = 0;
uint64_t bells_ = 0;                      // bells rung since the program started

Cell& at(int col, int row) { return grid_[static_cast<size_t>(row) * cols_ + col]; }

// A range of code points, inclusive.
struct Range {
    char32_t lo, hi;
};

// Code points the console does not show (cp_width 0): combining marks (the
// main blocks of the general categories Mn and Me), zero-width and format
// characters (Cf, among them the bidirectional controls, which could make a
// name read in another order than its bytes), the Hangul medial and final
// jamo, variation selectors, tags, separators, surrogates and
// noncharacters.  Sorted, not overlapping.
constexpr Range zero_width[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0600, 0x0605}, {0x0610, 0x061A}, {0x061C, 0x061C},
    {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06DD}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8},
    {0x06EA, 0x06ED}, {0x070F, 0x070F}, {0x0711, 0x0711}, {0x0730, 0x074A}, {0x07A6, 0x07B0},
    {0x07EB, 0x07F3}, {0x07FD, 0x07FD}, {0x0816, 0x0819}, {0x081B, 0x0823}, {0x0825, 0x0827},
    {0x0829, 0x082D}, {0x0859, 0x085B}, {0x0890, 0x0891}, {0x0898, 0x089F}, {0x08CA, 0x0902},
    {0x093A, 0x093A}, {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0957},
    {0x0962, 0x0963}, {0x0981, 0x0981}, {0x09BC, 0x09BC}, {0x09C1, 0x09C4}, {0x09CD, 0x09CD},
    {0x09E2, 0x09E3}, {0x09FE, 0x09FE}, {0x0A01, 0x0A02}, {0x0A3C, 0x0A3C}, {0x0A41, 0x0A51},
    {0x0A70, 0x0A71}, {0x0A75, 0x0A75}, {0x0A81, 0x0A82}, {0x0ABC, 0x0ABC}, {0x0AC1, 0x0AC8},
    {0x0ACD, 0x0ACD}, {0x0AE2, 0x0AE3}, {0x0AFA, 0x0AFF}, {0x0B01, 0x0B01}, {0x0B3C, 0x0B3C},
    {0x0B3F, 0x0B3F}, {0x0B41, 0x0B44}, {0x0B4D, 0x0B4D}, {0x0B55, 0x0B56}, {0x0B62, 0x0B63},
    {0x0B82, 0x0B82}, {0x0BC0, 0x0BC0}, {0x0BCD, 0x0BCD}, {0x0C00, 0x0C00}, {0x0C04, 0x0C04},
    {0x0C3C, 0x0C3C}, {0x0C3E, 0x0C40}, {0x0C46, 0x0C56}, {0x0C62, 0x0C63}, {0x0C81, 0x0C81},
    {0x0CBC, 0x0CBC}, {0x0CBF, 0x0CBF}, {0x0CC6, 0x0CC6}, {0x0CCC, 0x0CCD}, {0x0CE2, 0x0CE3},
    {0x0D00, 0x0D01}, {0x0D3B, 0x0D3C}, {0x0D41, 0x0D44}, {0x0D4D, 0x0D4D}, {0x0D62, 0x0D63},
    {0x0D81, 0x0D81}, {0x0DCA, 0x0DCA}, {0x0DD2, 0x0DD6}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A},
    {0x0E47, 0x0E4E}, {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EBC}, {0x0EC8, 0x0ECE}, {0x0F18, 0x0F19},
    {0x0F35, 0x0F35}, {0x0F37, 0x0F37}, {0x0F39, 0x0F39}, {0x0F71, 0x0F7E}, {0x0F80, 0x0F84},
    {0x0F86, 0x0F87}, {0x0F8D, 0x0FBC}, {0x0FC6, 0x0FC6}, {0x102D, 0x1030}, {0x1032, 0x1037},
    {0x1039, 0x103A}, {0x103D, 0x103E}, {0x1058, 0x1059}, {0x105E, 0x1060}, {0x1071, 0x1074},
    {0x1082, 0x1082}, {0x1085, 0x1086}, {0x108D, 0x108D}, {0x109D, 0x109D}, {0x1160, 0x11FF},
    {0x135D, 0x135F}, {0x1712, 0x1714}, {0x1732, 0x1733}, {0x1752, 0x1753}, {0x1772, 0x1773},
    {0x17B4, 0x17B5}, {0x17B7, 0x17BD}, {0x17C6, 0x17C6}, {0x17C9, 0x17D3}, {0x17DD, 0x17DD},
    {0x180B, 0x180F}, {0x1885, 0x1886}, {0x18A9, 0x18A9}, {0x1920, 0x1922}, {0x1927, 0x1928},
    {0x1932, 0x1932}, {0x1939, 0x193B}, {0x1A17, 0x1A18}, {0x1A1B, 0x1A1B}, {0x1A56, 0x1A56},
    {0x1A58, 0x1A60}, {0x1A62, 0x1A62}, {0x1A65, 0x1A6C}, {0x1A73, 0x1A7F}, {0x1AB0, 0x1ACE},
    {0x1B00, 0x1B03}, {0x1B34, 0x1B34}, {0x1B36, 0x1B3A}, {0x1B3C, 0x1B3C}, {0x1B42, 0x1B42},
    {0x1B6B, 0x1B73}, {0x1B80, 0x1B81}, {0x1BA2, 0x1BA5}, {0x1BA8, 0x1BA9}, {0x1BAB, 0x1BAD},
    {0x1BE6, 0x1BE6}, {0x1BE8, 0x1BE9}, {0x1BED, 0x1BED}, {0x1BEF, 0x1BF1}, {0x1C2C, 0x1C33},
    {0x1C36, 0x1C37}, {0x1CD0, 0x1CD2}, {0x1CD4, 0x1CE0}, {0x1CE2, 0x1CE8}, {0x1CED, 0x1CED},
    {0x1CF4, 0x1CF4}, {0x1CF8, 0x1CF9}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x2028, 0x202E},
    {0x2060, 0x206F}, {0x20D0, 0x20F0}, {0x2CEF, 0x2CF1}, {0x2D7F, 0x2D7F}, {0x2DE0, 0x2DFF},
    {0x302A, 0x302D}, {0x3099, 0x309A}, {0xA66F, 0xA672}, {0xA674, 0xA67D}, {0xA69E, 0xA69F},
    {0xA6F0, 0xA6F1}, {0xA802, 0xA802}, {0xA806, 0xA806}, {0xA80B, 0xA80B}, {0xA825, 0xA826},
    {0xA82C, 0xA82C}, {0xA8C4, 0xA8C5}, {0xA8E0, 0xA8F1}, {0xA8FF, 0xA8FF}, {0xA926, 0xA92D},
    {0xA947, 0xA951}, {0xA980, 0xA982}, {0xA9B3, 0xA9B3}, {0xA9B6, 0xA9B9}, {0xA9BC, 0xA9BD},
    {0xA9E5, 0xA9E5}, {0xAA29, 0xAA2E}, {0xAA31, 0xAA32}, {0xAA35, 0xAA36}, {0xAA43, 0xAA43},
    {0xAA4C, 0xAA4C}, {0xAA7C, 0xAA7C}, {0xAAB0, 0xAAB0}, {0xAAB2, 0xAAB4}, {0xAAB7, 0xAAB8},
    {0xAABE, 0xAABF}, {0xAAC1, 0xAAC1}, {0xAAEC, 0xAAED}, {0xAAF6, 0xAAF6}, {0xABE5, 0xABE5},
    {0xABE8, 0xABE8}, {0xABED, 0xABED}, {0xD7B0, 0xD7FF}, {0xD800, 0xDFFF}, {0xFB1E, 0xFB1E},
    {0xFDD0, 0xFDEF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xFFF0, 0xFFFB},
    {0x101FD, 0x101FD}, {0x102E0, 0x102E0}, {0x10376, 0x1037A}, {0x10A01, 0x10A0F},
    {0x10A38, 0x10A3F}, {0x10AE5, 0x10AE6}, {0x10D24, 0x10D27}, {0x10EAB, 0x10EAC},
    {0x10F46, 0x10F50}, {0x11001, 0x11001}, {0x11038, 0x11046}, {0x1107F, 0x11081},
    {0x110B3, 0x110B6}, {0x110B9, 0x110BA}, {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x11100, 0x11102}, {0x11127, 0x1112B}, {0x1112D, 0x11134}, {0x11173, 0x11173},
    {0x11180, 0x11181}, {0x111B6, 0x111BE}, {0x1122F, 0x11231}, {0x11234, 0x11234},
    {0x11236, 0x11237}, {0x112DF, 0x112DF}, {0x112E3, 0x112EA}, {0x11300, 0x11301},
    {0x1133B, 0x1133C}, {0x11340, 0x11340}, {0x11366, 0x11374}, {0x11438, 0x1143F},
    {0x11442, 0x11444}, {0x11446, 0x11446}, {0x1145E, 0x1145E}, {0x114B3, 0x114B8},
    {0x114BA, 0x114BA}, {0x114BF, 0x114C0}, {0x114C2, 0x114C3}, {0x115B2, 0x115B5},
    {0x115BC, 0x115BD}, {0x115BF, 0x115C0}, {0x115DC, 0x115DD}, {0x11633, 0x1163A},
    {0x1163D, 0x1163D}, {0x1163F, 0x11640}, {0x116AB, 0x116AB}, {0x116AD, 0x116AD},
    {0x116B0, 0x116B5}, {0x116B7, 0x116B7}, {0x1171D, 0x1171F}, {0x11722, 0x11725},
    {0x11727, 0x1172B}, {0x1182F, 0x11837}, {0x11839, 0x1183A}, {0x13430, 0x13440},
    {0x16AF0, 0x16AF4}, {0x16B30, 0x16B36}, {0x16F4F, 0x16F4F}, {0x16F8F, 0x16F92},
    {0x16FE4, 0x16FE4}, {0x1BC9D, 0x1BC9E}, {0x1BCA0, 0x1BCA3}, {0x1CF00, 0x1CF46},
    {0x1D167, 0x1D169}, {0x1D173, 0x1D182}, {0x1D185, 0x1D18B}, {0x1D1AA, 0x1D1AD},
    {0x1D242, 0x1D244}, {0x1DA00, 0x1DA36}, {0x1DA3B, 0x1DA6C}, {0x1DA75, 0x1DA75},
    {0x1DA84, 0x1DA84}, {0x1DA9B, 0x1DAAF}, {0x1E000, 0x1E02A}, {0x1E08F, 0x1E08F},
    {0x1E130, 0x1E136}, {0x1E2AE, 0x1E2AE}, {0x1E2EC, 0x1E2EF}, {0x1E4EC, 0x1E4EF},
    {0x1E8D0, 0x1E8D6}, {0x1E944, 0x1E94A}, {0xE0000, 0xE0FFF},
};

// Code points a terminal draws two cells wide: the East Asian wide and
// full-width ones (Hangul, CJK, kana, full-width forms) and the emoji shown
// as pictures.  Sorted, not overlapping.
constexpr Range wide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x16FF0, 0x16FF1}, {0x17000, 0x18CFF}, {0x18D00, 0x18D08}, {0x1AFF0, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A},
    {0x1F200, 0x1F202}, {0x1F210, 0x1F23B}, {0x1F240, 0x1F248}, {0x1F250, 0x1F251},
    {0x1F260, 0x1F265}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C},
    {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0},
    {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC},
    {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A},
    {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5},
    {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF},
    {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB}, {0x1F7F0, 0x1F7F0},
    {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

template <size_t N>
bool in_ranges(const Range (&table)[N], char32_t cp) {
    const Range* r = std::upper_bound(table, table + N, cp,
                                      [](char32_t c, const Range& e) { return c < e.lo; });
    return r != table && cp <= (r - 1)->hi;
}

void scroll_window() {
    for (int r = wt_; r < wb_; ++r) {
        for (int c = wl_; c <= wr_; ++c) at(c, r) = at(c, r + 1);
        dirty_[r] = true;
    }
    for (int c = wl_; c <= wr_; ++c) at(c, wb_) = Cell{' ', fg_, bg_, 0};
    dirty_[wb_] = true;
}

void line_feed() {
    wrap_pending_ = false;
    if (cy_ < wb_)
        ++cy_;
    else
        scroll_window();
}

// Before cell (col, row) is written: the other half of a wide character it
// holds half of becomes a blank.
void split_wide(int col, int row) {
    if (at(col, row).ch == CELL_TAIL && col > 0) at(col - 1, row).ch = ' ';
    if (col + 1 < cols_ && at(col + 1, row).ch == CELL_TAIL) at(col + 1, row).ch = ' ';
}

// Writes ch at the cursor in the current colours and style, taking `width`
// cells (1 or 2), wrapping first when a wrap is pending or the two cells do
// not fit on the row.
void put_cell(char32_t ch, int width) {
    if (wrap_pending_) {
        cx_ = wl_;
        line_feed();
    }
    if (width == 2 && cx_ == wr_) {
        ch = '?';  // no room for both halves
        width = 1;
    }
    split_wide(cx_, cy_);
    at(cx_, cy_) = Cell{ch, fg_, bg_, style_};
    if (width == 2) {
        split_wide(cx_ + 1, cy_);
        at(cx_ + 1, cy_) = Cell{CELL_TAIL, fg_, bg_, style_};
        ++cx_;
    }
    dirty_[cy_] = true;
    if (cx_ < wr_)
        ++cx_;
    else
        wrap_pending_ = true;
}

// A code point past ASCII: itself, or '?' where it is not shown.
void put_code(char32_t cp) {
    const int w = cp_width(cp);
    if (w == 0)
        put_cell('?', 1);
    else
        put_cell(cp, w);
}
} // namespace

int utf8_decode(const char* text, size_t n, char32_t* cp) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    if (n == 0) return 0;
    const unsigned b = s[0];
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    int len;
    char32_t v, least;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2, v = b & 0x1F, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, v = b & 0x0F, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, v = b & 0x07, least = 0x10000;
    } else {
        return 0;  // a continuation byte, an overlong lead (C0 C1) or past U+10FFFF (F5..FF)
    }
    if (n < static_cast<size_t>(len)) return 0;
    for (int i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        v = (v << 6) | (s[i] & 0x3F);
    }
    if (v < least || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return len;
}

void utf8_append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

int cp_width(char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp > 0x10FFFF) return 0;
    if (cp < 0x300) return cp == 0xAD ? 0 : 1;  // the soft hyphen is a format character
    if ((cp & 0xFFFE) == 0xFFFE || in_ranges(zero_width, cp)) return 0;
    return in_ranges(wide, cp) ? 2 : 1;
}

namespace {
// The cells cputs gives the next piece of text at s (n bytes readable): a
// UTF-8 character, or one byte.  *len: the bytes it takes.
int piece_width(const char* s, size_t n, int* len) {
    char32_t cp;
    const unsigned char b = static_cast<unsigned char>(*s);
    int k = b < 0x80 ? 0 : utf8_decode(s, n, &cp);
    if (k == 0) {
        *len = 1;
        return b == 7 ? 0 : 1;  // a raw byte is one cell; the bell none
    }
    *len = k;
    const int w = cp_width(cp);
    return w == 0 ? 1 : w;      // shown as '?'
}
} // namespace

int text_width(const char* text) {
    int cells = 0;
    const size_t n = std::char_traits<char>::length(text);
    for (size_t i = 0; i < n;) {
        int len;
        cells += piece_width(text + i, n - i, &len);
        i += static_cast<size_t>(len);
    }
    return cells;
}

std::string fit_width(const std::string& text, int cells) {
    size_t i = 0;
    int used = 0;
    while (i < text.size()) {
        int len;
        const int w = piece_width(text.data() + i, text.size() - i, &len);
        if (used + w > cells) break;
        used += w;
        i += static_cast<size_t>(len);
    }
    return text.substr(0, i);
}

void con_init(int cols, int lines) {
    cols_ = cols < 1 ? 1 : cols;
    lines_ = lines < 1 ? 1 : lines;
    fg_ = 7;
    bg_ = 0;
    style_ = 0;
    grid_.assign(static_cast<size_t>(cols_) * lines_, Cell{' ', fg_, bg_, 0});
    dirty_.assign(lines_, true);
    wl_ = 0, wt_ = 0, wr_ = cols_ - 1, wb_ = lines_ - 1;
    cx_ = cy_ = 0;
    wrap_pending_ = false;
}

int con_cols() { return cols_; }
int con_lines() { return lines_; }

void gotoxy(int col, int row) {
    int c = wl_ + col - 1, r = wt_ + row - 1;
    if (c < wl_ || c > wr_ || r < wt_ || r > wb_) return; // outside the window: ignored
    cx_ = c;
    cy_ = r;
    wrap_pending_ = false;
}

void putch(int c) {
    c &= 0xFF;
    switch (c) {
    case 7:
        ++bells_;
        backend_bell();
        return;
    case 10:
        line_feed();
        return;
    case 8:
        wrap_pending_ = false;
        if (cx_ > wl_) --cx_;
        return;
    case 13:
        wrap_pending_ = false;
        cx_ = wl_;
        return;
    default:
        break;
    }
    put_cell(c < 0x80 ? static_cast<char32_t>(c) : CELL_RAW + static_cast<char32_t>(c), 1);
}

void cputs(const char* text) {
    const size_t n = std::char_traits<char>::length(text);
    for (size_t i = 0; i < n;) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        char32_t cp;
        const int len = b < 0x80 ? 0 : utf8_decode(text + i, n - i, &cp);
        if (len == 0) {
            putch(b);
            ++i;
        } else {
            put_code(cp);
            i += static_cast<size_t>(len);
        }
    }
}

// A cell never holds the bytes putch acts on (7 8 10 13); should one come,
// it is written as a blank, never acted on.
void putcp(char32_t ch) {
    if (ch == CELL_TAIL) return;
    if (ch < 0x80)
        put_cell(ch == 7 || ch == 8 || ch == 10 || ch == 13 ? U' ' : ch, 1);
    else if (cell_raw(ch))
        put_cell(ch, 1);
    else
        put_code(ch);
}

void clrscr() {
    for (int r = wt_; r <= wb_; ++r) {
        for (int c = wl_; c <= wr_; ++c) at(c, r) = Cell{' ', fg_, bg_, 0};
        dirty_[r] = true;
    }
    cx_ = wl_;
    cy_ = wt_;
    wrap_pending_ = false;
}

void textcolor(int c) { fg_ = static_cast<uint8_t>(c & 15); }
void textbackground(int c) { bg_ = static_cast<uint8_t>(c & 15); }
void textstyle(int flags) {
    style_ = static_cast<uint8_t>(flags & (STYLE_BOLD | STYLE_DIM | STYLE_UNDERLINE));
}

void restyle(int col, int row, int n) {
    const int r = wt_ + row - 1;
    if (r < wt_ || r > wb_) return;
    for (int c = wl_ + col - 1; n > 0 && c <= wr_; ++c, --n) {
        if (c < wl_) continue;
        Cell& cell = at(c, r);
        cell.fg = fg_;
        cell.bg = bg_;
        cell.style = style_;
    }
    dirty_[r] = true;
}

void window(int left, int top, int right, int bottom) {
    if (left < 1 || top < 1 || right > cols_ || bottom > lines_ || left > right || top > bottom)
        return;
    wl_ = left - 1, wt_ = top - 1, wr_ = right - 1, wb_ = bottom - 1;
    cx_ = wl_;
    cy_ = wt_;
    wrap_pending_ = false;
}

int wherex() { return cx_ - wl_ + 1; }
int wherey() { return cy_ - wt_ + 1; }

const Cell& con_cell(int col, int row) { return at(col, row); }
int con_cursor_col() { return cx_; }
int con_cursor_row() { return cy_; }

uint64_t con_bells() { return bells_; }

std::string con_row_text(int row) {
    std::string s;
    s.reserve(cols_);
    for (int c = 0; c < cols_; ++c) {
        const char32_t ch = at(c, row).ch;
        if (ch == CELL_TAIL) continue;
        if (cell_raw(ch))
            s.push_back(static_cast<char>(ch - CELL_RAW));
        else
            utf8_append(s, ch);
    }
    return s;
}

bool con_row_dirty(int row) { return dirty_[row]; }
void con_clean() { dirty_.assign(lines_, false); }

} // namespace mox
