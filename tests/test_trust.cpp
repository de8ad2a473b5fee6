// Tests of the trust of start-up scripts: SHA-256, the prompt and its
// answers, the listing of a script, batch use, the trust list (its format,
// its damaged lines, a list that is not believed), links of another owner.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

const std::string prompt = "MOX.RC in this directory is not trusted: [v]iew, [t]rust, [i]gnore";
const std::string batch_line =
    "MOX.RC in this directory is not trusted: skipped (start mox on a terminal to trust it)\n";
const std::string header = "# mox: trusted start-up scripts (SHA-256 of the content, path)\n";

std::string hash_of(const std::string& s) { return sha256_hex(s.data(), s.size()); }

std::string real(const std::string& path) {
    char* r = ::realpath(path.c_str(), nullptr);
    std::string s = r ? r : "";
    std::free(r);
    return s;
}

std::string list_file(const Mox& m) { return m.state + "/mox/trust"; }

// The list entry of a script: its hash and its absolute path.
std::string entry(const std::string& content, const std::string& path) {
    return hash_of(content) + " " + path + "\n";
}

// Starts the editor again in the same directory with the same state
// directory: a fresh editor, as a second session of the user.
void restart(Mox& m) {
    reset_state();
    memcon::reset();
    m.exited = false;
    m.status = -1;
}

// Records the message line when the first key is awaited.
struct FirstPrompt {
    std::string line;
    explicit FirstPrompt(const Mox& m) {
        memcon::call([this, &m] { line = m.msgline(); });
    }
};

} // namespace

// ---------------------------------------------------------------------------
// SHA-256
// ---------------------------------------------------------------------------

TEST(TrustSha256, StandardVectorsAndPaddingBoundaries) {
    struct Case {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // Where the padding and the length just fit one block, or need a second.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
    };
    for (const Case& c : cases) EXPECT_EQ(hash_of(c.input), c.digest) << c.input.size() << " bytes";
}

// ---------------------------------------------------------------------------
// The prompt
// ---------------------------------------------------------------------------

// The first start asks; "t" stores the trust (mode 0600, path and hash) and
// runs the script; the next start runs it without asking; a changed content
// asks again.
TEST(TrustPrompt, TrustOnceThenRunsUntilTheContentChanges) {
    Mox m;
    m.file("a", "xyz");
    m.file("MOX.RC", "set ic\n");
    {
        FirstPrompt seen(m);
        m.start({"a"}, "t");
        EXPECT_EQ(seen.line, prompt);
    }
    EXPECT_EQ(params[P_IGNORECASE].value, 1);
    EXPECT_EQ(m.message(), "") << "the prompt is gone";
    EXPECT_EQ(m.read(list_file(m)), header + entry("set ic\n", real(m.dir) + "/MOX.RC"));
    struct stat st;
    ASSERT_EQ(stat(list_file(m).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(stat((m.state + "/mox").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    restart(m);
    m.start({"a"});  // no key: a prompt would end the run here
    EXPECT_EQ(params[P_IGNORECASE].value, 1) << "ran without asking";
    EXPECT_NE(m.msgline(), prompt);

    restart(m);
    m.file("MOX.RC", "set ic\nset nows\n");
    {
        FirstPrompt seen(m);
        m.start({"a"}, "i");
        EXPECT_EQ(seen.line, prompt) << "a changed content is asked about";
    }
    EXPECT_EQ(params[P_IGNORECASE].value, 0);
    EXPECT_EQ(m.read(list_file(m)), header + entry("set ic\n", real(m.dir) + "/MOX.RC"))
        << "ignoring stores nothing";
}

// Each answer, and the keys that ask again.  The -c command runs in the key
// loop afterwards: the prompt took only its own keys.
TEST(TrustPrompt, TheAnswers) {
    struct Case {
        const char* keys;
        bool runs;
        int bells;
    } cases[] = {
        {"t", true, 0},     {"T", true, 0},       {"i", false, 0},     {"I", false, 0},
        {"<Esc>", false, 0}, {"<C-c>", false, 0}, {"<C-d>", false, 0}, {"x", false, -1},
        {"x<CR>t", true, 2}, {"5<Up>i", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        m.file("a", "0123456789");
        m.file("MOX.RC", "set ic\n");
        m.start({"-c", "3l", "a"}, c.keys);
        if (c.bells < 0) {
            // The key asks again: the prompt is still waiting.
            EXPECT_EQ(m.msgline(), prompt);
            EXPECT_EQ(m.bells(), 1);
            EXPECT_EQ(params[P_IGNORECASE].value, 0);
            continue;
        }
        EXPECT_EQ(params[P_IGNORECASE].value, c.runs ? 1 : 0);
        EXPECT_EQ(m.exists(list_file(m)), c.runs);
        EXPECT_EQ(m.bells(), c.bells);
        EXPECT_EQ(current, 3) << "the -c command ran after the answer";
        EXPECT_NE(m.msgline(), prompt);
    }
}

// The stored hash is that of the bytes that ran: a file changed while the
// prompt waits does not run in its new form, and is asked about next time.
TEST(TrustPrompt, TheBytesShownAreTheBytesThatRunAndAreTrusted) {
    Mox m;
    m.file("MOX.RC", "set ic\n");
    memcon::call([&] { m.file("MOX.RC", "set offset=16\n"); });
    m.start({}, "t");
    EXPECT_EQ(params[P_IGNORECASE].value, 1);
    EXPECT_EQ(params[P_OFFSET].value, 0);
    EXPECT_EQ(m.read(list_file(m)), header + entry("set ic\n", real(m.dir) + "/MOX.RC"));

    restart(m);
    FirstPrompt seen(m);
    m.start({});
    EXPECT_EQ(seen.line, prompt);
    EXPECT_EQ(params[P_OFFSET].value, 0);
}

// An empty MOX.RC runs nothing: nobody is asked.
TEST(TrustPrompt, AnEmptyScriptIsNotAskedAbout) {
    Mox m;
    m.file("MOX.RC", "");
    m.start({}, "x");
    EXPECT_EQ(m.bells(), 1) << "x went to the key loop (empty buffer)";
    EXPECT_FALSE(m.exists(list_file(m)));
}

// A trust that cannot be stored is reported; the script runs all the same,
// as the user asked, and nothing is left behind in the state directory.
TEST(TrustPrompt, ATrustThatCannotBeStored) {
    Mox m;
    m.file("MOX.RC", "set ic\n");
    io.rename = [](const char*, const char*) {
        errno = EIO;
        return -1;
    };
    m.start({}, "t");
    io_default();
    EXPECT_EQ(params[P_IGNORECASE].value, 1);
    EXPECT_EQ(m.message(), "Trust not stored: Input/output error");
    EXPECT_FALSE(m.exists(list_file(m)));
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + m.state + "/mox')\"").c_str()), 0)
        << "the temporary file was removed";
}

// ---------------------------------------------------------------------------
// Viewing the script
// ---------------------------------------------------------------------------

// "v" lists the script above the message line, its control and high bytes
// in a visible form (nothing reaches the terminal raw: no bell rings),
// then the prompt comes back and "t" trusts it.
TEST(TrustView, ListsTheScriptSafelyThenAsksAgain) {
    Mox m;
    m.file("a", "xyz");
    std::string script = "set ic\n\"\x1b[31m\x07 bell \xff\\ \x7f\r\nset scroll=5";
    m.file("MOX.RC", script);
    std::string listing, again;
    memcon::keys("v");
    memcon::call([&] { listing = m.screen(); });
    memcon::keys("<CR>");
    memcon::call([&] { again = m.msgline(); });
    m.start({"a"}, "t");
    std::string path = real(m.dir) + "/MOX.RC";
    EXPECT_NE(listing.find(path + " (" + std::to_string(script.size()) + " bytes):|\n"
                           "set ic|\n"
                           "\"^[[31m^G bell \\xFF\\\\ ^?^M|\n"
                           "set scroll=5|\n"
                           "[Hit return to continue]|\n"),
              std::string::npos)
        << listing;
    EXPECT_EQ(m.bells(), 0);
    EXPECT_EQ(again, prompt);
    EXPECT_EQ(params[P_IGNORECASE].value, 1);
    EXPECT_EQ(params[P_SCROLL].value, 5);
    EXPECT_EQ(m.row(1).substr(0, 8), "00000000") << "the data rows were drawn again";
}

// A long script pauses after each screenful; a key other than Return at a
// pause ends the listing and the prompt asks again.
TEST(TrustView, ALongScriptPausesPageByPage) {
    Mox m;
    std::string script;
    for (int i = 1; i <= 60; ++i) script += "\"line " + std::to_string(i) + "\n";
    m.file("MOX.RC", script);
    std::vector<std::string> pages;
    auto page = [&] { pages.push_back(m.screen()); };
    std::string after_stop;
    memcon::keys("v");
    memcon::call(page);
    memcon::keys("<CR>");
    memcon::call(page);
    memcon::keys("q");
    memcon::call([&] { after_stop = m.msgline(); });
    m.start({}, "i");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(m.row(25), "") << "the prompt is gone after the answer";
    // Rows 1..24 hold the header and 23 lines, row 25 the pause.
    std::string first_row = pages[0].substr(0, pages[0].find('\n'));
    EXPECT_EQ(first_row.substr(first_row.size() - 9), " bytes):|") << first_row;
    EXPECT_NE(pages[0].find("\"line 23|\n[Hit return to continue]|\n"), std::string::npos) << pages[0];
    EXPECT_EQ(pages[0].find("\"line 24|"), std::string::npos);
    // The next page: the 24 lines that follow.
    EXPECT_EQ(pages[1].substr(0, pages[1].find('\n')), "\"line 24|");
    EXPECT_NE(pages[1].find("\"line 47|\n[Hit return to continue]|\n"), std::string::npos) << pages[1];
    EXPECT_EQ(after_stop, prompt);
    EXPECT_EQ(params[P_IGNORECASE].value, 0);
    EXPECT_FALSE(m.exists(list_file(m)));
}

// ---------------------------------------------------------------------------
// Batch use
// ---------------------------------------------------------------------------

TEST(TrustBatch, AnUntrustedScriptIsSkippedWithALineOnStderr) {
    Mox m;
    memcon::set_batch(true);
    m.file("MOX.RC", "set ic\n");
    m.start({});
    EXPECT_EQ(params[P_IGNORECASE].value, 0);
    EXPECT_EQ(m.err().substr(0, batch_line.size()), batch_line);
    EXPECT_FALSE(m.exists(list_file(m)));
    EXPECT_TRUE(m.exited);

    // A trusted one runs.
    Mox t;
    memcon::set_batch(true);
    t.rc("set ic\n");
    t.start({});
    EXPECT_EQ(params[P_IGNORECASE].value, 1);
    EXPECT_EQ(t.err().find("not trusted"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The trust list
// ---------------------------------------------------------------------------

// Lines that are no entries are ignored, the entries around them count;
// a new trust replaces the entry of its path and drops the bad lines.
TEST(TrustList, BadLinesAreIgnoredAndOneEntryPerPath) {
    Mox m;
    std::string path = real(m.dir) + "/MOX.RC";
    std::string other = entry("set ws\n", "/elsewhere/MOX.RC");
    m.file("MOX.RC", "set ic\n");
    ASSERT_EQ(mkdir((m.state + "/mox").c_str(), 0700), 0);
    std::string bad = "garbage\n" +
                      hash_of("set ic\n").substr(1) + " " + path + "\n" +        // 63 digits
                      hash_of("x") + "\t" + path + "\n" +                         // no blank
                      hash_of("set ic\n") + " relative/MOX.RC\n" +                // not absolute
                      hash_of("set ic\n") + " " + path + "\\q\n" +                // unknown escape
                      std::string(64, 'g') + " " + path + "\n";                   // not hex
    m.file(list_file(m), "# a comment\n" + bad + other + entry("set ic\n", path) + "unfinished");
    ASSERT_EQ(chmod(list_file(m).c_str(), 0600), 0);
    m.start({});
    EXPECT_EQ(params[P_IGNORECASE].value, 1) << "the good entry counts";

    restart(m);
    m.file("MOX.RC", "set nows\n");
    m.start({}, "t");
    EXPECT_EQ(params[P_WRAPSCAN].value, 0);
    EXPECT_EQ(m.read(list_file(m)), header + other + entry("set nows\n", path));
}

// Paths with any bytes (line feed, backslash, other control bytes) are
// written escaped, one entry a line, and are found again.
TEST(TrustList, PathsWithAnyBytes) {
    Mox m;
    std::string dir = "we\nird\\dir\x01 x";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    m.file("MOX.RC", "set ic\n");
    std::string listing;
    memcon::keys("v");
    memcon::call([&] { listing = m.screen(); });
    m.start({}, "<CR>t");
    EXPECT_NE(listing.find("/we^Jird\\\\dir^A x/MOX.RC (7 bytes):|\nset ic|\n"), std::string::npos)
        << "the header of the listing shows the path safely:\n" << listing;
    EXPECT_EQ(params[P_IGNORECASE].value, 1);
    EXPECT_EQ(m.read(list_file(m)),
              header + hash_of("set ic\n") + " " + real(m.dir) + "/we\\nird\\\\dir\\x01 x/MOX.RC\n");

    restart(m);
    m.start({});
    EXPECT_EQ(params[P_IGNORECASE].value, 1) << "found again without asking";
}

// A list that others may write, that is no regular file of the user's, or
// that is a link, is not believed: the script is asked about, and trusting
// it replaces that list by one of the user's own.
TEST(TrustList, AListThatIsNotTheUsersOwnIsNotBelieved) {
    struct Case {
        const char* what;
        mode_t mode;
        bool link;
        bool other_owner;
    } cases[] = {
        {"writable by others", 0606, false, false},
        {"writable by its group", 0660, false, false},
        {"a link", 0600, true, false},
        {"another user's", 0644, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.other_owner && geteuid() != 0) continue;  // only root can give a file away
        Mox m;
        std::string path = real(m.dir) + "/MOX.RC";
        m.file("MOX.RC", "set ic\n");
        ASSERT_EQ(mkdir((m.state + "/mox").c_str(), 0700), 0);
        std::string good = header + entry("set ic\n", path);
        std::string target = c.link ? m.state + "/elsewhere" : list_file(m);
        m.file(target, good);
        ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
        if (c.link) {
            ASSERT_EQ(symlink(target.c_str(), list_file(m).c_str()), 0);
        }
        if (c.other_owner) {
            ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
        }
        {
            FirstPrompt seen(m);
            m.start({}, "t");
            EXPECT_EQ(seen.line, prompt);
        }
        EXPECT_EQ(params[P_IGNORECASE].value, 1);
        struct stat st;
        ASSERT_EQ(lstat(list_file(m).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_uid, getuid());
        EXPECT_EQ(m.read(list_file(m)), good);
        if (c.link) {
            EXPECT_EQ(m.read(target), good) << "the link's target is left alone";
        }
    }
}

// ---------------------------------------------------------------------------
// Links and the other scripts
// ---------------------------------------------------------------------------

// A link named MOX.RC is followed only when it is the user's own.  A link
// of another owner could otherwise run a script the user trusted
// elsewhere; the user's own link is asked about, since trust holds only in
// the directory where it was given.
TEST(TrustLinks, ALinkOfAnotherOwnerIsNotFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another owner (lchown)";
    Mox m;
    ASSERT_EQ(mkdir("project", 0755), 0);
    m.file("project/MOX.RC", "set ic\n");
    m.trust("project/MOX.RC");
    ASSERT_EQ(symlink("project/MOX.RC", "MOX.RC"), 0);
    ASSERT_EQ(lchown("MOX.RC", 65534, 65534), 0);
    m.start({});
    EXPECT_EQ(params[P_IGNORECASE].value, 0);
    EXPECT_EQ(m.message(), "\"MOX.RC\" skipped: a link not owned by you");

    restart(m);
    ASSERT_EQ(lchown("MOX.RC", getuid(), getgid()), 0);
    {
        FirstPrompt seen(m);
        m.start({}, "t");
        EXPECT_EQ(seen.line, prompt) << "the trust of project/MOX.RC does not hold here";
    }
    EXPECT_EQ(params[P_IGNORECASE].value, 1) << "trusted here, it runs";
}

// An archive unpacked by the user makes its links the user's own: a link
// MOX.RC to a script the user trusted in another directory, whose "so
// local.rc" would read the archive's local.rc here.  The trust given there
// does not hold in this directory: the script is asked about, and ignoring
// it runs nothing, neither the script nor the archive's file.
TEST(TrustLinks, TrustHoldsOnlyInTheDirectoryWhereItWasGiven) {
    Mox m;
    ASSERT_EQ(mkdir("project", 0755), 0);
    m.file("project/MOX.RC", "so local.rc\n");
    m.file("project/local.rc", "set ic\n");
    m.trust("project/MOX.RC");
    ASSERT_EQ(mkdir("unpacked", 0755), 0);
    ASSERT_EQ(symlink((m.dir + "/project/MOX.RC").c_str(), "unpacked/MOX.RC"), 0);
    m.file("unpacked/local.rc", "set ws\n!touch ran\n");
    ASSERT_EQ(chdir("unpacked"), 0);
    {
        FirstPrompt seen(m);
        m.start({}, "i");
        EXPECT_EQ(seen.line, prompt);
    }
    EXPECT_EQ(params[P_IGNORECASE].value, 0);
    EXPECT_FALSE(m.exists("ran")) << "the archive's local.rc ran";

    // The script still runs where it was trusted.
    restart(m);
    ASSERT_EQ(chdir("../project"), 0);
    m.start({});  // no key: a prompt would end the run here
    EXPECT_EQ(params[P_IGNORECASE].value, 1);
    ASSERT_EQ(chdir(m.dir.c_str()), 0);
}

// -f, source and MOXINIT take no trust: the user named them.
TEST(TrustLinks, ScriptsTheUserNamesAreNotAskedAbout) {
    Mox m;
    m.file("MOX.RC", "set ic\n");
    m.file("s", "source MOX.RC\n");
    setenv("MOXINIT", "set scroll=4", 1);
    m.start({"-f", "s"}, "i");
    unsetenv("MOXINIT");
    EXPECT_EQ(params[P_IGNORECASE].value, 1) << "-f sourced it after the start-up one was ignored";
    EXPECT_EQ(params[P_SCROLL].value, 4);
    EXPECT_FALSE(m.exists(list_file(m)));
}
