// buffers.cpp - BUFFERS: two loaded buffers, one current.
//
// The program's globals and every unit's own state name the current
// buffer, so every command works on it unchanged.  A buffer that is not
// current lives in a BufferSlot, and buffer_swap exchanges the whole state
// of the current buffer with the slot's: each unit that holds per-buffer
// state swaps its part (opaque to this unit), and this unit swaps the
// editor state of mox.h that belongs to the buffer.  A fresh slot is an
// empty buffer, as after load(nullptr).  Swaps happen between commands:
// no change, write or history move is under way.
//
// What belongs to a buffer, and who swaps it:
//   unit        swapped                                 stays (the editor's, or a command's)
//   MOX state   filesize maxpos current pagepos curpos  Anzahl and the geometry, precount, the
//               last_motion markbuf x y loc name        count, rep_buf, files numfiles curfile,
//               has_name (here)                         the text buffers, current_start (a
//                                                       running substitution's)
//   BUFFER      mem memsize, the mapping's record       the write's watch, the copy under way
//               (of two: the fault handler sees both)   (a fault's), the count of lost pages
//   ONDISK      the changed ranges, the file's identity the flag of a set being changed
//   CHANGE      the undo record, fixed_device, the      the yank buffer (shared, as in vim),
//               last change's shape (its serial)        input's, the substitution's records
//   HISTORY     the line of steps, the door's copy,     its nesting, the memory budget, gen
//               the counts it knows, the changed        and moves (counts, raised by a swap,
//               bytes' states                           so that caches are made again)
//   FILEIO      the file's status, its stale files      a write's leftover, read_stopped
//   SELECTION   the marks < >; a selection being made  its drawn bounds (drawn anew)
//               ends before the swap
//   MATCHES     the match drawn, the count due          the count's budget
//   LOOKS       the mirror's byte and where it is drawn the moves seen (drawn anew)
//   DOSIO       filemode (here)                         the rescue's paths, the scripts
//   SET         readonly's value and changed bit (here) every other option
//   JOURNAL     nothing: its state lives in its files
#include "mox.h"

#include <algorithm>
#include <utility>

namespace mox {

namespace {

// A buffer not current: the part of the editor state that is its own.
struct EditorSlot {
    pos_t filesize = 0, maxpos = 0;
    pos_t current = 0, pagepos = 0, curpos = 0, last_motion = 0;
    std::array<pos_t, 26> markbuf{};
    int x = 0, y = 0, loc = 0;
    std::string name;
    bool has_name = false;
    int filemode = 0;
    int32_t readonly = 0;
    int readonly_changed = 0; // readonly's OPT_CHANGED bit
};

// The editor state of the buffer changes places with e's.
void editor_swap(EditorSlot& e) {
    std::swap(filesize, e.filesize);
    std::swap(maxpos, e.maxpos);
    std::swap(current, e.current);
    std::swap(pagepos, e.pagepos);
    std::swap(curpos, e.curpos);
    std::swap(last_motion, e.last_motion);
    for (size_t i = 0; i < e.markbuf.size(); ++i) std::swap(markbuf[i], e.markbuf[i]);
    std::swap(x, e.x);
    std::swap(y, e.y);
    std::swap(loc, e.loc);
    std::swap(name, e.name);
    std::swap(has_name, e.has_name);
    std::swap(filemode, e.filemode);
    Option& ro = params[P_READONLY];
    std::swap(ro.value, e.readonly);
    const int changed = ro.flags & OPT_CHANGED;
    ro.flags = (ro.flags & ~OPT_CHANGED) | e.readonly_changed;
    e.readonly_changed = changed;
}

} // namespace

// The current buffer and the slot's change places.  A fresh slot's parts
// are made empty and then the buffer it brings is loaded empty, so that it
// is what load(nullptr) leaves: no name, no bytes, nothing modified, the
// cursor on the first byte.  A selection being made ends first.  False,
// nothing swapped, when the slot is fresh and two buffers are loaded.
bool buffer_swap(BufferSlot& s) {
    const bool fresh = !s.editor.p;
    if (sel_active()) sel_finish();
    if (!buf_swap(s.memory)) return false;
    if (fresh) {
        EditorSlot& e = s.editor.as<EditorSlot>();
        e.markbuf.fill(NOPOS);
        e.x = hex_col(0);
    }
    sel_swap(s.selection);
    editor_swap(s.editor.as<EditorSlot>());
    disk_swap(s.disk);
    change_swap(s.change);
    hist_swap(s.history);
    fileio_swap(s.file);
    matches_swap(s.matches);
    looks_swap(s.looks);
    if (fresh) load(nullptr);
    return true;
}

} // namespace mox
