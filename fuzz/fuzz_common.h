// fuzz_common.h - what every fuzz target shares: a fresh editor on the
// memory console for each input, a scratch directory that confines the
// editor's file I/O, and the check of the buffer invariants.
//
// A target's input usually starts with one selector byte, read by
// fresh_editor, that picks the small file loaded, the console size and the
// memmove option; the rest is the target's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fz {

// Sets up the process once: the scratch directory, the environment
// (SHELL=/bin/true, no MOXINIT).  Called from LLVMFuzzerInitialize.
void init();

// The console sizes and the files a selector byte can pick.
struct Setup {
    int cols = 80, lines = 25;
    bool memmove = false;
    std::string bytes;        // the contents of the file "a" that is loaded
};
Setup setup_for(uint8_t selector);

// A fresh editor: the scratch directory emptied and its files written
// ("a" from the setup, "b" a second small file), every module reset, the
// memory console reset, `mox a b` started until it waits for its first key,
// and the file I/O confined to the scratch directory.
void fresh_editor(const Setup& s);
const Setup& current_setup();

// How a piece of editor work ended.
enum class End { DONE, NO_KEYS, EXITED, INTERRUPTED };

// Runs f, catching the ways out that the memory console and the editor's
// non-local exits produce.
template <typename F>
End run(F f);

// Runs the key loop until it has read every queued key (the keystroke
// queue of the editor first, then the memory console's keys).
End loop();

// Queues fuzz bytes as keys: byte 3 is the interrupt key; with `extended`,
// 0xFF followed by a byte is an extended key word (arrows, Home, End,
// PgUp, PgDn, the Backspace word, a resize).
void queue_keys(const uint8_t* data, size_t size, bool extended);

// Traps unless the editor state is consistent: filesize == maxpos <=
// memsize, the file buffer at least memsize long, the screen geometry and
// the cursor on the page, the undo record inside its buffer and the file,
// the yank buffer exactly `yanked` long, the shared text buffers terminated.
void check();

// The file bytes in the buffer.
std::string buffer_bytes();

// Traps with a message on standard error.
[[noreturn]] void fail(const char* what);

} // namespace fz

// ---------------------------------------------------------------------------

#include "con_mem.h"
#include "mox.h"

template <typename F>
fz::End fz::run(F f) {
    try {
        f();
    } catch (const memcon::OutOfKeys&) {
        return End::NO_KEYS;
    } catch (const mox::ExitRequest&) {
        return End::EXITED;
    } catch (const mox::Interrupt&) {
        return End::INTERRUPTED;
    }
    return End::DONE;
}
