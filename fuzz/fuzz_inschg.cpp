// fuzz_inschg.cpp - data lines for the insert, append and change dialogue.
//
// Input: a selector byte (fuzz_common.h), a byte choosing the kind, the
// format word, the position and whether the lines come as typed keys or
// from a running script, then the data lines (line ends between them; a
// line holding "." is added after them, so that most inputs complete the
// dialogue).  After do_ins_chg: the invariants; a change without an undo
// record must have changed nothing; a change overwrites without changing
// the size, an insert or append only adds bytes; undo must give back the
// file as it was, and undo again the changed file.
#include <cstdio>
#include <cstring>

#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    fz::fresh_editor(fz::setup_for(data[0]));
    using namespace mox;
    static const int kinds[] = {CHG_INSERT, CHG_APPEND, CHG_OVERWRITE};
    static const char* const formats[] = {"a", "ascii", "b", "binary", "o", "oct", "d", "decimal",
                                          "h", "hex", "hexadecimal", "x", "asciiz", ""};
    const int c = data[1];
    const int kind = kinds[c % 3];
    const char* format = formats[(c / 3) % 14];
    const bool from_script = (c / 42) % 2 == 1;
    const pos_t places[] = {-1, 0, maxpos / 2, maxpos - 2, maxpos - 1, maxpos};
    // The callers pass the byte before the insertion point for an insert.
    pos_t pos = places[(c / 84) % 6];
    current = pos < 0 ? 0 : pos;

    std::string lines(reinterpret_cast<const char*>(data + 2), size - 2);
    lines += "\n.\n";
    const std::string orig = fz::buffer_bytes();

    FILE* script = nullptr;
    if (from_script) {
        script = fmemopen(const_cast<char*>(lines.data()), lines.size(), "r");
        if (!script) fz::fail("fmemopen failed");
        script_file = script;
        script_active = 1;
    } else {
        fz::queue_keys(reinterpret_cast<const uint8_t*>(lines.data()), lines.size(), false);
    }
    fz::End e = fz::run([&] { do_ins_chg(pos, format, kind); });
    if (script) {
        script_active = 0;
        script_file = nullptr;
        std::fclose(script);
    }
    fz::check();

    const std::string post = fz::buffer_bytes();
    if (e != fz::End::DONE) return 0;
    if (kind == CHG_OVERWRITE && post.size() != orig.size()) fz::fail("change altered the size");
    if (kind != CHG_OVERWRITE && post.size() < orig.size()) fz::fail("insert or append lost bytes");
    if (undo_count == 0 || edits == CHG_NONE) {
        if (post != orig) fz::fail("changed without an undo record");
        return 0;
    }
    memcon::reset(fz::current_setup().cols, fz::current_setup().lines);
    if (fz::run([] { do_undo(); }) != fz::End::DONE) return 0;
    fz::check();
    if (fz::buffer_bytes() != orig) fz::fail("undo did not give back the file");
    if (fz::run([] { do_undo(); }) != fz::End::DONE) return 0;
    fz::check();
    if (fz::buffer_bytes() != post) fz::fail("undo of the undo did not give back the change");
    return 0;
}
