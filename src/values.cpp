// values.cpp - VALUES: numbers written as the bytes a file stores them in,
// and the expressions of addresses.
//
// A typed value is a type, a colon and a number: u32:1700000000, i16:-2,
// f32:1.5, u16be:7.  The types are
//
//   u8 u16 u32 u64     unsigned integers of 1, 2, 4, 8 bytes
//   i8 i16 i32 i64     signed integers (two's complement)
//   f32 f64            IEEE floats of 4 and 8 bytes
//
// and le or be after one fixes the byte order; without it the option
// endian gives it, as it does for the data inspector.  An integer is decimal
// or 0x hex with an optional sign, and its value must lie in the type's
// range (i8:-0x80 is taken, i8:0x80 is not); a float is what strtod reads
// (1.5, -2e-3, 0x1p4, inf, nan) and must not pass the largest finite value.
// Anything after the number, or a number out of range, is refused with a
// message that names the word.  The hex patterns and replacements take such
// words among their bytes; the data-line commands take a type as their
// format, a number of the type per word of a line.
//
// An address expression is the sum of products of operands:
//
//   + -                lowest, left to right; a sign with nothing after it
//                      adds nothing, and one that begins the address counts
//                      from the reader's default (":+5", ":$-")
//   * /                higher; / divides and drops the remainder (toward 0)
//   - +                before an operand after * / ( or {: its sign
//   ( ... )            an expression
//   {TYPE ADDR}        the integer of that type stored at the address ADDR
//   numbers            decimal, or hex with a leading 0 or 0x (the reader's
//                      base 16 makes every bare number hex), 0n before a
//                      decimal one in either base; k m g (or K M G) after a
//                      number multiply it by 2^10, 2^20, 2^30
//   the reader's own   . ^ $ marks patterns, through its operand function
//
// Every step is held to -MAXPOS..MAXPOS, so no sum or product overflows and
// a position far past the end stays far past it.  The number an address
// begins with is an address as the address column shows it: the option
// offset comes off it (the whole address, and the one inside braces), not
// off a number after an operator or inside parentheses.  Where a command
// word may follow (the command line), a g after a number at the top level
// is the global command (":1g/pat/") unless + - or * follows it.
//
// The unit is pure: text to bytes and bytes to numbers, the buffer and the
// option values given by its callers (the byte order read from the option
// table); it shows its refusals with emsg and calls nothing else.
#include "mox.h"

#include <cerrno>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace mox {

namespace {

inline bool blank(int c) { return c == ' ' || c == '\t'; }
inline bool digit(int c) { return c >= '0' && c <= '9'; }
inline bool letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The widths of the type names, by their digits.
struct TypeName {
    const char* digits;
    int width;
};
constexpr TypeName widths[] = {{"8", 1}, {"16", 2}, {"32", 4}, {"64", 8}};

// The longest word a message names; a longer one is cut with "...".
constexpr size_t SHOWN_WORD = 28;

// A word of the user's as a message shows it: cut, and its control bytes
// and the message line's own marks (| @) as '?', so that it can neither
// move the cursor nor split the message into its terse and verbose forms.
std::string shown(const char* word, size_t len) {
    std::string s(word, len > SHOWN_WORD ? SHOWN_WORD : len);
    for (char& c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '|' || c == '@') c = '?';
    }
    if (len > SHOWN_WORD) s += "...";
    return s;
}

void refuse(const char* format, const std::string& word) {
    std::snprintf(string, sizeof string, format, word.c_str());
    emsg(string);
}

// The word "TYPE:NUMBER" of a type and a number, for the messages.
std::string typed_word(const ValueType& t, const char* num, size_t len) {
    return shown((std::string(t.name) + ":" + std::string(num, len)).c_str(), std::strlen(t.name) + 1 + len);
}

// Reads an integer of the typed notation: an optional sign, then decimal
// digits or 0x and hex digits, the whole of [p, end).  *neg and *mag are
// its sign and magnitude; *over when the magnitude passes 2^64 - 1.
bool read_integer(const char* p, const char* end, bool* neg, uint64_t* mag, bool* over) {
    *neg = false;
    *over = false;
    *mag = 0;
    if (p < end && (*p == '+' || *p == '-')) *neg = *p++ == '-';
    int base = 10;
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    if (p == end) return false;
    for (; p < end; ++p) {
        const int d = base == 16 ? hexval(static_cast<unsigned char>(*p)) : (digit(*p) ? *p - '0' : -1);
        if (d < 0) return false;
        if (*mag > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) *over = true;
        else *mag = *mag * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    return true;
}

// Stores the width low bytes of bits at out in the type's byte order.
void store(const ValueType& t, uint64_t bits, uint8_t* out) {
    const bool big = value_big(t);
    for (int i = 0; i < t.width; ++i) {
        const uint8_t b = static_cast<uint8_t>(bits >> (8 * i));
        out[big ? t.width - 1 - i : i] = b;
    }
}

// Bounds of a product or sum: held to -MAXPOS..MAXPOS.
int64_t held(int64_t v) { return v > MAXPOS ? MAXPOS : v < -MAXPOS ? -MAXPOS : v; }

int64_t times(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? -MAXPOS : MAXPOS;
    return held(r);
}

} // namespace

// ---------------------------------------------------------------------------
// Typed values
// ---------------------------------------------------------------------------

// The type the len characters at word name: u8 .. i64, f32, f64, each with
// le or be after it or not.  False when they name none.
bool value_type(const char* word, size_t len, ValueType* t) {
    if (len < 2 || len > 5) return false;
    const char kind = word[0];
    if (kind != 'u' && kind != 'i' && kind != 'f') return false;
    size_t n = 1;
    while (n < len && digit(word[n])) ++n;
    const std::string digits(word + 1, n - 1);
    int width = 0;
    for (const TypeName& w : widths)
        if (digits == w.digits) width = w.width;
    if (!width || (kind == 'f' && width < 4)) return false;
    int order = VO_OPTION;
    const std::string rest(word + n, len - n);
    if (rest == "le") order = VO_LITTLE;
    else if (rest == "be") order = VO_BIG;
    else if (!rest.empty()) return false;
    t->width = width;
    t->is_signed = kind == 'i';
    t->is_float = kind == 'f';
    t->order = order;
    std::memcpy(t->name, word, len);
    t->name[len] = 0;
    return true;
}

bool value_big(const ValueType& t) {
    if (t.order != VO_OPTION) return t.order == VO_BIG;
    return params[P_ENDIAN].text == "big";
}

// The bytes of the number of len characters at num in type t, into out:
// their number t.width, or -1 after "Bad value TYPE:NUM" (no number, or more
// after it) or "TYPE:NUM is out of range".
int value_number(const ValueType& t, const char* num, size_t len, uint8_t* out) {
    const char* end = num + len;
    if (t.is_float) {
        // strtod wants a terminated text; a float's text is short.
        char text[64];
        double d = 0;
        char* stop = nullptr;
        if (len > 0 && len < sizeof text && !blank(*num)) {
            std::memcpy(text, num, len);
            text[len] = 0;
            errno = 0;
            d = std::strtod(text, &stop);
        }
        if (!stop || stop != text + len) {
            refuse("Bad value %s", typed_word(t, num, len));
            return -1;
        }
        // Past the largest finite value (what rounds to infinity in the
        // type); an underflow rounds to a small number or zero.
        const bool over = (std::isinf(d) && errno == ERANGE) ||
                          (t.width == 4 && std::isfinite(d) && std::fabs(d) >= 0x1.ffffffp+127);
        if (over) {
            refuse("%s is out of range", typed_word(t, num, len));
            return -1;
        }
        uint64_t bits;
        if (t.width == 4) {
            const float f = static_cast<float>(d);
            uint32_t b;
            std::memcpy(&b, &f, 4);
            bits = b;
        } else {
            std::memcpy(&bits, &d, 8);
        }
        store(t, bits, out);
        return t.width;
    }
    bool neg, over;
    uint64_t mag;
    if (!read_integer(num, end, &neg, &mag, &over)) {
        refuse("Bad value %s", typed_word(t, num, len));
        return -1;
    }
    const int bits = 8 * t.width;
    // The largest magnitude of each sign the type holds.
    const uint64_t top = t.is_signed ? (uint64_t{1} << (bits - 1)) - 1
                                     : bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
    const uint64_t bottom = t.is_signed ? uint64_t{1} << (bits - 1) : 0;
    if (over || (neg ? mag > bottom : mag > top)) {
        refuse("%s is out of range", typed_word(t, num, len));
        return -1;
    }
    store(t, neg ? ~mag + 1 : mag, out);
    return t.width;
}

// A typed value's word (TYPE:...) begins at s: its type and a colon.  The
// length of the word (up to the next blank or the end), 0 when s begins
// none.
size_t typed_value_at(const char* s) {
    size_t n = 0;
    while (letter(s[n]) || digit(s[n])) ++n;
    ValueType t;
    if (s[n] != ':' || !value_type(s, n, &t)) return 0;
    while (s[n] && !blank(s[n])) ++n;
    return n;
}

// The bytes of the typed value of len characters at word into out (8 bytes
// of room): its width, or -1 after the message.
int typed_value(const char* word, size_t len, uint8_t* out) {
    const char* colon = static_cast<const char*>(std::memchr(word, ':', len));
    ValueType t;
    if (!colon || !value_type(word, static_cast<size_t>(colon - word), &t)) {
        refuse("Bad value %s", shown(word, len));
        return -1;
    }
    return value_number(t, colon + 1, len - static_cast<size_t>(colon + 1 - word), out);
}

// The t.width bytes at p read in the type's order: the integer's bits, a
// signed one sign-extended to 64 bits (floats: their bits).
uint64_t value_load(const ValueType& t, const uint8_t* p) {
    const bool big = value_big(t);
    uint64_t v = 0;
    for (int i = 0; i < t.width; ++i) v = (v << 8) | p[big ? i : t.width - 1 - i];
    const int bits = 8 * t.width;
    if (t.is_signed && bits < 64 && ((v >> (bits - 1)) & 1)) v |= ~uint64_t{0} << bits;
    return v;
}

// ---------------------------------------------------------------------------
// Address expressions
// ---------------------------------------------------------------------------

namespace {

const char* const nooperand = "Missing operand@in the address";
const char* const noparen = "Missing )";
const char* const nobrace = "Missing }";
const char* const divzero = "Division by zero";

// The suffixes of numbers.
int suffix_shift(int c) {
    switch (c) {
    case 'k': case 'K': return 10;
    case 'm': case 'M': return 20;
    case 'g': case 'G': return 30;
    default: return 0;
    }
}

// One reading of an expression.  Each part returns ADDR_NONE when nothing
// of its kind stands at s (s unchanged), ADDR_READ with the value, or
// ADDR_FAILED after the message (s where the failure was found).
struct Reader {
    const AddrSyntax& syn;
    const char* s;
    int depth = 0;            // parentheses and braces open around s

    void blanks() {
        while (blank(*s)) ++s;
    }

    // A number in the reader's base with its suffix; begins: the offset
    // comes off it.
    int64_t number(bool begins) {
        int base = syn.base;
        if (s[0] == '0' && (s[1] == 'n' || s[1] == 'N') && digit(s[2])) {
            base = 10;
            s += 2;
        } else if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
            base = 16;
            s += 2;
        } else if (base == 10 && s[0] == '0') {
            base = 16;            // a leading 0: hex
            ++s;
        }
        int64_t v = 0;
        for (;;) {
            const int c = static_cast<unsigned char>(*s);
            const int d = base == 16 ? hexval(c) : digit(c) ? c - '0' : -1;
            if (d < 0) break;
            v = v > (MAXPOS - d) / base ? MAXPOS : v * base + d;
            ++s;
        }
        const int shift = suffix_shift(static_cast<unsigned char>(*s));
        if (shift && is_suffix()) {
            ++s;
            v = times(v, int64_t{1} << shift);
        }
        return begins ? held(v - syn.offset) : v;
    }

    // Whether the letter at s is a number's suffix: no letter or digit
    // follows it; and where a command may follow, a g at the top level
    // only before + - or *, else it is the global command.
    bool is_suffix() const {
        const int next = static_cast<unsigned char>(s[1]);
        if (letter(next) || digit(next) || next == '_') return false;
        if (*s == 'g' && syn.command_follows && depth == 0) return next == '+' || next == '-' || next == '*';
        return true;
    }

    // {TYPE ADDR}: s is past the brace.
    AddrResult read_value(int64_t* v) {
        blanks();
        const char* word = s;
        if (letter(*s))
            while (letter(*s) || digit(*s)) ++s;
        ValueType t;
        const size_t len = static_cast<size_t>(s - word);
        if (!value_type(word, len, &t)) {
            refuse(len ? "Bad type %s" : "Bad type@- a value type is missing", shown(word, len ? len : 1));
            return ADDR_FAILED;
        }
        if (t.is_float) {
            refuse("Bad type %s@- an address is an integer", shown(word, len));
            return ADDR_FAILED;
        }
        int64_t at = 0;
        const AddrResult r = address(0, true, &at);
        if (r == ADDR_FAILED) return r;
        if (r == ADDR_NONE) {
            emsg(nooperand);
            return ADDR_FAILED;
        }
        if (*s != '}') {
            emsg(nobrace);
            return ADDR_FAILED;
        }
        ++s;
        if (at < 0 || at > syn.size - t.width) {
            const int64_t where = at + syn.offset;
            std::snprintf(string, sizeof string, "%s@(%s at %s0x%" PRIX64 ")",
                          at < 0 ? "Read before the start" : "Read past the end", t.name, where < 0 ? "-" : "",
                          static_cast<uint64_t>(where < 0 ? -where : where));
            emsg(string);
            return ADDR_FAILED;
        }
        const uint64_t bits = value_load(t, syn.bytes + at);
        if (t.is_signed) *v = held(static_cast<int64_t>(bits));
        else *v = bits > static_cast<uint64_t>(MAXPOS) ? MAXPOS : static_cast<int64_t>(bits);
        return ADDR_READ;
    }

    // An operand: a number, ( ), { }, or the reader's own.
    AddrResult operand(bool begins, int64_t* v) {
        blanks();
        const int c = static_cast<unsigned char>(*s);
        if (syn.base == 16 ? hexval(c) >= 0 : digit(c)) {
            *v = number(begins);
            return ADDR_READ;
        }
        if (c == '(' || c == '{') {
            ++s;
            ++depth;
            AddrResult r;
            if (c == '{') {
                r = read_value(v);
            } else {
                r = address(0, false, v);
                if (r == ADDR_NONE) {
                    emsg(nooperand);
                    r = ADDR_FAILED;
                } else if (r == ADDR_READ && *s != ')') {
                    emsg(noparen);
                    r = ADDR_FAILED;
                } else if (r == ADDR_READ) {
                    ++s;
                }
            }
            --depth;
            return r;
        }
        if (!syn.operand) return ADDR_NONE;
        const int r = syn.operand(&s, v);
        return r > 0 ? ADDR_READ : r < 0 ? ADDR_FAILED : ADDR_NONE;
    }

    // An operand with the signs before it (after * / only: at the level of
    // a sum a sign is the sum's).
    AddrResult signed_operand(int64_t* v) {
        blanks();
        if (*s == '-' || *s == '+') {
            const bool minus = *s++ == '-';
            const AddrResult r = signed_operand(v);
            if (r == ADDR_NONE) {
                emsg(nooperand);
                return ADDR_FAILED;
            }
            if (minus) *v = -*v;
            return r;
        }
        return operand(false, v);
    }

    // A product: operands joined by * and /.
    AddrResult product(bool begins, int64_t* v) {
        AddrResult r = operand(begins, v);
        if (r != ADDR_READ) return r;
        for (;;) {
            const char* before = s;
            blanks();
            const int op = static_cast<unsigned char>(*s);
            if (op != '*' && op != '/') {
                s = before;
                return ADDR_READ;
            }
            ++s;
            int64_t w = 0;
            r = signed_operand(&w);
            if (r == ADDR_NONE) {
                emsg(nooperand);
                return ADDR_FAILED;
            }
            if (r == ADDR_FAILED) return r;
            if (op == '*') {
                *v = times(*v, w);
            } else if (w == 0) {
                emsg(divzero);
                return ADDR_FAILED;
            } else {
                *v /= w;
            }
        }
    }

    // An address: products joined by + and -, a sign first counting from
    // def.  is_address: a number it begins with has the offset taken off.
    AddrResult address(int64_t def, bool is_address, int64_t* v) {
        blanks();
        bool read = false;
        *v = def;
        if (*s != '+' && *s != '-') {
            const AddrResult r = product(is_address, v);
            if (r == ADDR_FAILED) return r;
            read = r == ADDR_READ;
        }
        for (;;) {
            blanks();
            if (*s != '+' && *s != '-') break;
            const bool minus = *s++ == '-';
            read = true;
            int64_t w = 0;
            const AddrResult r = product(false, &w);
            if (r == ADDR_FAILED) return r;
            if (r == ADDR_READ) *v = held(minus ? *v - w : *v + w);
        }
        blanks();
        return read ? ADDR_READ : ADDR_NONE;
    }
};

} // namespace

// Reads an address expression at *text (see the top of the file), def
// standing before a leading sign.  ADDR_NONE: none there, *text and *value
// untouched; else *text past what was read (the blanks after it too) and,
// when ADDR_READ, *value its position.
AddrResult addr_expr(const char** text, const AddrSyntax& syn, int64_t def, int64_t* value) {
    Reader r{syn, *text};
    int64_t v = def;
    const AddrResult res = r.address(def, true, &v);
    if (res == ADDR_NONE) return res;
    *text = r.s;
    if (res == ADDR_READ) *value = v;
    return res;
}

} // namespace mox
