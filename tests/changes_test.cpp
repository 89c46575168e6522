// The one door: versions caught half-way, merges that would remove too much,
// removals that always leave a record, restores made once, and removed.txt
// under the diary's rules.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "atomic_file.h"
#include "changes.h"
#include "conflict_copies.h"
#include "diary.h"
#include "diary_turn.h"
#include "removed.h"
#include "work_dir.h"

namespace {

const std::string kDentist = "3 4 2008\nDentist\nBring the insurance card\n";
const std::string kChristmas = "25 12 2008\nChristmas\nDinner at seven\n";
const std::string kParty = "31 12 2007\nParty\nat Ann's\n";

entry made(int day, const char* name) {
    char n[mx] = {}, d[mx2] = {};
    std::snprintf(n, sizeof n, "%s", name);
    entry e;
    e.set(myDate{day, 1, 2030}, n, d);
    return e;
}
std::string line(int day, const char* name) { return std::to_string(day) + " 1 2030\n" + name + "\n\n"; }

// n entries "f1".."fn" on days of 2030.
std::string fillers(int n) {
    std::string s = std::to_string(n) + "\n";
    for (int i = 1; i <= n; ++i) s += std::to_string(i % 28 + 1) + " 2 2030\nf" + std::to_string(i) + "\n\n";
    return s;
}

void settle(const char* path) { ASSERT_TRUE(settleFile(path)) << path; }

std::vector<std::string> names(const organiser& o) {
    std::vector<std::string> out;
    for (int32_t i = 1; i <= o.eNum; ++i) out.push_back(o.entries[i].name);
    return out;
}

std::vector<std::string> removedNames(const std::string& path = "") {
    static removedList list;
    bool whole = true;
    if (loadRemoved(&list, &whole, path) != 0) return {"<unreadable>"};
    std::vector<std::string> out;
    for (int i = 0; i < list.count; ++i) out.push_back(list.entries[i].name);
    return out;
}

// Everything a call prints, swallowed.
template <typename F>
std::string quietly(F f) {
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// A diary folder with its rescue folder inside it.
struct Folder {
    WorkDir dir;
    std::string rescue;
    Folder() {
        setenv("XDG_DATA_HOME", (dir.path() + "/xdg").c_str(), 1);
        rescue = dir.path() + "/xdg/quorb-organiser/rescued";
    }
    ~Folder() { unsetenv("XDG_DATA_HOME"); }
};

// Each way a writer can be caught half-way: while it is fresh the version
// is not taken at all; once it stayed the same, its whole entries are
// added and a copy kept, and a cut field never becomes an entry. A last
// line without its line end is whole; an empty file is never "every entry
// removed".
TEST(Door, AVersionCaughtHalfWayIsWaitedForAndNeverTakenAsItStands) {
    const struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> afterSettling;  // the diary's names once it is taken
        bool copy;                               // a dated copy kept
    } cases[] = {
        {"count past its entries", "3\n" + kParty + kDentist, {"Party", "Dentist", "Christmas"}, true},
        {"cut in a date line", "3\n" + kParty + kDentist + "25 12", {"Party", "Dentist", "Christmas"}, true},
        {"cut before the name line", "3\n" + kParty + kDentist + "1 1 2030\n", {"Party", "Dentist", "Christmas"}, true},
        {"cut in the name line", "3\n" + kParty + kDentist + "1 1 2030\nHal", {"Party", "Dentist", "Christmas"}, true},
        {"cut in a description before the last", "3\n" + kParty + "3 4 2008\nDentist\nBring the ins",
         {"Party", "Dentist", "Christmas"}, true},
        {"an empty file", "", {"Dentist", "Christmas"}, false},
        {"only blanks", "\n \n", {"Dentist", "Christmas"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        writeBytes("data.txt", "2\n" + kDentist + kChristmas);
        organiser o;
        quietly([&] { o.Load(); });
        writeBytes("data.txt", c.bytes);
        diaryTurn turn;
        ASSERT_EQ(turn.take(0), 0);
        saveResult r = saveResult::saved;
        quietly([&] { r = saveChanges(o, saveFor::look); });
        EXPECT_EQ(int(r), int(saveResult::waiting)) << "a fresh version that does not read whole is waited for";
        EXPECT_EQ(names(o), (std::vector<std::string>{"Dentist", "Christmas"}));
        EXPECT_EQ(readFile("data.txt"), c.bytes) << "nothing written over a writer at work";
        quietly([&] { r = saveChanges(o, saveFor::look); });
        EXPECT_EQ(int(r), int(saveResult::waiting)) << "a second look at once still waits";

        settle("data.txt");
        quietly([&] { r = saveChanges(o, saveFor::look); });
        EXPECT_EQ(int(r), int(saveResult::saved));
        std::vector<std::string> want = c.afterSettling;
        std::vector<std::string> got = names(o);
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want);
        EXPECT_EQ(removedNames(), std::vector<std::string>{}) << "nothing counted as removed";
        int copies = 0;
        for (const auto& e : std::filesystem::directory_iterator("."))
            copies += e.path().filename().string().rfind("data.txt.2", 0) == 0 ? 1 : 0;
        EXPECT_EQ(copies, c.copy ? 1 : 0);
    }
}

TEST(Door, ALastLineWithoutItsLineEndIsWhole) {
    Folder f;
    writeBytes("data.txt", "2\n" + kDentist + kChristmas);
    organiser o;
    quietly([&] { o.Load(); });
    writeBytes("data.txt", "2\n" + kDentist + "25 12 2008\nChristmas\nDinner at eight");
    EXPECT_TRUE(quietly([&] { EXPECT_TRUE(o.reload()); }).find("merged") != std::string::npos);
    EXPECT_EQ(std::string(o.entries[2].desc), "Dinner at eight");
}

// A version that removes more than bigRemoval entries, or more than half,
// that no writer of ours recorded is not applied: its additions are taken,
// the version kept. Removals a writer of ours recorded go through.
TEST(Door, AMergeThatWouldRemoveTooMuchIsNotApplied) {
    const struct {
        const char* what;
        int before, kept;  // entries before; entries the other version keeps (f1..fkept)
        bool recorded;     // the removed ones are in removed.txt (a writer of ours removed them)
        bool applied;
    } cases[] = {
        {"one of three", 3, 2, false, true},
        {"two of three", 3, 1, false, false},
        {"every entry", 5, 0, false, false},
        {"ten of thirty", 30, 20, false, true},
        {"eleven of thirty", 30, 19, false, false},
        {"eleven of thirty, recorded by a writer of ours", 30, 19, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        writeBytes("data.txt", fillers(c.before));
        organiser o;
        quietly([&] { o.Load(); });
        if (c.recorded) {
            organiser other;
            quietly([&] { other.Load(); });
            while (other.eNum > c.kept) removeChange(other, other.eNum, nullptr);
            // sorted by date, f1.. in order: keep the first `kept` by removing from the end
            quietly([&] { ASSERT_TRUE(other.Save()); });
        } else {
            writeBytes("data.txt", fillers(c.kept));
        }
        const std::string theirs = readFile("data.txt");
        quietly([&] { o.reload(); });
        EXPECT_EQ(o.eNum, c.applied ? c.kept : c.before);
        if (!c.applied) {
            EXPECT_EQ(int(o.news.kind), int(newsKind::bigRemoval)) << "news";
            EXPECT_EQ(o.news.count, c.before - c.kept);
            EXPECT_EQ(readFile(o.news.where), theirs) << "the version not applied is kept";
        }
        EXPECT_EQ(int(removedNames().size()), c.recorded || c.applied ? c.before - c.kept : 0);
    }
}

// What another writer's version removes is recorded, once: an editor's old
// buffer that drops the window's newer entry leaves it in removed.txt; a
// removal the command line recorded is not recorded again.
TEST(Door, WhatAMergeRemovesIsRecordedOnce) {
    Folder f;
    writeBytes("data.txt", "2\n" + kDentist + kChristmas);
    organiser window;
    quietly([&] { window.Load(); });
    const std::string oldBuffer = readFile("data.txt");
    addChange(window, made(1, "Newer"));
    addChange(window, made(2, "Newest"));
    quietly([&] { ASSERT_TRUE(window.Save()); });
    writeBytes("data.txt", "3\n" + kDentist + kChristmas + line(2, "Newest"));  // an editor saving an old buffer
    quietly([&] { window.reload(); });
    EXPECT_EQ(names(window), (std::vector<std::string>{"Dentist", "Christmas", "Newest"}));
    EXPECT_EQ(removedNames(), std::vector<std::string>{"Newer"});
    EXPECT_EQ(int(window.news.kind), int(newsKind::merged));
    EXPECT_EQ(window.news.removed, 1);

    organiser cli;
    quietly([&] { cli.Load(); });
    removeChange(cli, 1, nullptr);  // Dentist
    quietly([&] { ASSERT_TRUE(cli.Save()); });
    quietly([&] { window.reload(); });
    EXPECT_EQ(removedNames(), (std::vector<std::string>{"Dentist", "Newer"})) << "recorded by its writer, once";
    (void)oldBuffer;
}

// Two equal entries removed elsewhere in one version, one of them recorded
// already by the writer that removed it: the other is recorded too.
TEST(Door, EqualEntriesRemovedElsewhereAreRecordedAsOftenAsRemoved) {
    Folder f;
    const std::string x = line(1, "Twice");
    writeBytes("data.txt", "5\n" + x + x + line(2, "b") + line(3, "c") + line(4, "d"));
    writeBytes("removed.txt", "1\n" + x);  // an earlier removal of the same entry
    organiser o;
    quietly([&] { o.Load(); });
    writeBytes("data.txt", "3\n" + line(2, "b") + line(3, "c") + line(4, "d"));
    quietly([&] { o.reload(); });
    EXPECT_EQ(names(o), (std::vector<std::string>{"b", "c", "d"}));
    EXPECT_EQ(removedNames(), (std::vector<std::string>{"Twice", "Twice"}));
}

// A removal leaves a record somewhere, or is not made: removed.txt, else the
// rescue folder, else the entry stays.
TEST(Door, ARemovalNeverGoesWithoutARecord) {
    const struct {
        const char* what;
        bool folderAtName;    // a folder where removed.txt goes
        bool linkAtName;      // a link to a victim file there
        bool hardLinkAtName;  // the victim file under that name too
        bool rescueUsable;
        const char* recordedIn;  // "removed", "rescue" or "" (not removed)
    } cases[] = {
        {"removed.txt writable", false, false, false, true, "removed"},
        {"a folder at its name", true, false, false, true, "rescue"},
        {"a link at its name", false, true, false, true, "rescue"},
        {"another file's hard link at its name", false, false, true, true, "rescue"},
        {"a folder at its name, no rescue folder", true, false, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        if (!c.rescueUsable) setenv("XDG_DATA_HOME", "/proc/version/none", 1);
        writeBytes("data.txt", "2\n" + kDentist + kChristmas);
        writeBytes("victim.txt", "victim\n");
        if (c.folderAtName) makeDir("removed.txt");
        if (c.linkAtName) {
            ASSERT_EQ(symlink("victim.txt", "removed.txt"), 0);
        }
        if (c.hardLinkAtName) {
            ASSERT_EQ(link("victim.txt", "removed.txt"), 0);
        }
        organiser o;
        quietly([&] { o.Load(); });
        removeChange(o, 1, nullptr);
        bool saved = false;
        quietly([&] { saved = o.Save(); });
        EXPECT_TRUE(saved);
        EXPECT_EQ(readFile("victim.txt"), "victim\n") << "never written through a link, soft or hard";
        if (c.linkAtName || c.hardLinkAtName) {
            static removedList list;
            bool whole = true;
            EXPECT_EQ(loadRemoved(&list, &whole), c.linkAtName ? ELOOP : EMLINK) << "never read through a link";
        }
        const std::string inFile = readFile("data.txt");
        const bool removed = inFile.find("Dentist") == std::string::npos;
        EXPECT_EQ(removed, std::string(c.recordedIn) != "");
        if (std::string(c.recordedIn) == "removed") {
            EXPECT_EQ(removedNames(), std::vector<std::string>{"Dentist"});
        }
        if (std::string(c.recordedIn) == "rescue") {
            EXPECT_EQ(removedNames(f.rescue + "/removed.txt"), std::vector<std::string>{"Dentist"});
            EXPECT_EQ(int(o.news.kind), int(newsKind::recordRescued));
        }
        if (std::string(c.recordedIn) == "") {
            EXPECT_EQ(int(o.news.kind), int(newsKind::notRemoved));
        }
    }
}

// The record comes first: a writer killed after removed.txt is written and
// before data.txt is leaves the entry in removed.txt; one killed after
// data.txt holds a restored entry and before removed.txt forgets it leaves
// it in both. Never in neither.
TEST(Door, ACrashBetweenTheRecordAndTheDiaryLeavesTheEntryInOneOfThem) {
    for (bool restore : {false, true}) {
        SCOPED_TRACE(restore ? "restore" : "removal");
        Folder f;
        writeBytes("data.txt", "2\n" + kDentist + kChristmas);
        if (restore) {
            organiser first;
            quietly([&] { first.Load(); });
            removeChange(first, 1, nullptr);
            quietly([&] { ASSERT_TRUE(first.Save()); });
        }
        organiser o;
        quietly([&] { o.Load(); });
        entry dentist;
        {
            static removedList list;
            bool whole = true;
            ASSERT_EQ(loadRemoved(&list, &whole), 0);
            if (restore) dentist = list.entries[0];
        }
        if (restore)
            restoreChange(o, dentist);
        else
            removeChange(o, 1, nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Killed right before data.txt's rename: what came before it is on disk.
            beforeRenameHook = [](const std::string& tmp) {
                if (tmp.find("removed") == std::string::npos) _exit(9);
            };
            o.Save();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the child was not stopped at data.txt's rename";
        const bool inDiary = readFile("data.txt").find("Dentist") != std::string::npos;
        const bool inRecord = readFile("removed.txt").find("Dentist") != std::string::npos;
        EXPECT_TRUE(inDiary || inRecord) << "the entry is in neither file";
        EXPECT_TRUE(inRecord) << "the record was not first";
    }
}

// A full diary never drops a confirmed entry: it is kept where restore finds
// it, and the news names it.
TEST(Door, AnEntryConfirmedOnAFullDiaryIsKeptAmongTheRemoved) {
    Folder f;
    writeBytes("data.txt", fillers(98));
    organiser window;
    quietly([&] { window.Load(); });
    writeBytes("data.txt", fillers(99));  // a merge fills it
    quietly([&] { window.reload(); });
    ASSERT_EQ(window.eNum, diaryCapacity);
    EXPECT_FALSE(addChange(window, made(9, "Late")));
    EXPECT_EQ(int(window.news.kind), int(newsKind::heldBack));
    EXPECT_STREQ(window.news.name, "Late");
    quietly([&] { ASSERT_TRUE(window.Save()); });
    EXPECT_EQ(removedNames(), std::vector<std::string>{"Late"});
}

// Restores are made once: a restore whose record another writer took back
// meanwhile is undone, and the entry is in the diary once.
TEST(Door, AnEntryBroughtBackElsewhereIsNotBroughtBackTwice) {
    for (bool windowSawIt : {false, true}) {
        SCOPED_TRACE(windowSawIt ? "the window took the other restore in first" : "the other restore unseen");
        Folder f;
        writeBytes("data.txt", "2\n" + kDentist + kChristmas);
        organiser window;
        quietly([&] { window.Load(); });
        entry gone;
        removeChange(window, 1, &gone);
        quietly([&] { ASSERT_TRUE(window.Save()); });

        organiser cli;
        quietly([&] { cli.Load(); });
        restoreChange(cli, gone);
        quietly([&] { ASSERT_TRUE(cli.Save()); });
        EXPECT_EQ(removedNames(), std::vector<std::string>{});

        if (windowSawIt) quietly([&] { window.reload(); });
        restoreChange(window, gone);  // Backspace
        quietly([&] { ASSERT_TRUE(window.Save()); });
        EXPECT_EQ(readFile("data.txt"), "2\n" + kDentist + kChristmas);
        EXPECT_EQ(names(window), (std::vector<std::string>{"Dentist", "Christmas"}));
    }
}

// removed.txt under the diary's rules: a file over the read limit is set
// aside and never read whole; a new list begins.
TEST(Door, AnOversizedRemovedFileIsSetAsideNotRead) {
    Folder f;
    writeBytes("data.txt", "2\n" + kDentist + kChristmas);
    {
        std::string big = "1\n" + kParty;
        big += std::string(size_t(diaryReadLimit) + 10, 'x');
        writeBytes("removed.txt", big);
    }
    static removedList list;
    bool whole = true;
    EXPECT_EQ(loadRemoved(&list, &whole), EFBIG);
    organiser o;
    quietly([&] { o.Load(); });
    removeChange(o, 1, nullptr);
    quietly([&] { ASSERT_TRUE(o.Save()); });
    EXPECT_EQ(removedNames(), std::vector<std::string>{"Dentist"});
    int asideFiles = 0;
    for (const auto& e : std::filesystem::directory_iterator(".")) {
        const std::string n = e.path().filename().string();
        if (n.rfind("removed.txt.", 0) == 0 && n.find(".too-large") != std::string::npos) {
            ++asideFiles;
            EXPECT_GT(e.file_size(), uintmax_t(diaryReadLimit));
        }
    }
    EXPECT_EQ(asideFiles, 1);
}

// A conflict copy whose merged/ folder cannot be used is merged once: it is
// renamed aside, so a removal made after it sticks; a name with a line break
// is shown quoted.
TEST(Door, AConflictCopyIsMergedOnceEvenWhereMergedCannotBeMade) {
    Folder f;
    writeBytes("data.txt", "1\n" + kChristmas);
    writeBytes("merged", "a file, not a folder\n");
    const std::string copy = "data.sync-conflict-20261216-101010-ABCDEFG.txt";
    writeBytes(copy, "2\n" + kChristmas + kParty);
    organiser o;
    quietly([&] { o.Load(); });
    diaryTurn turn;
    ASSERT_EQ(turn.take(0), 0);
    const std::string said = quietly([&] { mergeConflictCopies(o); });
    EXPECT_EQ(names(o), (std::vector<std::string>{"Party", "Christmas"}));
    EXPECT_FALSE(fileExists(copy));
    EXPECT_TRUE(fileExists(copy + ".merged")) << said;
    for (int32_t i = 1; i <= o.eNum; ++i)
        if (std::string(o.entries[i].name) == "Party") removeChange(o, i, nullptr);
    quietly([&] { saveChanges(o, saveFor::user); });
    quietly([&] { mergeConflictCopies(o); });
    EXPECT_EQ(names(o), std::vector<std::string>{"Christmas"}) << "the removal sticks";

    // Neither moved nor renamed (a folder holds the ".merged" name too): it
    // is remembered, and not merged again after a removal.
    const std::string stuck = "data (conflicted copy 2026-12-15 101010).txt";
    writeBytes(stuck, "1\n" + line(7, "Stuck"));
    makeDir(stuck + ".merged");
    quietly([&] { mergeConflictCopies(o); });
    ASSERT_TRUE(fileExists(stuck));
    for (int32_t i = 1; i <= o.eNum; ++i)
        if (std::string(o.entries[i].name) == "Stuck") removeChange(o, i, nullptr);
    quietly([&] { saveChanges(o, saveFor::user); });
    quietly([&] { mergeConflictCopies(o); });
    EXPECT_EQ(names(o), std::vector<std::string>{"Christmas"}) << "a stuck copy is merged once";

    const std::string odd = "data (conflict_on_2026-12-16).txt";
    writeBytes(odd, "1\n" + kDentist);
    makeDir("merged2");
    const std::string said2 = quietly([&] { mergeConflictCopies(o); });
    EXPECT_NE(said2.find(odd), std::string::npos);
    EXPECT_TRUE(isConflictCopyName("data.txt", "data.unsaved-20261217-101010.txt"));
}

// A data.txt that becomes a link while a window has it open is not written
// through by a look at the file, only by the user's next change.
TEST(Door, ALinkPutInTheDiarysPlaceIsWrittenThroughOnlyForTheUsersChange) {
    Folder f;
    writeBytes("data.txt", "1\n" + kChristmas);
    organiser o;
    quietly([&] { o.Load(); });
    addChange(o, made(1, "Unsaved"));
    o.unsaved = true;  // as a failed save leaves it
    writeBytes("elsewhere.txt", "1\n" + kParty);
    ASSERT_EQ(unlink("data.txt"), 0);
    ASSERT_EQ(symlink("elsewhere.txt", "data.txt"), 0);
    quietly([&] { o.reload(); });
    EXPECT_EQ(readFile("elsewhere.txt"), "1\n" + kParty) << "written through without a key";
    EXPECT_EQ(int(o.news.kind), int(newsKind::linkNotFollowed));
    quietly([&] { ASSERT_TRUE(o.Save()); });
    EXPECT_NE(readFile("elsewhere.txt").find("Unsaved"), std::string::npos);
}

// The turn: held by one writer at a time, named with its state when busy.
TEST(Door, TheTurnIsOneWritersAtATimeAndItsHolderIsNamed) {
    Folder f;
    writeBytes("data.txt", "0\n");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        diaryTurn mine;
        if (mine.take(0) != 0) _exit(1);
        const char b = 1;
        if (write(ready[1], &b, 1) != 1) _exit(1);
        raise(SIGSTOP);  // parked inside its turn
        _exit(0);
    }
    char b = 0;
    ASSERT_EQ(read(ready[0], &b, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    diaryTurn turn;
    EXPECT_EQ(turn.take(50), EWOULDBLOCK);
    EXPECT_EQ(turn.holder(), long(pid));
    const std::string who = describeHolder(turn.holder());
    EXPECT_NE(who.find("stopped: kill -CONT " + std::to_string(pid) + " lets it finish"), std::string::npos) << who;
    organiser o;
    quietly([&] { o.Load(); });
    kill(pid, SIGCONT);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(turn.take(1000), 0) << "the turn is free once its holder ended";
    close(ready[0]);
    close(ready[1]);
}

}  // namespace
