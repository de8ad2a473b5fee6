// fuzz_common.cpp - the fresh editor, the confined file I/O and the
// invariant check shared by the fuzz targets.
//
// The editor's file I/O goes through the `io` table; the targets replace
// its open, rename and fsync: a path is opened or renamed only when its
// directory is the scratch directory (anything else fails with EACCES, as a
// file the user may not touch would), and fsync does nothing (a flush to
// the disk proves nothing here and costs milliseconds).  The command
// interpreter is /bin/true, so that shell escapes run and return at once,
// and the working directory is put back into the scratch directory before
// every input, whatever a cd command did to it.
#include "fuzz_common.h"

#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace fz {

namespace {

std::string scratch;          // the scratch directory, as realpath gives it
Setup setup_now;

void remove_scratch() {
    if (scratch.empty()) return;
    if (chdir("/") != 0) return;
    std::string cmd = "rm -rf '" + scratch + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
}

// Whether path names an entry of the scratch directory.
bool confined(const char* path) {
    if (!path) return false;
    std::string p = path;
    std::string::size_type slash = p.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") return false;
    char real[PATH_MAX];
    if (!realpath(dir.c_str(), real)) return false;
    return scratch == real;
}

// The scratch directory itself may be opened to be flushed.
bool is_scratch(const char* path) {
    char real[PATH_MAX];
    return path && realpath(path, real) && scratch == real;
}

int fz_open(const char* path, int flags, int mode) {
    if (!confined(path) && !((flags & O_DIRECTORY) && is_scratch(path))) {
        errno = EACCES;
        return -1;
    }
    return ::open(path, flags, mode);
}

int fz_rename(const char* from, const char* to) {
    if (!confined(from) || !confined(to)) {
        errno = EACCES;
        return -1;
    }
    return ::rename(from, to);
}

int fz_unlink(const char* path) {
    if (!confined(path)) {
        errno = EACCES;
        return -1;
    }
    return ::unlink(path);
}

int fz_fsync(int) { return 0; }

void write_file(const char* fname, const std::string& bytes) {
    FILE* f = std::fopen(fname, "wb");
    if (!f) fail("cannot write a file in the scratch directory");
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        fail("cannot write a file in the scratch directory");
    std::fclose(f);
}

// Empties a directory of the scratch area (the editor creates plain files,
// and its state directory with plain files in it).
void clean_dir(const char* dir) {
    DIR* d = opendir(dir);
    if (!d) fail("cannot list the scratch directory");
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    closedir(d);
    for (const std::string& n : names) {
        std::string path = std::string(dir) + "/" + n;
        if (unlink(path.c_str()) != 0) {
            clean_dir(path.c_str());
            rmdir(path.c_str());
        }
    }
}

void clean_scratch() {
    if (chdir(scratch.c_str()) != 0) fail("cannot enter the scratch directory");
    clean_dir(".");
}

std::string fixture(int which) {
    switch (which) {
    case 0:
        return "";
    case 1:
        return "A";
    case 2:
        return "0123456789abcdef";
    case 3: {
        static const char mixed[] = "Hello, World!\n\0\x01\x02\xff binary\tdata\r\n"
                                    "second line of text\nxyzzy XYZZY 0x41 [ab]*\n\x7f\x80 the end";
        return std::string(mixed, sizeof mixed - 1);
    }
    default: {
        // More than a page at every console size, words among binary runs.
        std::string s;
        for (int i = 0; i < 1000; ++i) {
            if (i % 50 < 12)
                s += "word text. "[i % 11];
            else
                s += static_cast<char>((i * 37 + 11) & 0xFF);
        }
        return s;
    }
    }
}

// Allocated size of a heap block, or -1 when p is not the start of one.
long long block_size(const void* p) {
    if (!p || !__sanitizer_get_ownership(p)) return -1;
    return static_cast<long long>(__sanitizer_get_allocated_size(p));
}

bool terminated(const char* s, size_t size) { return std::memchr(s, 0, size) != nullptr; }

} // namespace

[[noreturn]] void fail(const char* what) {
    using namespace mox;
    std::fprintf(stderr, "\n*** mox invariant violated: %s\n", what);
    std::fprintf(stderr,
                 "*** filesize %lld maxpos %lld memsize %lld current %lld pagepos %lld x %d y %d loc %d\n"
                 "*** Anzahl %d maxy %d screen %d edits %d undo_start %lld undo_count %lld undosize %lld"
                 " yanked %lld\n",
                 static_cast<long long>(filesize), static_cast<long long>(maxpos),
                 static_cast<long long>(memsize), static_cast<long long>(current),
                 static_cast<long long>(pagepos), x, y, loc, Anzahl, maxy, screen, edits,
                 static_cast<long long>(undo_start), static_cast<long long>(undo_count),
                 static_cast<long long>(undosize), static_cast<long long>(yanked));
    std::fflush(stderr);
    __builtin_trap();
}

void init() {
    setenv("SHELL", "/bin/true", 1);
    unsetenv("MOXINIT");
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/moxfuzz.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) fail("cannot create the scratch directory");
    char real[PATH_MAX];
    if (!realpath(buf.data(), real)) fail("cannot resolve the scratch directory");
    scratch = real;
    std::atexit(remove_scratch);
    // What the editor keeps between sessions goes to the scratch directory too.
    setenv("HOME", scratch.c_str(), 1);
    setenv("XDG_STATE_HOME", scratch.c_str(), 1);
}

Setup setup_for(uint8_t selector) {
    static const int sizes[3][2] = {{80, 25}, {43, 5}, {120, 10}};
    Setup s;
    s.bytes = fixture(selector % 5);
    s.cols = sizes[(selector / 5) % 3][0];
    s.lines = sizes[(selector / 5) % 3][1];
    s.memmove = (selector / 15) % 2 == 1;
    return s;
}

const Setup& current_setup() { return setup_now; }

void fresh_editor(const Setup& s) {
    setup_now = s;
    clean_scratch();
    write_file("a", s.bytes);
    write_file("b", "The second file.\n");
    mox::reset_state();
    memcon::reset(s.cols, s.lines);
    mox::io.open = fz_open;
    mox::io.rename = fz_rename;
    mox::io.fsync = fz_fsync;
    mox::io.unlink = fz_unlink;
    static char prog[] = "mox", fa[] = "a", fb[] = "b";
    char* argv[] = {prog, fa, fb, nullptr};
    End e = run([&] { mox::mox_main(3, argv); });
    if (e != End::NO_KEYS) fail("start-up did not reach the key loop");
    if (mox::filesize != static_cast<mox::pos_t>(s.bytes.size()) || buffer_bytes() != s.bytes)
        fail("start-up did not load the file");
    mox::params[mox::P_MEMMOVE].value = s.memmove ? 1 : 0;
    check();
}

End loop() { return run([] { mox::visual_loop(); }); }

void queue_keys(const uint8_t* data, size_t size, bool extended) {
    static const int ext[] = {mox::K_UP,   mox::K_DOWN, mox::K_LEFT, mox::K_RIGHT,
                              mox::K_HOME, mox::K_END,  mox::K_PGUP, mox::K_PGDN,
                              mox::K_BS,   mox::CON_RESIZE, 0x3B00 /* F1: unassigned */};
    for (size_t i = 0; i < size; ++i) {
        int b = data[i];
        if (b == 3) {
            memcon::key(mox::CON_INTR);
        } else if (extended && b == 0xFF && i + 1 < size) {
            memcon::key(ext[data[++i] % (sizeof ext / sizeof ext[0])]);
        } else {
            memcon::key(b);
        }
    }
}

std::string buffer_bytes() {
    if (!mox::mem || mox::filesize <= 0) return "";
    return std::string(reinterpret_cast<const char*>(mox::mem), static_cast<size_t>(mox::filesize));
}

void check() {
    using namespace mox;
    // The file buffer.
    if (filesize != maxpos) fail("filesize != maxpos");
    if (filesize < 0 || filesize > memsize) fail("filesize outside 0..memsize");
    if (memsize > 0 && block_size(mem) < memsize) fail("file buffer shorter than memsize");

    // The geometry and the cursor on the page.
    const int gaps = group_bytes > 1 ? Anzahl / group_bytes - 1 : 0;
    if (Anzahl < 1 || Anzahl % group_bytes != 0 || Anzahl3 != 3 * Anzahl + gaps || AnzAdd != addr_width())
        fail("row geometry");
    if (AnzAdd + Anzahl3 + Anzahl + 1 > COLS || maxx != AnzAdd + Anzahl3 + Anzahl + 1)
        fail("rows wider than the console");
    if (maxy < 1 || maxy + 1 > LINES) fail("page height");
    if (screen != Anzahl * (maxy - 1)) fail("page size");
    if (y < 0 || y >= maxy) fail("cursor row off the page");
    if (loc == 0) {
        if (xpos() < 0 || xpos() >= Anzahl || x != hex_col(xpos())) fail("cursor column off the hex area");
    } else if (loc == 1) {
        if (x < AnzAdd + Anzahl3 || x >= AnzAdd + Anzahl3 + Anzahl) fail("cursor column off the text area");
    } else {
        fail("cursor area");
    }
    // The page may start past the end: ^D keeps the cursor's screen row
    // while it scrolls, and z then makes that row the top one.
    if (pagepos < 0) fail("page start before the file");
    if (pagepos % Anzahl != 0) fail("page start inside a row");

    // The undo record, and the history around it.
    if (undo_count < 0) fail("negative undo_count");
    if (const char* bad = hist_invariant()) fail(bad);
    switch (edits) {
    case CHG_NONE:
        break;
    case CHG_OVERWRITE:
    case CHG_CASE:
    case CHG_INSERT:
        if (undo_count > 0) {
            if (block_size(undo_buf) < undo_count) fail("undo_count beyond the undo buffer");
            if (undo_start < 0 || static_cast<int64_t>(undo_start) + undo_count > filesize)
                fail("undo record outside the file");
        }
        break;
    case CHG_DELETE:
    case CHG_BACKDELETE:
        if (undo_count > 0) {
            if (block_size(undo_buf) < undo_count) fail("undo_count beyond the undo buffer");
            if (undo_start < 0 || undo_start > filesize) fail("undo position outside the file");
            if (static_cast<int64_t>(filesize) + undo_count > memsize) fail("no room to take back a deletion");
        }
        break;
    case CHG_LOGIC:
        if (undo_count > 0) {
            if (logic_inverse(undo_op, undo_operand) == 0) fail("bit operation record without an inverse");
            if (undo_start < 0 || static_cast<int64_t>(undo_start) + undo_count > filesize)
                fail("undo record outside the file");
        }
        break;
    case CHG_SUBST:
        if (undo_count > 0) {
            const SubstRecord& r = undo_subst;
            if (undo_start < 0 || static_cast<int64_t>(undo_start) + undo_count > filesize)
                fail("undo record outside the file");
            if (r.end != filesize) fail("substitution record made at another file size");
            int64_t kept = 0;
            for (pos_t at : r.at) {
                if (at < undo_start || at >= undo_start + undo_count) fail("replacement outside the undo range");
                kept += std::min(r.width, r.end - at);
            }
            if (kept != static_cast<int64_t>(r.old.size())) fail("substitution record holds another byte count");
        }
        break;
    case CHG_SUBST_RESIZE:
        if (undo_count > 0) {
            const SubstRecord& r = undo_subst;
            if (r.at.empty() || r.old_width.size() != r.at.size()) fail("resized substitution without its matches");
            if (static_cast<pos_t>(r.repl.size()) != r.width) fail("replacement of another width");
            if (filesize != (r.undone ? r.end : r.resized())) fail("resized substitution at another file size");
            int64_t kept = 0, end = 0;
            for (size_t i = 0; i < r.at.size(); ++i) {
                if (r.at[i] < end || r.old_width[i] < 0) fail("matches out of order or overlapping");
                end = r.at[i] + r.old_width[i];
                kept += r.old_width[i];
            }
            if (end > r.end) fail("a match past the end");
            if (kept != static_cast<int64_t>(r.old.size())) fail("resized substitution holds another byte count");
            if (undo_start != r.at.front()) fail("undo position not the first match");
        }
        break;
    case CHG_TRUNCATE:
    case CHG_APPEND:
        if (undo_count > 0 && (undosize < 0 || undosize > memsize)) fail("undosize outside the buffer");
        break;
    case CHG_REPLACE:
        if (undo_count > 0) {
            const pos_t in = undo_count - undosize;  // the bytes the buffer holds at undo_start
            if (undosize < 0 || in < 0) fail("replacement record with a negative side");
            if (block_size(undo_buf) < std::max(undosize, in)) fail("replacement record smaller than a side");
            if (undo_start < 0 || static_cast<int64_t>(undo_start) + in > filesize)
                fail("undo record outside the file");
        }
        break;
    default:
        fail("unknown change kind");
    }

    // The yank buffer.
    if (yanked < 0) fail("negative yanked");
    if (yanked > 0 && block_size(yank_buf) != yanked) fail("yank buffer not exactly yanked bytes");

    // The shared text buffers and the count.
    if (!terminated(rep_buf, sizeof rep_buf) || !terminated(numarr, sizeof numarr) ||
        !terminated(cmdstr, sizeof cmdstr) || !terminated(searchstr, sizeof searchstr) ||
        !terminated(string, sizeof string) || !terminated(pattern, sizeof pattern))
        fail("text buffer without its terminator");
    if (numfiles != static_cast<int>(files.size()) || curfile < 0 || (numfiles > 0 && curfile >= numfiles))
        fail("file list");
}

} // namespace fz
