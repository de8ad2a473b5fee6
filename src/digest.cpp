// digest.cpp - DIGEST: the digest of a range of the buffer.
//
// `:[range]hash ALGO` takes a checksum or a cryptographic digest of the
// buffer's bytes as they are now (unsaved changes included), shows it on
// the message line and puts its hex digits into the yank buffer as text, so
// that `p` puts the text; in batch use it also prints one line on standard
// output, as the standard tools print a file's digest:
//
//     ALGO  HEX  RANGE
//
// two blanks between the fields, RANGE the first and the last byte as the
// position display shows addresses (upper-case hex of its width, the offset
// option added), "00000000-000000FF", or the word "empty" for a range of no
// bytes (whose digest is that of the empty input).
//
// The algorithms come from libraries, never from code written here: zlib
// (crc32, adler32), OpenSSL's libcrypto through its EVP interface (md5,
// sha1, sha256, sha512) and libxxhash (xxh64, seed 0).  The hex digits are
// lower-case; the two 32-bit checksums are written as one big-endian number
// of 8 digits, as the crc32 tools print them, and xxh64 as 16 digits, as
// xxh64sum prints it.
//
// The file has two parts.  The pure part (the table of algorithms, Digest,
// digest_hex) reads only the bytes it is given, so that the trust list's
// SHA-256 stands on it too.  The command part, hash_command, which COMM's
// command row calls, feeds the range to a Digest in pieces of INTR_BYTES
// straight from `mem` (a mapped buffer is just memory), looks at the
// interrupt key and reports progress between the pieces, and changes nothing
// until the digest is whole: an interrupted one leaves the yank buffer and
// the message line's old text to the recovery.  It calls only the message,
// interrupt and progress services, the address format of GEOMETRY and the
// door's alloc_buf.
#include "mox.h"

#include <cstring>
#include <strings.h>

#include <openssl/evp.h>
#include <xxhash.h>
#include <zlib.h>

namespace mox {

// ===========================================================================
// The algorithms
// ===========================================================================

namespace {

// How a row's digest is taken.
enum Kind {
    K_CRC32,                  // zlib's crc32_z, a 32-bit value
    K_ADLER32,                // zlib's adler32_z, a 32-bit value
    K_EVP,                    // a libcrypto digest named by evp()
    K_XXH64,                  // libxxhash's streaming XXH64, seed 0
};

struct Algo {
    const char* name;         // the word that names it (in lower case)
    Kind kind;
    const EVP_MD* (*evp)();   // the libcrypto digest of K_EVP rows
};

// The algorithms by the word that names them, in the order the messages and
// the manual list them (the order of DigestAlgo).
const Algo algos[] = {
    {"crc32", K_CRC32, nullptr},    {"adler32", K_ADLER32, nullptr}, {"md5", K_EVP, EVP_md5},
    {"sha1", K_EVP, EVP_sha1},      {"sha256", K_EVP, EVP_sha256},   {"sha512", K_EVP, EVP_sha512},
    {"xxh64", K_XXH64, nullptr},
};
constexpr int n_algos = static_cast<int>(sizeof algos / sizeof algos[0]);
static_assert(n_algos == DG_COUNT, "a row for each DigestAlgo");

constexpr char hexdigits[] = "0123456789abcdef";

// The value as `digits` lower-case hex digits, the most significant first.
std::string hex_number(uint64_t v, int digits) {
    std::string out(static_cast<size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, v >>= 4) out[static_cast<size_t>(i)] = hexdigits[v & 15];
    return out;
}

// n bytes as 2n lower-case hex digits.
std::string hex_of(const uint8_t* p, size_t n) {
    std::string out;
    out.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(hexdigits[p[i] >> 4]);
        out.push_back(hexdigits[p[i] & 15]);
    }
    return out;
}

} // namespace

int digest_index(const char* word) {
    for (int i = 0; word && i < n_algos; ++i)
        if (strcasecmp(algos[i].name, word) == 0) return i;
    return -1;
}

const char* digest_name(int algo) { return algo >= 0 && algo < n_algos ? algos[algo].name : nullptr; }

// The running value starts as the library's start value; a context the
// library cannot make (no memory) makes the digest fail at its end.
Digest::Digest(int a) : algo(a) {
    switch (algos[algo].kind) {
    case K_CRC32:
        sum = crc32_z(0, nullptr, 0);
        break;
    case K_ADLER32:
        sum = adler32_z(0, nullptr, 0);
        break;
    case K_EVP: {
        EVP_MD_CTX* c = EVP_MD_CTX_new();
        if (c && EVP_DigestInit_ex(c, algos[algo].evp(), nullptr) != 1) {
            EVP_MD_CTX_free(c);
            c = nullptr;
        }
        ctx = c;
        failed = !c;
        break;
    }
    case K_XXH64: {
        XXH64_state_t* s = XXH64_createState();
        if (s && XXH64_reset(s, 0) != XXH_OK) {
            XXH64_freeState(s);
            s = nullptr;
        }
        ctx = s;
        failed = !s;
        break;
    }
    }
}

Digest::~Digest() {
    if (!ctx) return;
    if (algos[algo].kind == K_EVP) EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx));
    if (algos[algo].kind == K_XXH64) XXH64_freeState(static_cast<XXH64_state_t*>(ctx));
}

// The bytes go to the library as they are: no work per byte here.
void Digest::update(const uint8_t* p, size_t n) {
    if (failed || n == 0) return;
    switch (algos[algo].kind) {
    case K_CRC32:
        sum = crc32_z(static_cast<uLong>(sum), p, n);
        break;
    case K_ADLER32:
        sum = adler32_z(static_cast<uLong>(sum), p, n);
        break;
    case K_EVP:
        failed = EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx), p, n) != 1;
        break;
    case K_XXH64:
        failed = XXH64_update(static_cast<XXH64_state_t*>(ctx), p, n) != XXH_OK;
        break;
    }
}

// The digest of all the bytes fed in lower-case hex: crc32 and adler32 in
// 8 digits big-endian, xxh64 in 16; empty when the library failed.
std::string Digest::finish() {
    if (failed) return std::string();
    switch (algos[algo].kind) {
    case K_CRC32:
    case K_ADLER32:
        return hex_number(sum, 8);
    case K_EVP: {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        failed = EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx), md, &len) != 1;
        return failed ? std::string() : hex_of(md, len);
    }
    case K_XXH64:
        return hex_number(XXH64_digest(static_cast<XXH64_state_t*>(ctx)), 16);
    }
    return std::string();
}

// The digest of n bytes at once, as Digest::finish gives it; empty for an
// algorithm that is none.
std::string digest_hex(int algo, const void* data, size_t n) {
    if (!digest_name(algo)) return std::string();
    Digest d(algo);
    d.update(static_cast<const uint8_t*>(data), n);
    return d.finish();
}

// ===========================================================================
// The hash command
// ===========================================================================

namespace {

// The names, as the refusals list them.
std::string algo_names() {
    std::string out;
    for (const Algo& a : algos) out += std::string(out.empty() ? "" : " ") + a.name;
    return out;
}

// The range as the batch line shows it: its first and last byte in the
// position display's address format, or "empty".
std::string range_text(pos_t from, pos_t n) {
    if (n <= 0) return "empty";
    char buf[48];
    const int digits = AnzAdd > 2 ? AnzAdd - 2 : 8;
    std::snprintf(buf, sizeof buf, "%0*lX-%0*lX", digits, shown_addr(from), digits, shown_addr(from + n - 1));
    return buf;
}

// The digest of the n bytes of the buffer from `from`, fed in pieces of
// INTR_BYTES with a look at the interrupt key after each piece but the last
// (interrupted() there, nothing changed yet) and a progress notice for long
// ones.  Empty when the library failed.
std::string range_digest(int algo, pos_t from, pos_t n) {
    IntrRoute route;
    ProgressTask task("Hashing", n > 0 ? n : 1);
    Digest d(algo);
    for (pos_t done = 0; done < n;) {
        const pos_t k = n - done < INTR_BYTES ? n - done : INTR_BYTES;
        d.update(mem + from + done, static_cast<size_t>(k));
        done += k;
        if (done < n) {
            if (intr_requested()) interrupted();
            progress(done);
        }
    }
    return d.finish();
}

} // namespace

// hash: the digest that word names of the n bytes from `from`, on the
// message line and into the yank buffer as text (batch use:
// "ALGO  HEX  RANGE" on standard output); a refusal or an interrupt changes
// nothing.
// The checks come first, each refusing the whole command: the name, the
// range inside the buffer.  Then the digest is taken, and only a whole one
// goes into the yank buffer (which may still be refused for want of memory,
// with its message) and onto the message line and standard output.
void hash_command(const char* word, pos_t from, pos_t n) {
    const int algo = digest_index(word);
    if (!word) {
        std::snprintf(string, sizeof string, "Hash what?@(%s)", algo_names().c_str());
        emsg(string);
        return;
    }
    if (algo < 0) {
        // The word cut to leave the names room on the line.
        std::snprintf(string, sizeof string, "Unknown digest@'%.20s' (%s)", word, algo_names().c_str());
        emsg(string);
        return;
    }
    if (from < 0 || n < 0 || from + n > maxpos) {
        bell();
        return;
    }
    const std::string hex = range_digest(algo, from, n);
    if (hex.empty()) {
        emsg("No buffer space available");
        return;
    }
    const pos_t len = static_cast<pos_t>(hex.size());
    yanked = alloc_buf(len, yank_buf);
    if (!yanked) return;
    std::memcpy(yank_buf, hex.data(), hex.size());
    const std::string algo_word = algos[algo].name;
    if (batch_mode()) out_stdout((algo_word + "  " + hex + "  " + range_text(from, n) + "\n").c_str());
    msg((algo_word + " " + hex).c_str());
}

} // namespace mox
