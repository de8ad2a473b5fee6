// comm.cpp - COMM: messages, the command parser, the command actions.
//
// Every notice and error goes to the message line through the routines at
// the top of this file.  A message text carries its terse and its verbose
// form in one string ("terse|verbose") and a head and a tail ("head@tail"):
// the terse option picks the form, and the verbose form shows the "@" as a
// blank.  Errors are drawn in reverse video; a rendering too long for the
// line is followed by "[Hit return to continue]" and a full redraw, and one
// that reaches the position display's columns has the line, whole, until
// the next key (msg_hold).
//
// `docmdline` executes one command line: it reads the range through
// calc_addr, takes the command word (lower-case letters, at most ten) and
// an optional force mark "!", splits the rest into words and looks the word
// up in the command table `commands`, which is the source of truth for the
// abbreviations (a row per command, tested in order, an earlier row winning),
// the address rules and the word checks.  The actions follow the table's
// order of groups: file and shell commands, then byte-editing and search
// commands; the bit operations are do_logic's, set is doset's.  The forms
// through a command of the shell (:w !cmd, :r !cmd, :[range]!cmd) run it
// through FILTER and make their change through the door.
//
// State kept between commands: the alternate file name, the previous shell
// command and the count of the last substitution.
#include "mox.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mox {

pos_t start_addr{};
pos_t end_addr{};
int addr_flag{};
const char* arg_list[10]{};
int arg_count{};
std::string alt_name{};
bool has_alt_name{};
char prev_cmd[256]{};
pos_t repl_count = -1;
// Set by a ":" at the prompt of wait_return; a key read clears it.
bool cmdline_wanted{};
// A MsgHold: msg and emsg set it, clearstr makes it HOLD_NONE, vgetc turns
// HOLD_WHOLE into HOLD_STALE; the progress notice and a new terminal size
// keep it with the line they put back.
int msg_hold = HOLD_NONE;

namespace {

constexpr const char* hit_return = "[Hit return to continue]";

} // namespace

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

// Writes the rendering of text from column 1 of the message line: with
// terse set the part before the first "@" or "|", else the part after the
// first "|" (the whole text without one) with every "@" as a blank.  The
// text is UTF-8 (a file name's characters show as themselves).  The line
// is not cleared and the attribute is left alone.  Returns the number of
// cells written.
int outmsg(const char* text) {
    gotoxy(1, msg_row());
    std::string shown;
    if (params[P_TERSE].value) {
        for (const char* p = text; *p && *p != '@' && *p != '|'; ++p) shown += *p;
    } else {
        const char* bar = std::strchr(text, '|');
        for (const char* p = bar ? bar + 1 : text; *p; ++p) shown += *p == '@' ? ' ' : *p;
    }
    cputs(shown.c_str());
    return text_width(shown.c_str());
}

// After a message of n cells, the threshold decides:
//
//   n >= long_message()        a line feed keeps it in sight on the row above
//                              the message line, then the prompt and a full
//                              redraw
//   status <= n                it reaches the position display's columns (or
//                              leaves no blank before them): it holds the line,
//                              whole, and the display waits for the next key
//   n < status                 the display stands beside it, a blank between
static void after_message(int n) {
    if (n >= long_message()) {
        putch(10);
        wait_return(1);
    } else if (n > 0 && n >= status) {
        msg_hold = HOLD_WHOLE;
    }
}

// Shows a notice in the normal attribute.
void msg(const char* text) {
    clearstr();
    after_message(outmsg(text));
}

// Shows an error: the bell under errorbells, the text in reverse video.
void emsg(const char* text) {
    batch_error(text);  // in batch use also on standard error
    if (params[P_ERRORBELLS].value) bell();
    clearstr();
    attrset(ATTR_REVERSE);
    int n = outmsg(text);
    attrset(ATTR_NORMAL);
    after_message(n);
}

// Shows a mode notice while showmode is set, then puts the console cursor
// back on the cursor byte.  With showmode clear nothing at all happens.
void smsg(const char* text) {
    if (!params[P_SHOWMODE].value) return;
    msg(text);
    setcur();
}

// Shows an error made of text (as a rule a file name, its control bytes
// as '?'), ": " and the system's description of the last failed call.  A
// long name is cut to the 256-byte buffer.
void sysemsg(const char* text) {
    const char* why = std::strerror(errno);
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s: %s", name_text(text).c_str(), why);
    emsg(buf);
}

// Shows "[Hit return to continue]" and reads one key straight from the
// keyboard, with the interrupt key routed to the recovery meanwhile.  When
// redraw is nonzero the whole screen is cleared and repainted after the key.
// Returns 0 for Return, line feed or blank, 1 for any other key; the key is
// consumed either way.  A ":" also asks the key loop to open the command
// line next (cmdline_wanted), as a vi user expects; a listing stops for it.
// With keys queued (the -c commands) it is only a key that dismisses.
int wait_return(int redraw) {
    int c;
    {
        IntrRoute route;
        clearstr();
        attrset(ATTR_REVERSE);
        gotoxy(1, msg_row());
        cputs(hit_return);
        attrset(ATTR_NORMAL);
        c = batch_mode() ? 13 : keyboard_key();  // batch use: nobody to press Return
        if (redraw) {
            clrscr();
            repaint();
        }
        clearstr();
    }
    if (c == ':' && !keys_queued()) cmdline_wanted = true;
    return c == 13 || c == 10 || c == ' ' ? 0 : 1;
}

// Lists rows above the message line, scrolling up through a text window
// that ends at the message line and pausing with "[Hit return to
// continue]" after each screenful of the window option.  A key other than
// Return, line feed or blank at a pause ends the listing.  How each row is
// written, whether a header comes first and whether a listing stopped at a
// pause is drawn over is the style's (ListingStyle): the rows of the help
// and of a script are cut to the line by the caller and written as they
// stand; the option listing writes each row as a message.  The whole
// screen comes back when the listing ends, also through an interrupt.
void list_rows(const std::vector<std::string>& rows, const ListingStyle& style) {
    const auto put = [&](const std::string& r) {
        if (style.put_row) {
            style.put_row(r.c_str());
            return;
        }
        clearstr();
        cputs(r.c_str());
        putch(10);
    };
    bool stopped = false;
    {
        struct Window {
            Window() { window(1, 1, COLS, msg_row()); }
            ~Window() { window(1, 1, COLS, LINES); }
            Window(const Window&) = delete;
            Window& operator=(const Window&) = delete;
        } listing;
        if (style.header) put(style.header);
        int lines = style.header ? 2 : 1;
        for (const std::string& r : rows) {
            put(r);
            // ">=" rather than "==": with a window of 2 the counter starts
            // above the page height and would otherwise never stop the listing.
            if (++lines >= params[P_WINDOW].value) {
                if (wait_return(0)) {
                    stopped = true;
                    break;
                }
                lines = 1;
            }
        }
    }
    if (!stopped) {
        wait_return(1);
        return;
    }
    if (!style.redraw_stopped) return;
    clrscr();
    repaint();
}

// Lists the summary above the message line, pausing after each screenful as
// the option listing does; a key other than Return, line feed or blank at a
// pause ends it.  The data rows are drawn again afterwards.
void show_help() { list_rows(help_screen_rows(COLS)); }

// ---------------------------------------------------------------------------
// The command parser
// ---------------------------------------------------------------------------

namespace {

// Longest command line taken; the working copies hold it and its NUL.
constexpr size_t MAX_LINE = 254;
// Longest command word; an eleventh letter refuses the line.
constexpr int MAX_WORD = 10;
// Words kept in arg_list; more refuse the command.
constexpr int MAX_ARGS = 9;

// Message texts shared by several commands.
constexpr const char* noaddr = "No address allowed@on this command";
constexpr const char* extra = "Extra chars|Extra characters at end of command";
constexpr const char* ambvalue = "Ambigous|Too many values";
constexpr const char* ambigous = "Ambigous|Too many file names";
constexpr const char* nofile = "Missing filename";
constexpr const char* noval = "No value@for binary operation";
constexpr const char* nowrtmsg = "No write@since last change (:%s! overrides)";
constexpr const char* changed_on_disk = "File changed on disk since it was read - use w! to overwrite";
constexpr const char* morefiles = "more files@to edit";
constexpr const char* nocurrent = "No file|No current filename";
constexpr const char* nopercent = "No filename@to substitute for %";
constexpr const char* nohash = "No alternate filename@to substitute for #";
constexpr const char* noprevious = "No previous command@to substitute for !";
constexpr const char* nocommand = "Incomplete shell escape command";
constexpr const char* notacommand = "What?|%s: Not an editor command";

// The command being executed.  The line is copied into `line`; `cmd_text`
// points into it after the command word, the force mark and the blanks.
// `words` holds the rest of the line split into its parts: the command
// token first, then the words that arg_list points to.
char line[MAX_LINE + 2];
char words[MAX_LINE + 2];
char cmd_word[MAX_WORD + 1];
const char* cmd_token = "";
const char* cmd_text = "";
int force = 0;
bool too_many_words = false;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

const char* skip_blanks(const char* p) {
    while (is_blank(*p)) ++p;
    return p;
}

// Splits text at runs of blanks and tabs into `words`: the first part is the
// command token, the next ones fill arg_list (at most MAX_ARGS of them).
void split_words(const char* text) {
    std::snprintf(words, sizeof words, "%s", text);
    for (auto& a : arg_list) a = nullptr;
    arg_count = 0;
    too_many_words = false;
    cmd_token = "";
    char* p = words;
    for (int part = 0;; ++part) {
        while (is_blank(*p)) *p++ = 0;
        if (!*p) break;
        if (part == 0)
            cmd_token = p;
        else if (arg_count < MAX_ARGS)
            arg_list[arg_count++] = p;
        else
            too_many_words = true;
        while (*p && !is_blank(*p)) ++p;
    }
}

// Formats into `string` and shows it as an error.
template <typename... Args>
void emsgf(const char* format, Args... args) {
    std::snprintf(string, sizeof string, format, args...);
    emsg(string);
}

template <typename... Args>
void msgf(const char* format, Args... args) {
    std::snprintf(string, sizeof string, format, args...);
    msg(string);
}

struct Command;
using Action = void (*)(const Command&);

// How a command word is matched against a row.
enum Match {
    BY_LENGTH,   // a leading part of the name, minlen to maxlen letters
    EXACT,       // the whole name only
    T_PREFIX,    // any word beginning with t
    E_PREFIX,    // any other word beginning with e, with no word after it
};

// What the command does without addresses.
enum Where {
    RANGE,       // start_addr..end_addr, the whole buffer by default
    AT_CURSOR,   // one address; start_addr is the cursor byte by default
};

constexpr int OWN_CHECKS = -1;  // the action checks its words itself

struct Command {
    const char* name;
    Match match;
    int minlen, maxlen;
    Where where;
    int checks;           // chk_comm flags, or OWN_CHECKS
    bool splits;          // the words come from the general split
    bool gated;           // only while the memmove option is set
    int op;               // bit operation code for do_logic
    const char* defword;  // do_logic's word when none is given
    Action action;
};

// ---------------------------------------------------------------------------
// Helpers of the file commands
// ---------------------------------------------------------------------------

const char* cur_name() { return has_name ? name.c_str() : nullptr; }

// Whether the buffer may be written to its own file without the force mark:
// not when it is read-only, and not when the file could not be read (the
// buffer then holds none or only part of its bytes, and writing it would
// destroy the rest).  Shows the refusal.
bool may_write_back() {
    if (!has_name) return true;
    if (params[P_READONLY].value) {
        emsgf("\"%s\" File is read only", name_text(name.c_str()).c_str());
        return false;
    }
    if (filemode == -1) {
        emsgf("\"%s\" was not read@- use \"w!\" to overwrite it", name_text(name.c_str()).c_str());
        return false;
    }
    if (disk_changed(name.c_str())) {
        emsg(changed_on_disk);
        return false;
    }
    return true;
}

// Writes the whole buffer back to its file for xit and the automatic
// writes, unless may_write_back refuses; returns 1 when the file was
// written.
int write_back() {
    if (!may_write_back()) return 0;
    return save(cur_name(), 0, maxpos - 1, SAVE_REPLACE);
}

// The guard of cd, next and rewind against leaving unsaved changes: with
// autowrite the buffer is written first (the command goes on also when
// that fails), else the command is refused.  Returns 1 when refused.
int guard(const char* cmdname) {
    if (force || !edits) return 0;
    if (params[P_AUTOWRITE].value) {
        write_back();
        return 0;
    }
    emsgf(nowrtmsg, cmdname);
    return 1;
}

void more_files() { emsgf("%d %s", numfiles - curfile - 1, morefiles); }

// Edits a file of the argument list, as "e" (or "e!" with the force mark)
// would, but with the name as it stands in the list: a command line typed
// or queued would split a name with blanks into words, and a line end in a
// name would end that line early and run the rest as typed keys.
void edit_listed(const std::string& fname) { doecmd(fname.c_str(), force); }

// Replaces every `key` in word by `with`, left to right; a backslash before
// the key keeps both and ends the scan.  The inserted text is not scanned
// again.  show_each shows the word after each replacement.  Returns false,
// leaving word as it was, when a key is to be replaced but `with` is null.
bool expand(std::string& word, char key, const std::string* with, bool show_each) {
    std::string out = word;
    size_t i = 0;
    while (i < out.size()) {
        if (out[i] == '\\' && i + 1 < out.size() && out[i + 1] == key) break;
        if (out[i] != key) {
            ++i;
            continue;
        }
        if (!with) return false;
        out.replace(i, 1, *with);
        i += with->size();
        if (show_each) msg(out.c_str());
    }
    word = out;
    return true;
}

// Replaces "%" in a file name word by the current and "#" by the alternate
// file name.  show_alt shows the word after each "#" replaced.  Returns
// false, with the message shown, when a name to put in is missing.
bool expand_name(std::string& word, bool show_alt) {
    if (!expand(word, '%', has_name ? &name : nullptr, false)) {
        emsg(nopercent);
        return false;
    }
    if (!expand(word, '#', has_alt_name ? &alt_name : nullptr, show_alt)) {
        emsg(nohash);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Commands of the shell
// ---------------------------------------------------------------------------

const char* shell_path() { return shell.empty() ? "/bin/sh" : shell.c_str(); }

// The text of a command of the shell with "%" and "#" put in as the
// current and the alternate file name, each quoted; false after the
// message when one is missing.  *named: "%" was put in.
bool command_names(const char* text, std::string& cmd, bool* named = nullptr) {
    cmd = text;
    switch (expand_command(cmd, has_name ? &name : nullptr, has_alt_name ? &alt_name : nullptr, named)) {
    case '%': emsg(nopercent); return false;
    case '#': emsg(nohash); return false;
    default: return true;
    }
}

// The width of a row of a command's output in the listing: one column less
// than the message line, so that the cursor never wraps at the bottom row.
size_t output_width() { return maxx > 2 ? static_cast<size_t>(maxx - 1) : 1; }

// What a command run for a change left: an ending signal hangs up, what it
// wrote to standard error is listed, its failure shown.  True when its
// output may be used.
bool command_ended(const FilterResult& r) {
    if (r.end == FE_HANGUP) hang_up(backend_end_signal());
    if (!r.err.empty() && r.end != FE_INTERRUPTED)
        list_rows(filter_rows(reinterpret_cast<const uint8_t*>(r.err.data()), r.err.size(), 0, output_width()));
    return filter_done(r);
}

// :[range]w !cmd: the bytes of the range to the command's standard input,
// what it prints listed (in batch use, the editor's standard output).  The
// buffer stays as modified as it was.  A mapped buffer is made the editor's
// own memory first when the command names its file ("%"): a command such
// as tee cuts that file before it reads the bytes the buffer still reads
// from it.
void write_to_command(const char* text) {
    std::string cmd;
    bool named = false;
    if (!*text) {
        emsg(nocommand);
        return;
    }
    if (!command_names(text, cmd, &named)) return;
    if (named && !filter_hold_buffer()) return;
    const pos_t n = end_addr - start_addr + 1;
    const FilterResult r = filter_run(shell_path(), cmd, start_addr, n, batch_mode() ? FO_PASS : FO_LIST);
    if (r.end == FE_HANGUP) hang_up(backend_end_signal());
    if (r.end != FE_INTERRUPTED && (!r.out.empty() || r.more > 0))
        list_rows(filter_rows(r.out.data(), r.out.size(), r.more, output_width()));
    if (!filter_done(r)) return;
    const std::string shown = fit_name(text, 20);
    msgf("%lld bytes@to !%s", static_cast<long long>(n), shown.c_str());
}

// :r !cmd: the command's output after the last byte, where :r puts a
// file's bytes, the cursor on the first of them; undo takes them off again.
void read_from_command(const char* text) {
    if (refuse_size_change()) return;
    if (!*text) {
        emsg(nocommand);
        return;
    }
    std::string cmd;
    if (!command_names(text, cmd)) return;
    const FilterResult r = filter_run(shell_path(), cmd, 0, 0, FO_KEEP);
    if (!command_ended(r)) return;
    const pos_t old = filesize;
    pos_t done = 0;
    const ChangeResult c = change_append(static_cast<pos_t>(r.out.size()), r.out.data(), false, &done);
    if (c == CH_STOPPED) {
        setpage(old);
        interrupted();
    }
    if (c != CH_DONE) return;
    setpage(old);
    repaint();
}

// :[range]!cmd: the range through the command, its output in the range's
// place, one change (undo puts the range back).  An output of another
// length needs the memmove option.  "!!" is the previous command again.
void filter_range(const char* text) {
    if (!*text) {
        emsg(nocommand);
        return;
    }
    const bool again = *text == '!';
    if (again && !prev_cmd[0]) {
        emsg(noprevious);
        return;
    }
    std::string cmd;
    if (!command_names(again ? prev_cmd : text, cmd)) return;
    if (!again) std::snprintf(prev_cmd, sizeof prev_cmd, "\n%s\n", text);
    const pos_t n_old = end_addr - start_addr + 1;
    const FilterResult r = filter_run(shell_path(), cmd, start_addr, n_old, FO_KEEP);
    if (!command_ended(r)) return;
    const pos_t n_new = static_cast<pos_t>(r.out.size());
    if (n_new != n_old && !params[P_MEMMOVE].value) {
        emsgf("Other length|Output of %lld bytes for %lld@- memmove is off",
              static_cast<long long>(n_new), static_cast<long long>(n_old));
        return;
    }
    const ChangeResult c = change_replace(start_addr, n_old, r.out.data(), n_new);
    if (c == CH_STOPPED) interrupted();
    if (c != CH_DONE) return;
    setpage(std::min(start_addr, maxpos > 0 ? maxpos - 1 : 0));
    repaint();
    msgf("%lld bytes@filtered into %lld", static_cast<long long>(n_old), static_cast<long long>(n_new));
}

// ---------------------------------------------------------------------------
// File, buffer-list and shell commands
// ---------------------------------------------------------------------------

// write, wq: "w", "w>>" (append), then at most one file name in which "%"
// stands for the current and "#" for the alternate file name.
void act_write(const Command& c) {
    const char* t = cmd_text;
    int mode = SAVE_REPLACE;
    if (*t == '>') {
        if (t[1] != '>') {
            emsg("Write forms are 'w' and 'w>>'");
            return;
        }
        mode = SAVE_APPEND;
        t += 2;
    } else if (*t == '!') {
        if (std::strcmp(c.name, "wq") == 0)
            emsg("Not yet implemented");
        else
            write_to_command(t + 1);
        return;
    }
    split_words(skip_blanks(t));
    // The general split put the first part in the token place: it is the
    // file name here, and any further part makes one too many.
    if (arg_count > 0 || too_many_words) {
        emsg(ambigous);
        return;
    }
    bool has_word = cmd_token[0] != 0;
    std::string word = cmd_token;
    if (has_word) {
        if (!expand_name(word, true)) return;
        if (!has_name) {
            name = word;
            has_name = true;
        }
    }
    const char* target = has_word ? word.c_str() : cur_name();
    if (!force) {
        if (!has_word) {
            if (!may_write_back()) return;
        } else {
            // A directory (or a link to one) takes no write, forced or not:
            // the force mark is not offered for it.
            if (refuse_directory(target)) return;
            struct stat st;
            bool exists = ::lstat(target, &st) == 0;
            if (exists && mode == SAVE_REPLACE) {
                emsgf("File exists@- use \"%s! %s\" to overwrite", cmd_word, target);
                return;
            }
            if (!exists && mode == SAVE_APPEND) {
                emsg("No such file");
                return;
            }
        }
    }
    if (!save(target, start_addr, end_addr, mode) || std::strcmp(c.name, "wq") != 0) return;
    // wq leaves when every byte of the buffer is on the disk somewhere: the
    // whole buffer was written (to any file), or nothing is unsaved.  After
    // a range of a changed buffer it refuses as quit does, not to lose the
    // rest.
    const bool whole = start_addr <= 0 && end_addr >= maxpos - 1;
    if (edits && !whole) {
        emsgf(nowrtmsg, "quit");
        return;
    }
    quit();
}

// edit: "e", "e name", and "e#" / "e%" with the name glued to the word, as
// "w#" takes it.  "%" and "#" in the name stand for the current and the
// alternate file name.
void act_edit(const Command&) {
    const char* glued = cmd_token + std::strlen(cmd_word) + (force ? 1 : 0);
    if (arg_count && *glued) {
        emsg(ambigous);
        return;
    }
    const char* given = arg_count ? arg_list[0] : *glued ? glued : nullptr;
    if (!given) {
        doecmd(nullptr, force);
        return;
    }
    std::string word = given;
    if (!expand_name(word, false)) return;
    doecmd(word.c_str(), force);
}

// efoo edits foo: the rest of the command token after the e names the file.
void act_eprefix(const Command&) { doecmd(cmd_token + 1, 0); }

void act_file(const Command&) {
    if (arg_count) {
        name = arg_list[0];
        has_name = true;
    }
    fileinfo(cur_name());
}

// read: appends a file (the current one without a word) after the last
// byte, the cursor on the first byte appended; undo takes the appended
// bytes off again.  "r !cmd" appends the command's output.
void act_read(const Command&) {
    if (*cmd_text == '!' && !force) {
        if (chk_comm(NO_ADDR)) return;
        read_from_command(cmd_text + 1);
        return;
    }
    if (too_many_words) {
        emsg(extra);
        return;
    }
    if (chk_comm(NO_ADDR | ONE_FILE)) return;
    const char* f = arg_count ? arg_list[0] : cur_name();
    if (!f) {
        emsg(nocurrent);
        return;
    }
    const pos_t old = filesize;
    if (addfile(f)) return;
    setpage(old);
    repaint();
}

void act_xit(const Command&) { do_exit(); }

void act_quit(const Command&) {
    if (force) quit();
    if (edits) {
        emsgf(nowrtmsg, "quit");
        return;
    }
    if (curfile + 1 < numfiles) {
        more_files();
        return;
    }
    quit();
}

void act_next(const Command&) {
    if (guard("next")) return;
    if (curfile + 1 >= numfiles) {
        emsg("No more files@to edit!");
        return;
    }
    ++curfile;
    edit_listed(files[static_cast<size_t>(curfile)]);
}

void act_rewind(const Command&) {
    if (numfiles <= 1) return;
    if (guard("rewind")) return;
    curfile = 0;
    edit_listed(files[0]);
}

// args: the argument list with the current file in brackets.
void act_args(const Command&) {
    size_t len = 0;
    string[0] = 0;
    for (int i = 0; i < numfiles && len < sizeof string - 1; ++i) {
        const char* f = files[static_cast<size_t>(i)].c_str();
        std::snprintf(string + len, sizeof string - len, i == curfile ? "[%s] " : "%s ", f);
        len += std::strlen(string + len);
    }
    msg(string);
}

// cd: to the directory named, or without a word to the home directory.
void act_cd(const Command&) {
    if (guard("cd")) return;
    const char* dir = arg_count ? arg_list[0] : std::getenv("HOME");
    if (!dir || !*dir) {
        const struct passwd* pw = ::getpwuid(::getuid());
        dir = pw && pw->pw_dir && *pw->pw_dir ? pw->pw_dir : nullptr;
    }
    if (!dir) {
        emsg("No home directory");
        return;
    }
    if (::chdir(dir) != 0) sysemsg(dir);
}

void act_source(const Command&) {
    std::string f = arg_list[0];  // the script's own lines reuse the word list
    if (read_rc(f.c_str()) != 0) sysemsg(f.c_str());
}

void act_shell(const Command&) {
    do_shell();
    clrscr();
    repaint();
    clearstr();
}

void act_version(const Command&) { msgf("mox version %s %s", version, copyright); }

void act_help(const Command&) { show_help(); }

void act_undo(const Command&) { hist_undo_toggle(undo_shown); }
void act_redo(const Command&) { hist_forward(undo_shown); }

// set: each word in turn, up to the first one refused.
void act_set(const Command&) {
    if (arg_count == 0) {
        doset(nullptr);
        return;
    }
    for (int i = 0; i < arg_count; ++i)
        if (doset(arg_list[i])) return;
}

// The shell escape: "!cmd" runs cmd through the shell, "!!" the previous
// command again, "%" and "#" in it the current and the alternate file
// name.  text is what follows the "!".
//
// The command runs on the normal screen, where the prompt that ended the
// previous command may still stand on the cursor's row (the cursor at its
// start or its end, as the terminal puts it back): the row is blanked first,
// so that the new output does not run into it, and "!!" shows there the
// command it runs again.
void shell_escape(const char* text) {
    const char* cmd = text;
    if (!*text) {
        emsg("Incomplete shell escape command@- use 'shell' to get a shell");
        return;
    }
    const bool again = *text == '!';
    if (again) {
        if (!prev_cmd[0]) {
            emsg(noprevious);
            return;
        }
        cmd = prev_cmd;
        msg(prev_cmd);
    }
    std::string expanded;
    if (!command_names(cmd, expanded)) return;
    if (!again) std::snprintf(prev_cmd, sizeof prev_cmd, "\n%s\n", text);
    if (params[P_AUTOWRITE].value && edits) write_back();
    if (edits) msg("[No write]|[No write since last change]");
    if (!batch_mode()) {
        std::string lead = "\r" + std::string(std::strlen(hit_return), ' ') + "\r";
        if (again) lead += prev_cmd + 1;  // the command and its line end
        out_stderr(lead.c_str());
    }
    run_shell_command(expanded.c_str());
    repaint();
    clearstr();
}

// ---------------------------------------------------------------------------
// Byte-editing and search commands
// ---------------------------------------------------------------------------

// Reads a count word: a decimal number, held to -MAXPOS..MAXPOS.
pos_t count_word(const char* w) {
    long long n = std::strtoll(w, nullptr, 10);
    if (n > MAXPOS) return MAXPOS;
    if (n < -MAXPOS) return -MAXPOS;
    return n;
}

// The range yd_addr chose must lie inside the buffer before bytes are
// copied or removed; a count reaching past the end rings the bell.
bool inside(pos_t n) {
    if (start_addr >= 0 && static_cast<int64_t>(start_addr) + n <= maxpos) return true;
    bell();
    return false;
}

void act_yank(const Command&) {
    pos_t n = yd_addr();
    if (n <= 0 || !inside(n)) return;
    if (!yank_range(start_addr, n)) return;
    msgf("%lu bytes", static_cast<unsigned long>(n));
}

void act_delete(const Command&) {
    pos_t n = yd_addr();
    if (n <= 0 || !inside(n)) return;
    if (do_delete(n, start_addr)) return;
    msgf("%lu bytes", static_cast<unsigned long>(n));
}

// copy FORMAT: the cursor byte, the one address or the range, as text to
// the terminal's clipboard and as bytes to the yank buffer.
void act_copy(const Command&) {
    pos_t n = 1;
    if (addr_flag == 0)
        copy_default(&start_addr, &n);
    else if (addr_flag == 2)
        n = end_addr - start_addr + 1;
    copy_command(arg_list[0], start_addr, n);
}

// hash ALGO: the digest of the range (the whole buffer without addresses,
// one byte with one) on the message line and as text in the yank buffer.
void act_hash(const Command&) { hash_command(arg_list[0], start_addr, end_addr - start_addr + 1); }

void act_overwrite(const Command&) { do_over(start_addr, yanked, yank_buf); }

void act_put(const Command&) { do_put(start_addr, yanked, yank_buf); }

const char* format_word() { return arg_count ? arg_list[0] : "a"; }

// The data-line commands: the dialogue in the format of the word (ascii
// without one), checked as a command of one word with the flags; or, after
// a value type (u32, i16be, f64), its numbers on the line itself (":c u32
// 1700000000"), as many as the line holds.
void data_command(pos_t pos, int kind, int flags) {
    ValueType type;
    const size_t len = arg_count > 1 ? std::strlen(arg_list[0]) : 0;
    if (len && std::strncmp(cmd_text, arg_list[0], len) == 0 && value_type(arg_list[0], len, &type)) {
        if (chk_comm(flags & NO_ADDR)) return;
        do_ins_chg(pos, arg_list[0], kind, cmd_text + len);
        return;
    }
    if (too_many_words) {
        emsg(extra);
        return;
    }
    if (chk_comm(flags)) return;
    do_ins_chg(pos, format_word(), kind);
}

void act_insert(const Command&) { data_command(start_addr - 1, CHG_INSERT, ONE_VALUE); }

void act_append(const Command&) { data_command(start_addr, CHG_APPEND, NO_ADDR | ONE_VALUE); }

void act_change(const Command&) { data_command(start_addr, CHG_OVERWRITE, ONE_VALUE); }

void act_mark(const Command&) {
    if (arg_count == 0) {
        emsg("Mark what?");
        return;
    }
    if (arg_count > 1 || arg_list[0][1]) {
        emsg(extra);
        return;
    }
    do_mark(static_cast<unsigned char>(arg_list[0][0]), start_addr);
}

// ta .. tz: the mark letter follows the t directly.
void act_tmark(const Command&) {
    if (cmd_word[1]) do_mark(static_cast<unsigned char>(cmd_word[1]), start_addr);
}

void act_substitute(const Command&) {
    int delim = static_cast<unsigned char>(cmd_text[0]);
    repl_count = do_substitution(delim, delim ? cmd_text + 1 : cmd_text, start_addr, end_addr);
    if (repl_count == -1) {
        emsg("No previous substitute re|No previous substitute regular expression");
        return;
    }
    repaint();
    if (subst_stopped) return;  // the message says why it stopped
    if (repl_count == 0)
        emsg("Fail|Substitute pattern matching failed");
    else if (repl_count > 1)
        msgf("%lld subs|%lld substitutions", static_cast<long long>(repl_count), static_cast<long long>(repl_count));
}

// While the global listing runs, the console's text window holds the data
// rows only, so that the line feed on the row above the message line
// scrolls the listing up and the message line keeps its place.  The prompt
// is shown with the whole screen as window; the destructor gives the whole
// screen back however the listing ends.
struct ListingWindow {
    ListingWindow() { listing(); }
    ~ListingWindow() { window(1, 1, COLS, LINES); }
    ListingWindow(const ListingWindow&) = delete;
    ListingWindow& operator=(const ListingWindow&) = delete;
    void listing() {
        window(1, 1, COLS, maxy);
        bottom();
    }
    void bottom() { gotoxy(1, maxy); }
    int pause(int redraw) {
        window(1, 1, COLS, LINES);
        int r;
        try {
            r = wait_return(redraw);
        } catch (const Interrupt&) {
            msg("Interrupted");
            throw;
        }
        listing();
        return r;
    }
};

// :g/pat/n: the number of matches in the range on the message line.  The
// interrupt key stops the count.
void global_count(int delim, const char* text) {
    IntrRoute route;
    repl_count = 0;
    const pos_t m = searching(delim, text, start_addr - 1, end_addr, SEARCH_QUIET);
    if (m == NOPOS) {
        if (have_pattern) emsg("Fail|Pattern not found");
        return;
    }
    repl_count = count_matches(NOPOS, m, end_addr, -1).total;
    msgf("%lld match%s", static_cast<long long>(repl_count), repl_count == 1 ? "" : "es");
}

// global: lists the data row of every match in the range, one below the
// other above the message line, pausing after each screenful.  With the
// flag n after the pattern (:g/pat/n) it only counts them.
void act_global(const Command&) {
    int delim = static_cast<unsigned char>(cmd_text[0]);
    const char* text = delim ? cmd_text + 1 : cmd_text;
    char cut[256];
    if (delim && std::strcmp(patcpy(cut, text, delim), "n") == 0) {
        global_count(delim, text);
        return;
    }
    // A screenful: the rows above the message line but one, LINES - 2 when
    // the window option spans the terminal.
    const int page = maxy - 1 < 1 ? 1 : maxy - 1;
    bool found = false;
    repl_count = 0;
    {
        // The interrupt key ends the listing: in a search, between two
        // matches, or at a pause.
        IntrRoute route;
        ListingWindow lw;
        putch(10);
        pos_t pos = start_addr - 1;
        for (;;) {
            pos_t m = searching(delim, text, pos, end_addr, SEARCH_QUIET);
            if (m == NOPOS) break;
            check_intr();
            found = true;
            lw.bottom();
            putch(10);
            printline(m, maxy - 1);
            if (++repl_count >= page) {
                if (lw.pause(0)) return;
                repl_count = 0;
            }
            pos = m;
        }
    }
    if (repl_count > 0) {
        wait_return(1);
    } else {
        repaint();
        if (!found) emsg("Fail|Pattern not found");
    }
}

// The bit operations: the word, or the operation's default word.
void act_logic(const Command& c) {
    if (c.checks == OWN_CHECKS) {
        if (arg_count == 0) {
            emsg(noval);
            return;
        }
        if (arg_count > 1) {
            emsg(ambvalue);
            return;
        }
    }
    do_logic(c.op, arg_count ? arg_list[0] : c.defword);
}

// ---------------------------------------------------------------------------
// The command table, in the order of testing
// ---------------------------------------------------------------------------

constexpr int NA = NO_ADDR;

const Command commands[] = {
    // name        match      lengths  where      checks               splits gated op default action
    {"substitute", BY_LENGTH, 1, 10, RANGE,     OWN_CHECKS,          false, false, 0, nullptr, act_substitute},
    {"global",     BY_LENGTH, 1, 6,  RANGE,     OWN_CHECKS,          false, false, 0, nullptr, act_global},
    {"t",          T_PREFIX,  0, 0,  AT_CURSOR, OWN_CHECKS,          false, false, 0, nullptr, act_tmark},
    {"write",      BY_LENGTH, 1, 5,  RANGE,     OWN_CHECKS,          false, false, 0, nullptr, act_write},
    {"wq",         EXACT,     0, 0,  RANGE,     OWN_CHECKS,          false, false, 0, nullptr, act_write},
    {"set",        BY_LENGTH, 2, 3,  RANGE,     NA,                  true,  false, 0, nullptr, act_set},
    {"args",       BY_LENGTH, 2, 4,  RANGE,     NA | NO_ARGS,        true,  false, 0, nullptr, act_args},
    {"source",     BY_LENGTH, 2, 6,  RANGE,     NA | NEED_FILE,      true,  false, 0, nullptr, act_source},
    {"cd",         BY_LENGTH, 2, 2,  RANGE,     NA | ONE_FILE,       true,  false, 0, nullptr, act_cd},
    {"edit",       BY_LENGTH, 1, 4,  RANGE,     NA | ONE_FILE,       true,  false, 0, nullptr, act_edit},
    {"e",          E_PREFIX,  0, 0,  RANGE,     0,                   true,  false, 0, nullptr, act_eprefix},
    {"file",       BY_LENGTH, 1, 4,  RANGE,     NA | ONE_FILE,       true,  false, 0, nullptr, act_file},
    {"read",       BY_LENGTH, 1, 4,  RANGE,     OWN_CHECKS,          false, false, 0, nullptr, act_read},
    {"xit",        BY_LENGTH, 1, 3,  RANGE,     NA | NO_ARGS,        true,  false, 0, nullptr, act_xit},
    {"next",       BY_LENGTH, 1, 4,  RANGE,     NA | NO_ARGS,        true,  false, 0, nullptr, act_next},
    {"rewind",     BY_LENGTH, 3, 6,  RANGE,     NA | NO_ARGS,        true,  false, 0, nullptr, act_rewind},
    {"append",     BY_LENGTH, 1, 6,  RANGE,     OWN_CHECKS,          false, false, 0, nullptr, act_append},
    {"change",     BY_LENGTH, 1, 6,  AT_CURSOR, OWN_CHECKS,          false, false, 0, nullptr, act_change},
    {"mark",       BY_LENGTH, 2, 4,  AT_CURSOR, OWN_CHECKS,          true,  false, 0, nullptr, act_mark},
    {"copy",       BY_LENGTH, 2, 4,  RANGE,     ONE_VALUE,           true,  false, 0, nullptr, act_copy},
    {"yank",       BY_LENGTH, 1, 4,  RANGE,     0,                   true,  false, 0, nullptr, act_yank},
    {"hash",       EXACT,     0, 0,  RANGE,     ONE_VALUE,           true,  false, 0, nullptr, act_hash},
    {"overwrite",  BY_LENGTH, 1, 9,  AT_CURSOR, NO_ARGS,             true,  false, 0, nullptr, act_overwrite},
    {"undo",       BY_LENGTH, 1, 4,  RANGE,     NA | NO_ARGS,        true,  false, 0, nullptr, act_undo},
    {"redo",       BY_LENGTH, 3, 4,  RANGE,     NA | NO_ARGS,        true,  false, 0, nullptr, act_redo},
    {"version",    BY_LENGTH, 2, 7,  RANGE,     NA | NO_ARGS,        true,  false, 0, nullptr, act_version},
    {"help",       BY_LENGTH, 1, 4,  RANGE,     NA | NO_ARGS,        true,  false, 0, nullptr, act_help},
    {"shell",      BY_LENGTH, 2, 5,  RANGE,     NA | NO_ARGS,        true,  false, 0, nullptr, act_shell},
    {"quit",       BY_LENGTH, 1, 4,  RANGE,     NA | NO_ARGS,        true,  false, 0, nullptr, act_quit},
    {"sleft",      BY_LENGTH, 2, 5,  RANGE,     ONE_VALUE,           true,  false, 1, "1",     act_logic},
    {"sright",     BY_LENGTH, 2, 6,  RANGE,     ONE_VALUE,           true,  false, 2, "1",     act_logic},
    {"rleft",      BY_LENGTH, 2, 5,  RANGE,     ONE_VALUE,           true,  false, 3, "1",     act_logic},
    {"rright",     BY_LENGTH, 2, 6,  RANGE,     ONE_VALUE,           true,  false, 4, "1",     act_logic},
    {"and",        EXACT,     0, 0,  RANGE,     OWN_CHECKS,          true,  false, 5, nullptr, act_logic},
    {"or",         EXACT,     0, 0,  RANGE,     OWN_CHECKS,          true,  false, 6, nullptr, act_logic},
    {"xor",        EXACT,     0, 0,  RANGE,     OWN_CHECKS,          true,  false, 7, nullptr, act_logic},
    {"neg",        EXACT,     0, 0,  RANGE,     NO_ARGS,             true,  false, 8, "255",   act_logic},
    {"not",        EXACT,     0, 0,  RANGE,     NO_ARGS,             true,  false, 9, "255",   act_logic},
    {"delete",     BY_LENGTH, 1, 6,  RANGE,     0,                   true,  true,  0, nullptr, act_delete},
    {"insert",     BY_LENGTH, 1, 6,  AT_CURSOR, OWN_CHECKS,          false, true,  0, nullptr, act_insert},
    {"put",        BY_LENGTH, 2, 3,  AT_CURSOR, NO_ARGS,             true,  true,  0, nullptr, act_put},
};

bool matches(const Command& c, const char* word) {
    int n = static_cast<int>(std::strlen(word));
    switch (c.match) {
    case BY_LENGTH:
        return n >= c.minlen && n <= c.maxlen && std::strncmp(c.name, word, n) == 0;
    case EXACT:
        return std::strcmp(c.name, word) == 0;
    case T_PREFIX:
        return word[0] == 't';
    case E_PREFIX:
        return word[0] == 'e' && arg_count == 0 && !too_many_words;
    }
    return false;
}

const Command* find_command(const char* word) {
    for (const Command& c : commands)
        if (matches(c, word)) return &c;
    return nullptr;
}

} // namespace

// The name of row i of the command table, in the order of testing; null past
// the last row.
const char* command_name(int i) {
    constexpr int n = static_cast<int>(sizeof commands / sizeof commands[0]);
    return i >= 0 && i < n ? commands[i].name : nullptr;
}

// The name of the row a command word selects (no words after it), or null.
const char* command_for(const char* word) {
    const int saved = arg_count;
    arg_count = 0;
    const Command* c = find_command(word);
    arg_count = saved;
    return c ? c->name : nullptr;
}

// Applies the shape checks of a command: on the first one violated, shows
// its message and returns 1; returns 0 when the command may run.
int chk_comm(int flags) {
    const char* m = nullptr;
    if ((flags & NO_ADDR) && addr_flag > 0)
        m = noaddr;
    else if ((flags & NO_ARGS) && arg_count > 0)
        m = extra;
    else if ((flags & ONE_VALUE) && arg_count > 1)
        m = ambvalue;
    else if ((flags & NEED_FILE) && arg_count == 0)
        m = nofile;
    else if ((flags & ONE_FILE) && arg_count > 1)
        m = ambigous;
    if (!m) return 0;
    emsg(m);
    return 1;
}

namespace {

// The line after the colons that may begin it (and the blanks between
// them), which vi and ex pass over, so that one line serves a script and
// the ":" prompt alike.  A line without one is returned as it is; a line
// of colons alone is null: it does nothing, as an empty ":" line.
const char* skip_colons(const char* text) {
    const char* p = text ? skip_blanks(text) : nullptr;
    if (!p || *p != ':') return text;
    while (*p == ':') p = skip_blanks(p + 1);
    return *p ? p : nullptr;
}

} // namespace

// Executes one command line: leading colons, an optional range, the command
// word with its force mark, the command's text.  A line that begins with a
// double quote is a comment.  Every failure ends the line after one message.
// After an error of a batch run nothing more runs (batch_go_on).
void docmdline(const char* text) {
    batch_go_on();
    text = skip_colons(text);
    if (!text || text[0] == '"') return;
    if (std::strlen(text) > MAX_LINE) {
        emsg("Command too long");
        return;
    }
    std::snprintf(line, sizeof line, "%s", text);
    HistCommand step;  // a command line is one step of the undo history (a script's line too)

    // The range: "%", or one or two addresses separated by a comma.
    addr_flag = 0;
    start_addr = 0;
    end_addr = maxpos - 1;
    const char* p = skip_blanks(line);
    if (*p == '%') {
        ++p;
        addr_flag = 2;
    } else {
        pos_t a = calc_addr(&p, 0);
        if (a == NOPOS) return;
        start_addr = a;
        p = skip_blanks(p);
        if (*p == ',') {
            ++p;
            addr_flag = 1;
            p = skip_blanks(p);
            pos_t b = calc_addr(&p, maxpos - 1);
            if (b == NOPOS) return;
            end_addr = b;
        } else if (addr_flag) {
            end_addr = start_addr;
        }
    }
    p = skip_blanks(p);
    // A first address one past the second is an empty range.
    if (static_cast<int64_t>(start_addr) > static_cast<int64_t>(end_addr) + 1) {
        emsg("Addr1 > addr2|First address exceeds second");
        return;
    }
    if (end_addr >= maxpos) {
        emsg("Not that many bytes@in buffer");
        return;
    }
    if (start_addr < 0) {
        emsgf("Negative address@- first byte is %ld", static_cast<long>(params[P_OFFSET].value));
        return;
    }

    // Addresses alone move the cursor to the last one (an empty buffer
    // keeps it on position 0).
    if (!*p) {
        setpage(end_addr < 0 ? 0 : end_addr);
        return;
    }
    if (*p == '!') {
        if (addr_flag)
            filter_range(p + 1);
        else
            shell_escape(p + 1);
        return;
    }

    // The command word: up to ten lower-case letters.
    int n = 0;
    while (p[n] >= 'a' && p[n] <= 'z') {
        if (n == MAX_WORD) {
            emsgf(notacommand, p);
            return;
        }
        cmd_word[n] = p[n];
        ++n;
    }
    cmd_word[n] = 0;
    split_words(p);
    const char* q = p + n;
    force = *q == '!';
    if (force) ++q;
    cmd_text = skip_blanks(q);

    const Command* c = find_command(cmd_word);
    if (!c) {
        emsgf(notacommand, cmd_token);
        return;
    }
    if (c->gated && !params[P_MEMMOVE].value) {
        movebyte();
        return;
    }
    if (c->splits && too_many_words) {
        emsg(extra);
        return;
    }
    if (c->where == AT_CURSOR && addr_flag == 0) start_addr = current;
    if (c->checks != OWN_CHECKS && chk_comm(c->checks)) return;
    c->action(*c);
}

// The edit command: loads fname (the current file again when null).
// Without force a changed buffer is kept and the command refused; a name
// given to a refused edit becomes the alternate file name.  Returns 1 when
// the file was loaded (or is already the one being edited), 0 when refused.
int doecmd(const char* fname, int frc) {
    // The buffer's file changed on the disk: editing it again without the
    // force mark says so (and keeps the buffer) rather than doing nothing
    // or refusing for a reason that is not the whole story.  An unchanged
    // buffer is read again by a plain "e", which is what that is for.
    if (!frc && has_name && (edits || fname) && (!fname || name == fname) && disk_changed(name.c_str())) {
        emsg("File changed on disk since it was read - use e! to read it again");
        return 0;
    }
    if (!frc && edits) {
        emsgf(nowrtmsg, "edit");
        if (fname) {
            alt_name = fname;
            has_alt_name = true;
        }
        return 0;
    }
    if (fname) {
        std::string word = fname;
        if (has_name && name == word && !edits) return 1;
        // The current file read again ("e! %") keeps the alternate name.
        if (!(has_name && name == word)) {
            alt_name = name;
            has_alt_name = has_name;
            name = word;
            has_name = true;
        }
    }
    if (!has_name) {
        emsg(nocurrent);
        return 0;
    }
    pos_t keep = current;
    edits = 0;
    open_file(name.c_str());
    if (!fname) setpage(keep < maxpos ? keep : (maxpos > 0 ? maxpos - 1 : 0));
    return 1;
}

// Replaces the buffer with fname (null: an empty buffer) as start-up and the
// edit command do, and returns the new filesize.  The page and the cursor
// are put on the first byte before load's messages: a long message waits for
// Return, and an interrupt there must not leave the cursor on a page of the
// old file.  A reading the interrupt key stopped ends here, as long work
// does; else the messages follow in load's order and the page is drawn.
pos_t open_file(const char* fname) {
    const LoadReport r = load(fname);
    pagepos = 0;
    loc = 0;
    x = hex_col(0);
    y = 0;
    if (r.stopped) interrupted();
    for (const LoadNote& n : r.notes) {
        if (n.error)
            emsg(n.text.c_str());
        else
            msg(n.text.c_str());
    }
    repaint();
    return r.size;
}

// xit and ZZ: writes a changed buffer back, then leaves unless files of the
// argument list remain.
void do_exit() {
    if (edits && !write_back()) return;
    if (curfile + 1 < numfiles) {
        more_files();
        return;
    }
    quit();
}

// The count rule of yank and delete.  No word: the cursor byte, the one
// address, or the range.  One word: that many bytes from the cursor byte,
// the one address, or the second address.  Returns the count, 0 when there
// is nothing to do.
pos_t yd_addr() {
    if (arg_count > 1) {
        emsg(ambvalue);
        return 0;
    }
    if (arg_count == 0) {
        if (addr_flag == 0) start_addr = current;
        if (addr_flag < 2) return 1;
        return end_addr - start_addr + 1;
    }
    pos_t n = count_word(arg_list[0]);
    if (addr_flag == 0)
        start_addr = current;
    else if (addr_flag == 2)
        start_addr = end_addr;
    const int64_t last = start_addr + n - 1;
    end_addr = std::max<int64_t>(std::min<int64_t>(last, MAXPOS), -MAXPOS);
    if (n < 0) {
        bell();
        return 0;
    }
    return n;
}

// Puts the module's state back to its start-up values.
void comm_reset() {
    start_addr = 0;
    end_addr = 0;
    addr_flag = 0;
    for (auto& a : arg_list) a = nullptr;
    arg_count = 0;
    alt_name.clear();
    has_alt_name = false;
    prev_cmd[0] = 0;
    repl_count = -1;
    cmdline_wanted = false;
    msg_hold = HOLD_NONE;
    line[0] = 0;
    words[0] = 0;
    cmd_word[0] = 0;
    cmd_token = "";
    cmd_text = "";
    force = 0;
    too_many_words = false;
}

} // namespace mox
