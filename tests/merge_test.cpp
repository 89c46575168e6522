// The three-way merge as a pure function: a table of base/ours/theirs
// triples with the literal result each must give.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "merge.h"

namespace {

// Copies each text into a zero-filled buffer of at most mx-1 or mx2-1 characters, so the buffer
// always ends in a NUL and longer text is cut short before entry::set sees it.
entry make(myDate d, const char* name, const char* desc) {
    char n[mx] = {}, s[mx2] = {};
    std::strncpy(n, name, mx - 1);
    std::strncpy(s, desc, mx2 - 1);
    entry e;
    e.set(d, n, s);
    return e;
}

// One letter per entry, so that a row reads as a diary.
entry letter(char c) {
    // Letters outside this switch fall through to ADD_FAILURE below, so a typo in a table row
    // fails the test instead of slipping by as an empty entry.
    switch (c) {
    case 'D': return make({3, 4, 2008}, "Dentist", "Bring the card");
    case 'E': return make({3, 4, 2008}, "Dentist", "Bring the new card");  // D edited
    case 'C': return make({25, 12, 2008}, "Christmas", "Dinner at seven");
    case 'P': return make({31, 12, 2007}, "Party", "at Ann's");
    case 'Y': return make({3, 4, 2009}, "Dentist", "Bring the card");      // D a year later
    // Two descriptions alike in their first twenty characters and not after.
    case 'L': return make({3, 4, 2008}, "Dentist", "Bring the card and the letter from Dr Smith");
    case 'M': return make({3, 4, 2008}, "Dentist", "Bring the card and the form from Dr Smith");
    // "Dentist" ends at index 7 and "Bring the card" at 14, so the memsets fill from just past
    // each terminating NUL up to, but not including, the last byte of each buffer.
    case 'X': {                                                          // D with other bytes after its NULs
        entry e = letter('D');
        std::memset(e.name + 8, 'x', mx - 9);
        std::memset(e.desc + 15, 'y', mx2 - 16);
        return e;
    }
    }
    ADD_FAILURE() << "no entry for " << c;
    return entry();
}

// Builds a diary in the order its letters are written; an empty string gives an empty diary.
std::vector<entry> diary(const std::string& letters) {
    std::vector<entry> v;
    for (char c : letters) v.push_back(letter(c));
    return v;
}

// The letters of a merged diary; '?' for an entry that is none of them.
std::string letters(const std::vector<entry>& v) {
    // Keeps the last letter that sameEntry matches, so an X entry reads back as 'D', which is why
    // X is not in the list.
    std::string s;
    for (const entry& e : v) {
        char found = '?';
        for (char c : std::string("DECPYLM"))
            if (sameEntry(e, letter(c))) found = c;
        s += found;
    }
    return s;
}

// added and removed count only what the merge takes from theirs into ours, as the rows show: an
// addition here gives 0, the same addition elsewhere gives 1.
struct Row {
    const char* what;
    const char *base, *ours, *theirs;
    // When whole is false, every row expects clean to be false and removed to be 0.
    bool whole;
    const char* result;
    int added, removed;
    bool clean;
};

TEST(Merge, TableOfThreeWayMerges) {
    const Row rows[] = {
        {"nothing changed", "DC", "DC", "DC", true, "DC", 0, 0, true},
        {"an addition here", "DC", "DCP", "DC", true, "DCP", 0, 0, true},
        {"an addition elsewhere", "DC", "DC", "DCP", true, "DCP", 1, 0, true},
        {"a removal here", "DC", "C", "DC", true, "C", 0, 0, true},
        {"a removal elsewhere", "DC", "DC", "C", true, "C", 0, 1, true},
        {"an addition on each side", "D", "DC", "DP", true, "DCP", 1, 0, true},
        {"a removal on each side", "DCP", "CP", "DP", true, "P", 0, 1, true},
        {"the same entry added on both sides is one entry", "D", "DP", "DP", true, "DP", 0, 0, true},
        {"the same entry removed on both sides", "DC", "C", "C", true, "C", 0, 0, true},
        {"an addition here, everything removed elsewhere", "D", "DP", "", true, "P", 0, 1, true},
        {"an entry edited elsewhere: one removed, one added", "DC", "DC", "EC", true, "CE", 1, 1, true},
        {"edited elsewhere, removed here: the edit stays", "DC", "C", "EC", true, "CE", 1, 0, true},
        {"edited on both sides alike", "DC", "EC", "EC", true, "EC", 0, 0, true},
        {"another date is another entry", "D", "D", "Y", true, "Y", 1, 1, true},
        {"a description edited past its twentieth character", "L", "L", "M", true, "M", 1, 1, true},
        {"bytes after the NULs do not count", "D", "D", "X", true, "D", 0, 0, true},
        {"a duplicate added here", "D", "DD", "D", true, "DD", 0, 0, true},
        {"a duplicate added elsewhere", "D", "D", "DD", true, "DD", 1, 0, true},
        {"a duplicate added on both sides", "D", "DD", "DD", true, "DD", 0, 0, true},
        {"two duplicates elsewhere, one here: the larger count", "", "D", "DDD", true, "DDD", 2, 0, true},
        {"one of two copies removed elsewhere", "DD", "DD", "D", true, "D", 0, 1, true},
        {"a copy added here, the entry removed elsewhere", "D", "DD", "", true, "D", 0, 1, true},
        {"no base (a conflict copy): only additions", "", "DC", "CP", true, "DCP", 1, 0, true},
        {"ours keeps its order, additions follow in theirs' order", "", "CD", "PEC", true, "CDPE", 2, 0, true},
        {"everything removed elsewhere", "DCP", "DCP", "", true, "", 0, 3, true},
        {"theirs not whole: additions only, a copy is needed", "DC", "DC", "P", false, "DCP", 1, 0, false},
        {"theirs unreadable: ours as it is, a copy is needed", "DC", "DP", "", false, "DP", 0, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Starts from a non-empty vector so a merge that appended to its output would show a stray
        // Y.
        std::vector<entry> result = diary("Y");  // whatever it held is replaced
        // Each diary() call builds a new vector, so the merge never sees the same storage twice.
        const mergeOutcome m = mergeDiaries(diary(r.base), diary(r.ours), diary(r.theirs), r.whole, &result);
        EXPECT_EQ(letters(result), r.result);
        EXPECT_EQ(m.added, r.added);
        EXPECT_EQ(m.removed, r.removed);
        // None of these rows comes near the 99-entry capacity, so nothing may be left out.
        EXPECT_EQ(m.leftOut, 0);
        EXPECT_EQ(m.clean, r.clean);
    }
}

TEST(Merge, SameDiariesAreTheSameMultisetInAnyOrder) {
    const struct {
        const char *a, *b;
        bool same;
    } rows[] = {
        {"", "", true}, {"DC", "CD", true}, {"DX", "DD", true}, {"DD", "D", false},
        {"DDC", "DCC", false}, {"DC", "DE", false}, {"D", "", false},
    };
    // Order does not count but copies do: "DX" equals "DD" because X is D, while "DD" and "D"
    // differ by one copy.
    for (const auto& r : rows) EXPECT_EQ(sameDiaries(diary(r.a), diary(r.b)), r.same) << r.a << " / " << r.b;
}

TEST(Merge, WithoutTakesOneCopyPerEntry) {
    const struct {
        const char *a, *b, *left;
    } rows[] = {{"DCP", "C", "DP"}, {"DDC", "D", "DC"}, {"DC", "PP", "DC"}, {"DX", "DD", ""}, {"", "D", ""}};
    // Each entry of b removes at most one copy from a: "DDC" minus "D" leaves "DC", and entries of
    // b that a lacks, as in "PP", are ignored.
    for (const auto& r : rows) EXPECT_EQ(letters(without(diary(r.a), diary(r.b))), r.left) << r.a << " - " << r.b;
}

// n distinct entries, dated 1/1/2000 onward, named "f1", "f2", ...
std::vector<entry> filler(int n) {
    std::vector<entry> v;
    // i=1 gives 2/2/2001 and i=2 gives 3/3/2002; the year alone differs for every i, so no two
    // filler entries are the same.
    for (int i = 1; i <= n; ++i) v.push_back(make({i % 28 + 1, i % 12 + 1, 2000 + i}, ("f" + std::to_string(i)).c_str(), ""));
    return v;
}

// Appends letters after the filler, so results compare position by position below.
std::vector<entry> plus(std::vector<entry> v, const std::string& more) {
    for (char c : more) v.push_back(letter(c));
    return v;
}

// The 99-entry limit is never passed: removals make room first, the
// additions that still do not fit are counted and the merge is not clean.
TEST(Merge, TheResultNeverPassesTheCapacity) {
    // "two over" traces as 97 fillers plus D is 98, theirs offers C, P and E, only C fits to make
    // 99, so leftOut is 2; with 98 fillers plus P there is no room, and both D and C are left out.
    const struct {
        const char* what;
        std::vector<entry> base, ours, theirs, result;
        int added, removed, leftOut;
        bool clean;
    } rows[] = {
        {"exactly full", filler(97), plus(filler(97), "D"), plus(filler(97), "C"), plus(filler(97), "DC"), 1, 0, 0,
         true},
        {"two over", filler(97), plus(filler(97), "D"), plus(filler(97), "CPE"), plus(filler(97), "DC"), 1, 0, 2,
         false},
        {"removals elsewhere make room", filler(99), filler(99), plus(filler(97), "DC"), plus(filler(97), "DC"), 2, 2,
         0, true},
        {"a full diary here, additions elsewhere", filler(98), plus(filler(98), "P"), plus(filler(98), "DC"),
         plus(filler(98), "P"), 0, 0, 2, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<entry> result;
        // Every row is whole, so clean here is false only when leftOut is above zero.
        const mergeOutcome m = mergeDiaries(r.base, r.ours, r.theirs, true, &result);
        // Asserted rather than expected, so the indexed loop below never reads past either vector.
        ASSERT_EQ(result.size(), r.result.size());
        for (size_t i = 0; i < result.size(); ++i) EXPECT_TRUE(sameEntry(result[i], r.result[i])) << "entry " << i;
        EXPECT_EQ(m.added, r.added);
        EXPECT_EQ(m.removed, r.removed);
        EXPECT_EQ(m.leftOut, r.leftOut);
        EXPECT_EQ(m.clean, r.clean);
    }
}

}  // namespace
