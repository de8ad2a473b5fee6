// fuzz_set.cpp - words for doset.
//
// Input: a selector byte (fuzz_common.h), then set words separated by
// blanks (at most sixteen); after an optional NUL byte, keys: first for the
// prompts of the listings, then for the key loop, which runs after the
// words as after a set command typed on the command line, so that a new
// page geometry is used at once.  Checked: the option values stay in their
// ranges, the geometry follows the columns and window options (the
// inspector's panel taking its rows from the window), and the
// buffer invariants hold.
#include <cstring>

#include "fuzz_common.h"

namespace {

void check_options() {
    using namespace mox;
    for (int row = 0; row < P_END; ++row) {
        const Option& o = params[row];
        if (!o.fullname[0]) fz::fail("the option table lost a row");
        if ((o.flags & OPT_TOGGLE) && o.value != 0 && o.value != 1) fz::fail("an on/off option neither on nor off");
    }
    if (params[P_END].fullname[0]) fz::fail("the option table lost its end row");
    if (params[P_COLUMNS].value != Anzahl) fz::fail("columns differs from the row width");
    if (params[P_WINDOW].value != maxy + 1 + panel_rows)
        fz::fail("window differs from the page height and the inspector's panel");
    if (params[P_WORDLENGTH].value < 1) fz::fail("wordlength below 1");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fz::fresh_editor(fz::setup_for(data[0]));
    const uint8_t* end = data + size;
    const uint8_t* p = data + 1;
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
    std::string words(reinterpret_cast<const char*>(p), static_cast<size_t>((nul ? nul : end) - p));
    if (nul) fz::queue_keys(nul + 1, static_cast<size_t>(end - nul - 1), true);
    for (int i = 0; i < 8; ++i) memcon::key(27);

    size_t at = words.find_first_not_of(" \t");
    if (at == std::string::npos) fz::run([] { mox::doset(nullptr); });  // set alone: the listing
    for (int n = 0; n < 16 && at != std::string::npos; ++n) {
        while (at < words.size() && (words[at] == ' ' || words[at] == '\t')) ++at;
        if (at >= words.size()) break;
        size_t stop = words.find_first_of(" \t", at);
        if (stop == std::string::npos) stop = words.size();
        std::string w = words.substr(at, stop - at);
        at = stop;
        fz::End e = fz::run([&] { mox::doset(w.c_str()); });
        if (e == fz::End::NO_KEYS || e == fz::End::EXITED) break;
    }
    fz::loop();
    fz::check();
    check_options();
    return 0;
}
