// merge.cpp: the three-way merge of two versions of one diary.
#include "merge.h"

#include <algorithm>
#include <cstring>

std::vector<entry> entriesOf(const organiser& o) { return std::vector<entry>(o.entries + 1, o.entries + 1 + o.eNum); }

std::vector<entry> baseOf(const organiser& o) { return std::vector<entry>(o.base, o.base + o.baseNum); }

void putBase(organiser& o, const std::vector<entry>& list) {
    // Takes at most diaryCapacity entries of `list` and silently drops the rest; baseNum becomes
    // that clamped count.
    const int32_t n = int32_t(std::min(list.size(), size_t(diaryCapacity)));
    for (int32_t i = 0; i < n; ++i) o.base[i] = list[size_t(i)];
    o.baseNum = n;
}

// Multiset difference: each entry of `b` removes only the first equal copy still in `left`, so
// a={x,x,y}, b={x,z} gives {x,y}.
std::vector<entry> without(const std::vector<entry>& a, const std::vector<entry>& b) {
    std::vector<entry> left = a;
    for (const entry& e : b) {
        auto it = std::find_if(left.begin(), left.end(), [&](const entry& x) { return sameEntry(x, e); });
        if (it != left.end()) left.erase(it);
    }
    return left;
}

void putEntries(organiser& o, const std::vector<entry>& list) {
    const int32_t n = int32_t(std::min(list.size(), size_t(diaryCapacity)));
    // Fills from index 1, as entriesOf reads them, leaving index 0 untouched.
    for (int32_t i = 0; i < n; ++i) o.entries[i + 1] = list[size_t(i)];
    o.eNum = n;
}

namespace {

int32_t countOf(const std::vector<entry>& list, const entry& e) {
    int32_t n = 0;
    for (const entry& x : list) n += sameEntry(x, e) ? 1 : 0;
    return n;
}

// How many copies of one distinct entry the merge keeps.
int32_t mergedCount(int32_t b, int32_t o, int32_t t, bool theirsWhole) {
    // Example: b=2, o=3, t=1 with theirs not whole raises t to 2, so ours' addition wins and 3 are
    // kept; with theirs whole, o+t-b gives 2.
    if (!theirsWhole) t = std::max(t, b);  // nothing missing from theirs counts as removed
    const int32_t ourChange = o - b, theirChange = t - b;
    if (ourChange >= 0 && theirChange >= 0) return b + std::max(ourChange, theirChange);
    if (ourChange <= 0 && theirChange <= 0) return b + std::min(ourChange, theirChange);
    return std::max(0, o + t - b);
}

}  // namespace

bool sameDiaries(const std::vector<entry>& a, const std::vector<entry>& b) {
    // Equal sizes plus equal counts for every entry of `a` leave no room for anything in `b` that
    // `a` lacks.
    if (a.size() != b.size()) return false;
    for (const entry& e : a)
        if (countOf(a, e) != countOf(b, e)) return false;
    return true;
}

mergeOutcome mergeDiaries(const std::vector<entry>& base, const std::vector<entry>& ours,
                          const std::vector<entry>& theirs, bool theirsWhole, std::vector<entry>* result) {
    // Each distinct entry once, with the number of copies the merge keeps.
    std::vector<entry> distinct;
    std::vector<int32_t> keep, placed;
    // Collects from all three lists so indexOf, whose loop has no bound, always finds entries of
    // ours and theirs.
    for (const std::vector<entry>* list : {&base, &ours, &theirs}) {
        for (const entry& e : *list) {
            if (std::any_of(distinct.begin(), distinct.end(), [&](const entry& d) { return sameEntry(d, e); }))
                continue;
            distinct.push_back(e);
            keep.push_back(mergedCount(countOf(base, e), countOf(ours, e), countOf(theirs, e), theirsWhole));
            placed.push_back(0);
        }
    }
    auto indexOf = [&](const entry& e) {
        size_t i = 0;
        while (!sameEntry(distinct[i], e)) ++i;
        return i;
    };

    mergeOutcome out;
    // Starts as theirsWhole; only an addition that does not fit clears it below.
    out.clean = theirsWhole;
    result->clear();
    for (const entry& e : ours) {
        const size_t i = indexOf(e);
        // Ours' earliest copies fill the kept count first; any later copy counts as removed.
        if (placed[i] < keep[i]) {
            result->push_back(e);
            ++placed[i];
        } else {
            ++out.removed;
        }
    }
    for (const entry& e : theirs) {
        const size_t i = indexOf(e);
        if (placed[i] >= keep[i]) continue;
        // Counted before the capacity check, so an addition left out is not tried again by a later
        // equal copy.
        ++placed[i];
        if (int32_t(result->size()) >= diaryCapacity) {
            ++out.leftOut;
            out.clean = false;
            continue;
        }
        result->push_back(e);
        ++out.added;
    }
    return out;
}
