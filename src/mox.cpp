// mox.cpp - MOX: start-up, visual-mode key loop, change commands, undo,
#include "mox.h"
#include "not_built.h"

namespace mox {

uint8_t* mem{};
int32_t memsize{};
int32_t filesize{};
pos_t maxpos{};
pos_t current{};
pos_t pagepos{};
pos_t curpos{};
pos_t last_motion{};
pos_t current_start{};
pos_t undo_start{};
pos_t markbuf[26]{};
int x{};
int y{};
int loc{};
int Anzahl{};
int Anzahl3{};
int AnzAdd{};
int maxx{};
int maxy{};
int screen{};
int status{};
char addr_form[15]{};
int32_t precount{};
char numarr[64]{};
int arrnum{};
char rep_buf[1024]{};
uint8_t* yank_buf{};
int32_t yanked{};
uint8_t* undo_buf{};
int32_t undo_count{};
int32_t undosize{};
int edits{};
std::string name{};
bool has_name{};
std::vector<std::string> files{};
int numfiles{};
int curfile{};
char progname[15]{};
char string[255]{};
char cmdstr[256]{};
char searchstr[255]{};
const char* nobytes{};
int scrollsize{};
int statflag{};

int mox_main(int argc, char** argv) { NOT_BUILT(); return {}; }
void visual_loop() { NOT_BUILT(); }
[[noreturn]] void usage() { NOT_BUILT(); }
[[noreturn]] void jmpproc(int sig) { NOT_BUILT(); }
void movebyte() { NOT_BUILT(); }
void do_tilde(int32_t count) { NOT_BUILT(); }
void trunc_cur() { NOT_BUILT(); }
void do_over(pos_t pos, int32_t n, const uint8_t* src) { NOT_BUILT(); }
void do_put(pos_t pos, int32_t n, const uint8_t* src) { NOT_BUILT(); }
int do_append(int32_t n, const uint8_t* src) { NOT_BUILT(); return {}; }
void do_undo() { NOT_BUILT(); }
int32_t range(int op) { NOT_BUILT(); return {}; }
void mox_reset() { NOT_BUILT(); }

void reset_state() {
    mox_reset();
    edit_reset();
    comm_reset();
    set_reset();
    re_reset();
    dosio_reset();
}

} // namespace mox
