// re.cpp - RE: patterns, matching, search, substitution, word motions, addresses.
//
// This module owns the two pattern languages and everything that runs them:
//   - compilation of text patterns (/ ?) and hex patterns (\ #) into the
//     compiled form: elements of a repetition byte (EL_ONCE, EL_REPEAT), a
//     count byte N and N member bytes (N = 0 any byte, N = 1 one byte,
//     N >= 2 a class whose first member is the marker 0x00 or 0x5E "^"),
//     ended by a 0 byte.  A compilation goes into scratch space and is copied
//     to its destination only when it succeeds, so a failed one leaves the
//     previous pattern usable;
//   - bregexec, the plain walk of a compiled pattern at one position,
//     fsearch/rsearch, which find the same matches fast (below), and
//     fcount, which counts them all in one scan;
//   - the search command (searching) with its wrap-around, messages and
//     suffixes; the substitution (do_substitution); the word motions; and
//     the command addresses (calc_addr).
//
// Matching rules.  A repeated literal or class is greedy and never gives a
// byte back; the repeated any-byte element is shortest-first: the rest of
// the pattern is tried at every later position up to the end of the content.
// No byte at or after maxpos is ever examined.  A text pattern compiled
// while ignorecase was on holds upper-case letters and is run against
// upper-cased buffer bytes; every compiled buffer remembers whether it was
// compiled that way, so that a later compilation into the other buffer, or a
// change of the option, cannot make it run against the wrong case.
//
// Fast searching.  With the greedy elements deterministic, a pattern is a
// chain of segments (runs of once and greedy elements) joined by repeated
// any-byte elements, and a segment's end is a non-decreasing function of its
// start.  So the lowest match of a forward search is the lowest start of the
// first segment, provided that each later segment can be found, earliest
// first, after the end of the one before; and a backward search first finds,
// from the end of the content, the last place at which each later segment can
// still match.  Every segment search skips to candidate starts with memmem,
// memchr/memrchr or a 16-byte vector scan over one or two of its leading
// fixed-offset elements (a few values, such as a folded letter, or one run of
// values, such as [0-9]), and remembers the last run of each greedy element,
// so the whole search is linear in the bytes it covers.
#include "mox.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace mox {

char pattern[256]{};
uint8_t search_pat[1024]{};
uint8_t subst_pat[1024]{};
int pattern_kind{};
int have_pattern{};
int search_dir{};
char search_key[2]{};
bool subst_stopped = false;

namespace {

// ---------------------------------------------------------------------------
// State and messages
// ---------------------------------------------------------------------------

constexpr int PAT_SIZE = 1024;        // size of a compiled buffer
constexpr int PAT_MAX = PAT_SIZE - 1; // bytes a compiled form may take before its end byte
constexpr int CLASS_MAX = 255;        // count byte of a class: the marker and 254 members
constexpr int MARK_NEG = 0x5E;        // first member of a negated class
constexpr int MARK_POS = 0x00;        // first member of a positive class

const char* const notfound = "Fail|Pattern not found";
const char* const noprev = "No previous expression";
const char* const badhex = "Bad hex character@in expression";
const char* const missbr = "Missing ]";
const char* const badclass = "Bad character class|Empty byte class '[]' or '[^]' cannot match";
const char* const toolong = "Pattern too long";
const char* const nosubst = "No previous substitute re|No previous substitute to repeat";
const char* const extrachars = "Extra chars|Extra characters at end of command";
const char* const badrepl = "Badly formed replacement pattern";
const char* const pastend = "Replacement runs past the end of the buffer";
const char* const norepl = "Empty replacement|Removing bytes needs ':set memmove'";

uint8_t scratch[PAT_SIZE];            // every compilation is built here first
const char* scanp = nullptr;          // scan position of hex compilation, read by hexchar

// Whether a compiled buffer runs against upper-cased buffer bytes: set when a
// text pattern compiled under ignorecase is stored into it.
bool search_fold = false;             // for search_pat
bool subst_fold = false;              // for subst_pat
bool last_fold = false;               // for any other buffer: the last compilation's

// The last substitution.
uint8_t repl_bytes[255];              // replacement bytes
int repl_len = -1;                    // their number; -1 until a substitution was read
int subst_key = 0;                    // its delimiter: / ? \ #
int subst_dir = 0;                    // 0 forward (/ \), 1 backward (? #)

inline bool blank(int c) { return c == ' ' || c == '\t'; }
inline uint8_t upcase(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; }

bool fold_of(const uint8_t* compiled) {
    if (compiled == search_pat) return search_fold;
    if (compiled == subst_pat) return subst_fold;
    return last_fold;
}

// Copies a finished compilation (len element bytes in scratch, then the end
// byte) to its destination and records its kind.
void commit(uint8_t* out, int len, int kind, bool fold) {
    scratch[len] = 0;
    std::memcpy(out, scratch, static_cast<size_t>(len) + 1);
    pattern_kind = kind;
    last_fold = fold;
    if (out == search_pat) search_fold = fold;
    else if (out == subst_pat) subst_fold = fold;
}

// Appends bytes to scratch; `over` records an attempt to pass PAT_MAX.
struct Out {
    int n = 0;
    bool over = false;
    void put(int v) {
        if (n < PAT_MAX) scratch[n++] = static_cast<uint8_t>(v);
        else over = true;
    }
};

// Number of element bytes of a compiled pattern (its end byte not counted).
int compiled_len(const uint8_t* c) {
    int n = 0;
    while (n < PAT_SIZE && c[n]) n += 2 + c[n + 1];
    return std::min(n, PAT_MAX);
}

} // namespace

// ===========================================================================
// Compilation
// ===========================================================================

// Copies src into dest up to the end or the first delim that is not escaped;
// a backslash before delim stands for delim.  When delim is the backslash,
// the first backslash ends the text.  At most 255 characters are kept.
// Returns the position after the closing delim, or the end of src.
const char* patcpy(char* dest, const char* src, int delim) {
    int n = 0;
    while (*src) {
        int c = static_cast<unsigned char>(*src);
        if (c == delim) {
            ++src;
            break;
        }
        if (c == '\\' && src[1] && static_cast<unsigned char>(src[1]) == delim) {
            c = delim;
            src += 2;
        } else {
            ++src;
        }
        if (n < 255) dest[n++] = static_cast<char>(c);
    }
    dest[n] = 0;
    return src;
}

// Compiles a text pattern.  Magic decides whether [ . * or \[ \. \* are the
// special forms; ignorecase upper-cases literals, members and range bounds.
int ascii_comp(uint8_t* out, const char* text) {
    const bool magic = params[P_MAGIC].value != 0;
    const bool ic = params[P_IGNORECASE].value != 0;
    auto fold = [ic](int c) { return ic ? upcase(static_cast<uint8_t>(c)) : c; };
    const int form = magic ? 1 : 2;   // length of a special form
    Out o;
    int last = -1;                    // element a repetition form would repeat
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    while (*s) {
        auto is_form = [&](int ch) { return magic ? s[0] == ch : (s[0] == '\\' && s[1] == ch); };
        if (is_form('*') && last >= 0) {
            scratch[last] = EL_REPEAT;
            s += form;
            last = -1;                // a second repetition form is a literal "*"
            continue;
        }
        const int start = o.n;
        if (is_form('[')) {
            const unsigned char* body = s + form;
            const unsigned char* close =
                reinterpret_cast<const unsigned char*>(std::strchr(reinterpret_cast<const char*>(body), ']'));
            if (!close) {
                emsg(missbr);
                return 1;
            }
            const bool neg = *body == '^';
            const unsigned char* m = body + (neg ? 1 : 0);
            if (m == close) {
                emsg(badclass);
                return 1;
            }
            o.put(EL_ONCE);
            o.put(0);
            o.put(neg ? MARK_NEG : MARK_POS);
            int count = 1;
            for (const unsigned char* c = m; c < close && count <= CLASS_MAX; ++c) {
                if (*c == '-' && c + 1 < close) {
                    // A range from the character before the "-" (the opening
                    // bracket or the "^" when it comes first) to the one after.
                    for (int v = fold(c[-1]), hi = fold(c[1]); v <= hi && count <= CLASS_MAX; ++v, ++count)
                        o.put(v);
                    ++c;
                } else {
                    o.put(fold(*c));
                    ++count;
                }
            }
            if (count > CLASS_MAX) {
                emsg(toolong);
                return 1;
            }
            if (!o.over) scratch[start + 1] = static_cast<uint8_t>(count);
            s = close + 1;
        } else if (is_form('.')) {
            o.put(EL_ONCE);
            o.put(0);
            s += form;
        } else {
            int c = *s;
            if (c == '\\' && s[1]) {
                switch (s[1]) {
                case '0': c = 0x00; break;
                case 'n': c = 0x0A; break;
                case 'r': c = 0x0D; break;
                case 't': c = 0x09; break;
                default: c = s[1]; break;
                }
                s += 2;
            } else {
                ++s;                  // also a backslash at the very end
            }
            o.put(EL_ONCE);
            o.put(1);
            o.put(fold(c));
        }
        if (o.over) {
            emsg(toolong);
            return 1;
        }
        last = start;
    }
    commit(out, o.n, 1, ic);
    return 0;
}

// Compiles a hex pattern: hex bytes, "." (any byte), double-quoted text,
// classes of hex bytes; "*" after an item repeats it.  Text items are taken
// exactly: hex patterns never fold case.
int hex_comp(uint8_t* out, const char* text) {
    Out o;
    scanp = text;
    while (*scanp) {
        while (blank(*scanp)) ++scanp;
        const int start = o.n;
        if (*scanp == '.') {
            ++scanp;
            int rep = EL_ONCE;
            if (*scanp == '*') {
                rep = EL_REPEAT;
                ++scanp;
            }
            o.put(rep);
            o.put(0);
        } else if (*scanp == '"') {
            ++scanp;
            while (*scanp && *scanp != '"') {
                o.put(EL_ONCE);
                o.put(1);
                o.put(static_cast<unsigned char>(*scanp++));
            }
            if (*scanp == '"') ++scanp;
        } else if (*scanp == '[') {
            const char* close = std::strchr(scanp + 1, ']');
            if (!close) {
                emsg(missbr);
                return 1;
            }
            ++scanp;
            while (blank(*scanp)) ++scanp;
            bool neg = false;
            if (*scanp == '^') {
                neg = true;
                ++scanp;
                while (blank(*scanp)) ++scanp;
            }
            if (scanp == close) {
                emsg(badclass);
                return 1;
            }
            o.put(EL_ONCE);
            o.put(0);
            o.put(neg ? MARK_NEG : MARK_POS);
            int count = 1;
            while (scanp < close) {
                if (blank(*scanp)) {
                    ++scanp;
                    continue;
                }
                if (*scanp == '-') {
                    // From the byte written last (the marker when none) up to the bound.
                    ++scanp;
                    int hi = hexchar();
                    if (hi < 0) return 1;
                    int lo = o.n > 0 ? scratch[o.n - 1] : 0;
                    for (int v = lo; v <= hi && count <= CLASS_MAX; ++v, ++count) o.put(v);
                } else {
                    int v = hexchar();
                    if (v < 0) return 1;
                    o.put(v);
                    ++count;
                }
                if (count > CLASS_MAX || o.over) {
                    emsg(toolong);
                    return 1;
                }
            }
            scratch[start + 1] = static_cast<uint8_t>(count);
            scanp = close + 1;
            if (*scanp == '*') {
                scratch[start] = EL_REPEAT;
                ++scanp;
            }
        } else {
            int v = hexchar();        // reports anything that is no item
            if (v < 0) return 1;
            int rep = EL_ONCE;
            if (*scanp == '*') {
                rep = EL_REPEAT;
                ++scanp;
            }
            o.put(rep);
            o.put(1);
            o.put(v);
        }
        if (o.over) {
            emsg(toolong);
            return 1;
        }
    }
    commit(out, o.n, 0, false);
    return 0;
}

// Reads one hex byte (one or two digits) at the scan position and skips the
// blanks after it.
int hexchar() {
    if (!scanp || hexval(static_cast<unsigned char>(*scanp)) < 0) {
        emsg(badhex);
        return -1;
    }
    int v = hexval(static_cast<unsigned char>(*scanp++));
    int d = hexval(static_cast<unsigned char>(*scanp));
    if (d >= 0) {
        v = v * 16 + d;
        ++scanp;
    }
    while (blank(*scanp)) ++scanp;
    return v;
}

// ===========================================================================
// The plain matcher
// ===========================================================================

namespace {

// Whether the element at e takes the byte b.
inline bool takes(const uint8_t* e, uint8_t b) {
    const int n = e[1];
    if (n == 0) return true;
    if (n == 1) return e[2] == b;
    bool listed = std::memchr(e + 3, b, static_cast<size_t>(n - 1)) != nullptr;
    return e[2] == MARK_NEG ? !listed : listed;
}

// Walks the elements from e at position p.  A position at or after maxpos
// offers no byte.  On a match, *end (when given) is where it ends.
bool walk(pos_t p, const uint8_t* e, bool fold, pos_t* end = nullptr) {
    for (;;) {
        if (*e == 0) {
            if (end) *end = p;
            return true;
        }
        const uint8_t* next = e + 2 + e[1];
        if (e[0] == EL_REPEAT && e[1] == 0) {
            // Shortest first: the rest at p, p + 1, ... up to the end.
            for (pos_t q = p;; ++q) {
                if (walk(q, next, fold, end)) return true;
                if (q >= maxpos) return false;
            }
        }
        if (e[0] == EL_REPEAT) {
            while (p < maxpos && takes(e, fold ? upcase(mem[p]) : mem[p])) ++p;
        } else {
            if (p >= maxpos || !takes(e, fold ? upcase(mem[p]) : mem[p])) return false;
            ++p;
        }
        e = next;
    }
}

} // namespace

// 1 when the compiled pattern matches starting at position.
int bregexec(pos_t position, const uint8_t* compiled) {
    if (position < 0) return 0;
    return walk(position, compiled, fold_of(compiled)) ? 1 : 0;
}

// One past the last byte of the match at position, or NOPOS when the
// pattern does not match there.
pos_t match_end(pos_t position, const uint8_t* compiled) {
    pos_t end = NOPOS;
    if (position < 0 || !walk(position, compiled, fold_of(compiled), &end)) return NOPOS;
    return end;
}

// ===========================================================================
// The fast search
// ===========================================================================

namespace {

enum : uint8_t { K_ONE, K_GREEDY, K_ANY };

struct Elem {
    uint8_t kind;             // K_ONE, K_GREEDY or K_ANY
    int nset;                 // how many byte values it takes
    uint8_t vals[3];          // those values when nset <= 3 (repeated to fill)
    bool range;               // the values are the contiguous run lo..hi
    uint8_t lo, hi;
    uint8_t in[256];          // 1 for every byte value it takes, case folding applied
};

// Whether a vector scan can test the element: a few values or one run.
inline bool anchorable(const Elem& E) { return E.nset <= 3 || (E.range && E.nset < 256); }

// A run of once and greedy elements between repeated any-byte elements.
struct Seg {
    int begin = 0, end = 0;   // element indices [begin, end)
    int lead = 0;             // leading once elements: bytes at fixed offsets
    bool nullable = true;     // only greedy elements: matches anywhere
    std::vector<uint8_t> lit; // leading once elements of one value each
    int a1 = -1, a2 = -1;     // offsets of the anchor elements (anchorable), -1: none
    int filt = -1;            // without anchors: the lead element that takes fewest values
    int rest = -1;            // led by a greedy element: Prog::rest entry for the elements
                              // after it, when they begin with fixed bytes to scan for
};

struct Prog {
    std::vector<Elem> el;
    std::vector<Seg> seg;     // at least one; seg.size() - 1 any-byte repetitions
    std::vector<Seg> rest;    // segments without their leading greedy element
    bool nullable = true;     // matches with no byte at all
};

struct Run {
    pos_t from = -1, end = -1; // bytes [from, end) taken, end is maxpos or not taken
};

struct Cache {
    bool valid = false;
    bool fold = false;
    std::vector<uint8_t> bytes;
    Prog prog;
} cache;

std::vector<Run> memo;        // last run of each greedy element, per segment search

// Positions between two looks at the interrupt key.
constexpr pos_t INTR_STEP = 1 << 20;

// Where the running search started, for its progress notice.
pos_t tick_origin = 0;

// While fcount runs: its caller's question whether to give up (a key is
// waiting), asked at every tick; true ends the count by CountStopped.
bool (*count_stop)() = nullptr;
struct CountStopped {};

// Every INTR_STEP bytes of a scan: give up a count its caller no longer
// wants, act on the interrupt key and show how far the search has come.
void search_tick(pos_t at) {
    if (count_stop && count_stop()) throw CountStopped{};
    check_intr();
    progress(at > tick_origin ? int64_t{at} - tick_origin : int64_t{tick_origin} - at);
}

Seg make_seg(const std::vector<Elem>& el, int b, int e) {
    Seg s;
    s.begin = b;
    s.end = e;
    for (int j = b; j < e; ++j)
        if (el[j].kind != K_GREEDY) s.nullable = false;
    while (b + s.lead < e && el[b + s.lead].kind == K_ONE) ++s.lead;
    while (static_cast<int>(s.lit.size()) < s.lead && el[b + s.lit.size()].nset == 1)
        s.lit.push_back(el[b + s.lit.size()].vals[0]);
    // Anchors: the lead elements that take the fewest values among those a
    // vector scan can test, the second as far from the first as possible.
    int best = 257;
    for (int k = 0; k < s.lead; ++k)
        if (anchorable(el[b + k]) && el[b + k].nset < best) {
            best = el[b + k].nset;
            s.a1 = k;
        }
    if (s.a1 >= 0) {
        int best2 = 257, dist = -1;
        for (int k = 0; k < s.lead; ++k) {
            const int n = el[b + k].nset, d = std::abs(k - s.a1);
            if (k == s.a1 || !anchorable(el[b + k])) continue;
            if (n < best2 || (n == best2 && d > dist)) {
                best2 = n;
                dist = d;
                s.a2 = k;
            }
        }
    } else if (s.lead > 0) {
        int fewest = 257;
        for (int k = 0; k < s.lead; ++k)
            if (el[b + k].nset < fewest) {
                fewest = el[b + k].nset;
                s.filt = k;
            }
    }
    return s;
}

const Prog& prepare(const uint8_t* compiled) {
    const bool fold = fold_of(compiled);
    const int len = compiled_len(compiled);
    if (cache.valid && cache.fold == fold && static_cast<int>(cache.bytes.size()) == len &&
        (len == 0 || std::memcmp(cache.bytes.data(), compiled, static_cast<size_t>(len)) == 0))
        return cache.prog;
    cache.valid = true;
    cache.fold = fold;
    cache.bytes.assign(compiled, compiled + len);
    Prog& P = cache.prog;
    P = Prog{};
    for (int i = 0; i < len; i += 2 + compiled[i + 1]) {
        const uint8_t* e = compiled + i;
        Elem E{};
        const int n = e[1];
        for (int b = 0; b < 256; ++b) {
            uint8_t v = fold ? upcase(static_cast<uint8_t>(b)) : static_cast<uint8_t>(b);
            E.in[b] = takes(e, v) ? 1 : 0;
            if (E.in[b]) {
                if (E.nset < 3) E.vals[E.nset] = static_cast<uint8_t>(b);
                ++E.nset;
            }
        }
        for (int k = std::min(E.nset, 3); k < 3; ++k) E.vals[k] = E.nset ? E.vals[0] : 0;
        if (E.nset > 0) {
            int lo = 0;
            while (!E.in[lo]) ++lo;
            E.lo = static_cast<uint8_t>(lo);
            E.hi = static_cast<uint8_t>(lo + E.nset - 1);
            E.range = true;
            for (int v = lo; v <= E.hi; ++v)
                if (!E.in[v]) E.range = false;
        }
        E.kind = e[0] != EL_REPEAT ? K_ONE : n == 0 ? K_ANY : K_GREEDY;
        if (E.kind == K_ONE) P.nullable = false;
        P.el.push_back(E);
    }
    int b = 0;
    for (int j = 0; j <= static_cast<int>(P.el.size()); ++j)
        if (j == static_cast<int>(P.el.size()) || P.el[j].kind == K_ANY) {
            Seg sg = make_seg(P.el, b, j);
            if (sg.lead == 0 && !sg.nullable) {
                Seg r = make_seg(P.el, b + 1, j);
                if (r.lead > 0 && (r.a1 >= 0 || r.lit.size() >= 2)) {
                    sg.rest = static_cast<int>(P.rest.size());
                    P.rest.push_back(r);
                }
            }
            P.seg.push_back(sg);
            b = j + 1;
        }
    memo.assign(P.el.size(), Run{});
    return P;
}

// End of the run of element j that starts at p, using and updating its memo.
inline pos_t runend(const Elem& E, Run& r, pos_t p) {
    if (r.from >= 0 && p >= r.from && p <= r.end) return r.end;
    pos_t q = p;
    while (q < maxpos && E.in[mem[q]]) {
        ++q;
        if (q == r.from) {
            q = r.end;
            break;
        }
    }
    r.from = p;
    r.end = q;
    return q;
}

// Whether segment s matches at q; its end goes to e.
inline bool seg_match(const Prog& P, const Seg& s, pos_t q, pos_t& e) {
    pos_t p = q;
    for (int j = s.begin; j < s.end; ++j) {
        const Elem& E = P.el[j];
        if (E.kind == K_ONE) {
            if (p >= maxpos || !E.in[mem[p]]) return false;
            ++p;
        } else {
            p = runend(E, memo[j], p);
        }
    }
    e = p;
    return true;
}

void memo_reset(const Seg& s) {
    for (int j = s.begin; j < s.end; ++j) memo[j] = Run{};
}

#ifdef __SSE2__
// The vector form of an anchor element's test: up to three values compared
// for equality, or a run lo..hi (x - lo <= hi - lo, unsigned).
struct Vset {
    __m128i v0, v1, v2;
    bool range;
};
inline Vset vset(const Elem& E) {
    if (E.nset > 3)
        return {_mm_set1_epi8(static_cast<char>(E.lo)), _mm_set1_epi8(static_cast<char>(E.hi - E.lo)),
                _mm_setzero_si128(), true};
    return {_mm_set1_epi8(static_cast<char>(E.vals[0])), _mm_set1_epi8(static_cast<char>(E.vals[1])),
            _mm_set1_epi8(static_cast<char>(E.vals[2])), false};
}
inline __m128i hits16(const uint8_t* p, const Vset& s) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (s.range) {
        __m128i r = _mm_sub_epi8(x, s.v0);
        return _mm_cmpeq_epi8(_mm_max_epu8(r, s.v1), s.v1);
    }
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, s.v0), _mm_cmpeq_epi8(x, s.v1)),
                        _mm_cmpeq_epi8(x, s.v2));
}
#endif

// The lowest candidate start in [q0, q1] of a segment with lead > 0: every
// byte of its leading literal run, or its anchor bytes, or its filter byte,
// is in place.  q1 + lead <= maxpos.  NOPOS when there is none.
pos_t cand_fwd(const Prog& P, const Seg& s, pos_t q0, pos_t q1) {
    if (q0 > q1) return NOPOS;
    const size_t span = static_cast<size_t>(q1 - q0) + 1;
    if (s.lit.size() >= 2) {
        const void* h = memmem(mem + q0, span + s.lit.size() - 1, s.lit.data(), s.lit.size());
        return h ? static_cast<pos_t>(static_cast<const uint8_t*>(h) - mem) : NOPOS;
    }
    if (s.a1 >= 0) {
        const Elem& A = P.el[s.begin + s.a1];
        const uint8_t* b1 = mem + s.a1;
        if (s.a2 < 0 && A.nset == 1) {
            const void* h = std::memchr(b1 + q0, A.vals[0], span);
            return h ? static_cast<pos_t>(static_cast<const uint8_t*>(h) - b1) : NOPOS;
        }
        const Elem* B = s.a2 >= 0 ? &P.el[s.begin + s.a2] : nullptr;
        const uint8_t* b2 = mem + (s.a2 >= 0 ? s.a2 : s.a1);
        pos_t q = q0;
#ifdef __SSE2__
        const Vset va = vset(A), vb = vset(B ? *B : A);
        for (; q1 - q >= 15; q += 16) {
            __m128i m = _mm_and_si128(hits16(b1 + q, va), hits16(b2 + q, vb));
            int mask = _mm_movemask_epi8(m);
            if (mask) return q + __builtin_ctz(static_cast<unsigned>(mask));
        }
#endif
        for (; q <= q1; ++q)
            if (A.in[b1[q]] && (!B || B->in[b2[q]])) return q;
        return NOPOS;
    }
    if (s.filt >= 0) {
        const Elem& F = P.el[s.begin + s.filt];
        const uint8_t* bf = mem + s.filt;
        for (pos_t q = q0; q <= q1; ++q)
            if (F.in[bf[q]]) return q;
        return NOPOS;
    }
    return q0;
}

// The highest candidate start in [q0, q1], as cand_fwd.
pos_t cand_bwd(const Prog& P, const Seg& s, pos_t q0, pos_t q1) {
    if (q0 > q1) return NOPOS;
    if (s.a1 >= 0) {
        const Elem& A = P.el[s.begin + s.a1];
        const uint8_t* b1 = mem + s.a1;
        if (s.a2 < 0 && A.nset == 1) {
            const void* h = memrchr(b1 + q0, A.vals[0], static_cast<size_t>(q1 - q0) + 1);
            return h ? static_cast<pos_t>(static_cast<const uint8_t*>(h) - b1) : NOPOS;
        }
        const Elem* B = s.a2 >= 0 ? &P.el[s.begin + s.a2] : nullptr;
        const uint8_t* b2 = mem + (s.a2 >= 0 ? s.a2 : s.a1);
        pos_t q = q1;
#ifdef __SSE2__
        const Vset va = vset(A), vb = vset(B ? *B : A);
        for (; q - q0 >= 15; q -= 16) {
            const pos_t base = q - 15;
            __m128i m = _mm_and_si128(hits16(b1 + base, va), hits16(b2 + base, vb));
            int mask = _mm_movemask_epi8(m);
            if (mask) return base + 31 - __builtin_clz(static_cast<unsigned>(mask));
        }
#endif
        for (; q >= q0; --q)
            if (A.in[b1[q]] && (!B || B->in[b2[q]])) return q;
        return NOPOS;
    }
    if (s.filt >= 0) {
        const Elem& F = P.el[s.begin + s.filt];
        const uint8_t* bf = mem + s.filt;
        for (pos_t q = q1; q >= q0; --q)
            if (F.in[bf[q]]) return q;
        return NOPOS;
    }
    return q1;
}

// Segments led by a greedy element G: a start inside a run of G continues
// at the end of that run, so every start of the run shares one result, and a
// continuation is only worth trying where the rest of the segment has its
// fixed bytes, at a byte that G does not take.  The rest's scan finds those.

// The lowest q in [a, b] at which segment s (with s.rest) matches.
pos_t led_fsearch(const Prog& P, const Seg& s, pos_t a, pos_t b, pos_t& e) {
    const Elem& G = P.el[s.begin];
    const Seg& r = P.rest[s.rest];
    memo_reset(r);
    if (seg_match(P, s, a, e)) return a;
    // Starts up to the end of a's run continue where a did.  floor: the
    // lowest start not yet accounted for; lo: where the scan goes on.
    pos_t floor = runend(G, memo[s.begin], a) + 1;
    pos_t lo = floor;
    pos_t next_look = lo + INTR_STEP;
    const pos_t hi = maxpos - r.lead;
    while (lo <= hi) {
        if (lo >= next_look) {
            search_tick(lo);
            next_look = lo + INTR_STEP;
        }
        const pos_t wend = std::min<pos_t>(hi, lo + INTR_STEP - 1);
        const pos_t c = cand_fwd(P, r, lo, wend);
        if (c == NOPOS) {
            lo = wend + 1;
            continue;
        }
        if (!G.in[mem[c]]) {
            // The lowest start that continues at c: the run of G just before
            // it.  The starts below that run continue where the rest's fixed
            // bytes are not.
            pos_t q = c;
            while (q > floor && G.in[mem[q - 1]]) --q;
            if (q > b) return NOPOS;
            if (seg_match(P, r, c, e)) return q;
            floor = c + 1;
        }
        lo = c + 1;
    }
    return NOPOS;
}

// The highest q in [b, a] at which segment s (with s.rest) matches with an
// end of at most lim.
pos_t led_rsearch(const Prog& P, const Seg& s, pos_t a, pos_t b, pos_t lim, pos_t& e) {
    const Elem& G = P.el[s.begin];
    const Seg& r = P.rest[s.rest];
    memo_reset(r);
    if (seg_match(P, s, a, e) && e <= lim) return a;
    // Below a, the highest start that continues at a byte c is c itself.
    pos_t hi = std::min<pos_t>(a - 1, maxpos - r.lead);
    pos_t next_look = hi - INTR_STEP;
    while (hi >= b) {
        if (hi <= next_look) {
            search_tick(hi);
            next_look = hi - INTR_STEP;
        }
        const pos_t wbeg = std::max<pos_t>(b, hi - INTR_STEP + 1);
        const pos_t c = cand_bwd(P, r, wbeg, hi);
        if (c == NOPOS) {
            hi = wbeg - 1;
            continue;
        }
        if (!G.in[mem[c]] && seg_match(P, r, c, e) && e <= lim) return c;
        hi = c - 1;
    }
    return NOPOS;
}

// Walks the candidates of a segment s with fixed leading bytes from a to
// b (or the last place such bytes fit), as cand_fwd finds them in windows
// of INTR_STEP bytes with a look at the interrupt key between windows
// (the first look at next_look), and tries each with seg_match: fn(c, e)
// gets each match, its start and end, and returns true to stop there.  The
// match it stopped at, else NOPOS.  The search and the count share it.
template <class Fn>
pos_t walk_fixed(const Prog& P, const Seg& s, pos_t a, pos_t b, pos_t next_look, Fn fn) {
    const pos_t hi = std::min<pos_t>(b, maxpos - s.lead);
    for (pos_t q = a; q <= hi;) {
        if (q >= next_look) {
            search_tick(q);
            next_look = q + INTR_STEP;
        }
        const pos_t wend = std::min<pos_t>(hi, q + INTR_STEP - 1);
        const pos_t c = cand_fwd(P, s, q, wend);
        if (c == NOPOS) {
            q = wend + 1;
            continue;
        }
        pos_t e;
        if (seg_match(P, s, c, e) && fn(c, e)) return c;
        q = c + 1;
    }
    return NOPOS;
}

// The lowest q in [a, b] (0 <= a, b <= maxpos) at which segment s matches;
// its end goes to e.
pos_t seg_fsearch(const Prog& P, const Seg& s, pos_t a, pos_t b, pos_t& e) {
    if (a > b) return NOPOS;
    memo_reset(s);
    if (s.nullable) {
        seg_match(P, s, a, e);
        return a;
    }
    pos_t next_look = a + INTR_STEP;
    if (s.rest >= 0) return led_fsearch(P, s, a, b, e);
    if (s.lead == 0) {
        for (pos_t q = a; q <= b; ++q) {
            if (q >= next_look) {
                search_tick(q);
                next_look = q + INTR_STEP;
            }
            if (seg_match(P, s, q, e)) return q;
        }
        return NOPOS;
    }
    return walk_fixed(P, s, a, b, next_look, [&e](pos_t, pos_t end) {
        e = end;
        return true;
    });
}

// The highest q in [b, a] (0 <= b, a <= maxpos) at which segment s matches
// with an end of at most lim; its end goes to e.
pos_t seg_rsearch(const Prog& P, const Seg& s, pos_t a, pos_t b, pos_t lim, pos_t& e) {
    if (a < b) return NOPOS;
    memo_reset(s);
    pos_t next_look = a - INTR_STEP;
    if (s.rest >= 0) return led_rsearch(P, s, a, b, lim, e);
    if (s.lead == 0) {
        for (pos_t q = a; q >= b; --q) {
            if (q <= next_look) {
                search_tick(q);
                next_look = q - INTR_STEP;
            }
            if (seg_match(P, s, q, e) && e <= lim) return q;
        }
        return NOPOS;
    }
    for (pos_t q = std::min<pos_t>(a, maxpos - s.lead); q >= b;) {
        if (q <= next_look) {
            search_tick(q);
            next_look = q - INTR_STEP;
        }
        const pos_t wbeg = std::max<pos_t>(b, q - INTR_STEP + 1);
        const pos_t c = cand_bwd(P, s, wbeg, q);
        if (c == NOPOS) {
            q = wbeg - 1;
            continue;
        }
        if (seg_match(P, s, c, e) && e <= lim) return c;
        q = c - 1;
    }
    return NOPOS;
}

// The lowest start in [first, last] of a whole match.
pos_t prog_fsearch(const Prog& P, pos_t first, pos_t last) {
    if (first < 0) first = 0;
    if (first > last) return NOPOS;
    if (first > maxpos) return P.nullable ? first : NOPOS;
    pos_t e;
    const pos_t q = seg_fsearch(P, P.seg[0], first, std::min(last, maxpos), e);
    if (q == NOPOS) return NOPOS;
    // The earliest end of each segment leaves the most room for the next;
    // when the chain breaks here, it breaks for every later start as well.
    for (size_t i = 1; i < P.seg.size(); ++i) {
        pos_t e2;
        if (seg_fsearch(P, P.seg[i], e, maxpos, e2) == NOPOS) return NOPOS;
        e = e2;
    }
    return q;
}

// The highest start in [last, first] of a whole match that ends at or
// before lim.  The earliest end of each segment is the end the match has,
// so a chain that ends by lim is the match itself.
pos_t prog_rsearch(const Prog& P, pos_t first, pos_t last, pos_t lim = MAXPOS) {
    if (last < 0) last = 0;
    if (first < last) return NOPOS;
    if (first > maxpos) {
        if (P.nullable && first <= lim) return first;
        first = maxpos;
        if (first < last) return NOPOS;
    }
    // T: the last position from which the rest of the chain can still match.
    pos_t T = lim;
    for (size_t i = P.seg.size() - 1; i >= 1; --i) {
        pos_t e;
        const pos_t t = seg_rsearch(P, P.seg[i], std::min(maxpos, T), 0, T, e);
        if (t == NOPOS) return NOPOS;
        T = t;
    }
    pos_t e;
    return seg_rsearch(P, P.seg[0], first, last, T, e);
}

} // namespace

// The lowest position from first to last at which the pattern matches.
pos_t fsearch(pos_t first, pos_t last, const uint8_t* compiled) {
    IntrRoute route;  // the interrupt key stops the search
    ProgressTask task("Searching", std::max<int64_t>(1, int64_t{last} - first + 1));
    tick_origin = first;
    return prog_fsearch(prepare(compiled), first, last);
}

// The highest position from first down to last at which the pattern matches.
pos_t rsearch(pos_t first, pos_t last, const uint8_t* compiled) {
    IntrRoute route;  // the interrupt key stops the search
    ProgressTask task("Searching", std::max<int64_t>(1, int64_t{first} - last + 1));
    tick_origin = first;
    return prog_rsearch(prepare(compiled), first, last);
}

namespace {

// rsearch for a match that also ends at or before lim: the next match of a
// backward substitution, which must leave the bytes from lim on (the
// replacement made before it) unread.
pos_t rsearch_before(pos_t first, pos_t last, pos_t lim, const uint8_t* compiled) {
    IntrRoute route;
    ProgressTask task("Searching", std::max<int64_t>(1, int64_t{first} - last + 1));
    tick_origin = first;
    return prog_rsearch(prepare(compiled), first, last, lim);
}

} // namespace

// ===========================================================================
// The count
// ===========================================================================
//
// Every start of a match in a range, in one scan.  A start q matches when
// the first segment matches at q with an end no later than T, the last start
// of the second segment from which the rest of the chain still matches (the
// reverse search finds T once, from the end); as the ends do not decrease,
// the first start whose end lies past T ends the count.  The first segment
// is then counted as its kind allows: a lone byte element by a pass over
// the bytes, fixed leading bytes by the candidate scan of the search, no
// fixed bytes by a try at every start (the memos of the greedy runs keep
// that linear), and a segment led by a greedy element G by the rest's
// candidates c: every start of the run of G just before such a c continues
// at c, so the whole run counts at once.

namespace {

// The starts counted, and which of them lie at or before the cursor's.
struct Tally {
    pos_t at;                 // the start the caller asks about
    pos_t total = 0;          // starts counted
    pos_t upto = 0;           // of them at or before at
    bool hit = false;         // at itself was counted
    // Counts every start in [lo, hi].
    void add(pos_t lo, pos_t hi) {
        if (lo > hi) return;
        total += hi - lo + 1;
        if (lo <= at) upto += std::min(hi, at) - lo + 1;
        if (lo <= at && at <= hi) hit = true;
    }
};

// A segment without fixed leading bytes: tried at every start of [a, b].
void count_every(const Prog& P, const Seg& s, pos_t a, pos_t b, pos_t T, Tally& t) {
    memo_reset(s);
    pos_t next_look = a + INTR_STEP;
    for (pos_t q = a; q <= b; ++q) {
        if (q >= next_look) {
            search_tick(q);
            next_look = q + INTR_STEP;
        }
        pos_t e;
        if (!seg_match(P, s, q, e)) continue;
        if (e > T) return;
        t.add(q, q);
    }
}

// A segment of one byte element: the bytes of [a, b] it takes, ending by T.
void count_bytes(const Prog& P, const Seg& s, pos_t a, pos_t b, pos_t T, Tally& t) {
    const Elem& E = P.el[s.begin];
    b = std::min({b, maxpos - 1, T - 1});
    for (pos_t lo = a; lo <= b; lo += INTR_STEP) {
        if (lo > a) search_tick(lo);
        const pos_t hi = std::min<pos_t>(b, lo + INTR_STEP - 1);
        // The part up to at, then the rest of the stretch.
        const pos_t cut = std::clamp<pos_t>(t.at, lo - 1, hi);
        pos_t n = 0;
        for (pos_t q = lo; q <= cut; ++q) n += E.in[mem[q]];
        t.upto += n;
        if (t.at >= lo && t.at <= hi && E.in[mem[t.at]]) t.hit = true;
        for (pos_t q = cut + 1; q <= hi; ++q) n += E.in[mem[q]];
        t.total += n;
    }
}

// A segment with fixed leading bytes: its candidates in [a, b], as
// seg_fsearch finds them, each tried.
void count_fixed(const Prog& P, const Seg& s, pos_t a, pos_t b, pos_t T, Tally& t) {
    memo_reset(s);
    walk_fixed(P, s, a, b, a + INTR_STEP, [&](pos_t c, pos_t e) {
        if (e > T) return true;
        t.add(c, c);
        return false;
    });
}

// A segment led by a greedy element G (with s.rest): the starts in [a, b]
// grouped by the place c where the rest goes on, a byte that G does not
// take.  The starts up to b continue no later than z, the first byte from
// b on that G does not take, so the scan ends there.
void count_led(const Prog& P, const Seg& s, pos_t a, pos_t b, pos_t T, Tally& t) {
    const Elem& G = P.el[s.begin];
    const Seg& r = P.rest[s.rest];
    memo_reset(r);
    pos_t floor = a;          // the lowest start not yet accounted for
    pos_t z = b;              // the search for the first byte from b on not in G
    bool capped = false;
    pos_t hi = maxpos - r.lead;
    pos_t next_look = a + INTR_STEP;
    for (pos_t lo = a; lo <= hi;) {
        if (lo >= next_look) {
            search_tick(lo);
            next_look = lo + INTR_STEP;
        }
        const pos_t wend = std::min<pos_t>(hi, lo + INTR_STEP - 1);
        if (!capped && wend >= b) {
            while (z <= wend && z < maxpos && G.in[mem[z]]) ++z;
            if (z <= wend || z >= maxpos) {
                // Past the end every byte from b on is G's: no start up to b
                // goes on at any of them.
                capped = true;
                hi = std::min(hi, z < maxpos ? z : b - 1);
            }
        }
        const pos_t c = cand_fwd(P, r, lo, std::min(wend, hi));
        if (c == NOPOS) {
            lo = wend + 1;
            continue;
        }
        if (!G.in[mem[c]]) {
            pos_t q = c;
            while (q > floor && G.in[mem[q - 1]]) --q;
            if (q > b) return;
            pos_t e;
            if (seg_match(P, r, c, e)) {
                if (e > T) return;
                t.add(q, std::min(c, b));
            }
            if (c >= b) return;  // every later start lies past b
            floor = c + 1;
        }
        lo = c + 1;
    }
}

// Counts the whole matches that start in [first, last] into t.
void prog_count(const Prog& P, pos_t first, pos_t last, Tally& t) {
    if (first < 0) first = 0;
    if (P.nullable) {  // a match of no bytes at every start
        t.add(first, last);
        return;
    }
    last = std::min(last, maxpos);
    if (first > last) return;
    pos_t T = MAXPOS;
    for (size_t i = P.seg.size() - 1; i >= 1; --i) {
        pos_t e;
        const pos_t tt = seg_rsearch(P, P.seg[i], std::min(maxpos, T), 0, T, e);
        if (tt == NOPOS) return;
        T = tt;
    }
    const Seg& s = P.seg[0];
    if (s.rest >= 0)
        count_led(P, s, first, last, T, t);
    else if (s.lead == 0)
        count_every(P, s, first, last, T, t);
    else if (s.end - s.begin == 1)
        count_bytes(P, s, first, last, T, t);
    else
        count_fixed(P, s, first, last, T, t);
}

// Sets the count's question for a scope.
struct StopScope {
    explicit StopScope(bool (*stop)()) { count_stop = stop; }
    ~StopScope() { count_stop = nullptr; }
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;
};

} // namespace

// The number of starts from first to last at which the pattern matches,
// overlapping matches each one, counted in one scan.  *index (when given)
// becomes the number of the match at `at` (1 for the first of the range),
// 0 when none starts there.  Every INTR_STEP bytes stop (when given) is
// asked whether to go on: true ends the count, and -1 is returned.  The
// interrupt key stops it only where the caller routed it there, and only
// the caller's progress notice shows how far it has come.
pos_t fcount(pos_t first, pos_t last, const uint8_t* compiled, pos_t at, pos_t* index, bool (*stop)()) {
    Tally t;
    t.at = at;
    tick_origin = first;
    try {
        StopScope scope(stop);
        prog_count(prepare(compiled), first, last, t);
    } catch (const CountStopped&) {
        return -1;
    }
    if (index) *index = t.hit ? t.upto : 0;
    return t.total;
}

// ===========================================================================
// The search command
// ===========================================================================

// Searches for the pattern typed after key (/ ? \ #), or repeats the last
// search (n, N, and any other key) from position; a forward search ends at
// limit.  flags 1 wraps around the ends with messages; SEARCH_QUIET returns
// the bare result without moving the cursor.  text holds the pattern, its
// closing delimiter and a suffix (z, s or ;).  Returns the match, which has
// become the cursor byte, or NOPOS.
pos_t searching(int key, const char* text, pos_t position, pos_t limit, int flags) {
    if (!text) text = "";
    if (!*text && !have_pattern) {
        emsg(noprev);
        return NOPOS;
    }
    const bool hexkey = key == '\\' || key == '#';
    const bool textkey = key == '/' || key == '?';
    if (hexkey && loc == 1) toggle();
    if (textkey && loc == 0) toggle();
    const char* suffix = "";
    if (key == 'n' || key == 'N') {
        msg(search_key);
    } else {
        search_key[0] = static_cast<char>(key);
        search_key[1] = 0;
        if (hexkey || textkey) {
            search_dir = (key == '?' || key == '#') ? 1 : 0;
            suffix = patcpy(pattern, text, key);
            if (pattern[0]) {
                if (textkey ? ascii_comp(search_pat, pattern) : hex_comp(search_pat, pattern)) return NOPOS;
                have_pattern = 1;
            }
        }
        if (!have_pattern) return NOPOS;
    }
    gotoxy(1, msg_row());
    const int dir = key == 'N' ? !search_dir : search_dir;
    pos_t m = dir == 0 ? fsearch(position + 1, limit, search_pat) : rsearch(position - 1, 0, search_pat);
    if (flags & SEARCH_QUIET) return m;
    if (m == NOPOS && (flags & 1)) {
        if (dir == 0) {
            msg("Search wrapped BOTTOM|Search wrapped around BOTTOM of buffer");
            m = fsearch(0, position, search_pat);
        } else {
            msg("Search wrapped TOP|Search wrapped around TOP of buffer");
            m = rsearch(limit, position, search_pat);
        }
    }
    if (m == NOPOS) {
        if (flags & 1) {
            emsg(notfound);
        } else {
            std::snprintf(string, sizeof string,
                          params[P_TERSE].value ? "No match to %s" : "Address search hit %s without matching pattern",
                          dir == 0 ? "BOTTOM" : "TOP");
            emsg(string);
        }
        return NOPOS;
    }
    setpage(m);
    switch (suffix[0]) {
    case 0:
        break;
    case 'z':
        do_z(static_cast<unsigned char>(suffix[1]));
        break;
    case 's':
        // The character after the "s" is the substitution's own delimiter.
        do_substitution(key, suffix[1] ? suffix + 2 : suffix + 1, m, limit);
        repaint();
        break;
    case ';':
        searching(static_cast<unsigned char>(suffix[1]), suffix[1] ? suffix + 2 : suffix + 1, m, maxpos - 1, flags);
        break;
    default:
        bell();
        break;
    }
    return m;
}

// ===========================================================================
// Substitution
// ===========================================================================

// Overwrites matches of a pattern in first..last with the replacement bytes;
// the file size never changes.  delim 0, "g" or "c" repeats the last
// substitution; / ? read a text pattern, \ # a hex pattern, each followed by
// the replacement and the flags.  A new substitution replaces the last one
// only when both its pattern and its replacement were read without error.
// Returns the number of substitutions, 0 after an error, -1 when there is
// nothing to repeat or the delimiter is not allowed.
//
// What an overwrite cannot do is refused with a message, and subst_stopped
// set (the caller adds no message of its own):
//   empty replacement           nothing searched, nothing changed (removing
//                               bytes would change the size)
//   replacement past the end    at that match: a single substitution changes
//                               nothing, a global one stops there
//   memory guard (global)       at that match, as above
// A global one that stops keeps the replacements made before, in its undo
// record, as the interrupt key leaves them.
//
// Each further search of a global substitution starts where the match and
// its replacement leave the bytes alone: forward at the end of both, and
// backward at a start whose match and replacement end at or before the last
// match's start.  So no match reads a replacement's bytes, no replacement
// writes over another, and each search advances by one byte at least.
pos_t do_substitution(int delim, const char* text, pos_t first, pos_t last) {
    subst_stopped = false;
    if (!text) text = "";
    std::string flags;
    if (delim == 'g' || delim == 'c') {
        flags = static_cast<char>(delim);
        flags += text;
    } else if (delim == '/' || delim == '?' || delim == '\\' || delim == '#') {
        const bool hex = delim == '\\' || delim == '#';
        const int dir = (delim == '?' || delim == '#') ? 1 : 0;
        const char* rest = patcpy(pattern, text, delim);
        if (!pattern[0]) {
            subst_key = delim;        // an empty pattern repeats, in this direction
            subst_dir = dir;
            flags = rest;
        } else {
            static uint8_t newpat[PAT_SIZE];
            if (hex ? hex_comp(newpat, pattern) : ascii_comp(newpat, pattern)) return 0;
            const bool fold = last_fold;
            uint8_t bytes[sizeof repl_bytes];
            int n = 0;
            rest = patcpy(pattern, rest, delim);
            if (!hex) {
                for (const unsigned char* c = reinterpret_cast<const unsigned char*>(pattern); *c; ++c) {
                    int b = *c;
                    if (b == '\\') {
                        switch (c[1]) {
                        case '0': b = 0x00; break;
                        case 'n': b = 0x0A; break;
                        case 'r': b = 0x0D; break;
                        case 't': b = 0x09; break;
                        case '\\': b = 0x5C; break;
                        default:
                            std::snprintf(string, sizeof string, "No such escape sequence \\%c", c[1]);
                            emsg(string);
                            return 0;
                        }
                        ++c;
                    }
                    if (n < static_cast<int>(sizeof bytes)) bytes[n++] = static_cast<uint8_t>(b);
                }
            } else {
                scanp = pattern;
                while (blank(*scanp)) ++scanp;
                while (*scanp) {
                    int v = hexchar();
                    if (v < 0) {
                        emsg(badrepl);
                        return 0;
                    }
                    if (n < static_cast<int>(sizeof bytes)) bytes[n++] = static_cast<uint8_t>(v);
                }
            }
            std::memcpy(subst_pat, newpat, static_cast<size_t>(compiled_len(newpat)) + 1);
            subst_fold = fold;
            std::memcpy(repl_bytes, bytes, static_cast<size_t>(n));
            repl_len = n;
            subst_key = delim;
            subst_dir = dir;
            flags = rest;
        }
    } else if (delim != 0) {
        emsg(extrachars);
        return -1;
    }
    if (repl_len < 0) {
        emsg(nosubst);
        return -1;
    }
    if (repl_len == 0) {
        emsg(norepl);
        subst_stopped = true;
        return 0;
    }
    const bool global = flags.find('g') != std::string::npos;
    const bool confirm = flags.find('c') != std::string::npos;
    if ((subst_key == '\\' || subst_key == '#') ? loc == 1 : loc == 0) toggle();
    gotoxy(1, msg_row());
    // The interrupt key stops the substitution, between two matches or at
    // the confirmation: the replacements made so far stay, and the undo
    // record of a global one, which grows with each, covers them all.
    IntrRoute route;
    if (global) {
        // The record (the change door's) is the bytes each replacement
        // overwrites, kept as it is made.  Its range is the bytes the
        // substitution may write: the range, and also what a replacement
        // reaches beyond it (a match near the end of a forward range writes
        // past it; the matches of a backward substitution lie before the
        // range).  undo puts the cursor on its first byte.
        int64_t lo = first, hi = last;
        if (subst_dir == 0) {
            hi = int64_t{last} + repl_len - 1;
        } else {
            lo = 0;
            hi = std::max<int64_t>(last, int64_t{first} + repl_len - 2);
        }
        hi = std::min<int64_t>(hi, int64_t{maxpos} - 1);
        lo = std::max<int64_t>(lo, 0);
        const int64_t n = hi - lo + 1;
        change_subst_start(static_cast<pos_t>(lo), static_cast<pos_t>(n), repl_len);
    }
    pos_t count = 0;
    const pos_t drawn = pagepos;      // the page on the screen
    // A global substitution shows how far it has come; the searches inside
    // it stay silent meanwhile.
    std::optional<ProgressTask> task;
    if (global && !confirm)
        task.emplace("Substituting", std::max<int64_t>(1, subst_dir == 0 ? int64_t{last} - first + 1 : int64_t{first}));
    pos_t m = subst_dir == 0 ? fsearch(first, last, subst_pat) : rsearch(first - 1, 0, subst_pat);
    for (;;) {
        if (m == NOPOS) {
            if (global && !confirm && pagepos != drawn) repaint();
            if (count) return count;
            if (params[P_WRAPSCAN].value) {
                emsg(notfound);
            } else {
                std::snprintf(string, sizeof string,
                              params[P_TERSE].value ? "No match to %s" : "Address search hit %s without matching pattern",
                              subst_dir == 0 ? "BOTTOM" : "TOP");
                emsg(string);
            }
            return 0;
        }
        // The replacement must fit before the end; asked (with c, answered
        // y) and found not to, the substitution stops at this match.
        const bool fits = int64_t{m} + repl_len <= maxpos;
        auto refuse = [&] {
            if (global && !confirm && pagepos != drawn) repaint();
            emsg(pastend);
            subst_stopped = true;
            return count;
        };
        if (!fits && !confirm) return refuse();
        if (global && !confirm) place_page(m);
        else setpage(m);
        bool replace = true;
        if (confirm) {
            repaint();
            msg("Replace?");
            setcur();
            try {
                replace = vgetc() == 'y';
            } catch (const Interrupt&) {
                msg("Interrupted");
                throw;
            }
            // The question is answered: it does not stay on the message line.
            clearstr();
        }
        if (replace && !fits) return refuse();
        const pos_t w = repl_len;
        // Where the next forward search starts: past the match (its end read
        // before the replacement changes its bytes) and past the replacement.
        pos_t next = m + (replace ? w : 1);
        if (global && subst_dir == 0) next = std::max(next, match_end(m, subst_pat));
        // A global substitution's memory is asked for as it goes: a
        // replacement that would not fit stops it there, as the interrupt
        // key does, the replacements made staying in the record.
        if (replace && global && change_subst_match(m, repl_bytes, w) != CH_DONE) {
            if (!confirm && pagepos != drawn) repaint();
            subst_stopped = true;
            return count;
        }
        if (replace) {
            ++count;
            current_start = m;
            if (!global) change_subst_single(m, repl_bytes, w);
        }
        if (!global) return count;
        if (task) progress(subst_dir == 0 ? int64_t{m} - first : int64_t{first} - m);
        // Matches close together never make a search long enough to look
        // at the interrupt key itself: it is looked at after each one.
        if (intr_requested()) interrupted();
        if (subst_dir == 0) m = next <= last ? fsearch(next, last, subst_pat) : NOPOS;
        else m = rsearch_before(m - (replace ? w : 1), 0, m, subst_pat);
    }
}

// ===========================================================================
// Word motions
// ===========================================================================

namespace {

constexpr bool printable(uint8_t b) { return b >= 0x20 && b <= 0x7E; }
constexpr bool terminator(uint8_t b) { return b == 0x00 || b == 0x0A; }

// What the scans stop at.
constexpr auto at_printable = [](uint8_t b) { return printable(b); };
constexpr auto at_other = [](uint8_t b) { return !printable(b); };
constexpr auto at_terminator = [](uint8_t b) { return terminator(b); };

// The progress notice of a word motion over total bytes.
int64_t scan_total(int64_t total) { return std::max<int64_t>(1, total); }

// The scans (ByteScan::fwd and bwd, inline in mox.h) go byte by byte up to
// the next look at the interrupt key, a position, so that the inner loop
// stays as plain as it was without the looks.  The next look after at, no
// further than the last position.
pos_t look_after(pos_t at, bool forward) {
    constexpr int64_t top = std::numeric_limits<pos_t>::max();
    return forward ? static_cast<pos_t>(std::min<int64_t>(int64_t{at} + INTR_BYTES, top)) : at - INTR_BYTES;
}

} // namespace

ByteScan::ByteScan(pos_t from, bool fwd_dir) : origin(from), next(look_after(from, fwd_dir)), forward(fwd_dir) {}

void ByteScan::look(pos_t at) {
    next = look_after(at, forward);
    check_intr();
    progress(forward ? int64_t{at} - origin : int64_t{origin} - at);
}

// The word motions scan with the interrupt key routed: a stopped motion
// leaves the cursor where it was and says "Interrupted".

// The last byte of the printable run at position (position itself when its
// byte is not printable).  A run ends at the end of the content at the latest.
pos_t end_word(pos_t position) {
    if (position < 0 || position >= maxpos || !printable(mem[position])) return position;
    IntrRoute route;
    ProgressTask task("Searching", scan_total(int64_t{maxpos} - position));
    ByteScan scan(position + 1, true);
    return scan.fwd(position + 1, maxpos, at_other) - 1;
}

// w and W: the first byte of the next run of at least wordlength printable
// bytes after position; for W it must be followed by 0x00 or 0x0A.  A run
// that reaches the end of the content counts for w, never for W.
pos_t wordsearch(pos_t position, int key) {
    if (position < -1 || position >= maxpos) return position;
    const int32_t wl = params[P_WORDLENGTH].value;
    IntrRoute route;
    ProgressTask task("Searching", scan_total(int64_t{maxpos} - position));
    pos_t p = position + 1;
    ByteScan scan(p, true);
    for (;;) {
        p = scan.fwd(p, maxpos, at_other);
        p = scan.fwd(p, maxpos, at_printable);
        if (p >= maxpos) return position;
        const pos_t start = p;
        p = scan.fwd(p, maxpos, at_other);
        if (p - start >= wl && (key != 'W' || (p < maxpos && terminator(mem[p])))) return start;
    }
}

// b and B: the first byte of the previous run of at least wordlength
// printable bytes before position; for B the run must end just before 0x00 or
// 0x0A.  A run that begins at the first byte of the buffer is never found.
pos_t backsearch(pos_t position, int key) {
    const int32_t wl = params[P_WORDLENGTH].value;
    pos_t p = std::min<pos_t>(position, maxpos) - 1;
    if (p < 0) return position;
    IntrRoute route;
    ProgressTask task("Searching", scan_total(int64_t{p} + 1));
    ByteScan scan(p, false);
    while (p >= 0) {
        pos_t end;
        if (key == 'B') {
            p = scan.bwd(p, 0, at_terminator);
            if (p < 0) return position;
            end = p - 1;
        } else {
            p = scan.bwd(p, 0, at_printable);
            if (p < 0) return position;
            end = p;
        }
        const pos_t q = scan.bwd(end, 0, at_other);
        if (q < 0) return position;
        if (end - q >= wl) return q + 1;
        if (q <= 0) return position;
        p = q;
    }
    return position;
}

// ===========================================================================
// Addresses
// ===========================================================================

namespace {

// Reads a number at s: decimal when it starts with 1 to 9, hexadecimal when
// it starts with 0 (an x or X may follow the 0).  Saturates at MAXPOS.
int64_t read_number(const char*& s) {
    int64_t v = 0;
    if (*s == '0') {
        ++s;
        if (*s == 'x' || *s == 'X') ++s;
        for (int d; (d = hexval(static_cast<unsigned char>(*s))) >= 0; ++s)
            v = v > (MAXPOS - d) / 16 ? MAXPOS : v * 16 + d;
    } else {
        for (int d; *s >= '0' && *s <= '9'; ++s) {
            d = *s - '0';
            v = v > (MAXPOS - d) / 10 ? MAXPOS : v * 10 + d;
        }
    }
    return v;
}

} // namespace

// Reads one command address at *text: a number, . ^ $, a mark, or a pattern,
// then any + and - offsets.  Returns the position, def when no address is
// written, NOPOS after a failure (its message shown, except for a pattern
// that does not match).  When it read an address it advances *text and
// counts the address in addr_flag.
pos_t calc_addr(const char** text, pos_t def) {
    const char* s = *text;
    bool read = false;
    while (blank(*s)) ++s;
    int64_t addr = def;
    bool failed = false;
    const int c = static_cast<unsigned char>(*s);
    if (c >= '0' && c <= '9') {
        addr = read_number(s) - params[P_OFFSET].value;
        read = true;
    } else if (c == '.' || c == '^' || c == '$') {
        addr = c == '.' ? current : c == '^' ? 0 : maxpos - 1;
        ++s;
        read = true;
    } else if (c == '\'') {
        const int m = static_cast<unsigned char>(s[1]);
        read = true;
        ++s;
        if (m == '\'') {
            addr = last_motion;
            ++s;
        } else if ((m >= 'a' && m <= 'z') || m == '<' || m == '>') {
            // < and >: the first and last byte of the last selection.
            ++s;
            const pos_t at = m == '<' || m == '>' ? sel_mark(m) : markbuf[m - 'a'];
            if (at == NOPOS) {
                emsg("Mark not defined");
                failed = true;
            } else {
                addr = at;
            }
        } else {
            if (m) ++s;
            emsg("Marks are ' and a-z");
            failed = true;
        }
    } else if (c == '/' || c == '\\' || c == '?' || c == '#') {
        read = true;
        s = patcpy(pattern, s + 1, c);
        if (!pattern[0]) {
            if (!have_pattern) {
                emsg(noprev);
                failed = true;
            }
        } else if ((c == '/' || c == '?') ? ascii_comp(search_pat, pattern) : hex_comp(search_pat, pattern)) {
            failed = true;
        } else {
            have_pattern = 1;
        }
        if (!failed) {
            const pos_t m = (c == '/' || c == '\\') ? fsearch(0, maxpos - 1, search_pat)
                                                    : rsearch(maxpos - 1, 0, search_pat);
            if (m == NOPOS) failed = true;
            else addr = m;
        }
    }
    while (blank(*s)) ++s;
    while (*s == '+' || *s == '-') {
        const bool minus = *s == '-';
        read = true;
        ++s;
        while (blank(*s)) ++s;
        if (*s >= '0' && *s <= '9') {
            // Each term saturates, so that many of them cannot overflow.
            const int64_t n = read_number(s);
            addr = std::max<int64_t>(std::min<int64_t>(addr + (minus ? -n : n), MAXPOS), -MAXPOS);
        }
        while (blank(*s)) ++s;
    }
    if (read) {
        *text = s;
        ++addr_flag;
    }
    if (failed) return NOPOS;
    // Far beyond either end: the command's range check refuses it.
    return std::max<int64_t>(std::min<int64_t>(addr, MAXPOS), -MAXPOS);
}

// ===========================================================================
// Reset
// ===========================================================================

void re_reset() {
    std::memset(pattern, 0, sizeof pattern);
    std::memset(search_pat, 0, sizeof search_pat);
    std::memset(subst_pat, 0, sizeof subst_pat);
    pattern_kind = 0;
    have_pattern = 0;
    search_dir = 0;
    search_key[0] = search_key[1] = 0;
    std::memset(scratch, 0, sizeof scratch);
    scanp = nullptr;
    search_fold = subst_fold = last_fold = false;
    std::memset(repl_bytes, 0, sizeof repl_bytes);
    repl_len = -1;
    subst_stopped = false;
    subst_key = 0;
    subst_dir = 0;
    cache = Cache{};
    memo.clear();
}

} // namespace mox
