// dosio.cpp - DOSIO: the platform layer: attributes, getch, buffer resizing,
#include "mox.h"
#include "not_built.h"

namespace mox {

int COLS{};
int LINES{};
const char* terminal{};
int ECHO{};
int filemode{};
std::string shell{};
int script_active{};
FILE* script_file{};
char script_line[255]{};

void attrset(int code) { NOT_BUILT(); }
int getch() { NOT_BUILT(); return {}; }
int enlarge(int32_t n) { NOT_BUILT(); return {}; }
int32_t alloc_buf(int32_t n, uint8_t*& buffer) { NOT_BUILT(); return {}; }
void d_memmove(uint8_t* dest, const uint8_t* src, int32_t n) { NOT_BUILT(); }
void d_memcpy(uint8_t* dest, const uint8_t* src, int32_t n) { NOT_BUILT(); }
int32_t load(const char* fname) { NOT_BUILT(); return {}; }
int save(const char* fname, pos_t first, pos_t last, int mode) { NOT_BUILT(); return {}; }
int addfile(const char* fname) { NOT_BUILT(); return {}; }
void mox_init(const char* progpath) { NOT_BUILT(); }
int read_rc(const char* fname) { NOT_BUILT(); return {}; }
void do_shell() { NOT_BUILT(); }
int run_shell_command(const char* cmd) { NOT_BUILT(); return {}; }
void intr_catch() { NOT_BUILT(); }
void intr_ignore() { NOT_BUILT(); }
void check_intr() { NOT_BUILT(); }
void out_stdout(const char* text) { NOT_BUILT(); }
void out_stderr(const char* text) { NOT_BUILT(); }
IoCalls io{};
void dosio_reset() { NOT_BUILT(); }
void io_default() { NOT_BUILT(); }

} // namespace mox
