// The sync tools' conflict copies of the diary: which names are theirs, and
// copies of each pattern merged once, moved into merged/, never again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "conflict_copies.h"
#include "work_dir.h"

namespace fs = std::filesystem;

namespace {

// isConflictCopyName accepts a name only when it starts from the diary's own stem and keeps its
// extension. Digit counts must be exact, the Syncthing-style suffix must be upper-case letters or
// digits, the "'s" form needs an owner name, and the "conflicted copy" form needs a six-digit
// time. Anything appended after the extension rules a name out.
TEST(ConflictCopies, TheirNamesAndNoOthers) {
    const struct {
        const char* diary;
        const char* name;
        bool copy;
    } rows[] = {
        {"data.txt", "data.sync-conflict-20261215-101010-ABCDEFG.txt", true},
        {"data.txt", "data (Ann's conflicted copy 2026-12-15).txt", true},
        {"data.txt", "data (Ann Lee's conflicted copy 2026-12-15).txt", true},
        {"data.txt", "data (conflicted copy 2026-12-15 101010).txt", true},
        {"data.txt", "data (conflict_on_2026-12-15).txt", true},
        {"data.txt", "data (conflict #12_on_2026-12-15).txt", true},
        {"data.txt", "data (conflict #_on_2026-12-15).txt", false},
        {"data.txt", "data (conflict #1x_on_2026-12-15).txt", false},
        {"data.txt", "data (conflict_on_2026-12).txt", false},
        {"diary.txt", "diary.sync-conflict-20261215-101010-A1B2C3D.txt", true},
        {"diary", "diary.sync-conflict-20261215-101010-ABCDEFG", true},
        {"data.txt", "data.txt", false},
        {"data.txt", "data.txt.bak", false},
        {"data.txt", "data.txt.20261215-101010.bak", false},
        {"data.txt", "data.sync-conflict-20261215-101010-abcdefg.txt", false},  // lower case
        {"data.txt", "data.sync-conflict-2026121-101010-ABCDEFG.txt", false},   // a digit short
        {"data.txt", "data.sync-conflict-20261215-101010-ABCDEFG.txt.tmp", false},
        {"data.txt", "other.sync-conflict-20261215-101010-ABCDEFG.txt", false},
        {"data.txt", "data ('s conflicted copy 2026-12-15).txt", false},          // no name
        {"data.txt", "data (Ann's conflicted copy 2026-12).txt", false},
        {"data.txt", "data (conflicted copy 2026-12-15).txt", false},
        {"data.txt", "data (conflicted copy 2026-12-15 1010).txt", false},
        {"diary.txt", "data.sync-conflict-20261215-101010-ABCDEFG.txt", false},  // another diary's
    };
    // Each failure names both the diary and the candidate name.
    for (const auto& r : rows) EXPECT_EQ(isConflictCopyName(r.diary, r.name), r.copy) << r.diary << " / " << r.name;
}

// Each entry is a "day month year" line, a title and a note, each ending in a newline. A diary
// file is a count line followed by its entries, and kGym's note is empty.
const std::string kDentist = "3 4 2008\nDentist\nBring the insurance card\n";
const std::string kChristmas = "25 12 2008\nChristmas\nDinner at seven\n";
const std::string kParty = "31 12 2007\nParty\nat Ann's\n";
const std::string kTrip = "1 5 2009\nTrip\nto the sea\n";
const std::string kGym = "2 2 2009\nGym\n\n";
const std::string kHuge = "14 2 2009\nValentine\n\n";

// There is one name per naming style. kBigOne is a second Nextcloud-style name that will hold an
// oversized copy. kLinked and kFifo are valid copy names planted as a symbolic link and a FIFO.
const char* const kSyncthing = "data.sync-conflict-20261215-101010-ABCDEFG.txt";
const char* const kDropbox = "data (Ann's conflicted copy 2026-12-15).txt";
const char* const kNextcloud = "data (conflicted copy 2026-12-15 101010).txt";
const char* const kBigOne = "data (conflicted copy 2026-12-16 101010).txt";
const char* const kLinked = "data.sync-conflict-20261216-101010-LINKED0.txt";
const char* const kFifo = "data.sync-conflict-20261216-101010-FIFO000.txt";

// Every thing in the folder (merged/ included), by relative path: the bytes
// of a file, "link" or "other".
std::vector<std::string> folder() {
    // Paths are collected relative to ".", and directories are listed only through what they
    // contain.
    std::vector<std::string> all;
    // By default the recursive iterator does not follow symbolic links, so kLinked is reported
    // once as a link and its target is not read through it.
    for (auto it = fs::recursive_directory_iterator("."); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().lexically_relative(".").string();
        if (it->is_symlink())
            all.push_back(rel + ": link");
        else if (it->is_regular_file())
            all.push_back(rel + (it->file_size() > 4096 ? ": large" : ": " + readFile(rel)));
        else if (!it->is_directory())
            all.push_back(rel + ": other");
    }
    // Sorting makes the listing independent of the order the iterator visits entries.
    std::sort(all.begin(), all.end());
    return all;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// A start: the diary loaded, then its copies merged.
copiesOutcome start(organiser& o, std::string* said) {
    // Standard output is captured around Load and the merge, so the merge's reports can be
    // searched afterwards.
    testing::internal::CaptureStdout();
    o.Load();
    const copiesOutcome c = mergeConflictCopies(o);
    // Flushing pushes output still buffered in stdio into the capture before it ends.
    std::fflush(stdout);
    *said = testing::internal::GetCapturedStdout();
    return c;
}

TEST(ConflictCopies, EachPatternIsMergedOnceAndMovedAndPlantedFilesAreLeftAlone) {
    WorkDir dir;
    // The diary starts with two entries, Dentist and Christmas.
    const std::string diary = "2\n" + kDentist + kChristmas;
    writeBytes("data.txt", diary);
    writeBytes(kSyncthing, "2\n" + kParty + kDentist);                  // one entry new
    writeBytes(kDropbox, "1\n" + kTrip);                                 // one entry new
    writeBytes(kNextcloud, "3\n" + kGym + kChristmas);                   // not whole: its entry still comes
    // 3 << 20 is 3,145,728 padding bytes.
    writeBytes(kBigOne, "1\n" + kHuge + std::string(3 << 20, 'x'));     // over the read limit
    writeBytes("elsewhere.txt", "1\n1 1 2001\nlinked\n\n");
    // The link points at a file holding a valid one-entry diary. If that entry ("linked") were
    // merged, it would show in data.txt.
    ASSERT_EQ(symlink("elsewhere.txt", kLinked), 0);
    ASSERT_EQ(mkfifo(kFifo, 0644), 0);

    organiser first;
    std::string said;
    const copiesOutcome c = start(first, &said);
    // Four copies count: the three regular ones and the oversized one, while the link and the FIFO
    // do not. Four entries are new (Party, Trip, Gym, Valentine), because Dentist and Christmas
    // are already in the diary.
    EXPECT_EQ(c.copies, 4);
    EXPECT_EQ(c.added, 4);
    EXPECT_EQ(c.moved, 4);
    EXPECT_TRUE(c.saved);
    EXPECT_EQ(int(first.news.kind), int(newsKind::copiesMerged));
    EXPECT_EQ(first.news.added, 4);
    EXPECT_EQ(first.news.count, 4);
    // The merged diary is ordered by date: 31/12/2007, 3/4/2008, 25/12/2008, 2/2/2009, 14/2/2009,
    // 1/5/2009, which gives a count of 6.
    const std::string merged = "6\n" + kParty + kDentist + kChristmas + kGym + kHuge + kTrip;
    // Every merged copy sits in merged/ with its bytes unchanged. The link, the FIFO and the
    // link's target are untouched, and nothing else appears.
    EXPECT_EQ(folder(), sorted({
                            std::string(kFifo) + ": other",
                            std::string(kLinked) + ": link",
                            "data.txt: " + merged,
                            "elsewhere.txt: 1\n1 1 2001\nlinked\n\n",
                            "merged/" + std::string(kDropbox) + ": 1\n" + kTrip,
                            "merged/" + std::string(kBigOne) + ": large",
                            "merged/" + std::string(kNextcloud) + ": 3\n" + kGym + kChristmas,
                            "merged/" + std::string(kSyncthing) + ": 2\n" + kParty + kDentist,
                        }));
    // Each phrase only has to occur somewhere in the captured output.
    for (const char* line : {"data.txt: 1 entry merged from the sync conflict copy " /* each copy */,
                             "is kept in merged/", "it is a symbolic link: it is left as it is",
                             "it is not a regular file: it is left as it is"})
        EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
    // merged/ must have mode 0700, with group and others given no access.
    struct stat st;
    ASSERT_EQ(stat("merged", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the merged copies are as private as the diary";

    // A removal made afterwards sticks: the next start merges nothing.
    testing::internal::CaptureStdout();
    // Entry 1 here is Party, the earliest by date, as afterRemoval shows.
    first.removeEntry(1);
    ASSERT_TRUE(first.Save());
    // The output of the removal and save is discarded.
    testing::internal::GetCapturedStdout();
    const std::string afterRemoval = "5\n" + kDentist + kChristmas + kGym + kHuge + kTrip;
    ASSERT_EQ(readFile("data.txt"), afterRemoval);

    // A copy arriving under a name merged/ already holds goes beside it.
    writeBytes(kSyncthing, "1\n" + kParty);
    // A fresh start sees the new top-level copy and adds Party back. The copy is moved to merged/
    // under its name plus ".1", and the earlier copy stays unchanged.
    organiser second;
    const copiesOutcome again = start(second, &said);
    EXPECT_EQ(again.added, 1);
    EXPECT_EQ(readFile("data.txt"), "6\n" + kParty + kDentist + kChristmas + kGym + kHuge + kTrip);
    EXPECT_EQ(readFile("merged/" + std::string(kSyncthing) + ".1"), "1\n" + kParty);
    EXPECT_EQ(readFile("merged/" + std::string(kSyncthing)), "2\n" + kParty + kDentist);

    organiser third;
    // A third start finds no copies left at the top level. Its output must not name the link or
    // the FIFO again, and the diary stays as the second start left it.
    const copiesOutcome none = start(third, &said);
    EXPECT_EQ(none.copies, 0);
    EXPECT_EQ(none.added, 0);
    EXPECT_EQ(int(third.news.kind), int(newsKind::none));
    EXPECT_EQ(said.find("left as it is"), std::string::npos) << "the planted files were named once: " << said;
    EXPECT_EQ(readFile("data.txt"), "6\n" + kParty + kDentist + kChristmas + kGym + kHuge + kTrip);
}

// A sync tool settling a conflict puts the other side's version in place and
// this side's version in a copy, in either order; whichever comes first,
// both sides' entries end up in data.txt.
TEST(ConflictCopies, TheLosingVersionsEntriesSurviveWhicheverArrivesFirst) {
    // ours and winner share Dentist and Christmas but differ in Gym and Trip. The union, ordered
    // by date, is Dentist, Christmas, Gym, Trip, with a count of 4.
    const std::string ours = "3\n" + kDentist + kChristmas + kGym;     // saved here
    const std::string winner = "3\n" + kDentist + kChristmas + kTrip;  // the other side's
    // Each order runs in its own fresh folder, and SCOPED_TRACE names which order failed.
    for (bool copyFirst : {true, false}) {
        SCOPED_TRACE(copyFirst ? "the copy first" : "the winner first");
        WorkDir dir;
        writeBytes("data.txt", ours);
        organiser o;
        std::string said;
        start(o, &said);
        testing::internal::CaptureStdout();
        // Copy first: the copy brings nothing new against ours but is still moved. Then winner
        // replaces data.txt and reload runs. The expectation below requires Gym to survive that
        // reload.
        if (copyFirst) {
            writeBytes(kDropbox, ours);
            mergeConflictCopies(o);
            writeBytes("data.txt", winner);
            o.reload();
        } else {
            // Winner first: data.txt is replaced and reloaded, then the copy of ours arrives and
            // must bring Gym back in.
            writeBytes("data.txt", winner);
            o.reload();
            writeBytes(kDropbox, ours);
            mergeConflictCopies(o);
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(readFile("data.txt"), "4\n" + kDentist + kChristmas + kGym + kTrip);
        EXPECT_EQ(readFile("merged/" + std::string(kDropbox)), ours);
    }
}

// When the merged diary cannot be saved, the copies stay where they are, to
// be merged again; what does not fit in 99 entries stays in the moved copy.
TEST(ConflictCopies, AFailedSaveMovesNothingAndAFullDiaryKeepsTheRestInTheCopy) {
    {
        WorkDir dir;
        writeBytes("data.txt", "1\n" + kDentist);
        // A read-only diary makes the merged save fail, so nothing may be moved.
        ASSERT_EQ(chmod("data.txt", 0444), 0);
        writeBytes(kDropbox, "1\n" + kTrip);
        organiser o;
        std::string said;
        const copiesOutcome c = start(o, &said);
        EXPECT_FALSE(c.saved);
        EXPECT_EQ(c.moved, 0);
        // The copy stays at the top level to be merged again later, and merged/ is not even
        // created.
        EXPECT_TRUE(fileExists(kDropbox));
        EXPECT_FALSE(fileExists("merged"));
    }
    {
        WorkDir dir;
        // 98 entries plus a 3-entry copy against the 99-entry limit means one entry fits and two
        // are left out.
        std::string full = "98\n", copy = "3\n";
        // The filler entries fall on 1 January of the years 2001 to 2098, titled f1 to f98 with
        // empty notes, so none of them matches another or the copy's entries.
        for (int i = 1; i <= 98; ++i) full += "1 1 " + std::to_string(2000 + i) + "\nf" + std::to_string(i) + "\n\n";
        copy += kParty + kTrip + kGym;
        writeBytes("data.txt", full);
        writeBytes(kNextcloud, copy);
        organiser o;
        std::string said;
        const copiesOutcome c = start(o, &said);
        EXPECT_EQ(c.added, 1);
        EXPECT_EQ(c.leftOut, 2);
        // The diary stops at 99 entries.
        EXPECT_EQ(o.eNum, 99);
        // The moved copy keeps all three entries, so the two left out can still be found in
        // merged/, which the news names.
        EXPECT_EQ(readFile("merged/" + std::string(kNextcloud)), copy);
        EXPECT_EQ(int(o.news.kind), int(newsKind::copiesFull));
        EXPECT_EQ(o.news.count, 2);
        EXPECT_STREQ(o.news.where, "merged/");
    }
}

}  // namespace
