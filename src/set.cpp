// set.cpp - SET: option table, set command, command-line input, bit operations.
#include "mox.h"
#include "not_built.h"

namespace mox {

std::array<Option, P_END + 1> params{};

int doset(const char* word) { NOT_BUILT(); return {}; }
void showparms(int all) { NOT_BUILT(); }
int getcmdstr(char* buffer, int column) { NOT_BUILT(); return {}; }
int do_logic(int op, const char* word) { NOT_BUILT(); return {}; }
void set_reset() { NOT_BUILT(); }

} // namespace mox
