// main.cpp - the program's entry: the editor runs until it leaves.
//
// A build with AddressSanitizer scans the heap for leaks as the program
// ends, and that scan can hang for ever when the terminal has just gone
// away.  The scan stops the program with ptrace (a SIGSTOP) and waits for
// the stop.  When the terminal's controlling process (the shell) ends, the
// kernel sends SIGHUP and SIGCONT to the terminal's foreground process
// group, which holds the editor; the editor often saw the closed terminal
// first and is already on its way out.  A SIGCONT that arrives while the
// SIGSTOP is pending discards it: the scan then waits for a stop that never
// comes, and the program spins while it waits for the scan.  So such a
// build ends through a child in a process group of its own, which no signal
// to the terminal's groups reaches: the child ends as the program would
// (the scan included), and the program waits for it and leaves with its
// status.  Other builds end here directly.
#include "mox.h"

#if defined(__SANITIZE_ADDRESS__)
#define MOX_LEAK_SCAN_AT_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MOX_LEAK_SCAN_AT_EXIT 1
#endif
#endif

#ifdef MOX_LEAK_SCAN_AT_EXIT
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Ends the program through a child out of the terminal's process groups:
// returns `status` in the child, which then leaves as the program would;
// never returns in the program, which leaves with the child's status (128 +
// the signal when one ended it).  Without a child (fork failed) it returns
// `status` and the program leaves itself.
int end_apart(int status) {
    std::fflush(nullptr);  // what the streams hold is written once, not by both
    const pid_t child = fork();
    if (child != 0 && child != -1) {
        int ws = 0;
        while (waitpid(child, &ws, 0) < 0)
            if (errno != EINTR) _exit(status);  // an ending signal only sets a flag
        _exit(WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws));
    }
    if (child == 0) {
        setpgid(0, 0);
        // Out of the terminal's foreground group: a leak report written to a
        // terminal set to stop background writers (tostop) still goes out.
        signal(SIGTTOU, SIG_IGN);
    }
    return status;
}

} // namespace
#endif

int main(int argc, char** argv) {
    int status = mox::mox_main(argc, argv);
#ifdef MOX_LEAK_SCAN_AT_EXIT
    status = end_apart(status);
#endif
    return status;
}
