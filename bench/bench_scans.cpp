// bench_scans.cpp - the byte scans of the motions f F e w b over a large
// buffer, each beside the plain byte loop that finds the same place without
// looking at the interrupt key.
//
// The buffer (256 MiB; MOX_BENCH_SIZE=64M chooses another size) is made for
// each motion so that the motion covers all of it: one byte to find at each
// end for f and F, one printable run for e, and for w and b runs of two
// printable bytes (shorter than wordlength) between NULs with a word at the
// far end, so that a word motion makes a few scan calls for every three
// bytes.
// The vs_plain counter is the motion's time divided by the plain loop's.
#include <benchmark/benchmark.h>

#include "bench_size.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "harness.h"

namespace {

using mox::pos_t;
using Clock = std::chrono::steady_clock;

inline bool printable(uint8_t b) { return b >= 0x20 && b <= 0x7E; }

Mox* world = nullptr;

// The editor, started on a tiny file whose buffer is then replaced.
pos_t world_size() {
    static const pos_t size = [] {
        const pos_t n = static_cast<pos_t>(bench_size(int64_t{256} << 20));
        static Mox m;
        world = &m;
        m.file("f", "x");
        m.start({"f"});
        mox::buf_heap(n);
        mox::memsize = mox::filesize = mox::maxpos = n;
        return n;
    }();
    return size;
}

// The buffer for each motion.
void fill(int kind, pos_t n) {
    uint8_t* b = mox::mem;
    switch (kind) {
    case 0: // f, F: a Q at each end
        std::memset(b, 'x', static_cast<size_t>(n));
        b[0] = b[n - 1] = 'Q';
        break;
    case 1: // e: one run
        std::memset(b, 'x', static_cast<size_t>(n));
        break;
    default: // w, b: "ab\0" runs, a word at the far end
        for (pos_t i = 0; i < n; ++i) b[i] = i % 3 == 2 ? 0 : static_cast<uint8_t>('a' + i % 3);
        if (kind == 2) {
            std::memcpy(b + n - 8, "wordy", 5);
            b[n - 9] = b[n - 3] = 0;
        } else {
            std::memcpy(b + 2, "wordy", 5);
            b[1] = b[7] = 0;
        }
        break;
    }
}

// The plain loops, as the motions were written before they looked at the key.
pos_t plain_f(pos_t p, int c) {
    while (++p < mox::maxpos && mox::mem[p] != c) {}
    return p;
}
pos_t plain_F(pos_t p, int c) {
    while (--p >= 0 && mox::mem[p] != c) {}
    return p;
}
pos_t plain_e(pos_t p) {
    while (p + 1 < mox::maxpos && printable(mox::mem[p + 1])) ++p;
    return p;
}
pos_t plain_w(pos_t position) {
    const int32_t wl = mox::params[mox::P_WORDLENGTH].value;
    pos_t p = position + 1;
    for (;;) {
        while (p < mox::maxpos && printable(mox::mem[p])) ++p;
        while (p < mox::maxpos && !printable(mox::mem[p])) ++p;
        if (p >= mox::maxpos) return position;
        const pos_t start = p;
        while (p < mox::maxpos && printable(mox::mem[p])) ++p;
        if (p - start >= wl) return start;
    }
}
pos_t plain_b(pos_t position) {
    const int32_t wl = mox::params[mox::P_WORDLENGTH].value;
    pos_t p = std::min<pos_t>(position, mox::maxpos) - 1;
    while (p >= 0) {
        while (p >= 0 && !printable(mox::mem[p])) --p;
        if (p < 0) return position;
        const pos_t end = p;
        pos_t q = end;
        while (q >= 0 && printable(mox::mem[q])) --q;
        if (q < 0) return position;
        if (end - q >= wl) return q + 1;
        if (q <= 0) return position;
        p = q;
    }
    return position;
}

struct Motion {
    const char* name;
    int kind;                      // the buffer, for fill
    const char* keys;              // typed once first: the find that ; repeats
    std::function<pos_t(pos_t)> run, plain;
    bool from_end;                 // starts on the last byte, else on byte 0
};

const Motion motions[] = {
    {"f", 0, "fQ", [](pos_t) { mox::precount = 1; return mox::do_ft(0, 1); },
     [](pos_t p) { return plain_f(p, 'Q'); }, false},
    {"F", 0, "FQ", [](pos_t) { mox::precount = 1; return mox::do_ft(0, 1); },
     [](pos_t p) { return plain_F(p, 'Q'); }, true},
    {"e", 1, "", [](pos_t p) { return mox::end_word(p); }, plain_e, false},
    {"w", 2, "", [](pos_t p) { return mox::wordsearch(p, 'w'); }, plain_w, false},
    {"b", 3, "", [](pos_t p) { return mox::backsearch(p, 'b'); }, plain_b, true},
};

double best_of(const std::function<pos_t(pos_t)>& f, pos_t from, pos_t& r) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        auto t0 = Clock::now();
        r = f(from);
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

void BM_scan(benchmark::State& state) {
    const pos_t n = world_size();
    const Motion& mo = motions[static_cast<size_t>(state.range(0))];
    state.SetLabel(mo.name);
    fill(mo.kind, n);
    const pos_t from = mo.from_end ? n - 1 : 0;
    if (*mo.keys) world->keys(mo.keys);
    mox::current = from;
    pos_t want;
    const double plain = best_of(mo.plain, from, want);
    // Each motion crosses the whole buffer to the place made at its far end.
    const pos_t far = mo.kind == 2 ? n - 8 : mo.kind == 3 ? 2 : mo.from_end ? 0 : n - 1;
    if (want != far) {
        state.SkipWithError("the plain loop stopped elsewhere");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        const pos_t r = mo.run(from);
        total += std::chrono::duration<double>(Clock::now() - t0).count();
        if (r != want) state.SkipWithError("the motion ends elsewhere than the plain loop");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
    state.counters["vs_plain"] = total / static_cast<double>(state.iterations()) / plain;
}

BENCHMARK(BM_scan)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

} // namespace
