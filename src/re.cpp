// re.cpp - RE: patterns, matching, search, substitution, word motions, addresses.
#include "mox.h"
#include "not_built.h"

namespace mox {

char pattern[256]{};
uint8_t search_pat[1024]{};
uint8_t subst_pat[1024]{};
int pattern_kind{};
int have_pattern{};
int search_dir{};
char search_key[2]{};

const char* patcpy(char* dest, const char* src, int delim) { NOT_BUILT(); return {}; }
int ascii_comp(uint8_t* out, const char* text) { NOT_BUILT(); return {}; }
int hex_comp(uint8_t* out, const char* text) { NOT_BUILT(); return {}; }
int hexchar() { NOT_BUILT(); return {}; }
int bregexec(pos_t position, const uint8_t* compiled) { NOT_BUILT(); return {}; }
pos_t fsearch(pos_t first, pos_t last, const uint8_t* compiled) { NOT_BUILT(); return {}; }
pos_t rsearch(pos_t first, pos_t last, const uint8_t* compiled) { NOT_BUILT(); return {}; }
pos_t searching(int key, const char* text, pos_t position, pos_t limit, int flags) { NOT_BUILT(); return {}; }
int32_t do_substitution(int delim, const char* text, pos_t first, pos_t last) { NOT_BUILT(); return {}; }
pos_t end_word(pos_t position) { NOT_BUILT(); return {}; }
pos_t wordsearch(pos_t position, int key) { NOT_BUILT(); return {}; }
pos_t backsearch(pos_t position, int key) { NOT_BUILT(); return {}; }
pos_t calc_addr(const char** text, pos_t def) { NOT_BUILT(); return {}; }
void re_reset() { NOT_BUILT(); }

} // namespace mox
