// con_tty.cpp - the terminal backend of the console (ncurses).
#include "console.h"
#include "not_built.h"

#include <curses.h>

namespace mox {

int backend_size(int* cols, int* lines) { NOT_BUILT(); }
int backend_open() { NOT_BUILT(); }
void backend_close() { NOT_BUILT(); }
void backend_present() { NOT_BUILT(); }
int backend_key() { NOT_BUILT(); }
void backend_bell() { NOT_BUILT(); }
void backend_stdout(const char* text) { NOT_BUILT(); }
void backend_stderr(const char* text) { NOT_BUILT(); }
void backend_suspend() { NOT_BUILT(); }
void backend_resume() { NOT_BUILT(); }
int backend_plain_key() { NOT_BUILT(); }
bool backend_interrupt_pending() { NOT_BUILT(); }
void backend_clear_interrupt() { NOT_BUILT(); }

} // namespace mox
