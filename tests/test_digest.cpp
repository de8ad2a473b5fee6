// Tests of the digests: each algorithm against the standard tools' output
// on fixed bytes, the bytes fed in pieces, and :hash on the buffer: its
// ranges and a selection, unsaved changes, the text in the yank buffer, the
// line of batch use, the refusals, the interrupt key, and a large mapped
// file against sha256sum run at test time.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "con_mem.h"
#include "harness.h"
#include "mox.h"

using namespace mox;

namespace {

std::string yank_buffer() {
    return std::string(reinterpret_cast<const char*>(yank_buf), static_cast<size_t>(yanked));
}

// The 256 byte values in order.
std::string all_bytes() {
    std::string s;
    for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
    return s;
}

const std::string fox = "The quick brown fox jumps over the lazy dog";

// The expected digests, from md5sum, sha1sum, sha256sum, sha512sum,
// xxh64sum and python's zlib.crc32 and zlib.adler32 (as "%08x") of the
// same bytes.
struct Known {
    int algo;
    std::string bytes;
    const char* hex;
};
const Known known[] = {
    {DG_CRC32, "", "00000000"},
    {DG_CRC32, "abc", "352441c2"},
    {DG_CRC32, fox, "414fa339"},
    {DG_CRC32, all_bytes(), "29058c73"},
    {DG_ADLER32, "", "00000001"},
    {DG_ADLER32, "abc", "024d0127"},
    {DG_ADLER32, fox, "5bdc0fda"},
    {DG_ADLER32, all_bytes(), "adf67f81"},
    {DG_MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {DG_MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {DG_MD5, fox, "9e107d9d372bb6826bd81d3542a419d6"},
    {DG_MD5, all_bytes(), "e2c865db4162bed963bfaa9ef6ac18f0"},
    {DG_SHA1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {DG_SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {DG_SHA1, fox, "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
    {DG_SHA1, all_bytes(), "4916d6bdb7f78e6803698cab32d1586ea457dfc8"},
    {DG_SHA256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {DG_SHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {DG_SHA256, fox, "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592"},
    {DG_SHA256, all_bytes(), "40aff2e9d2d8922e47afd4648e6967497158785fbd1da870e7110266bf944880"},
    {DG_SHA512, "",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
     "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
    {DG_SHA512, "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
     "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {DG_SHA512, fox,
     "07e547d9586f6a73f73fbac0435ed76951218fb7d0c8d788a309d785436bbb64"
     "2e93a252a954f23912547d1e8a3b5ed6e1bfd7097821233fa0538f3db854fee6"},
    {DG_SHA512, all_bytes(),
     "1e7b80bc8edc552c8feeb2780e111477e5bc70465fac1a77b29b35980c3f0ce4"
     "a036a6c9462036824bd56801e62af7e9feba5c22ed8a5af877bf7de117dcac6d"},
    {DG_XXH64, "", "ef46db3751d8e999"},
    {DG_XXH64, "abc", "44bc2cf5ad770999"},
    {DG_XXH64, fox, "0b242d361fda71bc"},
    {DG_XXH64, all_bytes(), "1facbe8406cd904b"},
};

const char* hex_for(int algo, const std::string& bytes) {
    for (const Known& k : known)
        if (k.algo == algo && k.bytes == bytes) return k.hex;
    ADD_FAILURE() << "no known digest";
    return "";
}

// 4 MiB of bytes: four pieces of INTR_BYTES.
std::string big_data() { return some_bytes(4 << 20, 7); }

} // namespace

TEST(Digest, AgreesWithTheStandardTools) {
    for (const Known& k : known) {
        SCOPED_TRACE(std::string(digest_name(k.algo)) + " of " + std::to_string(k.bytes.size()) + " bytes");
        EXPECT_EQ(digest_hex(k.algo, k.bytes.data(), k.bytes.size()), k.hex);
    }
    // The trust list's hash is the same SHA-256.
    EXPECT_EQ(sha256_hex(fox.data(), fox.size()), hex_for(DG_SHA256, fox));
}

// Bytes fed in pieces of any size, down to one at a time, give the digest
// of all of them at once.
TEST(Digest, PiecesGiveTheWholeDigest) {
    const std::string bytes = all_bytes() + fox;
    for (int algo = 0; algo < DG_COUNT; ++algo) {
        const std::string whole = digest_hex(algo, bytes.data(), bytes.size());
        for (size_t piece : {size_t{1}, size_t{7}, size_t{64}, size_t{255}}) {
            SCOPED_TRACE(std::string(digest_name(algo)) + " in pieces of " + std::to_string(piece));
            Digest d(algo);
            for (size_t at = 0; at < bytes.size(); at += piece)
                d.update(reinterpret_cast<const uint8_t*>(bytes.data()) + at, std::min(piece, bytes.size() - at));
            EXPECT_EQ(d.finish(), whole);
        }
    }
}

TEST(Digest, WordsNameTheAlgorithmsInAnyCase) {
    for (int i = 0; digest_name(i); ++i) EXPECT_EQ(digest_index(digest_name(i)), i);
    EXPECT_EQ(digest_index("SHA256"), DG_SHA256);
    EXPECT_EQ(digest_index("Xxh64"), DG_XXH64);
    for (const char* w : std::initializer_list<const char*>{"", "sha", "sha-256", "crc", "md55", nullptr})
        EXPECT_EQ(digest_index(w), -1) << (w ? w : "null");
}

// Every algorithm through the command, in batch use: the line on standard
// output, the yank buffer, the message.
TEST(HashCommand, EachAlgorithmPrintsItsLine) {
    for (int algo = 0; algo < DG_COUNT; ++algo) {
        const std::string name = digest_name(algo);
        SCOPED_TRACE(name);
        Mox m;
        memcon::set_batch(true);
        m.file("a.bin", fox);
        m.start({"a.bin"}, ":hash " + name + "<CR>");
        const std::string hex = hex_for(algo, fox);
        EXPECT_EQ(m.out(), name + "  " + hex + "  00000000-0000002A\n");
        EXPECT_EQ(yank_buffer(), hex);
        EXPECT_EQ(m.err(), "");
        EXPECT_EQ(m.status, 0);
    }
}

// The range as every command takes it: the whole buffer without addresses,
// one byte at one address, two addresses, marks, a selection through ':'.
TEST(HashCommand, TakesTheRangeOrTheSelection) {
    struct Case {
        const char* keys;
        std::string part;    // the bytes digested
        const char* range;   // as the batch line shows it
    };
    const std::string bytes = "xabcy" + fox;
    const Case cases[] = {
        {":hash md5<CR>", bytes, "00000000-0000002F"},
        {":%hash md5<CR>", bytes, "00000000-0000002F"},
        {":1,3hash md5<CR>", "abc", "00000001-00000003"},
        {":0x5,$hash md5<CR>", fox, "00000005-0000002F"},
        {":5hash md5<CR>", "T", "00000005-00000005"},
        {"lmallmb:'a,'bhash md5<CR>", "abc", "00000001-00000003"},
        {"lvll:hash md5<CR>", "abc", "00000001-00000003"},
        {"lvll<Esc>5l:'<,'>hash md5<CR>", "abc", "00000001-00000003"},
        {":2,1hash md5<CR>", "", "empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        memcon::set_batch(true);
        m.file("a.bin", bytes);
        m.start({"a.bin"}, c.keys);
        const std::string hex = digest_hex(DG_MD5, c.part.data(), c.part.size());
        EXPECT_EQ(m.out(), "md5  " + hex + "  " + c.range + "\n");
        EXPECT_EQ(yank_buffer(), hex);
    }
}

// The range's addresses as the position display shows them: with the
// offset option added; an empty buffer has the digest of no bytes.
TEST(HashCommand, TheRangeInTheEditorsAddresses) {
    {
        Mox m;
        memcon::set_batch(true);
        m.file("a.bin", "xabc");
        m.rc("set offset=0x1000\n");
        m.start({"a.bin"}, ":0x1001,0x1003hash crc32<CR>");
        EXPECT_EQ(m.out(), std::string("crc32  ") + hex_for(DG_CRC32, "abc") + "  00001001-00001003\n");
    }
    {
        Mox m;
        memcon::set_batch(true);
        m.file("empty.bin", "");
        m.start({"empty.bin"}, ":hash sha256<CR>");
        EXPECT_EQ(m.out(), std::string("sha256  ") + hex_for(DG_SHA256, "") + "  empty\n");
        EXPECT_EQ(m.status, 0);
    }
}

// The bytes as the buffer holds them now, changed and not yet written;
// the hash itself changes nothing.
TEST(HashCommand, IncludesUnsavedChanges) {
    Mox m;
    m.file("a.bin", "abd");
    m.start({"a.bin"}, "2lr63:set mm<CR>^i41<Esc>:hash crc32<CR>");
    EXPECT_EQ(m.bytes(), "Aabc");
    EXPECT_EQ(yank_buffer(), digest_hex(DG_CRC32, "Aabc", 4));
    EXPECT_EQ(m.message(), std::string("crc32 ") + digest_hex(DG_CRC32, "Aabc", 4));
    EXPECT_EQ(m.read("a.bin"), "abd");
    EXPECT_NE(edits, 0);
    m.keys("u");
    EXPECT_EQ(m.bytes(), "abc") << "the last change is still the insertion";
}

// The yank buffer holds the digest as text: p and P put its characters.
TEST(HashCommand, TheYankBufferPutsTheText) {
    Mox m;
    m.file("a.bin", "abc");
    m.start({"a.bin"}, ":hash crc32<CR>P");
    EXPECT_EQ(m.bytes(), std::string("abc") + hex_for(DG_CRC32, "abc"));
    m.keys(":set mm<CR>^:0,2hash adler32<CR>p");
    EXPECT_EQ(m.bytes().substr(0, 9), std::string("a") + hex_for(DG_ADLER32, "abc"));
}

// A refusal shows why and changes nothing: the yank buffer keeps its
// bytes, nothing reaches standard output.
TEST(HashCommand, RefusalsChangeNothing) {
    struct Case {
        const char* keys;
        const char* message;
    };
    const Case cases[] = {
        {":hash<CR>", "Hash what? (crc32 adler32 md5 sha1 sha256 sha512 xxh64)"},
        {":hash sha3<CR>", "Unknown digest 'sha3' (crc32 adler32 md5 sha1 sha256 sha512 xxh64)"},
        {":hash abcdefghijklmnopqrstuvwxyz<CR>",
         "Unknown digest 'abcdefghijklmnopqrst' (crc32 adler32 md5 sha1 sha256 sha512 xxh64)"},
        {":hash md5 sha1<CR>", "Too many values"},
        {":9hash md5<CR>", "Not that many bytes in buffer"},
        {":has md5<CR>", "has: Not an editor command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Mox m;
        memcon::set_batch(true);
        m.file("a.bin", "ABCD");
        m.start({"-k", "a.bin"}, std::string(":y<CR>") + c.keys);
        EXPECT_EQ(m.err(), std::string("line 2: ") + c.message + "\n");
        EXPECT_EQ(m.out(), "");
        EXPECT_EQ(yank_buffer(), "A");
        EXPECT_EQ(m.status, 1);
    }
}

// The interrupt key between two pieces ends the command: "Interrupted",
// the yank buffer as it was, the buffer untouched.
TEST(HashCommand, AnInterruptChangesNothing) {
    const std::string data = big_data();
    Mox m;
    m.file("big", data);
    m.start({"big"}, ":0,3y<CR>");
    memcon::raise_interrupt_after(2);
    m.keys(":hash sha256<CR>");
    EXPECT_EQ(m.message(), "Interrupted");
    EXPECT_EQ(yank_buffer(), data.substr(0, 4));
    EXPECT_TRUE(m.bytes() == data);
    EXPECT_EQ(edits, 0);
    // Without the key the same command goes through.
    m.keys(":hash xxh64<CR>");
    EXPECT_EQ(yank_buffer(), digest_hex(DG_XXH64, data.data(), data.size()));
}

// A mapped buffer of 64 MiB and a few bytes, in pieces of INTR_BYTES and a
// short last one, against sha256sum run on the file.
TEST(HashCommand, ALargeMappedFileAgreesWithSha256sum) {
    const std::string data = some_bytes((64 << 20) + 4099, 11);
    Mox m;
    memcon::set_batch(true);
    m.file("large.bin", data);
    m.start({"large.bin"}, ":hash sha256<CR>");
    EXPECT_TRUE(buf_mapped()) << "a file above the threshold is mapped";
    FILE* p = ::popen("sha256sum large.bin", "r");
    ASSERT_NE(p, nullptr);
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    const int st = ::pclose(p);
    ASSERT_TRUE(got);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "sha256sum failed";
    const std::string tool = std::string(line).substr(0, 64);
    EXPECT_EQ(m.out(), "sha256  " + tool + "  00000000-04001002\n");
    EXPECT_EQ(yank_buffer(), tool);
}

namespace {

// The first line a tool prints for the file, cut at its first blank (the
// digest of sha256sum and md5sum).
std::string tool_digest(const std::string& command) {
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return "";
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    const int st = ::pclose(p);
    if (!got || !WIFEXITED(st) || WEXITSTATUS(st) != 0) return "";
    const std::string s = line;
    return s.substr(0, s.find(' '));
}

} // namespace

// A mapped sparse file of 1 GiB with bytes at its start, its middle and its
// end: the digest agrees with md5sum on the file (sha256sum, checked on the
// file of 64 MiB above, takes seconds more here).
TEST(HashCommand, AOneGibMappedFileAgreesWithTheTools) {
    Mox m;
    memcon::set_batch(true);
    const std::string path = m.dir + "/big.bin";
    const int64_t size = int64_t{1} << 30;
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string head = some_bytes(5000, 3), mid = some_bytes(7000, 4), tail = some_bytes(3001, 5);
        std::fwrite(head.data(), 1, head.size(), f);
        std::fseek(f, static_cast<long>(size / 2), SEEK_SET);
        std::fwrite(mid.data(), 1, mid.size(), f);
        std::fseek(f, static_cast<long>(size - static_cast<int64_t>(tail.size())), SEEK_SET);
        std::fwrite(tail.data(), 1, tail.size(), f);
        ASSERT_EQ(std::fclose(f), 0);
    }
    const std::string md5 = tool_digest("md5sum big.bin");
    ASSERT_EQ(md5.size(), 32u);
    m.start({"big.bin"}, ":hash md5<CR>");
    EXPECT_TRUE(buf_mapped()) << "a file above the threshold is mapped";
    EXPECT_EQ(m.out(), "md5  " + md5 + "  00000000-3FFFFFFF\n");
    EXPECT_EQ(yank_buffer(), md5);
}
