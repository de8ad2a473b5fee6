// buffer.cpp - BUFFER: the memory of the file buffer `mem`.
//
// A file up to MAP_THRESHOLD bytes is read whole into heap memory, as are a
// new file and a file the system gives no size for.  A larger one is
// mapped: the buffer is a read-only private mapping of the file, whose
// pages are read from the file when first touched, placed at the start of a
// range of addresses reserved at the open with room to grow, so that growth
// never moves `mem`.  Memory is then needed only for what changes, and the
// size of the file stops mattering for what does not touch it all.
//
// The first write to a piece of CHUNK bytes of the file's pages faults
// (SIGSEGV); buf_mend, called by the backend's fault handler, copies the
// piece into anonymous memory put in its place, and the write is made
// again.  Faults that follow each other through the file (a bit operation,
// a move, a substitution) copy ever larger pieces, up to RUN_MAX, so that a
// change of the whole file costs about what the kernel's own copying would.  The kernel's own copy-on-write would keep a changed page in the
// file's mapping, and a truncation of the file by another program throws
// such pages away with the changes in them; anonymous memory is the
// editor's alone.  Nothing is ever written to the file through the mapping.
//
// The layout of a mapped buffer, from mem on:
//   [0, file_len)       the file's pages (its size rounded up to pages)
//   [file_len, rw_len)  anonymous pages for growth, readable and writable
//   [rw_len, reserved)  reserved addresses, not accessible
// and memsize <= max(file_len, rw_len).  The bytes of the last file page
// past the file's end read as zeros and take writes as the others do.
//
// A mapping is a live view: a piece nobody changed shows what another
// program writes into the file.  A page the other program cut off the file
// raises SIGBUS when it is touched; buf_mend puts a page of zeros there and
// records it, and the editor says so at the next key.
#include "mox.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace mox {

namespace {

constexpr uint64_t GROW_ROOM = uint64_t{16} << 30;  // addresses reserved for growth, at least
constexpr size_t CHUNK = size_t{64} << 10;          // file bytes copied at a first write (pages)
constexpr size_t RUN_MAX = size_t{1} << 20;         // ... and at most, in a run of adjacent ones

struct Mapping {
    bool on = false;          // mem is a mapping (else heap memory, or null)
    uint8_t* base = nullptr;  // == mem
    size_t reserved = 0;      // bytes of addresses reserved from base
    size_t file_len = 0;      // bytes mapped from the file
    size_t rw_len = 0;        // bytes accessible from base (file and growth)
};
Mapping map;

// The last piece the fault handler copied, for runs of adjacent first
// writes (the handler's own state).
size_t run_lo = 0, run_hi = 0;

// Pages the fault handler replaced by zeros: written inside the handler.
std::atomic<int64_t> lost_first{-1};     // first such page since buf_lost_take, or -1
std::atomic<bool> lost_ever{false};      // any page of this mapping
std::atomic<int64_t> lost_count{0};      // pages made zeros, ever (never reset)

size_t page_size() {
    static const size_t p = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return p;
}

uint64_t round_up(uint64_t n) {
    const uint64_t p = page_size();
    return (n + p - 1) / p * p;
}

// Makes the first n bytes of the reservation accessible; false when the
// reservation is too small or the system refuses the memory.
bool reach(uint64_t n) {
    const uint64_t want = round_up(n);
    const size_t have = std::max(map.file_len, map.rw_len);
    if (want <= have) return true;
    if (want > map.reserved) {
        errno = ENOMEM;
        return false;
    }
    if (::mprotect(map.base + have, static_cast<size_t>(want) - have, PROT_READ | PROT_WRITE) != 0) return false;
    map.rw_len = static_cast<size_t>(want);
    return true;
}

void lost_clear() {
    lost_first.store(-1);
    lost_ever.store(false);
}

} // namespace

void buf_release() {
    if (map.on)
        ::munmap(map.base, map.reserved);
    else
        std::free(mem);
    map = Mapping{};
    run_lo = run_hi = 0;
    lost_clear();
    mem = nullptr;
    memsize = 0;
}

bool buf_heap(pos_t n) {
    buf_release();
    mem = static_cast<uint8_t*>(std::malloc(n > 0 ? static_cast<size_t>(n) : 1));
    if (!mem) return false;
    memsize = n > 0 ? n : 0;
    prefer_huge_pages(mem);
    return true;
}

bool buf_map(int fd, int64_t size, pos_t n) {
    buf_release();
    if (size <= 0 || n < size || static_cast<uint64_t>(size) > (uint64_t{1} << 46)) {
        errno = size <= 0 || n < size ? EINVAL : EFBIG;
        return false;
    }
    const uint64_t file_len = round_up(static_cast<uint64_t>(size));
    const uint64_t reserved = file_len + round_up(std::max(static_cast<uint64_t>(n), GROW_ROOM));
    void* r = ::mmap(nullptr, static_cast<size_t>(reserved), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                     -1, 0);
    if (r == MAP_FAILED) return false;
    void* f = ::mmap(r, static_cast<size_t>(file_len), PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_NORESERVE, fd, 0);
    if (f == MAP_FAILED) {
        const int err = errno;
        ::munmap(r, static_cast<size_t>(reserved));
        errno = err;
        return false;
    }
    map.on = true;
    map.base = static_cast<uint8_t*>(r);
    map.reserved = static_cast<size_t>(reserved);
    map.file_len = map.rw_len = static_cast<size_t>(file_len);
    mem = map.base;
    if (!reach(static_cast<uint64_t>(n))) {
        const int err = errno;
        buf_release();
        errno = err;
        return false;
    }
    memsize = n;
    return true;
}

bool buf_mapped() { return map.on; }

bool buf_grow(pos_t n) {
    if (n < 0 || n > MAXPOS - memsize) {
        errno = ENOMEM;
        return false;
    }
    if (n == 0) return true;
    if (map.on) {
        if (!reach(static_cast<uint64_t>(memsize + n))) return false;
    } else {
        void* p = std::realloc(mem, static_cast<size_t>(memsize + n));
        if (!p) {
            errno = ENOMEM;
            return false;
        }
        mem = static_cast<uint8_t*>(p);
        prefer_huge_pages(mem);
    }
    memsize += n;
    return true;
}

int64_t buf_private_cost(pos_t pos, pos_t len) {
    if (!map.on || len <= 0) return 0;
    const int64_t page = static_cast<int64_t>(CHUNK);
    const int64_t lo = std::max<int64_t>(pos, 0) / page * page;
    const int64_t hi = static_cast<int64_t>(round_up(static_cast<uint64_t>(pos + len)));
    if (hi <= lo) return 0;
    return (hi - lo) - changed_pages(lo, hi, page) * page;
}

// The mapping is made anew over fd, which holds exactly the buffer's
// filesize bytes now: the file's pages come from it, and the copied pages
// of the old mapping are given back.  The new file mapping is made at a
// free address first, where a failure touches nothing, and then moved
// over the old one in one call.
bool buf_follow(int fd) {
    if (!map.on || filesize <= 0) return false;
    const uint64_t file_len = round_up(static_cast<uint64_t>(filesize));
    if (file_len > map.reserved) return false;
    void* f = ::mmap(nullptr, static_cast<size_t>(file_len), PROT_READ, MAP_PRIVATE | MAP_NORESERVE, fd, 0);
    if (f == MAP_FAILED) return false;
    const size_t had = std::max(map.file_len, map.rw_len);
    void* moved = ::mremap(f, static_cast<size_t>(file_len), static_cast<size_t>(file_len),
                           MREMAP_MAYMOVE | MREMAP_FIXED, map.base);
    if (moved == MAP_FAILED) {
        ::munmap(f, static_cast<size_t>(file_len));
        return false;
    }
    // Growth room the old file pages held becomes anonymous again.
    if (file_len < had) {
        void* a = ::mmap(map.base + file_len, had - static_cast<size_t>(file_len), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_FIXED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (a == MAP_FAILED) {
            ::mprotect(map.base + file_len, had - static_cast<size_t>(file_len), PROT_NONE);
            map.rw_len = static_cast<size_t>(file_len);
            memsize = std::min<pos_t>(memsize, static_cast<pos_t>(file_len));
        }
    }
    map.file_len = static_cast<size_t>(file_len);
    map.rw_len = std::max(had, static_cast<size_t>(file_len));
    lost_clear();
    return true;
}

// Inside the fault handler, for a fault at addr in the file's pages of the
// mapping; the access is then made again.  The one place where a signal
// handler does more than set a flag: mmap, mremap and munmap are plain
// system calls on Linux.
//   SIGSEGV, a first write: the CHUNK-aligned piece around addr is copied
//   into fresh anonymous memory, which then takes its place in one call.
//   Right after (or before) the piece copied last, the piece is twice as
//   long as that one, up to RUN_MAX, away from it.  A piece may take in
//   bytes copied before: they are copied again, with what they hold.  A
//   page of it the file lost meanwhile faults inside the copy and reads as
//   zeros (below).
//   SIGBUS, a page the file lost (another program cut the file, or its disk
//   failed to read): a page of zeros takes its place, and it is recorded.
//   Only the one page is replaced: a larger piece could cover copied pages.
bool buf_mend(int sig, void* addr) {
    if (!map.on) return false;
    const uint8_t* a = static_cast<const uint8_t*>(addr);
    if (a < map.base || a >= map.base + map.file_len) return false;
    if (sig == SIGSEGV) {
        size_t lo = static_cast<size_t>(a - map.base) / CHUNK * CHUNK;
        size_t len = CHUNK;
        const size_t grown = std::min(RUN_MAX, 2 * (run_hi - run_lo));
        if (lo == run_hi) {
            len = std::max(len, grown);
        } else if (lo + CHUNK == run_lo) {
            len = std::max(len, grown);
            lo = lo + CHUNK >= len ? lo + CHUNK - len : 0;
        }
        len = std::min(len, map.file_len - lo);
        void* fresh = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (fresh == MAP_FAILED) return false;
        std::memcpy(fresh, map.base + lo, len);
        if (::mremap(fresh, len, len, MREMAP_MAYMOVE | MREMAP_FIXED, map.base + lo) == MAP_FAILED) {
            ::munmap(fresh, len);
            return false;
        }
        run_lo = lo;
        run_hi = lo + len;
        return true;
    }
    if (sig != SIGBUS) return false;
    const size_t off = static_cast<size_t>(a - map.base) / page_size() * page_size();
    void* z = ::mmap(map.base + off, page_size(), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_FIXED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (z == MAP_FAILED) return false;
    int64_t none = -1;
    lost_first.compare_exchange_strong(none, static_cast<int64_t>(off));
    lost_ever.store(true);
    lost_count.fetch_add(1);
    return true;
}

bool buf_lost_take(int64_t* at) {
    const int64_t p = lost_first.exchange(-1);
    if (p < 0) return false;
    if (at) *at = p;
    return true;
}

bool buf_lost() { return lost_ever.load(); }

// A system call that reads a page the file lost fails (EFAULT) where the
// editor's own read faults: reading each page of [p, p + n) here makes every
// lost one a page of zeros.  True when a page was lost meanwhile, so that
// the call is worth making again.
bool buf_touch(const uint8_t* p, int64_t n) {
    if (!map.on || n <= 0 || p < map.base || p >= map.base + map.file_len) return false;
    const int64_t before = lost_count.load();
    const uint8_t* file_end = map.base + map.file_len;
    const uint8_t* end = p + std::min<int64_t>(n, file_end - p);
    const volatile uint8_t* q = p;
    for (; q < end; q += page_size()) (void)*q;
    (void)*static_cast<const volatile uint8_t*>(end - 1);  // the last page, when the steps passed it
    return lost_count.load() != before;
}

// The kernel does not fault into the handler when a read call stores into
// a piece still the file's (the call fails instead): such pieces are copied
// first, by a write of one of their bytes.
void buf_prepare_write(pos_t pos, pos_t len) {
    if (!map.on || len <= 0 || pos >= static_cast<pos_t>(map.file_len)) return;
    const size_t end = std::min(map.file_len, static_cast<size_t>(pos + len));
    for (size_t p = static_cast<size_t>(pos) / CHUNK * CHUNK; p < end; p += CHUNK) {
        volatile uint8_t* b = map.base + std::max(p, static_cast<size_t>(pos));
        *b = *b;
    }
}

} // namespace mox
