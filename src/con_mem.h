// con_mem.h - the memory backend of the console, for tests.
//
// No terminal at all: keys come from a scripted queue, bells are counted,
// standard output and standard error are captured.  When the script runs out
// of keys, backend_key throws OutOfKeys, which ends the run.
#pragma once

#include <functional>
#include <string>

#include "console.h"

namespace memcon {

struct OutOfKeys {};

void reset(int cols = 80, int lines = 25); // size of the terminal, empty queue and captures
void keys(const std::string& notation);    // queue keys: text with <Esc> <CR> <C-x> <Up> ...
void key(int code);                        // queue one key word (mox::CON_INTR for Ctrl-C)
size_t pending();                          // keys not yet read
int bells();                               // bells rung since reset
std::string& out();                        // what went to standard output
std::string& err();                        // what went to standard error
void fail_stdout(int err);                 // standard output fails from now on with errno err
int size_cols();                           // the size reported by backend_size
int size_lines();
bool opened();                             // backend_open called and not closed
void set_colours(bool on);                 // what backend_colours says (true after reset)
void set_unicode(bool on);                 // what backend_unicode says (true after reset: a
                                           // UTF-8 terminal)

// Parses the key notation into key words (exposed for tests of the parser).
// <Esc> <CR> <NL> <Tab> <BS> <Space> <lt> <Up> <Down> <Left> <Right> <Home>
// <End> <PgUp> <PgDn> <F1> <C-a>..<C-z> <C-c> (the interrupt key) <xHH> (a byte)
// <kHHHH> (a key word); any other character is its own byte.
std::string parse_error();                 // last notation error, empty when none
void raise_interrupt();                    // an interrupt key arrives while no key is read
                                           // (seen by long loops through check_intr)
void raise_interrupt_after(int polls);     // the same, seen at the polls-th look of a long loop
void resize(int cols, int lines);          // queue a change of the terminal's size (CON_RESIZE;
                                           // the size reported changes when it is read)
void hangup(int sig);                      // queue the end of the terminal (CON_HANGUP for sig)
void end_now(int sig);                     // sig arrives now, in the middle of a command: the end
                                           // is pending, and the next key read is CON_HANGUP
void set_batch(bool on);                   // batch use: backend_batch() is true, and running
                                           // out of keys is the end of input (CON_EOF)
int stops();                               // times backend_stop stopped the program (^Z)
void set_stop_ignored(bool on);            // the program started with SIGTSTP ignored:
                                           // backend_stop refuses
mox::FaultRescue fault_rescue();           // the function registered by backend_on_fault (a
                                           // test calls it as the fault handler would)
std::string& clipboard();                  // the sequences backend_clipboard sent since reset,
                                           // one after another, as the terminal got them
void call(std::function<void()> probe);    // queue a function, called when the key wait reaches
                                           // it (to look at the screen in the middle of a command)
void at_look(int look, std::function<void()> probe); // a function called at the look-th
                                           // backend_key_waiting since reset, before it answers
                                           // (to look at the screen while the editor works, or
                                           // to type a key then with keys())
int key_looks();                           // backend_key_waiting calls since reset
} // namespace memcon
