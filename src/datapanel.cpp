// datapanel.cpp - DATAPANEL: the data inspector panel.
//
// With the option inspect on, a panel of INSPECT_ROWS rows sits between
// the data rows and the message line and shows what the bytes at the
// cursor mean: the byte in binary, the integers of 1, 2, 4 and 8 bytes
// signed, unsigned and in hex, the floats of 4 and 8 bytes, a 32-bit Unix
// time as a date (UTC) when it is plausible, and the UTF-8 character that
// starts at the cursor (its code point, and the character itself where the
// terminal can show it).  The integers of more than one byte and the floats
// are read in the order the option endian names.  A value that would read
// past the end of the buffer is left blank; its label stays.
//
// The values are pure functions of at most 8 bytes (inspect_value,
// inspect_row), so the panel costs nothing a user would notice on every
// cursor move; inspect_draw writes only the panel's rows.  The geometry
// asks inspect_fit how many rows the panel takes from a window: when the
// window is too small to keep two data rows beside it, the option is
// switched off and a notice is shown on the next pass of the key loop.
#include "mox.h"

#include <cinttypes>
#include <cstring>
#include <ctime>

namespace mox {

int panel_rows = 0;

namespace {

// The notice that the inspector was switched off, waiting for the next
// draw (the geometry is made while the message line is being put back).
bool off_notice = false;

constexpr int MIN_DATA_ROWS = 2;  // data rows the panel must leave

// The plausible range of a 32-bit Unix time: 1980-01-01 00:00:00 UTC (the
// oldest date file systems and archives commonly store) up to the last
// second a signed 32-bit count holds, 2038-01-19 03:14:07 UTC.
constexpr int64_t TIME_FIRST = 315532800;
constexpr int64_t TIME_LAST = INT32_MAX;

// The n-byte unsigned integer at p in the given byte order.
uint64_t read_uint(const uint8_t* p, int n, bool big) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[big ? i : n - 1 - i];
    return v;
}

// The n-byte value read as a signed integer (two's complement).
int64_t sign_extend(uint64_t v, int n) {
    if (n < 8 && (v >> (8 * n - 1)) & 1) v |= ~uint64_t{0} << (8 * n);
    return static_cast<int64_t>(v);
}

// Bytes an integer or float kind reads.
int kind_width(int kind) {
    switch (kind) {
    case IN_BIN: case IN_U8: case IN_I8: case IN_H8: return 1;
    case IN_U16: case IN_I16: case IN_H16: return 2;
    case IN_U32: case IN_I32: case IN_H32: case IN_F32: case IN_TIME: return 4;
    case IN_U64: case IN_I64: case IN_H64: case IN_F64: return 8;
    default: return 1;
    }
}

// The UTF-8 character starting at p with avail bytes readable: its code
// point, or -1 for a byte that starts no valid character (a continuation
// byte, an overlong form, a surrogate, past U+10FFFF), or -2 when the
// character would run past the end of the buffer.
int32_t utf8_at(const uint8_t* p, pos_t avail) {
    const unsigned b = p[0];
    int n;
    int32_t cp, least;
    if (b < 0x80) return static_cast<int32_t>(b);
    if (b >= 0xC2 && b <= 0xDF) n = 2, cp = b & 0x1F, least = 0x80;
    else if (b >= 0xE0 && b <= 0xEF) n = 3, cp = b & 0x0F, least = 0x800;
    else if (b >= 0xF0 && b <= 0xF4) n = 4, cp = b & 0x07, least = 0x10000;
    else return -1;
    for (int i = 1; i < n; ++i) {
        if (i >= avail) return -2;
        if ((p[i] & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    return cp;
}

// Appends a field to row: two blanks unless it is first, the label and a
// blank (none without a label), and the value in a column of the given
// width, so that the fields stay in their places as the cursor moves.
void field(std::string& row, const char* label, const std::string& value, size_t width) {
    if (!row.empty()) row += "  ";
    if (*label) {
        row += label;
        row += ' ';
    }
    row += value;
    if (value.size() < width) row.append(width - value.size(), ' ');
}

// The beginning of a panel row that fits in width cells.  A value cut short
// would read as another value (0xAC as 0xA, a date without its time), so a
// row too wide ends after the last field that fits whole; fields stand two
// blanks apart, while a single blank may lie inside one.
std::string fit_fields(const std::string& row, int width) {
    std::string cut = fit_width(row, width);
    const std::string rest = row.substr(cut.size());
    if (rest.find_first_not_of(' ') == std::string::npos || rest.compare(0, 2, "  ") == 0) return cut;
    const size_t gap = cut.rfind("  ");
    cut.resize(gap == std::string::npos ? 0 : gap);
    return cut;
}

} // namespace

// The value of that kind at p, avail bytes readable there (big: in
// big-endian order); "" when it would read past them (or, for the time,
// when it is no plausible date).
std::string inspect_value(int kind, const uint8_t* p, pos_t avail, bool big) {
    if (avail < 1) return "";
    char buf[64];
    buf[0] = 0;
    if (kind == IN_UTF8) {
        const int32_t cp = utf8_at(p, avail);
        if (cp == -2) return "";
        if (cp == -1) return "invalid";
        std::snprintf(buf, sizeof buf, "U+%04" PRIX32, cp);
        std::string r = buf;
        // The character itself beside it where the terminal can show it.
        const bool shown =
            cp >= 0x20 && (cp <= 0x7E || (backend_unicode() && cp_width(static_cast<char32_t>(cp)) > 0));
        if (shown) {
            r += " '";
            utf8_append(r, static_cast<char32_t>(cp));
            r += '\'';
        }
        return r;
    }
    const int n = kind_width(kind);
    if (avail < n) return "";
    const uint64_t u = read_uint(p, n, big);
    switch (kind) {
    case IN_BIN:
        for (int i = 0; i < 8; ++i) buf[i] = (p[0] >> (7 - i)) & 1 ? '1' : '0';
        buf[8] = 0;
        break;
    case IN_U8: case IN_U16: case IN_U32: case IN_U64:
        std::snprintf(buf, sizeof buf, "%" PRIu64, u);
        break;
    case IN_I8: case IN_I16: case IN_I32: case IN_I64:
        std::snprintf(buf, sizeof buf, "%" PRId64, sign_extend(u, n));
        break;
    case IN_H8: case IN_H16: case IN_H32: case IN_H64:
        std::snprintf(buf, sizeof buf, "0x%0*" PRIX64, 2 * n, u);
        break;
    case IN_F32: {
        const uint32_t w = static_cast<uint32_t>(u);
        float f;
        std::memcpy(&f, &w, 4);
        std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(f));
        break;
    }
    case IN_F64: {
        double d;
        std::memcpy(&d, &u, 8);
        std::snprintf(buf, sizeof buf, "%.15g", d);
        break;
    }
    case IN_TIME: {
        const int64_t t = static_cast<int64_t>(u);
        if (t < TIME_FIRST || t > TIME_LAST) return "";
        const std::time_t tt = static_cast<std::time_t>(t);
        std::tm tm{};
        if (!gmtime_r(&tt, &tm)) return "";
        std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
        break;
    }
    default:
        break;
    }
    return buf;
}

// The panel's rows; with 75 columns of data rows (an 80-column terminal)
// every field fits.  The hex forms carry no label: "0x" says what they are.
std::string inspect_row(int i, const uint8_t* p, pos_t avail, bool big) {
    std::string r;
    auto v = [&](int kind) { return inspect_value(kind, p, avail, big); };
    switch (i) {
    case 0:
        r = big ? "big-endian   " : "little-endian";
        field(r, "bin", v(IN_BIN), 8);
        field(r, "u8", v(IN_U8), 3);
        field(r, "i8", v(IN_I8), 4);
        field(r, "", v(IN_H8), 4);
        break;
    case 1:
        field(r, "u16", v(IN_U16), 5);
        field(r, "i16", v(IN_I16), 6);
        field(r, "", v(IN_H16), 6);
        field(r, "utf8", v(IN_UTF8), 10);
        break;
    case 2:
        field(r, "u32", v(IN_U32), 10);
        field(r, "i32", v(IN_I32), 11);
        field(r, "", v(IN_H32), 10);
        field(r, "time", v(IN_TIME), 23);
        break;
    case 3:
        field(r, "u64", v(IN_U64), 20);
        field(r, "i64", v(IN_I64), 20);
        field(r, "", v(IN_H64), 18);
        break;
    case 4:
        field(r, "f32", v(IN_F32), 14);
        field(r, "f64", v(IN_F64), 22);
        break;
    default:
        break;
    }
    // Blank values leave blanks at the end of a row: the row ends with text.
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
}

// The panel's rows beside a window of rows (the data rows and the message
// line).  A window too small for it switches the option off, and a notice
// follows (inspect_notice).
int inspect_fit(int rows) {
    panel_rows = 0;
    if (!params[P_INSPECT].value) return 0;
    // rows holds the data rows and the message line.
    if (rows - 1 - INSPECT_ROWS < MIN_DATA_ROWS) {
        params[P_INSPECT].value = 0;
        off_notice = true;
        return 0;
    }
    panel_rows = INSPECT_ROWS;
    return panel_rows;
}

void inspect_notice() {
    if (!off_notice) return;
    off_notice = false;
    msg("Inspector off: the window is too small for it");
}

void inspect_draw() {
    if (panel_rows == 0) return;
    const int keep_col = wherex(), keep_row = wherey();
    const bool big = params[P_ENDIAN].text == "big";
    const pos_t avail = current >= 0 && current < filesize ? filesize - current : 0;
    uint8_t bytes[8] = {};
    const pos_t n = avail < 8 ? avail : 8;
    if (n > 0) std::memcpy(bytes, mem + current, static_cast<size_t>(n));
    // The last column stays free: a character there would wrap the cursor.
    // Widths are in cells: the character of the utf8 field may take more
    // bytes than cells.
    const int width = COLS > 1 ? COLS - 1 : 1;
    attrset(ATTR_NORMAL);
    for (int i = 0; i < panel_rows; ++i) {
        std::string r = fit_fields(inspect_row(i, bytes, n, big), width);
        r.append(static_cast<size_t>(width - text_width(r.c_str())), ' ');
        gotoxy(1, maxy + 1 + i);
        cputs(r.c_str());
    }
    gotoxy(keep_col, keep_row);
}

void inspect_reset() {
    panel_rows = 0;
    off_notice = false;
}

} // namespace mox
