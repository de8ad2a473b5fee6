// bench_search.cpp - search, substitution and match-count speed on a large buffer of
// random bytes, each figure beside memmem on the same buffer in the same run,
// and the count of a match at every byte.
//
// The buffer (256 MiB; MOX_BENCH_SIZE=64M chooses another size) holds
// each needle twice: 4 KiB after the start and 4 KiB before the end.  A
// forward search runs from just after the first copy and finds the last one;
// a backward search runs from just before the last copy and finds the first:
// both cover the whole buffer.  The vs_memmem counter is the time of the
// search divided by the time memmem takes to find the same needle over the
// same stretch (memmem has no backward form; the forward one is the yardstick
// for both directions).
#include <benchmark/benchmark.h>

#include "bench_size.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using mox::pos_t;
using Clock = std::chrono::steady_clock;

constexpr pos_t EDGE = 4096;

struct Needle {
    const char* name;
    std::string planted;      // the bytes placed in the buffer
    std::string pattern;      // the pattern that finds them
    bool hex;
    bool ic;
    pos_t first = 0, last = 0; // where the two copies are
    double memmem_sec = 0;    // memmem over the forward stretch
};

std::vector<Needle> needles = {
    {"literal", "mox-needle", "mox-needle", false, false},
    {"ignorecase", "MoX-HaYsTaCk", "mox-haystack", false, true},
    {"hex", "\xde\xad\xbe\xef\x01\x23", "de ad be ef 01 23", true, false},
    {"class_anchored", "12:34:56", "[0-9][0-9]:[0-9][0-9]:[0-9][0-9]", false, false},
    {"class_only", "g1h2i3j4", "[g-p][0-9][g-p][0-9][g-p][0-9][g-p][0-9]", false, false},
    {"any_text", "mox-start....mox-end", "mox-start.*mox-end", false, false},
    {"any_hex", "\xca\xfe\xba\xbe\x55\xaa\xd0\x0d", "ca fe ba be .* d0 0d", true, false},
    {"greedy_led", ".mox-greedy", "Q*mox-greedy", false, false},
};

// The editor, started on a tiny file whose buffer is then replaced.
struct World {
    Mox* m = nullptr;
    pos_t size = 0;
    std::vector<uint8_t> pristine;  // the buffer as built, for restoring
};

uint64_t rnd_state = 0x9E3779B97F4A7C15ull;
uint64_t rnd() {
    rnd_state ^= rnd_state << 13;
    rnd_state ^= rnd_state >> 7;
    rnd_state ^= rnd_state << 17;
    return rnd_state;
}

// The bytes a match starts with: the planted ones, without a leading '.'.
std::string exact(const Needle& nd) { return nd.planted[0] == '.' ? nd.planted.substr(1) : nd.planted; }

double memmem_time(const uint8_t* hay, size_t n, const std::string& needle) {
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        auto t0 = Clock::now();
        const void* h = memmem(hay, n, needle.data(), needle.size());
        benchmark::DoNotOptimize(h);
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

World& world() {
    static World w = [] {
        World v;
        v.size = static_cast<pos_t>(bench_size(int64_t{256} << 20));
        v.m = new Mox();
        v.m->file("f", "x");
        v.m->start({"f"});
        mox::buf_heap(v.size);
        mox::memsize = mox::filesize = mox::maxpos = v.size;
        for (pos_t i = 0; i + 8 <= v.size; i += 8) {
            uint64_t r = rnd();
            std::memcpy(mox::mem + i, &r, 8);
        }
        // The needles side by side near both ends.
        pos_t at = EDGE;
        for (auto& nd : needles) {
            // A led pattern starts after the byte before its fixed part.
            const pos_t lead = nd.planted[0] == '.' ? 1 : 0;
            nd.first = at + lead;
            nd.last = v.size - at - 64 + lead;
            std::memcpy(mox::mem + nd.first - lead, nd.planted.data(), nd.planted.size());
            std::memcpy(mox::mem + nd.last - lead, nd.planted.data(), nd.planted.size());
            at += 64;
        }
        for (auto& nd : needles)
            nd.memmem_sec = memmem_time(mox::mem + nd.first + 1, static_cast<size_t>(v.size - nd.first - 1), exact(nd));
        v.pristine.assign(mox::mem, mox::mem + v.size);
        return v;
    }();
    return w;
}

void compile(const Needle& nd) {
    mox::params[mox::P_IGNORECASE].value = nd.ic;
    int err = nd.hex ? mox::hex_comp(mox::search_pat, nd.pattern.c_str())
                     : mox::ascii_comp(mox::search_pat, nd.pattern.c_str());
    if (err) std::abort();
}

void BM_memmem(benchmark::State& state) {
    World& w = world();
    const Needle& nd = needles[static_cast<size_t>(state.range(0))];
    state.SetLabel(nd.name);
    for (auto _ : state) {
        const std::string x = exact(nd);
        const void* h = memmem(mox::mem + nd.first + 1, static_cast<size_t>(w.size - nd.first - 1), x.data(), x.size());
        if (h != mox::mem + nd.last) state.SkipWithError("wrong match");
        benchmark::DoNotOptimize(h);
    }
    state.SetBytesProcessed(state.iterations() * (nd.last - nd.first));
}

void search(benchmark::State& state, bool forward) {
    World& w = world();
    const Needle& nd = needles[static_cast<size_t>(state.range(0))];
    state.SetLabel(nd.name);
    compile(nd);
    // The pattern finds the two copies, and nothing else, from either end.
    const pos_t first = nd.first, last = nd.last;
    if (mox::fsearch(0, w.size - 1, mox::search_pat) != first || mox::rsearch(w.size - 1, 0, mox::search_pat) != last) {
        state.SkipWithError("the needle is not where it was planted");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        pos_t r = forward ? mox::fsearch(first + 1, w.size - 1, mox::search_pat)
                          : mox::rsearch(last - 1, 0, mox::search_pat);
        total += std::chrono::duration<double>(Clock::now() - t0).count();
        if (r != (forward ? last : first)) state.SkipWithError("wrong match");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(state.iterations() * (last - first));
    state.counters["vs_memmem"] = total / static_cast<double>(state.iterations()) / nd.memmem_sec;
}

void BM_fsearch(benchmark::State& state) { search(state, true); }
void BM_rsearch(benchmark::State& state) { search(state, false); }

// A pattern whose tail never occurs: the repeated any byte must not make the
// search quadratic.
void BM_any_no_match(benchmark::State& state) {
    World& w = world();
    mox::params[mox::P_IGNORECASE].value = 0;
    if (mox::ascii_comp(mox::search_pat, "mox-start.*never-there")) std::abort();
    for (auto _ : state) {
        pos_t r = state.range(0) ? mox::fsearch(0, w.size - 1, mox::search_pat)
                                 : mox::rsearch(w.size - 1, 0, mox::search_pat);
        if (r != mox::NOPOS) state.SkipWithError("unexpected match");
        benchmark::DoNotOptimize(r);
    }
    state.SetLabel(state.range(0) ? "forward" : "backward");
    state.SetBytesProcessed(state.iterations() * w.size);
}

// A global substitution with 100,000 matches, beside the 100,000 memmem
// calls that find the same matches.
constexpr int SUBS = 100000;

pos_t plant_subs(World& w) {
    std::memcpy(mox::mem, w.pristine.data(), static_cast<size_t>(w.size));
    const pos_t step = (w.size - 2 * EDGE) / SUBS;
    for (int i = 0; i < SUBS; ++i) std::memcpy(mox::mem + EDGE + static_cast<pos_t>(i) * step, "mox-sub", 7);
    return step;
}

void BM_memmem_100k(benchmark::State& state) {
    World& w = world();
    plant_subs(w);
    for (auto _ : state) {
        int n = 0;
        const uint8_t* p = mox::mem;
        const uint8_t* end = mox::mem + w.size;
        while (const void* h = memmem(p, static_cast<size_t>(end - p), "mox-sub", 7)) {
            ++n;
            p = static_cast<const uint8_t*>(h) + 1;
        }
        if (n != SUBS) state.SkipWithError("wrong count");
    }
    state.SetBytesProcessed(state.iterations() * w.size);
    std::memcpy(mox::mem, w.pristine.data(), static_cast<size_t>(w.size));
}

void BM_substitute_100k(benchmark::State& state) {
    World& w = world();
    plant_subs(w);
    mox::params[mox::P_IGNORECASE].value = 0;
    const double yard = [&] {
        auto t0 = Clock::now();
        int n = 0;
        for (const uint8_t* p = mox::mem; const void* h = memmem(p, static_cast<size_t>(mox::mem + w.size - p), "mox-sub", 7);
             p = static_cast<const uint8_t*>(h) + 1)
            ++n;
        benchmark::DoNotOptimize(n);
        return std::chrono::duration<double>(Clock::now() - t0).count();
    }();
    bool upper = false;
    double total = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        mox::pos_t n = mox::do_substitution('/', upper ? "MOX-SUB/mox-sub/g" : "mox-sub/MOX-SUB/g", 0, w.size - 1);
        total += std::chrono::duration<double>(Clock::now() - t0).count();
        upper = !upper;
        if (n != SUBS) state.SkipWithError("wrong count");
    }
    state.SetBytesProcessed(state.iterations() * w.size);
    state.counters["vs_memmem"] = total / static_cast<double>(state.iterations()) / yard;
    std::memcpy(mox::mem, w.pristine.data(), static_cast<size_t>(w.size));
}

// The count of :g/pat/n over the same 100,000 matches (the count after a
// search is this with a budget of bytes).
void BM_count_100k(benchmark::State& state) {
    World& w = world();
    plant_subs(w);
    mox::params[mox::P_IGNORECASE].value = 0;
    if (mox::ascii_comp(mox::search_pat, "mox-sub")) std::abort();
    for (auto _ : state) {
        const mox::MatchCount c = mox::count_matches(mox::NOPOS, 0, w.size - 1, -1);
        if (c.total != SUBS || !c.whole) state.SkipWithError("wrong count");
    }
    state.SetBytesProcessed(state.iterations() * w.size);
    std::memcpy(mox::mem, w.pristine.data(), static_cast<size_t>(w.size));
}

// A match at every byte: the buffer all zeros, counted by :g/pat/n for a
// byte and for a pair of bytes (each start, overlapping ones too), and by
// the count after a search, which stops at its budget of bytes.
void BM_count_dense(benchmark::State& state) {
    World& w = world();
    std::memset(mox::mem, 0, static_cast<size_t>(w.size));
    mox::params[mox::P_IGNORECASE].value = 0;
    const int which = static_cast<int>(state.range(0));
    if (mox::hex_comp(mox::search_pat, which == 1 ? "00 00" : "00")) std::abort();
    const pos_t budget = which == 2 ? mox::COUNT_BYTES : -1;
    const pos_t covered = which == 2 ? std::min<pos_t>(w.size, budget) : w.size;
    const pos_t want = which == 1 ? covered - 1 : covered;
    state.SetLabel(which == 0 ? "byte" : which == 1 ? "pair" : "after_search");
    for (auto _ : state) {
        const mox::MatchCount c = mox::count_matches(1, 0, w.size - 1, budget);
        if (c.total != want || c.index != 2) state.SkipWithError("wrong count");
    }
    state.SetBytesProcessed(state.iterations() * covered);
    state.counters["matches"] = static_cast<double>(want);
    std::memcpy(mox::mem, w.pristine.data(), static_cast<size_t>(w.size));
}

void cases(benchmark::internal::Benchmark* b) {
    for (int i = 0; i < static_cast<int>(needles.size()); ++i) b->Arg(i);
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_memmem)->Apply(cases);
BENCHMARK(BM_fsearch)->Apply(cases);
BENCHMARK(BM_rsearch)->Apply(cases);
BENCHMARK(BM_any_no_match)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memmem_100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_substitute_100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_count_100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_count_dense)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
