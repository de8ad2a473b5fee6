// dosio.cpp - DOSIO: the platform layer the editor calls.
//
// This module sits between the editor and the system.  It owns:
//   - the console variables (COLS, LINES, terminal, ECHO), the display
//     attributes (attrset) and the key reader (getch), which also routes the
//     interrupt key: ignored, except while a wait has asked for it with
//     intr_catch(), when it goes to the interrupt recovery (jmpproc);
//   - the resizing of the file, undo and yank buffers (enlarge, alloc_buf)
//     and the moves and copies of byte ranges of any length (d_memmove,
//     d_memcpy), done in steps of at most MOVE_STEP bytes;
//   - loading, saving and appending whole files (load, save, addfile) as raw
//     bytes, in calls of at most IO_PIECE bytes, through the `io` table so
//     that tests can force failures of the system calls;
//   - the start-up scripts (mox_init, read_rc) and the command interpreter
//     (do_shell, run_shell_command).
//
// Buffers are plain malloc/realloc blocks: the file buffer may be hundreds
// of MiB, so nothing is copied or zero-filled that need not be.
#include "mox.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mox {

int COLS = 80;
int LINES = 25;
const char* terminal = "ansi";
int ECHO = 1;
int filemode = 0;
std::string shell{};
int script_active = 0;
FILE* script_file = nullptr;
char script_line[255]{};

namespace {

constexpr int32_t LOAD_MARGIN = 100;    // free room after the bytes of a loaded file
constexpr int32_t EMPTY_BUFFER = 1000;  // buffer size when no file was read

bool intr_routed = false;               // the interrupt key goes to jmpproc
std::vector<FILE*> script_stack;        // the open scripts, innermost last

// The real system calls behind the `io` table.
int sys_open(const char* path, int flags, int mode) { return ::open(path, flags, mode); }
long sys_read(int fd, void* buf, unsigned long n) { return ::read(fd, buf, n); }
long sys_write(int fd, const void* buf, unsigned long n) { return ::write(fd, buf, n); }
int sys_close(int fd) { return ::close(fd); }
int sys_fsync(int fd) { return ::fsync(fd); }
int sys_rename(const char* from, const char* to) { return ::rename(from, to); }
int sys_access(const char* path, int mode) { return ::access(path, mode); }
constexpr IoCalls SYSTEM_IO = {sys_open, sys_read, sys_write, sys_close, sys_fsync, sys_rename,
                               sys_access};

bool before(const void* a, const void* b) {
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
}

} // namespace

IoCalls io = SYSTEM_IO;

// ===========================================================================
// Console and keyboard
// ===========================================================================

// Selects the colours of the following output from the color option:
// 3 normal (foreground without its intensity bit), 8 highlight (with it),
// 127 reverse (configured background on configured foreground).  Any other
// code leaves the colours alone.
void attrset(int code) {
    int color = params[P_COLOR].value;
    int fg = color & 7;
    int bg = (color & 0xF0) >> 4;
    switch (code) {
    case ATTR_NORMAL:
        textcolor(fg);
        textbackground(bg);
        break;
    case ATTR_HIGH:
        textcolor(fg | 8);
        textbackground(bg);
        break;
    case ATTR_REVERSE:
        textcolor(bg);
        textbackground(color & 15);
        break;
    default:
        break;
    }
}

// Reads one key: a character code 1..255 (echoed while ECHO is set) or an
// extended key word with a zero low byte.  The interrupt key goes to the
// interrupt recovery while it is routed there and is dropped otherwise; a
// change of the terminal's size is not acted on.
int getch() {
    for (;;) {
        backend_present();
        int k = backend_key();
        if (k == CON_INTR) {
            if (intr_routed) jmpproc(SIGINT);
            continue;
        }
        if (k == CON_RESIZE) continue;
        if (k & 0xFF) {
            k &= 0xFF;
            if (ECHO) putch(k);
            return k;
        }
        return k & 0xFFFF;
    }
}

// Routes the interrupt key to jmpproc.  An interrupt that arrived while it
// was ignored stays ignored: it is dropped here.
void intr_catch() {
    backend_clear_interrupt();
    intr_routed = true;
}

// Sets the interrupt key back to ignored.
void intr_ignore() { intr_routed = false; }

// For long loops: acts on an interrupt key that arrived while no key was
// being read (jmpproc while routed, else it is forgotten).
void check_intr() {
    if (!backend_interrupt_pending()) return;
    backend_clear_interrupt();
    if (intr_routed) jmpproc(SIGINT);
}

void out_stdout(const char* text) { backend_stdout(text); }
void out_stderr(const char* text) { backend_stderr(text); }

// ===========================================================================
// Buffers
// ===========================================================================

// Grows the file buffer by n bytes, keeping its contents.  Positions are
// offsets and survive the move.  Input mode calls this while inserting, so
// `current` is put back on its invariant curpos + 1.  On failure "Out of
// memory" is shown and the buffer is left as it was.
int enlarge(int32_t n) {
    if (n < 0 || n > MAX32 - memsize) {
        emsg("Out of memory");
        return 1;
    }
    if (n > 0) {
        void* p = std::realloc(mem, static_cast<size_t>(memsize) + static_cast<size_t>(n));
        if (!p) {
            emsg("Out of memory");
            return 1;
        }
        mem = static_cast<uint8_t*>(p);
        memsize += n;
    }
    current = curpos + 1;
    return 0;
}

// Resizes the undo or the yank buffer to exactly n bytes, keeping the bytes
// up to the smaller size (input mode grows the undo buffer piece by piece).
// Returns n, or 0 when the buffer is left empty: after a failed resize
// ("No buffer space available"), or for a size below 1.
int32_t alloc_buf(int32_t n, uint8_t*& buffer) {
    if (n < 1) {
        std::free(buffer);
        buffer = nullptr;
        return 0;
    }
    void* p = std::realloc(buffer, static_cast<size_t>(n));
    if (!p) {
        std::free(buffer);
        buffer = nullptr;
        emsg("No buffer space available");
        return 0;
    }
    buffer = static_cast<uint8_t*>(p);
    return n;
}

// Moves n bytes from src to dest; the ranges may overlap.  The move goes in
// steps of at most MOVE_STEP bytes, each itself overlap-safe, taken from the
// low end when dest lies below src and from the high end otherwise, so that
// no step overwrites source bytes a later step still has to read.
void d_memmove(uint8_t* dest, const uint8_t* src, int32_t n) {
    if (n <= 0 || dest == src) return;
    if (before(dest, src)) {
        for (int32_t done = 0; done < n;) {
            int32_t step = std::min(MOVE_STEP, n - done);
            std::memmove(dest + done, src + done, static_cast<size_t>(step));
            done += step;
        }
    } else {
        for (int32_t left = n; left > 0;) {
            int32_t step = std::min(MOVE_STEP, left);
            left -= step;
            std::memmove(dest + left, src + left, static_cast<size_t>(step));
        }
    }
}

// Copies n bytes from src to dest, front to back, in steps of at most
// MOVE_STEP bytes.  The ranges must not overlap, or dest must lie below src.
void d_memcpy(uint8_t* dest, const uint8_t* src, int32_t n) {
    for (int32_t done = 0; done < n;) {
        int32_t step = std::min(MOVE_STEP, n - done);
        std::memmove(dest + done, src + done, static_cast<size_t>(step));
        done += step;
    }
}

// ===========================================================================
// Loading and saving
// ===========================================================================

namespace {

// The file status record shared by load, save and addfile.
struct FileStatus {
    enum Kind { NONE, DIRECTORY, REGULAR, OTHER } kind = NONE;
    int64_t size = 0;
};
FileStatus fstatus;

// Queries the status of fname into fstatus; false when it does not exist
// (or cannot be examined).
bool query_status(const char* fname) {
    fstatus.kind = FileStatus::NONE;
    struct stat st;
    if (::stat(fname, &st) != 0) return false;
    if (S_ISDIR(st.st_mode))
        fstatus.kind = FileStatus::DIRECTORY;
    else if (S_ISREG(st.st_mode))
        fstatus.kind = FileStatus::REGULAR;
    else
        fstatus.kind = FileStatus::OTHER;
    fstatus.size = st.st_size;
    return true;
}

int open_retry(const char* path, int flags, int mode = 0) {
    int fd;
    do fd = io.open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Reads up to n bytes; the count, 0 at the end, -1 on failure.
long read_piece(int fd, uint8_t* buf, int32_t n) {
    long got;
    do got = io.read(fd, buf, static_cast<unsigned long>(n));
    while (got < 0 && errno == EINTR);
    return got;
}

// Reads `size` bytes into the file buffer at `filesize`, in calls of at most
// IO_PIECE bytes, adding each count to `filesize`; stops early at the end of
// the file.  False after a failed read (errno tells why).
bool read_into_buffer(int fd, int64_t size) {
    int32_t want = static_cast<int32_t>(size);
    int32_t piece = std::min(want, IO_PIECE);
    int32_t got_all = 0;
    while (got_all < want) {
        long got = read_piece(fd, mem + filesize, std::min(piece, want - got_all));
        if (got < 0) return false;
        if (got == 0) break;
        filesize += static_cast<int32_t>(got);
        got_all += static_cast<int32_t>(got);
    }
    return true;
}

// Writes n bytes in calls of at most IO_PIECE bytes.  A call that transfers
// nothing would be repeated forever on a full disk: it counts as a failure
// (ENOSPC).  False after a failure, with errno set.
bool write_all(int fd, const uint8_t* data, int32_t n) {
    while (n > 0) {
        long put = io.write(fd, data, static_cast<unsigned long>(std::min(n, IO_PIECE)));
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (put == 0) {
            errno = ENOSPC;
            return false;
        }
        data += put;
        n -= static_cast<int32_t>(put);
    }
    return true;
}

// Reports a failed system call for fname after cleaning up, keeping errno.
void fail_after(const char* fname, int fd, const std::string& remove) {
    int err = errno;
    if (fd >= 0) io.close(fd);
    if (!remove.empty()) ::unlink(remove.c_str());
    errno = err;
    sysemsg(fname);
}

void not_regular(const char* fname) {
    std::snprintf(string, sizeof string, "\"%s\" Not a regular file", fname);
    emsg(string);
}

// Writes the bytes into fname opened with flags, in place.
bool write_in_place(const char* fname, int flags, const uint8_t* data, int32_t n) {
    int fd = open_retry(fname, flags, 0666);
    if (fd < 0) {
        sysemsg(fname);
        return false;
    }
    if (!write_all(fd, data, n)) {
        fail_after(fname, fd, "");
        return false;
    }
    if (io.close(fd) != 0) {
        sysemsg(fname);
        return false;
    }
    return true;
}

// A name for a temporary file beside target that does not exist yet; the
// file is created (O_EXCL) with no permissions for others.  -1 when none
// could be created.
int create_temp(const std::string& target, std::string& tmp) {
    static unsigned counter = 0;
    std::string::size_type slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".mox%ld.%u", static_cast<long>(getpid()), ++counter);
        tmp = dir + "." + base + suffix;
        int fd = open_retry(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    tmp.clear();
    return -1;
}

// Replace mode onto an existing regular file.  The old contents must
// survive a write that fails part way (a full disk, an I/O error), so the
// bytes go to a temporary file in the target's directory, which is flushed
// to the disk and then renamed over the target with the target's owner and
// permission bits.  A symbolic link is followed: the file it points to is
// replaced and the link stays.  Where a rename would break what the user
// relies on (the file has several hard links, its owner or group cannot be
// given to the new file) or no temporary file can be made there, the file
// is written in place.
bool write_replacing(const char* fname, const uint8_t* data, int32_t n) {
    std::string target = fname;
    struct stat lst;
    if (::lstat(fname, &lst) == 0 && S_ISLNK(lst.st_mode)) {
        char* real = ::realpath(fname, nullptr);
        if (!real) return write_in_place(fname, O_WRONLY | O_CREAT | O_TRUNC, data, n);
        target = real;
        std::free(real);
    }
    struct stat st;
    if (::stat(target.c_str(), &st) != 0)
        return write_in_place(fname, O_WRONLY | O_CREAT | O_TRUNC, data, n);

    // A file the user may not write is refused as the open for writing
    // refuses it, not replaced behind its back through the directory.
    int probe = open_retry(target.c_str(), O_WRONLY);
    if (probe < 0) {
        sysemsg(fname);
        return false;
    }
    io.close(probe);

    if (st.st_nlink > 1) return write_in_place(fname, O_WRONLY | O_CREAT | O_TRUNC, data, n);
    std::string tmp;
    int fd = create_temp(target, tmp);
    if (fd < 0) return write_in_place(fname, O_WRONLY | O_CREAT | O_TRUNC, data, n);
    bool owner_kept = (st.st_uid == geteuid() && st.st_gid == getegid()) ||
                      ::fchown(fd, st.st_uid, st.st_gid) == 0;
    if (!owner_kept || ::fchmod(fd, st.st_mode & 07777) != 0) {
        io.close(fd);
        ::unlink(tmp.c_str());
        return write_in_place(fname, O_WRONLY | O_CREAT | O_TRUNC, data, n);
    }
    if (!write_all(fd, data, n) || io.fsync(fd) != 0) {
        fail_after(fname, fd, tmp);
        return false;
    }
    if (io.close(fd) != 0 || io.rename(tmp.c_str(), target.c_str()) != 0) {
        fail_after(fname, -1, tmp);
        return false;
    }
    return true;
}

} // namespace

// Replaces the file buffer with the contents of fname (absent: an empty
// buffer).  Sets filemode: 0 loaded, 1 new file, 2 directory, -1 failed.
// A file the user may not write turns the readonly option on.  Only a lack
// of memory for the new buffer ends the program (the old buffer is gone by
// then).  Returns the new filesize.
int32_t load(const char* fname) {
    filesize = 0;
    fstatus.size = 0;
    int outcome;
    int fd = -1;
    if (!fname || !query_status(fname)) {
        outcome = 1;
    } else if (fstatus.kind == FileStatus::DIRECTORY) {
        outcome = 2;
    } else if (fstatus.kind != FileStatus::REGULAR) {
        // Devices and pipes are not read: they may never end or block.
        not_regular(fname);
        outcome = -1;
    } else if (fstatus.size > MAX32 - LOAD_MARGIN) {
        // Positions are 32 bits: the file cannot be held whole.
        errno = EFBIG;
        sysemsg(fname);
        outcome = -1;
    } else if ((fd = open_retry(fname, O_RDONLY)) < 0) {
        sysemsg(fname);
        outcome = -1;
    } else {
        outcome = 0;
        if (io.access(fname, W_OK) != 0) {
            params[P_READONLY].value = 1;
            params[P_READONLY].flags |= OPT_CHANGED;
        }
    }

    std::free(mem);
    mem = nullptr;
    memsize = outcome == 0 ? static_cast<int32_t>(fstatus.size) + LOAD_MARGIN : EMPTY_BUFFER;
    mem = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(memsize)));
    if (!mem) {
        if (fd >= 0) io.close(fd);
        memsize = 0;
        gotoxy(1, maxy + 1);
        out_stdout("\n\nOut of memory\n");
        throw ExitRequest{0};
    }
    clear_marks();

    if (outcome == 0) {
        if (!read_into_buffer(fd, fstatus.size)) {
            sysemsg(fname);
            outcome = -1;
        }
        io.close(fd);
    }
    if (outcome != 0) filesize = 0;
    filemode = outcome;
    // The page and the cursor are put on the first byte before the message:
    // a long message waits for Return, and an interrupt there must not leave
    // the cursor on a page of the old file.
    pagepos = 0;
    maxpos = filesize;
    loc = 0;
    x = AnzAdd;
    y = 0;

    if (fname) {
        switch (outcome) {
        case 0:
            std::snprintf(string, sizeof string, "\"%s\" %s%lu bytes", fname,
                          params[P_READONLY].value ? "[Read only] " : "",
                          static_cast<unsigned long>(filesize));
            msg(string);
            break;
        case 1:
            std::snprintf(string, sizeof string, "\"%s\" [New File]", fname);
            msg(string);
            break;
        case 2:
            std::snprintf(string, sizeof string, "\"%s\" Directory", fname);
            msg(string);
            break;
        default:
            break;
        }
    }
    repaint();
    return filesize;
}

// Writes the bytes first..last (inclusive) to fname, replacing it
// (SAVE_REPLACE: created when missing) or appending to it (SAVE_APPEND: the
// file must exist).  Returns 1 when written; then the buffer counts as
// unmodified.  The range is kept inside the file's bytes.
int save(const char* fname, pos_t first, pos_t last, int mode) {
    if (!fname) {
        emsg("No file|No current filename");
        return 0;
    }
    bool exists = query_status(fname);
    if (exists && fstatus.kind == FileStatus::DIRECTORY) {
        std::snprintf(string, sizeof string, "\"%s\" Is a directory", fname);
        msg(string);
        return 0;
    }
    const char* prefix = exists ? "" : "[New file] ";
    if (first < 0) first = 0;
    if (last > filesize - 1) last = filesize - 1;
    int32_t count = last >= first ? last - first + 1 : 0;
    const uint8_t* data = mem ? mem + first : nullptr;

    bool ok;
    if (mode == SAVE_APPEND)
        ok = write_in_place(fname, O_WRONLY | O_APPEND, data, count);
    else if (exists && fstatus.kind == FileStatus::REGULAR)
        ok = write_replacing(fname, data, count);
    else
        ok = write_in_place(fname, O_WRONLY | O_CREAT | O_TRUNC, data, count);
    if (!ok) return 0;

    edits = 0;
    std::snprintf(string, sizeof string, "\"%s\" %s%lu@bytes", fname, prefix,
                  static_cast<unsigned long>(count));
    msg(string);
    return 1;
}

// Appends the bytes of fname after the last byte of the buffer and puts the
// cursor on the first of them.  Returns 0 when appended, 1 otherwise (the
// buffer then holds what it held before).
int addfile(const char* fname) {
    if (!fname) {
        emsg("No file|No current filename");
        return 1;
    }
    if (!query_status(fname)) {
        sysemsg(fname);
        return 1;
    }
    if (fstatus.kind == FileStatus::DIRECTORY) {
        errno = EISDIR;
        sysemsg(fname);
        return 1;
    }
    if (fstatus.kind != FileStatus::REGULAR) {
        not_regular(fname);
        return 1;
    }
    if (fstatus.size > MAX32 - memsize) {
        errno = EFBIG;
        sysemsg(fname);
        return 1;
    }
    int fd = open_retry(fname, O_RDONLY);
    if (fd < 0) {
        sysemsg(fname);
        return 1;
    }
    int32_t oldsize = filesize;
    if (enlarge(static_cast<int32_t>(fstatus.size))) {
        io.close(fd);
        return 1;
    }
    if (!read_into_buffer(fd, fstatus.size)) {
        // The bytes read so far are dropped: no undo record covers them.
        sysemsg(fname);
        filemode = -1;
        filesize = oldsize;
        maxpos = filesize;
        io.close(fd);
        return 1;
    }
    maxpos = filesize;
    io.close(fd);
    setpage(oldsize);
    return 0;
}

void io_default() { io = SYSTEM_IO; }

// ===========================================================================
// Start-up scripts
// ===========================================================================

namespace {

// Executes the lines of an open script with docmdline, then closes it.  The
// stream becomes `script_file`, so that a command asking for input lines
// reads the lines that follow it.  Scripts nest (a source command inside a
// script): the outer stream, flag and line are put back when the inner one
// ends, also when a command leaves by an exception.
void run_script(FILE* f) {
    struct Level {
        FILE* outer_file = script_file;
        int outer_active = script_active;
        char outer_line[sizeof script_line];
        FILE* f;
        explicit Level(FILE* file) : f(file) {
            std::memcpy(outer_line, script_line, sizeof script_line);
            script_stack.push_back(f);
            script_file = f;
            script_active = 1;
        }
        ~Level() {
            if (!script_stack.empty() && script_stack.back() == f) {
                script_stack.pop_back();
                std::fclose(f);
            }
            script_file = outer_file;
            script_active = outer_active;
            std::memcpy(script_line, outer_line, sizeof script_line);
        }
    } level(f);

    // At most 254 characters per read: a longer line runs as several.
    // Each piece is cut at its first line end; an empty line thus runs as
    // an empty command, which moves the cursor to the last byte.
    while (std::fgets(script_line, sizeof script_line, f)) {
        script_line[std::strcspn(script_line, "\r\n")] = '\0';
        docmdline(script_line);
    }
}

// Opens a script for reading; a directory is refused as an open would
// refuse it (EISDIR).
FILE* open_script(const char* fname) {
    FILE* f = std::fopen(fname, "re");
    if (!f) return nullptr;
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        errno = EISDIR;
        return nullptr;
    }
    return f;
}

// Runs a start-up script that mox_init found, if it may be trusted.  A
// script in the current directory may come with files from anywhere (an
// unpacked archive), and a "!" line runs any program: it runs only when it
// is a regular file owned by the user (or by root, for the program's
// directory) and writable by no one else.  Otherwise it is skipped with a
// message saying why.  A missing or unreadable script is skipped silently.
void run_startup_script(const std::string& path, bool root_may_own) {
    // Non-blocking, so that a pipe of that name cannot hang the start-up.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    const char* why = nullptr;
    if (fstat(fd, &st) != 0)
        why = "cannot be examined";
    else if (!S_ISREG(st.st_mode))
        why = "not a regular file";
    else if (st.st_uid != getuid() && !(root_may_own && st.st_uid == 0))
        why = root_may_own ? "not owned by you or root" : "not owned by you";
    else if (st.st_mode & S_IWOTH)
        why = "writable by others";
    else if (st.st_mode & S_IWGRP)
        why = "writable by its group";
    if (why) {
        ::close(fd);
        std::snprintf(string, sizeof string, "\"%s\" skipped: %s", path.c_str(), why);
        emsg(string);
        return;
    }
    int fl = fcntl(fd, F_GETFL);
    if (fl != -1) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    FILE* f = fdopen(fd, "r");
    if (!f) {
        ::close(fd);
        return;
    }
    run_script(f);
}

// The directory of the running program: the executable as the system
// reports it, else the directory part of the path it was started under.
// Empty when neither tells.
std::string program_dir(const char* progpath) {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string path;
    if (n > 0) {
        buf[n] = '\0';
        path = buf;
    } else if (progpath) {
        path = progpath;
    }
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

// Start-up: the command interpreter ($SHELL, else /bin/sh), then the command
// line in MOXINIT, the script MOX.RC of the current directory and the one
// of the program's directory, in this order, so that the last one's
// settings win.
void mox_init(const char* progpath) {
    const char* sh = std::getenv("SHELL");
    shell = sh && *sh ? sh : "/bin/sh";
    std::string dir = program_dir(progpath);
    if (const char* init = std::getenv("MOXINIT")) {
        std::string line = init;
        docmdline(line.c_str());
    }
    run_startup_script("MOX.RC", false);
    if (!dir.empty()) run_startup_script(dir == "/" ? "/MOX.RC" : dir + "/MOX.RC", true);
}

// Executes the script fname line by line.  Returns 0 when it ran to its
// end, -1 when it cannot be opened (errno tells why; nothing is shown).
int read_rc(const char* fname) {
    if (!fname) return -1;
    FILE* f = open_script(fname);
    if (!f) return -1;
    run_script(f);
    return 0;
}

// ===========================================================================
// The command interpreter
// ===========================================================================

namespace {

// Gives the terminal back after a program ran on the normal screen, also
// when the wait is left by an exception.
struct Resume {
    ~Resume() { backend_resume(); }
};

// Runs argv[0] with the arguments and waits for it.  The editor ignores the
// keyboard's interrupt and quit signals meanwhile, as they are meant for the
// program; the program gets the default actions.  Returns the exit status,
// 128 + the signal when it was killed, -1 when it could not be started.
int run_program(const char* const argv[]) {
    std::fflush(nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction old_int {}, old_quit {};
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);

    int result = -1;
    pid_t pid = fork();
    if (pid == 0) {
        for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGCHLD})
            std::signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execvp(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    if (pid > 0) {
        int ws = 0;
        pid_t r;
        do r = waitpid(pid, &ws, 0);
        while (r < 0 && errno == EINTR);
        if (r == pid) {
            if (WIFEXITED(ws))
                result = WEXITSTATUS(ws);
            else if (WIFSIGNALED(ws))
                result = 128 + WTERMSIG(ws);
        }
    }
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    backend_clear_interrupt();
    return result;
}

const char* shell_name() { return shell.empty() ? "/bin/sh" : shell.c_str(); }

} // namespace

// Starts the command interpreter interactively on the normal screen and
// returns when the user leaves it.  A shell that cannot be started is not
// reported.  The caller repaints.
void do_shell() {
    backend_suspend();
    Resume resume;
    const char* argv[] = {shell_name(), nullptr};
    run_program(argv);
}

// Runs cmd with `shell -c` on the normal screen, then shows "[Hit return to
// continue]" there and reads one character.  Returns the command's status
// (as run_program).  The caller repaints.
int run_shell_command(const char* cmd) {
    backend_suspend();
    Resume resume;
    const char* argv[] = {shell_name(), "-c", cmd ? cmd : "", nullptr};
    int rc = run_program(argv);
    backend_stderr("[Hit return to continue]");
    backend_plain_key();
    return rc;
}

// ===========================================================================
// Reset
// ===========================================================================

void dosio_reset() {
    while (!script_stack.empty()) {
        std::fclose(script_stack.back());
        script_stack.pop_back();
    }
    script_file = nullptr;
    script_active = 0;
    std::memset(script_line, 0, sizeof script_line);
    io_default();
    COLS = 80;
    LINES = 25;
    terminal = "ansi";
    ECHO = 1;
    filemode = 0;
    shell.clear();
    intr_routed = false;
    fstatus = FileStatus{};
}

} // namespace mox
