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
// The file's pages are handled in pieces (`piece` bytes, aligned: 64 KiB,
// more for a file so large that its pieces would be more mappings than the
// system allows).  The first write to a piece faults (SIGSEGV); buf_mend,
// called by the backend's fault handler, copies the piece into anonymous
// memory put in its place, and the write is made again.  (The kernel's own
// copy-on-write would keep a changed page in the file's mapping, and a
// truncation of the file by another program throws such pages away with
// the changes in them; anonymous memory is the editor's alone.)  Faults
// that follow each other through the file (a bit operation, a move, a
// substitution) copy ever more pieces at once, up to RUN_MAX bytes, so that
// a change of the whole file costs about what the kernel's copying would.
// Nothing is ever written to the file through the mapping.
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
// raises SIGBUS when it is touched; buf_mend puts zeros there (a whole
// piece of anonymous memory when all of it lies past the file's end now,
// else the piece copied with zeros for its lost pages) and records it, and
// the editor says so at the next key.  A write of the buffer to a file
// watches the range it writes: the bytes of it that became zeros after
// the write had started are counted, so that the write can say that it
// is incomplete.
//
// Two buffers may be loaded at once, one current (BUFFERS swaps them): each
// has its own record of its mapping, and the fault handler looks at both,
// so that a fault in the one not current (drawn in another window, or read
// by a command that looks at both) is mended as well.  Everything else of
// this unit names the current record.  The handler runs on the thread that
// faults and the swap never touches the buffers' bytes, so the index of the
// current record only changes between two faults; it is an atomic all the
// same, read once by the handler.
#include "mox.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mox {

namespace {

constexpr uint64_t GROW_ROOM = uint64_t{16} << 30;  // addresses reserved for growth, at least
constexpr size_t CHUNK = size_t{64} << 10;          // the smallest piece
constexpr size_t RUN_MAX = size_t{1} << 20;         // bytes a run of first writes copies at once, at most

struct Mapping {
    bool on = false;          // mem is a mapping (else heap memory, or null)
    uint8_t* base = nullptr;  // == mem
    size_t reserved = 0;      // bytes of addresses reserved from base
    size_t file_len = 0;      // bytes mapped from the file
    size_t rw_len = 0;        // bytes accessible from base (file and growth)
    int fd = -1;              // the file, kept open for its size in the fault handler
    size_t piece = CHUNK;     // bytes of the file's pages copied as one
    uint8_t* copied = nullptr; // per piece: 1 once it is anonymous memory (set by the handler)
    size_t pieces = 0;        // entries of copied
    // The fault handler's own: the last bytes it copied (offsets from
    // base), for runs of adjacent first writes.
    size_t run_lo = 0, run_hi = 0;
    // Pages the fault handler replaced by zeros: written inside the handler.
    std::atomic<int64_t> lost_first{-1}; // first such page since buf_lost_take, or -1
    std::atomic<bool> lost_ever{false};  // any page of this mapping

    // No mapping: the record of a buffer on the heap, or of none.
    void clear() {
        on = false;
        base = nullptr;
        reserved = file_len = rw_len = 0;
        fd = -1;
        piece = CHUNK;
        copied = nullptr;
        pieces = 0;
        run_lo = run_hi = 0;
        lost_first.store(-1);
        lost_ever.store(false);
    }
};

// The records of the two buffers, and the index of the current one's.  A
// record is owned by the current buffer or by a slot's (owned), or free.
constexpr int RECORDS = 2;
Mapping maps[RECORDS];
std::atomic<int> current_rec{0};
bool owned[RECORDS] = {true, false};

// The current buffer's record.
Mapping& cur() { return maps[current_rec.load()]; }

// The bytes the fault handler is copying now (addresses; a page of them the
// file lost faults inside the copy).  Volatile: the handler reads them
// inside the copy.
volatile uintptr_t copying_lo = 0, copying_hi = 0;

std::atomic<int64_t> lost_count{0};      // pages made zeros in any mapping, ever (never reset)

// The range a write is reading (offsets from base; empty when none) and
// the bytes of it made zeros since the watch began.  The write reads it
// from the start up: the start moves up to where the write stands when
// the write meets a lost page, as the bytes below are written already.
std::atomic<int64_t> watch_lo{0}, watch_hi{0};
std::atomic<int64_t> watch_zeros{0};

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
    Mapping& map = cur();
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

// The piece size for file_len bytes: the smallest power of two from CHUNK
// on that makes at most a quarter of the system's limit of mappings (each
// copied piece may cut the file's mapping in two).
size_t piece_for(uint64_t file_len) {
    long limit = 65530;
    if (FILE* f = std::fopen("/proc/sys/vm/max_map_count", "r")) {
        if (std::fscanf(f, "%ld", &limit) != 1) limit = 65530;
        std::fclose(f);
    }
    const uint64_t most = static_cast<uint64_t>(std::max(limit / 4, 1024L));
    size_t piece = CHUNK;
    while (file_len / piece > most) piece *= 2;
    return piece;
}

// A table of one entry per piece of file_len bytes, all 0; null when there
// is no memory.
uint8_t* fresh_table(size_t file_len, size_t piece, size_t* n) {
    *n = (file_len + piece - 1) / piece;
    return static_cast<uint8_t*>(std::calloc(*n > 0 ? *n : 1, 1));
}

// Gives back the memory of a buffer: its mapping, or heap, its heap block.
void release(Mapping& m, uint8_t* heap) {
    if (m.on) {
        ::munmap(m.base, m.reserved);
        if (m.fd >= 0) ::close(m.fd);
        std::free(m.copied);
    } else {
        std::free(heap);
    }
    m.clear();
}

} // namespace

void buf_release() {
    release(cur(), mem);
    mem = nullptr;
    memsize = 0;
}

// mem becomes fresh heap memory for n bytes, memsize n; the old buffer is
// released first.  False when there is no memory (mem null, memsize 0).
bool buf_heap(pos_t n) {
    buf_release();
    mem = static_cast<uint8_t*>(std::malloc(n > 0 ? static_cast<size_t>(n) : 1));
    if (!mem) return false;
    memsize = n > 0 ? n : 0;
    prefer_huge_pages(mem);
    return true;
}

// mem becomes a mapping of the size bytes of the file open as fd, with
// memsize n >= size and room reserved to grow; the old buffer is released
// first.  False with errno when the system will not map it (EINVAL for no
// bytes or n below size, EFBIG for a file too large): mem null, memsize 0.
bool buf_map(int fd, int64_t size, pos_t n) {
    buf_release();
    if (size <= 0 || n < size || static_cast<uint64_t>(size) > (uint64_t{1} << 46)) {
        errno = size <= 0 || n < size ? EINVAL : EFBIG;
        return false;
    }
    const uint64_t file_len = round_up(static_cast<uint64_t>(size));
    Mapping& map = cur();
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
    map.piece = piece_for(file_len);
    map.copied = fresh_table(map.file_len, map.piece, &map.pieces);
    map.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    mem = map.base;
    if (!map.copied || map.fd < 0 || !reach(static_cast<uint64_t>(n))) {
        const int err = errno;
        buf_release();
        errno = err;
        return false;
    }
    memsize = n;
    return true;
}

bool buf_mapped() { return cur().on; }

// memsize grows by n, the bytes kept: a mapping reaches further into its
// reserved room, so mem does not move; on the heap the block is reallocated
// and mem may move.  False with errno (ENOMEM) when there is no memory:
// nothing changed then.
bool buf_grow(pos_t n) {
    if (n < 0 || n > MAXPOS - memsize) {
        errno = ENOMEM;
        return false;
    }
    if (n == 0) return true;
    if (cur().on) {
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

// The memory a write of [pos, pos + len) of the buffer takes beyond what it
// holds: 0 on the heap; mapped, the pieces of the file's pages in the range
// not yet copied, whole, and past them the growth pages that hold no
// changed byte (a count that errs high).
int64_t buf_private_cost(pos_t pos, pos_t len) {
    const Mapping& map = cur();
    if (!map.on || len <= 0) return 0;
    const int64_t lo = std::max<int64_t>(pos, 0);
    const int64_t hi = pos + len;
    const int64_t file_len = static_cast<int64_t>(map.file_len);
    const int64_t piece = static_cast<int64_t>(map.piece);
    int64_t cost = 0;
    for (int64_t i = lo / piece; i * piece < std::min(hi, file_len); ++i)
        if (!map.copied[i]) cost += std::min(piece, file_len - i * piece);
    if (hi > file_len) {
        const int64_t page = static_cast<int64_t>(page_size());
        const int64_t tail_lo = std::max(lo, file_len) / page * page;
        const int64_t tail_hi = static_cast<int64_t>(round_up(static_cast<uint64_t>(hi)));
        cost += (tail_hi - tail_lo) - changed_pages(tail_lo, tail_hi, page) * page;
    }
    return cost;
}

// After the whole buffer was written to the file open as fd: the mapping is
// made anew over fd, which holds exactly the buffer's filesize bytes now:
// the file's pages come from it, and the copied pages of the old mapping
// are given back.  The new file mapping is made at a free address first,
// where a failure touches nothing, and then moved over the old one in one
// call.  False, the buffer as it was, when it is not mapped or cannot be.
bool buf_follow(int fd) {
    Mapping& map = cur();
    if (!map.on || filesize <= 0) return false;
    const uint64_t file_len = round_up(static_cast<uint64_t>(filesize));
    if (file_len > map.reserved) return false;
    size_t pieces = 0;
    uint8_t* copied = fresh_table(static_cast<size_t>(file_len), map.piece, &pieces);
    const int keep = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    void* f = copied && keep >= 0
                  ? ::mmap(nullptr, static_cast<size_t>(file_len), PROT_READ, MAP_PRIVATE | MAP_NORESERVE, fd, 0)
                  : MAP_FAILED;
    if (f == MAP_FAILED) {
        std::free(copied);
        if (keep >= 0) ::close(keep);
        return false;
    }
    const size_t had = std::max(map.file_len, map.rw_len);
    void* moved = ::mremap(f, static_cast<size_t>(file_len), static_cast<size_t>(file_len),
                           MREMAP_MAYMOVE | MREMAP_FIXED, map.base);
    if (moved == MAP_FAILED) {
        ::munmap(f, static_cast<size_t>(file_len));
        std::free(copied);
        ::close(keep);
        return false;
    }
    std::free(map.copied);
    map.copied = copied;
    map.pieces = pieces;
    ::close(map.fd);
    map.fd = keep;
    map.run_lo = map.run_hi = 0;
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
    map.lost_first.store(-1);
    map.lost_ever.store(false);
    return true;
}

namespace {

// Counts the bytes [off, off + len) of m made zeros that lie in the
// watched range (inside the fault handler); a write reads the current
// buffer only.
void note_zeros(const Mapping& m, size_t off, size_t len) {
    if (&m != &maps[current_rec.load()]) return;
    const int64_t lo = std::max(static_cast<int64_t>(off), watch_lo.load());
    const int64_t hi = std::min(static_cast<int64_t>(off + len), watch_hi.load());
    if (hi > lo) watch_zeros.fetch_add(hi - lo);
}

// Records a lost page of m at off (inside the fault handler).
void note_lost(Mapping& m, size_t off) {
    int64_t none = -1;
    m.lost_first.compare_exchange_strong(none, static_cast<int64_t>(off));
    m.lost_ever.store(true);
    lost_count.fetch_add(1);
}

// Copies [lo, lo + len) of m's file pages (whole pieces) into fresh
// anonymous memory, which then takes their place in one call (inside the
// fault handler).  Bytes copied before are copied again, with what they
// hold.
bool copy_out(Mapping& map, size_t lo, size_t len) {
    void* fresh = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (fresh == MAP_FAILED) return false;
    copying_lo = reinterpret_cast<uintptr_t>(map.base + lo);
    copying_hi = reinterpret_cast<uintptr_t>(map.base + lo + len);
    std::memcpy(fresh, map.base + lo, len);
    copying_lo = copying_hi = 0;
    if (::mremap(fresh, len, len, MREMAP_MAYMOVE | MREMAP_FIXED, map.base + lo) == MAP_FAILED) {
        ::munmap(fresh, len);
        return false;
    }
    for (size_t i = lo / map.piece; i * map.piece < lo + len; ++i) map.copied[i] = 1;
    map.run_lo = lo;
    map.run_hi = lo + len;
    return true;
}

// The record whose file pages hold a (inside the fault handler); null when
// they are no buffer's.
Mapping* mapping_at(const uint8_t* a) {
    for (Mapping& m : maps)
        if (m.on && a >= m.base && a < m.base + m.file_len) return &m;
    return nullptr;
}

} // namespace

// Inside the fault handler, for a fault at addr in the file's pages of the
// mapping; the access is then made again.  The one place where a signal
// handler does more than set a flag: mmap, mremap, munmap and fstat are
// plain system calls on Linux.
//   SIGSEGV, a first write: the piece around addr is copied (copy_out).
//   Right after (or before) the bytes copied last, twice as many as those
//   are copied, up to RUN_MAX, away from them.
//   SIGBUS inside a copy: the page lost is made a page of zeros (the copy
//   then puts anonymous memory over it), and it is recorded.
//   SIGBUS elsewhere, a page the file lost (another program cut the file,
//   or its disk failed to read): a piece wholly past a regular file's end
//   now becomes anonymous zeros (which take no memory); any other is
//   copied, its lost pages as zeros.  It is recorded.
// The mapping is the one, of either buffer, whose file pages hold addr.
// True when the fault was mended; false when it is no buffer's.
bool buf_mend(int sig, void* addr) {
    const uint8_t* a = static_cast<const uint8_t*>(addr);
    Mapping* found = mapping_at(a);
    if (!found) return false;
    Mapping& map = *found;
    const size_t off = static_cast<size_t>(a - map.base);
    const size_t piece = map.piece;
    const uintptr_t at = reinterpret_cast<uintptr_t>(a);
    if (sig == SIGBUS && at >= copying_lo && at < copying_hi) {
        const size_t page = off / page_size() * page_size();
        void* z = ::mmap(map.base + page, page_size(), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_FIXED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (z == MAP_FAILED) return false;
        note_lost(map, page);
        note_zeros(map, page, page_size());
        return true;
    }
    if ((sig != SIGSEGV && sig != SIGBUS) || map.copied[off / piece]) return false;
    size_t lo = off / piece * piece;
    if (sig == SIGBUS) {
        struct stat st;
        if (::fstat(map.fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<uint64_t>(lo) >= round_up(static_cast<uint64_t>(st.st_size))) {
            const size_t len = std::min(piece, map.file_len - lo);
            void* z = ::mmap(map.base + lo, len, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_FIXED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (z == MAP_FAILED) return false;
            map.copied[lo / piece] = 1;
            note_lost(map, lo);
            note_zeros(map, lo, len);
            return true;
        }
        // The copy met the lost pages itself and counted their zeros.
        if (!copy_out(map, lo, std::min(piece, map.file_len - lo))) return false;
        note_lost(map, off / page_size() * page_size());
        return true;
    }
    size_t len = piece;
    const size_t grown = std::min(std::max(RUN_MAX, piece), 2 * (map.run_hi - map.run_lo));
    if (lo == map.run_hi) {
        len = std::max(len, grown);
    } else if (lo + piece == map.run_lo) {
        len = std::max(len, grown);
        lo = lo + piece >= len ? lo + piece - len : 0;
    }
    return copy_out(map, lo, std::min(len, map.file_len - lo));
}

bool buf_lost_take(int64_t* at) {
    const int64_t p = cur().lost_first.exchange(-1);
    if (p < 0) return false;
    if (at) *at = p;
    return true;
}

bool buf_lost() { return cur().lost_ever.load(); }

// A system call that reads a page the file lost fails (EFAULT) where the
// editor's own read faults: reading each page of [p, p + n) here makes every
// lost one a page of zeros.  True when a page was lost meanwhile, so that
// the call is worth making again.
bool buf_touch(const uint8_t* p, int64_t n) {
    const Mapping& map = cur();
    if (!map.on || n <= 0 || p < map.base || p >= map.base + map.file_len) return false;
    const int64_t at = p - map.base;
    if (at > watch_lo.load() && at < watch_hi.load()) watch_lo.store(at);
    const int64_t before = lost_count.load();
    const uint8_t* file_end = map.base + map.file_len;
    const uint8_t* end = p + std::min<int64_t>(n, file_end - p);
    const volatile uint8_t* q = p;
    for (; q < end; q += page_size()) (void)*q;
    (void)*static_cast<const volatile uint8_t*>(end - 1);  // the last page, when the steps passed it
    return lost_count.load() != before;
}

namespace {

// A write call from pages the file lost fails; buf_touch makes them zeros.
struct MendAtStart {
    MendAtStart() { io_on_lost_pages(buf_touch); }
} mend_at_start;

} // namespace

// A write reads [pos, pos + len) of the buffer from its start up: the bytes
// of it that lost pages make zeros from now on, ahead of where the write
// stands (buf_touch moves the watch's start with it), are counted.
void buf_watch_zeros(pos_t pos, pos_t len) {
    const Mapping& map = cur();
    watch_hi.store(0);
    watch_zeros.store(0);
    watch_lo.store(map.on && len > 0 ? pos : 0);
    watch_hi.store(map.on && len > 0 ? pos + len : 0);
}

// The watch ends: the bytes it counted.
int64_t buf_watched_zeros() {
    watch_hi.store(0);
    watch_lo.store(0);
    return watch_zeros.exchange(0);
}

// The kernel does not fault into the handler when a read call stores into
// a piece still the file's (the call fails instead): such pieces are copied
// first, by a write of one of their bytes.
void buf_prepare_write(pos_t pos, pos_t len) {
    const Mapping& map = cur();
    if (!map.on || len <= 0 || pos >= static_cast<pos_t>(map.file_len)) return;
    const size_t end = std::min(map.file_len, static_cast<size_t>(pos + len));
    for (size_t p = static_cast<size_t>(pos) / map.piece * map.piece; p < end; p += map.piece) {
        volatile uint8_t* b = map.base + std::max(p, static_cast<size_t>(pos));
        *b = *b;
    }
}

namespace {

// A buffer not current: its memory and the record of its mapping.
struct BufSlot {
    int rec = -1;             // its record; -1: an empty buffer's slot, none yet
    uint8_t* mem = nullptr;   // its bytes (on the heap when its record is not a mapping)
    pos_t memsize = 0;
    BufSlot() = default;
    BufSlot(const BufSlot&) = delete;
    BufSlot& operator=(const BufSlot&) = delete;
    ~BufSlot() {
        if (rec < 0) return;
        release(maps[rec], mem);
        owned[rec] = false;
    }
};

} // namespace

// The current buffer's memory and record change places with the slot's;
// a fresh slot takes the free record first.  False, nothing changed, when
// the slot is fresh and both records are owned.
bool buf_swap(SlotPart& s) {
    BufSlot& b = s.as<BufSlot>();
    if (b.rec < 0) {
        for (int i = 0; i < RECORDS && b.rec < 0; ++i)
            if (!owned[i]) b.rec = i;
        if (b.rec < 0) return false;
        owned[b.rec] = true;
    }
    const int was = current_rec.load();
    current_rec.store(b.rec);
    b.rec = was;
    std::swap(mem, b.mem);
    std::swap(memsize, b.memsize);
    return true;
}

} // namespace mox
