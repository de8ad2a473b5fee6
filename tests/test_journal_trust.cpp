// test_journal_trust.cpp - a journal is applied only when it is provably
// the user's own.
//
// Anyone who can make a file in a directory can put NAME.mox-journal beside
// another user's file there, and an archive the user unpacks can bring
// one.  These tests are an attacker's attempts: journals forged by another
// account (with a valid keyed checksum under that account's own key) in a
// sticky shared directory and a group's directory, against root and an
// ordinary user, a writer and a reader; journals that are links, FIFOs,
// sockets, hard links, open to others, locked by someone else; a huge
// sparse journal.  Every forgery is built here from the journal's format:
//   header  "MOXJRNL\n", version 2, 0, st_dev, st_ino, size before, size
//           after, record count, path length, the path (padded to 8);
//   record  offset, length, the old bytes (padded to 8);
//   trailer the total length, then HMAC-SHA256 of everything before it.
// A forgery made with the user's own key is applied (the positive check
// that the forgeries are well formed).
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

constexpr uid_t ATTACKER = 65534;  // nobody
constexpr uid_t ALICE = 4242;      // a user without a name
constexpr gid_t PROJECT = 4343;    // the group of a shared project directory

std::string le64(uint64_t v) {
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}

std::string padded(std::string s) {
    s.resize((s.size() + 7) / 8 * 8, '\0');
    return s;
}

// A journal of the format above for the file of status st: it claims that
// the file had `before` bytes and that `old` stood at offset 0 (no record
// when old is empty); keyed with key.
std::string forge(const struct stat& st, const std::string& path, int64_t before, const std::string& old,
                  const uint8_t key[32]) {
    std::string j = "MOXJRNL\n" + le64(2) + le64(0) + le64(st.st_dev) + le64(st.st_ino) +
                    le64(static_cast<uint64_t>(before)) + le64(static_cast<uint64_t>(st.st_size)) +
                    le64(old.empty() ? 0 : 1) + le64(path.size()) + padded(path);
    if (!old.empty()) j += le64(0) + le64(old.size()) + padded(old);
    j += le64(j.size() + 40);
    unsigned char mac[32];
    unsigned int n = 0;
    HMAC(EVP_sha256(), key, 32, reinterpret_cast<const unsigned char*>(j.data()), j.size(), mac, &n);
    return j + std::string(reinterpret_cast<const char*>(mac), n);
}

std::string forge_for(const std::string& fname, int64_t before, const std::string& old, const uint8_t key[32]) {
    struct stat st {};
    EXPECT_EQ(::stat(fname.c_str(), &st), 0) << fname;
    return forge(st, fname, before, old, key);
}

// The journal key of the user running (made in its state directory).
std::vector<uint8_t> own_key() {
    std::vector<uint8_t> key(32);
    std::string where;
    EXPECT_TRUE(journal_key(key.data(), true, where)) << where << ": " << std::strerror(errno);
    return key;
}

void write_file(const std::string& path, const std::string& bytes, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(::fchmod(fd, mode), 0);
    ::close(fd);
}

// Runs fn in a child process as the user uid (group gid, also member of
// `groups`) with a state directory of its own, and returns what fn
// returned ("child failed" when it did not return).  The child is always
// waited for.
std::string as_user(Mox& m, uid_t uid, gid_t gid, std::vector<gid_t> groups,
                    const std::function<std::string()>& fn) {
    const std::string state = m.dir + "/state-" + std::to_string(uid);
    if (::mkdir(state.c_str(), 0700) == 0) {
        EXPECT_EQ(::chown(state.c_str(), uid, gid), 0);
    }
    int pipefd[2];
    EXPECT_EQ(::pipe(pipefd), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipefd[0]);
        alarm(30);  // a hang ends the child, and the test fails
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) _exit(2);
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        std::string out = fn();
        if (::write(pipefd[1], out.data(), out.size()) < 0) _exit(3);
        _exit(0);
    }
    ::close(pipefd[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed (" + std::to_string(status) + ")";
    return out;
}

// What a user sees on opening fname with the editor: the message (a long
// one, as it waits for Return on the row above the message line), the
// buffer's bytes, the read-only option.
std::string opened(Mox& m, const std::string& fname) {
    std::string waited;
    memcon::call([&] {
        if (m.message().find("[Hit return") != std::string::npos) waited = m.row(msg_row() - 1);
    });
    memcon::keys("<CR>");
    m.start({fname});
    return (waited.empty() ? m.message() : waited) + "\n[" + m.bytes() + "]" +
           (params[P_READONLY].value ? " read only" : "");
}

// ---------------------------------------------------------------------------
// Forged by another account
// ---------------------------------------------------------------------------

// The attacker can make files in the directory and read the victim's file's
// status; the journal is valid under the attacker's own key.  Neither
// root nor alice, writing or only reading, ever sees the attacker's bytes,
// and the journal is left where it is.
TEST(JournalTrust, AJournalForgedByAnotherAccountIsNeverApplied) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
    struct Forgery {
        const char* what;
        int64_t before;         // the size the journal claims the file had
        std::string old;        // the bytes it claims stood at 0
    } forgeries[] = {
        {"the attacker's text", 13, "PWNED PWNED!\n"},
        {"cut to 0 bytes", 0, ""},
        {"5000 bytes of the attacker's choice", 5000, std::string(5000, 'A')},
    };
    struct Place {
        const char* what;
        mode_t mode;            // of the shared directory
        gid_t group;
    } places[] = {{"sticky shared directory", 01777, 0}, {"group-writable project directory", 02770, PROJECT}};
    struct Victim {
        const char* what;
        uid_t uid;
        mode_t file_mode;       // the victim's file
    } victims[] = {{"root", 0, 0664}, {"alice", ALICE, 0664}, {"alice, who may only read it", ALICE, 0444}};
    const std::string bytes = "the victim's own bytes\n";
    for (const Place& p : places) {
        for (const Victim& v : victims) {
            for (const Forgery& f : forgeries) {
                SCOPED_TRACE(std::string(p.what) + ", " + v.what + ", " + f.what);
                Mox m;
                ASSERT_EQ(::chmod(m.dir.c_str(), 0755), 0);
                ASSERT_EQ(::mkdir("shared", 0700), 0);
                ASSERT_EQ(::chown("shared", 0, p.group), 0);
                ASSERT_EQ(::chmod("shared", p.mode), 0);
                write_file("shared/data.bin", bytes, v.file_mode);
                ASSERT_EQ(::chown("shared/data.bin", v.uid, p.group), 0);
                const std::string target = m.dir + "/shared/data.bin";
                EXPECT_EQ(as_user(m, ATTACKER, ATTACKER, {PROJECT}, [&] {
                              std::vector<uint8_t> key = own_key();
                              write_file(target + ".mox-journal", forge_for(target, f.before, f.old, key.data()), 0600);
                              return std::string("planted");
                          }),
                          "planted");
                const std::string journal = m.read("shared/data.bin.mox-journal");
                ASSERT_FALSE(journal.empty());
                const std::string want = "\"shared/data.bin.mox-journal\" (owner nobody) is not yours - left alone\n[" +
                                         bytes + "]" + (v.file_mode == 0444 ? " read only" : "");
                if (v.uid == 0) {
                    EXPECT_EQ(opened(m, "shared/data.bin"), want);
                } else {
                    EXPECT_EQ(as_user(m, v.uid, p.group, {}, [&] { return opened(m, "shared/data.bin"); }), want);
                }
                EXPECT_EQ(m.read("shared/data.bin"), bytes);
                EXPECT_TRUE(m.read("shared/data.bin.mox-journal") == journal) << "left alone";
            }
        }
    }
}

// The victim's own save meanwhile goes through: the stranger's journal
// sends the victim's journal to the state directory, and is left alone.
TEST(JournalTrust, ASaveBesideAStrangersJournalKeepsItsOwnJournal) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
    Mox m;
    ASSERT_EQ(::chmod(m.dir.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir("shared", 01777), 0);
    ASSERT_EQ(::chmod("shared", 01777), 0);
    write_file("shared/data.bin", std::string(9000, 'v'), 0644);
    ASSERT_EQ(::link("shared/data.bin", "shared/second-name"), 0);  // written in place
    const std::string target = m.dir + "/shared/data.bin";
    ASSERT_EQ(as_user(m, ATTACKER, ATTACKER, {}, [&] {
                  std::vector<uint8_t> key = own_key();
                  write_file(target + ".mox-journal", forge_for(target, 4, "evil", key.data()), 0600);
                  return std::string("planted");
              }),
              "planted");
    const std::string journal = m.read("shared/data.bin.mox-journal");
    m.start({"shared/data.bin"}, "<CR>r58:w<CR>");  // the notice of the journal waits for Return
    EXPECT_TRUE(m.read("shared/data.bin") == "X" + std::string(8999, 'v')) << m.message();
    EXPECT_TRUE(m.read("shared/second-name") == "X" + std::string(8999, 'v')) << "written in place";
    EXPECT_TRUE(m.read("shared/data.bin.mox-journal") == journal);
}

// ---------------------------------------------------------------------------
// The user's own journal, made untrustworthy
// ---------------------------------------------------------------------------

// A journal with the user's own key, well formed, restores the file; the
// same bytes are refused wherever the file they are in is not plainly the
// user's own, private one.
TEST(JournalTrust, AJournalIsAppliedOnlyAsThePrivateFileOfItsUser) {
    struct Case {
        const char* what;
        // Puts the journal bytes j at path (beside the file) in some form.
        std::function<void(const std::string& path, const std::string& j)> place;
        const char* why;  // empty: applied
    } cases[] = {
        {"a private file of the user", [](const std::string& path, const std::string& j) { write_file(path, j, 0600); },
         ""},
        {"a symbolic link to one",
         [](const std::string& path, const std::string& j) {
             write_file("elsewhere", j, 0600);
             ASSERT_EQ(::symlink("elsewhere", path.c_str()), 0);
         },
         "is a symbolic link"},
        {"a second name of one",
         [](const std::string& path, const std::string& j) {
             write_file("elsewhere", j, 0600);
             ASSERT_EQ(::link("elsewhere", path.c_str()), 0);
         },
         "has other names (hard links)"},
        {"readable by its group",
         [](const std::string& path, const std::string& j) { write_file(path, j, 0640); },
         "may be read or written by others"},
        {"writable by others",
         [](const std::string& path, const std::string& j) { write_file(path, j, 0602); },
         "may be read or written by others"},
    };
    const std::string bytes = "new bytes on the disk\n", old = "old bytes put back!!\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mox m;
        m.file("data.bin", bytes);
        std::vector<uint8_t> key = own_key();
        const std::string j = forge_for("data.bin", static_cast<int64_t>(old.size()), old, key.data());
        c.place("data.bin.mox-journal", j);
        std::string path, why;
        JournalFound found = journal_recover("data.bin", true, path, nullptr, &why);
        if (*c.why == '\0') {
            EXPECT_EQ(found, JournalFound::ROLLED_BACK);
            EXPECT_EQ(m.read("data.bin"), old);
            continue;
        }
        EXPECT_EQ(found, JournalFound::UNTRUSTED);
        const passwd* pw = ::getpwuid(::geteuid());
        EXPECT_EQ(why, "(owner " + std::string(pw ? pw->pw_name : "?") + ") " + c.why);
        EXPECT_EQ(m.read("data.bin"), bytes);
        EXPECT_TRUE(m.read("elsewhere") == j || !m.exists("elsewhere")) << "the link's target is left alone";
    }
}

// A FIFO, a socket or a device named as the journal is never opened for a
// read that could block: the open is done at once (a hang would end the
// child through its alarm, and the test fails).
TEST(JournalTrust, AFifoASocketOrADeviceNamedAsTheJournalDoesNotHang) {
    struct Case {
        const char* what;
        bool (*make)(const char* path);
        const char* why;
        bool may_be_refused;  // device nodes cannot be made everywhere (a container)
    } cases[] = {
        {"a FIFO", [](const char* p) { return ::mkfifo(p, 0600) == 0; }, "is a FIFO", false},
        {"a socket",
         [](const char* p) {
             int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un a{};
             a.sun_family = AF_UNIX;
             std::snprintf(a.sun_path, sizeof a.sun_path, "%s", p);
             bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
             ::close(s);
             return ok;
         },
         "is a socket", false},
        {"a character device", [](const char* p) { return ::mknod(p, S_IFCHR | 0600, makedev(1, 5)) == 0; },
         "is a device", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mox m;
        m.file("data.bin", "bytes\n");
        if (!c.make("data.bin.mox-journal")) {
            if (c.may_be_refused) continue;
            FAIL() << std::strerror(errno);
        }
        const std::string shown = as_user(m, ::geteuid(), ::getegid(), {}, [&] { return opened(m, "data.bin"); });
        const passwd* pw = ::getpwuid(::geteuid());
        EXPECT_EQ(shown, "\"data.bin.mox-journal\" (owner " + std::string(pw ? pw->pw_name : "?") + ") " + c.why +
                             " - left alone\n[bytes\n]");
        EXPECT_EQ(m.read("data.bin"), "bytes\n");
    }
}

// A journal locked by another process that is not the user's is ignored,
// locked or not: the file opens writable, as it is.
TEST(JournalTrust, AStrangersLockedJournalIsIgnored) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the journal another owner";
    Mox m;
    m.file("data.bin", "bytes\n");
    std::vector<uint8_t> key = own_key();
    write_file("data.bin.mox-journal", forge_for("data.bin", 3, "old", key.data()), 0600);
    ASSERT_EQ(::chown("data.bin.mox-journal", ATTACKER, ATTACKER), 0);
    int lock = ::open("data.bin.mox-journal", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    // The lock is another open file's: the editor's own attempt would fail.
    EXPECT_EQ(opened(m, "data.bin"), "\"data.bin.mox-journal\" (owner nobody) is not yours - left alone\n[bytes\n]");
    ::close(lock);
}

// A huge journal is judged by its header and a few small reads, never read
// whole: a 20 GiB sparse file claiming to be this file's journal.  The
// bytes read are counted at the I/O seam.
int64_t bytes_read = 0;
long counting_pread(int fd, void* b, unsigned long n, int64_t off) {
    long got = ::pread(fd, b, n, off);
    if (got > 0) bytes_read += got;
    return got;
}

TEST(JournalTrust, AHugeJournalIsNotReadWhole) {
    Mox m;
    m.file("data.bin", std::string(10000, 'd'));
    std::vector<uint8_t> key = own_key();
    std::string j = forge_for("data.bin", 10000, std::string(4096, 'o'), key.data());
    write_file("data.bin.mox-journal", j, 0600);
    if (::truncate("data.bin.mox-journal", int64_t{20} << 30) != 0) GTEST_SKIP() << "no sparse files here";
    bytes_read = 0;
    io.pread = counting_pread;
    std::string path, why;
    JournalFound found = journal_recover("data.bin", true, path, nullptr, &why);
    io_default();
    EXPECT_EQ(found, JournalFound::UNTRUSTED);
    EXPECT_NE(why.find("is not a journal of this version"), std::string::npos) << why;
    EXPECT_LT(bytes_read, 4096) << "read before it was judged";
    EXPECT_EQ(m.read("data.bin"), std::string(10000, 'd'));
}

// The interrupt key stops the check of a long journal of the user's own:
// the file opens read only, as it is, and the journal stays for the next
// open, which applies it.
TEST(JournalTrust, TheInterruptKeyStopsTheCheckOfALongJournal) {
    Mox m;
    const std::string now(1 << 20, 'n'), old(1 << 20, 'o');
    m.file("data.bin", now);
    std::vector<uint8_t> key = own_key();
    write_file("data.bin.mox-journal", forge_for("data.bin", static_cast<int64_t>(old.size()), old, key.data()), 0600);
    memcon::raise_interrupt_after(2);
    const std::string seen = opened(m, "data.bin");
    EXPECT_TRUE(seen == "\"data.bin\" the check of its journal was interrupted - read only\n[" + now + "] read only")
        << seen.substr(0, seen.find('\n'));
    EXPECT_TRUE(m.read("data.bin") == now);
    ASSERT_TRUE(m.exists("data.bin.mox-journal"));
    std::string path;
    EXPECT_EQ(journal_recover("data.bin", true, path, nullptr), JournalFound::ROLLED_BACK);
    EXPECT_TRUE(m.read("data.bin") == old);
}

} // namespace
