// bench_ops.cpp - the whole-buffer operations on a large file of random
// bytes, each beside a plain baseline measured in the same run on the same
// bytes, with the ratio of the two.
//
// The file has 1 GiB of random bytes by default; MOX_BENCH_SIZE chooses
// another size for a quick run (a number of bytes with an optional K, M or G:
// MOX_BENCH_SIZE=64M).  It is made once, in a temporary directory under
// $TMPDIR (or /tmp), flushed to the disk, and removed at the end; its pages
// stay in the page cache, so the load figures are those of a file the system
// has just read or written, for the editor and its baseline alike.
//
// The editor is driven as a user drives it: a fresh editor is started on
// the file on the memory console (the whole start-up to the first screen),
// and the operations are keys and command lines typed into the key loop.
// Each row reports, beside the time of the operation:
//   base_ms   the baseline's time in the same iteration,
//   ratio     the operation's total time over the baseline's,
//   aim       the largest ratio aimed at,
//   cold      (where it differs) the ratio of the first run after the load:
//             it pays the system for pages the buffers get for the first
//             time, which the following runs reuse.
// The terminal row of the speed table (the bytes a cursor step and a page
// send to a real terminal) needs the terminal backend and is not measured
// here.
#include <benchmark/benchmark.h>

#include "bench_size.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "harness.h"

namespace {

using mox::pos_t;
using Clock = std::chrono::steady_clock;

uint64_t rnd_state = 0x2545F4914F6CDD1Dull;
uint64_t rnd() {
    rnd_state ^= rnd_state << 13;
    rnd_state ^= rnd_state >> 7;
    rnd_state ^= rnd_state << 17;
    return rnd_state;
}

// The file of random bytes, made on first use and removed at exit.
struct BigFile {
    std::string dir, path;
    pos_t size = 0;
    BigFile() {
        size = static_cast<pos_t>(bench_size(int64_t{1} << 30));
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/moxbench.XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) die("cannot make a temporary directory");
        dir = buf.data();
        path = dir + "/random.bin";
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) die("cannot create " + path);
        std::vector<uint64_t> block(1 << 19);  // 4 MiB
        for (int64_t left = size; left > 0;) {
            for (uint64_t& w : block) w = rnd();
            size_t n = static_cast<size_t>(std::min<int64_t>(left, block.size() * 8));
            if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) die("cannot write " + path);
            left -= static_cast<int64_t>(n);
        }
        if (::fsync(fd) != 0 || ::close(fd) != 0) die("cannot flush " + path);
    }
    ~BigFile() {
        ::unlink(path.c_str());
        ::unlink((dir + "/copy.bin").c_str());
        ::rmdir(dir.c_str());
    }
};

BigFile& big() {
    static BigFile f;
    return f;
}

// A buffer for the baselines, its pages touched once, so that a baseline
// measures the work and not the system handing out fresh pages.
std::vector<uint8_t>& scratch(size_t n) {
    static std::vector<uint8_t> v;
    if (v.size() < n) v.assign(n, 0x55);
    return v;
}

// Reads the file the way cat does: read calls of 128 KiB into dest.
void read_file(uint8_t* dest) {
    int fd = ::open(big().path.c_str(), O_RDONLY);
    if (fd < 0) die("cannot open " + big().path);
    for (int64_t off = 0;;) {
        ssize_t got = ::read(fd, dest + off, 128 * 1024);
        if (got < 0) die("read failed");
        if (got == 0) break;
        off += got;
    }
    ::close(fd);
}

// A fresh editor started on the file; its buffers are released when it goes.
// The file is named from its own directory: a message naming a long path
// would fill the message line and wait for Return.
struct Session {
    Mox m;
    explicit Session(const std::string& keys = "") {
        if (::chdir(big().dir.c_str()) != 0) die("cannot enter " + big().dir);
        m.start({"random.bin"}, keys);
        if (mox::filesize != big().size) die("the editor did not load the whole file");
    }
    ~Session() { mox::reset_state(); }
};

void type(Session& s, const std::string& keys) { s.m.keys(keys); }

// The fields of one benchmark row.
struct Row {
    double op = 0, base = 0;
    int runs = 0;
    void add(benchmark::State& state, double op_sec, double base_sec) {
        state.SetIterationTime(op_sec);
        op += op_sec;
        base += base_sec;
        ++runs;
    }
    void report(benchmark::State& state, double aim, double cold = -1) {
        if (runs == 0) return;
        state.counters["base_ms"] = base / runs * 1e3;
        state.counters["ratio"] = op / base;
        state.counters["aim"] = aim;
        if (cold >= 0) state.counters["cold"] = cold;
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * big().size);
    }
};

// A row of an operation that the runs repeat on the same file: op and
// baseline each return their seconds.  One untimed pair first gives the
// cold ratio, then each iteration times a baseline and an op.
void measure(benchmark::State& state, const std::function<double()>& op, const std::function<double()>& baseline,
             double aim) {
    double cold = op() / baseline();
    Row row;
    for (auto _ : state) {
        double base = baseline();
        benchmark::ClobberMemory();
        row.add(state, op(), base);
    }
    row.report(state, aim, cold);
}

// ---------------------------------------------------------------------------
// load: start-up on the file, against cat's reads into a ready buffer.  The
// vs_fresh counter compares with the same reads into a buffer just obtained
// from malloc, whose pages the system must provide as the reads fill them.
// ---------------------------------------------------------------------------

void BM_load(benchmark::State& state) {
    const pos_t n = big().size;
    uint8_t* ready = scratch(n).data();
    Row row;
    double fresh_total = 0;
    for (auto _ : state) {
        double base = seconds([&] { read_file(ready); });
        double fresh = seconds([&] {
            uint8_t* p = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n)));
            read_file(p);
            benchmark::DoNotOptimize(p[n - 1]);
            std::free(p);
        });
        fresh_total += fresh;
        Session* s = nullptr;
        double op = seconds([&] { s = new Session(); });
        if (std::memcmp(mox::mem, ready, static_cast<size_t>(n)) != 0) state.SkipWithError("loaded bytes differ");
        delete s;
        row.add(state, op, base);
    }
    row.report(state, 1.5);
    state.counters["vs_fresh"] = row.op / fresh_total;
}
BENCHMARK(BM_load)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// save: :w of the whole file (replace mode: a temporary file beside it,
// flushed to the disk and renamed over it), against writing the same bytes
// with write and fsync to a new file.
// ---------------------------------------------------------------------------

void write_copy(const uint8_t* data, pos_t n) {
    std::string copy = big().dir + "/copy.bin";
    int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) die("cannot create " + copy);
    for (pos_t off = 0; off < n;) {
        ssize_t put = ::write(fd, data + off, static_cast<size_t>(std::min<pos_t>(n - off, 1 << 20)));
        if (put <= 0) die("write failed");
        off += static_cast<pos_t>(put);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) die("cannot flush " + copy);
}

void BM_save(benchmark::State& state) {
    Session s;
    const pos_t n = mox::filesize;
    Row row;
    int i = 0;
    ino_t inode = 0;
    for (auto _ : state) {
        double base = 0, op = 0;
        // Taking turns, so that neither always meets the disk just after
        // the other's flush.
        auto do_base = [&] {
            ::unlink((big().dir + "/copy.bin").c_str());
            base = seconds([&] { write_copy(mox::mem, n); });
        };
        auto do_op = [&] { op = seconds([&] { type(s, ":w<CR>"); }); };
        if (i++ % 2) {
            do_op();
            do_base();
        } else {
            do_base();
            do_op();
        }
        // The write put a new file in the old one's place.
        struct stat st;
        if (::stat(big().path.c_str(), &st) != 0 || st.st_size != n || st.st_ino == inode ||
            s.m.msgline().find(std::to_string(n)) == std::string::npos)
            state.SkipWithError(("the write failed: " + s.m.msgline()).c_str());
        inode = st.st_ino;
        row.add(state, op, base);
    }
    row.report(state, 1.3);
}
BENCHMARK(BM_save)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// One byte typed in insert input at position 0 and deleted again with x,
// against the two memmoves of the tail that the pair needs.  The undo_ms
// counter is u after the x (the byte put back: one memmove of the tail),
// u_ratio the same over the baseline; a second u makes the x again.
// ---------------------------------------------------------------------------

void BM_insert_delete(benchmark::State& state) {
    Session s(":set memmove<CR>");
    const pos_t n = mox::filesize;
    uint8_t* b = scratch(static_cast<size_t>(n) + 1).data();
    std::memcpy(b, mox::mem, static_cast<size_t>(n));
    const uint8_t first = mox::mem[0], last = mox::mem[n - 1];
    Row row;
    std::vector<double> undo;
    for (auto _ : state) {
        double base = seconds([&] {
            std::memmove(b + 1, b, static_cast<size_t>(n));
            b[0] = 0x41;
            std::memmove(b, b + 1, static_cast<size_t>(n));
        });
        benchmark::DoNotOptimize(b[n / 2]);
        double op = seconds([&] { type(s, "i41<Esc>x"); });
        // x took the byte typed, and the file is as it was.
        if (mox::edits != mox::CHG_DELETE || mox::undo_count != 1 || mox::undo_buf[0] != 0x41 ||
            mox::filesize != n || mox::mem[0] != first || mox::mem[n - 1] != last)
            state.SkipWithError(("the insert and the delete did not cancel out: " + s.m.msgline()).c_str());
        row.add(state, op, base);
        undo.push_back(seconds([&] { type(s, "u"); }));
        if (mox::filesize != n + 1 || mox::mem[0] != 0x41) state.SkipWithError("u did not put the byte back");
        type(s, "u");
        if (mox::filesize != n || mox::mem[0] != first) state.SkipWithError("the second u did not take it again");
    }
    row.report(state, 1.5);
    if (row.runs > 0) {
        state.counters["undo_ms"] = median(undo) * 1e3;
        state.counters["u_ratio"] = median(undo) / (row.base / row.runs);
    }
}
BENCHMARK(BM_insert_delete)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// A count before insert input: 4142 typed with a count of an eighth of the
// file over two, at position 0, so that an eighth of the file is added,
// against the memmove of the tail and the two fills (the buffer and the
// undo record) that it needs.  Undo takes the bytes back between the runs
// (not timed).
// ---------------------------------------------------------------------------

void BM_count_insert(benchmark::State& state) {
    Session s(":set memmove<CR>");
    const pos_t n = mox::filesize;
    const pos_t count = std::max<pos_t>(n / 16, 2);
    const pos_t g = 2 * count;
    const std::string keys = std::to_string(count) + "i4142<Esc>";
    std::vector<uint8_t>& b = scratch(static_cast<size_t>(n) + static_cast<size_t>(g));
    static std::vector<uint8_t> record;
    record.assign(static_cast<size_t>(g), 0);
    std::memcpy(b.data(), mox::mem, static_cast<size_t>(n));
    const uint8_t first = mox::mem[0], last = mox::mem[n - 1];
    auto baseline = [&] {
        return seconds([&] {
            std::memmove(b.data() + g, b.data(), static_cast<size_t>(n));
            for (pos_t k = 0; k < g; k += 2) {
                b[static_cast<size_t>(k)] = 0x41;
                b[static_cast<size_t>(k) + 1] = 0x42;
            }
            std::memcpy(record.data(), b.data(), static_cast<size_t>(g));
        });
    };
    auto run = [&] {
        double t = seconds([&] { type(s, keys); });
        if (mox::filesize != n + g || mox::undo_count != g || mox::mem[0] != 0x41 ||
            mox::mem[g - 1] != 0x42 || mox::mem[g] != first || mox::mem[n + g - 1] != last ||
            mox::undo_buf[g - 2] != 0x41)
            state.SkipWithError(("wrong counted insert: " + s.m.msgline()).c_str());
        type(s, "u");
        if (mox::filesize != n || mox::mem[0] != first) state.SkipWithError("undo did not take the insert back");
        return t;
    };
    measure(state, run, baseline, 2);
}
BENCHMARK(BM_count_insert)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// :xor 05a (0x5A) over the whole file, against a memcpy of the file; it is
// its own inverse, so its undo record holds no copy of the file.  The undo counter is u afterwards, against the same; the
// vs_fresh counter is the first run against a memcpy of the file into memory
// just obtained from malloc, whose pages the system must provide.
// ---------------------------------------------------------------------------

double fresh_memcpy_time() {
    const size_t n = static_cast<size_t>(mox::filesize);
    uint8_t* fresh = static_cast<uint8_t*>(std::malloc(n));
    if (!fresh) return 0;
    const double t = seconds([&] { std::memcpy(fresh, mox::mem, n); });
    benchmark::DoNotOptimize(fresh[n / 2]);
    std::free(fresh);
    return t;
}

void bit_op(benchmark::State& state, const char* cmd, uint8_t mask) {
    Session s;
    const pos_t n = mox::filesize;
    uint8_t* b = scratch(static_cast<size_t>(n)).data();
    const pos_t probe = n / 3;
    auto memcpy_time = [&] { return seconds([&] { std::memcpy(b, mox::mem, static_cast<size_t>(n)); }); };
    auto run = [&] {
        const uint8_t before = mox::mem[probe];
        double t = seconds([&] { type(s, cmd); });
        if (mox::mem[probe] != (before ^ mask) || mox::undo_count != n) state.SkipWithError("wrong result");
        if (mox::undo_bytes_kept() != 0) state.SkipWithError("the undo record copied bytes");
        return t;
    };
    const double fresh = fresh_memcpy_time();
    const double first = run();
    state.counters["vs_fresh"] = first / fresh;
    measure(state, run, memcpy_time, 2);
    // And u, which applies the operation again.
    const uint8_t changed = mox::mem[probe];
    double undo = seconds([&] { type(s, "u"); });
    if (mox::mem[probe] != (changed ^ mask)) state.SkipWithError("undo did not restore the byte");
    state.counters["undo"] = undo / memcpy_time();
}

// (:not is a row of bench_large.cpp, beside its first run on a whole read.)
// The value 5a in hex: a value word is hexadecimal when it begins with 0.
void BM_xor(benchmark::State& state) { bit_op(state, ":xor 05a<CR>", 0x5A); }
BENCHMARK(BM_xor)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// A yank of a quarter of the file (256 MiB of 1 GiB) from its first byte
// and a put of it after that byte, with the yank and put commands, against
// the memcpy of the yank and the memmove and memcpy of the put.  Undo takes
// the put back between the runs (not timed).
// ---------------------------------------------------------------------------

void BM_yank_put(benchmark::State& state) {
    Session s(":set memmove<CR>");
    const pos_t n = mox::filesize;
    const pos_t q = n / 4;
    const std::string keys = ":0 y " + std::to_string(q) + "<CR>:0 pu<CR>";
    std::vector<uint8_t>& b = scratch(static_cast<size_t>(n) + static_cast<size_t>(q));
    static std::vector<uint8_t> yank;
    yank.assign(static_cast<size_t>(q), 0);
    std::memcpy(b.data(), mox::mem, static_cast<size_t>(n));
    const uint8_t last = mox::mem[n - 1];
    uint8_t head[65];
    std::memcpy(head, mox::mem, sizeof head);
    auto baseline = [&] {
        return seconds([&] {
            std::memcpy(yank.data(), b.data(), static_cast<size_t>(q));
            std::memmove(b.data() + 1 + q, b.data() + 1, static_cast<size_t>(n - 1));
            std::memcpy(b.data() + 1, yank.data(), static_cast<size_t>(q));
        });
    };
    auto run = [&] {
        double t = seconds([&] { type(s, keys); });
        if (mox::filesize != n + q || mox::yanked != q || mox::mem[n + q - 1] != last ||
            std::memcmp(mox::mem + 1, head, 64) != 0 || mox::mem[1 + q] != head[1])
            state.SkipWithError(("wrong put: " + s.m.msgline()).c_str());
        type(s, "u");
        if (mox::filesize != n) state.SkipWithError("undo did not take the put back");
        return t;
    };
    measure(state, run, baseline, 2);
}
BENCHMARK(BM_yank_put)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
