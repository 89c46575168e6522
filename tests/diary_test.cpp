// The diary in memory: adding, removing, sorting, capacity and bad numbers.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "diary.h"
#include "work_dir.h"

namespace {

// Copies name and desc into zeroed buffers of the full field sizes mx and mx2, so set always gets
// an array of the size it expects; snprintf cuts a longer text short and still ends it with a
// terminator.
entry makeEntry(int d, int m, int y, const char* name, const char* desc = "") {
    char nm[mx] = {};
    char ds[mx2] = {};
    std::snprintf(nm, sizeof nm, "%s", name);
    std::snprintf(ds, sizeof ds, "%s", desc);
    entry e;
    e.set(myDate{d, m, y}, nm, ds);
    return e;
}

// Entries are numbered from 1, so this reads slots 1 to eNum and leaves out slot 0, which holds
// the default entry.
std::vector<std::string> names(const organiser& o) {
    std::vector<std::string> out;
    for (int i = 1; i <= o.eNum; ++i) out.push_back(o.entries[i].name);
    return out;
}

// Flushes stdout before taking the captured text so that lines printf still holds in its buffer
// are included; it must follow a CaptureStdout, which ends there.
std::string captured() {
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(Organiser, NewDiaryIsEmptyWithDefaultSlots) {
    organiser o;
    EXPECT_EQ(o.eNum, 0);
    EXPECT_EQ(o.selEntry, 0);
    // Runs to diaryCapacity inclusive, so slot 0 is checked too: every slot, used or not, starts
    // as 1/1/1999 with an empty name and description.
    for (int i = 0; i <= diaryCapacity; ++i) {
        EXPECT_EQ(o.entries[i].date.day, 1);
        EXPECT_EQ(o.entries[i].date.month, 1);
        EXPECT_EQ(o.entries[i].date.year, 1999);
        EXPECT_STREQ(o.entries[i].name, "");
        EXPECT_STREQ(o.entries[i].desc, "");
    }
}

TEST(Organiser, AddAppendsAndReportsTheNewCount) {
    organiser o;
    testing::internal::CaptureStdout();
    o.add(makeEntry(3, 4, 2008, "Dentist"));
    o.add(makeEntry(1, 1, 2009, "New year"));
    // add prints the slot it filled, counted from 1.
    EXPECT_EQ(captured(), "inserted at: 1\ninserted at: 2\n");
    EXPECT_EQ(o.retENum(), 2);
    EXPECT_EQ(names(o), (std::vector<std::string>{"Dentist", "New year"}));
}

struct Dated {
    myDate date;
    const char* name;
};

struct SortCase {
    const char* what;
    std::vector<Dated> added;            // in the order they are added
    std::vector<std::string> expected;   // names, first to last
};

// Calendar order: year, then month, then day, each as a whole number; equal
// dates keep the order they came in. Each row is sorted twice: once after
// every addition, as the keyboard does, and once after adding them all, as
// start-up does with a file written in any order.
TEST(Organiser, SortsInCalendarOrder) {
    // The extreme values check that the comparison stays correct at the ends of int. A single key
    // built from the three fields, such as year * 10000 + month * 100 + day, would overflow there
    // and put the dates out of order.
    const int lo = INT_MIN, hi = INT_MAX;
    const std::vector<SortCase> cases = {
        {"adding 25/12/2008, 1/1/2009, 3/4/2008",
         {{{25, 12, 2008}, "Christmas"}, {{1, 1, 2009}, "New year"}, {{3, 4, 2008}, "Dentist"}},
         {"Dentist", "Christmas", "New year"}},
        {"2010 after 2008 and 2009",
         {{{1, 1, 2010}, "2010"}, {{14, 7, 2009}, "2009"}, {{3, 4, 2008}, "2008"}},
         {"2008", "2009", "2010"}},
        {"2/1/2008 before 1/1/2009", {{{1, 1, 2009}, "B"}, {{2, 1, 2008}, "A"}}, {"A", "B"}},
        {"31/12/2008 before 1/1/2009", {{{1, 1, 2009}, "B"}, {{31, 12, 2008}, "A"}}, {"A", "B"}},
        {"the month before the day: 31/1 before 1/3",
         {{{1, 3, 2009}, "March"}, {{31, 1, 2009}, "January"}}, {"January", "March"}},
        {"the day last: 2/5 before 10/5", {{{10, 5, 2009}, "10th"}, {{2, 5, 2009}, "2nd"}}, {"2nd", "10th"}},
        {"the years -2147483648 and 2147483647 at the ends, negative years first",
         {{{1, 1, hi}, "max"}, {{1, 1, 0}, "zero"}, {{31, 12, lo}, "min"}, {{1, 1, -1}, "minus one"},
          {{1, 1, 2008}, "2008"}},
         {"min", "minus one", "zero", "2008", "max"}},
        {"whole 32-bit months and days",
         {{{hi, 1, 2008}, "d max"}, {{1, hi, 2008}, "m max"}, {{1, lo, 2008}, "m min"}, {{lo, 1, 2008}, "d min"},
          {{hi, hi, 2007}, "2007"}},
         {"2007", "m min", "d min", "d max", "m max"}},
        {"equal dates keep their order",
         {{{5, 5, 2005}, "first"}, {{1, 1, 2001}, "early"}, {{5, 5, 2005}, "second"}, {{9, 9, 2009}, "late"},
          {{5, 5, 2005}, "third"}},
         {"early", "first", "second", "third", "late"}},
        {"equal dates keep their order, the other way",
         {{{5, 5, 2005}, "third"}, {{5, 5, 2005}, "second"}, {{1, 1, 2001}, "early"}, {{5, 5, 2005}, "first"}},
         {"early", "third", "second", "first"}},
        {"already in order", {{{1, 1, 2001}, "a"}, {{1, 1, 2002}, "b"}, {{2, 1, 2002}, "c"}}, {"a", "b", "c"}},
    };
    for (const SortCase& c : cases) {
        // Each row runs twice: sorted after every addition (true), and sorted only once at the end
        // (false).
        for (bool eachTime : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (eachTime ? ", sorted after each addition" : ", sorted once"));
            organiser o;
            testing::internal::CaptureStdout();
            for (const Dated& d : c.added) {
                o.add(makeEntry(d.date.day, d.date.month, d.date.year, d.name));
                if (eachTime) o.bubbleSort();
            }
            // Also runs when eachTime is true, so an already sorted diary is sorted once more and
            // must come out the same.
            o.bubbleSort();
            // Ends the capture and drops the "inserted at" lines that add printed.
            captured();
            EXPECT_EQ(names(o), c.expected);
            // A diary that was in order moves nothing, not even through slot 0.
            std::vector<std::string> asAdded;
            for (const Dated& d : c.added) asAdded.push_back(d.name);
            // Only rows added in their final order make this check: a sort that moves nothing must
            // not write into slot 0.
            if (asAdded == c.expected) {
                EXPECT_STREQ(o.entries[0].name, "");
            }
        }
    }
}

// A file written in any older order needs no change: loaded and sorted, it
// is in date order, and the next save writes it so.
TEST(Organiser, AFileInTheOldOrderIsSavedInDateOrder) {
    WorkDir dir;
    // The order of the former key, month * 100 + day + year.
    writeBytes("data.txt", "3\n1 1 2009\nNew year\n\n3 4 2008\nDentist\n\n25 12 2008\nChristmas\n\n");
    organiser o;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(o.Load());
    o.bubbleSort();
    ASSERT_TRUE(o.Save());
    captured();
    EXPECT_EQ(names(o), (std::vector<std::string>{"Dentist", "Christmas", "New year"}));
    // The file holds the count, then for each entry a "day month year" line, a name line and a
    // description line, which is empty here.
    EXPECT_EQ(readFile("data.txt"), "3\n3 4 2008\nDentist\n\n25 12 2008\nChristmas\n\n1 1 2009\nNew year\n\n");
}

TEST(Organiser, SortOfNoneOrOneEntryLeavesSlotZeroAlone) {
    organiser o;
    // Sorting an empty diary, and then a diary of one entry, must leave slot 0 at its default.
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
    // Removing moves the later entries up and lowers eNum but leaves the old last slot as it was,
    // so getEntry(3) still returns "three" from outside the used range.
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
    // 0, 3 and 99 are numbers inside the array but outside the two used entries, so removing them
    // must change nothing, just like the negative numbers and those beyond the array.
    for (int n : {INT_MIN, -1, 0, 3, 99, 100, INT_MAX}) {
        o.removeEntry(n);
        EXPECT_EQ(names(o), (std::vector<std::string>{"one", "two"})) << "removeEntry(" << n << ")";
    }
    // Only numbers outside the array are tried here. For those, getEntry returns a default entry;
    // a number inside the array returns whatever its slot holds.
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
    // i % 28 + 1 keeps every day between 1 and 28: i = 27 gives 28, and i = 28 gives 1.
    for (int i = 1; i <= diaryCapacity; ++i) o.add(makeEntry(i % 28 + 1, 1, 2000, "e"));
    std::string out = captured();
    EXPECT_NE(out.find("inserted at: 99\n"), std::string::npos);
    EXPECT_EQ(o.eNum, 99);

    // A copy of slot 99, compared byte for byte below, shows that the refused add wrote nothing
    // into it.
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
    // The buffers have no terminator anywhere, so set must copy at most mx - 1 and mx2 - 1
    // characters and end each field itself.
    std::memset(name, 'n', sizeof name);
    std::memset(desc, 'd', sizeof desc);
    entry e;
    // 31/2/-5 is not a real date; set stores it exactly as given.
    e.set(myDate{31, 2, -5}, name, desc);
    EXPECT_EQ(std::strlen(e.name), size_t(mx - 1));
    EXPECT_EQ(std::strlen(e.desc), size_t(mx2 - 1));
    // No date is validated.
    EXPECT_EQ(e.date.day, 31);
    EXPECT_EQ(e.date.month, 2);
    EXPECT_EQ(e.date.year, -5);
}

}  // namespace
