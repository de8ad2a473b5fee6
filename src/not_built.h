// Temporary: marks an operation whose work is not written yet.  Every use is
// replaced before a commit lands; the file goes when the last one has.
#pragma once
#include <cstdio>
#include <cstdlib>
#define NOT_BUILT() (std::fprintf(stderr, "not built: %s\n", __func__), std::abort())
