// help.cpp - HELP: the one-screen summary of the keys and the commands.
//
// `:help` and F1 in visual mode list `help_rows` above the message line, the
// way the option listing does: the console's text window ends at the message
// line, each row is written there and scrolled up by a line end, and after
// each screenful "[Hit return to continue]" waits.  On an 80 x 25 terminal
// the whole text is one screenful.  The text is a table, so that the help
// shown, the tests and the manual's quick start can be compared row by row;
// its head row names the manual for everything it leaves out.
//
// The manual is named as it opens from where the program runs.  `man mox`
// finds it once make install has put it in place; before that, a program
// run from its build tree names the page of its source tree with man -l.
// The build passes both places in (MOX_BUILD_DIR, MOX_MANUAL), and the
// program is in its build tree when the directory of its executable is that
// build directory: an installed copy lies elsewhere.
#include "mox.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace mox {

namespace {

// The summary, one screen row each; none is wider than 79 columns (the head
// row: see help_row).
constexpr const char* help_rows[] = {
    nullptr,  // the head row, which names the manual (help_row)
    "Move     h j k l, arrows, space   ^ $ N|   H M L   G NG   g (Goto, hex)",
    "Page     ^F ^B PgDn PgUp   ^D ^U ^E ^Y   z<CR> z. z-",
    "Jump     ma `a 'a ''   w W b B e   fX FX tX TX ; ,",
    "Search   /text ?text forward, back   \\41 42 #41 42 the same in hex   n N   *",
    "Type     Tab: hex or text area   r: one byte   R: replace   A: append at end",
    "         two hex digits a byte; Backspace takes one back; Esc ends the input",
    "Change   ~ case   D cut the file here   y+motion yank   o overwrite with it",
    "         P append at the end  u undo (again: redo)  U ^R older, newer  . repeat",
    "Select   v + motions, o other end: y d x c ~ rX p on it, : with '<,'>, Esc",
    "memmove  i a I s x X p d c insert or delete bytes: off until :set memmove",
    "Leave    ZZ or :x write if changed, leave   :q leave   :q! drop the changes",
    "Other    ^G file info   ^L redraw   ^Z suspend   F1 or :help this page",
    "Commands after :   addresses N 0xN . ^ $ 'a /text/ \\hex\\ +N -N  A,B  %",
    "  w [file]  w>> file  w! file  wq   write (a range), append, overwrite",
    "  e file  e!  n  rew  ar  f [name]  edit another file, the file list, info",
    "  r file  r !cmd  w !cmd  A,B!cmd  hash md5|..  read in, pipe, filter; a digest",
    "  s/pat/repl/[gc]  s\\41\\42\\  g/pat/[n] substitute text, hex; list/count matches",
    "  y  d  pu  o  i  a  c [format]     yank, delete, put, overwrite, data lines",
    "  co hex|plain|c|python|base64|text copy to the terminal's clipboard, yank",
    "  and V or V xor V not neg  sl sr rl rr [n]   bits: logic, shift, rotate",
    "  ma x  u  red  se [all|opt|noopt|opt=V]  mark, undo, redo, options",
    "  so file  cd dir  sh  !cmd  !!  ve script, directory, shell, version",
};
constexpr int n_help_rows = static_cast<int>(sizeof help_rows / sizeof help_rows[0]);

// The canonical form of a directory, empty when it cannot be resolved.
std::string resolved(const std::string& dir) {
    char buf[PATH_MAX];
    return !dir.empty() && ::realpath(dir.c_str(), buf) ? std::string(buf) : std::string();
}

// A path as a shell word: as it is when it holds only characters the shell
// takes literally, else in single quotes.
std::string shell_word(const std::string& s) {
    const char* plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,:@%";
    if (!s.empty() && s.find_first_not_of(plain) == std::string::npos) return s;
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

} // namespace

// The screen rows of the text on a terminal `cols` wide: a row wider than
// the terminal (less one column, so that the console does not wrap by
// itself) continues on the next.
std::vector<std::string> help_screen_rows(int cols) {
    const size_t width = cols > 1 ? static_cast<size_t>(cols - 1) : 1;
    std::vector<std::string> rows;
    for (int i = 0; const char* r = help_row(i); ++i) {
        std::string s = r;
        do {
            rows.push_back(s.substr(0, width));
            s.erase(0, width);
        } while (!s.empty());
    }
    return rows;
}

// The head row names the manual; where a long path to it leaves no room
// for the rest, only the manual.
const char* help_row(int i) {
    if (i < 0 || i >= n_help_rows) return nullptr;
    if (i > 0) return help_rows[i];
    static const std::string head = [] {
        const std::string manual = "The whole manual: " + manual_command();
        const std::string row = "mox: keys in visual mode, then the commands.  " + manual;
        return row.size() <= 79 ? row : manual;
    }();
    return head.c_str();
}

// The command that opens the manual for a program in dir: "man mox", or
// from the build tree "man -l SRC/doc/mox.1" (before make install).
std::string manual_command_in(const std::string& dir) {
#if defined(MOX_BUILD_DIR) && defined(MOX_MANUAL)
    const std::string here = resolved(dir);
    if (!here.empty() && here == resolved(MOX_BUILD_DIR) && ::access(MOX_MANUAL, R_OK) == 0)
        return "man -l " + shell_word(MOX_MANUAL);
#endif
    return "man mox";
}

// The same for the running program.
std::string manual_command() { return manual_command_in(program_dir(nullptr)); }

} // namespace mox
