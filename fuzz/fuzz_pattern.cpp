// fuzz_pattern.cpp - text and hex patterns compiled and matched.
//
// Input: a flag byte (bit 0 hex pattern, bit 1 magic off, bit 2 ignorecase,
// bit 3 ignorecase flipped between compiling and searching), the buffer
// length (0..64) and that many buffer bytes, one byte choosing the limit
// of the searches, then the pattern text.  The buffer is allocated exactly
// as long as its bytes, so a look at a byte at or past the end is caught by
// AddressSanitizer.
//
// The pattern is compiled into the search buffer, and a text pattern once
// more with ignorecase the other way into the substitution buffer (each
// compiled buffer must keep the case rule it was compiled with).  For each,
// the fast searches fsearch and rsearch from every start position are
// compared with a plain walk of bregexec over the positions.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_common.h"

namespace {

// Number of repeated any-byte elements: each multiplies the work of the
// plain walk by the buffer length.
int any_repeats(const uint8_t* c) {
    int n = 0;
    for (int i = 0; i < 1024 && c[i]; i += 2 + c[i + 1])
        if (c[i] == mox::EL_REPEAT && c[i + 1] == 0) ++n;
    return n;
}

void compare(const uint8_t* compiled, mox::pos_t limit) {
    using mox::pos_t;
    const pos_t len = mox::maxpos;
    // The plain walk's cost grows as len ** (any-byte repeats + 1).
    double cost = len + 2;
    for (int k = any_repeats(compiled); k > 0 && cost < 1e9; --k) cost *= len + 2;
    const bool plain = cost <= 2e5;
    std::vector<char> at(static_cast<size_t>(len) + 2, 0);
    if (plain)
        for (pos_t q = 0; q <= len + 1; ++q) at[static_cast<size_t>(q)] = mox::bregexec(q, compiled) ? 1 : 0;
    if (mox::bregexec(-1, compiled)) fz::fail("bregexec matched before the buffer");

    auto walk_fwd = [&](pos_t first, pos_t last) -> pos_t {
        for (pos_t q = first < 0 ? 0 : first; q <= last && q <= len + 1; ++q)
            if (at[static_cast<size_t>(q)]) return q;
        return mox::NOPOS;
    };
    auto walk_bwd = [&](pos_t first, pos_t last) -> pos_t {
        for (pos_t q = first; q >= (last < 0 ? 0 : last); --q)
            if (at[static_cast<size_t>(q)]) return q;
        return mox::NOPOS;
    };
    for (pos_t first = -1; first <= len + 1; ++first) {
        const pos_t lasts[] = {len - 1, limit};
        for (pos_t last : lasts) {
            pos_t f = mox::fsearch(first, last, compiled);
            if (plain && f != walk_fwd(first, last)) fz::fail("fsearch differs from the plain walk");
        }
        if (first < 0) continue;
        const pos_t lows[] = {0, limit};
        for (pos_t last : lows) {
            pos_t r = mox::rsearch(first, last, compiled);
            if (plain && r != walk_bwd(first, last)) fz::fail("rsearch differs from the plain walk");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int flags = data[0];
    size_t len = data[1] % 65;
    size_t at = 2;
    if (len > size - at) len = size - at;
    fz::fresh_editor(fz::setup_for(0));

    // The buffer: exactly len bytes.
    mox::buf_heap(static_cast<mox::pos_t>(len));
    if (len) std::memcpy(mox::mem, data + at, len);
    at += len;
    mox::memsize = mox::filesize = mox::maxpos = static_cast<mox::pos_t>(len);
    mox::pos_t limit = at < size ? static_cast<mox::pos_t>(data[at++] % (len + 3)) - 1 : 0;

    // The editor never compiles an empty text: an empty pattern line
    // repeats the last pattern instead.
    std::string text;
    while (at < size && data[at] && text.size() < 255) text += static_cast<char>(data[at++]);
    if (text.empty()) text = ".";

    const bool hex = flags & 1;
    mox::params[mox::P_MAGIC].value = (flags & 2) ? 0 : 1;
    mox::params[mox::P_IGNORECASE].value = (flags & 4) ? 1 : 0;
    fz::End e = fz::run([&] {
        int bad = hex ? mox::hex_comp(mox::search_pat, text.c_str()) : mox::ascii_comp(mox::search_pat, text.c_str());
        if (bad) return;
        // Folding can make a class too long: the second compilation may
        // be refused where the first was not.
        bool second = false;
        if (!hex) {
            mox::params[mox::P_IGNORECASE].value ^= 1;
            second = mox::ascii_comp(mox::subst_pat, text.c_str()) == 0;
            mox::params[mox::P_IGNORECASE].value ^= 1;
        }
        if (flags & 8) mox::params[mox::P_IGNORECASE].value ^= 1;
        compare(mox::search_pat, limit);
        if (second) compare(mox::subst_pat, limit);
    });
    (void)e;
    fz::check();
    return 0;
}
