// The diary file: the exact format, tolerant loading with its backup copy,
// and saves that are atomic and report their failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "atomic_file.h"
#include "changes.h"
#include "diary.h"
#include "diary_turn.h"
#include "work_dir.h"

namespace {

// The file's layout: a line with the entry count, then three lines for each entry (day month year,
// the name, the description), each ended by a line break. Loading it and saving it again must give
// these exact bytes back.
const char* const kWorkedExample =
    "2\n"
    "3 4 2008\n"
    "Dentist\n"
    "Bring the insurance card\n"
    "25 12 2008\n"
    "Christmas\n"
    "Dinner at seven\n";

// One entry as expectDiary checks it: day, month and year, then the name and the description.
struct Expected {
    int d, m, y;
    std::string name, desc;
};

// Entries are kept from index 1, so want[0] is compared with entries[1]. The count is asserted
// first, so a wrong count ends this helper before it reads past the entries held.
void expectDiary(const organiser& o, const std::vector<Expected>& want) {
    ASSERT_EQ(o.eNum, int(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        const entry& e = o.entries[i + 1];
        EXPECT_EQ(e.date.day, want[i].d) << "entry " << i + 1;
        EXPECT_EQ(e.date.month, want[i].m) << "entry " << i + 1;
        EXPECT_EQ(e.date.year, want[i].y) << "entry " << i + 1;
        EXPECT_EQ(e.name, want[i].name) << "entry " << i + 1;
        EXPECT_EQ(e.desc, want[i].desc) << "entry " << i + 1;
    }
}

// Fails the test, naming the path, when settleFile reports false for it. It is called after a file
// is written elsewhere and before the diary looks at that file again.
void settle(const char* path) { ASSERT_TRUE(settleFile(path)) << path; }

// Loads "data.txt" into a fresh diary and returns what was printed.
std::string load(organiser& o) {
    testing::internal::CaptureStdout();
    o.Load();
    // Flushed before the capture ends, so text still in stdout's buffer is part of what is
    // returned.
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Each loaded entry prints its name followed by " - not working". A file that is read whole leaves
// no data.txt.bak.
TEST(DiaryFile, WorkedExampleLoadsAndSavesByteForByte) {
    WorkDir dir;
    writeBytes("data.txt", kWorkedExample);
    organiser o;
    EXPECT_EQ(load(o), "Dentist - not working\nChristmas - not working\n");
    expectDiary(o, {{3, 4, 2008, "Dentist", "Bring the insurance card"},
                    {25, 12, 2008, "Christmas", "Dinner at seven"}});
    EXPECT_FALSE(fileExists("data.txt.bak"));

    // data.txt is emptied first, so the bytes compared afterwards can only have come from this
    // save.
    writeBytes("data.txt", "");
    ASSERT_TRUE(o.Save());
    EXPECT_EQ(readFile("data.txt"), kWorkedExample);
}

TEST(DiaryFile, EmptyDiaryIsTheSingleLineZero) {
    WorkDir dir;
    organiser o;
    ASSERT_TRUE(o.Save());
    // Even with no entries, the count line is written.
    EXPECT_EQ(readFile("data.txt"), "0\n");
}

TEST(DiaryFile, LongestTextsAndAnyDateSurviveARoundTrip) {
    WorkDir dir;
    // These are the longest texts the fields hold: mx - 1 and mx2 - 1 characters, plus the
    // terminator.
    const std::string name(mx - 1, 'n'), desc(mx2 - 1, 'd');
    // Zeroed, because std::string::copy writes no terminator.
    char nameField[mx] = {}, descField[mx2] = {};
    name.copy(nameField, name.size());
    desc.copy(descField, desc.size());
    const char emptyName[mx] = {}, emptyDesc[mx2] = {};
    organiser o;
    entry e;
    // -2147483647 - 1 is the smallest 32-bit int, written this way because 2147483648 does not fit
    // in int. Month 0, month 13 and a negative year show that any integers are kept and none are
    // checked as dates.
    e.set(myDate{-2147483647 - 1, 0, 2147483647}, nameField, descField);
    testing::internal::CaptureStdout();
    o.add(e);
    e.set(myDate{0, 13, -44}, emptyName, emptyDesc);
    o.add(e);
    // Discards what add printed, so it does not mix with later output.
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(o.Save());

    organiser back;
    load(back);
    expectDiary(back, {{-2147483647 - 1, 0, 2147483647, name, desc}, {0, 13, -44, "", ""}});
    EXPECT_FALSE(fileExists("data.txt.bak"));
}

// A carriage return or line feed inside a text would end its line early. The save therefore writes
// each as a blank, so a, CR, b, LF, c becomes "a b c".
TEST(DiaryFile, LineBreaksInsideTextsAreSavedAsBlanks) {
    WorkDir dir;
    char name[mx] = "two\nlines";
    char desc[mx2] = "a\rb\nc";
    entry e;
    e.set(myDate{1, 2, 3}, name, desc);
    organiser o;
    testing::internal::CaptureStdout();
    o.add(e);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(o.Save());
    EXPECT_EQ(readFile("data.txt"), "1\n1 2 3\ntwo lines\na b c\n");
}

// A missing data.txt is not an error: nothing is printed, and loading creates neither the diary
// file nor a backup.
TEST(DiaryFile, MissingFileGivesAnEmptyDiarySilently) {
    WorkDir dir;
    organiser o;
    EXPECT_EQ(load(o), "");
    EXPECT_EQ(o.eNum, 0);
    EXPECT_FALSE(fileExists("data.txt"));
    EXPECT_FALSE(fileExists("data.txt.bak"));
}

struct LoadCase {
    const char* what;
    std::string content;
    // The diary expected after the load, in file order.
    std::vector<Expected> diary;
    bool backup;  // the file could not be taken whole
};

// Builds a file whose count line says `count` but which holds only `present` entries, each dated
// i/1/2000, named e<i>, with an empty description. For example, manyEntries(3, 2) is "3\n1 1
// 2000\ne1\n\n2 1 2000\ne2\n\n".
std::string manyEntries(int count, int present) {
    std::string s = std::to_string(count) + "\n";
    for (int i = 1; i <= present; ++i) s += std::to_string(i) + " 1 2000\ne" + std::to_string(i) + "\n\n";
    return s;
}

// The first n entries that manyEntries writes, as a load should give them back.
std::vector<Expected> firstEntries(int n) {
    std::vector<Expected> v;
    for (int i = 1; i <= n; ++i) v.push_back({i, 1, 2000, "e" + std::to_string(i), ""});
    return v;
}

TEST(DiaryFile, LoadNeverInventsDropsOrScramblesEntries) {
    const std::vector<Expected> two = {{3, 4, 2008, "Dentist", "Bring the insurance card"},
                                       {25, 12, 2008, "Christmas", "Dinner at seven"}};
    // In rows where the count and the entries disagree, or a text is too long, the load still
    // takes every entry it can and sets backup, because the file was not taken whole. It keeps at
    // most 99 entries, cuts a name to 19 characters and a description to 99.
    const std::vector<LoadCase> cases = {
        {"blank lines before date lines", "2\n\n\n3 4 2008\nDentist\nBring the insurance card\n\n"
                                          "25 12 2008\nChristmas\nDinner at seven\n", two, false},
        {"last description without line end",
         "2\n3 4 2008\nDentist\nBring the insurance card\n25 12 2008\nChristmas\nDinner at seven",
         two, false},
        {"empty file", "", {}, false},
        {"count of zero", "0\n", {}, false},
        {"count larger than the entries held", "3\n3 4 2008\nDentist\nBring the insurance card\n"
                                               "25 12 2008\nChristmas\nDinner at seven\n", two, true},
        {"exactly a full diary", manyEntries(99, 99), firstEntries(99), false},
        {"count above the capacity", manyEntries(150, 120), firstEntries(99), true},
        {"negative count", "-2\n3 4 2008\nDentist\nBring\n", {}, true},
        {"first token not a number", "hello\n", {}, true},
        {"name of twenty characters or more",
         "2\n1 1 2000\nabcdefghijklmnopqrstuvwxyz\ndesc one\n2 1 2000\nsecond\ndesc two\n",
         {{1, 1, 2000, "abcdefghijklmnopqrs", "desc one"}, {2, 1, 2000, "second", "desc two"}}, true},
        {"description of a hundred characters or more",
         "2\n1 1 2000\nfirst\n" + std::string(130, 'x') + "\n2 1 2000\nsecond\ndesc two\n",
         {{1, 1, 2000, "first", std::string(99, 'x')}, {2, 1, 2000, "second", "desc two"}}, true},
        {"blank after the year", "1\n3 4 2008 \nDentist\nBring\n", {{3, 4, 2008, "Dentist", "Bring"}},
         true},
        {"line ends of another system", "1\r\n3 4 2008\r\nDentist\r\nBring\r\n",
         {{3, 4, 2008, "Dentist", "Bring"}}, true},
        {"carriage return inside a text, as the next save writes it", "1\n3 4 2008\nDen\rtist\nBr\ring\r",
         {{3, 4, 2008, "Den tist", "Br ing"}}, true},
        {"date line without three integers",
         "3\n3 4 2008\nDentist\nBring\n25 x 2008\nChristmas\nDinner\n1 1 2001\nlast\nlast\n",
         {{3, 4, 2008, "Dentist", "Bring"}}, true},
        {"date outside 32 bits", "1\n3 4 99999999999\nDentist\nBring\n", {}, true},
        {"text after the last counted entry", "1\n3 4 2008\nDentist\nBring\n25 12 2008\nChristmas\n",
         {{3, 4, 2008, "Dentist", "Bring"}}, true},
    };
    // Each row runs in a fresh working directory, so no backup or other file from one row reaches
    // the next.
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir dir;
        writeBytes("data.txt", c.content);
        organiser o;
        std::string out = load(o);
        expectDiary(o, c.diary);
        EXPECT_EQ(fileExists("data.txt.bak"), c.backup);
        if (c.backup) {
            // The backup is byte for byte the file as it was found.
            EXPECT_EQ(readFile("data.txt.bak"), c.content);
            EXPECT_NE(out.find("data.txt could not be read whole: kept a copy in data.txt.bak\n"),
                      std::string::npos);
        }
        EXPECT_EQ(readFile("data.txt"), c.content);  // loading never writes the diary
    }
}

// The count of 3 promises one entry more than the file holds. The two entries found are printed
// first, then the backup notice.
TEST(DiaryFile, ShortFilePrintsOneLinePerEntryLoaded) {
    WorkDir dir;
    writeBytes("data.txt", "3\n3 4 2008\nDentist\nBring\n25 12 2008\nChristmas\nDinner\n");
    organiser o;
    std::string out = load(o);
    EXPECT_EQ(out, "Dentist - not working\nChristmas - not working\n"
                   "data.txt could not be read whole: kept a copy in data.txt.bak\n");
}

// Every file in the working directory whose name starts with `prefix`.
// The writers' turn file, which every save makes, is not among them.
std::vector<std::string> filesStarting(const std::string& prefix) {
    std::vector<std::string> names;
    // The turn file's name is the diary file's name with turnSuffix after it.
    const std::string turnFile = std::string(diaryFile) + turnSuffix;
    for (const auto& e : std::filesystem::directory_iterator(".")) {
        const std::string name = e.path().filename().string();
        // rfind(prefix, 0) == 0 tests that the name starts with prefix.
        if (name.rfind(prefix, 0) == 0 && name != turnFile) names.push_back(name);
    }
    // Sorted, since directory order is unspecified and the results are compared as vectors.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DiaryFile, SaveInterruptedBeforeTheRenameLeavesTheOldDiary) {
    WorkDir dir;
    writeBytes("data.txt", kWorkedExample);
    organiser o;
    load(o);
    o.removeEntry(1);
    // EXPECT_EXIT runs the save in a child process, and the hook ends that child with _exit(0)
    // just before the rename. This leaves the folder as a crash at that point would, while this
    // process's diary is untouched.
    EXPECT_EXIT(
        {
            beforeRenameHook = [](const std::string&) { _exit(0); };
            o.Save();
        },
        testing::ExitedWithCode(0), "");
    // The cut-off save never reached data.txt.
    EXPECT_EQ(readFile("data.txt"), kWorkedExample);
    const std::vector<std::string> left = filesStarting("data.txt.tmp");
    ASSERT_EQ(left.size(), 1u) << "the cut-off save left no temporary file";
    const std::string leftover = readFile(left[0]);

    // The temporary file had already been written before the cut.
    EXPECT_NE(leftover, "");

    // The next save lands whole, and in its turn (no writer of ours is
    // saving then) the cut-off save's temporary file goes.
    ASSERT_TRUE(o.Save());
    EXPECT_EQ(readFile("data.txt"), "1\n25 12 2008\nChristmas\nDinner at seven\n");
    EXPECT_EQ(filesStarting("data.txt.tmp"), std::vector<std::string>{});
}

TEST(DiaryFile, FailedSaveSaysWhyAndKeepsTheOldFile) {
    WorkDir dir;
    writeBytes("data.txt", kWorkedExample);
    organiser o;
    load(o);
    o.removeEntry(2);
    // Every write fails as it would on a full disk, with errno set to ENOSPC.
    writeHook = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    testing::internal::CaptureStdout();
    EXPECT_FALSE(o.Save());
    // Reset at once, so no later save in this process hits the failing hook.
    writeHook = nullptr;
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot save data.txt: No space left on device\n");
    // saveFailure keeps the error's text: the same words that were printed after "Cannot save
    // data.txt: ".
    EXPECT_STREQ(o.saveFailure, "No space left on device");
    EXPECT_EQ(readFile("data.txt"), kWorkedExample);
    EXPECT_EQ(filesStarting("data.txt."), std::vector<std::string>{});  // no temporary file left
    // The removal stays in memory, so the next save can still write it.
    EXPECT_EQ(o.eNum, 1);

    // The next save writes everything, and clears the failure.
    ASSERT_TRUE(o.Save());
    EXPECT_STREQ(o.saveFailure, "");
    EXPECT_EQ(readFile("data.txt"), "1\n3 4 2008\nDentist\nBring the insurance card\n");
}

TEST(DiaryFile, SaveKeepsTheFilePermissions) {
    WorkDir dir;
    writeBytes("data.txt", "0\n");
    // A save must leave data.txt with the mode it had, which is 0600 here.
    ASSERT_EQ(chmod("data.txt", 0600), 0);
    organiser o;
    ASSERT_TRUE(o.Save());
    struct stat st;
    ASSERT_EQ(stat("data.txt", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// What reached the disk, in order: "write", "sync file", "sync folder"
// (with whether data.txt held the new diary by then) and "rename".
std::vector<std::string> steps;
// kWorkedExample after its first entry, Dentist, has been removed.
const std::string kAfterRemoval = "1\n25 12 2008\nChristmas\nDinner at seven\n";

TEST(DiaryFile, ASaveIsWrittenFlushedRenamedAndItsFolderFlushedInThatOrder) {
    WorkDir dir;
    writeBytes("data.txt", kWorkedExample);
    organiser o;
    load(o);
    o.removeEntry(1);
    steps.clear();
    // Records each write, then really performs it.
    writeHook = [](int fd, const void* buf, size_t n) -> ssize_t {
        steps.push_back("write");
        return write(fd, buf, n);
    };
    // fstat tells a folder's flush from a file's. At the folder's flush, reading data.txt shows
    // whether the rename had already happened.
    syncHook = [](int fd) -> int {
        struct stat st;
        fstat(fd, &st);
        steps.push_back(S_ISDIR(st.st_mode) ? "sync folder, " + std::string(readFile("data.txt") == kAfterRemoval ? "renamed" : "not renamed")
                                            : "sync file");
        return fsync(fd);
    };
    beforeRenameHook = [](const std::string&) { steps.push_back("rename"); };
    const bool saved = o.Save();
    // The hooks are cleared before the assertion; if the assertion failed first, they would stay
    // set for later tests.
    writeHook = nullptr;
    syncHook = nullptr;
    beforeRenameHook = nullptr;
    ASSERT_TRUE(saved);
    // The file is flushed before the rename and the folder after it, so what reaches the disk is
    // either the old diary or the whole new one.
    EXPECT_EQ(steps, (std::vector<std::string>{"write", "sync file", "rename", "sync folder, renamed"}));
    EXPECT_EQ(readFile("data.txt"), kAfterRemoval);
}

// After its own save the diary knows the file it wrote: the next saves
// find nothing changed on disk and keep no copy.
TEST(DiaryFile, ASaveRemembersWhatItWrote) {
    WorkDir dir;
    writeBytes("data.txt", kWorkedExample);
    organiser o;
    load(o);
    testing::internal::CaptureStdout();
    o.removeEntry(1);
    ASSERT_TRUE(o.Save());
    o.removeEntry(1);
    ASSERT_TRUE(o.Save());
    const std::string said = testing::internal::GetCapturedStdout();
    // Neither save printed a merge notice: the second found on disk exactly what the first had
    // written.
    EXPECT_EQ(said, "");
    EXPECT_EQ(filesStarting("data.txt."), std::vector<std::string>{});
    EXPECT_EQ(readFile("data.txt"), "0\n");
}

// --- Another writer changed data.txt since it was read ----------------------

const std::string kParty = "31 12 2007\nParty\nat Ann's\n";
// The entries of kWorkedExample, used to build the versions other writers would leave.
const std::string kDentist = "3 4 2008\nDentist\nBring the insurance card\n";
const std::string kChristmas = "25 12 2008\nChristmas\nDinner at seven\n";
const std::string kNew = "1 1 2030\nnew\n\n";  // what each row adds here

// n entries "f1" ... dated from 1/1/2001, a year apart.
std::string fillerLines(int from, int to) {
    // One entry per i, dated 1/1/(2000 + i), with an empty description. For example,
    // fillerLines(1, 2) is "1 1 2001\nf1\n\n1 1 2002\nf2\n\n".
    std::string s;
    for (int i = from; i <= to; ++i) s += "1 1 " + std::to_string(2000 + i) + "\nf" + std::to_string(i) + "\n\n";
    return s;
}

struct MergeCase {
    const char* what;
    std::string before;    // data.txt when loaded
    const char* here;      // "add" (kNew) or "remove1"
    std::string theirs;    // written over data.txt before the save ("" leaves it alone, "-" deletes it)
    std::string after;     // data.txt after the save
    std::string said;      // a line the save prints ("" for none at all)
    std::string kept;      // the dated copy's bytes; "" for no copy
};

TEST(DiaryFile, ASaveMergesWhatChangedOnDiskAndKeepsACopyOnlyOfWhatItCannotTake) {
    const std::string two = "2\n" + kDentist + kChristmas;
    // A theirs of "\x01" stands for an emptied file, since "" means leave the file alone. In the
    // last row, new is dated 1/1/2030, the same as f30, and lands after it. The file's extra f99
    // would make 100 entries, over the 99 held, so f99 stays only in the dated copy.
    const std::vector<MergeCase> cases = {
        {"an entry added elsewhere", two, "add", "3\n" + kParty + kDentist + kChristmas,
         "4\n" + kParty + kDentist + kChristmas + kNew, "data.txt was changed elsewhere: merged, 1 entry added\n", ""},
        {"an entry removed elsewhere stays removed", two, "add", "1\n" + kChristmas, "2\n" + kChristmas + kNew,
         "data.txt was changed elsewhere: merged, 1 entry removed; what it removed is kept in removed.txt\n", ""},
        {"an entry edited elsewhere", two, "remove1", "2\n3 4 2008\nDentist\nno card\n" + kChristmas,
         "2\n3 4 2008\nDentist\nno card\n" + kChristmas, "data.txt was changed elsewhere: merged, 1 entry added\n", ""},
        {"the same entry added on both sides", two, "add", "3\n" + kDentist + kChristmas + kNew,
         "3\n" + kDentist + kChristmas + kNew, "", ""},
        {"touched: the same bytes, a new time", two, "add", two, "3\n" + kDentist + kChristmas + kNew, "", ""},
        {"emptied by a writer caught in the middle", two, "add", "\x01", "3\n" + kDentist + kChristmas + kNew, "",
         ""},
        {"deleted", two, "add", "-", "3\n" + kDentist + kChristmas + kNew, "", ""},
        {"no file when loaded, one written meanwhile", "", "add", "1\n" + kParty, "2\n" + kParty + kNew,
         "data.txt was changed elsewhere: merged, 1 entry added\n", ""},
        {"not whole: its entries added, nothing removed, a copy kept", two, "add", "3\n" + kParty + kDentist,
         "4\n" + kParty + kDentist + kChristmas + kNew,
         "data.txt was changed elsewhere and could not be read whole: kept that version in data.txt.",
         "3\n" + kParty + kDentist},
        {"more than fit: the rest stays in the copy", "98\n" + fillerLines(1, 98), "add",
         "99\n" + fillerLines(1, 99), "99\n" + fillerLines(1, 30) + kNew + fillerLines(31, 98),
         "data.txt was changed elsewhere: nothing merged; 1 entry of it did not fit (at most 99 entries) and stay in "
         "data.txt.",
         "99\n" + fillerLines(1, 99)},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir dir;
        if (!c.before.empty()) writeBytes("data.txt", c.before);
        organiser o;
        load(o);
        testing::internal::CaptureStdout();
        if (std::string(c.here) == "add") {
            char name[mx] = "new", desc[mx2] = "";
            entry e;
            e.set(myDate{1, 1, 2030}, name, desc);
            o.add(e);
            // Puts the added entry in date order, as the after strings expect.
            o.bubbleSort();
        } else {
            o.removeEntry(1);
        }
        if (c.theirs == "-")
            unlink("data.txt");
        else if (c.theirs == "\x01")
            writeBytes("data.txt", "");
        else
            writeBytes("data.txt", c.theirs);
        // A deleted file has nothing to settle.
        if (c.theirs != "-") settle("data.txt");
        const bool saved = o.Save();
        std::fflush(stdout);
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(saved);
        EXPECT_EQ(readFile("data.txt"), c.after);
        std::string shown = said;
        const size_t added = shown.find("inserted at: ");
        // What add printed starts with "inserted at: ". That line, up to and including its line
        // break, is dropped so that only the save's words are compared.
        if (added != std::string::npos) shown.erase(added, shown.find('\n', added) + 1 - added);
        if (c.said.empty()) {
            EXPECT_EQ(shown, "");
        } else {
            // The expected words need only begin the output, because some lines go on to give a
            // copy's dated name.
            EXPECT_EQ(shown.rfind(c.said, 0), 0u) << shown;
        }
        const std::vector<std::string> copies = filesStarting("data.txt.");
        if (c.kept.empty()) {
            EXPECT_EQ(copies, std::vector<std::string>{});
        } else {
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_EQ(readFile(copies[0]), c.kept);
            EXPECT_NE(said.find(copies[0]), std::string::npos) << "the line names the copy";
            // The copy's name is also kept in news.where.
            EXPECT_NE(std::string(o.news.where).find(copies[0]), std::string::npos) << o.news.where;
        }

        // Saved again, the merged diary is what the file holds: nothing more to merge.
        testing::internal::CaptureStdout();
        // A second save finds the file as the first left it: nothing printed, no change and no new
        // copy.
        EXPECT_TRUE(o.Save());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(readFile("data.txt"), c.after);
        EXPECT_EQ(filesStarting("data.txt.").size(), copies.size());
    }
}

// A reload takes a change made elsewhere in without writing anything, unless
// this diary then holds what the file lacks: a change a failed save left, or
// the entries of a file that was not whole (whose copy is kept).
TEST(DiaryFile, AReloadShowsAChangeMadeElsewhereAndWritesOnlyWhatTheFileLacks) {
    const std::string two = "2\n" + kDentist + kChristmas;
    // One reload row: whether a failed save left a change unsaved, what another writer puts in
    // data.txt, and what the reload should print and leave behind.
    const struct {
        const char* what;
        bool unsaved;
        std::string theirs, said;
        newsKind news;
        std::vector<Expected> diary;
        std::string after;  // data.txt after the reload
        bool copy;          // a dated copy of theirs is kept
    } cases[] = {
        {"nothing unsaved here", false, "2\n" + kParty + kChristmas,
         "data.txt was changed elsewhere: merged, 1 entry added and 1 removed; what it removed is kept in removed.txt\n",
         newsKind::merged,
         {{31, 12, 2007, "Party", "at Ann's"}, {25, 12, 2008, "Christmas", "Dinner at seven"}},
         "2\n" + kParty + kChristmas, false},
        {"an unsaved change here", true, "2\n" + kParty + kChristmas,
         "data.txt was changed elsewhere: merged, 1 entry added and 1 removed; what it removed is kept in removed.txt\n",
         newsKind::merged,
         {{31, 12, 2007, "Party", "at Ann's"}, {25, 12, 2008, "Christmas", "Dinner at seven"}, {1, 1, 2030, "new", ""}},
         "3\n" + kParty + kChristmas + kNew, false},
        {"a new file that is not whole", false, "3\n" + kParty,
         "data.txt was changed elsewhere and could not be read whole: kept that version in data.txt.",
         newsKind::changedCopy,
         {{31, 12, 2007, "Party", "at Ann's"}, {3, 4, 2008, "Dentist", "Bring the insurance card"},
          {25, 12, 2008, "Christmas", "Dinner at seven"}},
         "3\n" + kParty + kDentist + kChristmas, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir dir;
        writeBytes("data.txt", two);
        organiser o;
        load(o);
        testing::internal::CaptureStdout();
        if (c.unsaved) {
            char name[mx] = "new", desc[mx2] = "";
            entry e;
            e.set(myDate{1, 1, 2030}, name, desc);
            o.add(e);
            // The save fails, so the added entry stays unsaved while data.txt still holds two
            // entries.
            writeHook = [](int, const void*, size_t) -> ssize_t {
                errno = ENOSPC;
                return -1;
            };
            EXPECT_FALSE(o.Save());
            writeHook = nullptr;
        }
        // A reload with the file as it was loaded reports no change.
        EXPECT_FALSE(o.reload()) << "nothing changed on disk yet";
        writeBytes("data.txt", c.theirs);
        settle("data.txt");
        EXPECT_TRUE(o.reload());
        std::fflush(stdout);
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(int(o.news.kind), int(c.news));
        expectDiary(o, c.diary);
        // Only the row with an unsaved entry and the row whose file was not read whole expect
        // data.txt to be rewritten; the first row keeps the other writer's bytes.
        EXPECT_EQ(readFile("data.txt"), c.after);
        const std::vector<std::string> copies = filesStarting("data.txt.");
        ASSERT_EQ(copies.size(), c.copy ? 1u : 0u);
        if (c.copy) {
            EXPECT_EQ(readFile(copies[0]), c.theirs);
        }
        // After every row, the diary holds nothing that the file lacks.
        EXPECT_FALSE(o.unsaved);
    }
}

// A version read only in part is kept as a copy but never taken as what both
// sides last agreed on: a removal made elsewhere afterwards still removes,
// even when the save after the torn read failed and nothing was rewritten.
TEST(DiaryFile, AVersionNotReadWholeNeverBecomesWhatBothSidesHad) {
    WorkDir dir;
    writeBytes("data.txt", "2\n" + kDentist + kChristmas);
    organiser o;
    load(o);
    testing::internal::CaptureStdout();
    // The copy of the torn version lacks Christmas and is written; the save,
    // which holds it, fails.
    writeHook = [](int fd, const void* buf, size_t n) -> ssize_t {
        // Only writes holding "Christmas" fail. The copy of the torn version, which holds Dentist
        // alone, is written, while the save of the full diary fails.
        if (std::string(static_cast<const char*>(buf), n).find("Christmas") != std::string::npos) {
            errno = ENOSPC;
            return -1;
        }
        return write(fd, buf, n);
    };
    writeBytes("data.txt", "3\n" + kDentist);  // a writer caught after its first entry
    settle("data.txt");                         // and never finished
    o.reload();
    writeHook = nullptr;
    EXPECT_EQ(filesStarting("data.txt.").size(), 1u) << "the torn version is kept";
    // The failed save leaves the diary's change unwritten.
    EXPECT_TRUE(o.unsaved);

    writeBytes("data.txt", "1\n" + kDentist);  // the writer finished: Christmas removed there
    o.reload();
    std::fflush(stdout);
    const std::string said = testing::internal::GetCapturedStdout();
    expectDiary(o, {{3, 4, 2008, "Dentist", "Bring the insurance card"}});
    // The removal of Christmas made elsewhere is taken, because the torn version was never
    // recorded as what both sides had.
    EXPECT_EQ(readFile("data.txt"), "1\n" + kDentist) << said;
    EXPECT_FALSE(o.unsaved);
}

// Two writers on one diary (two windows where no lock could be had, the
// window and the command line): whatever order they save in, neither's
// entry is hidden, and a removal by either stays removed.
TEST(DiaryFile, TwoWritersInAnyOrderHideNothing) {
    const std::string two = "2\n" + kDentist + kChristmas;
    const std::string xa = "1 1 2030\nxa\n\n", yb = "2 1 2030\nyb\n\n";
    const struct {
        const char* steps;  // "a+NAME" adds NAME dated 1/1/2030 (xa) or 2/1/2030 (yb), "a-NAME" removes it, "a?" reloads
        std::string after;
    } cases[] = {
        {"a+xa b+yb", "4\n" + kDentist + kChristmas + xa + yb},
        {"b+yb a+xa", "4\n" + kDentist + kChristmas + xa + yb},
        {"a-Dentist b+yb", "2\n" + kChristmas + yb},
        {"b+yb a-Dentist", "2\n" + kChristmas + yb},
        {"a-Dentist b-Dentist", "1\n" + kChristmas},
        {"a-Dentist b-Christmas a+xa", "1\n" + xa},
        {"a+xa b? b-xa a+yb", "3\n" + kDentist + kChristmas + yb},
    };
    // Each row is a list of steps, and each step is saved at once. In "a+xa b? b-xa a+yb", a saves
    // xa, then b reloads and removes it, then a adds yb. The file keeps b's removal even though a
    // still held xa.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        WorkDir dir;
        writeBytes("data.txt", two);
        organiser a, b;
        load(a);
        load(b);
        testing::internal::CaptureStdout();
        // Steps are split at blanks. step[0] names the writer, step[1] the action, and the rest
        // names the entry.
        std::istringstream steps(c.steps);
        for (std::string step; steps >> step;) {
            organiser& o = step[0] == 'a' ? a : b;
            const std::string name = step.substr(2);
            if (step[1] == '?') {
                o.reload();
            } else if (step[1] == '+') {
                char n[mx] = {}, d[mx2] = {};
                std::snprintf(n, sizeof n, "%s", name.c_str());
                entry e;
                // xa is dated 1/1/2030 and yb 2/1/2030, so the two sort in that order.
                e.set(myDate{name == "xa" ? 1 : 2, 1, 2030}, n, d);
                addChange(o, e);
                EXPECT_TRUE(o.Save()) << step;
            } else {
                // Through the door, as every writer of ours removes: recorded.
                for (int32_t i = 1; i <= o.eNum; ++i)
                    if (name == o.entries[i].name) removeChange(o, i, nullptr);
                EXPECT_TRUE(o.Save()) << step;
            }
        }
        // Both writers reload at the end, so each diary should show the file's last state.
        a.reload();
        b.reload();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(readFile("data.txt"), c.after);
        EXPECT_EQ(filesStarting("data.txt."), std::vector<std::string>{});
        for (const organiser* o : {&a, &b}) {
            // Each diary is written out in the file's format, count line first, to compare with
            // the bytes on disk.
            std::ostringstream shown;
            shown << o->eNum << '\n';
            for (int32_t i = 1; i <= o->eNum; ++i) o->entries[i].Save(shown);
            EXPECT_EQ(shown.str(), c.after) << (o == &a ? "a" : "b") << " shows another diary";
        }
    }
}

}  // namespace
