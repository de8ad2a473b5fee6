// pattern.cpp - PATTERN: the pattern engine: compilation, matching, the fast
// search and the count.
//
// This unit owns the compiled form of the two pattern languages and
// everything that runs it:
//   - compilation of text patterns (/ ?) and hex patterns (\ #) into the
//     compiled form: elements of a repetition byte (EL_ONCE, EL_REPEAT), a
//     count byte N and N member bytes (N = 0 any byte, N = 1 one byte,
//     N >= 2 a class whose first member is the marker 0x00 or 0x5E "^"),
//     ended by a 0 byte.  A compilation goes into scratch space and is copied
//     to its destination only when it succeeds, so a failed one leaves the
//     previous pattern usable;
//   - the hex bytes of a replacement (hex_bytes), read as a hex pattern's
//     literals are (typed values such as u32:1234 among them, VALUES');
//   - bregexec, the plain walk of a compiled pattern at one position,
//     fsearch/rsearch, which find the same matches fast (below), and
//     fcount, which counts them all in one scan.
// The commands that run patterns (the search, the substitution) are the
// patterns module's (re.cpp); the match count's drawing is MATCHES'.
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

uint8_t search_pat[1024]{};
uint8_t subst_pat[1024]{};
int pattern_kind{};

namespace {

// ---------------------------------------------------------------------------
// State and messages
// ---------------------------------------------------------------------------

constexpr int PAT_SIZE = 1024;        // size of a compiled buffer
constexpr int PAT_MAX = PAT_SIZE - 1; // bytes a compiled form may take before its end byte
constexpr int CLASS_MAX = 255;        // count byte of a class: the marker and 254 members
constexpr int MARK_NEG = 0x5E;        // first member of a negated class
constexpr int MARK_POS = 0x00;        // first member of a positive class

const char* const badhex = "Bad hex character@in expression";
const char* const missbr = "Missing ]";
const char* const badclass = "Bad character class|Empty byte class '[]' or '[^]' cannot match";
const char* const toolong = "Pattern too long";

uint8_t scratch[PAT_SIZE];            // every compilation is built here first
const char* scanp = nullptr;          // scan position of hex compilation, read by hexchar

// Whether a compiled buffer runs against upper-cased buffer bytes: set when a
// text pattern compiled under ignorecase is stored into it.
bool search_fold = false;             // for search_pat
bool subst_fold = false;              // for subst_pat
bool last_fold = false;               // for any other buffer: the last compilation's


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
// classes of hex bytes, typed values (u32:1234, VALUES); "*" after an item
// but a typed value repeats it.  Text items are taken exactly: hex patterns
// never fold case.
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
        } else if (const size_t len = typed_value_at(scanp)) {
            // A typed value (u32:1234): its bytes, each matched once.
            uint8_t bytes[8];
            const int n = typed_value(scanp, len, bytes);
            if (n < 0) return 1;
            for (int i = 0; i < n; ++i) {
                o.put(EL_ONCE);
                o.put(1);
                o.put(bytes[i]);
            }
            scanp += len;
            while (blank(*scanp)) ++scanp;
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

// The scans of candidates.  Each goes through [lo, hi] in windows of
// INTR_STEP bytes, forward or backward, with a look at the interrupt key
// between windows (the first at next_look); in each window the vector scan
// of segment s finds the next candidate start c, and fn(c) says whether the
// scan stops there (a result, NOPOS included) or goes on past c.  Every
// search of a segment with fixed leading bytes is one of these two.
template <class Fn>
pos_t each_candidate_fwd(const Prog& P, const Seg& s, pos_t lo, pos_t hi, pos_t next_look, Fn fn) {
    while (lo <= hi) {
        if (lo >= next_look) {
            search_tick(lo);
            next_look = lo + INTR_STEP;
        }
        const pos_t wend = std::min<pos_t>(hi, lo + INTR_STEP - 1);
        const pos_t c = cand_fwd(P, s, lo, wend);
        if (c == NOPOS) {
            lo = wend + 1;
            continue;
        }
        if (const std::optional<pos_t> stop = fn(c)) return *stop;
        lo = c + 1;
    }
    return NOPOS;
}

template <class Fn>
pos_t each_candidate_bwd(const Prog& P, const Seg& s, pos_t lo, pos_t hi, pos_t next_look, Fn fn) {
    while (hi >= lo) {
        if (hi <= next_look) {
            search_tick(hi);
            next_look = hi - INTR_STEP;
        }
        const pos_t wbeg = std::max<pos_t>(lo, hi - INTR_STEP + 1);
        const pos_t c = cand_bwd(P, s, wbeg, hi);
        if (c == NOPOS) {
            hi = wbeg - 1;
            continue;
        }
        if (const std::optional<pos_t> stop = fn(c)) return *stop;
        hi = c - 1;
    }
    return NOPOS;
}


// The lowest q in [a, b] at which segment s (with s.rest) matches.
pos_t led_fsearch(const Prog& P, const Seg& s, pos_t a, pos_t b, pos_t& e) {
    const Elem& G = P.el[s.begin];
    const Seg& r = P.rest[s.rest];
    memo_reset(r);
    if (seg_match(P, s, a, e)) return a;
    // Starts up to the end of a's run continue where a did.  floor: the
    // lowest start not yet accounted for; lo: where the scan goes on.
    pos_t floor = runend(G, memo[s.begin], a) + 1;
    return each_candidate_fwd(P, r, floor, maxpos - r.lead, floor + INTR_STEP, [&](pos_t c) -> std::optional<pos_t> {
        if (G.in[mem[c]]) return std::nullopt;
        // The lowest start that continues at c: the run of G just before
        // it.  The starts below that run continue where the rest's fixed
        // bytes are not.
        pos_t q = c;
        while (q > floor && G.in[mem[q - 1]]) --q;
        if (q > b) return NOPOS;
        if (seg_match(P, r, c, e)) return q;
        floor = c + 1;
        return std::nullopt;
    });
}

// The highest q in [b, a] at which segment s (with s.rest) matches with an
// end of at most lim.
pos_t led_rsearch(const Prog& P, const Seg& s, pos_t a, pos_t b, pos_t lim, pos_t& e) {
    const Elem& G = P.el[s.begin];
    const Seg& r = P.rest[s.rest];
    memo_reset(r);
    if (seg_match(P, s, a, e) && e <= lim) return a;
    // Below a, the highest start that continues at a byte c is c itself.
    const pos_t hi = std::min<pos_t>(a - 1, maxpos - r.lead);
    return each_candidate_bwd(P, r, b, hi, hi - INTR_STEP, [&](pos_t c) -> std::optional<pos_t> {
        if (!G.in[mem[c]] && seg_match(P, r, c, e) && e <= lim) return c;
        return std::nullopt;
    });
}

// Walks the candidates of a segment s with fixed leading bytes from a to
// b (or the last place such bytes fit), as cand_fwd finds them in windows
// of INTR_STEP bytes with a look at the interrupt key between windows
// (the first look at next_look), and tries each with seg_match: fn(c, e)
// gets each match, its start and end, and returns true to stop there.  The
// match it stopped at, else NOPOS.  The search and the count share it.
template <class Fn>
pos_t walk_fixed(const Prog& P, const Seg& s, pos_t a, pos_t b, pos_t next_look, Fn fn) {
    return each_candidate_fwd(P, s, a, std::min<pos_t>(b, maxpos - s.lead), next_look,
                              [&](pos_t c) -> std::optional<pos_t> {
                                  pos_t e;
                                  if (seg_match(P, s, c, e) && fn(c, e)) return c;
                                  return std::nullopt;
                              });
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
    return each_candidate_bwd(P, s, b, std::min<pos_t>(a, maxpos - s.lead), next_look,
                              [&](pos_t c) -> std::optional<pos_t> {
                                  if (seg_match(P, s, c, e) && e <= lim) return c;
                                  return std::nullopt;
                              });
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

// rsearch for a match that also ends at or before lim: the next match of a
// backward substitution, which must leave the bytes from lim on (the
// replacement made before it) unread.
pos_t rsearch_before(pos_t first, pos_t last, pos_t lim, const uint8_t* compiled) {
    IntrRoute route;
    ProgressTask task("Searching", std::max<int64_t>(1, int64_t{first} - last + 1));
    tick_origin = first;
    return prog_rsearch(prepare(compiled), first, last, lim);
}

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
// b on that G does not take, so the scan ends there.  (Its own window loop:
// the end of its scan moves while it scans, as z is found.)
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
// Replacement bytes and the kept patterns
// ===========================================================================

// Reads the hex bytes of text (blanks between them allowed), typed values
// among them, into out, up to max of them; the rest are read and dropped.
// The number read, or -1 after the message of a bad hex character or value.
int hex_bytes(const char* text, uint8_t* out, int max) {
    int n = 0;
    scanp = text;
    while (blank(*scanp)) ++scanp;
    while (*scanp) {
        if (const size_t len = typed_value_at(scanp)) {
            uint8_t bytes[8];
            const int w = typed_value(scanp, len, bytes);
            if (w < 0) return -1;
            for (int i = 0; i < w && n < max; ++i) out[n++] = bytes[i];
            scanp += len;
            while (blank(*scanp)) ++scanp;
            continue;
        }
        const int v = hexchar();
        if (v < 0) return -1;
        if (n < max) out[n++] = static_cast<uint8_t>(v);
    }
    return n;
}

// A compiled pattern kept in dest (search_pat or subst_pat), with the case
// fold it was compiled under: the fold of the last compilation goes with it.
void pattern_keep(uint8_t* dest, const uint8_t* compiled) {
    std::memcpy(dest, compiled, static_cast<size_t>(compiled_len(compiled)) + 1);
    if (dest == search_pat) search_fold = last_fold;
    else if (dest == subst_pat) subst_fold = last_fold;
}

// ===========================================================================
// Reset
// ===========================================================================

void pattern_reset() {
    std::memset(search_pat, 0, sizeof search_pat);
    std::memset(subst_pat, 0, sizeof subst_pat);
    pattern_kind = 0;
    std::memset(scratch, 0, sizeof scratch);
    scanp = nullptr;
    search_fold = subst_fold = last_fold = false;
    cache = Cache{};
    memo.clear();
}

} // namespace mox
