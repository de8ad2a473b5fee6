// fuzz_keys.cpp - a stream of keys for the visual-mode loop.
//
// Input: a selector byte (fuzz_common.h), then the keys: every byte is a
// key, byte 3 the interrupt key, and 0xFF followed by a byte an extended
// key (arrows, Home, End, PgUp, PgDn, the Backspace word, a resize).  A few
// Escapes follow the keys so that an input mode or a prompt still open at
// the end is left as a user would leave it; then the invariants are checked.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fz::fresh_editor(fz::setup_for(data[0]));
    fz::queue_keys(data + 1, size - 1, true);
    for (int i = 0; i < 8; ++i) memcon::key(27);
    fz::loop();
    fz::check();
    return 0;
}
