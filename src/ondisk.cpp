// ondisk.cpp - ONDISK: the buffer against the file it was read from.
//
// The buffer starts as a copy of its file.  This module keeps what is
// needed to write back only what changed, and to notice that someone else
// changed the file meanwhile:
//   - the changed ranges: byte ranges of the buffer that may differ from
//     the file on the disk.  Every write into the buffer marks its bytes:
//     the change door marks what each change writes, the loader what it
//     puts back from a journal.
//     The set only ever over-approximates: a range is marked when bytes
//     were written, whether or not they differ.  It is emptied when the
//     buffer is read or written whole to its file.  Past a few thousand
//     separate ranges it collapses into the one range that spans them all,
//     which is still a superset.
//   - the file's identity as it was read or last written (device, inode,
//     size, modification time), to notice another writer before a write
//     would destroy what they wrote.
// Bytes at and past the file's size on the disk are always written, so the
// set only matters below it.
#include "mox.h"

#include <algorithm>
#include <csignal>
#include <sys/stat.h>

namespace mox {

namespace {

constexpr size_t MAX_RANGES = 4096;     // more separate ranges than this collapse into one

RangeSet changed{MAX_RANGES, RangeMerge::SPAN}; // the ranges that may differ from the file
// Non-zero while the set is being changed: a fault handler that walks it
// then would find it half made (changed_walk refuses).
volatile sig_atomic_t updating = 0;

// Marks the set as being changed for a scope.
struct Updating {
    Updating() { updating = 1; }
    ~Updating() { updating = 0; }
    Updating(const Updating&) = delete;
    Updating& operator=(const Updating&) = delete;
};

struct DiskFile {
    bool known = false;     // a file was read (or written whole) into the buffer
    std::string name;       // the name it was read by
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {};
    bool told = false;      // a change on the disk was reported
};
DiskFile disk;

} // namespace

// Marks [pos, pos + len) as possibly different from the file.  Ranges that
// overlap or touch the new one are merged into it.
void mark_changed(int64_t pos, int64_t len) {
    if (len <= 0 || pos < 0) return;
    Updating busy;
    changed.add(pos, len);
}

// The changed ranges that lie below size, clipped to it, in order.
std::vector<ByteRange> changed_ranges(int64_t size) {
    std::vector<ByteRange> out;
    for (const ByteRange& r : changed.r) {
        if (r.pos >= size) break;
        out.push_back({r.pos, std::min(r.pos + r.len, size) - r.pos});
    }
    return out;
}

// Calls fn for each marked range below size, clipped to it, in order, until
// fn returns false.  Nothing is allocated and no lock is taken, so that the
// rescue of a fault can call it; false (and fn not called) while the set is
// being changed, when the walk could follow half-made links.
bool changed_walk(int64_t size, bool (*fn)(const ByteRange& r, void* ctx), void* ctx) {
    if (updating) return false;
    for (const ByteRange& r : changed.r) {
        if (r.pos >= size) break;
        if (!fn(ByteRange{r.pos, std::min(r.pos + r.len, size) - r.pos}, ctx)) break;
    }
    return true;
}

// The number of pages of `page` bytes in [lo, hi) (multiples of page) that
// hold a changed byte.  After a collapse the set no longer tells which
// pages were written: none is counted (0), so that a cost counted from this
// errs high.
int64_t changed_pages(int64_t lo, int64_t hi, int64_t page) {
    if (changed.spanned || hi <= lo) return 0;
    int64_t n = 0, counted = lo;  // pages below `counted` are done
    for (size_t i = changed.first_ending_after(lo); i < changed.r.size() && changed.r[i].pos < hi; ++i) {
        const int64_t first = changed.r[i].pos, end = first + changed.r[i].len;
        if (end <= counted) continue;
        const int64_t from = std::max(counted, first / page * page);
        const int64_t to = std::min(hi, (end + page - 1) / page * page);
        if (to > from) n += (to - from) / page;
        counted = std::max(counted, to);
    }
    return n;
}

void changes_clear() {
    Updating busy;
    changed.clear();
}

// Remembers the file the buffer now equals: read by fname, with status st.
void disk_remember(const char* fname, const struct stat& st) {
    disk.known = true;
    disk.name = fname ? fname : "";
    disk.dev = st.st_dev;
    disk.ino = st.st_ino;
    disk.size = st.st_size;
    disk.mtime = st.st_mtim;
    disk.told = false;  // a change of this file is news again
}

void disk_forget() { disk = DiskFile{}; }

int64_t disk_size() { return disk.known ? static_cast<int64_t>(disk.size) : -1; }

// Whether st is the file the buffer was read from (the same inode), and
// whether it is still as it was then (same size and modification time).
bool disk_is(const struct stat& st) { return disk.known && st.st_dev == disk.dev && st.st_ino == disk.ino; }

bool disk_unchanged(const struct stat& st) {
    return disk_is(st) && st.st_size == disk.size && st.st_mtim.tv_sec == disk.mtime.tv_sec &&
           st.st_mtim.tv_nsec == disk.mtime.tv_nsec;
}

// Whether the file named fname, when it is the one the buffer was read
// from, has changed on the disk since: another inode under that name, or
// another size or modification time.  A file that is gone has nothing left
// to lose; a name the buffer was not read by is not the buffer's file.
bool disk_changed(const char* fname) {
    if (!disk.known || !fname || disk.name != fname) return false;
    struct stat st;
    if (io.stat(fname, &st) != 0) return false;
    return !disk_unchanged(st);
}

// True once when fname, the buffer's file, has changed on the disk since it
// was read or last written whole.
bool disk_change_news(const char* fname) {
    if (disk.told || !disk_changed(fname)) return false;
    disk.told = true;
    return true;
}

void disk_change_told() { disk.told = true; }

// Whether fname is the buffer's file, as it was when read or last written.
// Only a comparison and stat: safe inside a signal handler.
bool disk_still(const char* fname) {
    if (!disk.known || !fname || disk.name != fname) return false;
    struct stat st;
    return ::stat(fname, &st) == 0 && disk_unchanged(st);
}

namespace {

// A buffer not current: its changed ranges and its file.
struct DiskSlot {
    RangeSet changed{MAX_RANGES, RangeMerge::SPAN};
    DiskFile disk;
};

} // namespace

// The changed ranges and the file's identity change places with the slot's.
void disk_swap(SlotPart& s) {
    DiskSlot& d = s.as<DiskSlot>();
    Updating u;
    std::swap(changed, d.changed);
    std::swap(disk, d.disk);
}

void mapping_reset() {
    changes_clear();
    disk = DiskFile{};
}

} // namespace mox
