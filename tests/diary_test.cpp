// The diary in memory: adding, removing, sorting, capacity and bad numbers.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "diary.h"

namespace {

entry makeEntry(int d, int m, int y, const char* name, const char* desc = "") {
    char nm[mx] = {};
    char ds[mx2] = {};
    std::snprintf(nm, sizeof nm, "%s", name);
    std::snprintf(ds, sizeof ds, "%s", desc);
    entry e;
    e.set(myDate{d, m, y}, nm, ds);
    return e;
}

std::vector<std::string> names(const organiser& o) {
    std::vector<std::string> out;
    for (int i = 1; i <= o.eNum; ++i) out.push_back(o.entries[i].name);
    return out;
}

std::string captured() {
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(Organiser, NewDiaryIsEmptyWithDefaultSlots) {
    organiser o;
    EXPECT_EQ(o.eNum, 0);
    EXPECT_EQ(o.selEntry, 0);
    for (int i = 0; i <= diaryCapacity; ++i) {
        EXPECT_EQ(o.entries[i].date.day, 1);
        EXPECT_EQ(o.entries[i].date.month, 1);
        EXPECT_EQ(o.entries[i].date.year, 1999);
        EXPECT_STREQ(o.entries[i].name, "");
        EXPECT_STREQ(o.entries[i].desc, "");
    }
    EXPECT_EQ(o.entries[1].retTotal(), 2100);
}

TEST(Organiser, AddAppendsAndReportsTheNewCount) {
    organiser o;
    testing::internal::CaptureStdout();
    o.add(makeEntry(3, 4, 2008, "Dentist"));
    o.add(makeEntry(1, 1, 2009, "New year"));
    EXPECT_EQ(captured(), "inserted at: 1\ninserted at: 2\n");
    EXPECT_EQ(o.retENum(), 2);
    EXPECT_EQ(names(o), (std::vector<std::string>{"Dentist", "New year"}));
}

TEST(Organiser, SortsByMonthTimesHundredPlusDayPlusYear) {
    organiser o;
    testing::internal::CaptureStdout();
    o.add(makeEntry(25, 12, 2008, "Christmas"));
    o.bubbleSort();
    o.add(makeEntry(1, 1, 2009, "New year"));
    o.bubbleSort();
    o.add(makeEntry(3, 4, 2008, "Dentist"));
    o.bubbleSort();
    // 1/3 before 31/1 would betray a key of month * 10 + day or day * 100 + month.
    o.add(makeEntry(1, 3, 2009, "March"));
    o.bubbleSort();
    o.add(makeEntry(31, 1, 2009, "January"));
    o.bubbleSort();
    captured();
    // Keys 2110, 2140, 2310, 2411 and 3233: not calendar order.
    EXPECT_EQ(names(o), (std::vector<std::string>{"New year", "January", "March", "Dentist", "Christmas"}));
}

TEST(Organiser, SortKeepsEqualKeysInTheirOrder) {
    // 2/1/2008 and 1/1/2009 share the key 2110.
    for (bool secondFirst : {false, true}) {
        organiser o;
        o = organiser();
        entry a = makeEntry(2, 1, 2008, "A");
        entry b = makeEntry(1, 1, 2009, "B");
        testing::internal::CaptureStdout();
        o.add(makeEntry(9, 9, 2009, "Z"));
        o.add(secondFirst ? b : a);
        o.add(secondFirst ? a : b);
        o.bubbleSort();
        captured();
        EXPECT_EQ(names(o), secondFirst ? (std::vector<std::string>{"B", "A", "Z"})
                                        : (std::vector<std::string>{"A", "B", "Z"}));
    }
}

TEST(Organiser, SortOfNoneOrOneEntryLeavesSlotZeroAlone) {
    organiser o;
    o.bubbleSort();
    testing::internal::CaptureStdout();
    o.add(makeEntry(5, 5, 2005, "Only"));
    captured();
    o.bubbleSort();
    EXPECT_EQ(o.entries[0].date.year, 1999);
    EXPECT_STREQ(o.entries[0].name, "");
    EXPECT_STREQ(o.entries[1].name, "Only");
}

TEST(Organiser, RemoveMovesLaterEntriesUpAndLeavesTheOldLastSlot) {
    organiser o;
    testing::internal::CaptureStdout();
    o.add(makeEntry(1, 1, 2001, "one"));
    o.add(makeEntry(1, 1, 2002, "two"));
    o.add(makeEntry(1, 1, 2003, "three"));
    captured();
    o.removeEntry(1);
    EXPECT_EQ(names(o), (std::vector<std::string>{"two", "three"}));
    EXPECT_STREQ(o.getEntry(3).name, "three");
    o.removeEntry(2);
    EXPECT_EQ(names(o), (std::vector<std::string>{"two"}));
}

TEST(Organiser, NumbersOutsideTheDiaryChangeNothing) {
    organiser o;
    testing::internal::CaptureStdout();
    o.add(makeEntry(1, 1, 2001, "one"));
    o.add(makeEntry(1, 1, 2002, "two"));
    captured();
    for (int n : {INT_MIN, -1, 0, 3, 99, 100, INT_MAX}) {
        o.removeEntry(n);
        EXPECT_EQ(names(o), (std::vector<std::string>{"one", "two"})) << "removeEntry(" << n << ")";
    }
    for (int n : {INT_MIN, -1, 100, INT_MAX}) {
        entry e = o.getEntry(n);
        EXPECT_EQ(e.date.year, 1999) << "getEntry(" << n << ")";
        EXPECT_STREQ(e.name, "");
        EXPECT_STREQ(e.desc, "");
    }
}

TEST(Organiser, FullDiaryRefusesTheHundredthEntry) {
    organiser o;
    testing::internal::CaptureStdout();
    for (int i = 1; i <= diaryCapacity; ++i) o.add(makeEntry(i % 28 + 1, 1, 2000, "e"));
    std::string out = captured();
    EXPECT_NE(out.find("inserted at: 99\n"), std::string::npos);
    EXPECT_EQ(o.eNum, 99);

    entry last = o.entries[99];
    testing::internal::CaptureStdout();
    o.add(makeEntry(31, 12, 3000, "one too many"));
    EXPECT_EQ(captured(), "diary full (99 entries): entry not added\n");
    EXPECT_EQ(o.eNum, 99);
    EXPECT_EQ(std::memcmp(&o.entries[99], &last, sizeof last), 0);
}

TEST(Entry, SetAlwaysLeavesATerminatedField) {
    char name[mx];
    char desc[mx2];
    std::memset(name, 'n', sizeof name);
    std::memset(desc, 'd', sizeof desc);
    entry e;
    e.set(myDate{31, 2, -5}, name, desc);
    EXPECT_EQ(std::strlen(e.name), size_t(mx - 1));
    EXPECT_EQ(std::strlen(e.desc), size_t(mx2 - 1));
    EXPECT_EQ(e.retTotal(), 200 + 31 - 5);  // no date is validated
}

TEST(Entry, KeyWrapsLikeThirtyTwoBitArithmetic) {
    entry e = makeEntry(INT_MAX, INT_MAX, INT_MAX, "big");
    uint32_t expected = uint32_t(INT_MAX) * 100u + uint32_t(INT_MAX) + uint32_t(INT_MAX);
    EXPECT_EQ(e.retTotal(), int32_t(expected));
}

}  // namespace
