// diff.cpp - DIFF: the runs of differences between two byte sequences, the
// other file of a comparison, and the comparison in batch use (mox -d A B).
//
// The engine reads two sides (DiffSide: bytes and their number, a heap
// buffer or a mapping alike) and never copies them.  It finds the runs of
// differences in order, each {a_off, b_off, a_len, b_len}: the a_len bytes
// of A at a_off stand where B has its b_len bytes at b_off, and the bytes
// between two runs agree pairwise.  It keeps no list of runs: diff_next
// finds the first run from a pair of aligned places, diff_walk goes through
// them all (or up to a budget of bytes) and hands each to its caller.
//
// Two alignments (the option diffalign):
//   offset   byte i of A against byte i of B, as cmp compares.  A run is
//            the bytes that differ one after another; where the shorter
//            side ends, the rest of the longer one is one run, joined to
//            a run that reaches that end.
//   shift    as offset until the bytes differ; then the nearest place at
//            which the two sides agree again, searched up to DIFF_WINDOW
//            bytes ahead on each side, ends the run, so that inserted and
//            deleted bytes do not make the rest of the file a difference.
//
// The search for agreement.  From the first differing pair (i, j) a place
// (p, q) of agreement costs the larger of p - i and q - j.  Candidates: the
// same offset on both sides where DIFF_CONFIRM_IN_PLACE bytes agree (a
// change in place), a shifted one where DIFF_CONFIRM bytes agree (the
// DIFF_CONFIRM-byte strings of B in the window are kept in a hash table
// with their lowest place, and each string of A is looked up), and, near
// an end, the ends themselves after the longest common tail.  The cheapest
// wins; on a tie (bytes that repeat), the one after which the bytes agree
// clearly longer, else the one in place (agreement()).  The window
// starts at FIRST_WINDOW bytes and doubles while the best candidate costs
// more than the window is wide (a cheaper one could lie outside it), so a
// small edit costs a few dozen bytes of work and one of 64 KiB about four
// passes over it.  The place found is exact: one byte earlier would cost
// less.  When nothing agrees within the window on both sides and neither
// side ends in it, the run grows by the window in place and the search goes
// on from there.
//
// The speed of the scan between runs is memcmp's: blocks of INTR_BYTES are
// compared whole; only a block that differs is looked at again, in pieces
// of SUB_BLOCK, then in words.  After each INTR_BYTES of work the walk asks
// its caller's stop function and the interrupt key (routed for the walk)
// whether to give up, and reports its progress ("Comparing").
//
// The other file (diff_open_other) is opened read only and mapped whole,
// a regular file or a block device of any size (the device's size through
// the I/O seam); it is never read into memory.  The batch form (diff_batch)
// prints one line per run on standard output: its offsets and lengths in
// hex, then the first DIFF_SHOWN bytes of each side.
#include "mox.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace mox {

namespace {

// The alignments' words, in the order of DiffAlign.
constexpr const char* align_words[] = {"offset", "shift"};
constexpr int ALIGN_COUNT = sizeof align_words / sizeof align_words[0];

constexpr pos_t SUB_BLOCK = 4096;     // the pieces a block that differs is compared in again
constexpr pos_t FIRST_WINDOW = 64;    // the first width of the search for agreement
constexpr pos_t DIFF_SHOWN = 16;      // bytes of each side a batch line shows
constexpr pos_t LOOK_AHEAD = DIFF_WINDOW; // bytes after a place of agreement that tell two apart

// The walk gives up: its caller's stop function or the interrupt key said so.
struct Stopped {};

// One walk's work: the looks at the interrupt key and the progress notice.
struct Scan {
    bool (*stop)() = nullptr; // the caller's question whether to give up (null: none)
    pos_t work = 0;           // bytes compared or searched so far
    pos_t next_look = INTR_BYTES; // the work at which the next look is due
    pos_t at = 0;             // where the walk stands on side A (the progress)

    // n more bytes of work, at A's place `where`; a look when one is due.
    void count(pos_t n, pos_t where) {
        work += n;
        at = where;
        if (work >= next_look) look();
    }
    void look() {
        next_look = work + INTR_BYTES;
        if ((stop && stop()) || intr_requested()) throw Stopped{};
        progress(at);
    }
};

// What next_run found, beyond the public DiffEnd values.
constexpr int DE_LIMIT = -1;  // no run begins before the limit
constexpr int DE_CUT = -2;    // a run begins before the limit, its end lies past it (not known)

// ---------------------------------------------------------------------------
// The scan between runs
// ---------------------------------------------------------------------------

// The first place in [0, n) where a and b differ; n when they agree.  The
// whole first (memcmp stops at the difference), then the pieces, then the
// words and the bytes of the one piece that differs.
pos_t first_diff(const uint8_t* a, const uint8_t* b, pos_t n) {
    if (n <= 0 || std::memcmp(a, b, static_cast<size_t>(n)) == 0) return n;
    pos_t off = 0;
    while (n - off > SUB_BLOCK && std::memcmp(a + off, b + off, SUB_BLOCK) == 0) off += SUB_BLOCK;
    for (; off + 8 <= n; off += 8) {
        uint64_t u, v;
        std::memcpy(&u, a + off, 8);
        std::memcpy(&v, b + off, 8);
        if (u != v) break;
    }
    while (a[off] == b[off]) ++off;
    return off;
}

// The bytes from pa on A and pb on B that agree, at most n, in blocks of
// INTR_BYTES with a look between them.
pos_t agree_len(Scan& s, const DiffSide& a, const DiffSide& b, pos_t pa, pos_t pb, pos_t n) {
    pos_t off = 0;
    while (off < n) {
        const pos_t piece = std::min(n - off, INTR_BYTES);
        const pos_t k = first_diff(a.p + pa + off, b.p + pb + off, piece);
        off += k;
        s.count(k, pa + off);
        if (k < piece) break;
    }
    return off;
}

// The bytes from pa on A and pb on B that differ one after another, at most n.
pos_t differ_len(Scan& s, const DiffSide& a, const DiffSide& b, pos_t pa, pos_t pb, pos_t n) {
    pos_t off = 0;
    while (off < n) {
        const pos_t end = std::min(n, off + INTR_BYTES);
        const pos_t from = off;
        while (off < end && a.p[pa + off] != b.p[pb + off]) ++off;
        s.count(off - from, pa + off);
        if (off < end) break;
    }
    return off;
}

// ---------------------------------------------------------------------------
// The search for agreement
// ---------------------------------------------------------------------------

// A place where the two sides agree again, and what it costs.
struct Agree {
    pos_t p = NOPOS;          // the place on A
    pos_t q = NOPOS;          // the place on B
    pos_t cost = MAXPOS;      // max(p - i, q - j); MAXPOS: none found
};

// The polynomial rolling hash of DIFF_CONFIRM bytes (arithmetic mod 2^64).
constexpr uint64_t HASH_MUL = 0x100000001B3ull;
constexpr uint64_t hash_top() {  // HASH_MUL to the power DIFF_CONFIRM - 1
    uint64_t m = 1;
    for (pos_t k = 1; k < DIFF_CONFIRM; ++k) m *= HASH_MUL;
    return m;
}
constexpr uint64_t HASH_TOP = hash_top();

uint64_t gram_hash(const uint8_t* p) {
    uint64_t h = 0;
    for (pos_t k = 0; k < DIFF_CONFIRM; ++k) h = h * HASH_MUL + p[k];
    return h;
}

// The hash of the string one byte on: `out` leaves it, `in` joins it.
uint64_t gram_roll(uint64_t h, uint8_t out, uint8_t in) { return (h - out * HASH_TOP) * HASH_MUL + in; }

// The strings of DIFF_CONFIRM bytes that begin in a window of B, each with
// the lowest place it begins at: an open-addressing table of their hashes
// (a hash shared by different strings has a slot for each).  Scratch memory
// of the unit, kept between searches; at most 3 MiB.
struct Grams {
    std::vector<uint64_t> keys; // the hash in each slot
    std::vector<int32_t> at;    // the string's place in the window; -1 an empty slot
    const uint8_t* base = nullptr; // the window's first byte
    uint64_t mask = 0;
    int shift = 0;

    // An empty table for n strings of the window at base.
    void prepare(const uint8_t* window, pos_t n) {
        size_t size = 64;
        int bits = 6;
        while (size < static_cast<size_t>(2 * n)) {
            size *= 2;
            ++bits;
        }
        keys.resize(size);
        at.assign(size, -1);
        base = window;
        mask = size - 1;
        shift = 64 - bits;
    }
    uint64_t slot(uint64_t h) const { return (h * 0x9E3779B97F4A7C15ull) >> shift; }
    bool same(int32_t k, const uint8_t* gram) const {
        return std::memcmp(base + k, gram, static_cast<size_t>(DIFF_CONFIRM)) == 0;
    }
    // The string at place k, unless it is there already at a lower place.
    void add(uint64_t h, pos_t k) {
        uint64_t s = slot(h);
        for (; at[s] >= 0; s = (s + 1) & mask)
            if (keys[s] == h && same(at[s], base + k)) return;
        keys[s] = h;
        at[s] = static_cast<int32_t>(k);
    }
    // The lowest place of the window where the string at gram begins; -1 none.
    pos_t find(uint64_t h, const uint8_t* gram) const {
        for (uint64_t s = slot(h); at[s] >= 0; s = (s + 1) & mask)
            if (keys[s] == h && same(at[s], gram)) return at[s];
        return -1;
    }
};
Grams grams;

// The cheapest place of agreement in place, (i + s, j + s) where
// DIFF_CONFIRM_IN_PLACE bytes agree, with s below lim.
void agree_in_place(const DiffSide& a, const DiffSide& b, pos_t i, pos_t j, pos_t lim, Agree& best) {
    const pos_t m = std::min(a.n - i, b.n - j);
    pos_t streak = 0;
    for (pos_t t = 0; t < m; ++t) {
        if (a.p[i + t] == b.p[j + t]) {
            if (++streak < DIFF_CONFIRM_IN_PLACE) continue;
            const pos_t s = t + 1 - streak;
            if (s < best.cost) best = {i + s, j + s, s};
            return;
        }
        streak = 0;
        if (t + 1 >= lim) return;
    }
}

// The cheapest shifted place of agreement, (i + p, j + q) with p != q where
// DIFF_CONFIRM bytes agree, with p and q below lim.
void agree_shifted(const DiffSide& a, const DiffSide& b, pos_t i, pos_t j, pos_t lim, Agree& best) {
    const pos_t qn = std::min(lim, b.n - j - DIFF_CONFIRM + 1);
    const pos_t pn = std::min(lim, a.n - i - DIFF_CONFIRM + 1);
    if (qn <= 0 || pn <= 0) return;
    grams.prepare(b.p + j, qn);
    uint64_t h = gram_hash(b.p + j);
    for (pos_t q = 0; q < qn; ++q) {
        if (q > 0) h = gram_roll(h, b.p[j + q - 1], b.p[j + q + DIFF_CONFIRM - 1]);
        grams.add(h, q);
    }
    h = gram_hash(a.p + i);
    for (pos_t p = 0; p < pn && p < best.cost; ++p) {
        if (p > 0) h = gram_roll(h, a.p[i + p - 1], a.p[i + p + DIFF_CONFIRM - 1]);
        const pos_t q = grams.find(h, a.p + i + p);
        if (q >= 0 && q != p && std::max(p, q) < best.cost) best = {i + p, j + q, std::max(p, q)};
    }
}

// The bytes that agree from the place g on, at most LOOK_AHEAD.
pos_t agreeing_after(Scan& s, const DiffSide& a, const DiffSide& b, const Agree& g) {
    const pos_t n = std::min({LOOK_AHEAD, a.n - g.p, b.n - g.q});
    s.count(n, g.p);
    return first_diff(a.p + g.p, b.p + g.q, n);
}

// The place at or after (i, j) where the sides agree again, at most
// DIFF_WINDOW ahead on both (or the ends, when one of them lies that near);
// cost MAXPOS when there is none.  The window begins w0 wide.
//
// A place costs the larger of its distances from (i, j).  The cheapest in
// place and the cheapest shifted one are looked for in windows that double
// until a place cheaper than the window is wide is known (one outside costs
// more).  The cheaper kind wins.  Where both cost the same (bytes that
// repeat), the one after which the bytes agree for DIFF_CONFIRM more (of
// LOOK_AHEAD) wins, else the place in place: a byte changed among zeros is
// no insertion, and a byte deleted from them agrees in place only up to
// the end of the zeros, shifted beyond it.  The ends win only when cheaper.
Agree agreement(Scan& s, const DiffSide& a, const DiffSide& b, pos_t i, pos_t j, pos_t w0) {
    const pos_t ra = a.n - i, rb = b.n - j;
    Agree in, shifted, ends;
    if (std::min(ra, rb) <= DIFF_WINDOW) {
        // The ends, after the bytes that agree backwards from both.
        pos_t tail = 0;
        const pos_t most = std::min(ra, rb);
        while (tail < most && a.p[a.n - 1 - tail] == b.p[b.n - 1 - tail]) ++tail;
        ends = {a.n - tail, b.n - tail, std::max(ra, rb) - tail};
        s.count(tail, i);
    }
    // The widest window holds the places up to DIFF_WINDOW ahead; a place of
    // the same cost as the best so far is still looked for.
    for (pos_t w = w0;; w = std::min(2 * w, DIFF_WINDOW + 1)) {
        const pos_t cheapest = std::min({in.cost, shifted.cost, ends.cost});
        const pos_t lim = std::min(w, cheapest == MAXPOS ? MAXPOS : cheapest + 1);
        agree_in_place(a, b, i, j, lim, in);
        agree_shifted(a, b, i, j, lim, shifted);
        s.count(4 * lim, i);
        if (std::min({in.cost, shifted.cost, ends.cost}) <= w || w > DIFF_WINDOW) break;
    }
    Agree best = in.cost <= shifted.cost ? in : shifted;
    if (in.cost == shifted.cost && in.cost != MAXPOS &&
        agreeing_after(s, a, b, shifted) > agreeing_after(s, a, b, in) + DIFF_CONFIRM)
        best = shifted;
    return ends.cost < best.cost ? ends : best;
}

// ---------------------------------------------------------------------------
// The runs
// ---------------------------------------------------------------------------

// The first run at or after the aligned places pa on A and pb on B that
// begins on A before limit.
DiffRun next_run(Scan& s, const DiffSide& a, const DiffSide& b, pos_t pa, pos_t pb, int align, pos_t limit) {
    DiffRun r;
    const pos_t ra = a.n - pa, rb = b.n - pb, m = std::min(ra, rb);
    const pos_t scan = std::min(m, std::max<pos_t>(0, limit - pa));
    const pos_t k = agree_len(s, a, b, pa, pb, scan);
    if (k == scan && scan < m) {
        r.end = DE_LIMIT;
        return r;
    }
    if (k == m && ra == rb) {
        r.end = DE_SAME;
        return r;
    }
    const pos_t i = pa + k, j = pb + k;
    if (i >= limit) {
        r.end = DE_LIMIT;
        return r;
    }
    r.end = DE_RUN;
    r.a_off = i;
    r.b_off = j;
    if (k == m) {  // one side has ended: the rest of the other is the run
        r.a_len = ra - k;
        r.b_len = rb - k;
        return r;
    }
    if (align == DA_OFFSET) {
        const pos_t t = differ_len(s, a, b, i, j, m - k);
        r.a_len = t < m - k ? t : ra - k;
        r.b_len = t < m - k ? t : rb - k;
        return r;
    }
    // Shift: the run ends where the sides agree again; where nothing agrees
    // within the window, it grows by the window in place.
    pos_t ci = i, cj = j, w0 = FIRST_WINDOW;
    for (;;) {
        const Agree g = agreement(s, a, b, ci, cj, w0);
        if (g.cost != MAXPOS) {
            r.a_len = g.p - i;
            r.b_len = g.q - j;
            return r;
        }
        ci += DIFF_WINDOW;
        cj += DIFF_WINDOW;
        w0 = DIFF_WINDOW + 1;
        if (ci >= limit) {
            r.end = DE_CUT;
            return r;
        }
    }
}

// Clamps a place into [0, n].
pos_t clamp_place(pos_t v, pos_t n) { return std::max<pos_t>(0, std::min(v, n)); }

} // namespace

// ---------------------------------------------------------------------------
// The engine's calls
// ---------------------------------------------------------------------------

int diff_align_index(const char* word) {
    for (int k = 0; k < ALIGN_COUNT; ++k)
        if (word && std::strcmp(word, align_words[k]) == 0) return k;
    return -1;
}

const char* diff_align_name(int align) { return align >= 0 && align < ALIGN_COUNT ? align_words[align] : nullptr; }

int diff_align_option() {
    const int k = diff_align_index(params[P_DIFFALIGN].text.c_str());
    return k < 0 ? DA_SHIFT : k;
}

DiffRun diff_next(const DiffSide& a, const DiffSide& b, pos_t a_from, pos_t b_from, int align, bool (*stop)()) {
    IntrRoute route;
    a_from = clamp_place(a_from, a.n);
    b_from = clamp_place(b_from, b.n);
    ProgressTask task("Comparing", std::max<pos_t>(1, a.n));
    Scan s;
    s.stop = stop;
    try {
        return next_run(s, a, b, a_from, b_from, align, MAXPOS);
    } catch (const Stopped&) {
        DiffRun r;
        r.end = DE_STOPPED;
        return r;
    }
}

DiffCount diff_walk(const DiffSide& a, const DiffSide& b, int align, pos_t budget, bool (*stop)(),
                    bool (*each)(const DiffRun& r, void* ctx), void* ctx) {
    IntrRoute route;
    ProgressTask task("Comparing", std::max<pos_t>(1, a.n));
    Scan s;
    s.stop = stop;
    const pos_t limit = budget < 0 || budget >= a.n ? MAXPOS : budget;
    DiffCount c;
    pos_t at_a = 0, at_b = 0;
    try {
        for (;;) {
            const DiffRun r = next_run(s, a, b, at_a, at_b, align, limit);
            if (r.end == DE_SAME) {
                c.whole = true;
                break;
            }
            if (r.end == DE_LIMIT) break;
            ++c.runs;
            if (r.end == DE_CUT) break;
            if (each && !each(r, ctx)) break;
            at_a = r.a_off + r.a_len;
            at_b = r.b_off + r.b_len;
        }
    } catch (const Stopped&) {
        c.stopped = true;
    }
    return c;
}

DiffCount diff_count(const DiffSide& a, const DiffSide& b, int align, pos_t budget, bool (*stop)()) {
    return diff_walk(a, b, align, budget, stop, nullptr, nullptr);
}

std::string diff_line(const DiffSide& a, const DiffSide& b, const DiffRun& r) {
    auto side = [](const DiffSide& d, pos_t off, pos_t len) {
        if (len == 0) return std::string("-");
        std::string t;
        char hex[3];
        for (pos_t k = 0; k < std::min(len, DIFF_SHOWN); ++k) {
            std::snprintf(hex, sizeof hex, "%02X", d.p[off + k]);
            t += hex;
        }
        if (len > DIFF_SHOWN) t += "...";
        return t;
    };
    char head[80];
    std::snprintf(head, sizeof head, "%08llX %08llX %08llX %08llX ", static_cast<unsigned long long>(r.a_off),
                  static_cast<unsigned long long>(r.b_off), static_cast<unsigned long long>(r.a_len),
                  static_cast<unsigned long long>(r.b_len));
    return head + side(a, r.a_off, r.a_len) + " " + side(b, r.b_off, r.b_len) + "\n";
}

// ---------------------------------------------------------------------------
// The other file
// ---------------------------------------------------------------------------

namespace {

// The other file's mapping as the fault handler sees it, while it is open,
// and the pages of it that read as zeros because the file lost them.
std::atomic<const uint8_t*> other_base{nullptr};
std::atomic<size_t> other_len{0};
std::atomic<int64_t> other_lost{0};
size_t other_page = 4096;

} // namespace

DiffFile::~DiffFile() { diff_close_other(*this); }

// Inside the fault handler: a SIGBUS in the other file's mapping is a page
// another program cut from it (or its disk could not read).  The page
// becomes a page of zeros, and the access is made again; the comparison
// goes on and its caller reports the loss.  True when the fault was the
// other file's.
bool diff_mend(int sig, void* addr) {
    const uint8_t* base = other_base.load();
    const size_t len = other_len.load();
    const uint8_t* a = static_cast<const uint8_t*>(addr);
    if (sig != SIGBUS || !base || a < base || a >= base + len) return false;
    const size_t page = static_cast<size_t>(a - base) / other_page * other_page;
    void* z = ::mmap(const_cast<uint8_t*>(base) + page, other_page, PROT_READ,
                     MAP_PRIVATE | MAP_FIXED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (z == MAP_FAILED) return false;
    other_lost.fetch_add(1);
    return true;
}

int64_t diff_other_lost() { return other_lost.load(); }

bool diff_open_other(const char* path, DiffFile& f, std::string* why) {
    diff_close_other(f);
    auto fail = [&](const char* reason) {
        if (why) {
            char m[400];
            std::snprintf(m, sizeof m, "%.300s: %s", path, reason ? reason : std::strerror(errno));
            *why = m;
        }
        return false;
    };
    // Without blocking: a pipe with no writer is refused, not waited for.
    const int fd = retry_open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) return fail(nullptr);
    struct Close {
        int fd;
        ~Close() { io.close(fd); }
    } close_fd{fd};
    struct stat st;
    if (io.fstat(fd, &st) != 0) return fail(nullptr);
    int64_t size = st.st_size;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return fail(nullptr);
    }
    if (S_ISBLK(st.st_mode)) {
        if (io.blkgetsize(fd, &size) != 0) return fail(nullptr);
    } else if (!S_ISREG(st.st_mode)) {
        // Character devices and pipes are not read, as the buffer's load
        // reads none: they may never end.
        return fail("Not a regular file");
    }
    if (size > 0) {
        void* m = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE | MAP_NORESERVE, fd, 0);
        if (m == MAP_FAILED) return fail(nullptr);
        f.map = m;
        f.map_len = static_cast<size_t>(size);
        const long ps = ::sysconf(_SC_PAGESIZE);
        other_page = ps > 0 ? static_cast<size_t>(ps) : 4096;
        other_lost.store(0);
        other_len.store(f.map_len);
        other_base.store(static_cast<const uint8_t*>(m));
    }
    f.side.p = static_cast<const uint8_t*>(f.map);
    f.side.n = size;
    return true;
}

void diff_close_other(DiffFile& f) {
    if (f.map && other_base.load() == f.map) {
        other_base.store(nullptr);
        other_len.store(0);
    }
    if (f.map) ::munmap(f.map, f.map_len);
    f.map = nullptr;
    f.map_len = 0;
    f.side = DiffSide{};
}

// ---------------------------------------------------------------------------
// The batch form
// ---------------------------------------------------------------------------

namespace {

volatile sig_atomic_t batch_intr = 0;  // the interrupt key (SIGINT) arrived during the comparison
void on_batch_intr(int) { batch_intr = 1; }

bool batch_stop() { return batch_intr != 0 || backend_end_pending(); }

constexpr size_t OUT_PIECE = 65536;   // bytes of lines gathered before they are written

// What the lines are made of and gathered in.
struct BatchLines {
    const DiffSide* a;
    const DiffSide* b;
    std::string text;
    int failed = 0;           // the errno of a failed write of them: nobody reads them
};

void flush_lines(BatchLines& l) {
    if (!l.text.empty()) out_stdout(l.text.c_str());
    l.text.clear();
    l.failed = backend_stdout_failed();
}

// A line for the run; false, the comparison ends, once nobody reads them
// (a pipe to head that has its lines).
bool print_run(const DiffRun& r, void* ctx) {
    BatchLines& l = *static_cast<BatchLines*>(ctx);
    l.text += diff_line(*l.a, *l.b, r);
    if (l.text.size() >= OUT_PIECE) flush_lines(l);
    return !l.failed;
}

} // namespace

int diff_batch(const DiffSide& a, const DiffSide& b) {
    // The interrupt key has its default action in batch use; here it ends
    // the comparison with status 2 (unless the program was started with it
    // ignored).
    struct sigaction old, sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_batch_intr;
    sigaction(SIGINT, nullptr, &old);
    const bool caught = old.sa_handler != SIG_IGN;
    batch_intr = 0;
    if (caught) sigaction(SIGINT, &sa, nullptr);
    BatchLines lines{&a, &b, {}};
    const DiffCount c = diff_walk(a, b, diff_align_option(), -1, batch_stop, print_run, &lines);
    flush_lines(lines);
    if (caught) sigaction(SIGINT, &old, nullptr);
    if (c.stopped) {
        if (backend_end_pending()) return 128 + backend_end_signal();
        batch_error("Interrupted");
        return 2;
    }
    // The lines could not be written: trouble.  A reader that went away
    // (head, which has its lines) is no news to tell; another failure is.
    if (lines.failed) {
        if (lines.failed != EPIPE) batch_error(("Standard output: " + std::string(std::strerror(lines.failed))).c_str());
        return 2;
    }
    // Pages a file lost while it was compared read as zeros: the lines are
    // no comparison of the files, and the run is trouble.
    if (diff_other_lost() > 0 || buf_lost()) {
        batch_error("A file was cut by another program during the comparison - its lost pages read as 00");
        return 2;
    }
    return c.runs > 0 ? 1 : 0;
}

} // namespace mox
