// merge.h: the three-way merge of two versions of one diary.
//
// `base` is the diary as this program last read or wrote its file, `ours`
// the diary in this window now, `theirs` the one found in the file since
// (written by another window, another machine through a sync tool, an
// editor, or a conflict copy). The merge is this window's diary with their
// additions added and their removals removed. Entries are compared whole
// (date, name and description, each text up to its NUL), and repeated
// entries count as a multiset: for each distinct entry with b copies in the
// base, o in ours and t in theirs,
//   - one side unchanged: the other side's count;
//   - both sides added: the larger count (the same entry added on both sides
//     is one entry);
//   - both sides removed: the smaller count;
//   - one added, the other removed: o + t - b.
// An entry edited elsewhere is one removed and one added.
//
// A `theirs` that was not read whole (cut, malformed, cut off at the size
// limit, or not read at all) gives only additions: what is missing from it
// is not taken as removed. The result never holds more than diaryCapacity
// entries; additions that do not fit are counted, not kept.
//
// Pure: no file, no output, no global state.
#pragma once

#include <cstdint>
#include <vector>

#include "diary.h"

// Whether two lists hold the same entries, each as often, in any order.
bool sameDiaries(const std::vector<entry>& a, const std::vector<entry>& b);

// What a merge did.
struct mergeOutcome {
    int32_t added = 0;    // entries of theirs added to ours
    int32_t removed = 0;  // entries of ours removed, as theirs removed them
    int32_t leftOut = 0;  // additions that did not fit in diaryCapacity
    // The result is the whole merge: theirs was read whole and everything fit.
    // When false, whoever merged must keep a copy of theirs.
    bool clean = true;
};

// The diary's entries 1..eNum, and the other way: entries 1.. set from a list
// of at most diaryCapacity (the rest is not taken).
std::vector<entry> entriesOf(const organiser& o);
void putEntries(organiser& o, const std::vector<entry>& list);
// The base as a list, and the other way.
std::vector<entry> baseOf(const organiser& o);
void putBase(organiser& o, const std::vector<entry>& list);
// `a` without one copy of each entry of `b` that it holds (multisets).
std::vector<entry> without(const std::vector<entry>& a, const std::vector<entry>& b);

// Merges as the top of this file says. *result is ours without the entries
// removed (its first copies kept, in their order), then the entries added,
// in the order theirs holds them; the caller puts it in calendar order.
// `ours` and `theirs` each hold at most diaryCapacity entries.
mergeOutcome mergeDiaries(const std::vector<entry>& base, const std::vector<entry>& ours,
                          const std::vector<entry>& theirs, bool theirsWhole, std::vector<entry>* result);
