// test_model.cpp - the buffer against a naive model.
//
// Seeded random sequences of the change commands are typed into the editor
// (keys on the memory console, memmove on) and applied to a plain byte
// vector by a model written from what each command is documented to do:
// the visual-mode changes (insert, append, replace and replace-one input
// with counts, Tab, Backspace and stray keys; x X p P o ~ D; the y, d and c
// operators; '.'), the command-line changes (insert, append and change with
// data lines in all five notations, delete, put, overwrite, yank), the bit
// operations over ranges, substitutions (text and hex, with and without g
// and c) and undo, once and twice.  After every step the bytes, the size,
// the cursor, the area, the yank buffer, the modified state, whether there
// is anything to undo and the repeat record are compared, and ^G must show
// the same cursor and size (which also proves the editor is back in its
// key loop).
//
// MOX_MODEL_SEED runs one sequence with that seed, MOX_MODEL_STEPS sets the
// number of steps of each sequence, MOX_MODEL_RUNS the number of sequences
// of each test, MOX_MODEL_TRACE=1 prints every step.  A failure prints the
// seed and the last steps taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Keys = std::vector<int>;

constexpr int ESC = 27, TAB = 9, BS = 8, CR = 13;
constexpr size_t REC_ROOM = 1023;  // characters the repeat record holds

// ---------------------------------------------------------------------------
// Random numbers
// ---------------------------------------------------------------------------

struct Rng {
    std::mt19937 g;
    explicit Rng(uint32_t seed) : g(seed) {}
    int64_t in(int64_t lo, int64_t hi) {  // lo..hi inclusive
        if (hi <= lo) return lo;
        return std::uniform_int_distribution<int64_t>(lo, hi)(g);
    }
    bool chance(int percent) { return in(1, 100) <= percent; }
    template <typename T>
    const T& pick(const std::vector<T>& v) { return v[static_cast<size_t>(in(0, static_cast<int64_t>(v.size()) - 1))]; }
};

int hexval(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int hexdigit(Rng& r) {
    static const char d[] = "0123456789abcdefABCDEF";
    return d[r.in(0, 21)];
}

std::string hex2(int v, Rng& r) {
    char buf[8];
    std::snprintf(buf, sizeof buf, r.chance(50) ? "%02X" : "%02x", v);
    return buf;
}

// ---------------------------------------------------------------------------
// The model
// ---------------------------------------------------------------------------

// What undo does with the record: exchange the bytes (overwrite, case),
// exchange the sizes (truncate, append), or remove and re-insert.
enum UndoKind { U_OVER, U_TRUNC, U_APPEND, U_INSDEL };

// One change of a command, kept as the whole states before and after it.
struct Part {
    UndoKind kind = U_OVER;
    int64_t start = 0;
    Bytes before, after;
};

// The undo history, a line of commands (each its changes in order: s and c
// delete, then insert), with its own list of states.  u toggles the command
// the last move touched; U goes back one, Ctrl-R forward one.
struct History {
    std::vector<std::vector<Part>> line;
    size_t applied = 0;       // commands [0, applied) are in the bytes
    bool back = false;        // the last move went back: u goes forward
    int64_t saved = -1;       // applied at the last :w; -1 none in the line
    size_t levels = 1000;     // undolevels
    std::vector<Part> open;   // the changes of the command being modelled
};

// The command the repeat record holds, enough to run it again.
enum RecType { R_NONE, R_SIMPLE, R_INPUT, R_OP };
struct Record {
    RecType type = R_NONE;   // R_NONE: empty, '.' rings the bell
    bool complete = false;   // a replay reads no keys beyond the record
    int key = 0;             // the command key (the operator for R_OP)
    int32_t count = 1;
    int32_t mcount = -1;     // the motion's own count (-1: none typed)
    int motion = 0;
    int fbyte = -1;          // the byte of an f t F T motion
    Keys keys;               // recorded input keys and the closing Escape
    std::string text() const {
        if (type == R_NONE) return "";
        std::string s = std::to_string(count) + static_cast<char>(key);
        if (type == R_OP) {
            if (mcount >= 0) s += std::to_string(mcount);
            s += static_cast<char>(motion);
            if (fbyte >= 0) s += static_cast<char>(fbyte);
        }
        for (int k : keys) s += static_cast<char>(k);
        return s;
    }
};

// The last substitution: a pattern of bytes (-1 matches any byte).
struct Subst {
    bool have = false;
    bool hex = false;
    int dir = 0;
    std::vector<int> pat;
    Bytes repl;
};

struct Model {
    Bytes b;
    int64_t cur = 0;
    int loc = 0;
    Bytes yank;
    bool modified = false;
    History hist;
    Record rec;
    Subst sub;
    int64_t size() const { return static_cast<int64_t>(b.size()); }
    int64_t last() const { return b.empty() ? 0 : size() - 1; }
};

// Records a change about to be made: undo will bring back the bytes as they
// are now.
void record_change(Model& s, UndoKind kind, int64_t start) {
    s.hist.open.push_back(Part{kind, start, s.b, {}});
    s.modified = true;
}

// The command's changes become the newest step of the line; the steps
// ahead go, and the oldest beyond undolevels.
void commit(Model& s) {
    History& h = s.hist;
    if (h.open.empty()) return;
    for (size_t i = 0; i < h.open.size(); ++i) h.open[i].after = i + 1 < h.open.size() ? h.open[i + 1].before : s.b;
    h.line.resize(h.applied);
    if (h.saved > static_cast<int64_t>(h.applied)) h.saved = -1;
    h.line.push_back(std::move(h.open));
    h.open.clear();
    while (h.line.size() > h.levels) {
        h.line.erase(h.line.begin());
        h.saved = h.saved > 0 ? h.saved - 1 : -1;
    }
    h.applied = h.line.size();
    h.back = false;
}

// One change toggled into `now` from `other`, the cursor where undo puts it.
void toggle_part(Model& s, const Part& p, bool back) {
    const Bytes& now = back ? p.before : p.after;
    const Bytes& other = back ? p.after : p.before;
    s.b = now;
    switch (p.kind) {
    case U_OVER:
    case U_INSDEL:
        s.cur = p.start;
        break;
    case U_APPEND:
        s.cur = s.last();
        break;
    case U_TRUNC:
        s.cur = s.last();
        // Cutting the file off again: one more step back onto the byte
        // before the new last one.
        if (s.size() < static_cast<int64_t>(other.size()) && s.cur > 0) --s.cur;
        break;
    }
}

void model_back(Model& s) {
    History& h = s.hist;
    if (h.applied == 0) return;  // "Already at oldest change" / "Nothing to undo"
    const auto& step = h.line[h.applied - 1];
    for (size_t i = step.size(); i-- > 0;) toggle_part(s, step[i], true);
    --h.applied;
    h.back = true;
    s.modified = static_cast<int64_t>(h.applied) != h.saved;
}

void model_forward(Model& s) {
    History& h = s.hist;
    if (h.applied >= h.line.size()) return;  // "Already at newest change"
    for (const Part& p : h.line[h.applied]) toggle_part(s, p, false);
    ++h.applied;
    h.back = false;
    s.modified = static_cast<int64_t>(h.applied) != h.saved;
}

void model_undo(Model& s) {
    if (s.hist.back)
        model_forward(s);
    else
        model_back(s);
}

// The primitives every command uses.

bool m_delete(Model& s, int64_t n, int64_t pos) {
    if (n < 1 || pos < 0 || pos + n > s.size()) return false;
    record_change(s, U_INSDEL, pos);
    s.yank.assign(s.b.begin() + pos, s.b.begin() + pos + n);
    s.b.erase(s.b.begin() + pos, s.b.begin() + pos + n);
    s.cur = (pos == s.size() && pos != 0) ? pos - 1 : pos;
    return true;
}

// The bytes before pos; a pos past the end has no bytes right before it.
bool m_back(Model& s, int64_t n, int64_t pos) {
    if (n < 1 || pos - n < 0 || pos > s.size()) return false;
    record_change(s, U_INSDEL, pos - n);
    s.yank.assign(s.b.begin() + (pos - n), s.b.begin() + pos);
    s.b.erase(s.b.begin() + (pos - n), s.b.begin() + pos);
    s.cur = pos - n;
    return true;
}

void m_over(Model& s, int64_t pos, const Bytes& src) {
    int64_t n = static_cast<int64_t>(src.size());
    if (n < 1) return;  // "No bytes in the buffer"
    if (pos < 0 || pos + n > s.size()) return;
    record_change(s, U_OVER, pos);
    std::copy(src.begin(), src.end(), s.b.begin() + pos);
    s.cur = pos + n - 1;
}

void m_put(Model& s, int64_t pos, const Bytes& src) {
    int64_t n = static_cast<int64_t>(src.size());
    if (n < 1) return;
    if (pos >= s.size() || pos < -1) return;
    record_change(s, U_INSDEL, pos + 1);
    s.b.insert(s.b.begin() + (pos + 1), src.begin(), src.end());
    s.cur = pos + n;
}

void m_appendbytes(Model& s, const Bytes& src) {
    record_change(s, U_APPEND, s.size() - 1);
    s.b.insert(s.b.end(), src.begin(), src.end());
    s.cur = s.size() - 1;
}

void m_tilde(Model& s, int64_t count) {
    if (s.b.empty()) return;
    if (s.cur + count > s.size()) return;
    record_change(s, U_OVER, s.cur);
    for (int64_t i = 0; i < count; ++i) {
        uint8_t& c = s.b[static_cast<size_t>(s.cur + i)];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<uint8_t>(c - 'A' + 'a');
        else if (c >= 'a' && c <= 'z')
            c = static_cast<uint8_t>(c - 'a' + 'A');
    }
    s.cur += count;
}

// D: nothing to cut with no byte under the cursor.
void m_trunc(Model& s) {
    if (s.cur >= s.size()) return;
    record_change(s, U_TRUNC, s.cur);
    s.b.resize(static_cast<size_t>(s.cur));
    s.cur = s.cur > 0 ? s.cur - 1 : 0;
}

// Input mode: kind i a A R r with count c, reading keys (which end with an
// Escape).  The cursor is on the byte where input starts.
struct InputOutcome {
    bool started = false;
    size_t consumed = 0;     // keys read by input mode
    Keys recorded;           // the keys that go into the repeat record
};

InputOutcome sim_input(Model& s, int kind, int32_t count, const Keys& keys) {
    InputOutcome o;
    if (s.b.empty() && kind == 'i') kind = 'A';
    const bool ins = kind == 'i' || kind == 'a', app = kind == 'A', grows = ins || app;
    if (kind != 'a' && !app && s.cur >= s.size()) return o;
    const int64_t c = count < 1 ? 1 : count;
    if (kind == 'r' && s.cur + c > s.size()) return o;
    o.started = true;
    Bytes before = s.b;
    s.modified = true;
    const int64_t start = s.cur;
    int64_t current = s.cur, curpos = s.cur - 1;
    Bytes undo;  // the bytes stored (growing kinds) or overwritten (replace)
    bool half = false;
    size_t i = 0;
    auto next = [&]() { return i < keys.size() ? keys[i++] : ESC; };
    for (;;) {
        int k = next();
        if (k == ESC) break;
        if ((k & 0xFF) == 0) continue;  // no character code: bell, not recorded
        int ch = k & 0xFF;
        // Replace past the last byte: a byte key rings, unrecorded, until Escape.
        if (kind == 'R' && current >= s.size() && ch != TAB && ch != BS) continue;
        o.recorded.push_back(ch);
        if (ch == TAB) {
            s.loc ^= 1;
            continue;
        }
        if (ch == BS) {
            if (undo.empty()) continue;
            uint8_t old = undo.back();
            undo.pop_back();
            --current;
            curpos = current - 1;
            if (grows)
                s.b.erase(s.b.begin() + current);
            else
                s.b[static_cast<size_t>(current)] = old;
            continue;
        }
        int value;
        if (s.loc == 0) {
            int hi = hexval(ch);
            if (hi < 0) continue;
            int lo = -1;
            for (;;) {
                int d = next() & 0xFF;
                if (d == ESC) {
                    half = true;
                    break;
                }
                lo = hexval(d);
                if (lo >= 0) {
                    o.recorded.push_back(d);
                    break;
                }
            }
            if (half) break;
            value = hi * 16 + lo;
        } else {
            if (ch < 32 || ch > 126) continue;
            value = ch;
        }
        curpos = current;
        ++current;
        if (grows) {
            s.b.insert(s.b.begin() + curpos, static_cast<uint8_t>(value));
            undo.push_back(static_cast<uint8_t>(value));
        } else {
            undo.push_back(s.b[static_cast<size_t>(curpos)]);
            s.b[static_cast<size_t>(curpos)] = static_cast<uint8_t>(value);
        }
        if (kind == 'r') break;
    }
    o.consumed = i;
    int64_t e = static_cast<int64_t>(undo.size());
    if (!half && c >= 2 && e > 0) {
        if (grows) {
            Bytes typed(s.b.begin() + (curpos + 1 - e), s.b.begin() + (curpos + 1));
            for (int64_t k = 1; k < c; ++k) {
                s.b.insert(s.b.begin() + (curpos + 1), typed.begin(), typed.end());
                curpos += e;
            }
            e *= c;
            current = curpos + 1;
        } else if (kind == 'R') {
            if (current + (c - 1) * e <= s.size()) {
                Bytes typed(s.b.begin() + (curpos + 1 - e), s.b.begin() + (curpos + 1));
                for (int64_t k = 1; k < c; ++k) {
                    std::copy(typed.begin(), typed.end(), s.b.begin() + (curpos + 1));
                    curpos += e;
                }
                e *= c;
                current = curpos + 1;
            }
        } else {
            uint8_t value = s.b[static_cast<size_t>(curpos)];
            for (int64_t k = 1; k < c; ++k) s.b[static_cast<size_t>(++curpos)] = value;
            e = c;
            current = curpos + 1;
        }
    }
    s.cur = current > 0 ? current - 1 : 0;
    // Nothing entered (or all taken back by Backspace) is no change.
    if (e > 0) s.hist.open.push_back(Part{app ? U_APPEND : grows ? U_INSDEL : U_OVER, start, std::move(before), {}});
    return o;
}

// The repeat record after input: the caller's part, the recorded keys and
// an Escape; one that does not fit in the record is dropped.
void record_input(Model& s, Record r, const InputOutcome& o) {
    r.complete = o.started;
    if (o.started) {
        r.keys = o.recorded;
        r.keys.push_back(ESC);
    } else {
        r.keys.clear();
    }
    s.rec = r;
    if (s.rec.text().size() > REC_ROOM) s.rec = Record{};
}

// The visual-mode commands that take no typed bytes: x X p P o ~ D.
void m_simple(Model& s, int key, int32_t c) {
    if (key == 'P' && s.yank.empty()) return;  // "No bytes", no record
    Record r;
    r.type = R_SIMPLE;
    r.complete = true;
    r.key = key;
    r.count = c;
    s.rec = r;
    switch (key) {
    case 'x': m_delete(s, c, s.cur); break;
    case 'X': m_back(s, c, s.cur); break;
    case 'p': m_put(s, s.cur, s.yank); break;
    case 'P': m_appendbytes(s, s.yank); break;
    case 'o': m_over(s, s.cur, s.yank); break;
    case '~': m_tilde(s, c); break;
    case 'D': m_trunc(s); break;
    }
}

// After s or c has deleted: insert input where the bytes were, appending
// when they were the last ones.
InputOutcome insert_at(Model& s, int64_t start, const Keys& keys) {
    s.cur = start;
    return sim_input(s, start == s.size() && s.size() > 0 ? 'a' : 'i', 1, keys);
}

// The commands that start input mode: i a I A R r s.
InputOutcome m_input(Model& s, int key, int32_t c, const Keys& keys) {
    InputOutcome none;
    Record r;
    r.type = R_INPUT;
    r.key = key;
    r.count = c;
    switch (key) {
    case 'a':
        if (s.cur >= s.size()) return none;  // bell, no record
        s.cur += 1;
        break;
    case 'I':
        s.cur = 0;
        break;
    case 'A':
        s.cur = s.size();
        break;
    case 'R':
    case 'r':
        if (s.b.empty()) return none;
        break;
    case 's':
        s.rec = r;
        s.rec.complete = false;
        if (!m_delete(s, c, s.cur)) return none;
        {
            int64_t at = s.hist.open.back().start;
            InputOutcome o = insert_at(s, at, keys);
            record_input(s, r, o);
            return o;
        }
    default:
        break;
    }
    InputOutcome o = sim_input(s, key == 'I' ? 'i' : key, c, keys);
    record_input(s, r, o);
    return o;
}

// The find of an operator's motion: the position q, or -1 when not found.
int64_t m_find(Model& s, int motion, int32_t mcount, int fb) {
    const bool forward = motion == 'f' || motion == 't';
    const int64_t reps = mcount >= 2 ? mcount : 1;
    int64_t p = s.cur;
    for (int64_t k = 0; k < reps; ++k) {
        for (;;) {
            if (forward) {
                if (++p >= s.size()) return -1;
            } else {
                if (--p < 0) return -1;
                if (p >= s.size()) continue;
            }
            if (s.b[static_cast<size_t>(p)] == fb) break;
        }
    }
    s.loc = 1;  // a find always leaves the cursor in the text area
    if (motion == 't') --p;
    if (motion == 'T') ++p;
    return p;
}

// The operators y d c with a motion: space, f t F T (with the byte) or $.
InputOutcome m_op(Model& s, int op, int32_t c, int32_t mcount, int motion, int fb, const Keys& keys) {
    Record r;
    r.type = R_OP;
    r.complete = true;
    r.key = op;
    r.count = c;
    r.mcount = mcount;
    r.motion = motion;
    r.fbyte = (motion == 'f' || motion == 't' || motion == 'F' || motion == 'T') ? fb : -1;
    s.rec = r;
    const int64_t at = s.cur;
    int64_t n = 0;
    switch (motion) {
    case ' ':
        n = c;
        break;
    case 'f':
    case 't':
    case 'F':
    case 'T': {
        int64_t q = m_find(s, motion, mcount, fb);
        if (q >= 0) n = (motion == 'f' || motion == 't') ? q + 1 - s.cur : q - s.cur;
        break;
    }
    case '$':
        if (op == 'y')
            n = s.cur < s.size() ? s.size() - s.cur : 0;
        else
            m_trunc(s);
        break;
    }
    InputOutcome o;
    if (op == 'y') {
        bool inside = n > 0 ? s.cur + n <= s.size() : (n < 0 && s.cur <= s.size() && s.cur + n >= 0);
        if (n != 0 && inside) {
            int64_t from = n > 0 ? s.cur : s.cur + n;
            s.yank.assign(s.b.begin() + from, s.b.begin() + from + (n > 0 ? n : -n));
        }
        return o;
    }
    int64_t start = at;
    if (n > 0) {
        m_delete(s, n, start);
    } else if (n < 0) {
        if (m_back(s, -n, start)) start += n;
    }
    if (op == 'd') return o;
    o = insert_at(s, start, keys);
    record_input(s, r, o);
    return o;
}

// ---------------------------------------------------------------------------
// Command lines
// ---------------------------------------------------------------------------

// One address as typed, and the position it names.
std::string gen_addr(const Model& s, Rng& r, int64_t& pos) {
    std::string t;
    switch (r.in(0, 6)) {
    case 0:
    case 1: {
        int64_t v = r.in(1, s.size() + 2);
        t = std::to_string(v);
        pos = v;
        break;
    }
    case 2: {
        int64_t v = r.in(0, s.size() + 1);
        char buf[32];
        std::snprintf(buf, sizeof buf, r.chance(50) ? "0x%lX" : "0%lx", static_cast<long>(v));
        t = buf;
        pos = v;
        break;
    }
    case 3:
        t = ".";
        pos = s.cur;
        break;
    case 4:
        t = "$";
        pos = s.size() - 1;
        break;
    case 5:
        t = "^";
        pos = 0;
        break;
    default:
        t = "0";
        pos = 0;
        break;
    }
    while (r.chance(25)) {
        int64_t k = r.in(1, 20);
        bool plus = r.chance(50);
        t += r.chance(30) ? " " : "";
        t += plus ? "+" : "-";
        t += r.chance(30) ? " " : "";
        if (r.chance(20)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "0%lx", static_cast<long>(k));
            t += buf;
        } else {
            t += std::to_string(k);
        }
        pos += plus ? k : -k;
    }
    return t;
}

struct Range {
    std::string text;
    int flag = 0;
    int64_t start = 0, end = 0;
    bool ok = true;
};

Range gen_range(const Model& s, Rng& r, int form = -1) {
    Range g;
    g.start = 0;
    g.end = s.size() - 1;
    if (form < 0) form = static_cast<int>(r.in(0, 9));
    int64_t a = 0, b = 0;
    switch (form) {
    case 0:
    case 1:
    case 2:
        break;  // none: the whole buffer
    case 3:
        g.text = "%";
        g.flag = 2;
        break;
    case 4:
    case 5:
        g.text = gen_addr(s, r, a);
        g.flag = 1;
        g.start = g.end = a;
        break;
    case 6:
    case 7:
        g.text = gen_addr(s, r, a) + "," + (r.chance(20) ? " " : "") + gen_addr(s, r, b);
        g.flag = 2;
        g.start = a;
        g.end = b;
        // Mostly in order: ranges the wrong way round are refused.
        if (a > b + 1 && r.chance(80)) {
            g.text = gen_addr(s, r, a);
            g.flag = 1;
            g.start = g.end = a;
        }
        break;
    case 8:
        g.text = gen_addr(s, r, a) + ",";
        g.flag = 1;
        g.start = a;
        break;
    default:
        g.text = "," + gen_addr(s, r, b);
        g.flag = 2;
        g.end = b;
        break;
    }
    g.ok = !(g.start > g.end + 1) && !(g.end >= s.size()) && !(g.start < 0);
    // A hex number would run on into a command word that begins with a-f.
    if (!g.text.empty() && (std::isxdigit(static_cast<unsigned char>(g.text.back())) || r.chance(20))) g.text += " ";
    return g;
}

// A leading part of name of at least min characters.
std::string abbrev(Rng& r, const std::string& name, size_t min) {
    return name.substr(0, static_cast<size_t>(r.in(static_cast<int64_t>(min), static_cast<int64_t>(name.size()))));
}

// --- data lines of insert, append and change -------------------------------

// The bytes of an ascii data line with its backslash escapes.
Bytes ascii_line(const std::string& line) {
    Bytes out;
    for (size_t i = 0; i < line.size(); ++i) {
        uint8_t c = static_cast<uint8_t>(line[i]);
        if (c == '\\' && i + 1 < line.size()) {
            switch (line[i + 1]) {
            case '0': c = 0; ++i; break;
            case '\\': c = '\\'; ++i; break;
            case 'n': c = 10; ++i; break;
            case 'r': c = 13; ++i; break;
            case 't': c = 9; ++i; break;
            default: break;
            }
        }
        out.push_back(c);
    }
    return out;
}

// The bytes of a number line in base; false for an invalid value.
bool number_line(const std::string& line, int base, Bytes& out) {
    size_t i = 0;
    auto space = [&](char ch) { return ch == ' ' || ch == '\t'; };
    for (;;) {
        while (i < line.size() && space(line[i])) ++i;
        if (i == line.size()) return true;
        bool neg = false;
        if (line[i] == '+' || line[i] == '-') neg = line[i++] == '-';
        if (base == 16 && i + 2 < line.size() + 1 && line[i] == '0' && i + 1 < line.size() &&
            (line[i + 1] == 'x' || line[i + 1] == 'X') && i + 2 < line.size() && hexval(line[i + 2]) >= 0)
            i += 2;
        long v = 0;
        int digits = 0;
        while (i < line.size()) {
            int d = hexval(line[i]);
            if (d < 0 || d >= base) break;
            if (v < 100000) v = v * base + d;
            ++i;
            ++digits;
        }
        if (!digits) return false;
        if (neg) v = -v;
        if (v < 0 || v > 255) return false;
        out.push_back(static_cast<uint8_t>(v));
    }
}

// A number in base, as typed on a data line.
std::string number_text(Rng& r, int v, int base) {
    std::string digits;
    int x = v;
    do {
        digits.insert(digits.begin(), "0123456789abcdef"[x % base]);
        x /= base;
    } while (x);
    if (base == 16 && r.chance(20)) digits = (r.chance(50) ? "0x" : "0X") + digits;
    if (r.chance(10)) digits = "0" + digits;
    if (r.chance(5)) digits = "+" + digits;
    return digits;
}

struct Format {
    int base;           // 0: ascii
    std::string word;   // as typed ("" for the default ascii)
};

Format gen_format(Rng& r) {
    switch (r.in(0, 6)) {
    case 0: return {0, ""};
    case 1: return {0, abbrev(r, "ascii", 1)};
    case 2: return {2, abbrev(r, "binary", 1)};
    case 3: return {8, abbrev(r, "octal", 1)};
    case 4: return {10, abbrev(r, "decimal", 1)};
    default: return {16, abbrev(r, "hexadecimal", 1)};
    }
}

// One data line in the format; `bad` makes it an invalid one.
std::string gen_data_line(Rng& r, int base, bool bad, bool full) {
    std::string line;
    int n = static_cast<int>(full ? (base == 0 ? 40 : 18) : r.in(0, 12));
    if (base == 0) {
        static const std::string esc[] = {"\\0", "\\n", "\\r", "\\t", "\\\\", "\\q", "\\"};
        for (int i = 0; i < n; ++i) {
            int pick = static_cast<int>(r.in(0, 9));
            if (pick < 2)
                line += esc[r.in(0, 6)];
            else if (pick < 3)
                line += static_cast<char>(r.pick(std::vector<int>{1, 2, 3, 7, 9, 11, 12, 31, 127, 128, 200, 255}));
            else
                line += static_cast<char>(r.in(32, 126));
        }
        if (line == ".") line = "..";
        return line;
    }
    for (int i = 0; i < n; ++i) {
        line += std::string(static_cast<size_t>(r.in(i ? 1 : 0, 2)), r.chance(80) ? ' ' : '\t');
        line += number_text(r, static_cast<int>(r.in(0, 255)), base);
    }
    if (bad) line += " " + std::string(r.chance(50) ? "256" : "-1");
    if (r.chance(20)) line += "  ";
    return line;
}

// The dialogue: lines as typed; a line that is cancelled ends with Escape.
struct Dialogue {
    std::vector<std::string> lines;  // the last one is "." unless cancelled
    bool cancelled = false;
};

Dialogue gen_dialogue(Rng& r, int base) {
    Dialogue d;
    int n = static_cast<int>(r.in(0, 4));
    bool full = r.chance(3);
    if (full) n = 70;  // more than 1024 bytes in one command
    for (int i = 0; i < n; ++i) {
        bool bad = base != 0 && r.chance(full ? 0 : 4);
        d.lines.push_back(gen_data_line(r, base, bad, full));
    }
    if (r.chance(4)) {
        d.cancelled = true;
        d.lines.push_back(gen_data_line(r, base, false, false));
    } else {
        d.lines.push_back(".");
    }
    return d;
}

// Collects the dialogue's bytes; keys_out gets the keys of the lines read.
// False when it ends without handing bytes over (cancelled, invalid value).
// The lines after an invalid one are still read, up to the "." or Escape.
bool run_dialogue(const Dialogue& d, int base, Bytes& data, Keys& keys_out) {
    bool refused = false;
    for (size_t i = 0; i < d.lines.size(); ++i) {
        const std::string& line = d.lines[i];
        for (unsigned char ch : line) keys_out.push_back(ch);
        bool last = i + 1 == d.lines.size();
        if (last && d.cancelled) {
            keys_out.push_back(ESC);
            return false;
        }
        keys_out.push_back(CR);
        if (line == ".") return !refused;
        if (refused) continue;
        if (base == 0) {
            Bytes b = ascii_line(line);
            data.insert(data.end(), b.begin(), b.end());
        } else if (!number_line(line, base, data)) {
            refused = true;
        }
    }
    return !refused;
}

// --- bit operations ---------------------------------------------------------

// The operand of and, or, xor: -1 when refused.  The whole word is the
// number: eight binary digits, b and binary digits, 0x and hex digits, 0 and
// hex digits, or decimal digits; eight characters without the b or 0x mark
// are binary digits or refused.
long long logic_value(const std::string& w) {
    auto digits = [](const std::string& d, int base) -> long long {
        if (d.empty()) return -1;
        long long v = 0;
        for (char c : d) {
            int x = hexval(static_cast<unsigned char>(c));
            if (x < 0 || x >= base) return -1;
            v = std::min(v * base + x, 100000LL);
        }
        return v;
    };
    long long v;
    const bool marked = w[0] == 'b' || w[0] == 'B' || (w.size() >= 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X'));
    if (w.size() == 8 && !marked)
        v = digits(w, 2);  // eight characters unmarked: binary or refused
    else if (w[0] == 'b' || w[0] == 'B')
        v = digits(w.substr(1), 2);
    else if (w.size() >= 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X'))
        v = digits(w.substr(2), 16);
    else if (w[0] == '0')
        v = digits(w, 16);
    else
        v = digits(w, 10);
    return v > 255 ? -1 : v;
}

std::string gen_value_word(Rng& r) {
    int v = static_cast<int>(r.in(0, 255));
    switch (r.in(0, 9)) {
    case 0: {
        std::string s;
        for (int i = 7; i >= 0; --i) s += (v >> i & 1) ? '1' : '0';
        return s;
    }
    case 1: {
        std::string s = r.chance(50) ? "b" : "B";
        int bits = static_cast<int>(r.in(1, 8));
        for (int i = bits - 1; i >= 0; --i) s += (v >> i & 1) ? '1' : '0';
        return s;
    }
    case 2:
    case 3: {
        char buf[16];
        std::snprintf(buf, sizeof buf, r.chance(50) ? "0%x" : "0%X", v);
        return buf;
    }
    case 4:
        return r.pick(std::vector<std::string>{"0x1f", "0X0", "0x", "256", "65536", "0000000f", "abc", "12ab",
                                               "00g", "f0", "ff", "b12", "b", "15th", "00000002", "0x0000f0",
                                               "b0001111", "000000ff"});
    default:
        return std::to_string(v);
    }
}

uint8_t logic_byte(int op, uint8_t b, unsigned n) {
    switch (op) {
    case 1: return static_cast<uint8_t>(b << n);
    case 2: return static_cast<uint8_t>(b >> n);
    case 3: return static_cast<uint8_t>((b << n) | (b >> (8 - n)));
    case 4: return static_cast<uint8_t>((b >> n) | (b << (8 - n)));
    case 5: return static_cast<uint8_t>(b & n);
    case 6: return static_cast<uint8_t>(b | n);
    case 7: return static_cast<uint8_t>(b ^ n);
    case 8: return static_cast<uint8_t>((b ^ 255) + 1);
    default: return static_cast<uint8_t>(b ^ 255);
    }
}

// --- substitution -----------------------------------------------------------

bool matches_at(const Bytes& b, int64_t p, const std::vector<int>& pat) {
    if (p < 0 || p + static_cast<int64_t>(pat.size()) > static_cast<int64_t>(b.size())) return false;
    for (size_t i = 0; i < pat.size(); ++i)
        if (pat[i] >= 0 && b[static_cast<size_t>(p) + i] != pat[i]) return false;
    return true;
}

int64_t first_match(const Bytes& b, int64_t from, int64_t to, const std::vector<int>& pat) {
    for (int64_t p = std::max<int64_t>(from, 0); p <= to; ++p)
        if (matches_at(b, p, pat)) return p;
    return -1;
}

int64_t last_match(const Bytes& b, int64_t from, const std::vector<int>& pat) {
    for (int64_t p = std::min<int64_t>(from, static_cast<int64_t>(b.size()) - 1); p >= 0; --p)
        if (matches_at(b, p, pat)) return p;
    return -1;
}

// The substitution of another length (memmove on, the pattern's length not
// the replacement's): the matches are found in the bytes as they were, each
// search after the last match (backward: ending at its start), and each one
// replaced by the replacement; undo puts the cursor on the first.  The
// cursor goes to the last match met, and then to the last replacement made
// (backward: the lowest), on the last byte at the most.
void m_subst_resize(Model& s, int64_t first, int64_t last, bool global, bool confirm, Rng& r, Keys& answers) {
    const auto& pat = s.sub.pat;
    const int64_t pl = static_cast<int64_t>(pat.size());
    s.loc = s.sub.hex ? 0 : 1;
    std::vector<int64_t> hits;
    int64_t m = s.sub.dir == 0 ? first_match(s.b, first, last, pat) : last_match(s.b, first - 1, pat);
    while (m >= 0) {
        s.cur = m;
        bool replace = true;
        if (confirm) {
            int key = r.chance(60) ? 'y' : 'n';
            answers.push_back(key);
            replace = key == 'y';
        }
        if (replace) hits.push_back(m);
        if (!global) break;
        if (s.sub.dir == 0) m = m + pl <= last ? first_match(s.b, m + pl, last, pat) : -1;
        else m = last_match(s.b, m - pl, pat);
    }
    if (hits.empty()) return;
    std::sort(hits.begin(), hits.end());
    record_change(s, U_INSDEL, hits.front());
    Bytes out;
    int64_t from = 0, last_at = 0;
    for (int64_t h : hits) {
        out.insert(out.end(), s.b.begin() + from, s.b.begin() + h);
        last_at = static_cast<int64_t>(out.size());
        out.insert(out.end(), s.sub.repl.begin(), s.sub.repl.end());
        from = h + pl;
    }
    out.insert(out.end(), s.b.begin() + from, s.b.end());
    s.b = std::move(out);
    s.cur = s.sub.dir == 0 ? last_at : hits.front();
    s.cur = std::max<int64_t>(std::min(s.cur, s.size() - 1), 0);
}

// Runs a substitution on the model; answers gives the key for each match
// when confirming (and is filled as the matches come).
//
// Without memmove (or with a replacement of the pattern's length) it
// overwrites and never changes the size: an empty replacement is refused
// before anything is done, and a replacement that would run past the end
// stops the substitution at that match (with c, once answered y), the
// cursor staying where it was.  Matches never overlap each other nor a
// replacement: the next search starts past the match and the replacement
// (forward), or ends at the match's start (backward).
void m_subst(Model& s, int64_t first, int64_t last, bool global, bool confirm, bool memmove, Rng& r,
             Keys& answers) {
    const int64_t rl = static_cast<int64_t>(s.sub.repl.size());
    const int64_t pl = static_cast<int64_t>(s.sub.pat.size());
    if (memmove && rl != pl) return m_subst_resize(s, first, last, global, confirm, r, answers);
    if (rl == 0) return;
    s.loc = s.sub.hex ? 0 : 1;
    const size_t open_before = s.hist.open.size();
    if (global) {
        // Undo gives back every byte the substitution may write: the range
        // and what a replacement reaches beyond its end; for a backward
        // substitution everything from the first byte on.  The cursor goes
        // to the first byte kept.
        int64_t lo = first, hi = last + rl - 1;
        if (s.sub.dir != 0) {
            lo = 0;
            hi = std::max(last, first + rl - 2);
        }
        hi = std::min(hi, s.size() - 1);
        lo = std::max<int64_t>(lo, 0);
        record_change(s, U_OVER, lo);
    }
    // A substitution that wrote no byte is no change.
    bool wrote = false;
    const auto& pat = s.sub.pat;
    int64_t m = s.sub.dir == 0 ? first_match(s.b, first, last, pat) : last_match(s.b, first - 1, pat);
    while (m >= 0) {
        const bool fits = m + rl <= s.size();
        if (!fits && !confirm) break;
        s.cur = m;
        bool replace = true;
        if (confirm) {
            int key = r.chance(60) ? 'y' : 'n';
            answers.push_back(key);
            replace = key == 'y';
        }
        if (replace && !fits) break;
        if (replace) {
            if (!global) record_change(s, U_OVER, m);
            wrote = true;
            std::copy(s.sub.repl.begin(), s.sub.repl.end(), s.b.begin() + m);
        }
        if (!global) break;
        const int64_t w = replace ? rl : 1;
        if (s.sub.dir == 0) {
            const int64_t next = std::max(m + w, m + pl);
            m = next <= last ? first_match(s.b, next, last, pat) : -1;
        } else {
            m = last_match(s.b, std::min(m - w, m - pl), pat);
        }
    }
    if (!wrote && s.hist.open.size() > open_before) s.hist.open.pop_back();
}

// ---------------------------------------------------------------------------
// The test driver
// ---------------------------------------------------------------------------

std::string key_text(const Keys& keys) {
    std::string t;
    for (int k : keys) {
        if (k == ESC) t += "<Esc>";
        else if (k == CR) t += "<CR>";
        else if (k == TAB) t += "<Tab>";
        else if (k == BS) t += "<BS>";
        else if (k == '<') t += "<lt>";
        else if (k > 32 && k < 127) t += static_cast<char>(k);
        else if (k == ' ') t += "<Space>";
        else {
            char buf[16];
            std::snprintf(buf, sizeof buf, k > 0xFF ? "<k%04X>" : "<x%02X>", k);
            t += buf;
        }
    }
    return t;
}

Keys text_keys(const std::string& s) {
    Keys k;
    for (unsigned char c : s) k.push_back(c);
    return k;
}

void add_text(Keys& k, const std::string& s) {
    for (unsigned char c : s) k.push_back(c);
}

void add_count(Keys& k, Rng& r, int32_t c, bool typed) {
    if (!typed) return;
    if (r.chance(10)) k.push_back('0');  // a count may begin with 0
    add_text(k, std::to_string(c));
}

int64_t env_number(const char* name, int64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoll(v, nullptr, 10) : fallback;
}

struct Sequence {
    Rng r;
    Model M;
    Bytes disk;                     // the file as it is on the disk (as last written by :w)
    Mox& m;
    std::deque<std::string> history;
    std::string failure;
    bool trace = env_number("MOX_MODEL_TRACE", 0) != 0;  // print every step

    Sequence(uint32_t seed, Mox& mox) : r(seed), m(mox) {}

    // The generated input keys for count-free typing in area loc.
    Keys gen_input(int loc, int64_t nbytes, bool extras) {
        Keys k;
        int l = loc;
        for (int64_t i = 0; i < nbytes; ++i) {
            if (extras) {
                if (r.chance(4)) {
                    k.push_back(TAB);
                    l ^= 1;
                }
                if (r.chance(5)) k.push_back(r.chance(80) ? BS : mox::K_BS);
                if (r.chance(3)) k.push_back(l == 0 ? r.pick(Keys{'g', 'x', ' ', 0x80, 'Z'}) : r.pick(Keys{1, 7, 13, 31, 127, 128, 255}));
                if (r.chance(2)) k.push_back(r.pick(Keys{mox::K_UP, mox::K_LEFT, mox::K_PGDN}));
            }
            if (l == 0) {
                k.push_back(hexdigit(r));
                if (extras && r.chance(3)) k.push_back(r.pick(Keys{'q', TAB, BS, mox::K_RIGHT, ' '}));
                k.push_back(hexdigit(r));
            } else {
                k.push_back(static_cast<int>(r.in(32, 126)));
            }
        }
        if (extras && l == 0 && r.chance(6)) k.push_back(hexdigit(r));  // a half-typed byte
        k.push_back(ESC);
        return k;
    }

    int64_t input_length() {
        if (r.chance(2)) return r.in(1030, 1100);  // past the undo buffer's first 1024 bytes
        return r.in(0, 6);
    }

    int32_t gen_count(int64_t hi) { return static_cast<int32_t>(r.in(1, std::max<int64_t>(1, hi))); }

    // Keys of input that the model's run consumed (nothing when refused).
    static Keys consumed(const Keys& k, const InputOutcome& o) {
        if (!o.started) return {};
        return Keys(k.begin(), k.begin() + static_cast<long>(o.consumed));
    }

    // ---- the steps: each fills keys and updates the model --------------

    bool step_move(Keys& k, std::string& d) {
        if (M.b.empty()) return false;
        int how = static_cast<int>(r.in(0, 9));
        const int64_t row = mox::Anzahl;
        if (how == 0 && M.size() % row != 0) {
            add_text(k, "Gl");  // just past the last byte
            M.cur = M.size();
        } else if (how == 1 && M.size() % row == 0) {
            add_text(k, "Gj");  // the empty row after a full last row
            M.cur = M.size() + row - 1;
        } else {
            int64_t p = r.chance(30) ? (r.chance(50) ? 0 : M.size() - 1) : r.in(0, M.size() - 1);
            add_text(k, std::to_string(p) + "G");
            M.cur = p;
        }
        if (r.chance(20)) {
            k.push_back(TAB);
            M.loc ^= 1;
        }
        d = "move";
        return true;
    }

    bool step_simple(Keys& k, std::string& d) {
        static const Keys keys = {'x', 'X', 'p', 'P', 'o', '~', 'D'};
        int key = r.pick(keys);
        bool typed = r.chance(50);
        int32_t c = typed ? gen_count(key == 'x' || key == 'X' || key == '~' ? 20 : 3) : 1;
        add_count(k, r, c, typed);
        k.push_back(key);
        m_simple(M, key, c);
        d = std::string("simple ") + static_cast<char>(key);
        return true;
    }

    bool step_input(Keys& k, std::string& d) {
        static const Keys keys = {'i', 'a', 'I', 'A', 'R', 'r', 's'};
        int key = r.pick(keys);
        bool typed = r.chance(key == 'r' ? 60 : 30);
        int32_t c = typed ? gen_count(key == 'r' || key == 's' ? 8 : (r.chance(10) ? 400 : 4)) : 1;
        int64_t nbytes = key == 'r' ? 1 : input_length();
        if (nbytes > 100 && c > 4) c = 4;
        Keys in = gen_input(M.loc, nbytes, r.chance(70));
        InputOutcome o = m_input(M, key, c, in);
        add_count(k, r, c, typed);
        k.push_back(key);
        Keys used = consumed(in, o);
        k.insert(k.end(), used.begin(), used.end());
        d = std::string("input ") + static_cast<char>(key);
        return true;
    }

    bool step_op(Keys& k, std::string& d) {
        int op = r.pick(Keys{'y', 'd', 'c'});
        int motion = r.pick(Keys{' ', ' ', 'f', 't', 'F', 'T', '$'});
        bool typed = r.chance(40);
        int32_t c = typed ? gen_count(6) : 1;
        int32_t mcount = (motion != ' ' && motion != '$' && r.chance(25)) ? static_cast<int32_t>(r.in(1, 3)) : -1;
        int fb = -1;
        if (motion == 'f' || motion == 't' || motion == 'F' || motion == 'T')
            fb = M.b.empty() || r.chance(20) ? static_cast<int>(r.in(32, 126))
                                             : M.b[static_cast<size_t>(r.in(0, M.size() - 1))];
        if (fb == 0 || fb == ESC) fb = 'a';  // a find byte is a key with a character code
        Keys in = op == 'c' ? gen_input(1, r.in(0, 4), r.chance(50)) : Keys{};
        InputOutcome o = m_op(M, op, c, mcount, motion, fb, in);
        add_count(k, r, c, typed);
        k.push_back(op);
        if (mcount >= 0) add_text(k, std::to_string(mcount));
        k.push_back(motion);
        if (fb >= 0) k.push_back(fb);
        Keys used = consumed(in, o);
        k.insert(k.end(), used.begin(), used.end());
        d = std::string("operator ") + static_cast<char>(op) + static_cast<char>(motion);
        return true;
    }

    // '.': only when the replay reads nothing beyond the record but, at
    // most, its closing Escape (which the key loop then rings for).
    bool step_repeat(Keys& k, std::string& d) {
        const Record rec = M.rec;
        if (rec.type != R_NONE && !rec.complete) return false;
        Model trial = M;
        if (rec.type != R_NONE) {
            InputOutcome o;
            bool input = false;
            if (rec.type == R_SIMPLE) {
                m_simple(trial, rec.key, rec.count);
            } else if (rec.type == R_INPUT) {
                o = m_input(trial, rec.key, rec.count, rec.keys);
                input = true;
            } else {
                o = m_op(trial, rec.key, rec.count, rec.mcount, rec.motion, rec.fbyte, rec.keys);
                input = rec.key == 'c';
            }
            if (input) {
                size_t left = o.started ? rec.keys.size() - o.consumed : rec.keys.size();
                if (left > 1 || (left == 1 && rec.keys.back() != ESC)) return false;
            }
        }
        if (r.chance(20)) add_text(k, std::to_string(r.in(2, 9)));  // ignored
        k.push_back('.');
        M = trial;
        d = "repeat " + rec.text();
        return true;
    }

    bool step_undo(Keys& k, std::string& d) {
        int how = static_cast<int>(r.in(0, 11));
        if (how >= 5) return step_history(k, d, how);
        if (how <= 1) {
            k.push_back('u');
            model_undo(M);
            d = "u";
        } else if (how == 2) {
            add_text(k, "uu");
            model_undo(M);
            model_undo(M);
            d = "uu";
        } else {
            add_text(k, r.chance(50) ? ":u" : ":undo");
            k.push_back(CR);
            model_undo(M);
            d = ":undo";
        }
        return true;
    }

    // U, Ctrl-R, :redo, :w (a save point in the line) and a small
    // undolevels now and then.
    bool step_history(Keys& k, std::string& d, int how) {
        if (how <= 6) {
            const int n = static_cast<int>(r.in(1, 3));
            for (int i = 0; i < n; ++i) {
                k.push_back('U');
                model_back(M);
            }
            d = std::to_string(n) + " U";
        } else if (how <= 8) {
            const int n = static_cast<int>(r.in(1, 2));
            for (int i = 0; i < n; ++i) {
                k.push_back(18);  // Ctrl-R
                model_forward(M);
            }
            d = std::to_string(n) + " ^R";
        } else if (how == 9) {
            add_text(k, r.chance(50) ? ":red" : ":redo");
            k.push_back(CR);
            model_forward(M);
            d = ":redo";
        } else if (how == 10) {
            add_text(k, ":w");
            k.push_back(CR);
            M.hist.saved = static_cast<int64_t>(M.hist.applied);
            M.modified = false;
            disk = M.b;
            d = ":w";
        } else {
            if (!r.chance(20)) return false;
            const size_t n = static_cast<size_t>(r.in(0, 6));
            add_text(k, ":set ul=" + std::to_string(n));
            k.push_back(CR);
            M.hist.levels = std::max<size_t>(n, 1);
            d = ":set ul=" + std::to_string(n);
        }
        return true;
    }

    // yank, delete (range and count), put, overwrite.
    bool step_cmd_bytes(Keys& k, std::string& d) {
        int which = static_cast<int>(r.in(0, 3));
        std::string line;
        if (which <= 1) {
            Range g = gen_range(M, r);
            std::string word;
            int64_t cnt = 0;
            bool has_word = r.chance(40);
            if (has_word) {
                cnt = r.chance(5) ? -r.in(1, 3) : r.in(0, std::max<int64_t>(2, M.size() / 2 + 2));
                word = std::to_string(cnt);
            }
            line = g.text + (which == 0 ? abbrev(r, "yank", 1) : abbrev(r, "delete", 1)) + (has_word ? " " + word : "");
            d = which == 0 ? ":yank" : ":delete";
            if (g.ok) {
                int64_t start = g.start, end = g.end, n;
                if (!has_word) {
                    if (g.flag == 0) start = M.cur;
                    n = g.flag < 2 ? 1 : end - start + 1;
                } else {
                    if (g.flag == 0)
                        start = M.cur;
                    else if (g.flag == 2)
                        start = end;
                    n = cnt < 0 ? 0 : cnt;
                }
                if (n > 0 && start >= 0 && start + n <= M.size()) {
                    if (which == 0)
                        M.yank.assign(M.b.begin() + start, M.b.begin() + start + n);
                    else
                        m_delete(M, n, start);
                }
            }
        } else {
            Range g = gen_range(M, r, static_cast<int>(r.in(0, 5)));
            line = g.text + (which == 2 ? abbrev(r, "put", 2) : abbrev(r, "overwrite", 1));
            d = which == 2 ? ":put" : ":overwrite";
            if (g.ok) {
                int64_t start = g.flag == 0 ? M.cur : g.start;
                if (M.yank.empty()) {
                } else if (which == 2) {
                    m_put(M, start, M.yank);
                } else {
                    m_over(M, start, M.yank);
                }
            }
        }
        k.push_back(':');
        add_text(k, line);
        k.push_back(CR);
        d += " " + line;
        return true;
    }

    // insert, append and change with data lines.
    bool step_cmd_lines(Keys& k, std::string& d) {
        int which = static_cast<int>(r.in(0, 2));
        Format f = gen_format(r);
        if (r.chance(3)) f = {-1, r.pick(std::vector<std::string>{"x", "asciii", "hexa1"})};
        Range g = which == 1 ? (r.chance(90) ? Range{} : gen_range(M, r, 4)) : gen_range(M, r, static_cast<int>(r.in(0, 5)));
        if (which == 1 && g.text.empty()) {
            g.start = 0;
            g.end = M.size() - 1;
            g.ok = true;
        }
        static const char* names[] = {"insert", "append", "change"};
        std::string line = g.text + abbrev(r, names[which], 1) + (f.word.empty() ? "" : " " + f.word);
        k.push_back(':');
        add_text(k, line);
        k.push_back(CR);
        d = std::string(":") + names[which] + " " + line;
        bool runs = g.ok && !(which == 1 && g.flag > 0);
        int64_t start = g.flag == 0 ? M.cur : g.start;
        if (runs && which == 2 && M.cur >= M.size()) runs = false;  // change needs a cursor byte
        if (runs && f.base < 0) runs = false;                       // "No such option"
        if (!runs) return true;
        Dialogue dl = gen_dialogue(r, f.base);
        Bytes data;
        if (!run_dialogue(dl, f.base, data, k) || data.empty()) return true;
        if (which == 0)
            m_put(M, start - 1, data);
        else if (which == 1)
            m_appendbytes(M, data);
        else
            m_over(M, start, data);
        return true;
    }

    bool step_cmd_logic(Keys& k, std::string& d) {
        struct Op {
            const char* name;
            size_t min;
            int code;
            int words;  // 0 count, 1 value, 2 none
        };
        static const Op ops[] = {{"sleft", 2, 1, 0}, {"sright", 2, 2, 0}, {"rleft", 2, 3, 0}, {"rright", 2, 4, 0},
                                 {"and", 3, 5, 1},   {"or", 2, 6, 1},     {"xor", 3, 7, 1},   {"neg", 3, 8, 2},
                                 {"not", 3, 9, 2}};
        const Op& op = ops[r.in(0, 8)];
        Range g = gen_range(M, r);
        std::string word;
        long long n = 1;
        if (op.words == 0) {
            if (r.chance(70)) {
                int64_t v = r.chance(10) ? r.pick(std::vector<int64_t>{0, 9}) : r.in(1, 8);
                word = std::to_string(v);
                n = v >= 1 && v <= 8 ? v : -1;
            }
        } else if (op.words == 1) {
            word = gen_value_word(r);
            n = logic_value(word);
        } else {
            n = 255;
        }
        std::string line = g.text + abbrev(r, op.name, op.min) + (word.empty() ? "" : " " + word);
        k.push_back(':');
        add_text(k, line);
        k.push_back(CR);
        d = ":" + line;
        if (!g.ok || n < 0) return true;
        int64_t count = g.end - g.start + 1;
        if (count <= 0) return true;
        record_change(M, U_OVER, g.start);
        for (int64_t p = g.start; p <= g.end; ++p)
            M.b[static_cast<size_t>(p)] = logic_byte(op.code, M.b[static_cast<size_t>(p)], static_cast<unsigned>(n));
        return true;
    }

    // A pattern of 1 to 3 elements, mostly taken from the buffer so that it
    // matches somewhere.
    std::vector<int> gen_pattern(bool hex) {
        std::vector<int> p;
        int len = static_cast<int>(r.in(1, 3));
        int64_t at = M.b.empty() ? 0 : r.in(0, M.size() - 1);
        for (int i = 0; i < len; ++i) {
            int v = -2;
            if (!M.b.empty() && r.chance(80) && at + i < M.size()) v = M.b[static_cast<size_t>(at + i)];
            if (!hex && v >= 0 && !std::isalnum(v)) v = -2;
            if (v == -2) v = hex ? static_cast<int>(r.in(0, 255)) : "abcXYZ01"[r.in(0, 7)];
            if (r.chance(8)) v = -1;
            p.push_back(v);
        }
        return p;
    }

    bool step_cmd_subst(Keys& k, std::string& d) {
        Range g = gen_range(M, r);
        bool repeat = M.sub.have ? r.chance(15) : r.chance(3);
        bool global = r.chance(50), confirm = r.chance(15);
        std::string text;
        Subst next = M.sub;
        if (repeat) {
            global = r.chance(50);
            confirm = false;
            text = global ? " g" : "";
        } else {
            next.have = true;
            next.hex = r.chance(40);
            next.dir = (!global && r.chance(20)) ? 1 : 0;
            next.pat = gen_pattern(next.hex);
            next.repl.clear();
            char delim = next.hex ? (next.dir ? '#' : '\\') : (next.dir ? '?' : '/');
            text += delim;
            for (size_t i = 0; i < next.pat.size(); ++i) {
                if (next.hex) {
                    if (i) text += std::string(static_cast<size_t>(r.in(0, 2)), ' ');
                    text += next.pat[i] < 0 ? "." : hex2(next.pat[i], r);
                } else {
                    text += next.pat[i] < 0 ? '.' : static_cast<char>(next.pat[i]);
                }
            }
            text += delim;
            int rl = static_cast<int>(r.in(0, 4));
            for (int i = 0; i < rl; ++i) {
                if (next.hex) {
                    int v = static_cast<int>(r.in(0, 255));
                    if (i) text += " ";
                    text += hex2(v, r);
                    next.repl.push_back(static_cast<uint8_t>(v));
                } else if (r.chance(20)) {
                    // A doubled backslash just before the closing delimiter
                    // would escape it: not as the last byte.
                    static const std::pair<const char*, int> esc[] = {{"\\n", 10}, {"\\t", 9}, {"\\0", 0}, {"\\r", 13}, {"\\\\", '\\'}};
                    auto e = esc[r.in(0, i + 1 < rl ? 4 : 3)];
                    text += e.first;
                    next.repl.push_back(static_cast<uint8_t>(e.second));
                } else if (!next.hex && r.chance(10)) {
                    text += '\\';
                    text += delim;
                    next.repl.push_back(static_cast<uint8_t>(delim));
                } else {
                    int c = static_cast<int>(r.in(33, 126));
                    if (c == '\\' || c == delim) c = 'Q';
                    text += static_cast<char>(c);
                    next.repl.push_back(static_cast<uint8_t>(c));
                }
            }
            text += delim;
            if (global) text += "g";
            if (confirm) text += "c";
        }
        std::string line = g.text + (r.chance(70) ? "s" : abbrev(r, "substitute", 1)) + text;
        // Half of them overwrite: memmove off for the substitution alone.
        const bool memmove = r.chance(50);
        d = (memmove ? ":" : ":se nomm | :") + line;
        Keys answers;
        if (g.ok && (!repeat || M.sub.have)) {
            M.sub = next;
            m_subst(M, g.start, g.end, global, confirm, memmove, r, answers);
        }
        if (!memmove) {
            k.push_back(':');
            add_text(k, "se nomm");
            k.push_back(CR);
        }
        k.push_back(':');
        add_text(k, line);
        k.push_back(CR);
        k.insert(k.end(), answers.begin(), answers.end());
        if (!memmove) {
            k.push_back(':');
            add_text(k, "se mm");
            k.push_back(CR);
        }
        return true;
    }

    // ---- comparing -------------------------------------------------------

    std::string compare() {
        std::ostringstream o;
        std::string bytes = m.bytes();
        Bytes eb(bytes.begin(), bytes.end());
        if (mox::filesize != mox::maxpos) o << "filesize " << mox::filesize << " != maxpos " << mox::maxpos << "\n";
        if (mox::filesize > mox::memsize) o << "filesize " << mox::filesize << " > memsize " << mox::memsize << "\n";
        if (eb != M.b) {
            o << "bytes differ: editor " << eb.size() << ", model " << M.b.size();
            for (size_t i = 0; i < std::min(eb.size(), M.b.size()); ++i)
                if (eb[i] != M.b[i]) {
                    o << ", first at " << i << " (editor " << int(eb[i]) << ", model " << int(M.b[i]) << ")";
                    break;
                }
            o << "\n";
        }
        // Every byte that differs from the file on the disk lies in a range
        // marked as changed: a write in place writes only those.
        std::vector<mox::ByteRange> marked = mox::changed_ranges(static_cast<int64_t>(disk.size()));
        for (size_t i = 0, j = 0; i < std::min(eb.size(), disk.size()); ++i) {
            if (eb[i] == disk[i]) continue;
            while (j < marked.size() && marked[j].pos + marked[j].len <= static_cast<int64_t>(i)) ++j;
            if (j == marked.size() || marked[j].pos > static_cast<int64_t>(i)) {
                o << "byte " << i << " differs from the file but is not marked as changed\n";
                break;
            }
        }
        int64_t cursor = mox::pagepos + static_cast<int64_t>(mox::y) * mox::Anzahl + mox::xpos();
        if (cursor != M.cur) o << "cursor " << cursor << ", model " << M.cur << "\n";
        if (mox::loc != M.loc) o << "area " << mox::loc << ", model " << M.loc << "\n";
        Bytes yk(mox::yank_buf, mox::yank_buf + (mox::yank_buf ? mox::yanked : 0));
        if (yk != M.yank) o << "yank buffer: editor " << yk.size() << " bytes, model " << M.yank.size() << "\n";
        if ((mox::edits != 0) != M.modified) o << "modified " << (mox::edits != 0) << ", model " << M.modified << "\n";
        if ((mox::undo_count != 0) != !M.hist.line.empty())
            o << "undo count " << mox::undo_count << ", model " << (M.hist.line.empty() ? "nothing" : "a change")
              << "\n";
        if (const char* bad = mox::hist_invariant()) o << "history: " << bad << "\n";
        if (mox::hist_steps() != M.hist.line.size() || mox::hist_applied() != M.hist.applied)
            o << "history: editor " << mox::hist_applied() << " of " << mox::hist_steps() << " steps, model "
              << M.hist.applied << " of " << M.hist.line.size() << " commands\n";
        if (std::string(mox::rep_buf) != M.rec.text())
            o << "repeat record \"" << key_text(text_keys(mox::rep_buf)) << "\", model \""
              << key_text(text_keys(M.rec.text())) << "\"\n";
        // ^G: the same cursor and size, and proof that the key loop read it.
        // The message line is maxx columns wide; a data line typed longer
        // than that wraps and may leave characters to its right.
        std::string info = m.msgline().substr(0, static_cast<size_t>(mox::maxx));
        while (!info.empty() && info.back() == ' ') info.pop_back();
        std::string w = std::string("\"f\" ") + (M.modified ? "[Modified] " : "");
        if (M.b.empty()) {
            w += " 0 bytes";
            if (info != w) o << "^G shows \"" << info << "\", expected \"" << w << "\"\n" << m.screen();
        } else if (w += "byte " + std::to_string(M.cur + 1) + " of " + std::to_string(M.size()) + " --",
                   info.compare(0, w.size(), w) != 0) {
            o << "^G shows \"" << info << "\", expected it to begin \"" << w << "\"\n";
        }
        return o.str();
    }

    bool run(int steps, int64_t size) {
        Bytes init(static_cast<size_t>(size));
        for (auto& c : init)
            c = static_cast<uint8_t>(r.chance(60) ? "abcXYZ01 \n"[r.in(0, 9)] : r.in(0, 255));
        M.b = init;
        disk = init;
        m.rc("set memmove\n");
        m.file("f", std::string(init.begin(), init.end()));
        m.start({"f"});
        for (int step = 0; step < steps; ++step) {
            Keys k;
            std::string d;
            bool ok = false;
            for (int tries = 0; !ok && tries < 20; ++tries) {
                Model keep = M;
                k.clear();
                int pick = static_cast<int>(r.in(0, 99));
                if (pick < 8) ok = step_move(k, d);
                else if (pick < 26) ok = step_simple(k, d);
                else if (pick < 44) ok = step_input(k, d);
                else if (pick < 54) ok = step_op(k, d);
                else if (pick < 61) ok = step_repeat(k, d);
                else if (pick < 71) ok = step_undo(k, d);
                else if (pick < 78) ok = step_cmd_bytes(k, d);
                else if (pick < 85) ok = step_cmd_lines(k, d);
                else if (pick < 92) ok = step_cmd_logic(k, d);
                else ok = step_cmd_subst(k, d);
                if (!ok) M = keep;
            }
            if (!ok) continue;
            commit(M);
            history.push_back("step " + std::to_string(step) + ": " + d + "   keys " + key_text(k));
            if (trace) std::fprintf(stderr, "%s\n", history.back().c_str());
            if (history.size() > 12) history.pop_front();
            for (int key : k) memcon::key(key);
            memcon::key(7);  // ^G
            m.keys("");
            if (m.exited) {
                failure = "the editor left";
                return false;
            }
            failure = compare();
            if (!failure.empty()) return false;
        }
        return true;
    }
};

// Runs the sequences of one test: sizes are drawn from `sizes`, the
// terminal is cols x lines.
void run_sequences(uint32_t base, int runs, int steps, const std::vector<int64_t>& sizes, int cols = 80,
                   int lines = 25) {
    int64_t seed_env = env_number("MOX_MODEL_SEED", -1);
    runs = static_cast<int>(env_number("MOX_MODEL_RUNS", runs));
    steps = static_cast<int>(env_number("MOX_MODEL_STEPS", steps));
    if (seed_env >= 0) runs = 1;
    for (int i = 0; i < runs; ++i) {
        uint32_t seed = seed_env >= 0 ? static_cast<uint32_t>(seed_env) : base + static_cast<uint32_t>(i);
        Mox m(cols, lines);
        Sequence s(seed, m);
        int64_t size = sizes[static_cast<size_t>(s.r.in(0, static_cast<int64_t>(sizes.size()) - 1))];
        if (!s.run(steps, size)) {
            std::ostringstream o;
            o << "MOX_MODEL_SEED=" << seed << " MOX_MODEL_STEPS=" << steps << " (file of " << size
              << " bytes)\n";
            for (const auto& h : s.history) o << "  " << h << "\n";
            o << s.failure;
            ADD_FAILURE() << o.str();
            return;
        }
    }
}

} // namespace

// Files of a few bytes, where every command meets the ends of the buffer.
TEST(ModelBuffer, SmallFiles) { run_sequences(1000, 12, 150, {0, 1, 2, 3, 5, 8, 15, 16, 17}); }

// Sizes at the steps of the moves, the transfer pieces and the screen.
TEST(ModelBuffer, BoundarySizes) {
    const int64_t s = mox::MOVE_STEP, p = mox::IO_PIECE;
    run_sequences(2000, 10, 120,
                  {s - 1, s, s + 1, 2 * s + 1, p - 1, p, p + 1, 3 * p + 2, 367, 368, 369, 1023, 1024, 1025});
}

// Medium files over several pages.
TEST(ModelBuffer, PagesOfBytes) { run_sequences(3000, 8, 150, {100, 500, 1500, 4000}); }

// A short page of 20 bytes a row: the page moves at almost every step.
TEST(ModelBuffer, ShortPageOfWideRows) { run_sequences(4000, 10, 150, {0, 19, 20, 21, 99, 100, 101, 700}, 96, 7); }

// Input refused at its start (the bell, nothing typed into the buffer)
// leaves the record of the previous change, so u still takes that back.
TEST(ModelFound, RefusedInputKeepsTheUndoRecord) {
    struct Case {
        const char* what;
        const char* keys;  // after "3lx", which deletes the d of abcdef
    } cases[] = {
        {"r with too few bytes left", "G3r"},
        {"R past the last byte", "GlR"},
        {"i past the last byte", "Gli"},
        {"c over a find that fails, past the end", "Gj"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mox m;
        m.rc("set memmove\n");
        m.file("f", std::string(c.what[0] == 'c' ? "abcdefghijklmnopq" : "abcdef"));
        m.start({"f"}, "3lx");
        std::string after = m.bytes();
        int bells = m.bells();
        m.keys(c.keys);
        if (c.what[0] == 'c') m.keys("cfz");  // the cursor rests on the row past the end
        EXPECT_GT(m.bells(), bells) << "refused";
        EXPECT_EQ(m.bytes(), after);
        EXPECT_NE(mox::undo_count, 0);
        m.keys("<Esc>u");
        EXPECT_EQ(m.bytes().substr(0, 6), "abcdef") << "u takes back the x";
    }
}
