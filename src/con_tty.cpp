// con_tty.cpp - the terminal backend of the console (ncurses).
//
// The editor draws on the emulated PC console of console.cpp; this backend
// only shows that grid on a real terminal and turns the terminal's input
// into the PC key words.  It owns everything that touches the terminal:
//
//   - the size (TIOCGWINSZ, falling back to the terminfo entry, with the
//     LINES and COLUMNS environment variables overriding both, the same rule
//     ncurses applies, so that the grid and the ncurses screen agree);
//   - the modes: cbreak with ISIG kept so that Ctrl-C still raises SIGINT,
//     no echo, no CR/NL translation, keypad on, and the terminal's suspend,
//     quit, literal-next and discard characters and XON/XOFF flow control
//     switched off, so that Ctrl-Z, Ctrl-\, Ctrl-V, Ctrl-O, Ctrl-S and Ctrl-Q
//     arrive as their character codes (the editor stops itself at a ^Z
//     command with backend_stop);
//   - the colours: PC colour numbers onto terminal colours, the default
//     look (7 on 0) in the terminal's own colours;
//   - the characters: the locale's character type (LC_CTYPE only, so that
//     numbers and messages stay as they are) decides whether the terminal
//     is shown characters past ASCII.  In a UTF-8 locale a cell's code point
//     is drawn as itself through the wide-character calls when the terminal
//     takes it in the cells the console gave it (wcwidth agrees), else as
//     '?'; elsewhere everything past ASCII is '?'.  Control characters (C0,
//     DEL, C1) and raw bytes never reach the terminal as they are;
//   - the signals: SIGINT only sets a flag that key reads and long loops see;
//     the asynchronous signals that end a program (SIGHUP, SIGTERM, SIGQUIT,
//     SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF) only set a flag
//     too, which the key wait reports as CON_HANGUP, so that the editor can
//     save the buffer outside the handler; the faults (SIGSEGV, SIGBUS,
//     SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS), after which nothing can go
//     on, call the rescue function the editor registered, restore the
//     terminal and die of the signal; SIGPIPE and SIGXFSZ are ignored, so
//     that a write to a closed pipe or over the file-size limit fails with
//     its error instead of ending the editor with the changes.  A signal
//     the program was started with ignored (nohup) stays ignored;
//   - batch use: when standard input is not a terminal nothing is shown and
//     the keys are the bytes read from standard input, CON_EOF at its end;
//   - bracketed paste: while the terminal is held it is asked to mark a
//     paste (ESC [ ? 2004 h; off again whenever it is handed over), and the
//     markers it then sends around the pasted text (ESC [ 200 ~ and
//     ESC [ 201 ~) are swallowed here, so that the text arrives as the keys
//     it holds, as a paste without the mode did, and no marker reaches the
//     editor as Escape and characters;
//   - sequences for the terminal itself (the clipboard's OSC 52), written
//     past ncurses between two updates of the screen;
//   - standard output and standard error while the full screen is held:
//     queued and written after the terminal is given back, so the version line
//     of quit lands on the normal screen.
//
// This file must not include mox.h: ncurses' COLS, LINES and its getch macro
// would clash with the editor's names.
#include "console.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <clocale>
#include <cwchar>

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1  // cchar_t and the wide-character calls
#endif
#include <curses.h>
#include <term.h>

namespace mox {

namespace {

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------

// Where the terminal is.  Read by the fatal-signal handler, so an atomic type.
enum TermState : int { T_FREE = 0, T_HELD = 1, T_SUSPENDED = 2 };
volatile sig_atomic_t term_state = T_FREE;

volatile sig_atomic_t intr_flag = 0;  // SIGINT arrived and was not yet reported
volatile sig_atomic_t end_sig = 0;    // an ending signal arrived, or the terminal closed:
                                      // the signal it stands for; stays set
volatile sig_atomic_t fault_depth = 0; // fault handlers running (a fault inside the rescue: 2)
FaultRescue fault_rescue = nullptr;   // the editor's rescue, called by the fault handler
FaultMend fault_mend = nullptr;       // the editor's mending of a lost page (SIGBUS)

// Batch use (standard input is not a terminal): keys come from this buffer
// of bytes read from standard input.
bool batch = false;
unsigned char batch_buf[4096];
size_t batch_len = 0, batch_pos = 0;
bool batch_eof = false;

SCREEN* scr = nullptr;                // the ncurses screen while open
struct termios shell_tios;            // the modes found at open, restored at close
struct termios prog_tios;             // the modes the editor runs in
bool have_shell_tios = false;
bool atexit_done = false;

// Escape sequences that leave the full screen, prepared at open so that a
// fatal-signal handler can write them with write(2) alone.
char leave_seq[512];
size_t leave_len = 0;

// The terminal's bracketed paste mode, on while the editor holds it.
constexpr char PASTE_ON[] = "\033[?2004h";
constexpr char PASTE_OFF[] = "\033[?2004l";

// Text for standard output (fd 1) and standard error (fd 2) that arrived
// while the full screen was held, in the order it came.
std::vector<std::pair<int, std::string>> held_output;

// The signals whose default action ends the program, by what the editor
// does with them while it runs.
enum SigKind {
    S_END,     // asynchronous: on_end records it, the key wait reports CON_HANGUP
    S_FAULT,   // synchronous fault: on_fault rescues the buffer, restores, dies
    S_IGNORE,  // ignored: the failing call reports the error (EPIPE, EFBIG)
};
struct FatalSignal {
    int sig;
    SigKind kind;
};
constexpr FatalSignal fatal_signals[] = {
    {SIGHUP, S_END},     {SIGTERM, S_END},   {SIGQUIT, S_END},   {SIGALRM, S_END},
    {SIGUSR1, S_END},    {SIGUSR2, S_END},   {SIGXCPU, S_END},   {SIGVTALRM, S_END},
    {SIGPROF, S_END},    {SIGSEGV, S_FAULT}, {SIGBUS, S_FAULT},  {SIGILL, S_FAULT},
    {SIGFPE, S_FAULT},   {SIGABRT, S_FAULT}, {SIGTRAP, S_FAULT}, {SIGSYS, S_FAULT},
    {SIGPIPE, S_IGNORE}, {SIGXFSZ, S_IGNORE},
};
constexpr int n_fatal = sizeof fatal_signals / sizeof fatal_signals[0];
struct sigaction saved_fatal[n_fatal];  // the dispositions found at open, by index
struct sigaction saved_int;
// ncurses handles these itself while the screen is open; closing puts back
// what the program had before.
constexpr int ncurses_signals[] = {SIGTSTP, SIGWINCH};
constexpr int n_ncurses = sizeof ncurses_signals / sizeof ncurses_signals[0];
struct sigaction saved_ncurses[n_ncurses];
bool signals_installed = false;

// Colour pairs, allocated when a cell first needs one: index fg * 16 + bg,
// 0 not yet tried, -1 none available, else the pair number.
short pair_of[256];
short next_pair = 1;
bool colours = false;                 // the terminal has colours and they started
bool unicode = false;                 // the locale is UTF-8: characters past ASCII are shown
bool locale_taken = false;            // setlocale was called (once, at the first open)
bool default_bg = false;              // the terminal's own background can be a pair's (-1)

const char* prog_name() { return program_invocation_short_name; }

void say(const char* what) { std::fprintf(stderr, "%s: %s\n", prog_name(), what); }

// ---------------------------------------------------------------------------
// Restoring the terminal
// ---------------------------------------------------------------------------

bool have_cap(const char* s) { return s != nullptr && s != reinterpret_cast<char*>(-1); }

// Appends a terminal string to leave_seq, dropping "$<n>" padding marks
// (they are instructions for tputs, not characters to send).
void add_leave_text(const char* s) {
    for (; *s; ++s) {
        if (s[0] == '$' && s[1] == '<') {
            const char* e = std::strchr(s, '>');
            if (e) {
                s = e;
                continue;
            }
        }
        if (leave_len + 1 < sizeof leave_seq) leave_seq[leave_len++] = *s;
    }
}

void add_leave(const char* cap) {
    const char* s = tigetstr(cap);
    if (have_cap(s)) add_leave_text(s);
}

// Prepares what a fatal signal writes: bracketed paste off, normal
// attributes, visible cursor, keypad back to local mode, cursor to the
// bottom line, leave the alternate screen, and a line end.
void prepare_leave() {
    leave_len = 0;
    add_leave_text(PASTE_OFF);
    add_leave("sgr0");
    add_leave("cnorm");
    add_leave("rmkx");
    const char* cup = tigetstr("cup");
    if (have_cap(cup)) {
        const char* s = tiparm(cup, LINES - 1, 0);
        if (s) add_leave_text(s);
    }
    add_leave("rmcup");
    if (leave_len + 2 < sizeof leave_seq) {
        leave_seq[leave_len++] = '\r';
        leave_seq[leave_len++] = '\n';
    }
}

// Gives the terminal back with async-signal-safe calls only (for the
// fault handler): the escape sequences prepared at open, the modes found at
// open.
void give_back_in_handler() {
    if (term_state == T_HELD) {
        ssize_t w = write(STDOUT_FILENO, leave_seq, leave_len);
        (void)w;
    }
    if (term_state != T_FREE && have_shell_tios) tcsetattr(STDIN_FILENO, TCSANOW, &shell_tios);
    term_state = T_FREE;
}

// Fault: there is no way back to the editor's loop.  The editor's rescue
// writes a buffer with unsaved changes to its recovery file, the terminal is
// given back, the rescue's line goes to standard error, and the disposition
// the program had before the terminal was taken (the default action, or a
// handler such as a sanitizer's report) is put back and the signal raised
// again.  The handler stays installed and the signal unblocked while it runs
// (SA_NODEFER), so that a second fault inside the rescue comes here again:
// that one only restores the terminal and dies.
void on_fault(int sig) {
    int saved = errno;
    const char* line = nullptr;
    if (++fault_depth == 1 && fault_rescue) line = fault_rescue(sig);
    give_back_in_handler();
    if (line) {
        size_t len = std::strlen(line);
        while (len > 0) {
            ssize_t w = write(STDERR_FILENO, line, len);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            line += w;
            len -= static_cast<size_t>(w);
        }
    }
    bool restored = false;
    for (int i = 0; i < n_fatal; ++i) {
        if (fatal_signals[i].sig == sig && saved_fatal[i].sa_handler != SIG_IGN) {
            sigaction(sig, &saved_fatal[i], nullptr);
            restored = true;
        }
    }
    if (!restored) signal(sig, SIG_DFL);
    errno = saved;
    raise(sig);
}

// A fault with its address: one the editor can mend (a write to, or a lost
// page of, its mapped file buffer) is retried; every other fault goes to
// on_fault.
void on_fault_at(int sig, siginfo_t* info, void*) {
    if ((sig == SIGSEGV || sig == SIGBUS) && fault_mend && info && fault_mend(sig, info->si_addr)) return;
    on_fault(sig);
}

void on_intr(int) { intr_flag = 1; }

// The ending signals: the key wait sees the flag and the editor saves what
// it must before it leaves.  Later ones change nothing: a closed terminal
// often brings two hangups at once (from the kernel and from the emulator),
// and the save must not be cut short by the second.
void on_end(int sig) {
    if (end_sig == 0) end_sig = sig;
}

// The signals a blocking wait lets through only inside ppoll: the interrupt
// key and the ending signals.
void wait_signals(sigset_t* set) {
    sigemptyset(set);
    sigaddset(set, SIGINT);
    for (const FatalSignal& f : fatal_signals)
        if (f.kind == S_END) sigaddset(set, f.sig);
}

// The ending signals to on_end, the faults to on_fault, SIGPIPE and SIGXFSZ
// ignored, except those the program was started with ignored (nohup and the
// like), which stay so.
void install_fatal_signals() {
    for (int i = 0; i < n_fatal; ++i) {
        if (saved_fatal[i].sa_handler == SIG_IGN) continue;
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sigemptyset(&sa.sa_mask);
        switch (fatal_signals[i].kind) {
        case S_END:
            sa.sa_handler = on_end;
            sa.sa_flags = 0;            // no SA_RESTART: a blocking wait sees EINTR
            break;
        case S_FAULT:
            sa.sa_sigaction = on_fault_at;
            sa.sa_flags = SA_NODEFER | SA_SIGINFO;
            break;
        case S_IGNORE:
            sa.sa_handler = SIG_IGN;
            break;
        }
        sigaction(fatal_signals[i].sig, &sa, nullptr);
    }
}

void install_signals() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_intr;
    sa.sa_flags = 0;              // no SA_RESTART: a blocking wait sees EINTR
    sigaction(SIGINT, &sa, nullptr);
    install_fatal_signals();
    signals_installed = true;
}

// Waits until standard input is readable (or reports an error or a hangup,
// which the following read tells), for at most timeout_ms (negative: no
// limit).  SIGINT and the ending signals are let through only inside ppoll,
// so that one arriving at any moment ends the wait.  1 readable, 0 the time
// ran out, -1 a signal arrived (the caller looks at the flags).
int wait_input(int timeout_ms) {
    sigset_t block, old;
    wait_signals(&block);
    sigprocmask(SIG_BLOCK, &block, &old);
    int r;
    if (intr_flag || end_sig) {
        r = -1;
    } else {
        struct pollfd p;
        p.fd = STDIN_FILENO;
        p.events = POLLIN;
        p.revents = 0;
        struct timespec ts;
        ts.tv_sec = timeout_ms / 1000;
        ts.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000L;
        int n = ppoll(&p, 1, timeout_ms < 0 ? nullptr : &ts, &old);
        if (n > 0)
            r = 1;
        else if (n == 0)
            r = 0;
        else
            r = errno == EINTR ? -1 : 1;   // another failure: the read will tell
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return r;
}

// The terminal (or standard input) is gone: from now on the key wait
// reports the end, as for a hangup.
void input_gone() {
    if (end_sig == 0) end_sig = SIGHUP;
}

// Batch use: the next key from standard input, a byte as its own key word
// (0 as the Ctrl-@ key word, as on a terminal); CON_EOF at the end of the
// input (or after a read error), CON_HANGUP after an ending signal.
int batch_key() {
    for (;;) {
        if (end_sig) return CON_HANGUP;
        if (batch_pos < batch_len) {
            int c = batch_buf[batch_pos++];
            return c == 0 ? 0x0300 : c;
        }
        if (batch_eof) return CON_EOF;
        if (wait_input(-1) <= 0) continue;
        ssize_t n = read(STDIN_FILENO, batch_buf, sizeof batch_buf);
        if (n > 0) {
            batch_len = static_cast<size_t>(n);
            batch_pos = 0;
        } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        } else {
            batch_eof = true;
        }
    }
}

// Records the dispositions found before ncurses installs its own handlers,
// so that closing can put back exactly what the program started with.
void save_signals() {
    sigaction(SIGINT, nullptr, &saved_int);
    for (int i = 0; i < n_fatal; ++i) sigaction(fatal_signals[i].sig, nullptr, &saved_fatal[i]);
    for (int i = 0; i < n_ncurses; ++i) sigaction(ncurses_signals[i], nullptr, &saved_ncurses[i]);
}

// Puts back the dispositions found at open, except for the ending signals,
// which stay recorded only, and SIGPIPE and SIGXFSZ, which stay ignored: the
// program ends once the terminal is given back, and neither a second hangup
// nor a closed pipe under its last lines (where the recovery file went, the
// version line) may turn its exit status into a death by a signal.
void restore_signals() {
    if (!signals_installed) return;
    sigaction(SIGINT, &saved_int, nullptr);
    for (int i = 0; i < n_fatal; ++i)
        if (fatal_signals[i].kind == S_FAULT) sigaction(fatal_signals[i].sig, &saved_fatal[i], nullptr);
    for (int i = 0; i < n_ncurses; ++i) sigaction(ncurses_signals[i], &saved_ncurses[i], nullptr);
    signals_installed = false;
}

// Writes n bytes straight to the terminal (standard output), past
// ncurses and stdio, whose buffers are empty between two updates.
void send_raw(const char* p, size_t n) {
    std::fflush(stdout);
    while (n > 0) {
        ssize_t w = write(STDOUT_FILENO, p, n);
        if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

void send_raw(const char* s) { send_raw(s, std::strlen(s)); }

// The errno of a failed write to standard output: EPIPE when its reader
// went away (a pipe to a program that ended; SIGPIPE is ignored), ENOSPC
// when its disk is full; 0 while none failed.
int stdout_failed = 0;

void write_all(int fd, const std::string& s) {
    std::FILE* f = fd == 2 ? stderr : stdout;
    errno = 0;
    const bool whole = std::fwrite(s.data(), 1, s.size(), f) == s.size();
    if ((std::fflush(f) != 0 || !whole) && fd != 2 && stdout_failed == 0) stdout_failed = errno ? errno : EIO;
}

void flush_held_output() {
    for (auto& e : held_output) write_all(e.first, e.second);
    held_output.clear();
}

void queue_output(int fd, const char* text) {
    if (text == nullptr || *text == 0) return;
    if (term_state == T_HELD) {
        if (!held_output.empty() && held_output.back().first == fd)
            held_output.back().second += text;
        else
            held_output.emplace_back(fd, text);
    } else {
        write_all(fd, text);
    }
}

void close_at_exit() { backend_close(); }

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

// PC colour number (low three bits) onto the curses colour of the same hue.
constexpr short pc_to_curses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Rough brightness of the PC colours, to choose between normal, bold and
// reverse video on a terminal without colours.
constexpr int pc_brightness[16] = {0, 1, 4, 5, 2, 3, 4, 7, 3, 5, 8, 9, 6, 7, 10, 11};

// The nearest of normal, bold and reverse video for a colour pair.
chtype mono_attr(int fg, int bg) {
    if (pc_brightness[bg] > pc_brightness[fg]) return A_REVERSE;
    return fg >= 8 ? A_BOLD : A_NORMAL;
}

short curses_colour(int pc) {
    short c = pc_to_curses[pc & 7];
    if (pc >= 8 && COLORS >= 16) c = static_cast<short>(c + 8);
    return c;
}

// The terminal attribute for a cell's PC colours.  The default look, light
// grey on black, is the terminal's own colours; white on black is bold; black
// on light grey is reverse video.  Other pairs get a colour pair (bold for a
// bright foreground; black as a background is the terminal's own), or the
// nearest plain attribute.
chtype cell_attr(int fg, int bg) {
    fg &= 15;
    bg &= 15;
    if (fg == 7 && bg == 0) return A_NORMAL;
    if (fg == 15 && bg == 0) return A_BOLD;
    if (fg == 0 && bg == 7) return A_REVERSE;
    if (!colours) return mono_attr(fg, bg);
    short& p = pair_of[fg * 16 + bg];
    if (p == 0) {
        p = -1;
        const short back = bg == 0 && default_bg ? -1 : curses_colour(bg);
        if (next_pair < COLOR_PAIRS && init_pair(next_pair, curses_colour(fg), back) == OK)
            p = next_pair++;
    }
    if (p < 0) return mono_attr(fg, bg);
    return static_cast<chtype>(COLOR_PAIR(p)) | (fg >= 8 ? A_BOLD : A_NORMAL);
}

// The terminal attributes for a cell's STYLE_ flags.
chtype style_attr(uint8_t style) {
    chtype a = A_NORMAL;
    if (style & STYLE_BOLD) a |= A_BOLD;
    if (style & STYLE_DIM) a |= A_DIM;
    if (style & STYLE_UNDERLINE) a |= A_UNDERLINE;
    return a;
}

// What a cell's character shows: printable ASCII as itself, the blank glyphs
// of the PC set (0 and the raw byte 255) as blanks, other control and raw
// bytes as '?'.  A code point past ASCII is itself on a UTF-8 terminal when
// the terminal draws it in the cells the console gave it (`cells`: 1, or 2
// for a wide character whose right half follows), else '?'.  Control codes
// are never sent to the terminal as they are.
wchar_t cell_char(char32_t c, int cells) {
    if (c >= 32 && c < 127) return static_cast<wchar_t>(c);
    if (c == 0 || c == CELL_RAW + 255) return L' ';
    if (c < 0x80 || cell_raw(c) || !unicode) return L'?';
    const int w = cp_width(c);
    if (w == 0 || w != cells || wcwidth(static_cast<wchar_t>(c)) != w) return L'?';
    return static_cast<wchar_t>(c);
}

// ---------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------

// The word for a function key that has no PC counterpart.
constexpr int K_OTHER = 0xFF00;

// Key codes of our own for the application-keypad keys defined below:
// KP_BASE + the character the key stands for.  Above ncurses' codes for
// its own and the extended keys, below the 16 bits its key tables hold.
constexpr int KP_BASE = 0x7000;

// Terminal descriptions such as tmux and screen switch the keypad to
// application mode (with keypad) without naming the sequences its keys then
// send.  Those keys are defined here as the characters they stand for, so
// that the keypad's Enter is Return and a digit a digit, instead of Escape,
// 'O' and a letter.  Sequences the description does name keep its meaning.
void define_keypad() {
    static const char finals[] = "jklmnopqrstuvwxyMX";
    static const char chars[] = "*+,-./0123456789\r=";
    for (int i = 0; finals[i]; ++i) {
        char seq[4] = {'\033', 'O', finals[i], 0};
        if (key_defined(seq) == 0) define_key(seq, KP_BASE + static_cast<unsigned char>(chars[i]));
    }
}

// Key code of our own for a key the terminal description does not name
// and that has no use here (a modified arrow, a modified function key).
constexpr int KP_OTHER = KP_BASE + 0x100;

// The sequences that terminals of the xterm, vt220, linux console and
// screen families send for the cursor, editing and function keys.  A
// description names only its own terminal's choice, but a terminal emulator
// (tmux, screen, a remote session) often sends another family's: a Home key
// sending ESC [ 1 ~ to a program that believes it talks to an xterm would
// otherwise arrive as Escape, '[', '1' and '~'.  Each sequence the
// description leaves free is defined here; the ones it names keep its
// meaning.
void define_fallback_keys() {
    struct Seq {
        const char* seq;
        int code;
    };
    static const Seq fixed[] = {
        {"\033[A", KEY_UP},     {"\033[B", KEY_DOWN},    {"\033[C", KEY_RIGHT},
        {"\033[D", KEY_LEFT},   {"\033OA", KEY_UP},      {"\033OB", KEY_DOWN},
        {"\033OC", KEY_RIGHT},  {"\033OD", KEY_LEFT},    {"\033[H", KEY_HOME},
        {"\033OH", KEY_HOME},   {"\033[1~", KEY_HOME},   {"\033[7~", KEY_HOME},
        {"\033[F", KEY_END},    {"\033OF", KEY_END},     {"\033[4~", KEY_END},
        {"\033[8~", KEY_END},   {"\033[5~", KEY_PPAGE},  {"\033[6~", KEY_NPAGE},
        {"\033[2~", KEY_IC},    {"\033[3~", KEY_DC},     {"\033[Z", KEY_BTAB},
        {"\033[E", KEY_B2},     {"\033OE", KEY_B2},      {"\033[G", KEY_B2},
        {"\033OP", KEY_F(1)},   {"\033OQ", KEY_F(2)},    {"\033OR", KEY_F(3)},
        {"\033OS", KEY_F(4)},   {"\033[11~", KEY_F(1)},  {"\033[12~", KEY_F(2)},
        {"\033[13~", KEY_F(3)}, {"\033[14~", KEY_F(4)},  {"\033[15~", KEY_F(5)},
        {"\033[17~", KEY_F(6)}, {"\033[18~", KEY_F(7)},  {"\033[19~", KEY_F(8)},
        {"\033[20~", KEY_F(9)}, {"\033[21~", KEY_F(10)}, {"\033[23~", KEY_F(11)},
        {"\033[24~", KEY_F(12)}, {"\033[[A", KEY_F(1)},  {"\033[[B", KEY_F(2)},
        {"\033[[C", KEY_F(3)},  {"\033[[D", KEY_F(4)},   {"\033[[E", KEY_F(5)},
    };
    for (const Seq& k : fixed)
        if (key_defined(k.seq) == 0) define_key(k.seq, k.code);

    // The same keys with Shift, Alt or Control (modifier 2 to 8).
    static const char letters[] = "ABCDHFPQRS";
    static const int numbers[] = {2, 3, 5, 6, 15, 17, 18, 19, 20, 21, 23, 24};
    char seq[16];
    for (char m = '2'; m <= '8'; ++m) {
        for (const char* l = letters; *l; ++l) {
            std::snprintf(seq, sizeof seq, "\033[1;%c%c", m, *l);
            if (key_defined(seq) == 0) define_key(seq, KP_OTHER);
        }
        for (int n : numbers) {
            std::snprintf(seq, sizeof seq, "\033[%d;%c~", n, m);
            if (key_defined(seq) == 0) define_key(seq, KP_OTHER);
        }
    }
}

// Key codes of our own for the markers of a bracketed paste.
constexpr int KP_PASTE_BEGIN = KP_BASE + 0x101;
constexpr int KP_PASTE_END = KP_BASE + 0x102;
// The codes the markers arrive as: ours, or the ones the terminal
// description gives them when it names them.
int paste_codes[4] = {KP_PASTE_BEGIN, KP_PASTE_END, KP_PASTE_BEGIN, KP_PASTE_END};

// The markers of a bracketed paste as keys, to be swallowed by backend_key.
void define_paste_keys() {
    static const char* const seqs[] = {"\033[200~", "\033[201~"};
    for (int i = 0; i < 2; ++i) {
        const int known = key_defined(seqs[i]);
        if (known == 0)
            define_key(seqs[i], i == 0 ? KP_PASTE_BEGIN : KP_PASTE_END);
        else if (known > 0)
            paste_codes[2 + i] = known;
    }
}

bool paste_marker(int c) {
    for (int k : paste_codes)
        if (c == k) return true;
    return false;
}

// A curses key code onto the PC key word.
int decode(int c) {
    if (c == KP_OTHER) return K_OTHER;
    if (c >= 0 && c < 256) {
        if (c == 127) return 8;     // the Backspace key on most terminals
        if (c == 0) return 0x0300;  // Ctrl-@: no character code, as on the PC
        return c;
    }
    if (c >= KP_BASE && c < KP_BASE + 256) return c - KP_BASE;
    switch (c) {
    case KEY_UP: return 0x4800;
    case KEY_DOWN: return 0x5000;
    case KEY_LEFT: return 0x4B00;
    case KEY_RIGHT: return 0x4D00;
    case KEY_HOME: case KEY_A1: case KEY_FIND: return 0x4700;
    case KEY_END: case KEY_C1: case KEY_SELECT: return 0x4F00;
    case KEY_PPAGE: case KEY_A3: return 0x4900;
    case KEY_NPAGE: case KEY_C3: return 0x5100;
    case KEY_B2: return 0x4C00;
    case KEY_IC: return 0x5200;
    case KEY_DC: return 0x5300;
    case KEY_BACKSPACE: return 8;
    case KEY_ENTER: return 13;
    case KEY_BTAB: return 0x0F00;
    default: break;
    }
    if (c >= KEY_F(1) && c <= KEY_F(10)) return (0x3B + (c - KEY_F(1))) << 8;
    if (c == KEY_F(11)) return 0x8500;
    if (c == KEY_F(12)) return 0x8600;
    if (c >= KEY_F(13) && c <= KEY_F(22)) return (0x54 + (c - KEY_F(13))) << 8; // shifted F1..F10
    if (c == KEY_F(23)) return 0x8700;
    if (c == KEY_F(24)) return 0x8800;
    return K_OTHER;
}

} // namespace

// ---------------------------------------------------------------------------
// The backend operations
// ---------------------------------------------------------------------------

// The terminal's size without touching the screen.  Standard input that is
// not a terminal means batch use: an 80 x 25 console that is never shown.
// Otherwise refuses (a one-line message, 1) when standard output is not a
// terminal or the terminal type is unknown or cannot position the cursor.
// While the screen is held: the size ncurses found at the last change.
int backend_size(int* ncols, int* nlines) {
    if (term_state != T_FREE && !batch) {
        *ncols = COLS;
        *nlines = LINES;
        return 0;
    }
    if (batch || !isatty(STDIN_FILENO)) {
        batch = true;
        *ncols = 80;
        *nlines = 25;
        return 0;
    }
    if (!isatty(STDOUT_FILENO)) {
        say("standard output is not a terminal");
        return 1;
    }
    const char* tname = std::getenv("TERM");
    if (tname == nullptr || *tname == 0) {
        say("TERM is not set");
        return 1;
    }
    int err = 0;
    TERMINAL* saved = cur_term;
    if (setupterm(tname, STDOUT_FILENO, &err) != OK) {
        char m[300];
        std::snprintf(m, sizeof m, "unknown terminal type '%s'", tname);
        say(m);
        return 1;
    }
    int ti_cols = tigetnum("cols"), ti_lines = tigetnum("lines");
    bool can_move = have_cap(tigetstr("cup"));
    TERMINAL* mine = set_curterm(saved);
    if (mine) del_curterm(mine);
    if (!can_move) {
        char m[300];
        std::snprintf(m, sizeof m, "terminal type '%s' cannot position the cursor", tname);
        say(m);
        return 1;
    }

    int c = 0, l = 0;
    struct winsize ws;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 || ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) == 0) {
        c = ws.ws_col;
        l = ws.ws_row;
    }
    if (c <= 0) c = ti_cols;
    if (l <= 0) l = ti_lines;
    // As ncurses does, positive LINES and COLUMNS in the environment win.
    if (const char* e = std::getenv("COLUMNS")) {
        int v = std::atoi(e);
        if (v > 0) c = v;
    }
    if (const char* e = std::getenv("LINES")) {
        int v = std::atoi(e);
        if (v > 0) l = v;
    }
    if (c <= 0 || l <= 0) {
        say("cannot determine the terminal's size");
        return 1;
    }
    *ncols = c;
    *nlines = l;
    return 0;
}

bool backend_batch() { return batch; }

int backend_end_signal() { return end_sig ? static_cast<int>(end_sig) : SIGHUP; }

void backend_on_fault(FaultRescue rescue) { fault_rescue = rescue; }

void backend_on_mend(FaultMend mend) { fault_mend = mend; }

// Takes the terminal for the full screen.  In batch use there is no screen:
// the fatal signals are handled all the same, so that unsaved changes are
// kept (the interrupt key has its default action).
int backend_open() {
    if (term_state != T_FREE) return 0;
    if (batch || !isatty(STDIN_FILENO)) {
        batch = true;
        if (!signals_installed) {
            save_signals();
            install_fatal_signals();
            signals_installed = true;
        }
        return 0;
    }
    if (!isatty(STDOUT_FILENO)) {
        say("not a terminal");
        return 1;
    }
    have_shell_tios = tcgetattr(STDIN_FILENO, &shell_tios) == 0;
    // The character type only: numbers, messages and collation stay "C".
    if (!locale_taken) {
        locale_taken = true;
        const char* l = std::setlocale(LC_CTYPE, "");
        const char* set = l ? nl_langinfo(CODESET) : "";
        unicode = set && std::strcmp(set, "UTF-8") == 0;
    }
    save_signals();
    std::fflush(stdout);
    std::fflush(stderr);
    scr = newterm(nullptr, stdout, stdin);
    if (scr == nullptr) {
        say("cannot initialise the terminal");
        return 1;
    }
    set_term(scr);
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    define_keypad();
    define_fallback_keys();
    define_paste_keys();
    nodelay(stdscr, TRUE);         // backend_key waits itself, interruptibly
    set_escdelay(25);
    std::memset(pair_of, 0, sizeof pair_of);
    next_pair = 1;
    colours = false;
    default_bg = false;
    if (has_colors() && start_color() == OK) {
        colours = true;
        // pair 0: the terminal's own colours, where it can; then the PC
        // background 0 (black) is the terminal's own background in every
        // pair, as it is for the default look.
        default_bg = use_default_colors() == OK;
    }

    // The control characters the editor wants as keys.  ISIG stays on for
    // Ctrl-C; NOFLSH keeps the output the terminal has not yet shown when it
    // is pressed, so the screen stays what ncurses believes it is.
    struct termios t;
    if (tcgetattr(STDIN_FILENO, &t) == 0) {
        t.c_cc[VSUSP] = _POSIX_VDISABLE;
        t.c_cc[VQUIT] = _POSIX_VDISABLE;
#ifdef VLNEXT
        t.c_cc[VLNEXT] = _POSIX_VDISABLE;
#endif
#ifdef VDISCARD
        t.c_cc[VDISCARD] = _POSIX_VDISABLE;
#endif
#ifdef VDSUSP
        t.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
        t.c_iflag &= ~static_cast<tcflag_t>(IXON);
        t.c_lflag |= ISIG | NOFLSH;
        tcsetattr(STDIN_FILENO, TCSANOW, &t);
    }
    tcgetattr(STDIN_FILENO, &prog_tios);
    def_prog_mode();

    prepare_leave();
    intr_flag = 0;
    install_signals();
    if (!atexit_done) {
        std::atexit(close_at_exit);
        atexit_done = true;
    }
    term_state = T_HELD;
    clearok(curscr, TRUE);
    send_raw(PASTE_ON);
    return 0;
}

// Gives the terminal back: the normal screen, the modes found at open, the
// signal dispositions found at open (as restore_signals says), then what was
// queued for the standard streams.  Safe to call when not open and more than once.
void backend_close() {
    if (term_state == T_HELD) {
        endwin();
        send_raw(PASTE_OFF);
    }
    if (term_state != T_FREE) {
        if (have_shell_tios) tcsetattr(STDIN_FILENO, TCSADRAIN, &shell_tios);
        term_state = T_FREE;
        restore_signals();
        if (scr) {
            delscreen(scr);
            scr = nullptr;
        }
    }
    if (batch) restore_signals();
    flush_held_output();
}

// Copies the changed rows of the grid to the terminal and places the cursor.
// A wide character goes to the terminal once, for both its cells (the
// right half is skipped); one the terminal would not draw two cells wide
// is "??".
void backend_present() {
    if (term_state != T_HELD) return;
    int rows = con_lines() < LINES ? con_lines() : LINES;
    int cols = con_cols() < COLS ? con_cols() : COLS;
    std::vector<cchar_t> line(static_cast<size_t>(cols) + 1);
    for (int r = 0; r < rows; ++r) {
        if (!con_row_dirty(r)) continue;
        int n = 0;
        bool wide_before = false;  // the last character drawn covers this cell too
        bool wide_failed = false;  // the cell before is a wide character drawn as '?'
        for (int c = 0; c < cols; ++c) {
            const Cell& cell = con_cell(c, r);
            wchar_t wch[2] = {L' ', 0};
            if (cell.ch == CELL_TAIL) {
                if (wide_before) {
                    wide_before = false;
                    continue;
                }
                if (wide_failed) wch[0] = L'?';  // "??" for a character of two cells
                wide_failed = false;
            } else {
                const bool pair = c + 1 < cols && con_cell(c + 1, r).ch == CELL_TAIL;
                wch[0] = cell_char(cell.ch, pair ? 2 : 1);
                wide_before = pair && wch[0] != L'?';
                wide_failed = pair && wch[0] == L'?';
            }
            const chtype a = cell_attr(cell.fg, cell.bg) | style_attr(cell.style);
            setcchar(&line[static_cast<size_t>(n++)], wch, a & ~A_COLOR,
                     static_cast<short>(PAIR_NUMBER(a)), nullptr);
        }
        mvwadd_wchnstr(stdscr, r, 0, line.data(), n);
    }
    con_clean();
    int cr = con_cursor_row(), cc = con_cursor_col();
    if (cr >= LINES) cr = LINES - 1;
    if (cc >= COLS) cc = COLS - 1;
    wmove(stdscr, cr, cc);
    wrefresh(stdscr);
}

// Waits for a key and returns its PC key word, or CON_INTR after Ctrl-C,
// CON_RESIZE when the terminal changed size, CON_HANGUP after an ending
// signal (SIGHUP, SIGTERM, SIGQUIT, ...) or when the terminal has gone away
// (and from then on).  The grid is shown first.
//
// The wait is poll on standard input with SIGINT and the ending signals
// unblocked only inside ppoll, so that one arriving at any moment ends the
// wait; ncurses reads in non-blocking mode and still assembles escape
// sequences within its 25 ms escape delay.
int backend_key() {
    if (batch) return batch_key();
    if (term_state != T_HELD) {
        int k = backend_plain_key();
        return end_sig ? CON_HANGUP : k;
    }
    backend_present();
    for (;;) {
        if (end_sig) return CON_HANGUP;
        if (intr_flag) {
            intr_flag = 0;
            return CON_INTR;
        }
        int c = wgetch(stdscr);
        if (c == KEY_RESIZE) {
            clearok(curscr, TRUE);
            return CON_RESIZE;
        }
        if (paste_marker(c)) continue;  // the text between them is the keys
        if (c != ERR) {
            int result = decode(c);
            // ^L is how a terminal user asks for the screen to be redrawn
            // (after another program wrote over it): whatever the editor
            // makes of the key, the next present repaints every cell.
            if (result == 12) clearok(curscr, TRUE);
            return result;
        }
        if (wait_input(-1) <= 0) continue;
        // Readable, or hung up.  A terminal that has gone away stays
        // "readable" while every read fails: ask poll once more without
        // waiting, and when it reports the hangup with nothing to read after
        // ncurses found nothing, the terminal is gone.
        struct pollfd p;
        p.fd = STDIN_FILENO;
        p.events = POLLIN;
        p.revents = 0;
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            int d = (p.revents & POLLIN) ? wgetch(stdscr) : ERR;
            if (d == ERR) {
                input_gone();
                continue;
            }
            if (d == KEY_RESIZE) return CON_RESIZE;
            if (paste_marker(d)) continue;
            return decode(d);
        }
    }
}

// Whether backend_key would return at once: an ending signal or the
// interrupt key arrived, or a key is there to read.  Held, ncurses is asked
// without waiting (it may hold bytes already read, the rest of a sequence)
// and what it gives is put back for backend_key; in batch use, bytes read
// ahead or a readable standard input (also its end) count.
bool backend_key_waiting() {
    if (end_sig || intr_flag) return true;
    if (batch) {
        if (batch_pos < batch_len || batch_eof) return true;
        struct pollfd p;
        p.fd = STDIN_FILENO;
        p.events = POLLIN;
        p.revents = 0;
        return poll(&p, 1, 0) > 0;
    }
    if (term_state != T_HELD) return false;
    const int c = wgetch(stdscr);
    if (c == ERR) return false;
    ungetch(c);
    return true;
}

// Rings the terminal's bell (or writes the bell character when the screen
// is not held).
bool backend_colours() { return colours; }

bool backend_unicode() { return unicode; }

void backend_bell() {
    if (batch) return;  // nobody watches; standard error holds the messages
    if (term_state == T_HELD)
        beep();
    else
        queue_output(2, "\a");
}

// Sends a sequence the terminal acts on without drawing (OSC 52 puts its
// text on the clipboard) straight to it between two screen updates, then
// lets ncurses bring the screen up to date: a terminal that does not know
// the sequence passes over it, the grid stays as ncurses believes it is.
bool backend_clipboard(const std::string& osc) {
    if (batch || term_state != T_HELD) return false;
    send_raw(osc.data(), osc.size());
    wrefresh(stdscr);
    return true;
}

void backend_stdout(const char* text) { queue_output(1, text); }
int backend_stdout_failed() { return stdout_failed; }
void backend_stderr(const char* text) { queue_output(2, text); }

// Hands the terminal to another program: the normal screen in the modes
// found at open.  What was queued for the standard streams is written now.
void backend_suspend() {
    if (term_state != T_HELD) return;
    def_prog_mode();
    endwin();
    send_raw(PASTE_OFF);
    if (have_shell_tios) tcsetattr(STDIN_FILENO, TCSADRAIN, &shell_tios);
    term_state = T_SUSPENDED;
    flush_held_output();
}

// Takes the terminal back after backend_suspend.  The whole screen is
// redrawn at the next present; an interrupt pressed meanwhile belonged to
// the other program and is forgotten.
void backend_resume() {
    if (term_state != T_SUSPENDED) return;
    std::fflush(stdout);
    std::fflush(stderr);
    reset_prog_mode();
    tcsetattr(STDIN_FILENO, TCSADRAIN, &prog_tios);
    term_state = T_HELD;
    send_raw(PASTE_ON);
    clearok(curscr, TRUE);
    wrefresh(stdscr);
    intr_flag = 0;
}

// Stops the program as the terminal's suspend key would (the editor turns
// that key off and reads ^Z as a key, so it asks for this itself): the
// terminal is handed over as for a shell command, SIGTSTP goes to the whole
// process group with its default action for the moment (a make or a script
// that started the editor stops with it, and the shell sees the job
// stopped), and once SIGCONT has continued the program the terminal is taken
// back and the whole screen redrawn.  A program started with SIGTSTP ignored
// was not meant to be stopped: 1, nothing done.  A process group that no
// shell controls (orphaned) is not stopped by the kernel; then the program
// goes on at once, the screen drawn anew.
int backend_stop() {
    if (batch || term_state != T_HELD) return 1;
    for (int i = 0; i < n_ncurses; ++i)
        if (ncurses_signals[i] == SIGTSTP && saved_ncurses[i].sa_handler == SIG_IGN) return 1;
    backend_suspend();
    struct sigaction dfl, held;
    std::memset(&dfl, 0, sizeof dfl);
    sigemptyset(&dfl.sa_mask);
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &dfl, &held);
    sigset_t tstp, old;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, &old);
    kill(0, SIGTSTP);  // a signal to the caller is delivered before kill returns
    sigprocmask(SIG_SETMASK, &old, nullptr);
    sigaction(SIGTSTP, &held, nullptr);
    backend_resume();
    return 0;
}

namespace {

// A byte from the terminal arriving within timeout_ms, or -1.
int byte_within(int timeout_ms) {
    if (wait_input(timeout_ms) != 1) return -1;
    unsigned char ch;
    return read(STDIN_FILENO, &ch, 1) == 1 ? ch : -1;
}

// Reads the rest of the key whose first byte was `first`, so that none of
// it reaches the editor as keys: an escape sequence (ESC [ ... final, ESC O
// x, ESC and one character for an Alt key) or a UTF-8 character, each byte
// arriving within the escape delay.  Keys typed after it are left alone.
void consume_rest(int first) {
    constexpr int DELAY = 25;
    if (first == 27) {
        int b = byte_within(DELAY);
        if (b == '[') {
            b = byte_within(DELAY);
            if (b == '[') b = byte_within(DELAY);    // the linux console's ESC [ [ A
            for (int i = 0; i < 32 && b >= 0x20 && b < 0x40; ++i) b = byte_within(DELAY);
        } else if (b == 'O') {
            byte_within(DELAY);
        }
    } else if (first >= 0xC2 && first <= 0xF4) {
        int more = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : 1;
        for (int i = 0; i < more; ++i) {
            int b = byte_within(DELAY);
            if (b < 0x80 || b > 0xBF) break;
        }
    }
}

} // namespace

// One character from the terminal while it is not held: any key, without
// echo and without waiting for Return.  The whole key is consumed (the rest
// of an arrow's escape sequence, of a UTF-8 character), so that none of it
// reaches the editor as keys; what is typed after it stays for the editor.
// -1 (CON_INTR) for Ctrl-C, for an ending signal, and when the terminal
// has gone away (then the next key wait reports CON_HANGUP).  In batch use,
// the next byte of standard input (-1 at its end).
int backend_plain_key() {
    if (batch) {
        int k = batch_key();
        return k < 0 ? -1 : k;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    struct termios t, saved;
    bool tty = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        t = saved;
        t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        t.c_lflag |= ISIG;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &t);
    }
    int result = -1;
    for (;;) {
        if (intr_flag) {
            intr_flag = 0;
            break;
        }
        if (end_sig) break;
        if (wait_input(-1) <= 0) continue;
        unsigned char ch;
        ssize_t n = read(STDIN_FILENO, &ch, 1);
        if (n == 1) {
            result = ch;
            break;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        input_gone();  // end of input or a failed read: the terminal is gone
        break;
    }
    if (result >= 0) consume_rest(result);
    if (tty) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return result;
}

bool backend_interrupt_pending() { return intr_flag != 0; }
bool backend_end_pending() { return end_sig != 0; }
void backend_clear_interrupt() { intr_flag = 0; }

} // namespace mox
