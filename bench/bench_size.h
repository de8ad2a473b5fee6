// bench_size.h - the buffer size of the benchmarks: MOX_BENCH_SIZE, in bytes
// or as a number with K, M or G (binary units), else the default.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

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
    // Positions are 32 bits, and the put adds a quarter of the file.
    if (v < 4096 || v > 1.5 * 1024 * 1024 * 1024) {
        std::fprintf(stderr, "MOX_BENCH_SIZE must be from 4K to 1.5G\n");
        std::exit(1);
    }
    return static_cast<int64_t>(v);
}
