// harness.h - a fresh editor on the memory console, for scenario tests.
//
//   Mox m;                               // fresh state, 80 x 25, own temp directory
//   m.file("a.bin", "Hello\n");          // a file in that directory
//   m.start({"a.bin"}, "3l");            // mox a.bin, then the keys 3 and l
//   EXPECT_SCREEN(m, R"(
//   00000000  48 65 6C 6C 6F 0A  ...   Hello.|
//   ...)");
//   m.keys("x<Esc>");                    // more keys, from the top of the loop
//   EXPECT_EQ(m.bytes(), "...");         // the file buffer
//
// Keys are in the notation of memcon::keys (<Esc> <CR> <C-f> <Up> ...).
// A run ends when the keys run out or the editor leaves (exited, status).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "con_mem.h"
#include "mox.h"

struct Mox {
    explicit Mox(int cols = 80, int lines = 25);
    ~Mox();
    Mox(const Mox&) = delete;
    Mox& operator=(const Mox&) = delete;

    std::string dir;                         // the temporary working directory
    std::string state;                       // $XDG_STATE_HOME for the run, outside dir
    bool exited = false;                     // the editor left through quit or usage
    int status = -1;                         // its exit status

    void file(const std::string& fname, const std::string& bytes); // write a file
    std::string read(const std::string& fname) const;             // read a file back
    bool exists(const std::string& fname) const;
    // Writes a start-up script MOX.RC in the directory and trusts it with
    // that content, as the user's "t" at the prompt would.
    void rc(const std::string& bytes);
    void trust(const std::string& fname) const; // trust a file as it is now

    // Runs mox with the arguments (after the program name, "mox" unless
    // prog is given) and then the keys, until they run out or it leaves.
    void start(const std::vector<std::string>& args, const std::string& keys = "",
               const std::string& prog = "mox");
    void keys(const std::string& k);          // feed keys and run the loop again

    std::string screen() const;               // every row, trailing blanks cut, each + "|\n"
    std::string row(int r) const;             // console row r (1-based), trailing blanks cut
    std::string msgline() const;              // the message line (row msg_row())
    std::string message() const;              // its message part, left of the position display
    std::string bytes() const;                // the file bytes in the buffer
    int bells() const { return memcon::bells(); }
    std::string out() const { return memcon::out(); }
    std::string err() const { return memcon::err(); }
    // Attribute of a cell (1-based col, row): 'n' normal, 'h' highlight, 'r' reverse, '?' other.
    char attr(int col, int row) const;

  private:
    std::string olddir_;
    void run(const std::vector<std::string>* args, const std::string& prog);
};

// Compares the screen with the expected rows (a raw string whose first
// newline is dropped; rows end in '|'); reports "row N: expected / actual".
::testing::AssertionResult ScreenIs(const Mox& m, const std::string& expected);
#define EXPECT_SCREEN(m, rows) EXPECT_TRUE(ScreenIs((m), (rows)))

// Bytes from a hex string such as "41 42 0a".
std::string hexbytes(const std::string& hex);

// The n bytes of a file at offset at (fewer at its end; empty when it
// cannot be read): a look into a large or sparse file.
std::string pread_at(const std::string& path, int64_t at, size_t n);

// n bytes of a seeded pseudo-random sequence: the same seed, the same bytes.
std::string some_bytes(size_t n, unsigned seed = 1);
// n bytes that differ from those of another seed nearly everywhere (each
// byte the top of a step of the sequence that salt and seed start).
std::string spread_bytes(size_t n, unsigned seed, unsigned salt);
// Compares byte strings without printing them whole: on a mismatch, the
// two sizes and where they first differ.
::testing::AssertionResult SameBytes(const std::string& got, const std::string& want);

// The names in a directory without . and .., sorted; none when it cannot
// be read.
std::vector<std::string> dir_entries(const std::string& dir);

// Defined in a build with AddressSanitizer: a limit on the address space
// does not go with its shadow, so the tests that set one are left out.
#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ASAN 1
#endif
#endif

// Sets HOME for one scope and puts the old value back.
struct HomeIs {
    explicit HomeIs(const std::string& dir);
    ~HomeIs();
    HomeIs(const HomeIs&) = delete;
    HomeIs& operator=(const HomeIs&) = delete;
    std::string old;
    bool had;
};
