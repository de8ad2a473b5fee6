// fuzz_addr.cpp - address texts for calc_addr.
//
// Input: a selector byte (fuzz_common.h), a byte choosing the offset
// option, the cursor byte and the default address, then the address text
// (up to the first NUL).  Marks a, b and z are set (z past the end, as a
// mark left behind by a deletion).  Two addresses are read as the command
// parser reads a range: the first, and after a comma the second.  Each
// read must leave the text pointer inside the text, count the address only
// when it advanced over one, and give the default when there was none.
#include <cstring>

#include "fuzz_common.h"

namespace {

// Reads one address at *p and checks what calc_addr promises about it.
mox::pos_t one(const char*& p, const char* text_end, mox::pos_t def) {
    const char* before = p;
    int flag = mox::addr_flag;
    mox::pos_t a = mox::calc_addr(&p, def);
    if (p < before || p > text_end) fz::fail("calc_addr left the text");
    int counted = mox::addr_flag - flag;
    if (counted != 0 && counted != 1) fz::fail("calc_addr counted more than one address");
    if (counted == 0 && (p != before || a != def)) fz::fail("no address read, yet not the default");
    if (counted == 1 && p == before) fz::fail("an address counted without reading it");
    return a;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    fz::fresh_editor(fz::setup_for(data[0]));
    using namespace mox;
    static const int32_t offsets[] = {0, 16, 0x100, -3};
    const int choice = data[1];
    params[P_OFFSET].value = offsets[choice % 4];
    const pos_t places[] = {0, maxpos / 2, maxpos > 0 ? maxpos - 1 : 0, maxpos};
    current = places[(choice / 4) % 4];
    markbuf[0] = 0;
    markbuf[1] = maxpos > 0 ? maxpos - 1 : 0;
    markbuf[25] = maxpos + 5;
    last_motion = maxpos / 3;
    const pos_t def = (choice / 16) % 2 ? maxpos - 1 : 0;

    std::string text;
    for (size_t i = 2; i < size && data[i] && text.size() < 254; ++i) text += static_cast<char>(data[i]);
    const char* p = text.c_str();
    const char* text_end = p + text.size();
    addr_flag = 0;
    fz::End e = fz::run([&] {
        pos_t a = one(p, text_end, def);
        if (a == NOPOS) return;
        while (*p == ' ' || *p == '\t') ++p;
        if (*p != ',') return;
        ++p;
        one(p, text_end, maxpos - 1);
    });
    (void)e;
    memcon::reset(fz::current_setup().cols, fz::current_setup().lines);
    fz::loop();
    fz::check();
    return 0;
}
