// bench_save.cpp - a one-byte change saved, three ways, on the same file.
//
// The file has 1 GiB of random bytes by default (MOX_BENCH_SIZE chooses
// another size: MOX_BENCH_SIZE=64M), in a temporary directory under $TMPDIR
// (or /tmp), flushed to the disk and removed at the end.  Each iteration
// flips the byte in the middle of the file in the editor's buffer (which
// holds the whole file, as after a load) and saves it:
//   journal   journal_write onto the file with a second hard link, with the
//             one changed range: journal created, old page copied and
//             flushed, the byte written, the file flushed, the journal
//             removed, the directories flushed;
//   rename    the editor's save (:w) onto a copy with one link: every byte
//             to a temporary file, flushed, renamed over the copy;
//   page      the floor: one 4 KiB page written with pwrite and flushed.
// The rows share the file's size and the change, so their times compare
// directly; `vs_page` is a row's time over the page row's (measured first).
// The editor's own :w of a one-byte change of its own file is a row of
// bench_large.cpp.
#include <benchmark/benchmark.h>

#include "bench_size.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "harness.h"

namespace {

// The files: linked.bin (with its second name twin.bin) and single.bin,
// both of the same random bytes, which the buffer also holds.
struct SaveFiles {
    std::string dir;
    int64_t size = 0;
    int64_t pos = 0;                  // the byte that changes
    std::vector<uint8_t> bytes;       // the content, as the editor holds it
    double page_ms = 0;               // the page row's time per save

    SaveFiles() {
        size = bench_size(int64_t{1} << 30);
        pos = size / 2 + 123;
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/moxsave.XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) die("cannot make a temporary directory");
        dir = buf.data();
        bytes = random_bytes(static_cast<size_t>(size), 0x9E3779B97F4A7C15ull);
        for (const char* name : {"linked.bin", "single.bin"}) {
            std::string path = dir + "/" + name;
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) die("cannot create " + path);
            for (int64_t off = 0; off < size;) {
                ssize_t n = ::write(fd, bytes.data() + off, static_cast<size_t>(std::min<int64_t>(size - off, 1 << 24)));
                if (n <= 0) die("cannot write " + path);
                off += n;
            }
            if (::fsync(fd) != 0 || ::close(fd) != 0) die("cannot flush " + path);
        }
        if (::link((dir + "/linked.bin").c_str(), (dir + "/twin.bin").c_str()) != 0) die("cannot link");
    }
    ~SaveFiles() {
        for (const char* name : {"linked.bin", "twin.bin", "single.bin"}) ::unlink((dir + "/" + name).c_str());
        ::rmdir(dir.c_str());
    }
    std::string path(const char* name) const { return dir + "/" + name; }
};

SaveFiles& files() {
    static SaveFiles f;
    return f;
}

// Checks that the file holds the byte the buffer holds.
void check_byte(benchmark::State& state, const char* name, uint8_t want) {
    int fd = ::open(files().path(name).c_str(), O_RDONLY | O_CLOEXEC);
    uint8_t got = 0;
    if (fd < 0 || ::pread(fd, &got, 1, files().pos) != 1 || got != want) state.SkipWithError("the byte was not saved");
    if (fd >= 0) ::close(fd);
}

void BM_save_page(benchmark::State& state) {
    SaveFiles& f = files();
    int fd = ::open(f.path("linked.bin").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) die("cannot open linked.bin");
    const int64_t page = f.pos / 4096 * 4096;
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        f.bytes[static_cast<size_t>(f.pos)] ^= 0xFF;
        if (::pwrite(fd, f.bytes.data() + page, 4096, page) != 4096 || ::fsync(fd) != 0) die("pwrite failed");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    ::close(fd);
    f.page_ms = total / static_cast<double>(state.iterations()) * 1e3;
    check_byte(state, "linked.bin", f.bytes[static_cast<size_t>(f.pos)]);
    state.counters["vs_page"] = 1;
}

void BM_save_journal(benchmark::State& state) {
    SaveFiles& f = files();
    int fd = ::open(f.path("linked.bin").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) die("cannot open linked.bin");
    const std::vector<mox::ByteRange> ranges{{f.pos, 1}};
    std::string failed;
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        f.bytes[static_cast<size_t>(f.pos)] ^= 0xFF;
        if (!mox::journal_write(f.path("linked.bin").c_str(), fd, f.bytes.data(), f.size, ranges, failed))
            die(failed + ": " + std::strerror(errno));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    ::close(fd);
    check_byte(state, "twin.bin", f.bytes[static_cast<size_t>(f.pos)]);
    if (f.page_ms > 0) state.counters["vs_page"] = total / static_cast<double>(state.iterations()) * 1e3 / f.page_ms;
}

// The editor's own save: a started editor whose buffer is the file's bytes.
void BM_save_rename(benchmark::State& state) {
    SaveFiles& f = files();
    Mox m;
    m.file("tiny.bin", "x");
    m.start({"tiny.bin"});
    if (::chdir(f.dir.c_str()) != 0) die("cannot enter " + f.dir);
    if (!mox::buf_heap(static_cast<mox::pos_t>(f.size))) die("out of memory");
    std::memcpy(mox::mem, f.bytes.data(), static_cast<size_t>(f.size));
    mox::memsize = mox::filesize = mox::maxpos = static_cast<mox::pos_t>(f.size);
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        mox::mem[f.pos] ^= 0xFF;
        if (mox::save("single.bin", 0, mox::filesize - 1, mox::SAVE_REPLACE) != 1) die("the save failed");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    check_byte(state, "single.bin", mox::mem[f.pos]);
    if (f.page_ms > 0) state.counters["vs_page"] = total / static_cast<double>(state.iterations()) * 1e3 / f.page_ms;
}

} // namespace

BENCHMARK(BM_save_page)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_save_journal)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_save_rename)->Iterations(3)->Unit(benchmark::kMillisecond);
