// bench_large.cpp - what a large file costs: the open, the memory it takes,
// a search to its end, a one-byte save, the first global substitution, a
// global substitution of another length and the first :%not, each beside a
// plain baseline measured in the same run.
//
// The files, made once in a temporary directory beside this program (the
// build directory: the same file system as the build, and never a tmpfs,
// whose pages are memory and whose flushes cost nothing), removed at exit:
//   random.bin  1 GiB of random bytes (MOX_BENCH_SIZE=64M chooses another
//               size; above 64 MiB the editor maps it), with "mox!" planted
//               1,000,000 times at even steps below the last two pages (one
//               per 16 bytes at most in a small file) and "mox-needle" once,
//               4 KiB before the end; neither occurs by chance;
//   sparse.bin  64 GiB made with ftruncate, one page of data at each end:
//               it costs no disk;
//   tiny.bin    4 KiB of random bytes, the yardstick of the opens;
//   floor.bin   a copy of random.bin, and side.bin, one page: the files the
//               save's baseline writes.
// The bench keeps random.bin's bytes in its own memory too, for the
// baselines that work on "the same bytes in memory".
//
// The editor is driven as a user drives it: a fresh editor started on the
// file on the memory console (the whole start-up to the first screen), then
// keys and command lines typed into the key loop.  Each row reports:
//   ratio     the median of the operation's times over the median of the
//             baseline's (medians: the machine may be shared, and one
//             flush or one fault that another program delays says nothing
//             of the editor),
//   base_ms   the baseline's median time,
//   aim       the largest ratio aimed at,
// and, where it tells something, other counters named in the row's note,
// also ratios of medians.
#include <benchmark/benchmark.h>

#include "bench_size.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/magic.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

#include "harness.h"

namespace {

using mox::pos_t;
using Clock = std::chrono::steady_clock;

constexpr pos_t SPARSE_SIZE = pos_t{64} << 30;
constexpr pos_t PAGE = 4096;
constexpr const char* NEEDLE = "mox-needle";  // the search's target, once near the end
constexpr const char* MATCH = "mox!";         // the substitution's pattern
constexpr const char* UPPER = "MOX!";         // and its replacement

// Writes n bytes to fd at off; dies on failure.
void pwrite_all(int fd, const uint8_t* p, pos_t n, pos_t off, const std::string& what) {
    while (n > 0) {
        ssize_t put = ::pwrite(fd, p, static_cast<size_t>(std::min<pos_t>(n, 1 << 24)), off);
        if (put <= 0) die("cannot write " + what);
        p += put;
        off += put;
        n -= put;
    }
}

struct LargeFiles {
    std::string dir;
    pos_t size = 0;                 // random.bin's size
    std::vector<uint8_t> bytes;     // random.bin's content
    int matches = 0;                // planted MATCH copies
    pos_t step = 0;                 // the distance between two of them
    pos_t needle_at = 0;            // where NEEDLE is

    LargeFiles() {
        size = static_cast<pos_t>(bench_size(int64_t{1} << 30));
        dir = bench_disk_dir("moxlarge", "its flushes would measure nothing");

        bytes = random_bytes(static_cast<size_t>(size), 0x2545F4914F6CDD1Dull);
        // No chance occurrences of the patterns, then the planted ones.
        uint8_t* b = bytes.data();
        for (const char* w : {MATCH, UPPER, NEEDLE})
            while (void* h = memmem(b, bytes.size(), w, std::strlen(w))) static_cast<uint8_t*>(h)[0] ^= 0x80;
        // The matches stay below the needle's page.
        const pos_t room = size - 2 * PAGE;
        matches = static_cast<int>(std::min<pos_t>(1000000, room / 16));
        step = room / matches;
        for (int i = 0; i < matches; ++i) std::memcpy(b + static_cast<pos_t>(i) * step, MATCH, 4);
        needle_at = size - PAGE;
        std::memcpy(b + needle_at, NEEDLE, std::strlen(NEEDLE));

        make("random.bin", [&](int fd) { pwrite_all(fd, b, size, 0, "random.bin"); });
        make("tiny.bin", [&](int fd) { pwrite_all(fd, b + PAGE, PAGE, 0, "tiny.bin"); });
        make("sparse.bin", [&](int fd) {
            if (::ftruncate(fd, SPARSE_SIZE) != 0) die("cannot make the sparse file");
            pwrite_all(fd, b, PAGE, 0, "sparse.bin");
            pwrite_all(fd, b + PAGE, PAGE, SPARSE_SIZE - PAGE, "sparse.bin");
        });
        // The files of the save's baseline: a copy of random.bin (writing
        // random.bin itself would be another program's change to the editor)
        // and a side file of one page.
        make("floor.bin", [&](int fd) { pwrite_all(fd, b, size, 0, "floor.bin"); });
        make("side.bin", [&](int fd) { pwrite_all(fd, b, PAGE, 0, "side.bin"); });
    }
    ~LargeFiles() {
        for (const char* f : {"random.bin", "tiny.bin", "sparse.bin", "floor.bin", "floor.bin.journal", "side.bin"}) ::unlink(path(f).c_str());
        ::rmdir(dir.c_str());
    }
    std::string path(const char* f) const { return dir + "/" + f; }

    // Creates the file f, lets fill write it, flushes it.
    void make(const char* f, const std::function<void(int)>& fill) {
        int fd = ::open(path(f).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) die(std::string("cannot create ") + f);
        fill(fd);
        if (::fsync(fd) != 0 || ::close(fd) != 0) die(std::string("cannot flush ") + f);
    }
};

LargeFiles& files() {
    static LargeFiles f;
    return f;
}

// A fresh editor started on a file of the directory (named from it: a
// message naming a long path would fill the message line and wait for
// Return); its buffers are released when it goes.
struct Session {
    Mox m;
    double open_sec = 0;            // the start-up to the first screen
    explicit Session(const char* fname, pos_t want) {
        if (::chdir(files().dir.c_str()) != 0) die("cannot enter " + files().dir);
        open_sec = seconds([&] { m.start({fname}); });
        if (mox::filesize != want) die(std::string("the editor did not open ") + fname + ": " + m.msgline());
    }
    ~Session() { mox::reset_state(); }
};

// ---------------------------------------------------------------------------
// Open -> first screen of the 1 GiB file and of the 64 GiB sparse file,
// against the same for the 4 KiB file, taking turns.  first is the first
// open of the large file over the baseline's median.
// ---------------------------------------------------------------------------

void open_row(benchmark::State& state, const char* fname, pos_t size) {
    files();
    MedianRow row;
    int i = 0;
    for (auto _ : state) {
        double base = 0, op = 0;
        auto small = [&] { base = Session("tiny.bin", PAGE).open_sec; };
        auto large = [&] {
            Session s(fname, size);
            op = s.open_sec;
            // The first screen shows the first bytes.
            if (s.m.row(1).find("00000000") != 0) state.SkipWithError(("no first screen: " + s.m.row(1)).c_str());
        };
        if (i++ % 2) {
            large();
            small();
        } else {
            small();
            large();
        }
        row.add(state, op, base);
    }
    row.report(state, 2);
    // The first open of each file after it was made also reads the file
    // system's records of it.
    if (!row.op.empty()) state.counters["first"] = row.op[0] / median(row.base);
}

void BM_open_1g(benchmark::State& state) { open_row(state, "random.bin", files().size); }
void BM_open_64g_sparse(benchmark::State& state) { open_row(state, "sparse.bin", SPARSE_SIZE); }
BENCHMARK(BM_open_1g)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_open_64g_sparse)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Resident memory after the open of the 1 GiB file, over the file's size:
// what the open added to the process (ratio) and at its peak (peak).
// ---------------------------------------------------------------------------

// A field of /proc/self/status in bytes.
int64_t status_bytes(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    int64_t kb = -1;
    size_t len = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, len) == 0 && line[len] == ':') kb = std::atoll(line + len + 1);
    std::fclose(f);
    return kb < 0 ? -1 : kb * 1024;
}

void BM_resident_1g(benchmark::State& state) {
    const double n = static_cast<double>(files().size);
    double rss = 0, peak = 0;
    for (auto _ : state) {
        mox::reset_state();
        int64_t before = status_bytes("VmRSS");
        // Starts the peak count afresh (Linux 4.0 and later).
        if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f);
            std::fclose(f);
        }
        auto s = std::make_unique<Session>("random.bin", files().size);
        state.SetIterationTime(s->open_sec);
        int64_t after = status_bytes("VmRSS");
        int64_t hwm = status_bytes("VmHWM");
        s.reset();
        if (before < 0 || after < 0 || hwm < 0) {
            state.SkipWithError("no /proc/self/status");
            return;
        }
        rss = static_cast<double>(after - before) / n;
        peak = static_cast<double>(hwm - before) / n;
    }
    state.counters["ratio"] = rss;
    state.counters["peak"] = peak;
    state.counters["aim"] = 0.02;
}
BENCHMARK(BM_resident_1g)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// A literal search from the first byte to the needle 4 KiB before the end of
// the mapped file (its pages in the page cache), against memmem over the
// same bytes in the bench's memory.  ratio is the first search of a fresh
// editor, which also has the system map each page of the file into the
// process when the search first touches it; again is a second search in
// the same editor over the same stretch, its pages mapped by the first.
// ---------------------------------------------------------------------------

void BM_search_mapped(benchmark::State& state) {
    LargeFiles& f = files();
    const std::string keys = std::string("/") + NEEDLE + "<CR>";
    const size_t len = std::strlen(NEEDLE);
    MedianRow row;
    std::vector<double> again;
    for (auto _ : state) {
        double base = seconds([&] {
            const void* h = memmem(f.bytes.data(), f.bytes.size(), NEEDLE, len);
            if (h != f.bytes.data() + f.needle_at) die("memmem missed the needle");
        });
        Session s("random.bin", f.size);
        if (!mox::buf_mapped() && f.size > mox::MAP_THRESHOLD) state.SkipWithError("the file was not mapped");
        double op = seconds([&] { s.m.keys(keys); });
        if (mox::current != f.needle_at) state.SkipWithError(("the search missed: " + s.m.msgline()).c_str());
        // Back to the first byte, and the same search again.
        s.m.keys("0G");
        if (mox::current != 0) state.SkipWithError("0G did not go to the first byte");
        again.push_back(seconds([&] { s.m.keys(keys); }));
        if (mox::current != f.needle_at) state.SkipWithError("the second search missed");
        row.add(state, op, base);
    }
    row.report(state, 1.3);
    state.counters["again"] = median(again) / median(row.base);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f.size);
}
BENCHMARK(BM_search_mapped)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// A one-byte change of the 1 GiB file, saved with :w (in place, under the
// journal), against the floor of any crash-safe write in place of one page:
// the page's old bytes written with pwrite to a file that already exists
// and flushed, then its new bytes written to the file and flushed -- one
// page each, two fsyncs -- on floor.bin, a copy of the file.  The byte is
// checked on the disk with pread.  Two more counters, over the same floor:
//   bare      the system calls of the journal's protocol alone, made
//             directly on floor.bin: a new journal file of the same size
//             (header, the old page) written, flushed, its directory
//             flushed; the byte written, the file flushed; the journal
//             removed, its directory flushed.  What the editor adds to this
//             is its own cost; the rest is the protocol's;
//   vs_1sync  the save over one pwrite and one fsync, the write with no
//             crash safety at all.
// ---------------------------------------------------------------------------

// Flushes the directory dir.
void sync_dir(const std::string& dir) {
    int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0 || ::fsync(d) != 0) die("cannot flush " + dir);
    ::close(d);
}

// The journal's protocol for one page of the file open as fd, without the
// editor: see BM_save_one_byte.
void bare_journal(int fd, pos_t at, const uint8_t* old_page) {
    const std::string jpath = files().path("floor.bin.journal");
    int j = ::open(jpath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (j < 0) die("cannot create " + jpath);
    uint8_t rec[PAGE + 256] = {};
    std::memcpy(rec + 128, old_page, PAGE);
    pwrite_all(j, rec, sizeof rec, 0, jpath);
    if (::fsync(j) != 0) die("fsync failed");
    sync_dir(files().dir);
    pwrite_all(fd, old_page + at % PAGE, 1, at, "floor.bin");
    if (::fsync(fd) != 0) die("fsync failed");
    if (::unlink(jpath.c_str()) != 0) die("cannot remove " + jpath);
    sync_dir(files().dir);
    ::close(j);
}

void BM_save_one_byte(benchmark::State& state) {
    LargeFiles& f = files();
    Session s("random.bin", f.size);
    const pos_t at = f.size / 2 + 123;
    const pos_t page = at / PAGE * PAGE;
    // The cursor onto the byte; each change then puts its inverse there.
    s.m.keys(std::to_string(at) + "G");
    if (mox::current != at) die("cannot reach the byte to change");
    int fd = ::open(f.path("floor.bin").c_str(), O_RDWR | O_CLOEXEC);
    int saved = ::open(f.path("random.bin").c_str(), O_RDONLY | O_CLOEXEC);
    int side = ::open(f.path("side.bin").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || saved < 0 || side < 0) die("cannot open the save's files");
    uint8_t old_page[PAGE];
    MedianRow row;
    std::vector<double> one_sync, bare;
    int i = 0;
    for (auto _ : state) {
        double base = 0, op = 0;
        auto floor = [&] {
            base = seconds([&] {
                if (::pread(fd, old_page, PAGE, page) != PAGE) die("pread failed");
                pwrite_all(side, old_page, PAGE, 0, "side.bin");
                if (::fsync(side) != 0) die("fsync failed");
                pwrite_all(fd, old_page, PAGE, page, "floor.bin");
                if (::fsync(fd) != 0) die("fsync failed");
            });
            one_sync.push_back(seconds([&] {
                pwrite_all(fd, old_page, PAGE, page, "floor.bin");
                if (::fsync(fd) != 0) die("fsync failed");
            }));
            bare.push_back(seconds([&] { bare_journal(fd, at, old_page); }));
        };
        const uint8_t want = static_cast<uint8_t>(~mox::mem[at]);
        char hex[8];
        std::snprintf(hex, sizeof hex, "r%02x", want);
        s.m.keys(hex);
        if (mox::mem[at] != want || mox::current != at)
            state.SkipWithError(("the change was not made: " + s.m.msgline()).c_str());
        auto save = [&] { op = seconds([&] { s.m.keys(":w<CR>"); }); };
        // Taking turns, so that neither always meets the disk just after
        // the other's flush.
        if (i++ % 2) {
            save();
            floor();
        } else {
            floor();
            save();
        }
        uint8_t got = 0;
        if (::pread(saved, &got, 1, at) != 1 || got != want || mox::edits != 0)
            state.SkipWithError(("the byte was not saved: " + s.m.msgline()).c_str());
        row.add(state, op, base);
    }
    ::close(side);
    ::close(saved);
    ::close(fd);
    row.report(state, 3);
    state.counters["bare"] = median(bare) / median(row.base);
    state.counters["vs_1sync"] = median(row.op) / median(one_sync);
}
BENCHMARK(BM_save_one_byte)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The buffers of the last two rows.
// ---------------------------------------------------------------------------

// A memcpy of n bytes into memory just obtained from malloc, whose pages
// the system must provide as the copy fills them: seconds.
double fresh_memcpy_time(const uint8_t* src, size_t n) {
    uint8_t* fresh = static_cast<uint8_t*>(std::malloc(n));
    if (!fresh) die("out of memory");
    const double t = seconds([&] { std::memcpy(fresh, src, n); });
    benchmark::DoNotOptimize(fresh[n / 2]);
    std::free(fresh);
    return t;
}

// An editor whose buffer is random.bin read whole into fresh heap memory,
// as a whole read leaves a smaller file: started on the tiny file, its
// buffer then replaced.
struct WholeSession : Session {
    WholeSession() : Session("tiny.bin", PAGE) {
        LargeFiles& f = files();
        if (!mox::buf_heap(f.size)) die("out of memory");
        int fd = ::open(f.path("random.bin").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) die("cannot open random.bin");
        for (pos_t off = 0; off < f.size;) {
            ssize_t got = ::pread(fd, mox::mem + off, static_cast<size_t>(std::min<pos_t>(f.size - off, 1 << 20)), off);
            if (got <= 0) die("cannot read random.bin");
            off += got;
        }
        ::close(fd);
        mox::memsize = mox::filesize = mox::maxpos = f.size;
        mox::changes_clear();
    }
};

// ---------------------------------------------------------------------------
// The first global substitution in a freshly opened 1 GiB file, 1,000,000
// matches of a 4-byte pattern, against one memmem pass finding every match
// in the same bytes in memory.  The matches lie on every page of the file,
// so the substitution has the system copy every page of the mapping.
// Counters:
//   whole   the first substitution in the file read whole into the heap,
//           over the same baseline: the editor's own cost;
//   floor   memmem's pass and a memcpy of the file into fresh memory (the
//           page copies) over memmem's pass: what no first substitution of
//           the mapped file can go below;
//   kept    the undo record's copied bytes over the file's size;
//   undo    u after the first substitution in the mapped file, over the
//           same baseline.
// ---------------------------------------------------------------------------

int count_matches(const uint8_t* p, const uint8_t* end, const char* needle) {
    int found = 0;
    while (const void* h = memmem(p, static_cast<size_t>(end - p), needle, 4)) {
        ++found;
        p = static_cast<const uint8_t*>(h) + 1;
    }
    return found;
}

void BM_substitute_first(benchmark::State& state) {
    LargeFiles& f = files();
    const std::string cmd = std::string(":%s/") + MATCH + "/" + UPPER + "/g<CR>";
    auto check = [&](Session& s) {
        if (mox::repl_count != f.matches || std::memcmp(mox::mem, UPPER, 4) != 0 ||
            std::memcmp(mox::mem + f.step * (f.matches - 1), UPPER, 4) != 0)
            state.SkipWithError(("wrong substitution: " + s.m.msgline()).c_str());
    };
    MedianRow row;
    std::vector<double> whole, floor, undo;
    double kept = 0;
    for (auto _ : state) {
        int found = 0;
        double base = seconds([&] { found = count_matches(f.bytes.data(), f.bytes.data() + f.size, MATCH); });
        if (found != f.matches) state.SkipWithError("memmem found another count");
        floor.push_back(base + fresh_memcpy_time(f.bytes.data(), f.bytes.size()));
        {
            Session s("random.bin", f.size);
            double op = seconds([&] { s.m.keys(cmd); });
            check(s);
            kept = static_cast<double>(mox::undo_bytes_kept()) / static_cast<double>(f.size);
            row.add(state, op, base);
            undo.push_back(seconds([&] { s.m.keys("u"); }));
            if (std::memcmp(mox::mem, MATCH, 4) != 0 || std::memcmp(mox::mem + f.step * (f.matches - 1), MATCH, 4) != 0)
                state.SkipWithError(("u did not take the substitution back: " + s.m.msgline()).c_str());
        }
        {
            WholeSession s;
            whole.push_back(seconds([&] { s.m.keys(cmd); }));
            check(s);
        }
    }
    row.report(state, 3);
    state.counters["whole"] = median(whole) / median(row.base);
    state.counters["floor"] = median(floor) / median(row.base);
    state.counters["kept"] = kept;
    state.counters["undo"] = median(undo) / median(row.base);
    state.counters["matches"] = f.matches;
}
BENCHMARK(BM_substitute_first)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// A global substitution of another length (memmove): the 1,000,000 matches
// of the 4-byte pattern in the 1 GiB file read whole into the heap, each
// replaced by 5 bytes, so that every byte after the first match moves.  The
// baseline is three memmem passes finding every match in the same bytes in
// memory and one memcpy of the file into fresh memory (aim: at most that).
// Counters:
//   memmem_ms, memcpy_ms  one pass of each, the baseline's parts;
//   shrink  each match replaced by one byte, over the same baseline;
//   undo    u after the growing one, over the same baseline;
//   mapped  the growing one in the mapped file of a fresh editor, which has
//           the system copy every page from the first match on, over the
//           same baseline.
// ---------------------------------------------------------------------------

void BM_substitute_resize(benchmark::State& state) {
    LargeFiles& f = files();
    const std::string grow = std::string(":%s/") + MATCH + "/" + UPPER + "+/g<CR>";
    const std::string shrink = std::string(":%s/") + MATCH + "/M/g<CR>";
    auto check = [&](Session& s, pos_t width) {
        const pos_t last = f.step * (f.matches - 1) + (width - 4) * (f.matches - 1);
        if (mox::repl_count != f.matches || mox::filesize != f.size + (width - 4) * f.matches ||
            std::memcmp(mox::mem, width == 5 ? "MOX!+" : "M", static_cast<size_t>(width)) != 0 ||
            std::memcmp(mox::mem + last, width == 5 ? "MOX!+" : "M", static_cast<size_t>(width)) != 0)
            state.SkipWithError(("wrong substitution: " + s.m.msgline()).c_str());
    };
    MedianRow row;
    std::vector<double> search, copy, small, undo, mapped;
    for (auto _ : state) {
        int found = 0;
        const double m = seconds([&] { found = count_matches(f.bytes.data(), f.bytes.data() + f.size, MATCH); });
        if (found != f.matches) state.SkipWithError("memmem found another count");
        const double c = fresh_memcpy_time(f.bytes.data(), f.bytes.size());
        search.push_back(m);
        copy.push_back(c);
        {
            WholeSession s;
            s.m.keys(":set mm<CR>");
            row.add(state, seconds([&] { s.m.keys(grow); }), 3 * m + c);
            check(s, 5);
            undo.push_back(seconds([&] { s.m.keys("u"); }));
            if (mox::filesize != f.size || std::memcmp(mox::mem, MATCH, 4) != 0)
                state.SkipWithError(("u did not take the substitution back: " + s.m.msgline()).c_str());
        }
        {
            WholeSession s;
            s.m.keys(":set mm<CR>");
            small.push_back(seconds([&] { s.m.keys(shrink); }));
            check(s, 1);
        }
        {
            Session s("random.bin", f.size);
            s.m.keys(":set mm<CR>");
            mapped.push_back(seconds([&] { s.m.keys(grow); }));
            check(s, 5);
        }
    }
    row.report(state, 1);
    const double base = median(row.base);
    state.counters["memmem_ms"] = median(search) * 1e3;
    state.counters["memcpy_ms"] = median(copy) * 1e3;
    state.counters["shrink"] = median(small) / base;
    state.counters["undo"] = median(undo) / base;
    state.counters["mapped"] = median(mapped) / base;
    state.counters["matches"] = f.matches;
}
BENCHMARK(BM_substitute_resize)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The first :%not over the 1 GiB file read whole into the editor's heap
// buffer, against a memcpy of the file into memory just obtained from
// malloc.  Counters, over the same baseline:
//   mapped  the first :%not over the mapped file of a fresh editor: it has
//           the system copy every page of the file once;
//   undo    u after the :%not of the whole read.
// ---------------------------------------------------------------------------

// Times :%not in the session; checks a byte and that undo copied nothing.
double time_not(benchmark::State& state, Session& s, pos_t probe) {
    const uint8_t before = mox::mem[probe];
    double t = seconds([&] { s.m.keys(":%not<CR>"); });
    if (mox::mem[probe] != static_cast<uint8_t>(~before) || mox::undo_count != mox::filesize)
        state.SkipWithError(("wrong :not: " + s.m.msgline()).c_str());
    if (mox::undo_bytes_kept() != 0) state.SkipWithError("the undo record copied bytes");
    return t;
}

void BM_not_first(benchmark::State& state) {
    LargeFiles& f = files();
    const pos_t probe = f.size / 3;
    MedianRow row;
    std::vector<double> mapped, undo;
    for (auto _ : state) {
        {
            double base = fresh_memcpy_time(f.bytes.data(), f.bytes.size());
            WholeSession s;
            row.add(state, time_not(state, s, probe), base);
            const uint8_t changed = mox::mem[probe];
            undo.push_back(seconds([&] { s.m.keys("u"); }));
            if (mox::mem[probe] != static_cast<uint8_t>(~changed)) state.SkipWithError("undo did not restore the byte");
        }
        {
            const double base = fresh_memcpy_time(f.bytes.data(), f.bytes.size());
            Session s("random.bin", f.size);
            mapped.push_back(time_not(state, s, probe) / base);
        }
    }
    row.report(state, 2);
    state.counters["mapped"] = median(mapped);
    state.counters["undo"] = median(undo) / median(row.base);
}
BENCHMARK(BM_not_first)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
