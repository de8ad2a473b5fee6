// bench_diff.cpp - the diff engine over two mapped files of 1 GiB, beside a
// memcmp pass over the same bytes.
//
// The files (1 GiB of random bytes, MOX_BENCH_SIZE chooses another size)
// are made once in a temporary directory beside this program (the build
// directory: a disk, not a tmpfs), flushed, and removed at exit; their pages
// stay in the page cache.  A is the random bytes; B1 is A with four bytes
// changed, at a half, five eighths, three quarters and seven eighths of the
// size; B2 is B1 with 3000 bytes inserted after a third and 2000 deleted
// after four fifths.  Each side is mapped read only as mox -d maps the other
// file (diff_open_other).  The rows:
//   first_offset   diff_next from the start to the first run (at a half),
//                  beside memcmp of the half before it (aim: 2);
//   count_offset   diff_count of A and B1, offset alignment, beside a memcmp
//                  pass over the whole (aim: 1.5);
//   count_shift    the same with the shift alignment;
//   count_shift_moved  diff_count of A and B2, shift alignment: the
//                  insertion and the deletion are found on the way (6 runs).
// Each reports base_ms (the memcmp's median), ratio (the engine's median
// over it) and aim; first, the very first call's time over the baseline
// (it has the system map each page of both files into the process).
#include <benchmark/benchmark.h>

#include "bench_size.h"

#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <string>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

#include "harness.h"

namespace {

using mox::pos_t;

struct DiffFiles {
    std::string dir;
    pos_t size = 0;
    std::vector<pos_t> changes;  // the places of B1's changed bytes
    pos_t inserted_at = 0, deleted_at = 0;
    mox::DiffFile a, b1, b2;

    DiffFiles() {
        size = static_cast<pos_t>(bench_size(int64_t{1} << 30));
        dir = bench_disk_dir("moxdiff", "the files would not be mapped from a disk");
        changes = {size / 2, size / 8 * 5, size / 4 * 3, size / 8 * 7};
        inserted_at = size / 3;
        deleted_at = size / 5 * 4;
        const int fa = create("a"), f1 = create("b1"), f2 = create("b2");
        // In pieces of 16 MiB, each of its own seed: the bench keeps no copy.
        constexpr pos_t PIECE = pos_t{16} << 20;
        pos_t at2 = 0;
        for (pos_t off = 0; off < size; off += PIECE) {
            const pos_t n = std::min(PIECE, size - off);
            std::vector<uint8_t> p = random_bytes(static_cast<size_t>(n), 0x51ED2701ull + static_cast<uint64_t>(off));
            put(fa, p.data(), n, off, "a");
            for (pos_t c : changes)
                if (c >= off && c < off + n) p[static_cast<size_t>(c - off)] ^= 0xFF;
            put(f1, p.data(), n, off, "b1");
            // B2: the piece, with the insertion and the deletion inside it.
            pos_t from = 0;
            if (inserted_at >= off && inserted_at < off + n) {
                const pos_t k = inserted_at - off;
                put(f2, p.data(), k, at2, "b2");
                at2 += k;
                std::vector<uint8_t> ins = random_bytes(3000, 77);
                if (ins[0] == p[static_cast<size_t>(k)]) ins[0] ^= 0xFF;
                put(f2, ins.data(), 3000, at2, "b2");
                at2 += 3000;
                from = k;
            }
            if (deleted_at >= off && deleted_at + 2000 <= off + n) {
                const pos_t k = deleted_at - off;
                put(f2, p.data() + from, k - from, at2, "b2");
                at2 += k - from;
                from = k + 2000;
            }
            put(f2, p.data() + from, n - from, at2, "b2");
            at2 += n - from;
        }
        for (int fd : {fa, f1, f2})
            if (::fsync(fd) != 0 || ::close(fd) != 0) die("cannot flush the files");
        std::string why;
        if (!mox::diff_open_other(path("a").c_str(), a, &why) || !mox::diff_open_other(path("b1").c_str(), b1, &why) ||
            !mox::diff_open_other(path("b2").c_str(), b2, &why))
            die(why);
    }
    ~DiffFiles() {
        mox::diff_close_other(a);
        mox::diff_close_other(b1);
        mox::diff_close_other(b2);
        for (const char* n : {"a", "b1", "b2"}) ::unlink(path(n).c_str());
        ::rmdir(dir.c_str());
    }
    std::string path(const char* n) const { return dir + "/" + n; }
    int create(const char* n) const {
        const int fd = ::open(path(n).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) die("cannot create " + path(n));
        return fd;
    }
    static void put(int fd, const uint8_t* p, pos_t n, pos_t at, const char* n_) {
        if (n > 0 && ::pwrite(fd, p, static_cast<size_t>(n), at) != static_cast<ssize_t>(n))
            die(std::string("cannot write ") + n_);
    }
};

DiffFiles& files() {
    static DiffFiles f;
    return f;
}

// The stretches of A and B that a pass pairs: n bytes from a_off and b_off.
struct Stretch {
    pos_t a_off, b_off, n;
};

// A memcmp pass over the stretches of both, in pieces, so that it goes on
// past a difference.
double memcmp_pass(const mox::DiffSide& a, const mox::DiffSide& b, const std::vector<Stretch>& parts) {
    int sum = 0;
    const double t = seconds([&] {
        constexpr pos_t PIECE = pos_t{1} << 20;
        for (const Stretch& s : parts)
            for (pos_t off = 0; off < s.n; off += PIECE)
                sum += std::memcmp(a.p + s.a_off + off, b.p + s.b_off + off,
                                   static_cast<size_t>(std::min(PIECE, s.n - off))) != 0;
    });
    benchmark::DoNotOptimize(sum);
    return t;
}

void BM_first_offset(benchmark::State& state) {
    DiffFiles& f = files();
    Mox m;
    MedianRow row;
    mox::DiffRun r;
    double first = seconds([&] { r = mox::diff_next(f.a.side, f.b1.side, 0, 0, mox::DA_OFFSET); });
    for (auto _ : state) {
        const double op = seconds([&] { r = mox::diff_next(f.a.side, f.b1.side, 0, 0, mox::DA_OFFSET); });
        if (r.end != mox::DE_RUN || r.a_off != f.changes[0]) state.SkipWithError("the first run is not at the half");
        row.add(state, op, memcmp_pass(f.a.side, f.b1.side, {{0, 0, f.changes[0]}}));
    }
    row.report(state, 2.0);
    if (!row.op.empty()) state.counters["first"] = first / median(row.base);
}

void count_row(benchmark::State& state, const mox::DiffSide& b, int align, pos_t runs,
               const std::vector<Stretch>& parts) {
    DiffFiles& f = files();
    Mox m;
    MedianRow row;
    mox::DiffCount c;
    const double first = seconds([&] { c = mox::diff_count(f.a.side, b, align, -1); });
    for (auto _ : state) {
        const double op = seconds([&] { c = mox::diff_count(f.a.side, b, align, -1); });
        if (!c.whole || c.runs != runs) state.SkipWithError(("counted " + std::to_string(c.runs) + " runs").c_str());
        row.add(state, op, memcmp_pass(f.a.side, b, parts));
    }
    row.report(state, 1.5);
    if (row.op.empty()) return;
    state.counters["first"] = first / median(row.base);
    state.counters["GiB_s"] = static_cast<double>(f.size) / median(row.op) / (1 << 30);
}

void BM_count_offset(benchmark::State& state) {
    count_row(state, files().b1.side, mox::DA_OFFSET, 4, {{0, 0, files().size}});
}
void BM_count_shift(benchmark::State& state) {
    count_row(state, files().b1.side, mox::DA_SHIFT, 4, {{0, 0, files().size}});
}
// Its baseline pairs the bytes as the runs do: before the insertion, up to
// the deletion 3000 bytes on, after it 1000.
void BM_count_shift_moved(benchmark::State& state) {
    const DiffFiles& f = files();
    const pos_t i = f.inserted_at, d = f.deleted_at;
    count_row(state, f.b2.side, mox::DA_SHIFT, 6, {{0, 0, i}, {i, i + 3000, d - i}, {d + 2000, d + 3000, f.size - d - 2000}});
}

BENCHMARK(BM_first_offset)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_count_offset)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_count_shift)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_count_shift_moved)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
