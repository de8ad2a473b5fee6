// fuzz_cmdline.cpp - command lines given to docmdline.
//
// Input: a selector byte (fuzz_common.h), then up to eight command lines
// separated by line ends; after an optional NUL byte, the keys that the
// commands' dialogs read (data lines, prompts, confirmations).  Each line
// runs as a line typed after ":" does: docmdline, then the key loop takes
// what the command queued (the edit command of next, the H of a new
// column count) until it waits for a key.  The invariants are checked
// after each line.
#include <cstring>

#include "fuzz_common.h"

namespace {
constexpr int MAX_LINES = 8;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const fz::Setup setup = fz::setup_for(data[0]);
    fz::fresh_editor(setup);

    const uint8_t* p = data + 1;
    const uint8_t* end = data + size;
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
    const uint8_t* lines_end = nul ? nul : end;
    const uint8_t* keys = nul ? nul + 1 : end;

    for (int n = 0; n < MAX_LINES && p < lines_end; ++n) {
        const uint8_t* nl = static_cast<const uint8_t*>(std::memchr(p, '\n', static_cast<size_t>(lines_end - p)));
        const uint8_t* le = nl ? nl : lines_end;
        std::string line(reinterpret_cast<const char*>(p), static_cast<size_t>(le - p));
        p = nl ? nl + 1 : lines_end;

        memcon::reset(setup.cols, setup.lines);
        fz::queue_keys(keys, static_cast<size_t>(end - keys), false);
        fz::End e = fz::run([&] { mox::docmdline(line.c_str()); });
        keys = end - memcon::pending();  // one key per byte: what is left
        if (e == fz::End::EXITED) {
            fz::check();
            break;
        }
        // The keystroke queue alone: the dialog keys wait for later lines.
        memcon::reset(setup.cols, setup.lines);
        e = fz::loop();
        fz::check();
        if (e == fz::End::EXITED) break;
    }
    return 0;
}
