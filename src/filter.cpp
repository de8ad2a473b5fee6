// filter.cpp - FILTER: bytes of the buffer through commands of the shell.
//
// Three commands hand a range of the buffer to a command or take a
// command's output (COMM parses them and makes the change):
//   :[range]w !cmd   the range goes to the command's standard input; what it
//                    prints is listed (in batch use it is the editor's own
//                    standard output);
//   :r !cmd          what it prints is read in after the last byte;
//   :[range]!cmd     the range goes in, and what it prints takes its place.
// This unit runs the command and moves the bytes: `filter_run` starts
// `SHELL -c cmd` with a pipe to its standard input and one from its
// standard output (and one from its standard error, to show it afterwards,
// where nobody would see it otherwise), and a poll loop writes the range
// straight from the buffer (no copy of it is made; a mapped buffer's lost
// pages are read as zeros, and counted) while it reads the output into a
// growing block under the memory guard.  A command that stops reading
// ends the sending: the write fails with EPIPE (SIGPIPE is ignored
// meanwhile), and that is no error.  Whatever the command does, the buffer
// is only read here: the change is the caller's, through the door, once
// the command has succeeded and its output was read whole.
//
// The terminal is lent to the command as the shell escape lends it (the
// backend's suspend and resume): the normal screen, the modes found at
// start-up.  The command runs in a process group of its own.  Where the
// editor's group holds the terminal's foreground, the command's group
// holds it while it runs, so that a program that reads the terminal (sudo
// asking for a password) may; the interrupt key then reaches the group from
// the terminal itself, and a command whose shell the key ended is an
// interrupt.  An interrupt the editor is told of (the interrupt key routed
// to it) sends SIGINT to the group.  Either way the editor waits for the
// group FILTER_GRACE_MS, then kills what is left of it with SIGKILL, and
// reaps the shell: no command the editor started is left running.  An
// ending signal (the terminal went away) stops the command the same way,
// with SIGHUP; the caller then hangs up.
//
// Also here: the names in a command line (% and # as the current and the
// alternate file name, quoted for the shell) and the rows a listing shows
// a command's output in.
#include "mox.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace mox {

namespace {

constexpr size_t PIPE_PIECE = 65536;  // bytes of one write to the command, one read from it
constexpr int POLL_MS = 100;          // longest wait before the interrupt key is looked at again

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A descriptor closed with its scope (or before, by close()).
struct Fd {
    int fd = -1;
    Fd() = default;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// A pipe whose ends close on exec (the child's copies on its standard
// streams do not).  False with errno.
bool make_pipe(Fd& rd, Fd& wr) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return false;
    rd.fd = p[0];
    wr.fd = p[1];
    return true;
}

void nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The terminal lent to the command for a scope, as the shell escape lends
// it; standard output flushed first, so that nothing the editor wrote
// comes after the command's.
struct TerminalLent {
    TerminalLent() {
        std::fflush(nullptr);
        backend_suspend();
    }
    ~TerminalLent() { backend_resume(); }
    TerminalLent(const TerminalLent&) = delete;
    TerminalLent& operator=(const TerminalLent&) = delete;
};

// SIGPIPE ignored for a scope: a command that stops reading makes the
// write fail with EPIPE instead of ending the editor.
struct PipeSignalIgnored {
    struct sigaction old {};
    PipeSignalIgnored() {
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        sigaction(SIGPIPE, &ign, &old);
    }
    ~PipeSignalIgnored() { sigaction(SIGPIPE, &old, nullptr); }
    PipeSignalIgnored(const PipeSignalIgnored&) = delete;
    PipeSignalIgnored& operator=(const PipeSignalIgnored&) = delete;
};

// The terminal (standard input, output or error) whose foreground the
// editor's process group holds; -1 when there is none.
int foreground_tty() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (::isatty(fd) && ::tcgetpgrp(fd) == ::getpgrp()) return fd;
    return -1;
}

// Gives the terminal's foreground to process group pg.  SIGTTOU is blocked
// meanwhile: a group in the background may then take the foreground back.
// Safe between fork and exec.
void give_foreground(int tty, pid_t pg) {
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    ::tcsetpgrp(tty, pg);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

// fd becomes the child's standard stream `to` (the copy does not close on exec).
void child_stream(int fd, int to) {
    if (fd == to)
        ::fcntl(fd, F_SETFD, 0);
    else
        ::dup2(fd, to);
}

// The child: process group `group` (0: a group of its own, the terminal's
// foreground when tty is one), the pipes as its standard streams, the
// signals the editor ignores or blocks back to their defaults, then the
// shell.  Only calls that are safe after a fork.
[[noreturn]] void exec_child(const char* sh, const char* cmd, pid_t group, int tty, int in, int out, int err) {
    ::setpgid(0, group);
    if (group == 0 && tty >= 0) give_foreground(tty, ::getpid());
    child_stream(in, STDIN_FILENO);
    if (out >= 0) child_stream(out, STDOUT_FILENO);
    if (err >= 0) child_stream(err, STDERR_FILENO);
    for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGXFSZ, SIGCHLD})
        std::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execl(sh, sh, "-c", cmd, static_cast<char*>(nullptr));
    ::_exit(127);
}

// ---------------------------------------------------------------------------
// The interrupt watch
// ---------------------------------------------------------------------------
//
// While the command's group holds the terminal's foreground, the interrupt
// key sends SIGINT to that group and not to the editor.  A small process
// forked from the editor leads the group and tells the editor of each
// SIGINT (and SIGQUIT) with a byte on a pipe, so that the editor can give
// the command its grace and then kill what is left.  It ignores the stop
// keys, and ends when the editor closes its end of a second pipe (or with
// the group's SIGKILL).  It is forked before the pipes of the command
// exist: it holds none of them.

volatile sig_atomic_t watch_fd = -1;  // the watch's end of its pipe to the editor

void on_watched_signal(int) {
    const char b = 'i';
    if (::write(watch_fd, &b, 1) < 0) {
    }
}

// The watch process, after the fork: its own group, the terminal's
// foreground, then a wait for the end of `life`.
[[noreturn]] void run_watch(int tty, int tell, int life) {
    watch_fd = tell;
    struct sigaction sa {};
    sa.sa_handler = on_watched_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGQUIT, &sa, nullptr);
    sa.sa_handler = SIG_IGN;
    for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE}) sigaction(sig, &sa, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setpgid(0, 0);
    give_foreground(tty, ::getpid());
    char c;
    while (::read(life, &c, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
}

// The watch of a command that holds the terminal tty: its process id (the
// id of the group the command joins), and the pipes to and from it.
struct Watch {
    pid_t pid = -1;
    Fd told;                  // readable: an interrupt reached the group
    Fd life;                  // closed: the watch ends

    // Starts it; false (no watch) when a pipe or the process cannot be had.
    bool start(int tty) {
        Fd tell, live;
        if (!make_pipe(told, tell) || !make_pipe(live, life)) return false;
        pid = ::fork();
        if (pid == 0) {
            ::close(told.fd);
            ::close(life.fd);
            run_watch(tty, tell.fd, live.fd);
        }
        if (pid < 0) return false;
        ::setpgid(pid, pid);  // the watch does it too: whichever comes first
        give_foreground(tty, pid);
        nonblocking(told.fd);
        return true;
    }
    // Whether it told of an interrupt since the last look.
    bool interrupted() {
        char b[16];
        bool any = false;
        if (told.fd >= 0)
            while (::read(told.fd, b, sizeof b) > 0) any = true;
        return any;
    }
    // Ends it and reaps it.
    void end() {
        if (pid <= 0) return;
        life.close();
        int st;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
    }
    ~Watch() { end(); }
};

// A descriptor that becomes readable when process pid has ended (Linux's
// pidfd); -1 where the system has none (the loop then looks every POLL_MS).
int exit_watch(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    return -1;
#endif
}

// The running command: its shell's id, its group's, and how it is being
// stopped.
struct Child {
    pid_t pid = -1;
    pid_t group = -1;
    bool reaped = false;
    int status = 0;           // waitpid's status once reaped
    int stop_sig = 0;         // the signal that stops it; 0 while it runs on
    int64_t deadline = 0;     // when what is left of its group is killed
    bool killed = false;      // SIGKILL went to the group

    // The group is asked to end with sig (and continued, should it be stopped).
    void stop(int sig) {
        if (stop_sig) return;
        stop_sig = sig;
        ::kill(-group, sig);
        ::kill(-group, SIGCONT);
        deadline = now_ms() + FILTER_GRACE_MS;
    }
    // Reaps the shell when it has ended.
    void look() {
        if (reaped) return;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) reaped = true;
    }
};

// Adds the k bytes at p to the output kept whole; false when the memory
// guard will not let it grow (or the allocator fails).
bool keep_bytes(std::vector<uint8_t>& out, const uint8_t* p, size_t k) {
    if (out.size() + k > out.capacity()) {
        const size_t want = std::max(out.capacity() * 2, std::max(out.size() + k, PIPE_PIECE));
        if (static_cast<int64_t>(want) > MAXPOS || !mem_fits(static_cast<int64_t>(want - out.capacity())))
            return false;
        try {
            out.reserve(want);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    out.insert(out.end(), p, p + k);
    return true;
}

// The next piece of the n bytes from `from` to the command's standard
// input, after `sent` of them; the pipe closes at their end, or when the
// command stopped reading.  EFAULT is a page the mapped buffer's file
// lost: it reads as zeros now, and the piece goes again.
void send_piece(Fd& in, pos_t from, pos_t n, pos_t& sent) {
    const size_t k = static_cast<size_t>(std::min<pos_t>(static_cast<pos_t>(PIPE_PIECE), n - sent));
    const ssize_t w = ::write(in.fd, mem + from + sent, k);
    if (w > 0) {
        sent += w;
    } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
        if (!(errno == EFAULT && buf_touch(mem + from + sent, static_cast<int64_t>(k)))) in.close();
    }
    if (sent >= n) in.close();  // the end of its input
}

// What the command printed, read into piece: a listing keeps the first
// FILTER_LIST_MAX bytes and counts the rest; output kept whole must fit the
// memory guard, else the command gets EPIPE or SIGPIPE at its next write
// and its group is asked to end.
void take_output(Fd& out, int how, FilterResult& r, Child& child, uint8_t* piece) {
    const ssize_t k = ::read(out.fd, piece, PIPE_PIECE);
    if (k == 0 || (k < 0 && errno != EAGAIN && errno != EINTR)) {
        out.close();
    } else if (k > 0 && how == FO_LIST) {
        const size_t room = FILTER_LIST_MAX - std::min(FILTER_LIST_MAX, r.out.size());
        const size_t take = std::min(room, static_cast<size_t>(k));
        r.out.insert(r.out.end(), piece, piece + take);
        r.more += k - static_cast<pos_t>(take);
    } else if (k > 0 && !child.stop_sig && !keep_bytes(r.out, piece, static_cast<size_t>(k))) {
        r.end = FE_NO_ROOM;
        out.close();
        r.out = std::vector<uint8_t>();
        child.stop(SIGTERM);
    }
}

// What the command wrote to its standard error, its first FILTER_ERR_MAX
// bytes kept to be shown.
void take_errors(Fd& err, FilterResult& r, uint8_t* piece) {
    const ssize_t k = ::read(err.fd, piece, PIPE_PIECE);
    if (k == 0 || (k < 0 && errno != EAGAIN && errno != EINTR))
        err.close();
    else if (k > 0 && r.err.size() < FILTER_ERR_MAX)
        r.err.append(reinterpret_cast<char*>(piece), std::min(static_cast<size_t>(k), FILTER_ERR_MAX - r.err.size()));
}

} // namespace

// ---------------------------------------------------------------------------
// Running a command
// ---------------------------------------------------------------------------

// Runs sh -c cmd with the n bytes from `from` as its standard input, its
// output as `how` (a FilterOutput) says, the terminal lent to it meanwhile.
// Nothing is shown, and the buffer is only read.  The loop stops when the
// shell has ended and both outputs are at their end; bytes not yet sent then
// are dropped (the command did not want them).  A command stopped
// (interrupt, hang-up, no room) ends the loop once the shell is reaped and
// the outputs are at their end, or once SIGKILL went to its group after the
// grace.
FilterResult filter_run(const char* sh, const std::string& cmd, pos_t from, pos_t n, int how) {
    FilterResult r;
    const bool keep = how == FO_KEEP;
    const bool errors = keep && !batch_mode();  // standard error kept to be shown
    PipeSignalIgnored no_sigpipe;
    IntrRoute route;
    Child child;
    {
        TerminalLent lent;
        const int tty = foreground_tty();
        Watch watch;
        const bool watched = tty >= 0 && watch.start(tty);
        Fd in_r, in_w, out_r, out_w, err_r, err_w;
        if (!make_pipe(in_r, in_w) || (how != FO_PASS && !make_pipe(out_r, out_w)) ||
            (errors && !make_pipe(err_r, err_w))) {
            r.end = FE_NOT_RUN;
            r.error = errno;
            if (tty >= 0) give_foreground(tty, ::getpgrp());
            return r;
        }
        child.pid = ::fork();
        if (child.pid == 0)
            exec_child(sh, cmd.c_str(), watched ? watch.pid : 0, tty, in_r.fd, out_w.fd,
                       errors ? err_w.fd : how == FO_LIST ? out_w.fd : -1);
        if (child.pid < 0) {
            r.end = FE_NOT_RUN;
            r.error = errno;
            if (tty >= 0) give_foreground(tty, ::getpgrp());
            return r;
        }
        child.group = watched ? watch.pid : child.pid;
        ::setpgid(child.pid, child.group);  // the child does it too: whichever comes first
        if (tty >= 0 && !watched) give_foreground(tty, child.pid);
        in_r.close();
        out_w.close();
        err_w.close();
        if (n <= 0) in_w.close();
        if (in_w.fd >= 0) nonblocking(in_w.fd);
        Fd done;
        done.fd = exit_watch(child.pid);

        buf_watch_zeros(from, n);
        pos_t sent = 0;
        uint8_t piece[PIPE_PIECE];
        for (;;) {
            if (!child.stop_sig) {
                if (intr_requested() || (watched && watch.interrupted())) {
                    r.end = FE_INTERRUPTED;
                    child.stop(SIGINT);
                } else if (backend_end_pending()) {
                    r.end = FE_HANGUP;
                    child.stop(SIGHUP);
                }
            }
            child.look();
            if (child.reaped && !child.stop_sig && WIFSIGNALED(child.status) && WTERMSIG(child.status) == SIGINT) {
                // The terminal's interrupt key reached the command's group.
                r.end = FE_INTERRUPTED;
                child.stop(SIGINT);
            }
            if (child.stop_sig) {
                in_w.close();
                if (!child.killed && now_ms() >= child.deadline) {
                    ::kill(-child.group, SIGKILL);
                    child.killed = true;
                }
            }
            if (child.reaped && ((out_r.fd < 0 && err_r.fd < 0) || child.killed)) break;

            struct pollfd p[5];
            int np = 0;
            const int at_in = in_w.fd >= 0 ? np++ : -1;
            if (at_in >= 0) p[at_in] = {in_w.fd, POLLOUT, 0};
            const int at_out = out_r.fd >= 0 ? np++ : -1;
            if (at_out >= 0) p[at_out] = {out_r.fd, POLLIN, 0};
            const int at_err = err_r.fd >= 0 ? np++ : -1;
            if (at_err >= 0) p[at_err] = {err_r.fd, POLLIN, 0};
            const int at_done = done.fd >= 0 && !child.reaped ? np++ : -1;
            if (at_done >= 0) p[at_done] = {done.fd, POLLIN, 0};
            const int at_watch = watched && !child.stop_sig ? np++ : -1;
            if (at_watch >= 0) p[at_watch] = {watch.told.fd, POLLIN, 0};
            int wait = POLL_MS;
            if (child.stop_sig && !child.killed)
                wait = static_cast<int>(std::clamp<int64_t>(child.deadline - now_ms(), 0, POLL_MS));
            if (::poll(p, static_cast<nfds_t>(np), wait) < 0) continue;  // a signal: the flags first

            if (at_in >= 0 && (p[at_in].revents & (POLLOUT | POLLERR | POLLHUP))) send_piece(in_w, from, n, sent);
            if (at_out >= 0 && (p[at_out].revents & (POLLIN | POLLERR | POLLHUP)))
                take_output(out_r, how, r, child, piece);
            if (at_err >= 0 && (p[at_err].revents & (POLLIN | POLLERR | POLLHUP))) take_errors(err_r, r, piece);
        }
        r.zeros = buf_watched_zeros();
        if (child.stop_sig) ::kill(-child.group, SIGKILL);  // nothing of a stopped group runs on
        if (tty >= 0) give_foreground(tty, ::getpgrp());
        watch.end();
    }
    if (child.stop_sig) {
        r.out.clear();
        return r;
    }
    if (WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) {
        r.end = r.zeros > 0 ? FE_FAILED : FE_DONE;
    } else {
        r.end = FE_FAILED;
        r.status = child.status;
    }
    return r;
}

// True when the command succeeded; else its failure is shown (an interrupt
// ends with interrupted(), a hang-up shows nothing) and false returned.
bool filter_done(const FilterResult& r) {
    char buf[160];
    switch (r.end) {
    case FE_DONE: return true;
    case FE_INTERRUPTED: interrupted();
    case FE_NOT_RUN:
        errno = r.error;
        sysemsg("Cannot run the command");
        return false;
    case FE_NO_ROOM:
        emsg("Out of memory@for the command's output");
        return false;
    case FE_HANGUP: return false;
    default: break;
    }
    if (WIFEXITED(r.status) && WEXITSTATUS(r.status) != 0)
        std::snprintf(buf, sizeof buf, "Exit %d|Command exited with status %d", WEXITSTATUS(r.status),
                      WEXITSTATUS(r.status));
    else if (WIFSIGNALED(r.status))
        std::snprintf(buf, sizeof buf, "Signal %d|Command killed by signal %d", WTERMSIG(r.status),
                      WTERMSIG(r.status));
    else
        std::snprintf(buf, sizeof buf, "Command read %lld bytes as 00@- another program cut the buffer's file",
                      static_cast<long long>(r.zeros));
    emsg(buf);
    return false;
}

// Before a command that may cut the buffer's own file: a mapped buffer's
// pages are made its own, under the memory guard; false after its message.
// A mapped buffer's pieces that are still its file's are copied by a write
// of one byte each (buf_prepare_write), which changes nothing.
bool filter_hold_buffer() {
    if (!buf_mapped() || filesize <= 0) return true;
    if (!guard_change(0, filesize, 0)) return false;
    buf_prepare_write(0, filesize);
    return true;
}

// ---------------------------------------------------------------------------
// The names in a command line
// ---------------------------------------------------------------------------

std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// % and # in cmd become the current and the alternate name (null: none),
// quoted; \% and \# a plain % and #.  0 when done (*named: % was used),
// else the mark whose name is missing (cmd as it was).
// One pass from left to right: a backslash before % or # goes, and the
// mark stays as it is; any other backslash stays.  The names put in are not
// scanned again.
int expand_command(std::string& cmd, const std::string* cur, const std::string* alt, bool* named) {
    std::string out;
    bool used_cur = false;
    for (size_t i = 0; i < cmd.size(); ++i) {
        const char c = cmd[i];
        if (c == '\\' && i + 1 < cmd.size() && (cmd[i + 1] == '%' || cmd[i + 1] == '#')) {
            out += cmd[++i];
        } else if (c == '%' || c == '#') {
            const std::string* with = c == '%' ? cur : alt;
            if (!with) return c;
            out += shell_quote(*with);
            used_cur = used_cur || c == '%';
        } else {
            out += c;
        }
    }
    cmd = out;
    if (named) *named = used_cur;
    return 0;
}

// ---------------------------------------------------------------------------
// The listing of an output
// ---------------------------------------------------------------------------

// The rows a listing shows the n bytes of output at p in, at most width
// cells each; more: a last row tells of the bytes not kept.
// Each line of the output is a row, cut into pieces of width cells; a
// character of UTF-8 the console shows is itself, a tab the blanks to the
// next multiple of 8, another control byte ^X (DEL ^?), any other byte
// \xHH.  A last line without its line feed is a row too.
std::vector<std::string> filter_rows(const uint8_t* p, size_t n, pos_t more, size_t width) {
    std::vector<std::string> rows;
    std::string row;
    size_t cells = 0;
    const size_t w = width > 4 ? width : 4;
    auto add = [&](const std::string& piece, size_t k) {
        if (cells + k > w) {
            rows.push_back(row);
            row.clear();
            cells = 0;
        }
        row += piece;
        cells += k;
    };
    const char* s = reinterpret_cast<const char*>(p);
    for (size_t i = 0; i < n;) {
        const uint8_t b = p[i];
        if (b == '\n') {
            rows.push_back(row);
            row.clear();
            cells = 0;
            ++i;
            continue;
        }
        if (b == '\t') {
            add(std::string(8 - cells % 8, ' '), 8 - cells % 8);
            ++i;
            continue;
        }
        if (b < 0x20 || b == 0x7F) {
            add(std::string{'^', static_cast<char>(b == 0x7F ? '?' : b + '@')}, 2);
            ++i;
            continue;
        }
        char32_t cp;
        const int len = utf8_decode(s + i, n - i, &cp);
        const int cw = len > 0 ? cp_width(cp) : 0;
        if (cw > 0) {
            add(std::string(s + i, static_cast<size_t>(len)), static_cast<size_t>(cw));
            i += static_cast<size_t>(len);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            add(hex, 4);
            ++i;
        }
    }
    if (!row.empty()) rows.push_back(row);
    if (more > 0) rows.push_back("[" + std::to_string(more) + " bytes more]");
    return rows;
}

} // namespace mox
