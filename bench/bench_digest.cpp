// bench_digest.cpp - :hash over a mapped 1 GiB file: crc32, xxh64 and
// sha256, each beside the library's own call over the same bytes.
//
// The file, 1 GiB of random bytes (MOX_BENCH_SIZE=64M chooses another size;
// above 64 MiB the editor maps it), is made once in a temporary directory
// beside this program (the build directory: a disk, not a tmpfs), flushed,
// and removed at exit; its pages stay in the page cache.  One editor is
// started on it as a user starts one, and `:hash ALGO` is typed into its key
// loop; the baseline is digest_hex, the one library call, over the editor's
// own buffer (the mapping, its pages mapped in by then), so that the ratio is
// what the command adds: the pieces of INTR_BYTES, the looks at the
// interrupt key, the progress notice, the message and the yank.  Each row
// reports:
//   bytes_per_second  the command's speed (the aim for crc32 and xxh64:
//                     at least 1 GiB/s),
//   GiB_s             the same in GiB per second,
//   base_ms, ratio    the baseline's median time, the command's over it,
//   aim               the largest ratio aimed at,
//   first             the very first command's time over the baseline's:
//                     it also has the system map each page of the file
//                     into the process.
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

struct DigestFile {
    std::string dir;
    pos_t size = 0;

    DigestFile() {
        size = static_cast<pos_t>(bench_size(int64_t{1} << 30));
        dir = bench_disk_dir("moxdigest", "the file would not be mapped from a disk");
        int fd = ::open(path().c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) die("cannot create " + path());
        // In pieces of 16 MiB, each of its own seed: the bench keeps no copy.
        constexpr pos_t PIECE = pos_t{16} << 20;
        for (pos_t off = 0; off < size; off += PIECE) {
            const std::vector<uint8_t> b = random_bytes(static_cast<size_t>(std::min(PIECE, size - off)),
                                                        0x9E3779B97F4A7C15ull + static_cast<uint64_t>(off));
            if (::pwrite(fd, b.data(), b.size(), off) != static_cast<ssize_t>(b.size())) die("cannot write " + path());
        }
        if (::fsync(fd) != 0 || ::close(fd) != 0) die("cannot flush " + path());
    }
    ~DigestFile() {
        ::unlink(path().c_str());
        ::rmdir(dir.c_str());
    }
    std::string path() const { return dir + "/random.bin"; }
};

DigestFile& file() {
    static DigestFile f;
    return f;
}

std::string yank_buffer() {
    return std::string(reinterpret_cast<const char*>(mox::yank_buf), static_cast<size_t>(mox::yanked));
}

void hash_row(benchmark::State& state, int algo) {
    DigestFile& f = file();
    const std::string cmd = std::string(":hash ") + mox::digest_name(algo) + "<CR>";
    MedianRow row;
    double first = 0;
    {
        Mox m;  // (it enters a directory of its own)
        if (::chdir(f.dir.c_str()) != 0) die("cannot enter " + f.dir);
        m.start({"random.bin"});
        if (mox::filesize != f.size) die("the editor did not open random.bin: " + m.msgline());
        if (!mox::buf_mapped() && f.size > mox::MAP_THRESHOLD) state.SkipWithError("the file was not mapped");
        first = seconds([&] { m.keys(cmd); });
        for (auto _ : state) {
            const double op = seconds([&] { m.keys(cmd); });
            std::string want;
            const double base = seconds([&] { want = mox::digest_hex(algo, mox::mem, static_cast<size_t>(f.size)); });
            if (yank_buffer() != want) state.SkipWithError(("the digest differs: " + m.msgline()).c_str());
            row.add(state, op, base);
        }
        mox::reset_state();
    }
    row.report(state, 1.1);
    if (row.op.empty()) return;
    state.counters["first"] = first / median(row.base);
    state.counters["GiB_s"] = static_cast<double>(f.size) / median(row.op) / (1 << 30);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f.size);
}

void BM_hash_crc32(benchmark::State& state) { hash_row(state, mox::DG_CRC32); }
void BM_hash_xxh64(benchmark::State& state) { hash_row(state, mox::DG_XXH64); }
void BM_hash_sha256(benchmark::State& state) { hash_row(state, mox::DG_SHA256); }
BENCHMARK(BM_hash_crc32)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_hash_xxh64)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_hash_sha256)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
