// edit.cpp - EDIT: screen rows, position display, motions, key queue,
#include "mox.h"
#include "not_built.h"

namespace mox {

const char contrd[33][4]{};
const char contru[33][4]{};
const char* version{};
const char* copyright{};

void printline(pos_t pos, int row) { NOT_BUILT(); }
int lineout() { NOT_BUILT(); return {}; }
void repaint() { NOT_BUILT(); }
void new_screen() { NOT_BUILT(); }
void setcur() { NOT_BUILT(); }
int xpos() { NOT_BUILT(); return {}; }
void toggle() { NOT_BUILT(); }
void setpage(pos_t pos) { NOT_BUILT(); }
void statpos() { NOT_BUILT(); }
void fileinfo(const char* fname) { NOT_BUILT(); }
[[noreturn]] void quit() { NOT_BUILT(); }
int vgetc() { NOT_BUILT(); return {}; }
void stuffin(const char* text) { NOT_BUILT(); }
int cur_forw(int check) { NOT_BUILT(); return {}; }
int cur_back() { NOT_BUILT(); return {}; }
void scrolldown(int n) { NOT_BUILT(); }
void scrollup(int n) { NOT_BUILT(); }
void do_z(int c) { NOT_BUILT(); }
pos_t do_ft(int cmd, int op) { NOT_BUILT(); return {}; }
int32_t edit(int kind) { NOT_BUILT(); return {}; }
int do_delete(int32_t n, pos_t pos) { NOT_BUILT(); return {}; }
void do_back(int32_t n, pos_t pos) { NOT_BUILT(); }
void do_ins_chg(pos_t pos, const char* format, int kind) { NOT_BUILT(); }
void clear_marks() { NOT_BUILT(); }
void do_mark(int c, pos_t pos) { NOT_BUILT(); }
void edit_reset() { NOT_BUILT(); }

} // namespace mox
