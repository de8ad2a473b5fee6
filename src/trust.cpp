// trust.cpp - TRUST: start-up scripts of the current directory run only
// with the user's word.
//
// A MOX.RC in the current directory may have come with files from anywhere
// (an unpacked archive, a cloned repository): it belongs to the user who
// unpacked it, and a "!" line in it runs any program.  So it runs only when
// the user has trusted that file with that exact content.  The trust list
// in the state directory ($XDG_STATE_HOME/mox/trust) holds one entry per
// file: the SHA-256 of the content the user agreed to and the script's
// place, the absolute path of the current directory with the name MOX.RC.
// The place is never a link's target: a symbolic link MOX.RC that an
// archive unpacked leads to a script the user trusted in another directory,
// and that script would then run here, among this directory's files (a
// "so local.rc" in it would read the archive's).  A script that is not on
// the list (or whose content has changed since) is shown to the user
// first: trusting it stores the entry and runs it, ignoring it runs
// nothing and stores nothing.  In batch use
// nobody can answer: the script is skipped with a line on standard error.
//
// The list is a text file, one entry a line:
//     <64 lower-case hex digits> <blank> <path>
// where the path has its backslashes written "\\", its line feeds "\n" and
// its other control bytes "\xHH", so that any path fits on one line.  Lines
// that do not have this shape (a comment, a damaged line) are ignored and
// dropped at the next rewrite.  The list is rewritten whole, atomically
// (a temporary file beside it, flushed, renamed over it, the directory
// flushed), so that a crash leaves the old list or the new one.  A list
// that is not the user's own regular file, or that others may write, is not
// believed: nothing in it counts, and the next trust replaces it.
//
// The digest is libcrypto's SHA-256, taken through DIGEST's digest_hex.
// The prompt that asks the user is the start-up scripts' (DOSIO): it
// calls trust_known and trust_store.
#include "mox.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mox {

// ===========================================================================
// SHA-256
// ===========================================================================

// The digest from DIGEST (libcrypto's), written as lower-case hex.
std::string sha256_hex(const void* data, size_t n) { return digest_hex(DG_SHA256, data, n); }

// ===========================================================================
// The trust list
// ===========================================================================

namespace {

constexpr const char* LIST_NAME = "trust";
constexpr size_t HASH_DIGITS = 64;
constexpr const char* LIST_HEADER = "# mox: trusted start-up scripts (SHA-256 of the content, path)\n";

struct Entry {
    std::string hash;
    std::string path;
};

// The path with backslash, line feed and the other control bytes escaped.
std::string escape_path(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// Reverses escape_path; false for an escape it does not write or a NUL.
bool unescape_path(const std::string& text, std::string& path) {
    path.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            path.push_back(c);
            continue;
        }
        if (++i >= text.size()) return false;
        if (text[i] == '\\') {
            path.push_back('\\');
        } else if (text[i] == 'n') {
            path.push_back('\n');
        } else if (text[i] == 'x' && i + 2 < text.size() && hexval(text[i + 1]) >= 0 &&
                   hexval(text[i + 2]) >= 0) {
            path.push_back(static_cast<char>(hexval(text[i + 1]) * 16 + hexval(text[i + 2])));
            i += 2;
        } else {
            return false;
        }
    }
    return path.find('\0') == std::string::npos;
}

// One line of the list (without its line feed) into an entry; false when
// it is not an entry (a comment, a damaged or foreign line).
bool parse_line(const std::string& line, Entry& e) {
    if (line.size() < HASH_DIGITS + 2 || line[HASH_DIGITS] != ' ') return false;
    e.hash.clear();
    for (size_t i = 0; i < HASH_DIGITS; ++i) {
        char c = line[i];
        if (hexval(c) < 0) return false;
        e.hash.push_back(c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    if (!unescape_path(line.substr(HASH_DIGITS + 1), e.path)) return false;
    return !e.path.empty() && e.path[0] == '/';
}

// A descriptor closed when it goes out of scope.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) io.close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// The entries of the list file `list`.  A missing list has none; so has a
// list that is not believed (see the top of the file) or cannot be read.
std::vector<Entry> read_list(const std::string& list) {
    std::vector<Entry> entries;
    if (list.empty()) return entries;
    // No link is followed, and a pipe of that name cannot hang the start-up.
    int fd = retry_open(list.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, true);
    Fd guard(fd);
    if (fd < 0) return entries;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)))
        return entries;
    std::string text;
    char buf[8192];
    for (;;) {
        long n = retry_read(fd, buf, sizeof buf, true);
        if (n < 0) return {};
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) break;  // a last line without its line feed is cut short
        Entry e;
        if (parse_line(text.substr(start, end - start), e)) entries.push_back(std::move(e));
        start = end + 1;
    }
    return entries;
}

// Replaces the list file with the entries: a new file of mode 0600 in the
// same directory, written, flushed and renamed over the old one, then the
// directory flushed.  0 when done; -1 with errno, the old list untouched.
int write_list(const std::string& list, const std::vector<Entry>& entries) {
    std::string text = LIST_HEADER;
    for (const Entry& e : entries) text += e.hash + " " + escape_path(e.path) + "\n";

    std::string tmp;
    int fd = -1;
    for (int i = 0; i < 100 && fd < 0; ++i) {
        tmp = list + ".tmp" + std::to_string(getpid()) + "." + std::to_string(i);
        fd = retry_open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600, true);
        if (fd < 0 && errno != EEXIST) return -1;
    }
    if (fd < 0) return -1;
    bool ok = io.fchmod(fd, 0600) == 0 &&
              write_fully(fd, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int64_t>(text.size()), -1,
                          false);
    if (ok) ok = retry_fsync(fd, true);
    int err = errno;
    if (io.close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && io.rename(tmp.c_str(), list.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        io.unlink(tmp.c_str());
        errno = err;
        return -1;
    }
    // The new list is in place; a directory that cannot be flushed only
    // risks the entry after a crash.
    sync_dir_of(list);
    return 0;
}

} // namespace

// The trust list's name in the state directory (made when create); empty
// when there is no state directory.
std::string trust_list_path(bool create) {
    std::string dir = state_dir(create);
    return dir.empty() ? dir : dir + "/" + LIST_NAME;
}

// Whether the list, when it is believed, holds the absolute path with that
// content hash.
bool trust_known(const std::string& path, const std::string& hash) {
    for (const Entry& e : read_list(trust_list_path(false)))
        if (e.path == path) return e.hash == hash;
    return false;
}

// Records path with hash, replacing its old entry: 0 when done, -1 with
// errno (the list as it was).
int trust_store(const std::string& path, const std::string& hash) {
    std::string list = trust_list_path(true);
    if (list.empty()) {
        // Neither $XDG_STATE_HOME nor $HOME names a place (else the
        // failure to make the directory is in errno).
        if (state_dir(false).empty()) errno = ENOENT;
        return -1;
    }
    std::vector<Entry> entries;
    for (Entry& e : read_list(list))
        if (e.path != path) entries.push_back(std::move(e));
    entries.push_back(Entry{hash, path});
    return write_list(list, entries);
}

// The module keeps no state between calls: the list is read when asked.
void trust_reset() {}

} // namespace mox
