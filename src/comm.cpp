// comm.cpp - COMM: messages, the command parser, the command actions.
#include "mox.h"
#include "not_built.h"

namespace mox {

pos_t start_addr{};
pos_t end_addr{};
int addr_flag{};
const char* arg_list[10]{};
int arg_count{};
std::string alt_name{};
bool has_alt_name{};
char prev_cmd[256]{};
int32_t repl_count{};

void clearstr() { NOT_BUILT(); }
int outmsg(const char* text) { NOT_BUILT(); return {}; }
void msg(const char* text) { NOT_BUILT(); }
void emsg(const char* text) { NOT_BUILT(); }
void smsg(const char* text) { NOT_BUILT(); }
void sysemsg(const char* text) { NOT_BUILT(); }
int wait_return(int redraw) { NOT_BUILT(); return {}; }
void docmdline(const char* text) { NOT_BUILT(); }
int chk_comm(int flags) { NOT_BUILT(); return {}; }
int doecmd(const char* fname, int force) { NOT_BUILT(); return {}; }
void do_exit() { NOT_BUILT(); }
int32_t yd_addr() { NOT_BUILT(); return {}; }
void comm_reset() { NOT_BUILT(); }

} // namespace mox
