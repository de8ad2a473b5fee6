// clip.cpp - CLIP: copy a range as text to the terminal's clipboard.
//
// `:copy FORMAT` turns the bytes of its range into a text (hex pairs, a C
// array, a Python bytes literal, base64, or the bytes themselves), hands
// that text to the terminal in the OSC 52 sequence, which a terminal that
// takes it puts on the system clipboard, and puts the raw bytes into the
// yank buffer as `y` would.  The formats are pure functions of the bytes,
// listed in one table, so that the tests and the manual walk the same rows.
//
// The text travels base64-encoded inside one escape sequence
// (ESC ] 52 ; c ; BASE64 BEL), and terminals cap its length: a text over
// CLIP_MAX_TEXT is refused before anything is yanked or sent, so that the
// command either does all of its work or none.  The sequence reaches the
// terminal through backend_clipboard, outside the emulated console's grid;
// COMM's command table calls copy_command.
#include "mox.h"

#include <cstring>

namespace mox {

namespace {

constexpr char HEX[] = "0123456789ABCDEF";
constexpr size_t HEX_PER_LINE = 16;  // pairs on a line of the hex format
constexpr size_t C_PER_LINE = 12;    // elements on a line of the C array

void put_hex(std::string& out, uint8_t b) {
    out.push_back(HEX[b >> 4]);
    out.push_back(HEX[b & 15]);
}

// Pairs separated by blanks, sixteen to a line, lines ended by a line feed
// (none after the last).
std::string text_hex(const uint8_t* p, size_t n) {
    std::string out;
    out.reserve(n * 3);
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) out.push_back(i % HEX_PER_LINE == 0 ? '\n' : ' ');
        put_hex(out, p[i]);
    }
    return out;
}

// Pairs with nothing between them, one line however long.
std::string text_plain(const uint8_t* p, size_t n) {
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) put_hex(out, p[i]);
    return out;
}

// A C declaration ready to paste into a source file: its length in the
// brackets, twelve elements to a line indented by four blanks.
std::string text_c(const uint8_t* p, size_t n) {
    std::string out = "unsigned char data[" + std::to_string(n) + "] = {";
    out.reserve(out.size() + n * 6 + 8);
    for (size_t i = 0; i < n; ++i) {
        out += i % C_PER_LINE == 0 ? (i ? ",\n    " : "\n    ") : ", ";
        out += "0x";
        put_hex(out, p[i]);
    }
    out += "\n};";
    return out;
}

// A Python bytes literal in single quotes: printable ASCII as itself
// (backslash and quote escaped), tab, line feed and carriage return as
// \t \n \r, every other byte as \xHH.  One line however long.
std::string text_python(const uint8_t* p, size_t n) {
    std::string out = "b'";
    out.reserve(n + 3);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = p[i];
        if (b == '\\' || b == '\'') {
            out.push_back('\\');
            out.push_back(static_cast<char>(b));
        } else if (b == '\t') {
            out += "\\t";
        } else if (b == '\n') {
            out += "\\n";
        } else if (b == '\r') {
            out += "\\r";
        } else if (b >= 0x20 && b < 0x7F) {
            out.push_back(static_cast<char>(b));
        } else {
            out += "\\x";
            put_hex(out, b);
        }
    }
    out.push_back('\'');
    return out;
}

std::string text_base64(const uint8_t* p, size_t n) { return base64(p, n); }

// The bytes themselves, whatever they are.
std::string text_raw(const uint8_t* p, size_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
}

struct Format {
    const char* name;
    std::string (*make)(const uint8_t* p, size_t n);
};

// The formats by the word that names them, in the order the manual lists them.
constexpr Format formats[] = {
    {"hex", text_hex},       {"plain", text_plain},   {"c", text_c},
    {"python", text_python}, {"base64", text_base64}, {"text", text_raw},
};
constexpr int n_formats = static_cast<int>(sizeof formats / sizeof formats[0]);

constexpr const char* no_format = "Copy as what?@(hex plain c python base64 text)";
constexpr const char* bad_format = "Unknown format@'%.20s'";  // the word cut to fit the line
constexpr const char* too_large = "Too large@for the clipboard (over 768 KiB)";

} // namespace

std::string base64(const uint8_t* p, size_t n) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((n + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = uint32_t{p[i]} << 16 | uint32_t{p[i + 1]} << 8 | p[i + 2];
        out.push_back(digits[v >> 18]);
        out.push_back(digits[(v >> 12) & 63]);
        out.push_back(digits[(v >> 6) & 63]);
        out.push_back(digits[v & 63]);
    }
    if (i < n) {
        const uint32_t v = uint32_t{p[i]} << 16 | (i + 1 < n ? uint32_t{p[i + 1]} << 8 : 0);
        out.push_back(digits[v >> 18]);
        out.push_back(digits[(v >> 12) & 63]);
        out.push_back(i + 1 < n ? digits[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// The format a word names, as the index clip_text takes; -1 for none.
int clip_format(const char* word) {
    for (int i = 0; i < n_formats; ++i)
        if (word && std::strcmp(formats[i].name, word) == 0) return i;
    return -1;
}

const char* clip_format_name(int i) { return i >= 0 && i < n_formats ? formats[i].name : nullptr; }

std::string clip_text(int format, const uint8_t* p, size_t n) {
    return format >= 0 && format < n_formats ? formats[format].make(p, n) : std::string();
}

std::string osc52(const std::string& text) {
    return "\033]52;c;" + base64(reinterpret_cast<const uint8_t*>(text.data()), text.size()) + "\a";
}

// (A selection is the default through the command line: its ':' offers the
// selection's range, '<,'>, already typed.)
void copy_default(pos_t* from, pos_t* n) {
    *from = current;
    *n = 1;
}

// copy: the n bytes from `from` as the format word names to the clipboard
// and to the yank buffer; a refusal shows its message and changes nothing.
// The checks come first, each refusing the whole command: the format word,
// bytes to copy, the size of the text.  Only then are the bytes yanked (which
// may still be refused for want of memory, with its message) and the text
// sent.
void copy_command(const char* word, pos_t from, pos_t n) {
    const int format = clip_format(word);
    if (!word) {
        emsg(no_format);
        return;
    }
    if (format < 0) {
        std::snprintf(string, sizeof string, bad_format, word);
        emsg(string);
        return;
    }
    if (maxpos == 0 || n < 1) {
        emsg(nobytes);
        return;
    }
    if (from < 0 || from + n > maxpos) {
        bell();
        return;
    }
    // Every format's text has at least as many bytes as the range: a range
    // past the limit is refused before its text is made.
    if (n > CLIP_MAX_TEXT) {
        emsg(too_large);
        return;
    }
    const std::string text = clip_text(format, mem + from, static_cast<size_t>(n));
    if (static_cast<int64_t>(text.size()) > CLIP_MAX_TEXT) {
        emsg(too_large);
        return;
    }
    if (!yank_range(from, n)) return;
    const char* bytes = n == 1 ? "byte" : "bytes";
    if (backend_clipboard(osc52(text)))
        std::snprintf(string, sizeof string, "%lld %s copied as %s", static_cast<long long>(n), bytes,
                      formats[format].name);
    else
        std::snprintf(string, sizeof string, "%lld %s yanked, not copied@(no terminal)",
                      static_cast<long long>(n), bytes);
    msg(string);
}

} // namespace mox
