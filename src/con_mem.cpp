// con_mem.cpp - the memory backend: scripted keys, counted bells, captured
// output.  Linked into the test programs in place of the terminal backend.
#include "con_mem.h"

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <utility>

#include "console.h"

namespace memcon {
namespace {
std::deque<int> queue_;
int bells_ = 0;
std::string out_, err_, parse_err_;
std::string clipboard_;                  // the sequences sent to the terminal itself
int cols_ = 80, lines_ = 25;
bool opened_ = false;
bool colours_ = true;                    // what backend_colours says
bool unicode_ = true;                    // what backend_unicode says
bool intr_pending_ = false;
int intr_countdown_ = 0;  // polls until a pending interrupt appears
std::deque<std::pair<int, int>> sizes_;  // the sizes of the queued CON_RESIZE keys, in order
std::deque<int> end_sigs_;               // the signals of the queued CON_HANGUP keys, in order
int end_sig_ = 0;                        // the signal of the last CON_HANGUP read
bool end_pending_ = false;               // end_now: a signal arrived in the middle of a command
bool batch_ = false;
int stdout_failed_ = 0;                  // fail_stdout: the errno; what goes to standard output is lost
int stops_ = 0;                          // backend_stop calls that stopped the program
bool stop_ignored_ = false;              // set_stop_ignored: SIGTSTP was ignored at start
std::deque<std::function<void()>> probes_;  // the functions of the queued PROBE keys
int looks_ = 0;                              // backend_key_waiting calls since reset
std::map<int, std::function<void()>> at_looks_; // at_look: the functions by their look
constexpr int PROBE = -100;                  // queue entry: call the next probe
mox::FaultRescue fault_rescue_ = nullptr;    // registered by the editor; kept over reset
mox::FaultMend fault_mend_ = nullptr;        // registered by the editor; kept over reset
struct sigaction before_segv, before_bus;    // the handlers found when it was registered

// SIGSEGV and SIGBUS as the terminal backend takes them: a fault the editor
// mends is retried; any other goes back to the handler found before (a
// sanitizer's report, or the default action), which the access then meets.
void on_mend_fault(int sig, siginfo_t* info, void*) {
    if (fault_mend_ && info && fault_mend_(sig, info->si_addr)) return;
    sigaction(sig, sig == SIGSEGV ? &before_segv : &before_bus, nullptr);
}

const std::map<std::string, int>& names() {
    static const std::map<std::string, int> m = {
        {"Esc", 27},      {"CR", 13},       {"NL", 10},       {"Tab", 9},
        {"BS", 8},        {"Space", 32},    {"lt", '<'},      {"Up", 0x4800},
        {"Down", 0x5000}, {"Left", 0x4B00}, {"Right", 0x4D00}, {"Home", 0x4700},
        {"End", 0x4F00},  {"PgUp", 0x4900}, {"PgDn", 0x5100}, {"BSKey", 0x0E08},
        {"Del", 127},     {"F1", 0x3B00},
    };
    return m;
}
} // namespace

void reset(int cols, int lines) {
    queue_.clear();
    bells_ = 0;
    out_.clear();
    err_.clear();
    stdout_failed_ = 0;
    parse_err_.clear();
    clipboard_.clear();
    cols_ = cols;
    lines_ = lines;
    opened_ = false;
    colours_ = true;
    unicode_ = true;
    intr_pending_ = false;
    intr_countdown_ = 0;
    sizes_.clear();
    end_sigs_.clear();
    end_sig_ = 0;
    end_pending_ = false;
    stops_ = 0;
    stop_ignored_ = false;
    batch_ = false;
    probes_.clear();
    looks_ = 0;
    at_looks_.clear();
}

void key(int code) { queue_.push_back(code); }

void keys(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '<') {
            size_t e = s.find('>', i + 1);
            if (e != std::string::npos) {
                std::string n = s.substr(i + 1, e - i - 1);
                auto it = names().find(n);
                int code = -1000;
                if (it != names().end())
                    code = it->second;
                else if (n.size() == 3 && (n[0] == 'C' || n[0] == 'c') && n[1] == '-')
                    code = (n[2] == 'c' || n[2] == 'C') ? mox::CON_INTR : (std::tolower(n[2]) & 0x1F);
                else if (n.size() == 3 && n[0] == 'x' && std::isxdigit(n[1]) && std::isxdigit(n[2]))
                    code = static_cast<int>(std::strtol(n.c_str() + 1, nullptr, 16));
                else if (n.size() == 5 && n[0] == 'k')
                    code = static_cast<int>(std::strtol(n.c_str() + 1, nullptr, 16));
                if (code != -1000) {
                    queue_.push_back(code);
                    i = e;
                    continue;
                }
                parse_err_ = "unknown key <" + n + ">";
            }
        }
        queue_.push_back(c);
    }
}

size_t pending() { return queue_.size(); }
int bells() { return bells_; }
std::string& out() { return out_; }
std::string& err() { return err_; }
void fail_stdout(int err) { stdout_failed_ = err; }
std::string& clipboard() { return clipboard_; }
int size_cols() { return cols_; }
int size_lines() { return lines_; }
bool opened() { return opened_; }
void set_colours(bool on) { colours_ = on; }
void set_unicode(bool on) { unicode_ = on; }
std::string parse_error() { return parse_err_; }
void raise_interrupt() { intr_pending_ = true; }
void raise_interrupt_after(int polls) { intr_countdown_ = polls; }
void resize(int cols, int lines) {
    sizes_.emplace_back(cols, lines);
    queue_.push_back(mox::CON_RESIZE);
}
void end_now(int sig) {
    end_sigs_.push_front(sig);
    queue_.push_front(mox::CON_HANGUP);
    end_pending_ = true;
}

void hangup(int sig) {
    end_sigs_.push_back(sig);
    queue_.push_back(mox::CON_HANGUP);
}
void set_batch(bool on) { batch_ = on; }
int stops() { return stops_; }
void set_stop_ignored(bool on) { stop_ignored_ = on; }
mox::FaultRescue fault_rescue() { return fault_rescue_; }
void call(std::function<void()> probe) {
    probes_.push_back(std::move(probe));
    queue_.push_back(PROBE);
}
void at_look(int look, std::function<void()> probe) { at_looks_[look] = std::move(probe); }
int key_looks() { return looks_; }
} // namespace memcon

namespace mox {

int backend_size(int* cols, int* lines) {
    *cols = memcon::cols_;
    *lines = memcon::lines_;
    return 0;
}
int backend_open() {
    memcon::opened_ = true;
    return 0;
}
void backend_close() { memcon::opened_ = false; }
void backend_present() {}
int backend_key() {
    while (!memcon::queue_.empty() && memcon::queue_.front() == memcon::PROBE) {
        memcon::queue_.pop_front();
        std::function<void()> f = std::move(memcon::probes_.front());
        memcon::probes_.pop_front();
        f();
    }
    if (memcon::queue_.empty()) {
        if (memcon::batch_) return CON_EOF;
        throw memcon::OutOfKeys{};
    }
    int k = memcon::queue_.front();
    memcon::queue_.pop_front();
    if (k == CON_RESIZE && !memcon::sizes_.empty()) {
        memcon::cols_ = memcon::sizes_.front().first;
        memcon::lines_ = memcon::sizes_.front().second;
        memcon::sizes_.pop_front();
    }
    if (k == CON_HANGUP) {
        if (!memcon::end_sigs_.empty()) {
            memcon::end_sig_ = memcon::end_sigs_.front();
            memcon::end_sigs_.pop_front();
        }
        memcon::queue_.push_front(CON_HANGUP);  // the terminal stays gone
    }
    return k;
}
// From the queue: a key or an event at its front (a probe stands for the
// moment the editor waits, so no key has been typed before it), or an
// interrupt or an end that arrived meanwhile.
bool backend_key_waiting() {
    const auto f = memcon::at_looks_.find(++memcon::looks_);
    if (f != memcon::at_looks_.end()) {
        std::function<void()> probe = std::move(f->second);
        memcon::at_looks_.erase(f);
        probe();
    }
    if (memcon::intr_pending_ || memcon::end_pending_) return true;
    return !memcon::queue_.empty() && memcon::queue_.front() != memcon::PROBE;
}
bool backend_batch() { return memcon::batch_; }
int backend_end_signal() { return memcon::end_sig_ ? memcon::end_sig_ : 1; }
void backend_bell() { ++memcon::bells_; }
bool backend_colours() { return memcon::colours_; }
bool backend_unicode() { return memcon::unicode_; }
void backend_stdout(const char* text) {
    if (!memcon::stdout_failed_) memcon::out_ += text;
}
int backend_stdout_failed() { return memcon::stdout_failed_; }
void backend_stderr(const char* text) { memcon::err_ += text; }
// Recorded as a terminal would receive it; batch use has no terminal.
bool backend_clipboard(const std::string& osc) {
    if (memcon::batch_) return false;
    memcon::clipboard_ += osc;
    return true;
}
void backend_suspend() {}
void backend_resume() {}
// No process to stop here: a stop is counted and returns at once, as after
// the shell's fg.
int backend_stop() {
    if (memcon::batch_ || memcon::stop_ignored_) return 1;
    ++memcon::stops_;
    return 0;
}
int backend_plain_key() { return backend_key(); }
bool backend_interrupt_pending() {
    if (memcon::intr_countdown_ > 0 && --memcon::intr_countdown_ == 0) memcon::intr_pending_ = true;
    return memcon::intr_pending_;
}
void backend_clear_interrupt() { memcon::intr_pending_ = false; }
// The end of the terminal comes as a queued key here (memcon::hangup), or
// in the middle of a command (memcon::end_now).
bool backend_end_pending() { return memcon::end_pending_; }
// No handlers for the other faults here: the function is only recorded for
// the tests.
void backend_on_fault(FaultRescue rescue) { memcon::fault_rescue_ = rescue; }

// SIGSEGV and SIGBUS are handled as the terminal backend does, so that the
// tests run the mapped buffer as the program does.
void backend_on_mend(FaultMend mend) {
    static bool installed = false;
    memcon::fault_mend_ = mend;
    if (installed) return;
    installed = true;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_sigaction = memcon::on_mend_fault;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigaction(SIGSEGV, &sa, &memcon::before_segv);
    sigaction(SIGBUS, &sa, &memcon::before_bus);
}

} // namespace mox
