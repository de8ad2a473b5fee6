// bench_size.h - what the benchmark files share: the buffer size
// (MOX_BENCH_SIZE, in bytes or as a number with K, M or G in binary units,
// else the default), a timer, a row of medians, the end of a run that
// cannot go on, and a directory beside the program for the large files.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

// Seconds f takes, on the monotonic clock.
inline double seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// n bytes of a fixed pseudo-random sequence (xorshift64 from seed).
inline std::vector<uint8_t> random_bytes(size_t n, uint64_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i + 8 <= n; i += 8) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        std::memcpy(&bytes[i], &seed, 8);
    }
    return bytes;
}

// A benchmark whose setup failed ends the run, saying why.
[[noreturn]] inline void die(const std::string& why) {
    std::fprintf(stderr, "mox_bench: %s\n", why.c_str());
    std::exit(1);
}

// The directory of the benchmark program (the build tree), where the
// benchmarks put their large files: a disk, not a memory file system.
inline std::string bench_program_dir() {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) die("cannot find the program's directory");
    exe[n] = '\0';
    const std::string s = exe;
    return s.substr(0, s.rfind('/'));
}

// A fresh temporary directory beside the program, named from stem, for a
// benchmark's large files.  One on a tmpfs ends the run: its pages are
// memory, so the files would not be mapped from a disk (why: what would go
// wrong for this benchmark).
inline std::string bench_disk_dir(const std::string& stem, const std::string& why) {
    std::string tmpl = bench_program_dir() + "/" + stem + ".XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) die("cannot make a temporary directory beside the program");
    const std::string dir = buf.data();
    struct statfs fs;
    if (::statfs(dir.c_str(), &fs) != 0 || fs.f_type == TMPFS_MAGIC) {
        ::rmdir(dir.c_str());
        die(dir + " is on a tmpfs (or cannot be queried): " + why);
    }
    return dir;
}

inline int64_t bench_size(int64_t fallback) {
    const char* env = std::getenv("MOX_BENCH_SIZE");
    if (!env || !*env) return fallback;
    char* end = nullptr;
    double v = std::strtod(env, &end);
    switch (end && *end ? *end : ' ') {
    case 'k': case 'K': v *= 1024; break;
    case 'm': case 'M': v *= 1024 * 1024; break;
    case 'g': case 'G': v *= 1024.0 * 1024 * 1024; break;
    default: break;
    }
    // The largest buffer a whole read holds is 2 GiB, and the put adds a
    // quarter of the file.
    if (v < 4096 || v > 1.5 * 1024 * 1024 * 1024) {
        std::fprintf(stderr, "MOX_BENCH_SIZE must be from 4K to 1.5G\n");
        std::exit(1);
    }
    return static_cast<int64_t>(v);
}

// The median of a row's times.
inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

// A row's times, the operation's and the baseline's of each iteration,
// reported as medians: base_ms, ratio and (when there is one) the aim.
struct MedianRow {
    std::vector<double> op, base;
    void add(benchmark::State& state, double op_sec, double base_sec) {
        state.SetIterationTime(op_sec);
        op.push_back(op_sec);
        base.push_back(base_sec);
    }
    void report(benchmark::State& state, double aim) {
        if (op.empty()) return;
        state.counters["base_ms"] = median(base) * 1e3;
        state.counters["ratio"] = median(op) / median(base);
        if (aim > 0) state.counters["aim"] = aim;
    }
};
