// dosio.cpp - DOSIO: the platform layer the editor calls.
//
// This module sits between the editor and the system.  It owns:
//   - the console variables (COLS, LINES, terminal, ECHO) and the key wait
//     (getch), which also routes the
//     interrupt key: ignored, except while a wait has asked for it with
//     intr_catch(), when the wait reports it; and reports what else the
//     backend says while a key is awaited: a new terminal size, the end of
//     the terminal or an ending signal such as SIGTERM, the end of the
//     input in batch use.  The key reader above it acts on them (EDIT's
//     keyboard_key); the end of the terminal it hands back here (hang_up:
//     the buffer is kept in a recovery file when it holds unsaved changes;
//     a fault writes it from the signal handler);
//   - batch use, when the keys come from a standard input that is not a
//     terminal: error messages also go to standard error, each after the
//     place of the input that caused it (PLACE), and are counted; a bell
//     that no message explains is an error too.  The first error ends the
//     run with status 1 before any more input is taken, so that nothing
//     after it runs and nothing more is written (not even a recovery file);
//     with -k (keep_going) the run goes on and ends with status 1.  Nothing
//     waits for a key the input does not hold;
//   - the growth of the file buffer for input mode (enlarge, through the
//     change door's change_grow);
//   - loading, saving and appending whole files (load, save, addfile) as raw
//     bytes, in calls of at most IO_PIECE bytes, through the `io` table so
//     that tests can force failures of the system calls;
//   - the start-up scripts (mox_init, read_rc) and the command interpreter
//     (do_shell, run_shell_command);
//   - the progress notices of long work (progress_start, progress,
//     progress_end).
//
// Buffers are plain malloc/realloc blocks: the file buffer may be hundreds
// of MiB, so nothing is copied or zero-filled that need not be, and large
// blocks ask for huge pages (prefer_huge_pages).
//
// The I/O seam `io`, the retried system calls, write_fully, the directory
// flush and the state directory are the platform floor's (platform.cpp).
#include "mox.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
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
int batch_errors = 0;
bool keep_going = false;

namespace {

bool intr_routed = false;               // the interrupt key goes to jmpproc
// A running script: its stream and the file it was read from (also when
// it runs from the copy in memory that a start-up script runs from).
struct RunningScript {
    FILE* f;
    dev_t dev;
    ino_t ino;
};
std::vector<RunningScript> script_stack; // the open scripts, innermost last
// Scripts nest through the source command.  A script that sources itself
// (or two that source each other) would nest until the stack or the file
// descriptors ran out, and one that does it twice would double its work at
// every level: a script that is running already is refused (EDEADLK), and
// so is a nesting of more than MAX_SCRIPT_DEPTH distinct scripts (EMFILE).
constexpr size_t MAX_SCRIPT_DEPTH = 32;

} // namespace

// ===========================================================================
// The recovery file
// ===========================================================================
//
// A buffer with unsaved changes that the editor must leave (the terminal
// went away, an ending signal, a fault) is written to a recovery file: beside
// the file, under its name with ".save" appended (".save1", ".save2", ...
// when that exists: an existing file or link is never written over), else in
// the home directory under the file's last name part with ".save"; a buffer
// without a name is "mox.save" in the current directory, else in the home
// directory.
//
// The bytes go to a temporary name in the same directory first (created
// new, readable by its owner only: it may hold anything the user edited)
// and get their final name only when they are complete and flushed, with a
// rename that refuses to replace a file; then the directory is flushed.  A
// process killed in the middle leaves at most the temporary, never a short
// file under a name that looks whole.
//
// A mapped buffer may be far larger than what was changed in it.  When its
// file is still on the disk as the buffer was read from it (or last wrote
// it), the recovery file holds only the changes, as a script of the
// editor's own commands that `mox -f NAME.save.mox NAME` applies to the
// file and writes (NAME.save1.mox, ... when that exists):
//   " a comment line
//   se offset=0            addresses below are offsets in the file
//   0x1FFE c hexadecimal   each changed range below both sizes: its bytes,
//   41 42 43               at most SCRIPT_ROW to a data line
//   .
//   a hexadecimal          growth: the bytes past the file's end
//   ...
//   .
//   se memmove             a cut: the bytes past the buffer's end go
//   0x2000,$d
//   w
//   q
// When the script, with the bytes a cut removes (its delete keeps them in
// memory), would be larger than the buffer, as after an insert that moved
// every byte behind it, the whole buffer is written, as for a heap buffer.
//
// The same code runs inside the fault handler, where only async-signal-safe
// calls may be made: it works in fixed static buffers with plain system
// calls (open, write, fsync, close and unlink through `io`, so that tests
// can make them fail; stat for the file's identity), no allocation, no
// stdio.

namespace {

constexpr size_t REC_PATH = PATH_MAX + 64;  // room for a name and its suffixes

// A text built in a fixed buffer; `over` records that it did not fit.
struct FixedText {
    char* buf;
    size_t cap;
    size_t len = 0;
    bool over = false;
    FixedText(char* b, size_t c) : buf(b), cap(c) { buf[0] = 0; }
    FixedText& add(const char* s, size_t n) {
        if (len + n >= cap) {
            over = true;
            n = cap - 1 - len;
        }
        std::memcpy(buf + len, s, n);
        len += n;
        buf[len] = 0;
        return *this;
    }
    FixedText& add(const char* s) { return add(s, std::strlen(s)); }
    FixedText& num(unsigned long v) {
        char d[24];
        size_t n = 0;
        do d[sizeof d - 1 - n++] = static_cast<char>('0' + v % 10);
        while ((v /= 10) != 0);
        return add(d + sizeof d - n, n);
    }
};

// Where the rescue stands; read by the fault handler, so an atomic type.
enum RescueState : int { R_NONE = 0, R_BUSY = 1, R_DONE = 2 };
volatile sig_atomic_t rescue_state = R_NONE;
bool rescue_saved = false;          // R_DONE: the buffer was written, to rescue_where
bool rescue_script = false;         // R_DONE: what was written is a script of the changes
char rescue_where[REC_PATH];        // the name written, or the name that could not be
char rescue_line[10 * REC_PATH + 256]; // R_DONE: the line for standard error (names quoted)
char rescue_home[PATH_MAX];         // $HOME, the second place (taken outside handlers)
// Working names: the place, the temporary, a final candidate (the
// directory's is sync_dir_safe's).
char rec_base[REC_PATH], rec_temp[REC_PATH], rec_final[REC_PATH];

// Records $HOME for the rescue: the fault handler may not read the
// environment.
void note_home() {
    const char* home = std::getenv("HOME");
    FixedText t(rescue_home, sizeof rescue_home);
    if (home) t.add(home);
    if (t.over) rescue_home[0] = 0;
}

// ---------------------------------------------------------------------------
// The script of a mapped buffer's changes
// ---------------------------------------------------------------------------

constexpr int64_t SCRIPT_ROW = 64;  // bytes per data line: 191 characters of the 254 a line may have
constexpr const char SCRIPT_HEAD[] = "\" mox: the unsaved changes of a file of ";
constexpr const char SCRIPT_HEAD_END[] = " bytes, for: mox -f THIS-SCRIPT FILE\n";
constexpr const char SCRIPT_START[] = "se offset=0\n";
constexpr const char SCRIPT_CHANGE[] = " c hexadecimal\n";
constexpr const char SCRIPT_APPEND[] = "a hexadecimal\n";
constexpr const char SCRIPT_DATA_END[] = ".\n";
constexpr const char SCRIPT_CUT[] = "se memmove\n";
constexpr const char SCRIPT_CUT_TO_END[] = ",$d\n";
constexpr const char SCRIPT_END[] = "w\nq\n";

// What the script is made of: the file's size and the buffer's.
struct ScriptPlan {
    int64_t disk = 0;     // the file's size
    int64_t common = 0;   // bytes below both sizes: changes there are overwrites
    uint64_t cost = 0;    // the script's bytes, and the bytes a cut removes
};

// Decimal digits of v.
uint64_t dec_chars(uint64_t v) {
    uint64_t n = 1;
    while ((v /= 10) != 0) ++n;
    return n;
}

// Characters of "0x" and the hexadecimal digits of v.
uint64_t hex_chars(uint64_t v) {
    uint64_t n = 3;
    while ((v >>= 4) != 0) ++n;
    return n;
}

// The characters of n bytes of data lines: two digits and a blank or a
// line end for each byte.
uint64_t data_chars(int64_t n) { return 3 * static_cast<uint64_t>(n); }

bool count_range(const ByteRange& r, void* ctx) {
    static_cast<ScriptPlan*>(ctx)->cost +=
        hex_chars(static_cast<uint64_t>(r.pos)) + sizeof SCRIPT_CHANGE - 1 + data_chars(r.len) + sizeof SCRIPT_DATA_END - 1;
    return true;
}

// Whether the buffer's changes go to the recovery file as a script: a
// mapped buffer whose file is as it was, when the script is not larger than
// the buffer.  *plan: its sizes.
bool script_fits(ScriptPlan* plan) {
    if (!buf_mapped() || !has_name || buf_lost() || !disk_still(name.c_str())) return false;
    const int64_t disk = disk_size();
    if (disk <= 0 || !mem) return false;
    plan->disk = disk;
    plan->common = std::min<int64_t>(disk, filesize);
    plan->cost = sizeof SCRIPT_HEAD - 1 + dec_chars(static_cast<uint64_t>(disk)) + sizeof SCRIPT_HEAD_END - 1 +
                 sizeof SCRIPT_START - 1 + sizeof SCRIPT_END - 1;
    if (!changed_walk(plan->common, count_range, plan)) return false;
    if (filesize > disk)
        plan->cost += sizeof SCRIPT_APPEND - 1 + data_chars(filesize - disk) + sizeof SCRIPT_DATA_END - 1;
    if (filesize < disk)
        plan->cost += sizeof SCRIPT_CUT - 1 + hex_chars(static_cast<uint64_t>(filesize)) +
                      sizeof SCRIPT_CUT_TO_END - 1 + static_cast<uint64_t>(disk - filesize);
    return plan->cost <= static_cast<uint64_t>(filesize);
}

// The script's text goes out through a fixed buffer.
struct ScriptOut {
    int fd = -1;
    int err = 0;          // the first failure's errno
    size_t len = 0;       // characters in buf
    char buf[1 << 16];
};
ScriptOut script_out;

void out_flush() {
    if (script_out.err == 0 && script_out.len > 0)
        script_out.err =
            write_fully_safe(script_out.fd, reinterpret_cast<const uint8_t*>(script_out.buf), script_out.len);
    script_out.len = 0;
}

void out_add(const char* s, size_t n) {
    while (n > 0) {
        if (script_out.len == sizeof script_out.buf) out_flush();
        const size_t k = std::min(n, sizeof script_out.buf - script_out.len);
        std::memcpy(script_out.buf + script_out.len, s, k);
        script_out.len += k;
        s += k;
        n -= k;
    }
}

template <size_t N>
void out_text(const char (&s)[N]) { out_add(s, N - 1); }

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

void out_dec(uint64_t v) {
    char d[24];
    size_t n = 0;
    do d[sizeof d - 1 - n++] = static_cast<char>('0' + v % 10);
    while ((v /= 10) != 0);
    out_add(d + sizeof d - n, n);
}

void out_hex(uint64_t v) {
    char d[20];
    size_t n = 0;
    do d[sizeof d - 1 - n++] = HEX_DIGITS[v & 15];
    while ((v >>= 4) != 0);
    out_add("0x", 2);
    out_add(d + sizeof d - n, n);
}

// n bytes from p as data lines of SCRIPT_ROW bytes ("41 42 43").
void out_data(const uint8_t* p, int64_t n) {
    char line[3 * SCRIPT_ROW];
    while (n > 0 && script_out.err == 0) {
        const int64_t k = std::min(n, SCRIPT_ROW);
        for (int64_t i = 0; i < k; ++i) {
            line[3 * i] = HEX_DIGITS[p[i] >> 4];
            line[3 * i + 1] = HEX_DIGITS[p[i] & 15];
            line[3 * i + 2] = i + 1 < k ? ' ' : '\n';
        }
        out_add(line, static_cast<size_t>(3 * k));
        p += k;
        n -= k;
    }
}

bool out_range(const ByteRange& r, void*) {
    out_hex(static_cast<uint64_t>(r.pos));
    out_text(SCRIPT_CHANGE);
    out_data(mem + r.pos, r.len);
    out_text(SCRIPT_DATA_END);
    return script_out.err == 0;
}

// Writes the script of plan to fd; 0 or the errno of the failure.
int write_script(int fd, const ScriptPlan& plan) {
    script_out.fd = fd;
    script_out.err = 0;
    script_out.len = 0;
    out_text(SCRIPT_HEAD);
    out_dec(static_cast<uint64_t>(plan.disk));
    out_text(SCRIPT_HEAD_END);
    out_text(SCRIPT_START);
    // The set is not being changed (script_fits walked it), nor can it be
    // until this ends: the walk goes through.
    changed_walk(plan.common, out_range, nullptr);
    if (filesize > plan.disk) {
        out_text(SCRIPT_APPEND);
        out_data(mem + plan.disk, filesize - plan.disk);
        out_text(SCRIPT_DATA_END);
    } else if (filesize < plan.disk) {
        out_text(SCRIPT_CUT);
        out_hex(static_cast<uint64_t>(filesize));
        out_text(SCRIPT_CUT_TO_END);
    }
    out_text(SCRIPT_END);
    out_flush();
    return script_out.err;
}

// ---------------------------------------------------------------------------
// The recovery file
// ---------------------------------------------------------------------------

// Writes the whole file buffer (with a plan: the script of its changes) to
// the recovery file of the place base (base, base1, base2, ..., the first
// that does not exist; a script's name has ".mox" after the number),
// through a temporary beside it.  0 with the name in rescue_where, else the
// errno of the failure; no temporary is left behind.
int write_recovery_file(const char* base, const ScriptPlan* plan) {
    int fd = -1;
    for (unsigned i = 0; fd < 0 && i < 100; ++i) {
        FixedText t(rec_temp, sizeof rec_temp);
        t.add(base).add(".tmp").num(static_cast<unsigned long>(::getpid())).add("-").num(i);
        if (t.over) return ENAMETOOLONG;
        fd = io.open(rec_temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    int err = plan ? write_script(fd, *plan)
                   : write_fully_safe(fd, mem, mem && filesize > 0 ? static_cast<size_t>(filesize) : 0);
    if (err == 0 && !retry_fsync(fd, true)) err = errno;
    if (io.close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
    for (unsigned i = 0; err == 0; ++i) {
        if (i == 10000) {
            err = EEXIST;
            break;
        }
        FixedText f(rec_final, sizeof rec_final);
        f.add(base);
        if (i > 0) f.num(i);
        if (plan) f.add(".mox");
        if (f.over) {
            err = ENAMETOOLONG;
            break;
        }
        if (rename_noreplace(rec_temp, rec_final) == 0) {
            sync_dir_safe(rec_final);
            FixedText(rescue_where, sizeof rescue_where).add(rec_final);
            return 0;
        }
        if (errno != EEXIST) err = errno;
    }
    io.unlink(rec_temp);
    return err;
}

// Writes the buffer at the first place that takes it (beside the file, then
// the home directory; a block device's directory is a memory file system
// that a power cut empties, so there only the home directory).  True with
// the name in rescue_where; else false with the first name of the last
// place in rescue_where and its errno in *err.
bool save_recovery(int* err) {
    static ScriptPlan plan;
    rescue_script = script_fits(&plan);
    // The name's bytes are read in place (no copy is made, nothing allocated).
    const char* nm = has_name ? name.data() : "";
    size_t len = has_name ? name.size() : 0;
    while (len > 1 && nm[len - 1] == '/') --len;
    if (len == 1 && nm[0] == '/') len = 0;
    size_t last = len;  // start of the last name part
    while (last > 0 && nm[last - 1] != '/') --last;
    for (int place = buffer_on_device() ? 1 : 0; place < 2; ++place) {
        FixedText b(rec_base, sizeof rec_base);
        if (place == 0) {
            if (len == 0)
                b.add("mox.save");
            else
                b.add(nm, len).add(".save");
        } else {
            if (rescue_home[0] == 0) break;
            b.add(rescue_home);
            if (rescue_home[b.len - 1] != '/') b.add("/");
            if (len == 0)
                b.add("mox.save");
            else
                b.add(nm + last, len - last).add(".save");
        }
        int e = b.over ? ENAMETOOLONG : write_recovery_file(rec_base, rescue_script ? &plan : nullptr);
        if (e == 0) return true;
        FixedText w(rescue_where, sizeof rescue_where);
        w.add(rec_base);
        if (rescue_script) w.add(".mox");
        *err = e;
    }
    return false;
}

// Adds the n characters of s as one word for a shell: as they are when the
// shell treats none of them specially, else in single quotes (a quote in
// them as '\'').  A name that begins with - or + gets ./ before it, so that
// the editor does not take it for an option.
void add_shell_word(FixedText& t, const char* s, size_t n) {
    if (n > 0 && (s[0] == '-' || s[0] == '+')) t.add("./");
    bool plain = n > 0;
    for (size_t i = 0; i < n && plain; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        plain = c != 0 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::strchr("/._-+,:=@%", c) != nullptr);
    }
    if (plain) {
        t.add(s, n);
        return;
    }
    t.add("'");
    for (size_t i = 0; i < n; ++i) {
        if (s[i] == '\'')
            t.add("'\\''");
        else
            t.add(s + i, 1);
    }
    t.add("'");
}

// Writes a buffer with unsaved changes to its recovery file, once, and
// prepares the line that says where the bytes went.  Safe inside a signal
// handler.  Returns that line, or null when there was nothing to save (or a
// rescue is under way already: a fault inside it).
const char* rescue_now() {
    if (rescue_state == R_DONE) return rescue_line[0] ? rescue_line : nullptr;
    // A batch run that an error ended leaves the disk as it was.
    if (rescue_state == R_BUSY || edits == 0 || batch_failed()) return nullptr;
    rescue_state = R_BUSY;
    int err = 0;
    rescue_saved = save_recovery(&err);
    FixedText t(rescue_line, sizeof rescue_line);
    t.add(progname);
    if (rescue_saved && rescue_script) {
        t.add(": unsaved changes: the changes were written to ").add(rescue_where);
        t.add(": apply them with mox -f ");
        add_shell_word(t, rescue_where, std::strlen(rescue_where));
        t.add(" ");
        add_shell_word(t, name.data(), name.size());
        t.add("\n");
    } else if (rescue_saved) {
        t.add(": unsaved changes: the buffer (").num(static_cast<unsigned long>(filesize));
        t.add(filesize == 1 ? " byte) was written to " : " bytes) was written to ").add(rescue_where).add("\n");
    } else {
        const char* why = strerrordesc_np(err);
        t.add(": unsaved changes lost: cannot write ").add(rescue_where).add(": ");
        if (why)
            t.add(why);
        else
            t.add("error ").num(static_cast<unsigned long>(err));
        t.add("\n");
    }
    if (t.over) rescue_line[t.len - 1] = '\n';
    rescue_state = R_DONE;
    return rescue_line;
}

// The fault handler's rescue: registered with the backend at start-up and
// at every reset, with $HOME noted.
const char* fault_rescue(int) { return rescue_now(); }
// A fault in the buffer's mapping, else in the mapping of the file a
// comparison reads.
bool mend_any(int sig, void* addr) { return buf_mend(sig, addr) || diff_mend(sig, addr); }
void arm_fault_rescue() {
    note_home();
    backend_on_fault(fault_rescue);
    backend_on_mend(mend_any);
}
struct ArmAtStart {
    ArmAtStart() { arm_fault_rescue(); }
} arm_at_start;

// Writes a buffer with unsaved changes to its recovery file, once (outside
// a signal handler: $HOME as it is now).
void rescue_buffer() {
    if (rescue_state == R_NONE) note_home();
    rescue_now();
}

} // namespace

// The terminal went away (or an ending signal arrived): a buffer with
// unsaved changes goes to a recovery file first, then the terminal is given
// back and standard error says where the bytes are.  The program ends with
// status 128 + the signal, as a shell reports a program the signal ended.
[[noreturn]] void hang_up(int sig) {
    rescue_buffer();
    backend_close();
    if (rescue_state == R_DONE && rescue_line[0]) out_stderr(rescue_line);
    throw ExitRequest{128 + sig};
}

// ===========================================================================
// Keys
// ===========================================================================

// Reads one key: a character code 1..255 (echoed while ECHO is set) or an
// extended key word with a zero low byte.  What else the backend reports
// while the key is awaited is returned for the caller to act on (EDIT's
// keyboard_key): CON_RESIZE, a new terminal size; CON_HANGUP, the end of
// the terminal or an ending signal; CON_EOF, the end of the input in batch
// use; CON_INTR, the interrupt key while it is routed (otherwise it is
// dropped and the wait goes on).
int getch() {
    batch_go_on();
    for (;;) {
        backend_present();
        int k = backend_key();
        if (k == CON_INTR) {
            if (intr_routed) return CON_INTR;
            continue;
        }
        if (k == CON_RESIZE || k == CON_HANGUP || k == CON_EOF) return k;
        place_input_key(k & 0xFFFF);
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
// being read (the command stops while routed, else the key is forgotten).
void check_intr() {
    if (intr_requested()) interrupted();
}

// For long loops that must first reach a consistent point: an interrupt
// key that arrived while no key was being read is taken; true when it is
// routed, so that the loop stops.  A loop that calls this rather than
// check_intr puts its record in order (it ends its work there) before it
// calls interrupted().
bool intr_requested() {
    if (!backend_interrupt_pending()) return false;
    backend_clear_interrupt();
    return intr_routed;
}

IntrRoute::IntrRoute() : outer(intr_routed) {
    if (!outer) intr_catch();
}

IntrRoute::~IntrRoute() {
    if (!outer) intr_ignore();
}

// ===========================================================================
// Progress notices
// ===========================================================================
//
// Long work (loading, writing, a bit operation over a range, a search) calls
// progress_start, then progress as it goes, then progress_end.  Nothing is
// drawn for work that ends within PROGRESS_DELAY; after that the message
// line shows "Reading... 37%" and the like, renewed at most every
// PROGRESS_PERIOD, and progress_end puts back the message line the notice
// covered, so that the editor's own message (or the echo of the command)
// is what remains.  The notice is only drawn and presented: no key is read
// and the interrupt key is not looked at, so the work is never cut short.
// Work started inside other work (a search inside a substitution) shows
// nothing of its own: its progress_start, progress and progress_end calls
// only count the levels, and the outer work goes on reporting its figure.

namespace {

constexpr double PROGRESS_DELAY = 0.5;    // seconds of work before a notice
constexpr double PROGRESS_PERIOD = 0.25;  // seconds between two new figures
constexpr int CLOCK_EVERY = 8;            // progress() reads the clock every so many calls

struct Progress {
    int depth = 0;                // open progress_start calls
    const char* what = "";
    int64_t total = 0;
    double started = 0;           // clock when the outermost work began
    double drawn_at = 0;          // clock when a figure was last drawn
    int calls = 0;                // progress() calls since the last clock reading
    int percent = -1;             // the figure on the screen; -1: no notice shown
    bool yielded = false;         // another message took the line: no more notices
    std::vector<Cell> saved;      // the message line under the notice
    int saved_hold = HOLD_NONE;   // msg_hold for that line
    std::vector<Cell> mine;       // the message line as the notice left it
};
Progress prog;

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The message line is row maxy (0-based) when the geometry is set.
bool have_msgline() { return maxy > 0 && maxy < con_lines(); }

std::vector<Cell> msgline_cells() {
    std::vector<Cell> v;
    for (int c = 0; c < con_cols(); ++c) v.push_back(con_cell(c, msg_row() - 1));
    return v;
}

bool same(const std::vector<Cell>& a, const std::vector<Cell>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].ch != b[i].ch || a[i].fg != b[i].fg || a[i].bg != b[i].bg ||
            a[i].style != b[i].style) return false;
    return true;
}

// Shows the figure.  When the work has written its own message over the
// notice (an error, a question), the line is left to that message.
void draw_progress(int percent) {
    if (!have_msgline() || prog.yielded) return;
    if (prog.percent >= 0 && !same(msgline_cells(), prog.mine)) {
        prog.yielded = true;
        return;
    }
    const int col = wherex(), row = wherey();
    if (prog.percent < 0) {
        prog.saved = msgline_cells();
        prog.saved_hold = msg_hold;
    }
    prog.percent = percent;
    char text[64];
    std::snprintf(text, sizeof text, "%.40s... %d%%", prog.what, percent);
    attrset(ATTR_NORMAL);
    clearstr();  // the whole line, the position display's last columns too
    cputs(text);
    prog.mine = msgline_cells();
    gotoxy(col, row);
    backend_present();
}

// Writes back the message line the notice covered, unless another message
// has taken its place since.
void restore_msgline() {
    if (!have_msgline() || prog.saved.empty() || !same(msgline_cells(), prog.mine)) return;
    const int col = wherex(), row = wherey();
    for (int c = 0; c < static_cast<int>(prog.saved.size()); ++c) {
        const Cell& cell = prog.saved[static_cast<size_t>(c)];
        gotoxy(c + 1, msg_row());
        textcolor(cell.fg);
        textbackground(cell.bg);
        textstyle(cell.style);
        putcp(cell.ch);
    }
    attrset(ATTR_NORMAL);
    msg_hold = prog.saved_hold;  // a message that had the line has it again
    gotoxy(col, row);
}

} // namespace

double (*progress_clock)() = steady_seconds;

// Begins work of total units (bytes, as a rule) named by what ("Reading").
// Inside other work it only counts the level.
void progress_start(const char* what, int64_t total) {
    if (prog.depth++ > 0) return;
    prog.what = what ? what : "";
    prog.total = total;
    prog.started = progress_clock();
    prog.drawn_at = prog.started;
    prog.calls = 0;
    prog.percent = -1;
    prog.yielded = false;
}

// Reports done units of the work; ignored inside other work.  Cheap enough
// to call for every piece of a few KiB: the clock is read on every
// CLOCK_EVERY-th call only.
void progress(int64_t done) {
    if (prog.depth != 1 || prog.total <= 0) return;
    if (++prog.calls < CLOCK_EVERY) return;
    prog.calls = 0;
    const double now = progress_clock();
    if (now - prog.started < PROGRESS_DELAY) return;
    if (prog.percent >= 0 && now - prog.drawn_at < PROGRESS_PERIOD) return;
    prog.drawn_at = now;
    const int percent = static_cast<int>(std::clamp<int64_t>(done, 0, prog.total) * 100 / prog.total);
    if (percent != prog.percent) draw_progress(percent);
}

// Ends one level of work; at the outermost, a notice that was shown gives
// the message line back.
void progress_end() {
    if (prog.depth == 0 || --prog.depth > 0) return;
    if (prog.percent >= 0) restore_msgline();
    prog.percent = -1;
    prog.saved.clear();
    prog.mine.clear();
}

// Forgets all open work without drawing: the interrupt recovery repaints and
// clears the message line itself.
void progress_cancel() {
    prog.depth = 0;
    prog.percent = -1;
    prog.saved.clear();
    prog.mine.clear();
}

void out_stdout(const char* text) { backend_stdout(text); }
void out_stderr(const char* text) { backend_stderr(text); }

bool batch_mode() { return backend_batch(); }

namespace {

uint64_t bells_seen = 0;  // con_bells() when batch_step last looked
int errors_seen = 0;      // batch_errors then

// One error line on standard error: control characters (a line end in a
// file name) as '?'.  The error is counted: the run can no longer end with
// status 0.
void error_line(std::string line) {
    ++batch_errors;
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    line += '\n';
    out_stderr(line.c_str());
}

} // namespace

// Batch use: an error message as the message line shows it (the terse or
// the verbose form, "@" as a blank), as one line on standard error after
// the place of the input that caused it ("patch:3: ", "line 3: "; none
// for an error of the start-up before any input, such as a load), counted
// in batch_errors.
void batch_error(const char* text) {
    if (!batch_mode() || !text) return;
    std::string line = place_now();
    if (!line.empty()) line += ": ";
    if (params[P_TERSE].value) {
        for (const char* p = text; *p && *p != '@' && *p != '|'; ++p) line += *p;
    } else {
        const char* bar = std::strchr(text, '|');
        for (const char* p = bar ? bar + 1 : text; *p; ++p) line += *p == '@' ? ' ' : *p;
    }
    error_line(line);
}

// Batch use, a command ended (a pass of the key loop, a script line,
// MOXINIT): a bell it rang with no error message is an error of its own,
// and after any error the run ends here with status 1, unless keep_going.
// A refusal that only rings the bell changes nothing and says nothing on
// the screen; in batch use it would pass for success.  Such a bell is an
// error of the command that rang it: "line 3: 5x: refused".  A bell beside
// an error message (errorbells, a line too long) is that error's.
void batch_step() {
    if (!batch_mode()) return;
    const uint64_t rung = con_bells();
    if (rung != bells_seen && batch_errors == errors_seen) {
        const std::string what = place_command_text();
        error_line(what.empty() ? "refused" : what + ": refused");
    }
    bells_seen = rung;
    errors_seen = batch_errors;
    batch_go_on();
}

// Batch use, before input is taken: after an error the run ends here with
// status 1, unless keep_going.
// The first error ends the run, the way ed ends a script: what follows
// could be data lines taken for commands, and a closing write would leave
// a file half patched.  The exit writes nothing.
void batch_go_on() {
    if (batch_failed()) throw ExitRequest{1};
}

// Batch use: an error has ended the run (no keep_going); nothing may be
// written any more, not even a recovery file.
bool batch_failed() { return batch_errors > 0 && !keep_going && batch_mode(); }

// ===========================================================================
// Buffers
// ===========================================================================

// Grows the file buffer by n bytes, keeping its contents (change_grow).
// Positions are offsets and survive a move.  Input mode calls this while
// inserting, so `current` is put back on its invariant curpos + 1.  On
// failure "Out of memory" is shown and the buffer is left as it was.
// Returns 0 when done, 1 on failure.
int enlarge(pos_t n) {
    if (!change_grow(n)) return 1;
    current = curpos + 1;
    return 0;
}

// ===========================================================================
// Asking the user whether a start-up script may run
// ===========================================================================

namespace {

constexpr const char* PROMPT = "MOX.RC in this directory is not trusted: [v]iew, [t]rust, [i]gnore";
constexpr const char* BATCH_SKIP =
    "MOX.RC in this directory is not trusted: skipped (start mox on a terminal to trust it)\n";

// The answers at the prompt.
enum class Answer { TRUST, IGNORE, VIEW, OTHER };

Answer answer_of(int key) {
    switch (key) {
    case 't':
    case 'T':
        return Answer::TRUST;
    case 'v':
    case 'V':
        return Answer::VIEW;
    case 'i':
    case 'I':
    case 27:  // Escape
    case 4:   // Ctrl-D, the end of input at a terminal
        return Answer::IGNORE;
    default:
        return Answer::OTHER;
    }
}

// Widest text that one row of the listing or the prompt shows: one column
// less than the message line, so that the cursor never wraps at the bottom
// row of the screen.
size_t row_width() { return maxx > 2 ? static_cast<size_t>(maxx - 1) : 1; }

// Text written on the message line, cut to the row.
void show_on_msgline(const std::string& text) {
    clearstr();
    cputs(fit_width(text, static_cast<int>(row_width())).c_str());
}

// The rows of the listing of a script: each line of it, its bytes made
// safe to show (control bytes as ^X, DEL as ^?, bytes from 0x80 on as
// \xHH, a backslash as \\ so that the forms cannot be mistaken), cut into
// pieces of the row's width.  A last line without a line feed is shown too.
// With lines false a line feed is a control byte like the others (^J).
std::vector<std::string> listing_rows(const std::string& content, bool lines = true) {
    std::vector<std::string> rows;
    std::string row;
    const size_t width = row_width();
    auto add = [&](const std::string& piece) {
        if (row.size() + piece.size() > width) {
            rows.push_back(row);
            row.clear();
        }
        row += piece;
    };
    for (size_t i = 0; i < content.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(content[i]);
        if (c == '\n' && lines) {
            rows.push_back(row);
            row.clear();
        } else if (c < 0x20) {
            add(std::string{'^', static_cast<char>(c + '@')});
        } else if (c == 0x7F) {
            add("^?");
        } else if (c >= 0x80) {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            add(buf);
        } else if (c == '\\') {
            add("\\\\");
        } else {
            add(std::string(1, static_cast<char>(c)));
        }
    }
    if (!row.empty()) rows.push_back(row);
    return rows;
}

// Lists the script above the message line, a header first, pausing with
// "[Hit return to continue]" after each screenful; a key other than Return
// (or blank) at a pause ends the listing.  The screen is drawn anew
// afterwards.
void view_script(const std::string& path, const std::string& content) {
    std::vector<std::string> rows =
        listing_rows(path + " (" + std::to_string(content.size()) + (content.size() == 1 ? " byte):" : " bytes):"),
                     false);
    std::vector<std::string> body = listing_rows(content);
    rows.insert(rows.end(), body.begin(), body.end());
    list_rows(rows);
}

// Asks on the message line until the user answers; true for trust.  An
// interrupt (Ctrl-C) answers "ignore".  The key is read with keyboard_key, past
// the keystroke queue, which holds the -c commands for the key loop.
bool ask(const std::string& path, const std::string& content) {
    struct EchoOff {
        int saved = ECHO;
        EchoOff() { ECHO = 0; }
        ~EchoOff() { ECHO = saved; }
    } echo_off;
    for (;;) {
        Answer a;
        try {
            show_on_msgline(PROMPT);
            int key;
            {
                IntrRoute route;
                key = keyboard_key();
            }
            a = answer_of(key);
            if (a == Answer::VIEW) view_script(path, content);
        } catch (const Interrupt&) {
            return false;  // jmpproc has repainted and cleared the message line
        }
        if (a == Answer::TRUST) return true;
        if (a == Answer::IGNORE) return false;
        if (a == Answer::OTHER) bell();
    }
}

} // namespace

// The script of the current directory, resolved to the absolute path and
// read into content (the bytes that will run): true when it may run, that is
// when it is trusted or the user says so at the prompt.  A trusted content
// runs at once; in batch use an untrusted one is skipped with a line on
// stderr; otherwise the user is asked on the message line (view, trust,
// ignore), and trust is stored before the script runs.
bool trust_startup_script(const std::string& path, const std::string& content) {
    std::string hash = sha256_hex(content.data(), content.size());
    if (trust_known(path, hash)) return true;
    if (batch_mode()) {
        out_stderr(BATCH_SKIP);
        return false;
    }
    bool yes = ask(path, content);
    clearstr();
    setcur();
    if (!yes) return false;
    // The user said yes: the script runs also when the trust cannot be
    // kept (it is asked about again next time).
    if (trust_store(path, hash) != 0) sysemsg("Trust not stored");
    return true;
}


// ===========================================================================
// Start-up scripts
// ===========================================================================

namespace {

// Executes the lines of an open script with docmdline, then closes it.  The
// stream becomes `script_file`, so that a command asking for input lines
// reads the lines that follow it.  Scripts nest (a source command inside a
// script): the outer stream, flag and line are put back when the inner one
// ends, also when a command leaves by an exception.  id is the file the
// script was read from (for the refusal of a script that runs already),
// name what batch use's error lines call it.  In batch use each line is
// a command of its own (batch_step), and the first error ends the run.
void run_script(FILE* f, const struct stat& id, const char* name) {
    struct Level {
        FILE* outer_file = script_file;
        int outer_active = script_active;
        char outer_line[sizeof script_line];
        FILE* f;
        Level(FILE* file, const struct stat& id, const char* name) : f(file) {
            std::memcpy(outer_line, script_line, sizeof script_line);
            script_stack.push_back(RunningScript{f, id.st_dev, id.st_ino});
            script_file = f;
            script_active = 1;
            place_script_begin(name);
        }
        ~Level() {
            place_script_end();
            if (!script_stack.empty() && script_stack.back().f == f) {
                script_stack.pop_back();
                std::fclose(f);
            }
            script_file = outer_file;
            script_active = outer_active;
            std::memcpy(script_line, outer_line, sizeof script_line);
        }
    } level(f, id, name);

    // At most 254 characters per line: a longer one is refused whole with
    // a message (never run cut short, nor as several).  Each line is cut
    // at its first line end; an empty line thus runs as an empty command,
    // which moves the cursor to the last byte.
    for (;;) {
        batch_go_on();
        if (!std::fgets(script_line, sizeof script_line, f)) break;
        place_script_line();
        if (!script_line_whole(f, script_line)) {
            emsg(LINE_TOO_LONG);
            continue;
        }
        script_line[std::strcspn(script_line, "\r\n")] = '\0';
        place_command(script_line);
        docmdline(script_line);
        batch_step();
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

// A start-up script larger than this is not read (a script is a few lines;
// this keeps a huge file of that name from filling the memory).
constexpr off_t MAX_STARTUP_SCRIPT = 1 << 20;

// The "skipped" message of a start-up script.
void skip_script(const std::string& path, const char* why) {
    std::snprintf(string, sizeof string, "\"%s\" skipped: %s", name_text(path.c_str()).c_str(), why);
    emsg(string);
}

// Reads the regular file open as fd whole into content; false with errno.
bool read_script(int fd, std::string& content) {
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        content.append(buf, static_cast<size_t>(n));
        if (content.size() > static_cast<size_t>(MAX_STARTUP_SCRIPT)) {
            errno = EFBIG;
            return false;
        }
    }
}

// The absolute path that the name of a script in the current directory
// has there: the directory as the system names it, then the name.  A link
// of that name is not resolved: trust holds for a script in the directory
// it was trusted in, never for a link that another directory's archive
// made to it.  Empty when the directory cannot be named.
std::string path_here(const std::string& name) {
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf) || buf[0] != '/') return "";
    std::string dir = buf;
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// Where a start-up script lies: its rules differ.
enum class ScriptPlace { CURRENT_DIR, PROGRAM_DIR };

// Runs a start-up script that mox_init found, if it may be trusted.  A
// script in the current directory may come with files from anywhere (an
// unpacked archive, a cloned repository), and a "!" line runs any
// program.  Any start-up script runs only when it is a regular file owned
// by the user (or by root, for the program's directory) and writable by no
// one else; otherwise it is skipped with a message saying why.  The one of
// the current directory must in addition have been trusted by the user
// with its content (trust_startup_script), and a symbolic link of its name
// is followed only when the link is the user's own (another user's link
// could point at a script the user trusted elsewhere).  The script is read
// once into memory: the bytes checked are the bytes that run.  A missing
// or unreadable script is skipped silently.
void run_startup_script(const std::string& path, ScriptPlace place) {
    const bool here = place == ScriptPlace::CURRENT_DIR;
    struct stat link {};
    bool is_link = false;
    if (here) {
        if (::lstat(path.c_str(), &link) != 0) return;
        is_link = S_ISLNK(link.st_mode);
        if (is_link && link.st_uid != getuid()) {
            skip_script(path, "a link not owned by you");
            return;
        }
    }
    // Non-blocking, so that a pipe of that name cannot hang the start-up.
    // What was examined as no link is opened as no link.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (here && !is_link ? O_NOFOLLOW : 0);
    int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        if (here && errno == ELOOP) skip_script(path, "replaced while it was opened");
        return;
    }
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close_fd{fd};
    if (is_link) {
        // The link examined is the link that was followed.
        struct stat again;
        if (::lstat(path.c_str(), &again) != 0 || again.st_dev != link.st_dev ||
            again.st_ino != link.st_ino || again.st_uid != link.st_uid) {
            skip_script(path, "replaced while it was opened");
            return;
        }
    }
    const bool root_may_own = place == ScriptPlace::PROGRAM_DIR;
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
    else if (st.st_size > MAX_STARTUP_SCRIPT)
        why = "larger than 1 MiB";
    if (why) {
        skip_script(path, why);
        return;
    }
    int fl = fcntl(fd, F_GETFL);
    if (fl != -1) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    std::string content;
    if (!read_script(fd, content)) {
        skip_script(path, std::strerror(errno));
        return;
    }
    if (here) {
        std::string real = path_here(path);
        if (real.empty()) {
            skip_script(path, "cannot be examined");
            return;
        }
        if (!trust_startup_script(real, content)) return;
    }
    if (content.empty()) return;  // nothing to run (and fmemopen takes no empty buffer)
    FILE* f = fmemopen(content.data(), content.size(), "r");
    if (!f) return;
    run_script(f, st, path.c_str());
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
        struct InitPlace {  // also when an interrupt ends the command
            InitPlace() { place_init(true); }
            ~InitPlace() { place_init(false); }
        } place;
        place_command(line.c_str());
        docmdline(line.c_str());
        batch_step();
    }
    run_startup_script("MOX.RC", ScriptPlace::CURRENT_DIR);
    if (!dir.empty())
        run_startup_script(dir == "/" ? "/MOX.RC" : dir + "/MOX.RC", ScriptPlace::PROGRAM_DIR);
}

// After an fgets of at most 254 characters from f into line: true when it
// got the whole line; else the rest of the line is passed over and false
// returned.  A line read by fgets into a buffer of 255 bytes is whole when
// it holds its line end, when it is shorter than the buffer allows (the file
// ended), or when the next character ends it (a line of exactly 254
// characters).  A carriage return ends a line as the script reader cuts it:
// the rest of that line is passed over.  Otherwise the line is too long: its
// rest is read up to and with its line end, and the caller refuses it.
bool script_line_whole(FILE* f, const char* line) {
    constexpr size_t MOST = sizeof script_line - 1;
    if (std::strchr(line, '\n') || std::strlen(line) < MOST) return true;
    int c = std::getc(f);
    bool whole = c == EOF || c == '\n' || c == '\r';
    while (c != EOF && c != '\n') c = std::getc(f);
    return whole;
}

// Executes the script fname line by line.  Returns 0 when it ran to its
// end, -1 when it cannot be opened (errno tells why; nothing is shown),
// also when it is running already (EDEADLK) or MAX_SCRIPT_DEPTH scripts
// are (EMFILE).
int read_rc(const char* fname) {
    if (!fname) return -1;
    if (script_stack.size() >= MAX_SCRIPT_DEPTH) {
        errno = EMFILE;
        return -1;
    }
    FILE* f = open_script(fname);
    if (!f) return -1;
    struct stat st {};
    if (fstat(fileno(f), &st) == 0) {
        for (const RunningScript& running : script_stack) {
            if (running.dev == st.st_dev && running.ino == st.st_ino) {
                std::fclose(f);
                errno = EDEADLK;
                return -1;
            }
        }
    }
    run_script(f, st, fname);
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
// An ending signal (SIGHUP, SIGTERM, ...) during the wait writes a changed
// buffer to its recovery
// file at once (the program may run on for long, an interactive shell
// ignores SIGTERM, and a shutdown sends SIGKILL next); when the program has
// ended, the editor ends too.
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
        // The editor ignores SIGPIPE and SIGXFSZ (a failing write reports
        // its error); the program gets the default actions, as from a shell.
        for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGXFSZ, SIGCHLD})
            std::signal(sig, SIG_DFL);
        // In batch use standard input holds the editor's keys: a program
        // reading it would eat the commands that follow.
        if (batch_mode()) {
            int null = ::open("/dev/null", O_RDONLY);
            if (null > 0) {
                ::dup2(null, STDIN_FILENO);
                ::close(null);
            }
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execvp(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    if (pid > 0) {
        int ws = 0;
        pid_t r;
        for (;;) {
            r = waitpid(pid, &ws, 0);
            if (r >= 0 || errno != EINTR) break;
            if (backend_end_pending()) rescue_buffer();
        }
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
    if (backend_end_pending()) hang_up(backend_end_signal());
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
    if (batch_mode()) return rc;  // nobody to press Return
    backend_stderr("[Hit return to continue]");
    backend_plain_key();
    return rc;
}

// ===========================================================================
// Reset
// ===========================================================================

void dosio_reset() {
    while (!script_stack.empty()) {
        std::fclose(script_stack.back().f);
        script_stack.pop_back();
    }
    script_file = nullptr;
    script_active = 0;
    std::memset(script_line, 0, sizeof script_line);
    batch_errors = 0;
    keep_going = false;
    bells_seen = con_bells();
    errors_seen = 0;
    io_default();
    COLS = 80;
    LINES = 25;
    terminal = "ansi";
    ECHO = 1;
    filemode = 0;
    shell.clear();
    intr_routed = false;
    fileio_reset();
    rescue_state = R_NONE;
    rescue_saved = false;
    rescue_script = false;
    rescue_where[0] = 0;
    rescue_line[0] = 0;
    arm_fault_rescue();
    prog = Progress{};
    progress_clock = steady_seconds;
}

} // namespace mox
