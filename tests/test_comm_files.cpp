// Tests of the file, buffer-list and shell commands: the write forms and
// their refusals against real files, edit and its e-prefix form, the
// argument list (next, rewind, args), xit and quit, the unsaved-change
// guards with and without autowrite, read, file, cd, source and the shell
// escape.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <sys/stat.h>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

namespace {



// Flips all bits of each byte, the result the tests expect from the editor's "not" command.
// Applying it twice gives the original back, so two "not" commands cancel out. The complement is
// computed as an int, hence the cast back to char.
std::string inverted(const std::string& s) {
    std::string r = s;
    for (char& c : r) c = static_cast<char>(~c);
    return r;
}

// Three files to move between.
struct ThreeFiles {
    // Public so that a test can bind a reference to it and go on sending keys; the files and the
    // editor session live as long as this struct.
    Mox m;
    // The files are created before start, since start opens "a" at once. The keys then run with
    // "a" as the current file and "b" and "c" still to come in the argument list.
    explicit ThreeFiles(const std::string& keys = "") {
        m.file("a", "aaaa");
        m.file("b", "bbbb");
        m.file("c", "cccc");
        m.start({"a", "b", "c"}, keys);
    }
};

// One row of the write table: the command without its leading ":" and closing <CR>, the state of
// b.bin before it, and what must be seen afterwards.
struct WriteCase {
    const char* line;
    bool b_exists;        // b.bin holds "old" before the command
    // Compared with the whole message, so a change of wording or of a byte count fails the row.
    const char* msg;
    const char* b_after;  // b.bin afterwards; null: it does not exist
};

} // namespace

// ---------------------------------------------------------------------------
// write
// ---------------------------------------------------------------------------

TEST(CommWrite, FormsAndRefusalsAgainstRealFiles) {
    const WriteCase cases[] = {
        {"w b.bin", false, "\"b.bin\" [New file] 6 bytes", "abcdef"},
        {"w b.bin", true, "File exists - use \"w! b.bin\" to overwrite", "old"},
        {"write b.bin", true, "File exists - use \"write! b.bin\" to overwrite", "old"},
        {"w! b.bin", true, "\"b.bin\" 6 bytes", "abcdef"},
        {"2,3w b.bin", false, "\"b.bin\" [New file] 2 bytes", "cd"},
        {"w>> b.bin", true, "\"b.bin\" 6 bytes", "oldabcdef"},
        {"2,3w>>b.bin", true, "\"b.bin\" 2 bytes", "oldcd"},
        {"w>> b.bin", false, "No such file", nullptr},
        {"w!>> b.bin", false, "b.bin: No such file or directory", nullptr},
        {"w> b.bin", true, "Write forms are 'w' and 'w>>'", "old"},
        {"w !cat > b.bin", false, "6 bytes to !cat > b.bin", "abcdef"},
        {"2,3w !cat > b.bin", false, "2 bytes to !cat > b.bin", "cd"},
        {"wq !cat", false, "Not yet implemented", nullptr},
        {"w b.bin c.bin", false, "Too many file names", nullptr},
        {"w #", false, "No alternate filename to substitute for #", nullptr},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.line);
        Mox m;
        m.file("a.bin", "abcdef");
        if (c.b_exists) m.file("b.bin", "old");
        m.start({"a.bin"}, std::string(":") + c.line + "<CR>");
        EXPECT_EQ(m.message(), c.msg);
        if (c.b_after) {
            EXPECT_EQ(m.read("b.bin"), c.b_after);
        } else {
            EXPECT_FALSE(m.exists("b.bin"));
        }
        EXPECT_EQ(m.read("a.bin"), "abcdef");
    }
}

TEST(CommWrite, WholeBufferOrARangeToTheCurrentFile) {
    Mox m;
    m.file("a.bin", "abcdef");
    m.start({"a.bin"}, ":not<CR>:w<CR>");
    EXPECT_EQ(m.read("a.bin"), inverted("abcdef"));
    EXPECT_EQ(mox::edits, 0);
    // The second "not" turns the inverted buffer back, so the file returns to "abcdef". That shows
    // "%w" wrote the present buffer; a write that did nothing would leave the inverted bytes.
    m.keys(":not<CR>:%w<CR>");
    EXPECT_EQ(m.read("a.bin"), "abcdef");
    // Bytes 1 and 2 are "b" and "c". The file shrinks from 6 bytes to 2, so the old tail must not
    // survive the shorter write.
    m.keys(":1,2w<CR>");
    EXPECT_EQ(m.read("a.bin"), "bc") << "a range replaces the current file without a question";
    EXPECT_EQ(m.message(), "\"a.bin\" 2 bytes");
}

// The change is made in a buffer opened with -R. Both refused writes must leave the file and the
// buffer alone, so that the later "w!" still has the inverted bytes to write.
TEST(CommWrite, ReadOnlyNeedsTheForceMark) {
    Mox m;
    m.file("a.bin", "abcdef");
    m.start({"-R", "a.bin"}, ":not<CR>:w<CR>");
    EXPECT_EQ(m.message(), "\"a.bin\" File is read only");
    EXPECT_EQ(m.read("a.bin"), "abcdef");
    m.keys(":wq<CR>");
    EXPECT_FALSE(m.exited) << "wq does not leave when the write is refused";
    m.keys(":w!<CR>");
    EXPECT_EQ(m.read("a.bin"), inverted("abcdef"));
}

// Starts with no file at all. The two refusals come first because the write to new.bin gives the
// buffer a name, after which "w" and "%" have something to work with.
TEST(CommWrite, ABufferWithoutNameTakesTheNameWritten) {
    Mox m;
    m.start({}, ":w<CR>");
    EXPECT_EQ(m.message(), "No current filename");
    m.keys(":w %<CR>");
    EXPECT_EQ(m.message(), "No filename to substitute for %");
    // The "a" command takes text up to a lone "." and the expected file content is "xyz" without a
    // newline: the end of the typed text is not stored as a byte.
    m.keys(":a<CR>xyz<CR>.<CR>:w new.bin<CR>");
    EXPECT_EQ(m.read("new.bin"), "xyz");
    EXPECT_TRUE(mox::has_name);
    EXPECT_EQ(mox::name, "new.bin");
    // A plain "w" must now reach new.bin without a force mark, although the file exists, because
    // it has become the buffer's own file.
    m.keys(":not<CR>:w<CR>");
    EXPECT_EQ(m.read("new.bin"), inverted("xyz"));
}

TEST(CommWrite, PercentAndHashStandForTheFileNames) {
    Mox m;
    m.file("a.bin", "abcdef");
    m.start({"a.bin"}, ":w %.bak<CR>");
    EXPECT_EQ(m.read("a.bin.bak"), "abcdef");
    // In the C++ literal "\\" is one backslash, so the typed name is x\%.% and the file is created
    // under exactly that name: the backslash stays in it, and the second "%" is not replaced by
    // a.bin.
    m.keys(":w x\\%.%<CR>");
    EXPECT_TRUE(m.exists("x\\%.%")) << "a backslash keeps the % and ends the scan";
    // A refused edit records its name as the alternate file.
    m.keys(":not<CR>:e c.bin<CR>");
    EXPECT_EQ(m.message(), "No write since last change (:edit! overrides)");
    // c.bin was never loaded or created, so "#" can only have come from the refused edit. The
    // plain "w" passes because the file does not exist yet.
    m.keys(":w #<CR>");
    EXPECT_EQ(m.read("c.bin"), inverted("abcdef"));
    // Both signs are replaced within one word: "#" gives c.bin and "%" gives a.bin, joined by the
    // dot to c.bin.a.bin.
    m.keys(":w! #.%<CR>");
    EXPECT_EQ(m.read("c.bin.a.bin"), inverted("abcdef"));
}

TEST(CommWrite, WqWritesAndLeaves) {
    Mox m;
    m.file("a.bin", "abcdef");
    m.start({"a.bin"}, ":not<CR>:wq<CR>");
    EXPECT_TRUE(m.exited);
    EXPECT_EQ(m.status, 0);
    EXPECT_EQ(m.read("a.bin"), inverted("abcdef"));
}

// The modified state after each kind of write of a changed buffer: only the
// whole buffer to its own file (by its name or another name of the same
// file) saves it; then quit leaves, else quit refuses and the change stays.
TEST(CommWrite, ModifiedStateAfterEachKindOfWrite) {
    // The command is run on a buffer of six inverted bytes, and "saved" stands for two results at
    // once: edits is zero, and a following "q" leaves.
    struct Case {
        const char* line;
        bool saved;
    } cases[] = {
        {"w", true},
        {"w!", true},
        {"%w", true},
        {"0,5w", true},
        {"w! %", true},
        {"w! ./a.bin", true},
        {"w! hard", true},
        {"0,2w", false},
        {"3,5w!", false},
        {"0,5w>> %", false},
        {"w b.bin", false},
        {"0,2w b.bin", false},
        {"w! old.bin", false},
        {"w>> old.bin", false},
        {"w sub", false},
    };
    // "0,5" covers all six bytes and counts as the whole buffer, while "0,2" leaves three changed
    // bytes unwritten. Appending "0,5" to the own file does not save either, since that file then
    // holds the old bytes followed by the new ones.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Mox m;
        m.file("a.bin", "abcdef");
        m.file("old.bin", "old");
        // A hard link gives a.bin a second name for the same file. "w! hard" therefore writes the
        // buffer's own file, and comparing names alone would miss it.
        ASSERT_EQ(link((m.dir + "/a.bin").c_str(), (m.dir + "/hard").c_str()), 0);
        // Gives the "w sub" row a directory as its target, so that a failed write is among the
        // cases that must not clear the modified state.
        ASSERT_EQ(mkdir((m.dir + "/sub").c_str(), 0755), 0);
        m.start({"a.bin"}, std::string(":not<CR>:") + c.line + "<CR>");
        EXPECT_EQ(mox::edits == 0, c.saved);
        // Sent for the saved rows as well: with edits at zero the editor exits here, otherwise it
        // stays and shows the refusal.
        m.keys(":q<CR>");
        EXPECT_EQ(m.exited, c.saved);
        if (!c.saved) {
            EXPECT_EQ(m.message(), "No write since last change (:quit! overrides)");
            EXPECT_EQ(m.bytes(), inverted("abcdef")) << "the change is still there";
        }
    }
}

// wq leaves when the whole buffer went to a file, its own or another; after
// a range of a changed buffer it refuses as quit does.
TEST(CommWrite, WqAfterARangeOfAChangedBufferStays) {
    // Here "leaves" is about the exit alone. "wq other.bin" leaves after a whole write to another
    // file, although the table for "w" shows that such a write does not clear the modified state.
    // The last row has no change to lose, so a range may leave too.
    struct Case {
        const char* line;
        bool leaves;
    } cases[] = {
        {":not<CR>:wq<CR>", true},
        {":not<CR>:wq other.bin<CR>", true},
        {":not<CR>:0,2wq other.bin<CR>", false},
        {":not<CR>:0,2wq<CR>", false},
        {":0,2wq other.bin<CR>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Mox m;
        m.file("a.bin", "abcdef");
        m.start({"a.bin"}, c.line);
        EXPECT_EQ(m.exited, c.leaves);
        if (!c.leaves) {
            EXPECT_EQ(m.message(), "No write since last change (:quit! overrides)");
            EXPECT_EQ(m.bytes(), inverted("abcdef"));
        }
    }
}

// The case that once lost an edit: a range written to another file, then
// quit.  The buffer's own file is then written whole by w.
TEST(CommWrite, QuitAfterARangeWriteIsRefused) {
    Mox m;
    std::string data(32, 'x');
    // Replaces the filler by the letters A to Z and then A to F, so that neighbouring bytes differ
    // and a write from a wrong offset shows up.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('A' + i % 26);
    m.file("a.bin", data);
    // Bytes 5 and 6 are inverted, then bytes 0 to 15 go to part.out. The change lies inside the
    // written range, yet a.bin does not have it, so "q" has to refuse.
    m.start({"a.bin"}, ":5,6not<CR>:0,15w part.out<CR>:q<CR>");
    EXPECT_EQ(m.read("part.out"), m.bytes().substr(0, 16));
    EXPECT_FALSE(m.exited);
    EXPECT_EQ(m.message(), "No write since last change (:quit! overrides)");
    EXPECT_EQ(m.read("a.bin"), data);
    // The refusal must not have cleared the change: "x" still finds the buffer modified, writes
    // a.bin and exits.
    m.keys(":x<CR>");
    EXPECT_TRUE(m.exited);
    EXPECT_NE(m.read("a.bin"), data);
    // The change ends at byte 6, so from byte 7 on the file must equal the original data,
    // including the part beyond the range written earlier.
    EXPECT_EQ(m.read("a.bin").substr(7), data.substr(7));
}

// A range (or an append) to the buffer's own file is the editor's own write,
// not another writer's: a later w writes the whole buffer without claiming
// the file changed on the disk.
TEST(CommWrite, AfterARangeToTheOwnFileWWritesTheWholeBuffer) {
    // The two commands leave a.bin in different wrong shapes: "1,2w" cuts it to "bc", while "w>>
    // %" makes it 12 bytes long. In both cases the next "w" must bring it to the 6 bytes of the
    // buffer.
    for (const char* line : {":1,2w<CR>", ":w>> %<CR>"}) {
        SCOPED_TRACE(line);
        Mox m;
        m.file("a.bin", "abcdef");
        // "0not" inverts the first byte alone, which is why the expected file is the inverted "a"
        // followed by "bcdef".
        m.start({"a.bin"}, std::string(":0not<CR>") + line);
        EXPECT_NE(mox::edits, 0);
        m.keys(":w<CR>");
        EXPECT_EQ(m.message(), "\"a.bin\" 6 bytes");
        EXPECT_EQ(m.read("a.bin"), inverted("a") + "bcdef");
        EXPECT_EQ(mox::edits, 0);
    }
}

// A directory takes no write: the message says so instead of offering w!.
TEST(CommWrite, ADirectoryIsNamedAsOne) {
    for (const char* line : {"w sub", "w! sub", "w>> sub", "0,1w sub", "w lnk"}) {
        SCOPED_TRACE(line);
        Mox m;
        m.file("a.bin", "abcdef");
        ASSERT_EQ(mkdir((m.dir + "/sub").c_str(), 0755), 0);
        // The link target is relative and resolves beside the link, so lnk leads to the directory
        // sub. The message must still name lnk, the word that was typed.
        ASSERT_EQ(symlink("sub", (m.dir + "/lnk").c_str()), 0);
        m.start({"a.bin"}, std::string(":") + line + "<CR>");
        // Takes the word after the last blank as the expected name: "0,1w sub" gives "sub".
        std::string target = std::string(line).substr(std::string(line).rfind(' ') + 1);
        EXPECT_EQ(m.message(), "\"" + target + "\" Is a directory");
        // The message is one row below maxy; its attribute is checked at the first column.
        EXPECT_EQ(m.attr(1, mox::maxy + 1), 'r') << "shown as an error";
    }
    // Here the directory is the buffer's own name, opened at start, so "w" without a word must
    // reach the same check.
    Mox m;
    ASSERT_EQ(mkdir((m.dir + "/sub").c_str(), 0755), 0);
    m.start({"sub"}, ":w<CR>");
    EXPECT_EQ(m.message(), "\"sub\" Is a directory");
}

// ---------------------------------------------------------------------------
// edit
// ---------------------------------------------------------------------------

TEST(CommEdit, EditSwitchesFilesAndKeepsTheOldNameAsAlternate) {
    Mox m;
    m.file("a.bin", "abcdef");
    m.file("b.bin", "XY");
    m.start({"a.bin"}, ":e b.bin<CR>");
    EXPECT_EQ(m.bytes(), "XY");
    EXPECT_EQ(m.message(), "\"b.bin\" 2 bytes");
    // "#" must be a.bin, the file just left. The force mark is needed because a.bin exists and is
    // no longer the buffer's own file.
    m.keys(":w! #<CR>");
    EXPECT_EQ(m.read("a.bin"), "XY");
}

// The cursor stands on byte 3 before the command. That it stays there and that the typed command
// is still on the message row, with no file message over it, show that nothing was loaded.
TEST(CommEdit, CurrentFileWithoutChangesIsNotReloaded) {
    Mox m;
    m.file("a.bin", "abcdef");
    m.start({"a.bin"}, "3l:e a.bin<CR>");
    EXPECT_EQ(mox::current, 3);
    EXPECT_EQ(m.message(), ":e a.bin");
}

TEST(CommEdit, ForcedReloadKeepsTheCursorOnItsByte) {
    Mox m;
    m.file("a.bin", "abcdef");
    m.start({"a.bin"}, "3l:not<CR>:e<CR>");
    EXPECT_EQ(m.message(), "No write since last change (:edit! overrides)");
    EXPECT_EQ(m.bytes(), inverted("abcdef"));
    m.keys(":e!<CR>");
    EXPECT_EQ(m.bytes(), "abcdef");
    EXPECT_EQ(mox::current, 3);
    EXPECT_EQ(mox::edits, 0);
    // A file that shrank puts the cursor on its last byte.
    m.file("a.bin", "ab");
    m.keys(":e!<CR>");
    EXPECT_EQ(m.bytes(), "ab");
    EXPECT_EQ(mox::current, 1);
}

TEST(CommEdit, EPrefixForm) {
    Mox m;
    m.file("a.bin", "abcdef");
    m.file("foo", "FOO");
    // The glued form takes a single word: with a second one the whole word "efoo" is treated as an
    // unknown command, and the next step shows that "efoo" alone opens foo.
    m.start({"a.bin"}, ":efoo bar<CR>");
    EXPECT_EQ(m.message(), "efoo: Not an editor command");
    m.keys(":efoo<CR>");
    EXPECT_EQ(m.bytes(), "FOO");
    EXPECT_EQ(mox::name, "foo");
    // e!name: the name joined to the force mark is the name, as for w!name
    // (it once reloaded the current file instead).
    m.keys(":not<CR>:e!a.bin<CR>");
    EXPECT_EQ(m.bytes(), "abcdef");
    EXPECT_EQ(mox::name, "a.bin");
    EXPECT_EQ(mox::edits, 0);
}

// "%" and "#" in the name of e stand for the current and the alternate
// file name, as in w; "e#" takes the name glued to the word.
TEST(CommEdit, PercentAndHashStandForTheFileNames) {
    Mox m;
    m.file("a.bin", "AAAA");
    m.file("b.bin", "BBBB");
    m.file("b.bin.bak", "KKKK");
    m.start({"a.bin"}, ":e #<CR>");
    EXPECT_EQ(m.message(), "No alternate filename to substitute for #");
    EXPECT_EQ(m.bytes(), "AAAA");
    // Two edits swap the names: after "e b.bin" the alternate is a.bin, and "e #" returns there
    // and makes b.bin the alternate. The "e#" that follows relies on this to arrive at b.bin.
    m.keys(":e b.bin<CR>:e #<CR>");
    EXPECT_EQ(m.bytes(), "AAAA");
    EXPECT_EQ(mox::name, "a.bin");
    EXPECT_EQ(mox::alt_name, "b.bin");
    m.keys(":e#<CR>");
    EXPECT_EQ(m.bytes(), "BBBB");
    // "%" is part of a longer word here: with b.bin as the current file the name becomes
    // b.bin.bak, and b.bin becomes the alternate.
    m.keys(":e %.bak<CR>");
    EXPECT_EQ(m.bytes(), "KKKK");
    EXPECT_EQ(mox::name, "b.bin.bak");
    m.keys(":not<CR>:e #<CR>");
    EXPECT_EQ(m.message(), "No write since last change (:edit! overrides)");
    m.keys(":e! %<CR>");
    EXPECT_EQ(m.bytes(), "KKKK") << "e! % reads the current file again";
    EXPECT_EQ(mox::alt_name, "b.bin") << "reading the same file again keeps the alternate";
    // The alternate is still b.bin because neither the refused "e #" nor the reload by "e! %" put
    // another name in its place.
    m.keys(":e! #<CR>");
    EXPECT_EQ(m.bytes(), "BBBB");
    m.keys(":e # %<CR>");
    EXPECT_EQ(m.message(), "Too many file names");
}

// Only a name that does not exist is a new file: one that cannot be
// examined gets the system's message, and is not written without w!.
TEST(CommEdit, AFileThatCannotBeExaminedIsNotANewFile) {
    // The first name uses a plain file as a directory, the second is a link to itself, and the
    // third is simply absent. The three give different system errors, and the last alone may count
    // as a new file.
    struct Case {
        const char* fname;
        const char* msg;
    } cases[] = {
        {"a.bin/x", "a.bin/x: Not a directory"},
        {"loop", "loop: Too many levels of symbolic links"},
        {"new.bin", "\"new.bin\" [New File]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fname);
        Mox m;
        m.file("a.bin", "abcdef");
        ASSERT_EQ(symlink("loop", (m.dir + "/loop").c_str()), 0);
        m.start({c.fname});
        EXPECT_EQ(m.message(), c.msg);
        bool is_new = std::string(c.fname) == "new.bin";
        // filemode tells the cases apart: 1 for a new file, -1 for one that could not be examined.
        // The write that follows is accepted in the first case and refused in the second.
        EXPECT_EQ(mox::filemode, is_new ? 1 : -1);
        m.keys(":a<CR>xy<CR>.<CR>:w<CR>");
        if (is_new) {
            EXPECT_EQ(m.read("new.bin"), "xy");
        } else {
            // rfind with position 0 can match nowhere but at the start, so this is a test for a
            // prefix; the rest of the message is left open and printed on failure.
            EXPECT_EQ(m.message().rfind(std::string("\"") + c.fname + "\" was not read - use \"w!\"", 0), 0u)
                << m.message();
            EXPECT_FALSE(m.exists("new.bin"));
        }
    }
}

TEST(CommEdit, NothingToLoadWithoutAName) {
    Mox m;
    m.start({}, ":e<CR>");
    EXPECT_EQ(m.message(), "No current filename");
    m.keys(":r<CR>");
    EXPECT_EQ(m.message(), "No current filename");
}

// ---------------------------------------------------------------------------
// The argument list
// ---------------------------------------------------------------------------

TEST(CommArgs, NextRewindAndArgsWithThreeFiles) {
    // The brackets in the message mark the current file; they must move from a to b after "n".
    ThreeFiles t(":args<CR>");
    Mox& m = t.m;
    EXPECT_EQ(m.message(), "[a] b c");
    m.keys(":n<CR>");
    EXPECT_EQ(m.bytes(), "bbbb");
    m.keys(":ar<CR>");
    EXPECT_EQ(m.message(), "a [b] c");
    // From b the first "n" opens c and the second finds the list used up. The buffer must stay on
    // c, and "rew" must still work from there.
    m.keys(":n<CR>:n<CR>");
    EXPECT_EQ(m.bytes(), "cccc");
    EXPECT_EQ(m.message(), "No more files to edit!");
    m.keys(":rew<CR>");
    EXPECT_EQ(m.bytes(), "aaaa");
    EXPECT_EQ(mox::curfile, 0);
}

// The buffer is changed, so a rewind that went ahead would bring up the unsaved-change message.
// The row still showing ":rew" proves that the command ended before that check.
TEST(CommArgs, RewindWithOneFileDoesNothing) {
    Mox m;
    m.file("a", "aaaa");
    m.start({"a"}, ":not<CR>:rew<CR>");
    EXPECT_EQ(m.message(), ":rew") << "not even the guard spoke";
    m.keys(":args<CR>");
    EXPECT_EQ(m.message(), "[a]");
}

// next and rewind hand the name to the edit as it stands in the list: a
// line end in a name does not end a command line and run the rest as
// commands, and blanks or "%" and "#" in it are not taken apart.
TEST(CommArgs, ListedNamesAreEditedAsTheyStand) {
    Mox m;
    // If this name were pasted into the text of an edit command, its second line would run as a
    // shell escape and create "marker". The absence of that file is the proof that the name was
    // passed whole.
    const std::string evil = "x\n:!echo pwned > marker\n";
    m.file("a", "aaaa");
    m.file(evil, "evil");
    m.file("my file.bin", "blank");
    m.file("50% #1", "signs");
    m.start({"a", evil, "my file.bin", "50% #1"}, ":n<CR>");
    EXPECT_FALSE(m.exists("marker"));
    EXPECT_EQ(m.bytes(), "evil");
    EXPECT_EQ(mox::name, evil);
    EXPECT_EQ(mox::curfile, 1);
    m.keys(":n<CR>");
    EXPECT_EQ(m.bytes(), "blank") << "once \"Too many file names\"";
    EXPECT_EQ(mox::name, "my file.bin");
    m.keys(":n<CR>");
    EXPECT_EQ(m.bytes(), "signs");
    EXPECT_EQ(mox::name, "50% #1");
    m.keys(":rew<CR>");
    EXPECT_EQ(m.bytes(), "aaaa");
    EXPECT_EQ(mox::curfile, 0);
    // From index 0 two steps lead to "my file.bin", whose content is "blank". The change made
    // there has to stop the third step.
    m.keys(":n<CR>:n<CR>:not<CR>:n<CR>");
    EXPECT_EQ(m.message(), "No write since last change (:next! overrides)");
    // The complement of "blank": 62 6c 61 6e 6b becomes 9d 93 9e 91 94.
    EXPECT_EQ(m.bytes(), hexbytes("9d 93 9e 91 94"));
    // Arriving at "signs" also shows that the refused "n" did not use up a place in the list;
    // otherwise this step would find no more files.
    m.keys(":n!<CR>");
    EXPECT_EQ(m.bytes(), "signs");
    m.keys(":not<CR>:rew<CR>");
    EXPECT_EQ(m.message(), "No write since last change (:rewind! overrides)");
    m.keys(":rew!<CR>");
    EXPECT_EQ(m.bytes(), "aaaa");
}

// Neither "x" nor "q" leaves while files remain, even with an unchanged buffer, and asking a
// second time does not help. The count is of files after the current one, so it falls from 2 to 1
// after "n"; "q!" passes over it.
TEST(CommArgs, XitAndQuitWithFilesLeft) {
    ThreeFiles t(":x<CR>");
    Mox& m = t.m;
    EXPECT_FALSE(m.exited);
    EXPECT_EQ(m.message(), "2 more files to edit");
    m.keys(":q<CR>");
    EXPECT_EQ(m.message(), "2 more files to edit");
    m.keys(":n<CR>:q<CR>");
    EXPECT_EQ(m.message(), "1 more files to edit");
    m.keys(":q!<CR>");
    EXPECT_TRUE(m.exited);
}

// After two steps c is current and nothing is left in the list, so a single "x" exits.
TEST(CommArgs, XitOnTheLastFileLeaves) {
    ThreeFiles t(":n<CR>:n<CR>:x<CR>");
    EXPECT_TRUE(t.m.exited);
}

// ---------------------------------------------------------------------------
// The unsaved-change guards
// ---------------------------------------------------------------------------

TEST(CommGuard, NextWithChangesIsRefusedUnlessForced) {
    ThreeFiles t(":not<CR>:n<CR>");
    Mox& m = t.m;
    EXPECT_EQ(m.message(), "No write since last change (:next! overrides)");
    EXPECT_EQ(m.bytes(), inverted("aaaa"));
    // A refused "n" must not advance the list position, or the forced one below would skip b.
    EXPECT_EQ(mox::curfile, 0);
    // With terse set the refusal is cut to "No write". The option stays on for the "rew" below,
    // until noterse brings the long text back.
    m.keys(":set terse<CR>:n<CR>");
    EXPECT_EQ(m.message(), "No write");
    m.keys(":n!<CR>");
    EXPECT_EQ(m.bytes(), "bbbb");
    EXPECT_EQ(m.read("a"), "aaaa") << "the changes were dropped";
    m.keys(":not<CR>:rew<CR>");
    EXPECT_EQ(m.message(), "No write");
    m.keys(":set noterse<CR>:rew<CR>");
    EXPECT_EQ(m.message(), "No write since last change (:rewind! overrides)");
}

TEST(CommGuard, AutowriteWritesBeforeMoving) {
    ThreeFiles t(":set aw<CR>:not<CR>:n<CR>");
    Mox& m = t.m;
    EXPECT_EQ(m.read("a"), inverted("aaaa"));
    EXPECT_EQ(m.bytes(), "bbbb");
    // b is written before the move, then a is loaded from disk. It shows inverted bytes because
    // the first automatic write had stored them there.
    m.keys(":not<CR>:rew<CR>");
    EXPECT_EQ(m.read("b"), inverted("bbbb"));
    EXPECT_EQ(m.bytes(), inverted("aaaa"));
}

// A directory cannot be written: the automatic write fails, the buffer stays
// changed, and the queued edit is refused by its own guard.
TEST(CommGuard, FailedAutowriteKeepsTheChanges) {
    Mox m;
    ASSERT_EQ(mkdir((m.dir + "/d").c_str(), 0755), 0);
    m.file("b", "bbbb");
    // Opening the directory gives a buffer named "d" without content; reading b into it makes it
    // changed, so that autowrite has something to write and nowhere to put it.
    m.start({"d", "b"}, ":r b<CR>:set aw<CR>:n<CR>");
    EXPECT_EQ(m.bytes(), "bbbb");
    EXPECT_NE(mox::edits, 0);
    // The list position is already 1 while the name is still "d": with autowrite on, "n" moves on
    // before the queued edit is refused. This is also why the message names ":edit!" and not
    // ":next!", unlike the refusal without autowrite.
    EXPECT_EQ(mox::curfile, 1);
    EXPECT_EQ(mox::name, "d");
    EXPECT_EQ(m.message(), "No write since last change (:edit! overrides)");
}

TEST(CommGuard, QuitWithChangesRefusesEveryTime) {
    Mox m;
    m.file("a", "aaaa");
    m.start({"a"}, ":not<CR>:q<CR>");
    EXPECT_EQ(m.message(), "No write since last change (:quit! overrides)");
    // A second "q" in a row is refused like the first; repeating the command is not taken as
    // consent. Just "q!" leaves, and the file must then still hold the old bytes.
    m.keys(":set terse<CR>:q<CR>");
    EXPECT_EQ(m.message(), "No write");
    EXPECT_FALSE(m.exited);
    m.keys(":q!<CR>");
    EXPECT_TRUE(m.exited);
    EXPECT_EQ(m.read("a"), "aaaa");
}

// xit writes the changes and leaves; without changes it leaves and does not
// write (the file changed outside stays as it is).
TEST(CommGuard, XitWritesOnlyChanges) {
    struct Case {
        const char* name;
        const char* keys;       // at the start
        const char* outside;    // then written to a by another; null: none
        const char* xit;
        std::string after;      // a afterwards
    } cases[] = {
        {"XitWritesChangesAndLeaves", ":not<CR>:xit<CR>", nullptr, "", inverted("aaaa")},
        {"XitWithoutChangesDoesNotWrite", "", "changed outside", ":x<CR>", "changed outside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mox m;
        m.file("a", "aaaa");
        m.start({"a"}, c.keys);
        if (c.outside) m.file("a", c.outside);
        m.keys(c.xit);
        EXPECT_TRUE(m.exited);
        EXPECT_EQ(m.read("a"), c.after);
    }
}

// A buffer opened read-only is not written back behind the user's back.
TEST(CommGuard, XitAndAutowriteRespectReadonly) {
    Mox m;
    m.file("a", "aaaa");
    m.file("b", "bbbb");
    m.start({"-R", "a", "b"}, ":not<CR>:x<CR>");
    EXPECT_FALSE(m.exited);
    EXPECT_EQ(m.message(), "\"a\" File is read only");
    // Autowrite must respect the read-only state as "x" does: the file stays as it was, and the
    // queued edit is refused with the text of ":edit!".
    m.keys(":set aw<CR>:n<CR>");
    EXPECT_EQ(m.read("a"), "aaaa");
    EXPECT_EQ(m.message(), "No write since last change (:edit! overrides)");
}

TEST(CommGuard, CdWithChanges) {
    Mox m;
    m.file("a", "aaaa");
    ASSERT_EQ(mkdir((m.dir + "/sub").c_str(), 0755), 0);
    m.start({"a"}, ":not<CR>:cd sub<CR>");
    EXPECT_EQ(m.message(), "No write since last change (:cd! overrides)");
    // The relative name x is resolved after the change of directory, so the file must appear under
    // sub. The full path in the check does not depend on the working directory.
    m.keys(":cd! sub<CR>:w x<CR>");
    EXPECT_TRUE(m.exists(m.dir + "/sub/x"));
}

// ---------------------------------------------------------------------------
// read, file, cd, source
// ---------------------------------------------------------------------------

TEST(CommRead, AppendsAFileAndUndoTakesItOff) {
    Mox m;
    m.file("a", "aaaa");
    m.file("b", "BB");
    m.start({"a"}, ":r b<CR>");
    EXPECT_EQ(m.bytes(), "aaaaBB");
    // The old length was 4, so the first appended byte has offset 4.
    EXPECT_EQ(mox::current, 4) << "the cursor is on the first byte read";
    EXPECT_NE(mox::edits, 0);
    m.keys("u");
    EXPECT_EQ(m.bytes(), "aaaa");
    // The undo has brought the buffer back to 4 bytes, and reading "a" from disk doubles it to 8.
    // The failed read that follows must leave those 8 bytes alone.
    m.keys(":r<CR>");
    EXPECT_EQ(m.bytes(), "aaaaaaaa") << "without a word the current file is read";
    m.keys(":r nofile<CR>");
    EXPECT_EQ(m.message(), "nofile: No such file or directory");
    EXPECT_EQ(m.bytes(), "aaaaaaaa");
}

TEST(CommFile, FileNamesTheBufferAndShowsTheInformation) {
    Mox m;
    m.file("a", "aaaa");
    m.start({"a"}, ":f<CR>");
    // The cursor is at offset 0 but is shown counting from 1, and byte 1 of 4 gives 25 percent.
    EXPECT_EQ(m.message(), "\"a\" byte 1 of 4 --25%--");
    m.keys(":f new<CR>");
    EXPECT_EQ(m.message(), "\"new\" byte 1 of 4 --25%--");
    m.keys(":w #<CR>");
    EXPECT_EQ(m.message(), "No alternate filename to substitute for #") << "file leaves the alternate alone";
    // No file called "new" exists yet: "f" changed the buffer's name without touching the disk,
    // and this "w" creates it.
    m.keys(":w<CR>");
    EXPECT_EQ(m.read("new"), "aaaa");
}

TEST(CommCd, ChangesTheWorkingDirectory) {
    Mox m;
    m.file("a", "aaaa");
    ASSERT_EQ(mkdir((m.dir + "/sub").c_str(), 0755), 0);
    m.start({"a"}, ":cd sub<CR>:w x<CR>");
    EXPECT_TRUE(m.exists(m.dir + "/sub/x"));
    m.keys(":cd nowhere<CR>");
    EXPECT_EQ(m.message(), "nowhere: No such file or directory");
}

// cd without a word goes to the home directory ($HOME), with the same guard.
TEST(CommCd, WithoutAWordGoesHome) {
    Mox m;
    m.file("a", "aaaa");
    const std::string home = m.dir + "/home";
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    const char* old = std::getenv("HOME");
    // Copied into a string before setenv runs, because changing the environment may invalidate the
    // pointer that getenv returned.
    std::string saved = old ? old : "";
    setenv("HOME", home.c_str(), 1);
    m.start({"a"}, ":not<CR>:cd<CR>");
    EXPECT_EQ(m.message(), "No write since last change (:cd! overrides)");
    m.keys(":cd!<CR>:w x<CR>");
    EXPECT_TRUE(m.exists(home + "/x"));
    // Points HOME at a directory that does not exist, to show that the failure is reported with
    // the value of HOME as the name.
    setenv("HOME", "none", 1);
    m.keys(":cd!<CR>");
    EXPECT_EQ(m.message(), "none: No such file or directory");
    // The environment belongs to the whole test process, so the old value goes back for later
    // tests. If HOME was not set it is removed again, since an empty value is not the same as
    // none.
    if (old)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST(CommSource, RunsAScriptOrNamesTheFileThatCannotBeOpened) {
    Mox m;
    m.file("a", "aaaa");
    m.file("scr", "set ic\n\" a comment\nnot\n");
    m.start({"a"}, ":so scr<CR>");
    EXPECT_EQ(mox::params[mox::P_IGNORECASE].value, 1);
    // "not" is the third line of the script, after the comment, so the inverted bytes show that
    // the script ran past the comment to its end.
    EXPECT_EQ(m.bytes(), inverted("aaaa"));
    m.keys(":so nofile<CR>");
    EXPECT_EQ(m.message(), "nofile: No such file or directory");
}

// ---------------------------------------------------------------------------
// The shell escape
// ---------------------------------------------------------------------------

TEST(CommShell, RunsTheCommandThenPromptsAndRepaints) {
    Mox m;
    m.file("a", "aaaa");
    // The first <CR> runs the command and the second answers the prompt after it. The checks below
    // on the repainted page and the empty message row need both.
    m.start({"a"}, ":!echo hi > out.txt<CR><CR>");
    EXPECT_EQ(m.read("out.txt"), "hi\n");
    EXPECT_NE(m.err().find("[Hit return to continue]"), std::string::npos);
    // The stored command has a newline before and after it, both of which are part of the expected
    // value.
    EXPECT_EQ(std::string(mox::prev_cmd), "\necho hi > out.txt\n");
    EXPECT_EQ(m.message(), "");
    EXPECT_EQ(m.row(1).substr(0, 10), "00000000  ");
    EXPECT_EQ(memcon::pending(), 0u) << "one key answered the prompt";
}

TEST(CommShell, BangBangRepeatsThePreviousCommand) {
    Mox m;
    m.file("a", "aaaa");
    m.start({"a"}, ":!!<CR>");
    EXPECT_EQ(m.message(), "No previous command to substitute for !");
    // Each run appends one line to the log, so two lines mean two runs. Both being exactly "x"
    // shows that the words after "!!" were not added to the repeated command.
    m.keys(":!echo x >> log<CR><CR>:!! ignored words<CR><CR>");
    EXPECT_EQ(m.read("log"), "x\nx\n");
}

TEST(CommShell, BangAloneIsIncompleteButBangBlankRuns) {
    Mox m;
    m.file("a", "aaaa");
    m.start({"a"}, ":!<CR>");
    EXPECT_EQ(m.row(mox::maxy), "Incomplete shell escape command - use 'shell' to get a shell");
    // The leading <CR> answers the message left by the incomplete command. The blank after "!"
    // then counts as a command: it is stored and the prompt appears.
    m.keys("<CR>:! <CR><CR>");
    EXPECT_EQ(std::string(mox::prev_cmd), "\n \n");
    EXPECT_NE(m.err().find("[Hit return to continue]"), std::string::npos);
}

TEST(CommShell, InterruptAtThePromptReturnsToTheLoop) {
    Mox m;
    m.file("a", "aaaa");
    // The interrupt arrives while "ve" waits at its prompt. The ":f" behind it must be read as a
    // fresh command, which shows that the editor is back in its main loop.
    m.start({"a"}, ":ve<CR><C-c>:f<CR>");
    EXPECT_EQ(m.message(), "\"a\" byte 1 of 4 --25%--");
    EXPECT_EQ(m.row(mox::maxy), "~") << "the page was repainted";
}

TEST(CommShell, AutowriteWritesFirst) {
    Mox m;
    m.file("a", "aaaa");
    // The shell copies the file itself, so the inverted bytes in "copy" prove that the write took
    // place before the command started.
    m.start({"a"}, ":set aw<CR>:not<CR>:!cat a > copy<CR><CR>");
    EXPECT_EQ(m.read("copy"), inverted("aaaa"));
    EXPECT_EQ(mox::edits, 0);
}

// Changes that are not written, and an autowrite that fails, are noted
// (the notice is seen while the prompt after the command waits), and the
// command still runs.
TEST(CommShell, UnwrittenChangesAreNotedAndTheCommandStillRuns) {
    struct Case {
        const char* name;
        void (*setup)(Mox& m);
        const char* file;
        const char* keys;
    } cases[] = {
        {"ChangesNotWrittenAreNotedAndTheCommandStillRuns", [](Mox& m) { m.file("a", "aaaa"); }, "a",
         ":not<CR>:!echo ran > marker<CR>"},
        {"FailedAutowriteIsNotedAndTheCommandStillRuns",
         [](Mox& m) {
             ASSERT_EQ(mkdir((m.dir + "/dir").c_str(), 0755), 0);
             m.file("b", "bb");
         },
         "dir", ":r b<CR>:set aw<CR>:!echo ran > marker<CR>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mox m;
        c.setup(m);
        m.start({c.file}, c.keys);
        EXPECT_EQ(m.message(), "[No write since last change]");
        EXPECT_EQ(m.read("marker"), "ran\n");
        EXPECT_NE(mox::edits, 0);
    }
}

// A file that could not be read whole is not written back over without the
// force mark: the buffer holds only part of it, and the rest would be lost.
TEST(CommWrite, AFileThatWasNotReadIsNotOverwritten) {
    if (mox::MAP_THRESHOLD == 0) GTEST_SKIP() << "every file is mapped: a mapped file is not read: no read can fail part way";
    // Long enough that loading needs more than one read, because the failure is placed on the
    // second.
    const std::string data(200000, 'q');
    struct Case {
        const char* keys;
        bool written;
        bool refusal_shown;  // the last message is the refusal
    } cases[] = {
        {":w<CR>", false, true},
        {"iab<Esc>ZZ", false, true},
        {"iab<Esc>:set aw<CR>:!true<CR><CR>", false, false},
        {":w!<CR>", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        m.file("f", data);
        // Static so that the lambda can use it without a capture. It keeps its value from one row
        // to the next, hence the reset: without it the count would already be past 2 in later rows
        // and no read would fail.
        static int reads;
        reads = 0;
        mox::io.read = [](int fd, void* buf, unsigned long n) -> long {
            // The first read succeeds and the second fails with EIO, so the buffer ends up with
            // the beginning of the file. Later reads go through to the system.
            if (++reads == 2) {
                errno = EIO;
                return -1;
            }
            return ::read(fd, buf, n);
        };
        m.start({"f"}, "");
        // The normal input functions come back before any further key is sent, so the writes and
        // the shell command of the rows do not meet the simulated error.
        mox::io_default();
        EXPECT_EQ(mox::filemode, -1);
        m.keys(std::string(":set mm<CR>") + c.keys);
        // With the force mark the incomplete buffer does replace the file, so its content must
        // differ from the original data. In the other rows the full data must still be there.
        if (c.written) {
            EXPECT_NE(m.read("f"), data);
        } else {
            EXPECT_EQ(m.read("f"), data);
        }
        // In the autowrite row the shell command goes on after the refused write, so the refusal
        // is not the last message; that row is judged by the file content alone.
        if (c.refusal_shown) {
            EXPECT_NE(m.message().find("\"f\" was not read"), std::string::npos) << m.message();
        }
    }
}
