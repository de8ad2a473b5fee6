// ranges.cpp - RANGES: a sorted set of byte ranges of the buffer.
//
// The disk's changed ranges (ONDISK: what a save in place must write) and
// the changed bytes drawn (HISTORY for LOOKS) are both sets of byte ranges
// that only ever grow by the writes of the changes, and that follow
// insertions and deletions.  A RangeSet keeps them sorted; its ranges
// neither overlap nor touch (a new range takes in every range it overlaps
// or touches).  Its size is bounded: past `most` ranges its merge policy
// joins them, so that it never costs more than a fixed amount of memory
// and only ever holds more bytes than were written, never fewer:
//   - RangeMerge::NEAREST closes the smallest gaps until half as many
//     ranges are left (the changed bytes drawn: a few bytes more are bold);
//   - RangeMerge::SPAN joins them all into the one range that spans them
//     (the disk's ranges: a save then writes that span; `spanned` tells
//     that the set no longer says which pages were written).
#include "mox.h"

#include <algorithm>
#include <iterator>

namespace mox {

// ===========================================================================
// The set
// ===========================================================================

namespace {

pos_t end_of(const ByteRange& b) { return b.pos + b.len; }

// RangeMerge::NEAREST past `most` ranges: the smallest gaps are closed
// until half that many are left, so that the set stays small and the merge
// is not repeated at every next change.
void close_gaps(std::vector<ByteRange>& r, size_t most) {
    const size_t target = most / 2;
    const size_t close = r.size() - target;  // gaps to close
    std::vector<pos_t> gaps;
    gaps.reserve(r.size() - 1);
    for (size_t i = 0; i + 1 < r.size(); ++i) gaps.push_back(r[i + 1].pos - end_of(r[i]));
    std::vector<pos_t> sorted = gaps;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(close - 1), sorted.end());
    const pos_t limit = sorted[close - 1];  // gaps below it close; of those equal, as many as needed
    size_t below = 0;
    for (pos_t g : gaps) below += g < limit ? 1 : 0;
    size_t equal_left = close - below;
    std::vector<ByteRange> out;
    out.reserve(target + 1);
    out.push_back(r[0]);
    for (size_t i = 1; i < r.size(); ++i) {
        const pos_t g = gaps[i - 1];
        bool merge = g < limit;
        if (!merge && g == limit && equal_left > 0) {
            merge = true;
            --equal_left;
        }
        if (merge)
            out.back().len = end_of(r[i]) - out.back().pos;
        else
            out.push_back(r[i]);
    }
    r = std::move(out);
}

// Joins ranges that touch or overlap in a sorted list (by first byte).
void coalesce(std::vector<ByteRange>& r) {
    size_t w = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        if (r[i].len <= 0) continue;
        if (w > 0 && r[i].pos <= end_of(r[w - 1])) {
            r[w - 1].len = std::max(end_of(r[w - 1]), end_of(r[i])) - r[w - 1].pos;
        } else {
            r[w++] = r[i];
        }
    }
    r.resize(w);
}

} // namespace

RangeSet::RangeSet(size_t most_ranges, RangeMerge policy) : most(most_ranges), merge(policy) {}

// Past `most` ranges the policy merges them.
void RangeSet::limit() {
    if (r.size() <= most) return;
    if (merge == RangeMerge::SPAN) {
        const pos_t first = r.front().pos, end = end_of(r.back());
        r.assign(1, ByteRange{first, end - first});
        spanned = true;
        return;
    }
    close_gaps(r, most);
}

void RangeSet::clear() {
    r.clear();
    spanned = false;
}

size_t RangeSet::first_ending_after(pos_t pos) const {
    // The first range whose end lies past pos (ends grow with the ranges).
    return static_cast<size_t>(
        std::partition_point(r.begin(), r.end(), [pos](const ByteRange& b) { return end_of(b) <= pos; }) -
        r.begin());
}

bool RangeSet::has(pos_t pos) const {
    const size_t i = first_ending_after(pos);
    return i < r.size() && r[i].pos <= pos;
}

bool RangeSet::operator==(const RangeSet& o) const {
    if (r.size() != o.r.size()) return false;
    for (size_t i = 0; i < r.size(); ++i)
        if (r[i].pos != o.r[i].pos || r[i].len != o.r[i].len) return false;
    return true;
}

// The new range takes in every range it overlaps or touches.
void RangeSet::add(pos_t pos, pos_t len) {
    if (len <= 0 || pos < 0) return;
    pos_t lo = pos, hi = pos + len;
    // Writes in ascending order (the matches of a global substitution, the
    // pieces of a long operation) start in the last range or after it: that
    // range grows, or the new one goes at the end, with no search.
    if (!r.empty() && lo >= r.back().pos) {
        if (lo <= end_of(r.back()))
            r.back().len = std::max(end_of(r.back()), hi) - r.back().pos;
        else
            r.push_back(ByteRange{lo, len});
        limit();
        return;
    }
    // The first range that ends at lo or later may touch the new one.
    size_t i = static_cast<size_t>(
        std::partition_point(r.begin(), r.end(), [lo](const ByteRange& b) { return end_of(b) < lo; }) - r.begin());
    size_t j = i;
    while (j < r.size() && r[j].pos <= hi) {
        lo = std::min(lo, r[j].pos);
        hi = std::max(hi, end_of(r[j]));
        ++j;
    }
    const auto first = r.begin() + static_cast<std::ptrdiff_t>(i);
    if (j > i) {
        *first = ByteRange{lo, hi - lo};
        r.erase(first + 1, r.begin() + static_cast<std::ptrdiff_t>(j));
    } else {
        r.insert(first, ByteRange{lo, hi - lo});
    }
    limit();
}

// Many ranges at once (the matches of a global substitution): sorted,
// merged with the set in one pass.
void RangeSet::add_many(std::vector<ByteRange> v) {
    v.erase(std::remove_if(v.begin(), v.end(), [](const ByteRange& b) { return b.len <= 0 || b.pos < 0; }), v.end());
    if (v.empty()) return;
    const auto by_pos = [](const ByteRange& a, const ByteRange& b) { return a.pos < b.pos; };
    if (!std::is_sorted(v.begin(), v.end(), by_pos)) std::sort(v.begin(), v.end(), by_pos);
    std::vector<ByteRange> out;
    out.reserve(r.size() + v.size());
    std::merge(r.begin(), r.end(), v.begin(), v.end(), std::back_inserter(out), by_pos);
    coalesce(out);
    r = std::move(out);
    limit();
}

// The bytes at and after pos move up by len; a range that pos splits grows
// by len (its bytes on both sides stay changed, the new ones are changed).
void RangeSet::insert(pos_t pos, pos_t len) {
    if (len <= 0) return;
    for (ByteRange& b : r) {
        if (b.pos >= pos)
            b.pos += len;
        else if (end_of(b) > pos)
            b.len += len;
    }
    add(pos, len);
}

// The bytes of [pos, pos + len) go; those after them move down by len.
void RangeSet::remove(pos_t pos, pos_t len) {
    if (len <= 0) return;
    const pos_t cut = pos + len;
    const auto moved = [pos, cut, len](pos_t at) { return at < pos ? at : at < cut ? pos : at - len; };
    std::vector<ByteRange> out;
    out.reserve(r.size());
    for (const ByteRange& b : r) {
        const pos_t lo = moved(b.pos), hi = moved(end_of(b));
        if (hi > lo) out.push_back(ByteRange{lo, hi - lo});
    }
    coalesce(out);  // the ranges on both sides of the gap may touch now
    r = std::move(out);
}

// A cut at the end takes the ranges past the new size; a growth at the end
// makes the new bytes changed.
void RangeSet::resize(pos_t from, pos_t to) {
    if (to > from) {
        add(from, to - from);
        return;
    }
    while (!r.empty() && r.back().pos >= to) r.pop_back();
    if (!r.empty() && end_of(r.back()) > to) r.back().len = to - r.back().pos;
}

} // namespace mox
