// mox.h - the map of the program.
//
// mox is a full-screen, modal editor for binary files.  All state is
// module-level: each variable is defined in the module that owns it and
// declared here once.  Shared constants and types come first, then the
// editor state, then one section per unit, in floors from the bottom up:
//   the platform   PLATFORM (the I/O seam, retried calls, the state
//                  directory), RANGES, ONDISK, BUFFER, JOURNAL;
//   the door       GUARD (the memory guard), CHANGE (the only writer of
//                  the buffer's bytes, its size, the undo record, the yank
//                  buffer);
//   the screen     CHARSET, DATAPANEL, GEOMETRY, SCREEN (the rows and the
//                  layers drawn over them, the position display);
//   capabilities   VALUES, PATTERN, DIGEST, PLACE, TRUST, HELP, CLIP,
//                  HISTORY, SELECTION, LOOKS, MATCHES, FILTER, DIFF, FILEIO,
//                  BUFFERS;
//   commands       DOSIO, RE, SET, COMM, EDIT, MOX, the six modules that
//                  call each other.
// A unit calls only units of its own floor or below; the command modules
// alone call each other in a circle.
//
// Glossary of the name stems:
//   cur = cursor, forw/back = forward/backward, addr = address,
//   buf = buffer, rep = repeat, pos = position, cmd = command,
//   pat = pattern, repl = replacement, subst = substitution,
//   msg = message, emsg = error message, smsg = mode message,
//   chg = change (the change door's operations and kinds), hist = history,
//   sel = selection, intr = interrupt (the interrupt key), seam = the table
//   of system calls (io) a test can replace, retry = a system call made
//   again after a signal, disk = the buffer's file on disk, layer = what
//   a capability draws over a row, DG = digest, FO/FE = a filter's output/end,
//   Anzahl = number (bytes per row), AnzAdd = width of the address column.
//
// Positions are byte offsets into the file buffer, 64-bit signed; sizes and
// byte counts have the same type.  NOPOS stands for "no position" wherever
// an operation may find none.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include <array>
#include <sys/types.h>

struct stat;

#include "console.h"

namespace mox {

// ---------------------------------------------------------------------------
// Shared constants and types
// ---------------------------------------------------------------------------

using pos_t = int64_t;                        // a buffer position, size or byte count
constexpr pos_t NOPOS = INT64_MIN;            // "none": no position found
// Ceiling of positions, sizes and counts: numbers typed saturate here, and
// the sum of two such values cannot overflow.
constexpr pos_t MAXPOS = INT64_MAX / 4;
// The largest file a whole read loads into memory (and the largest buffer a
// read of files reaches): the read allocates the whole file.
constexpr pos_t WHOLE_LOAD_MAX = INT32_MAX;
constexpr int32_t MAX32 = INT32_MAX;          // ceiling of option values

// Change kinds, the values of `edits`.
constexpr int CHG_NONE = 0;
constexpr int CHG_OVERWRITE = 1;
constexpr int CHG_TRUNCATE = 2;
constexpr int CHG_INSERT = 4;
constexpr int CHG_DELETE = 8;
constexpr int CHG_BACKDELETE = 16;
constexpr int CHG_APPEND = 32;
constexpr int CHG_CASE = 64;
constexpr int CHG_LOGIC = 128;  // a bit operation with an inverse: no bytes kept
constexpr int CHG_SUBST = 256;  // a global substitution: the bytes each match lost
constexpr int CHG_SUBST_RESIZE = 1024; // a substitution of another length: each match and its bytes
constexpr int CHG_REPLACE = 512; // a range replaced by bytes of any length: the bytes out of the buffer

// Extended key codes delivered by getch (scan code in the high byte).
constexpr int K_HOME = 0x4700;
constexpr int K_UP = 0x4800;
constexpr int K_PGUP = 0x4900;
constexpr int K_LEFT = 0x4B00;
constexpr int K_RIGHT = 0x4D00;
constexpr int K_END = 0x4F00;
constexpr int K_DOWN = 0x5000;
constexpr int K_PGDN = 0x5100;
constexpr int K_BS = 0x0E08;                  // the Backspace keystroke word
constexpr int K_F1 = 0x3B00;                  // F1: the help summary

// Display attribute codes for attrset.
constexpr int ATTR_NORMAL = 3;
constexpr int ATTR_HIGH = 8;
constexpr int ATTR_REVERSE = 127;

// Sizes a test build may shrink to reach the boundaries with small data.
// A write call of write_fully ends where the file offset is a multiple of
// WRITE_PIECE, a number of whole pages: writes of whole pages cost the file
// system least (65534-byte calls split every page they end in).
#ifdef MOX_SMALL_SIZES
constexpr pos_t MOVE_STEP = 7;                // largest step of d_memmove/d_memcpy
constexpr pos_t IO_PIECE = 5;                 // largest read call
constexpr pos_t WRITE_PIECE = 5;              // largest write call
#else
constexpr pos_t MOVE_STEP = 32766;
constexpr pos_t IO_PIECE = 65534;
constexpr pos_t WRITE_PIECE = 65536;
#endif

// Bytes a long loop handles between two looks at the interrupt key; the
// same in every build, so that a test's interrupt lands at the same place.
constexpr pos_t INTR_BYTES = 1 << 20;

// The two non-local exits.  quit and usage throw ExitRequest, which the
// program's entry catches; the interrupt recovery throws Interrupt, which
// the visual-mode loop catches at the top of its pass.
struct ExitRequest {
    int status;
};
struct Interrupt {};

// One unit's per-buffer state while its buffer is not current (a part of a
// BufferSlot, BUFFERS): opaque to every other unit.  Empty, it stands for
// the state of an empty buffer, which the unit makes on its first swap.
struct SlotPart {
    void* p = nullptr;            // the unit's state, or null: an empty buffer's
    void (*drop)(void*) = nullptr; // frees p
    SlotPart() = default;
    SlotPart(const SlotPart&) = delete;
    SlotPart& operator=(const SlotPart&) = delete;
    ~SlotPart() {
        if (drop) drop(p);
    }
    // The unit's state of type T, made as T{} when there is none yet.
    template <class T>
    T& as() {
        if (!p) {
            p = new T{};
            drop = [](void* q) { delete static_cast<T*>(q); };
        }
        return *static_cast<T*>(p);
    }
};

// ---------------------------------------------------------------------------
// The editor state: the buffer, the cursor, the screen's size, the count,
// the files and the shared text buffers.  MOX (mox.cpp) defines it; every
// unit reads it, and the units named beside a variable set it.
// ---------------------------------------------------------------------------

// The file buffer.
extern uint8_t* mem;          // the file buffer: file bytes, then free room (load, enlarge)
extern pos_t memsize;         // allocated size of mem; filesize <= memsize (load, enlarge)
extern pos_t filesize;        // number of file bytes (load, read, every change)
extern pos_t maxpos;          // one past the last byte; always == filesize

// Positions in the buffer.
extern pos_t current;         // cursor byte; recomputed from x, y, pagepos each pass
extern pos_t pagepos;         // first byte of the top screen row
extern pos_t curpos;          // byte last stored by input mode
extern pos_t last_motion;     // cursor before the last jump (G, g, searches, '')
extern pos_t current_start;   // match being replaced by a substitution
extern pos_t markbuf[26];     // marks a..z; NOPOS when unset

// The screen cursor and geometry.
extern int x;                 // 0-based screen column of the cursor
extern int y;                 // 0-based data row of the cursor
extern int loc;               // 0: hex area, 1: text area
extern int Anzahl;            // bytes per screen row
extern int Anzahl3;           // width of the hex area: 3 * Anzahl, and a blank between groups
extern int group_bytes;       // bytes per group of the hex area as laid out; 1: no groups (fit_columns)
extern bool swap_shown;       // each group's bytes are shown in reverse order (fit_columns)
extern int AnzAdd;            // width of the address column, 10
extern int maxx;              // width of a data row and of the message line
extern int maxy;              // number of data rows; message line below them
extern int screen;            // bytes moved by a page: Anzahl * (maxy - 1)
extern int status;            // column of the position display
extern char addr_form[15];    // format of the address column, "%08lX  " (AnzAdd - 2 digits)

// Count and repeat.
extern pos_t precount;        // count typed before the command; -1 when none
extern char numarr[64];       // count digits as typed, 0-terminated
extern int arrnum;            // number of digits in numarr
extern char rep_buf[1024];    // the repeat record that '.' replays


// The file list and names.
extern std::string name;      // file being edited; empty when none (has_name)
extern bool has_name;         // whether `name` holds a file name
extern std::vector<std::string> files; // file names from the command line
extern int numfiles;          // number of entries in files
extern int curfile;           // index in files of the file being edited
extern char progname[15];     // program name without directory and extension

// Text buffers and the remaining state.
extern char string[255];      // shared buffer for formatting messages
extern char cmdstr[256];      // the command line and the Goto entry
extern char searchstr[255];   // the pattern line after / ? \ #
extern const char* nobytes;   // "No bytes@in the buffer"
extern pos_t scrollsize;      // rows moved by ^D and ^U
extern int statflag;          // non-zero: refresh the position display next pass

// ---------------------------------------------------------------------------
// platform.cpp (PLATFORM): the floor under the files and the memory: the
// I/O seam and its calls made again after a signal, whole writes (also in
// a signal handler), the safe rename and the directory flush, the state
// directory, the memory advice and the system's memory figures.  It calls
// nothing above it; the journal, the trust list, the buffer and the file
// I/O stand on it.
// ---------------------------------------------------------------------------

void attrset(int code);       // select the normal, highlight or reverse attribute (color option)
std::string program_dir(const char* progpath); // the running program's directory; empty: unknown

// The system's status queries and the size of a block device, the default
// entries of the seam below (sys_blkgetsize: 0 and the size in bytes, or -1
// with errno).
int sys_stat(const char* path, struct stat* st);
int sys_fstat(int fd, struct stat* st);
int sys_blkgetsize(int fd, int64_t* size);
int64_t sys_mem_available();  // the bytes /proc/meminfo says are left
int64_t sys_cgroup_room();    // the bytes the process's memory cgroups still allow
int64_t sys_rlimit_room();    // the bytes RLIMIT_AS and RLIMIT_DATA still allow
// The readings behind them, from the texts of the system's files:
int64_t meminfo_available(const char* text); // bytes left the text of /proc/meminfo says; -1 none
struct CgroupDirs {           // where the process's memory cgroups are (empty: not found)
    std::string v2, v2_top;   // its cgroup v2 directory, and the top of that hierarchy's mount
    std::string v1, v1_top;   // its directory of the v1 memory controller, and that mount's top
};
CgroupDirs cgroup_dirs(const char* self_cgroup, const char* mountinfo); // from /proc/self's texts
int64_t cgroup_room_at(const CgroupDirs& dirs, int64_t swap_free); // their least room; -1 no limit
// The room the limits leave over the text of /proc/self/status; -1 no limit.
int64_t rlimit_room_of(const char* proc_status, int64_t as_limit, int64_t data_limit);

// File I/O seam: the system calls of load, save, addfile, the journal and
// the other writers go through this table so that a test can force a
// failure (or stop the program) at any one of them.  The three memory
// figures at its end are the memory guard's: bytes, or -1 when there is no
// limit or the figure cannot be read; a null entry counts as -1.
struct IoCalls {
    int (*open)(const char* path, int flags, int mode);
    long (*read)(int fd, void* buf, unsigned long n);
    long (*write)(int fd, const void* buf, unsigned long n);
    int (*close)(int fd);
    int (*fsync)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*access)(const char* path, int mode); // the write-permission query of load
    long (*pread)(int fd, void* buf, unsigned long n, int64_t offset);
    long (*pwrite)(int fd, const void* buf, unsigned long n, int64_t offset);
    int (*ftruncate)(int fd, int64_t size);
    int (*unlink)(const char* path);
    int (*fchmod)(int fd, unsigned mode);
    int (*fchown)(int fd, unsigned uid, unsigned gid);
    int (*flock)(int fd, int op);
    int (*fsetxattr)(int fd, const char* attr, const void* value, unsigned long size);
    int (*fremovexattr)(int fd, const char* attr);
    // The status of the file being opened or written and a block device's
    // size, so that a test can make a regular file look like a device.
    int (*stat)(const char* path, struct stat* st) = sys_stat;
    int (*fstat)(int fd, struct stat* st) = sys_fstat;
    int (*blkgetsize)(int fd, int64_t* size) = sys_blkgetsize;
    int64_t (*mem_available)() = sys_mem_available; // bytes the system has left; -1 cannot say
    int64_t (*cgroup_room)() = sys_cgroup_room; // bytes the memory cgroups still allow; -1 none
    int64_t (*rlimit_room)() = sys_rlimit_room; // bytes the address-space and data limits leave
};
extern IoCalls io;            // the calls in use; io_default() restores them
void io_default();
std::string dir_of(const std::string& path); // the directory part of path, "." when none
// Renames, never over an existing name; 0 or -1 (errno).
int rename_noreplace(const char* from, const char* to, bool* from_kept = nullptr);
int sync_dir_of(const std::string& path);    // flush the directory holding path; 0 or -1 (errno)
bool call_again(bool finish = false); // whether a system call that failed is to be made again
// The system calls through `io`, made again while call_again(finish) says
// so (errno as the last call left it); retry_open adds O_CLOEXEC.
int retry_open(const char* path, int flags, int mode, bool finish = false); // descriptor or -1
long retry_read(int fd, void* buf, unsigned long n, bool finish = false); // bytes read, 0 at the end
bool retry_fsync(int fd, bool finish = false);
bool retry_ftruncate(int fd, int64_t size, bool finish = false);
bool retry_unlink(const char* path, bool finish = false);
bool retry_flock(int fd, int op, bool finish = false);
bool pread_fully(int fd, uint8_t* p, int64_t n, int64_t off, bool finish); // n bytes at off; else false
// Writes n bytes to fd at off (the file position when off < 0) in whole pieces; false with errno.
bool write_fully(int fd, const uint8_t* p, int64_t n, int64_t off, bool finish, int64_t* done = nullptr);
std::string state_dir(bool create); // the state directory (made when create); empty when none
// Safe inside a signal handler (fixed buffers, nothing allocated, every
// interrupted call made again), for the recovery file:
int write_fully_safe(int fd, const uint8_t* p, size_t n); // n bytes written; 0 or the errno
void sync_dir_safe(const char* path); // flush the directory holding path, as sync_dir_of
void prefer_huge_pages(void* p); // a large malloc block: ask for huge pages
void io_on_lost_pages(bool (*mend)(const uint8_t* p, int64_t n)); // how writes mend lost pages

// ---------------------------------------------------------------------------
// ranges.cpp (RANGES): a sorted set of byte ranges that follows the edits,
// of a bounded size with a named merge policy: the disk's changed ranges
// (ONDISK) and the changed bytes drawn (HISTORY, LOOKS).
// ---------------------------------------------------------------------------

struct ByteRange {
    int64_t pos;              // first byte of the range
    int64_t len;              // number of bytes
    int64_t end() const { return pos + len; } // one past its last byte
};

// What a set does past its most ranges.
enum class RangeMerge {
    NEAREST,                  // the smallest gaps close until half as many are left
    SPAN,                     // all join into the one range that spans them (spanned set)
};
constexpr size_t CHANGE_RANGES_MAX = 8192; // the most ranges of the changed bytes drawn

// Sorted, the ranges neither overlap nor touch; an insertion moves the
// ranges after it up, a deletion moves them down.  Past `most` ranges the
// merge policy joins them, so that the set holds more bytes than were
// written, never fewer.
struct RangeSet {
    RangeSet(size_t most = CHANGE_RANGES_MAX, RangeMerge merge = RangeMerge::NEAREST);
    std::vector<ByteRange> r;  // the ranges, in order
    size_t most;               // ranges kept before the policy merges
    RangeMerge merge;          // the policy
    bool spanned = false;      // SPAN merged them: the set no longer tells which bytes were written

    bool empty() const { return r.empty(); }
    void clear();                            // no ranges (and not spanned)
    void add(pos_t pos, pos_t len);          // [pos, pos + len) was written
    void add_many(std::vector<ByteRange> v); // the ranges of v (any order) were written
    void insert(pos_t pos, pos_t len);       // len bytes were inserted at pos
    void remove(pos_t pos, pos_t len);       // the len bytes at pos were removed
    void resize(pos_t from, pos_t to);       // the size went from `from` to `to` at the end
    size_t first_ending_after(pos_t pos) const; // index of the first range with a byte past pos
    bool has(pos_t pos) const;               // whether pos lies in a range
    bool operator==(const RangeSet& o) const; // the same ranges
    bool operator!=(const RangeSet& o) const { return !(*this == o); }

private:
    void limit();                            // the policy, past `most` ranges
};

// ---------------------------------------------------------------------------
// ondisk.cpp (ONDISK): the buffer against the file it was read from: the
// ranges that may differ from it, and its identity then, to notice another
// writer.  DOSIO and the change door call it.
// ---------------------------------------------------------------------------

void mark_changed(int64_t pos, int64_t len); // bytes [pos, pos + len) of the buffer were written
std::vector<ByteRange> changed_ranges(int64_t size); // the marked ranges below size, in order
// fn for each marked range below size until it returns false; false while the set is being changed.
bool changed_walk(int64_t size, bool (*fn)(const ByteRange& r, void* ctx), void* ctx);
int64_t changed_pages(int64_t lo, int64_t hi, int64_t page); // pages of [lo, hi) with a marked byte
void changes_clear();         // the buffer equals its file now
void disk_remember(const char* fname, const struct stat& st); // the file the buffer equals
void disk_forget();           // the buffer equals no file
int64_t disk_size();          // the size of the file the buffer equals then; -1 when none
bool disk_still(const char* fname); // fname is the buffer's file, unchanged since (signal-safe)
bool disk_is(const struct stat& st);        // st is the buffer's file (same inode)
bool disk_unchanged(const struct stat& st); // ... and has its size and time of then
bool disk_changed(const char* fname); // fname is the buffer's file and changed on the disk since
bool disk_change_news(const char* fname); // disk_changed, true only the first time after a read
void disk_change_told();      // the change on the disk was reported another way
void mapping_reset();         // start-up values of this module's state
void disk_swap(SlotPart& s);  // the changed ranges and the file change places with a slot's (BUFFERS)

// ---------------------------------------------------------------------------
// buffer.cpp (BUFFER): the memory of the file buffer.  Up to MAP_THRESHOLD
// bytes a file is read whole into heap memory; a larger one is a private
// mapping of the file (pages read when first touched, copied when first
// changed) with reserved room to grow, so that `mem` never moves.  DOSIO
// and the change commands call it.
// ---------------------------------------------------------------------------

#ifdef MOX_MAP_ALL
constexpr int64_t MAP_THRESHOLD = 0;          // the test build maps every file with bytes
#else
constexpr int64_t MAP_THRESHOLD = int64_t{64} << 20; // files above this size are mapped
#endif

bool buf_heap(pos_t n);       // mem: fresh heap memory for n bytes, memsize n; false when none
bool buf_map(int fd, int64_t size, pos_t n); // mem: the file open as fd mapped; false with errno
void buf_release();           // the buffer's memory given back: mem null, memsize 0
bool buf_mapped();            // mem is a mapping of a file
bool buf_grow(pos_t n);       // memsize grows by n, the bytes kept; false with errno, nothing changed
int64_t buf_private_cost(pos_t pos, pos_t len); // memory a write of [pos, pos + len) takes anew
bool buf_follow(int fd);      // mapped anew over fd, the buffer written there whole; false: as it was
bool buf_mend(int sig, void* addr); // in the fault handler: the fault mended; false: not the buffer's
void buf_prepare_write(pos_t pos, pos_t len); // before a read call stores into the buffer
// mem, memsize and the mapping change places with a slot's (BUFFERS); false
// when it is fresh and two buffers are loaded already.
bool buf_swap(SlotPart& s);
bool buf_touch(const uint8_t* p, int64_t n); // lost pages of [p, p + n) made zeros; true: call again
bool buf_lost_take(int64_t* at); // pages were lost since the last call; *at: the first one
bool buf_lost();              // a page of this mapping was lost (its bytes shown as zeros)
void buf_watch_zeros(pos_t pos, pos_t len); // count the zeros lost pages make in a write's range
int64_t buf_watched_zeros();  // the watch ends: the bytes it counted

// ---------------------------------------------------------------------------
// journal.cpp (JOURNAL): the rollback journal of writes in place.  A save
// that writes a file in place first copies the old bytes it will overwrite
// into a journal (NAME.mox-journal beside the file, else in the state
// directory), flushes it, writes the new bytes, flushes the file, and
// commits by removing the journal.  Opening a file whose journal a crash
// left behind puts the old bytes back first, when the journal is provably
// the user's own (owned, private, keyed with the user's journal key).
// DOSIO calls it.
// ---------------------------------------------------------------------------

// Writes the ranges of new content into the file open as fd in place, under a journal; false with errno.
bool journal_write(const char* fname, int fd, const uint8_t* data, int64_t new_size,
                   const std::vector<ByteRange>& ranges, std::string& failed, bool* half_written = nullptr);

// Appends n bytes to the file open as fd under a journal: wholly or not at all (as journal_write).
bool journal_append(const char* fname, int fd, const uint8_t* tail, int64_t n, std::string& failed,
                    bool* half_written = nullptr);

// What journal_recover found for a file.  A journal cut short comes from a
// crash while it was written, when the file was still untouched.  A journal
// is foreign when it names another file, or this one at a size the write
// could not have left.  It is untrusted when it is not provably this
// user's own: another owner, a link, no regular file, other names, open to
// others, another format, or not keyed with this user's key.
enum class JournalFound {
    NONE,           // no journal
    ROLLED_BACK,    // an unfinished write was undone: the file holds its old bytes
    ROLLED_FORWARD, // a cut at the end had been made: the new content is kept
    INVALID,        // a journal cut short was removed
    FOREIGN,        // a journal naming another file: left alone, never applied
    UNTRUSTED,      // a journal that is not provably this user's own: never applied, left alone
    BUSY,           // another process is writing the file (its journal is locked)
    OVERLAY,        // the file may not be written: its old bytes are in the overlay
    FAILED          // a rollback that could not be done (errno); the journal is kept
};

// The old bytes of an unfinished write, for a file that may not be written:
// the buffer shows the file as it was before the write.
struct JournalOverlay {
    int64_t size = -1;        // the file's size before the write
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> records; // old bytes at their offsets
};

// At the open of fname, before its bytes are read: its journal found and acted on, as JournalFound says.
JournalFound journal_recover(const char* fname, bool writable, std::string& path,
                             JournalOverlay* overlay, std::string* why = nullptr);
bool journal_key(uint8_t key[32], bool create, std::string& where); // the user's key; false with errno
std::string journal_path(const char* fname); // the journal's name beside fname
void journal_reset();         // start-up values of this module's state

// ---------------------------------------------------------------------------
// guard.cpp (GUARD): the memory guard.  A change that would need more
// private memory than the machine has left (pages of a mapped buffer it
// copies, growth of a buffer on the heap, undo and yank copies) is refused
// before it changes anything, with "Out of memory" (the file buffer cannot
// take it) or "No buffer space available" (not with the copy as well).  The
// change door, input mode, the read onto the end, the yank and alloc_buf
// call it; the figures come through io.mem_available, io.cgroup_room and
// io.rlimit_room.
// ---------------------------------------------------------------------------

constexpr int64_t GUARD_FREE = int64_t{1} << 20;        // a change this small passes unasked
constexpr int64_t GUARD_MARGIN_MIN = int64_t{64} << 20; // the least memory kept for the system

int64_t mem_left();           // bytes left: the least of the three figures; -1 when none sets a limit
int64_t mem_budget();         // bytes a change may still take: mem_left less the margin; -1 no limit
bool mem_fits(int64_t bytes); // whether bytes more of private memory fit in the budget
void guard_release_with(int64_t (*release)(int64_t need)); // who gives back memory held for undo
void guard_new_command();     // a command begins: memory the history gave back is counted anew
int64_t change_cost(pos_t pos, pos_t len); // private memory a write of [pos, pos + len) takes
bool guard_change(pos_t pos, pos_t len, int64_t copy); // a write plus copy bytes fit; else false (shown)
// For work whose steps are not known before it runs (the global
// substitution): the steps' costs add up, and each GUARD_FREE of them the
// figure is read again.
struct GuardTally {           // the costs of work taken step by step
    int64_t buffer = 0;       // the buffer's part of the steps since the last read
    int64_t copies = 0;       // the copies' part
    bool take(pos_t pos, pos_t len, int64_t copy); // the next step's cost; false: it does not fit
};

// ---------------------------------------------------------------------------
// change.cpp (CHANGE): the door every change of the buffer goes through, the
// only writer of its bytes, its size and the undo record.  Each operation
// does the refusal of a device's fixed size, the memory guard, the undo
// record, the move (in interruptible pieces), the size, the changed marks,
// and publishes the change's shape; the command around it only chooses
// what to change and what to show.  The loader is the one other writer (it
// fills a fresh buffer).  The change commands, input mode, the bit
// operations, the substitution, the read onto the end, the filters and the
// history's steps call it.
// ---------------------------------------------------------------------------

// The undo record (one level).
extern uint8_t* undo_buf;     // bytes the last change replaced, removed or inserted
extern pos_t undo_count;      // bytes covered by the record; 0: nothing to undo
extern pos_t undo_start;      // where the last change starts
extern pos_t undosize;        // cut, append: the file size to restore; CHG_REPLACE: bytes going back
extern int edits;             // change kind of the record; non-zero: modified (a save clears it)
// CHG_LOGIC: undo_count bytes from undo_start went through this operation;
// undo applies its inverse and records that in its place.
extern int undo_op;           // the bit operation (3 rl, 4 rr, 7 xor, 8 neg, 9 not)
extern unsigned undo_operand; // its count or value
// CHG_SUBST: the replacements of a global substitution, in the order made.
// undo_start and undo_count are the range the substitution could write; the
// bytes of the record are only the matches'.
struct SubstRecord {
    std::vector<pos_t> at;     // position of each replacement
    std::vector<uint8_t> old;  // the bytes each one overwrote, in turn (after an undo: it wrote)
    pos_t width = 0;           // bytes each replacement writes
    pos_t end = 0;             // the file size when they were made
    bool undone = false;       // taken back: the next undo makes them again
    // CHG_SUBST_RESIZE: at holds each match's place before the change
    // (ascending), old its bytes (kept as they were), end the size before.
    std::vector<pos_t> old_width; // bytes of each match
    std::vector<uint8_t> repl; // the replacement's bytes, width of them
    pos_t resized() const;     // the size after the change
};
extern SubstRecord undo_subst;
pos_t undo_bytes_kept();      // bytes the undo record holds copied from the file

// The yank buffer.
extern uint8_t* yank_buf;     // the yanked bytes; allocated exactly yanked bytes
extern pos_t yanked;          // bytes in the yank buffer; 0 when empty
bool yank_range(pos_t from, pos_t n); // the n bytes from `from` into the yank buffer; false: refused

// The block device the buffer was read from: its size is fixed.
struct DeviceBuffer {
    bool on = false;          // the buffer holds a block device
    dev_t rdev = 0;           // its device number
    std::string name;         // the name it was opened by (the messages)
};
extern DeviceBuffer fixed_device; // set by load; the refusal below reads it
bool refuse_size_change();    // on a device: true after the refusal; false, nothing shown, elsewhere

// What became of a change.  A change stopped by the interrupt key is the
// part made, with a record of just that part, and the command ends with
// interrupted().  A refusal comes from the device's fixed size, the memory
// guard, or no memory for the buffer or the record.  The message is shown
// for CH_REFUSED, CH_NO_ROOM and CH_UNRECORDED; after CH_UNRECORDED nothing
// can be taken back.
enum ChangeResult {
    CH_DONE,                  // made
    CH_STOPPED,               // the interrupt key stopped it: the part made is the change
    CH_REFUSED,               // not made, the message shown
    CH_EMPTY,                 // not made: no bytes to change
    CH_OUTSIDE,               // not made: the range does not lie in the buffer
    CH_NO_ROOM,               // append: the buffer could not grow: nothing changed, the record empty
    CH_UNRECORDED,            // input: made, but the record could not grow with it: it is empty
};

// The shape of a change, as the door publishes it for the running command
// (the history, the changed bytes drawn).  Its kind is CHG_OVERWRITE,
// CHG_SUBST, CHG_SUBST_RESIZE, CHG_INSERT, CHG_DELETE, CHG_TRUNCATE or
// CHG_REPLACE.  CHG_OVERWRITE stands for every change that writes bytes in
// place (case and bit operations too), CHG_DELETE for both deletions,
// CHG_TRUNCATE for every change of the size at the end (cut, append, read);
// CHG_SUBST: the record's matches are the bytes written; CHG_SUBST_RESIZE:
// the record's matches and replacements (taken back when it is undone),
// start..count the bytes from the first one that moved or were written;
// CHG_REPLACE: the count bytes at start took the place of
// count + before - after bytes.
struct ChangeShape {
    int64_t serial = 0;       // the number of the change: the door counts them
    int kind = CHG_NONE;      // the change's kind, one of the seven above
    pos_t start = 0;          // first byte written, inserted or removed
    pos_t count = 0;          // bytes written, inserted or removed
    pos_t before = 0;         // the file size before the change
    pos_t after = 0;          // and after it
};
const ChangeShape& change_last(); // the last change made (serial 0: none yet)

// Memory and moves.
pos_t alloc_buf(pos_t n, uint8_t*& buffer); // resize undo/yank buffer to n; n or 0
bool change_grow(pos_t n);    // the buffer's room grows by n, the bytes kept; false after the message
void d_memmove(uint8_t* dest, const uint8_t* src, pos_t n); // overlap-safe move
void d_memcpy(uint8_t* dest, const uint8_t* src, pos_t n);  // front-to-back copy
pos_t copy_checked(uint8_t* dest, const uint8_t* src, pos_t n); // d_memcpy the interrupt key stops
void logic_block(int op, uint8_t* p, uint8_t* old, pos_t len, unsigned n); // len bytes through op n
int logic_inverse(int op, unsigned n); // the operation that undoes op n; 0: none, copy the bytes

// The changes.  *done: the bytes the change was made over (fewer than n
// when stopped).
// The n bytes of src over the n bytes at pos.
ChangeResult change_overwrite(pos_t pos, pos_t n, const uint8_t* src, pos_t* done);
ChangeResult change_case(pos_t pos, pos_t n); // the letters of the n bytes at pos change case
// Bit operation op (1..9, as do_logic) over the n bytes at pos.
ChangeResult change_bits(pos_t pos, pos_t n, int op, unsigned operand, pos_t* done);
// The n bytes of src inserted before the byte at `at` (maxpos: at the end).
ChangeResult change_insert(pos_t at, pos_t n, const uint8_t* src, pos_t* done);
// The n bytes of src after the last byte (keep: copied into the record too).
ChangeResult change_append(pos_t n, const uint8_t* src, bool keep, pos_t* done);
ChangeResult change_cut(pos_t pos); // the file cut off before the byte at pos
void change_appended(pos_t n); // the n bytes the loader read past the end appended
ChangeResult change_remove(pos_t pos, pos_t n, int kind); // the n bytes from pos removed and yanked
// The n_old bytes at pos become the n_new bytes of src (outside the buffer), one record.
ChangeResult change_replace(pos_t pos, pos_t n_old, const uint8_t* src, pos_t n_new);

// Input mode: the record grows with each byte typed (the bytes typed are
// undo_count bytes from undo_start; the next one goes after them).
bool change_input_start(int kind, pos_t at); // input's record of kind begins at `at`; false: no memory
ChangeResult change_input_byte(uint8_t value); // the byte typed: inserted, appended or written over
void change_input_back();     // Backspace: the last byte typed goes (or the old one comes back)
ChangeResult change_input_repeat(pos_t n, bool checked, pos_t* made); // the count: n copied bytes more

// The substitution: a global one's record (kind CHG_SUBST) begins before the
// first match; each replacement of w bytes is made and recorded as it comes.
void change_subst_start(pos_t lo, pos_t n, pos_t width); // a global substitution's record begins
ChangeResult change_subst_match(pos_t m, const uint8_t* src, pos_t w); // a global one's replacement
void change_subst_single(pos_t m, const uint8_t* src, pos_t w); // a single one's replacement at m

// A substitution of another length (memmove): the matches are collected as
// the search meets them, the buffer left as it is, and then all made in one
// pass, one change of kind CHG_SUBST_RESIZE.
bool change_resize_start(const uint8_t* repl, pos_t w, bool backward); // a plan of replacements begins
ChangeResult change_resize_match(pos_t m, pos_t len); // the match at m, len bytes, joins the plan
ChangeResult change_resize_end(pos_t* last_at); // the plan's replacements made; CH_EMPTY: none

// The records of earlier changes, moved out of the door and back (the
// history's steps).
struct ChangeRecord {
    uint8_t* buf = nullptr;   // undo_buf (freed with the record)
    pos_t count = 0;          // undo_count
    pos_t start = 0;          // undo_start
    pos_t size = 0;           // undosize
    int op = 0;               // undo_op
    unsigned operand = 0;     // undo_operand
    SubstRecord subst;        // undo_subst
    ChangeRecord() = default;
    ChangeRecord(ChangeRecord&& o) noexcept;
    ChangeRecord& operator=(ChangeRecord&& o) noexcept;
    ChangeRecord(const ChangeRecord&) = delete;
    ChangeRecord& operator=(const ChangeRecord&) = delete;
    ~ChangeRecord();
};
void change_record_take(ChangeRecord& r); // the door's record moves into r; the door's is empty
void change_record_give(ChangeRecord& r); // r moves into the door (its record freed first)
void change_record_clear();   // the door's record freed: nothing to undo (its kind and place stay)
void change_record_forget();  // a file is being loaded: the record covers no bytes
void change_refill(const uint8_t* p, pos_t n); // a record's n bytes past the end put back from p

// Undo.  The record of kind `kind` (edits, or the history's copy of it) is
// taken back or made again; edits becomes the record's kind after it.
struct ChangeUndone {
    int kind;                 // the record's kind now
    pos_t target;             // the byte the cursor goes to
    bool back_one;            // the file was cut back: the cursor goes one byte back from there
};
ChangeUndone change_undo(int kind);
void change_reset();          // start-up values of this module's state
void change_swap(SlotPart& s); // the undo record, device and last change change places with a slot's

// ---------------------------------------------------------------------------
// charset.cpp (CHARSET): the character sets of the text area.  The option
// charset names the set; printline asks text_row for the characters of a
// row.  Only the drawing changes: searches and input mode work on bytes.
// ---------------------------------------------------------------------------

enum Charset { CS_ASCII, CS_LATIN1, CS_CP437, CS_UTF8, CS_EBCDIC, CS_COUNT };
// In utf8 the cells of a sequence's other bytes show a horizontal line, as
// if the character went on, and a wide character on a row's last cell, which
// has no room for it there, shows an ellipsis.
constexpr char32_t CONT_MARK = 0x2500;     // utf8: the cell of a sequence's other bytes
constexpr char32_t WIDE_CUT_MARK = 0x2026; // utf8: a wide character on a row's last cell

int charset_index(const char* word); // the set a word names (ascii latin1 cp437 utf8 ebcdic); -1 none
const char* charset_name(int set); // the word of set; null past the last
int charset_current();        // the set the option charset names
char32_t charset_byte(int set, uint8_t b); // the glyph of byte b in a set of one byte per character
char32_t text_glyph(int set, const uint8_t* buf, pos_t size, pos_t at); // byte at's glyph in any set
void text_row(std::string& line, pos_t pos, int n); // appends the text area of the row at pos, n cells

// ---------------------------------------------------------------------------
// datapanel.cpp (DATAPANEL): the data inspector.  With the option inspect on, a
// panel of INSPECT_ROWS rows between the data rows and the message line shows
// the values of the bytes at the cursor (read in the order of the option
// endian).  The geometry asks inspect_fit for its rows; repaint and the key
// loop call inspect_draw, and the loop shows inspect_notice.
// ---------------------------------------------------------------------------

constexpr int INSPECT_ROWS = 5;
extern int panel_rows;        // rows the panel takes below the data rows; 0 when off (inspect_fit)
inline int msg_row() { return maxy + 1 + panel_rows; } // the message line (1-based row)

// The values the panel shows, as inspect_value takes them.
enum InspectKind {
    IN_BIN, IN_U8, IN_I8, IN_H8, IN_U16, IN_I16, IN_H16, IN_U32, IN_I32, IN_H32,
    IN_U64, IN_I64, IN_H64, IN_F32, IN_F64, IN_TIME, IN_UTF8
};
std::string inspect_value(int kind, const uint8_t* p, pos_t avail, bool big); // that kind's value at p
std::string inspect_row(int i, const uint8_t* p, pos_t avail, bool big); // panel row i's text
int inspect_fit(int rows);    // panel rows beside a window of rows; a small one switches it off
void inspect_draw();          // the panel's rows for the cursor byte
void inspect_notice();        // the key loop's pass: the notice that the panel went off, if one waits
void inspect_reset();         // start-up values of this module's state

// ---------------------------------------------------------------------------
// geometry.cpp (GEOMETRY): the layout of the screen (the rows, the bytes per
// row and their groups, the address column, the position display) from the
// console's size and the options, and the message line kept while the
// terminal changes size.  It computes and keeps; its callers (the screen
// drawing, the key loop, the options) place the page and repaint.
// ---------------------------------------------------------------------------

constexpr int MIN_COLS = 43;  // the smallest console: one row of 8 bytes and the position display
constexpr int MIN_LINES = 4;

// What take_console_size found.  After SIZE_TAKEN the page is to be placed
// and painted, the message line put back.
enum NewSize {
    SIZE_UNREAD,              // the backend gave no size: nothing changed
    SIZE_TOO_SMALL,           // below the minimum: only a notice shows, the old geometry is kept
    SIZE_TAKEN,               // the grid and the geometry are new
};

void set_geometry(bool at_start); // rows, bytes per row, address column from size and options
int columns_most();           // the most bytes per row the console's width holds in groups
void fit_columns(bool asked = false); // bytes per row and the rest of the layout from the width
int addr_width();             // width the address column needs for the file: 10 or more
unsigned long shown_addr(pos_t pos); // pos as the address column shows it (offset added)
int take_console_size();      // the terminal changed size: what became of it (a NewSize)
bool screen_too_small();      // the last size taken was below the minimum
void save_message_line();     // keep the message line before the geometry changes
bool restore_message_line();  // the kept line back on the message line; true: input was typed on it
void geometry_reset();        // start-up values of this module's state

// ---------------------------------------------------------------------------
// screen.cpp (SCREEN): the page of rows and the screen cursor, the layers
// drawn over each row, the position display, the message line's helpers.
// It calls nothing above it: the capabilities draw their layers into its
// rows and call it to find their cells; the key loop sets the layers.
// ---------------------------------------------------------------------------

// The layers drawn over each data row after its plain text, bottom to top.
enum RowLayer { LAYER_LOOKS, LAYER_SELECTION, LAYER_MATCH, LAYER_MIRROR, ROW_LAYERS };
using RowPainter = void (*)(pos_t pos, int row); // draws over the row at pos, on data row `row`
void screen_layers(const RowPainter (&painters)[ROW_LAYERS]); // the painters of the layers

// The columns of a row's bytes.  Byte i of a row (0-based, in memory order)
// has its hex cell, two digits and a blank, at hex_col(i) and its character
// at text_col(i); with groups a blank more follows each group but the last,
// and with swap_shown the bytes of each group stand in reverse order.
int hex_col(int i);            // screen column (0-based) of the first digit of byte i of a row
int text_col(int i);           // screen column (0-based) of its character
int hex_slot(int i);           // the place of byte i among the row's hex cells, left to right
int hex_byte_at(int col);      // the byte of the row whose hex cell holds screen column col
int text_byte_at(int col);     // the byte of the row whose character is at screen column col
int area_col(int i);           // the column of byte i in the cursor's area (loc)
void paint_bytes(int row, int i0, int i1); // bytes i0..i1 of data row `row` in the current colours
void reverse_bytes(pos_t pos, int row, pos_t first, pos_t last); // first..last on the row reversed
int area_start();             // the column of byte 0 in the cursor's area
int slot_col(int s);          // the column of the hex cell at place s of a row (0 the leftmost)
pos_t row_start(int row);     // where data row `row` of the page begins (MAXPOS past the largest)
bool page_may_advance();      // the page may start one row further on
void printline(pos_t pos, int row); // draw the data row starting at pos on row
int lineout();                // redraw the cursor row; console cursor on the byte
void repaint();               // redraw all data rows
void new_screen();            // recompute screen, clear and repaint
void setcur();                // console cursor on the cursor byte
int xpos();                   // index of the cursor byte within its row
void toggle();                // switch between hex and text area on the same byte
void setpage(pos_t pos);      // make pos the cursor byte, re-centring when needed
bool place_page(pos_t pos);   // setpage without drawing; true when the page moved
pos_t cursor_pos();           // the cursor byte as the screen cursor (x, y, loc, pagepos) shows it
int long_message();           // a message of this many cells or more waits for Return
void statpos();               // write or clear the position display
int stat_end();               // the column (0-based) just past the position display
void clearstr();              // blank the message line, cursor at its column 1
std::string name_text(const char* fname); // fname as messages show it: control bytes as '?'
std::string fit_name(const char* fname, int others, int line = 0); // fname cut to fit a message

// ---------------------------------------------------------------------------
// values.cpp (VALUES): numbers as the bytes a file stores them in, typed
// values such as u32:1700000000 (the type, le or be, the byte order of the
// option endian otherwise), and the address expressions (+ - * / ( ) k m g,
// {TYPE ADDR}).  Pure: text to bytes, bytes to numbers, refusals shown with
// emsg.  The hex patterns and replacements, the data-line dialogue, the
// command addresses and the Goto prompt call it.
// ---------------------------------------------------------------------------

enum ValueOrder { VO_OPTION, VO_LITTLE, VO_BIG };
struct ValueType {
    int width = 0;            // bytes: 1, 2, 4 or 8
    bool is_signed = false;   // i8 .. i64
    bool is_float = false;    // f32, f64
    int order = VO_OPTION;    // a ValueOrder: le, be, or the option endian
    char name[8] = "";        // the type as written (messages)
};
bool value_type(const char* word, size_t len, ValueType* t); // the type the word names; false: none
bool value_big(const ValueType& t); // its bytes are stored big-endian
// The len characters at num as a number of type t, its bytes into out; -1 after the message.
int value_number(const ValueType& t, const char* num, size_t len, uint8_t* out);
size_t typed_value_at(const char* s); // the length of the typed value's word at s; 0 when none
int typed_value(const char* word, size_t len, uint8_t* out); // a typed value's bytes: width, or -1
uint64_t value_load(const ValueType& t, const uint8_t* p); // the t.width bytes at p in its order

// What an address reader adds to the expressions.  Its operand function
// reads one of the reader's own operands at *s: 1 read (*v set, *s past
// it), 0 none there, -1 failed (the message shown).
struct AddrSyntax {
    int base = 10;            // bare numbers: 10 (decimal, hex after a leading 0), 16 (all hex)
    bool command_follows = false; // a command word may follow: "1g" there is the global command
    int64_t offset = 0;       // taken off the number an address begins with (option offset)
    const uint8_t* bytes = nullptr; // the bytes {TYPE ADDR} reads
    int64_t size = 0;         // their number
    int (*operand)(const char** s, int64_t* v) = nullptr; // the reader's own operands (. $ marks ...)
};
enum AddrResult { ADDR_NONE, ADDR_READ, ADDR_FAILED };
// An address expression at *text; ADDR_READ: *value set, *text past it.
AddrResult addr_expr(const char** text, const AddrSyntax& syn, int64_t def, int64_t* value);

// ---------------------------------------------------------------------------
// pattern.cpp (PATTERN): the pattern engine: compilation of text and hex
// patterns, the plain matcher, the fast search and the count.
// ---------------------------------------------------------------------------

constexpr int EL_ONCE = 1;    // element matches exactly one byte
constexpr int EL_REPEAT = 2;  // element matches zero or more bytes

extern uint8_t search_pat[1024]; // compiled last search pattern
extern uint8_t subst_pat[1024];  // compiled last substitution pattern
extern int pattern_kind;      // 1 after a text pattern was compiled, 0 after hex

const char* patcpy(char* dest, const char* src, int delim); // cut out a pattern text
int ascii_comp(uint8_t* out, const char* text); // compile a text pattern; 0 ok, 1 error
int hex_comp(uint8_t* out, const char* text);   // compile a hex pattern; 0 ok, 1 error
int hexchar();                // hex byte at the scan position, -1 after the message
int bregexec(pos_t position, const uint8_t* compiled); // 1 when it matches at position
pos_t match_end(pos_t position, const uint8_t* compiled); // one past the match at position; NOPOS none
pos_t fsearch(pos_t first, pos_t last, const uint8_t* compiled); // lowest match or NOPOS
pos_t rsearch(pos_t first, pos_t last, const uint8_t* compiled); // highest match or NOPOS
pos_t rsearch_before(pos_t first, pos_t last, pos_t lim, const uint8_t* compiled); // rsearch, ending by lim
// The match starts in [first, last], counted in one scan; -1 when stop() gave up.
pos_t fcount(pos_t first, pos_t last, const uint8_t* compiled, pos_t at, pos_t* index,
             bool (*stop)());
int hex_bytes(const char* text, uint8_t* out, int max); // a replacement's hex bytes: their number or -1
void pattern_keep(uint8_t* dest, const uint8_t* compiled); // a compiled pattern kept, with its case fold
void pattern_reset();         // start-up values of the engine's state

// ---------------------------------------------------------------------------
// digest.cpp (DIGEST): the digest of a range (crc32, adler32, md5, sha1,
// sha256, sha512, xxh64) from zlib, libcrypto and libxxhash, in lower-case
// hex.  COMM's hash command calls hash_command; the pure part below it reads
// only the bytes it is given (the trust list's SHA-256 stands on it).
// ---------------------------------------------------------------------------

enum DigestAlgo { DG_CRC32, DG_ADLER32, DG_MD5, DG_SHA1, DG_SHA256, DG_SHA512, DG_XXH64, DG_COUNT };
int digest_index(const char* word); // the algorithm a word names, in any case; -1 for none
const char* digest_name(int algo); // the word of algo (lower case); null past the last
struct Digest {               // a digest taken over bytes fed in pieces of any size
    explicit Digest(int algo); // algo: a DigestAlgo
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;
    void update(const uint8_t* p, size_t n); // the next n bytes
    std::string finish();     // the digest of all of them in lower-case hex; empty: the library failed
    int algo;
    uint64_t sum = 0;         // the running value of crc32 and adler32
    void* ctx = nullptr;      // the library's context of the others
    bool failed = false;      // the library could not make the context or take the bytes
};
std::string digest_hex(int algo, const void* data, size_t n); // the digest of n bytes (Digest::finish)
void hash_command(const char* word, pos_t from, pos_t n); // hash: the range's digest shown and yanked

// ---------------------------------------------------------------------------
// place.cpp (PLACE): where the input being carried out came from, for the
// error lines of batch use: "NAME:LINE" (a script's line, the innermost
// script), "MOXINIT", "end of input", "-c N" (the N-th -c or + argument),
// "line N" (a line of standard input).  DOSIO tells it each script line
// and each key of the keyboard, EDIT each queued key, the key loop and the
// script reader where a command begins.
// ---------------------------------------------------------------------------

void place_script_begin(const char* name); // a script starts (scripts nest): its lines are counted
void place_script_end();      // the innermost script ended
void place_script_line();     // the innermost script read its next line (a command or a data line)
void place_init(bool on);     // MOXINIT is being carried out (on) or done
void place_end_of_input();    // the end of standard input is being acted on
void place_argument(size_t len); // the next argument's text, len characters, was queued after the others
void place_input_key(int c);  // key c of the keyboard (standard input) was taken
void place_queue_key(int c, int at); // key c of the queue was taken; at: its index, or -1
void place_command(const char* text); // a command begins: its text, null for a pass of the key loop
std::string place_now();      // where the input last taken came from; "" before any
std::string place_command_text(); // the command being carried out, after its place; "" before any
void place_reset();           // start-up values of this module's state

// ---------------------------------------------------------------------------
// trust.cpp (TRUST): a start-up script of the current directory runs only
// when the user has trusted that file with that content.  DOSIO calls it.
// The trust list ($XDG_STATE_HOME/mox/trust) holds, per file, its absolute
// path and the SHA-256 of the content the user agreed to.
// ---------------------------------------------------------------------------

std::string sha256_hex(const void* data, size_t n); // SHA-256 of n bytes, 64 lower-case hex digits
std::string trust_list_path(bool create); // the trust list's name; empty when no state directory
bool trust_known(const std::string& path, const std::string& hash); // the list holds path with hash
int trust_store(const std::string& path, const std::string& hash); // record path with hash; 0 or -1
void trust_reset();           // start-up values of this module's state

// ---------------------------------------------------------------------------
// help.cpp (HELP): the one-screen summary of the keys and the commands that
// :help and F1 list, and how the manual opens, as it and --help name it.
// COMM and MOX call it.
// ---------------------------------------------------------------------------

const char* help_row(int i);  // row i of the summary; null past the last
std::vector<std::string> help_screen_rows(int cols); // the summary as screen rows of a terminal cols wide
std::string manual_command(); // the command that opens the manual (man mox, or the build tree's)
std::string manual_command_in(const std::string& dir); // the same for a program in dir

// ---------------------------------------------------------------------------
// clip.cpp (CLIP): a range copied as text to the terminal's clipboard (the
// OSC 52 sequence through backend_clipboard) and as bytes to the yank
// buffer.  COMM's copy command calls it; the formats are pure functions.
// ---------------------------------------------------------------------------

// The longest text sent: its sequence stays within the 1 MiB terminals take.
constexpr int64_t CLIP_MAX_TEXT = int64_t{768} << 10;
std::string base64(const uint8_t* p, size_t n); // the bytes in base64, padded with '='
int clip_format(const char* word); // the format a word names (hex plain c python base64 text); -1 none
const char* clip_format_name(int i); // the word of format i; null past the last
std::string clip_text(int format, const uint8_t* p, size_t n); // the n bytes as that format's text
std::string osc52(const std::string& text); // the sequence that puts text on the clipboard
void copy_default(pos_t* from, pos_t* n); // the range of copy without addresses: the cursor byte
void copy_command(const char* word, pos_t from, pos_t n); // copy: the range to the clipboard and yanked

// ---------------------------------------------------------------------------
// history.cpp (HISTORY): the undo history.  The one-level undo record is
// the last step of a line of steps, one per command; U takes one command
// back each time, Ctrl-R makes it again, u toggles the last one touched.
// The key loop and docmdline wrap each command in hist_begin / hist_end;
// the undo keys and commands, the save and the load (clear_marks) call the
// rest, and the memory guard hist_release (handed to it).  The steps are
// the change door's records, made again through it.
// ---------------------------------------------------------------------------

void hist_begin();            // a command starts: the record is put aside for a change to replace
void hist_end();              // it ended: a change becomes the newest step, else the record returns
struct HistCommand {          // hist_begin .. hist_end for a scope (nested scopes are one command)
    HistCommand() { hist_begin(); }
    ~HistCommand() { hist_end(); }
    HistCommand(const HistCommand&) = delete;
    HistCommand& operator=(const HistCommand&) = delete;
};
void hist_part();             // between two changes of one command: the first a step of its own
// Each change a history move takes back or makes again (through the change
// door) is handed to the caller's function, which puts the cursor where it
// leaves it and draws the page (undo_shown).
using UndoShown = void (*)(const ChangeUndone& u);
void hist_undo_toggle(UndoShown show); // u: takes back the last change, or puts back the one taken back
void hist_back(UndoShown show); // U: one command further back
void hist_forward(UndoShown show); // Ctrl-R, :redo: one command forward again
void hist_saved();            // the whole buffer was written to its file (call before edits = 0)
void hist_unsaved();          // the file was written with other bytes: no step is the saved state
void hist_clear();            // a file is being loaded: no steps
int64_t hist_bytes();         // bytes of copies the history holds
int64_t hist_release(int64_t need); // the oldest commands go to free need bytes; the bytes freed, or 0
const char* hist_invariant(); // between commands: null, or what is wrong with the line (tests, fuzz)
size_t hist_steps();          // commands in the line (tests)
size_t hist_applied();        // commands of it in the buffer (tests)
extern int64_t hist_budget_test; // the byte budget, for tests; -1: a quarter of the memory left
const RangeSet& hist_changes(); // the bytes changed since the buffer last equalled its file
int64_t hist_changes_moved(); // times hist_changes changed otherwise than by the change being made
void history_reset();         // start-up values of this module's state
void hist_swap(SlotPart& s);  // the history changes places with a slot's (BUFFERS), between commands

// ---------------------------------------------------------------------------
// selection.cpp (SELECTION): the visual selection.  v starts it at the cursor
// byte, the motions move its other end, and y d x c ~ r p : * act on it (as the
// commands with its size for a count, from its first byte); its last
// bounds stay as the marks < and >.  The key loop gives it each key first
// and the cursor after each command; printline draws its cells reversed;
// the address parser reads its marks; the copy command takes its bounds.
// ---------------------------------------------------------------------------

bool sel_active();            // a selection is being made
bool sel_bounds(pos_t* first, pos_t* last); // its first and last byte, cut to the file; false: none
pos_t sel_mark(int c);        // the mark < or > (the last selection's first, last byte); NOPOS unset
void sel_start(pos_t count);  // v: select from the cursor byte (count > 1: that many bytes)
void sel_follow(pos_t cursor); // each pass: the cursor is the moving end; drawn, counted
bool sel_key(int key);        // a key while selecting: true when it was one of the selection's own
void sel_finish();            // the selection ends: < and > set, the page drawn, the line cleared
void sel_paint_row(pos_t pos, int row); // the selected cells of the row at pos drawn over in reverse
void sel_forget_marks();      // unset < and > (a new file)
void sel_reset();             // start-up values of this module's state
void sel_swap(SlotPart& s);   // the marks < > change places with a slot's, none being made (BUFFERS)

// ---------------------------------------------------------------------------
// looks.cpp (LOOKS): how the bytes are drawn beyond their characters.  The
// bytes changed since the buffer last equalled its file (option showchanges)
// are bold, or in a colour; with the option classes each byte is coloured by
// its kind (bold and dim where the terminal has no colours); the cursor's
// byte is underlined in the area that does not hold the cursor (option
// mirror).  looks_paint_row is the row layer below the selection and the
// match, mirror_paint_row the one above them; the key loop and
// input mode call looks_follow; the history keeps the changed bytes in a
// RangeSet and counts the times they changed otherwise than by the change
// being drawn (hist_changes_moved), which looks_follow compares.
// ---------------------------------------------------------------------------

// The kinds of bytes the option classes colours.
enum ByteClass { BC_NUL, BC_PRINT, BC_SPACE, BC_CONTROL, BC_HIGH };
int byte_class(int b);        // the class of byte b (0..255)

void looks_paint_row(pos_t pos, int row); // the classes and the changed bytes of the row at pos drawn
void mirror_paint_row(pos_t pos, int row); // the cursor's byte in the other area underlined
void looks_follow();          // the cursor has its place: the underline moves with it, changes redrawn
void looks_reset();           // start-up values of this module's state
void looks_swap(SlotPart& s); // the mirror's drawn state changes places with a slot's (BUFFERS)

// ---------------------------------------------------------------------------
// matches.cpp (MATCHES): the match under the cursor drawn reversed after a
// search command until the next key, and the matches of the last pattern
// counted ("match 3 of 17" after a search, :g/pat/n).  MOX calls match_show
// after its search commands and match_count before it waits for the next
// key, match_paint_row is a row layer, vgetc calls match_clear, the global
// listing calls count_matches.
// ---------------------------------------------------------------------------

// The bytes from the buffer's start that the count after a search covers
// before it gives up ("match 3 of 17+").
constexpr pos_t COUNT_BYTES = pos_t{32} << 20;
extern pos_t count_budget_bytes; // that budget (tests shrink it)
struct MatchCount {
    pos_t index = 0;          // 1-based number of the match at `at`; 0 when not reached
    pos_t total = 0;          // matches counted
    bool whole = false;       // the count covered the whole range
    bool stopped = false;     // stop() said give up: nothing was counted
};
// The matches of the last search pattern that start in [first, last], counted.
MatchCount count_matches(pos_t at, pos_t first, pos_t last, pos_t budget, bool (*stop)() = nullptr);
void match_show(int key, pos_t before); // after a search command: its match drawn reversed, its count due
void match_count(bool (*key_waiting)()); // before the wait for a key: the count that is due, shown
bool match_shown();           // a match is drawn reversed
void match_paint_row(pos_t pos, int row); // the match's cells of the row at pos drawn over in reverse
void match_clear();           // the next key: the match drawn plain again, no count due
void matches_reset();         // start-up values of this module's state
void matches_swap(SlotPart& s); // the match drawn and the count due change places with a slot's (BUFFERS)

// ---------------------------------------------------------------------------
// filter.cpp (FILTER): bytes of the buffer through commands of the shell:
// a range to a command's standard input (:w !cmd), its output read in
// (:r !cmd), a range replaced by a command's output (:[range]!cmd).  It
// runs the command (its own process group, the terminal lent to it, the
// bytes written straight from the buffer, the output read under the memory
// guard, the interrupt key passed on) and names the files in its text; COMM
// parses the commands, makes the change through the door and shows the
// output.
// ---------------------------------------------------------------------------

constexpr size_t FILTER_LIST_MAX = size_t{1} << 20; // bytes of output a listing keeps (FO_LIST)
constexpr size_t FILTER_ERR_MAX = size_t{64} << 10; // bytes of standard error kept to be shown
constexpr int FILTER_GRACE_MS = 1000; // a command stopped has this long to end before SIGKILL

// What becomes of a command's output.  Under FO_KEEP its standard error is
// kept apart to be shown (not in batch use).
enum FilterOutput {
    FO_KEEP,                  // kept whole (a filter, a read), under the memory guard
    FO_LIST,                  // output and error together, the first FILTER_LIST_MAX bytes kept
    FO_PASS,                  // the editor's own standard output and error (batch use)
};
// How a command ended.  FE_FAILED also stands for status 0 when lost pages
// of a mapped buffer went to the command as zeros.
enum FilterEnd {
    FE_DONE,                  // status 0, its output read whole
    FE_FAILED,                // another status or a signal, or zeros of lost pages sent
    FE_NOT_RUN,               // no pipe or no process for it (error: the errno)
    FE_NO_ROOM,               // its output did not fit in memory: it was stopped
    FE_INTERRUPTED,           // the interrupt key stopped it
    FE_HANGUP,                // an ending signal arrived: it was stopped (the caller hangs up)
};
struct FilterResult {
    int end = FE_DONE;        // a FilterEnd
    int status = 0;           // FE_FAILED: the shell's status as waitpid gave it (0: the zeros)
    int error = 0;            // FE_NOT_RUN: the errno
    std::vector<uint8_t> out; // the output kept (empty when the command was stopped)
    pos_t more = 0;           // FO_LIST: bytes of output past those kept
    std::string err;          // FO_KEEP: its standard error (the first FILTER_ERR_MAX bytes)
    int64_t zeros = 0;        // bytes of lost pages it was given as zeros
};
// sh -c cmd, the n bytes from `from` its standard input, its output as `how` says.
FilterResult filter_run(const char* sh, const std::string& cmd, pos_t from, pos_t n, int how);
bool filter_done(const FilterResult& r); // true when the command succeeded; else its failure shown
bool filter_hold_buffer();    // a mapped buffer's pages made its own; false after the message
std::string shell_quote(const std::string& s); // s as one word for the shell, in single quotes
// % and # in cmd become the current and the alternate name; 0, else the mark whose name is missing.
int expand_command(std::string& cmd, const std::string* cur, const std::string* alt, bool* named);
// The rows of at most width cells a listing shows the n bytes of output at p in.
std::vector<std::string> filter_rows(const uint8_t* p, size_t n, pos_t more, size_t width);

// ---------------------------------------------------------------------------
// diff.cpp (DIFF): the runs of differences between two byte sequences of
// any size (the buffer, a mapped file), found at memcmp speed, never
// copied; the other file of a comparison, mapped read only; and the
// comparison in batch use (mox -d A B), one line per run.  Alignment
// offset compares byte i with byte i; shift also finds bytes inserted or
// deleted, up to DIFF_WINDOW of them at a place.
// ---------------------------------------------------------------------------

constexpr pos_t DIFF_WINDOW = pos_t{64} << 10; // how far ahead on each side shift looks for agreement
constexpr pos_t DIFF_CONFIRM = 32;            // bytes that agree after a shift and end a run
constexpr pos_t DIFF_CONFIRM_IN_PLACE = 8;    // bytes that agree at the same offset and end a run

enum DiffAlign { DA_OFFSET, DA_SHIFT };       // the values of the option diffalign
enum DiffEnd { DE_RUN, DE_SAME, DE_STOPPED }; // a run found; none (the rest agrees); given up
struct DiffSide {             // the bytes of one side
    const uint8_t* p = nullptr;
    pos_t n = 0;
};
struct DiffRun {              // the a_len bytes of A at a_off stand where B has its b_len bytes at
                              // b_off (equal lengths: a change in place; one 0: inserted or deleted)
    int end = DE_SAME;        // a DiffEnd: the fields below hold a run only for DE_RUN
    pos_t a_off = 0, b_off = 0, a_len = 0, b_len = 0;
};
struct DiffCount {
    pos_t runs = 0;           // runs found
    bool whole = false;       // to the ends of both sides (else the budget or the caller stopped it)
    bool stopped = false;     // stop() or the interrupt key gave up: runs holds those found before
};
int diff_align_index(const char* word); // the alignment a word names (offset, shift); -1 none
const char* diff_align_name(int align); // its word; null past the last
int diff_align_option();      // the alignment the option diffalign names
DiffRun diff_next(const DiffSide& a, const DiffSide& b, pos_t a_from, pos_t b_from, int align,
                  bool (*stop)() = nullptr); // the first run at or after the aligned places a_from,
                              // b_from; every INTR_BYTES stop() and the interrupt key may give up
DiffCount diff_walk(const DiffSide& a, const DiffSide& b, int align, pos_t budget, bool (*stop)(),
                    bool (*each)(const DiffRun& r, void* ctx), void* ctx); // the runs from the
                              // start, in order, each to each() until it returns false; budget:
                              // runs beginning in A's first budget bytes (-1 all); a progress notice
DiffCount diff_count(const DiffSide& a, const DiffSide& b, int align, pos_t budget,
                     bool (*stop)() = nullptr); // diff_walk without each: "17 runs", "17+"
std::string diff_line(const DiffSide& a, const DiffSide& b, const DiffRun& r); // the batch line
                              // of a run: "OFF_A OFF_B LEN_A LEN_B BYTES_A BYTES_B\n" (hex)
struct DiffFile {             // the other file of a comparison, mapped read only
    DiffSide side;            // its bytes
    void* map = nullptr;      // the mapping (null: a file of no bytes)
    size_t map_len = 0;
    DiffFile() = default;
    ~DiffFile();              // diff_close_other
    DiffFile(const DiffFile&) = delete;
    DiffFile& operator=(const DiffFile&) = delete;
};
bool diff_open_other(const char* path, DiffFile& f, std::string* why); // a regular file or a block
                              // device (its size through the seam) mapped; false: *why the message
void diff_close_other(DiffFile& f); // its mapping given back
bool diff_mend(int sig, void* addr); // fault handler: a page the other file lost made zeros; false: not its
int64_t diff_other_lost();    // pages of the other file read as zeros since it was opened
int diff_batch(const DiffSide& a, const DiffSide& b); // mox -d: a line per run on standard output
                              // (the option's alignment); 0 the same, 1 they differ, 2 interrupted,
                              // 128 + the signal that ends the program

// ---------------------------------------------------------------------------
// fileio.cpp (FILEIO): loading, saving and appending whole files: every
// write leaves the file wholly old or wholly new, whatever fails when.
// ---------------------------------------------------------------------------

// What load read, for its caller to show: the cursor is put on the new
// buffer's first byte before the messages, since a long one waits for
// Return and an interrupt there must not leave a page of the old file.
struct LoadNote {
    std::string text;         // the message
    bool error;               // shown as an error (emsg), else as a notice (msg)
};
struct LoadReport {
    pos_t size = 0;           // the new filesize
    bool stopped = false;     // the interrupt key stopped the reading: the buffer is empty
    std::vector<LoadNote> notes; // the messages, in the order they are shown
};
void clear_marks();           // unset marks, empty the undo record and history, last_motion 0
LoadReport load(const char* fname); // replace the buffer with a file (null: an empty buffer)
bool refuse_directory(const char* fname); // fname names a directory: true after the message
int save(const char* fname, pos_t first, pos_t last, int mode); // 1 written, 0 not (or incomplete)
int addfile(const char* fname);   // append a file to the buffer; 0 ok, 1 failed
std::string watch_file();     // each pass of the key loop: the notice of lost pages or a changed file
bool buffer_on_device();      // the buffer was read from a block device: its size is fixed
void fileio_reset();          // start-up values of this module's state
void fileio_swap(SlotPart& s); // the file's status and stale files change places with a slot's (BUFFERS)

// ---------------------------------------------------------------------------
// buffers.cpp (BUFFERS): two loaded buffers, one current.  The globals and
// every unit's state name the current buffer; one not current lives in a
// BufferSlot, and buffer_swap exchanges the two whole (between commands).
// ---------------------------------------------------------------------------

// A buffer that is not current: one opaque part per unit that holds
// per-buffer state.  A fresh slot is an empty buffer.
struct BufferSlot {
    SlotPart memory;          // BUFFER: mem, memsize, the mapping's record
    SlotPart editor;          // the editor state above: the cursor, the marks, the name
    SlotPart selection;       // SELECTION: the marks < >
    SlotPart disk;            // ONDISK: the changed ranges, the file's identity
    SlotPart change;          // CHANGE: the undo record, the device
    SlotPart history;         // HISTORY: the line of changes
    SlotPart file;            // FILEIO: the file's status, the stale files
    SlotPart matches;         // MATCHES: the match drawn
    SlotPart looks;           // LOOKS: the mirror
};
bool buffer_swap(BufferSlot& s); // the current buffer and the slot's change places; false: no room

// ---------------------------------------------------------------------------
// dosio.cpp (DOSIO): the console side of the command modules: attributes,
// getch, buffer resizing, start-up scripts, the command interpreter, the
// interrupt key.
// ---------------------------------------------------------------------------

extern int COLS;              // console width in cells (the terminal's)
extern int LINES;             // console height in rows
extern const char* terminal;  // terminal type name shown by the term option
extern int ECHO;              // non-zero: getch echoes character keys
extern int filemode;          // outcome of the last load: 0, 1, 2, -1
extern std::string shell;     // the command interpreter
extern int script_active;     // 1 while read_rc executes a script
extern FILE* script_file;     // the script being executed
extern char script_line[255]; // the script line being executed
extern int batch_errors;      // error messages shown in batch use (batch_error counts them)
extern bool keep_going;       // -k: a batch run goes on after an error (read_arguments)
// The refusal of a command or data line longer than the 254 characters
// the line buffers hold: such a line is never run cut short.
constexpr const char* LINE_TOO_LONG = "Line too long@(over 254 characters)";

int getch();                  // one key: character or extended key code, or what else the wait met
[[noreturn]] void hang_up(int sig); // the terminal ended: the buffer rescued, status 128 + sig
int enlarge(pos_t n);         // grow the file buffer by n (change_grow); 0 ok, 1 "Out of memory"
void mox_init(const char* progpath); // shell, MOXINIT, the start-up scripts
int read_rc(const char* fname);   // run a script; 0 done, -1 cannot open
bool trust_startup_script(const std::string& path, const std::string& content); // whether it may run
bool script_line_whole(FILE* f, const char* line); // the fgets got the whole line; else its rest skipped
void do_shell();              // run the command interpreter interactively
int run_shell_command(const char* cmd); // shell -c cmd on the normal screen, then a key; its status
void intr_catch();            // route the interrupt key to jmpproc
void intr_ignore();           // set the interrupt key back to ignored
void check_intr();            // in long loops: interrupted() when an interrupt is pending
bool intr_requested();        // in long loops: a routed interrupt key is pending (it is taken)
// A route already in place (an outer scope's) is left as it is.
struct IntrRoute {            // the interrupt key routed to the recovery for a scope
    IntrRoute();
    ~IntrRoute();
    IntrRoute(const IntrRoute&) = delete;
    IntrRoute& operator=(const IntrRoute&) = delete;
    bool outer;               // routed before: the scope neither routes nor unroutes
};
// Progress of long work on the message line ("Reading... 37%"), shown only
// after the work has run half a second, then a few times a second.
void progress_start(const char* what, int64_t total); // begin work of total units ("Reading")
void progress(int64_t done);  // units done so far; cheap: reads the clock every few calls
void progress_end();          // work over: the message line is put back as it was
void progress_cancel();       // forget the work without drawing (interrupt recovery)
extern double (*progress_clock)(); // seconds on a monotonic clock; tests replace it
struct ProgressTask {         // progress_start .. progress_end for a scope
    ProgressTask(const char* what, int64_t total) { progress_start(what, total); }
    ~ProgressTask() { progress_end(); }
    ProgressTask(const ProgressTask&) = delete;
    ProgressTask& operator=(const ProgressTask&) = delete;
};
void out_stdout(const char* text); // write to standard output (off the full screen)
void out_stderr(const char* text); // write to standard error
bool batch_mode();            // keys come from a standard input that is not a terminal
void batch_error(const char* text); // batch use: an error message as a line on stderr, counted
void batch_step();            // batch use, a command ended: a lone bell is an error; an error ends the run
void batch_go_on();           // batch use, before input is taken: after an error the run ends
bool batch_failed();          // batch use: an error has ended the run; nothing may be written
void dosio_reset();           // start-up values of this module's state

// ---------------------------------------------------------------------------
// re.cpp (RE): the commands that run patterns: search, substitution, word
// motions, addresses.
// ---------------------------------------------------------------------------

constexpr int SEARCH_QUIET = 0x100; // searching flag of the global listing

extern char pattern[256];     // text of the pattern being compiled
extern int have_pattern;      // 1 once a search pattern compiled successfully
extern int search_dir;        // 0 forward, 1 backward
extern char search_key[2];    // key of the last search command
extern bool subst_stopped;    // the last substitution was refused or stopped short (message shown)

// The search command: flags 1 wraps, SEARCH_QUIET a bare result; the match or NOPOS.
pos_t searching(int key, const char* text, pos_t position, pos_t limit, int flags);
pos_t do_substitution(int delim, const char* text, pos_t first, pos_t last); // count, -1 refused
// The byte scan of a motion (f t F T w W b B e), in one direction from
// origin: every INTR_BYTES bytes it looks at the interrupt key and reports
// progress; the motion routes the key and starts the notice.
struct ByteScan {             // the byte scan of a motion
    ByteScan(pos_t origin, bool forward);
    // The first q in [p, end) with stop(mem[q]), else end (p itself when p >= end).
    template <typename Stop> pos_t fwd(pos_t p, pos_t end, Stop stop) {
        for (;;) {
            const pos_t lim = end < next ? end : next;
            while (p < lim && !stop(mem[p])) ++p;
            if (p < lim || lim == end) return p;
            look(p);
        }
    }
    // The highest q in [lo, p] with stop(mem[q]), else lo - 1 (p itself when p < lo).
    template <typename Stop> pos_t bwd(pos_t p, pos_t lo, Stop stop) {
        for (;;) {
            const pos_t lim = lo - 1 > next ? lo - 1 : next;  // the scan stops above lim
            while (p > lim && !stop(mem[p])) --p;
            if (p > lim || lim == lo - 1) return p;
            look(p);
        }
    }
    void look(pos_t at);      // the scan has reached next: the interrupt key, the notice
    pos_t origin;             // where the motion's scan began
    pos_t next;               // where it looks next
    bool forward;             // the direction of the scan
};
pos_t end_word(pos_t position);           // last byte of the run at position
pos_t wordsearch(pos_t position, int key); // w, W
pos_t backsearch(pos_t position, int key); // b, B
pos_t calc_addr(const char** text, pos_t def, int base = 10); // one command address, NOPOS on failure
void re_reset();              // start-up values of this module's state (and the engine's)

// ---------------------------------------------------------------------------
// set.cpp (SET): option table, set command, command-line input, bit operations.
// ---------------------------------------------------------------------------

// Option flag bits.
constexpr int OPT_TOGGLE = 1;
constexpr int OPT_NUMBER = 2;
constexpr int OPT_TEXT = 4;
constexpr int OPT_CHANGED = 8;

struct Option {
    const char* fullname;     // the option's full name ("" ends the table)
    const char* shortname;    // its abbreviation
    int32_t value;            // value of an on/off or numeric option
    std::string text;         // value of a text option
    int flags;                // kind bits and OPT_CHANGED
};

// Rows of the option table, by their fixed place.
enum OptionRow {
    P_AUTOWRITE, P_COLUMNS, P_ERRORBELLS, P_IGNORECASE, P_MAGIC, P_MEMMOVE,
    P_OFFSET, P_READONLY, P_SCROLL, P_SHOWMODE, P_TERM, P_TERSE, P_UNIXSTYLE,
    P_WINDOW, P_WORDLENGTH, P_WRAPSCAN, P_COLOR, P_UNDOLEVELS, P_INSPECT, P_ENDIAN,
    P_GROUP, P_SWAP, P_CHARSET, P_SHOWCHANGES, P_CLASSES,
    P_MIRROR, P_DIFFALIGN, P_END
};

extern std::array<Option, P_END + 1> params; // the option table, ended by an empty row

int doset(const char* word);  // one set word; 0 done, 1 refused (null: list changed)
void showparms(int all);      // list the options (all, or the changed ones)
int getcmdstr(char* buffer, int column, bool keep = false); // read a line; 0 done, 1 cancelled, 2 too long
int do_logic(int op, const char* word);  // bit operation 1..9 over the range; 0 done, 1 refused
void set_reset();             // start-up values of this module's state

// ---------------------------------------------------------------------------
// comm.cpp (COMM): messages, the command parser, the command actions.
// ---------------------------------------------------------------------------

// Check flags of chk_comm.
constexpr int NO_ADDR = 0x01;
constexpr int NO_ARGS = 0x08;
constexpr int ONE_VALUE = 0x20;
constexpr int NEED_FILE = 0x40;
constexpr int ONE_FILE = 0x80;

// Save modes.
constexpr int SAVE_REPLACE = 0;
constexpr int SAVE_APPEND = 1;

extern pos_t start_addr;      // first byte of the command's range
extern pos_t end_addr;        // last byte of the command's range (inclusive)
extern int addr_flag;         // number of addresses given (0, 1, 2)
extern const char* arg_list[10]; // words after the command (null past the last)
extern int arg_count;         // number of words
extern std::string alt_name;  // alternate file name (has_alt_name)
extern bool has_alt_name;     // whether alt_name holds a name
extern char prev_cmd[256];    // previous shell command, "\n%s\n"
extern pos_t repl_count;      // result of the last substitute / global row count
extern bool cmdline_wanted;   // ":" at the prompt: the key loop opens the command line next
// A message too long to leave a blank before the position display, and too
// short to wait for Return, has the message line to itself until the next
// key: the display gives way and is drawn again after the key.
enum MsgHold {
    HOLD_NONE,                // nothing on the line the display must spare: statpos draws
    HOLD_WHOLE,               // such a message, no key read since: statpos draws nothing
    HOLD_STALE,               // such a message, a key read since: statpos blanks the line first
};
extern int msg_hold;          // a MsgHold: msg and emsg set it, clearstr and vgetc move it on

int outmsg(const char* text); // render text on the message line; chars written
void msg(const char* text);   // notice
void emsg(const char* text);  // error (reverse video, bell under errorbells)
void smsg(const char* text);  // mode notice, only under showmode
void sysemsg(const char* text); // error: text, ": ", the system's description
int wait_return(int redraw);  // "[Hit return to continue]"; 0 CR/LF/blank, else 1
// How list_rows writes a listing.  Without put_row each row is written as
// it stands on the cleared line, then a line feed.
struct ListingStyle {
    void (*put_row)(const char* row) = nullptr; // writes a row and its line end (null: as it stands)
    const char* header = nullptr; // a row before the rows, not paused after (null: none)
    bool redraw_stopped = true; // a listing stopped at a pause is drawn over (else left on the screen)
};
// A paged listing above the message line.
void list_rows(const std::vector<std::string>& rows, const ListingStyle& style = {});
void show_help();             // :help, F1: the summary listed, paged; then repaint
void docmdline(const char* text); // execute one command line (null: nothing)
int chk_comm(int flags);      // shape checks; 1 after the message when violated
int doecmd(const char* fname, int force); // edit; 1 loaded, 0 refused
pos_t open_file(const char* fname); // load fname, then the cursor, the messages, the page; new filesize
void do_exit();               // xit: write when modified, then leave
pos_t yd_addr();              // count rule of yank and delete
const char* command_name(int i); // name of command-table row i; null past the end
const char* command_for(const char* word); // the name of the row a command word selects; null none
void comm_reset();            // start-up values of this module's state

// ---------------------------------------------------------------------------
// edit.cpp (EDIT): the page after a new layout, motions, key queue, input
// modes, deletion, marks.
// ---------------------------------------------------------------------------

void relayout();              // the rows laid out anew for the group, swap or endian option
void fit_address_column();    // geometry anew when the address column needs another width
void fileinfo(const char* fname); // file information message (fname may be null)
[[noreturn]] void quit();     // leave: version line and status 0 (batch use: no line, 1 after an error)
int vgetc();                  // next key: keystroke queue first, then keyboard_key
int keyboard_key();           // next key of the keyboard, past the queue; getch's reports acted on
void stuffin(const char* text); // append text to the keystroke queue; null empties it
void stuff_argument(const char* text); // queue the text of a -c or + argument
bool keys_queued();           // whether the keystroke queue holds keys still to be read
bool key_waiting();           // a key is queued or typed ahead (the interrupt key, a resize too)
int cur_forw(int check);      // one byte forward; 0 moved, 1 not (bell)
int cur_back();               // one byte back; 0 moved, 1 not (bell)
void cur_forw_n(pos_t n);     // n steps of cur_forw(0) at once, the screen drawn once
void scrolldown(pos_t n);     // page forward n rows
void scrollup(pos_t n);       // page back n rows
void do_z(int c);             // z: cursor row to top (CR, LF, 0), middle (.), bottom (-)
pos_t do_ft(int cmd, int op); // f F t T (cmd), ; (0), , (-1); NOPOS on failure
pos_t edit(int kind);         // input mode i a A R r; returns the undo count
void show_half_byte();        // input mode's first hex digit, if one waits, drawn again
int do_delete(pos_t n, pos_t pos); // remove n bytes from pos; 0 done, 1 refused
void do_back(pos_t n, pos_t pos);  // remove n bytes before pos
// The data-line dialogue; values: a value type's numbers, the lines not read.
void do_ins_chg(pos_t pos, const char* format, int kind, const char* values = nullptr);
void do_mark(int c, pos_t pos); // set mark c (a..z) when the cursor is on a byte
extern const char contrd[33][4]; // control-byte names, PC style
extern const char contru[33][4]; // control-byte names, unix style
extern const char* version;   // the version text
extern const char* copyright; // the copyright line
void edit_reset();            // start-up values of this module's state

// ---------------------------------------------------------------------------
// mox.cpp (MOX): start-up, visual-mode key loop, change commands, undo,
// operator ranges; owns the editor state.
// ---------------------------------------------------------------------------

int mox_main(int argc, char** argv); // start-up, then the key loop; returns the exit status
void visual_loop();           // the visual-mode key loop; leaves only by exception
[[noreturn]] void usage();    // usage line on stderr, exit status 1 (2 after -d)
[[noreturn]] void jmpproc(int sig); // interrupt recovery: repaint, clear, resume the loop
[[noreturn]] void interrupted(); // a long command stopped: jmpproc, "Interrupted" on the message line
void movebyte();              // "Command disabled" error
void do_tilde(pos_t count);   // ~: toggle letter case of count bytes
void trunc_cur();             // D: cut the file off at the cursor
void do_over(pos_t pos, pos_t n, const uint8_t* src);  // overwrite n bytes at pos
void do_put(pos_t pos, pos_t n, const uint8_t* src);   // insert n bytes after pos
void do_undo();               // take back (or re-apply) the last change, the cursor on it
struct ChangeUndone;
void undo_shown(const ChangeUndone& u); // the cursor where a change undone or redone leaves it, drawn
pos_t range(int op);          // operator motion: signed extent relative to current
std::vector<std::vector<int>> key_groups(); // the keys of the key table, one group per command
void run_command(pos_t count, int key); // carry out a command key with count, as typed
void mox_reset();             // start-up values of this module's state
// Puts every module back to its start-up values (for a fresh editor).
void reset_state();

} // namespace mox
