// place.cpp - PLACE: where the input being carried out came from.
//
// Batch use reports each error with the place of the input that caused it,
// so that a failed patch says where it failed:
//
//   NAME:LINE      a line of a script (-f, source, a start-up script), the
//                  innermost one while scripts nest
//   MOXINIT        the command line of the environment variable
//   end of input   the ":q" that the end of standard input stands for
//   -c N           a key of the N-th command argument (-c and +, in order)
//   line N         a key of line N of standard input (the keyboard)
//
// The readers tell this module what they take: DOSIO each script line and
// each key of the keyboard, EDIT each key of its queue (the argument texts
// lie at its start until it first runs empty).  A command's beginning is
// marked too (a pass of the key loop, a script line, MOXINIT), so that a
// refusal only found at its end, the bell, can name the command and the
// place where it began.  The module only keeps records; it shows nothing.
#include "mox.h"

namespace mox {

namespace {

// Longest command text a report shows (in cells); a longer one is cut with "...".
constexpr int SHOWN_TEXT = 40;

struct ScriptFrame {
    std::string name;          // the script's name as it was given
    long line = 0;             // the line last read (1-based); 0 before the first
    std::string command;       // the command line being carried out
    long command_line = 0;     // the line it began on
};
std::vector<ScriptFrame> scripts;  // the running scripts, innermost last

// The place of the last key taken (when no script runs).
enum KeyFrom { K_NONE, K_INPUT, K_ARGUMENT };
KeyFrom key_from = K_NONE;
long key_number = 0;           // its line of standard input, or its argument (1-based)
long input_line = 1;           // the line of standard input the next key of it belongs to
int input_last = 0;            // the key of standard input taken last
std::vector<size_t> arg_ends;  // where each argument's text ends in the queue

bool in_init = false;          // MOXINIT is being carried out
bool at_end = false;           // the end of the input is being acted on

// The command of the key loop being carried out: its keys as taken, up to
// the first line end; its place, that of its first key.
std::string pass_keys;
bool pass_whole = false;       // a line end ended the text: no more keys are added
bool pass_fresh = false;       // no key taken yet: the next one gives the place
std::string pass_place;

std::string number_place(const char* what, long n) { return what + std::to_string(n); }

// The place of the keys, as place_now shows it.
std::string key_place() {
    switch (key_from) {
    case K_INPUT:
        return number_place("line ", key_number);
    case K_ARGUMENT:
        return number_place("-c ", key_number);
    default:
        return "";
    }
}

// A key of a command of the key loop was taken: recorded as its text.
void add_key(int c) {
    if (pass_fresh) {
        pass_place = place_now();
        pass_fresh = false;
    }
    if (pass_whole) return;
    if (c == 13 || c == 10) {
        pass_whole = true;
        return;
    }
    if (pass_keys.size() <= 4 * SHOWN_TEXT) pass_keys += static_cast<char>((c & 0xFF) ? c & 0xFF : '?');
}

// A command's text as a report shows it: control characters as '?', cut
// to SHOWN_TEXT cells.
std::string shown(const std::string& text) {
    std::string s = text;
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    if (text_width(s.c_str()) <= SHOWN_TEXT) return s;
    return fit_width(s, SHOWN_TEXT - 3) + "...";
}

// A place and a command's text as a report names them: "line 3: 5x".
std::string joined(const std::string& where, const std::string& text) {
    if (where.empty() || text.empty()) return where + text;
    return where + ": " + text;
}

} // namespace

// A script starts: its frame holds its name and counts its lines.
void place_script_begin(const char* script) {
    scripts.push_back(ScriptFrame{});
    scripts.back().name = script ? script : "";
}

// The innermost script ended: the place is the outer one's again.
void place_script_end() {
    if (!scripts.empty()) scripts.pop_back();
}

// Each line read counts, a command or a data line.
void place_script_line() {
    if (!scripts.empty()) ++scripts.back().line;
}

// MOXINIT's command line and the end of the input are places of their own.
void place_init(bool on) { in_init = on; }
void place_end_of_input() { at_end = true; }

// The arguments are queued one after another: each one's end is kept.
void place_argument(size_t len) { arg_ends.push_back((arg_ends.empty() ? 0 : arg_ends.back()) + len); }

// A carriage return or a line feed ends a line of standard input; a line
// feed right after a carriage return ends the same line.
void place_input_key(int c) {
    key_from = K_INPUT;
    if (c == 10 && input_last == 13) {
        key_number = input_line - 1;
    } else {
        key_number = input_line;
        if (c == 10 || c == 13) ++input_line;
    }
    input_last = c;
    add_key(c);
}

// Key c of the queue was taken: at is its index when an argument queued it
// (the arguments' texts begin the queue), else -1.  A queued key that no
// argument put there (a '.' replay) keeps the place of the key before it.
void place_queue_key(int c, int at) {
    if (at >= 0) {
        size_t k = 0;
        while (k < arg_ends.size() && static_cast<size_t>(at) >= arg_ends[k]) ++k;
        key_from = K_ARGUMENT;
        key_number = static_cast<long>(k) + 1;
    }
    add_key(c);
}

// A command begins: a script line or MOXINIT's (text), or a pass of the key
// loop (null: its keys follow).  A script line is its frame's command;
// MOXINIT's line or a pass of the key loop is the command outside the
// scripts (a pass's text is its keys).
void place_command(const char* text) {
    if (!scripts.empty() && text) {
        ScriptFrame& f = scripts.back();
        f.command = text;
        f.command_line = f.line;
        return;
    }
    if (text) {  // a command line of its own (MOXINIT): it is the pass's text
        pass_keys = text;
        pass_whole = true;
        pass_fresh = false;
        pass_place = place_now();
        return;
    }
    pass_keys.clear();
    pass_whole = false;
    pass_fresh = true;
    pass_place.clear();
}

// The innermost script, else MOXINIT or the end of the input, else the key.
std::string place_now() {
    if (!scripts.empty()) {
        const ScriptFrame& f = scripts.back();
        return f.name + ":" + std::to_string(f.line);
    }
    if (in_init) return "MOXINIT";
    if (at_end) return "end of input";
    return key_place();
}

// The command being carried out: the place where it began, ": ", its text
// (cut to a length a line of stderr can take); "" before any command.  The
// innermost script's command, else the pass's (before its first key, the
// place of the key before it).
std::string place_command_text() {
    if (!scripts.empty()) {
        const ScriptFrame& f = scripts.back();
        return joined(f.name + ":" + std::to_string(f.command_line), shown(f.command));
    }
    return joined(pass_fresh ? place_now() : pass_place, shown(pass_keys));
}

// Puts the module's state back to its start-up values.
void place_reset() {
    scripts.clear();
    key_from = K_NONE;
    key_number = 0;
    input_line = 1;
    input_last = 0;
    arg_ends.clear();
    in_init = false;
    at_end = false;
    pass_keys.clear();
    pass_whole = false;
    pass_fresh = false;
    pass_place.clear();
}

} // namespace mox
