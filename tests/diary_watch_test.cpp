// diary_watch_test.cpp: the watch on the diary's files and the look beside it.
//
// Each row does to the folder what another writer does, and says what the
// watch must report (the caller looks at once on `changed`, watchSettleMs
// later on `settling`), then what an in-place rewrite of data.txt reports
// afterwards: that one is seen only by the watch on the file itself, so it
// proves the watch moved to the file now under the name.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "diary.h"
#include "diary_watch.h"
#include "work_dir.h"

namespace {

const std::string kOne = "1\n3 4 2008\nDentist\nBring the card\n";
const std::string kTwo = "2\n3 4 2008\nDentist\nBring the card\n25 12 2008\nChristmas\nDinner\n";
const std::string kCopy = "1\n7 7 2007\nkept\n\n";
const char* kSyncthingCopy = "data.sync-conflict-20261215-101010-ABCDEFG.txt";

// Opened, truncated, written and closed: an editor writing in place.
void rewrite(const std::string& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
}
// A new file renamed over the name, as a sync tool does.
void renameOver(const std::string& path, const std::string& bytes) {
    rewrite(".incoming", bytes);
    ASSERT_EQ(rename(".incoming", path.c_str()), 0) << std::strerror(errno);
}
// Nothing queued on the watch's descriptor: the kernel kept the events away.
bool nothingQueued(const diaryWatch& w) {
    pollfd p = {w.fd(), POLLIN, 0};
    return poll(&p, 1, 0) == 0;
}
const char* newsName(watchNews n) {
    return n == watchNews::changed ? "changed" : n == watchNews::settling ? "settling" : "none";
}

struct WriterRow {
    const char* name;
    std::function<void()> before;  // the folder before the watch starts (data.txt holds kOne)
    std::function<void()> act;
    watchNews news;
    watchNews rewriteAfter;  // what rewriting data.txt in place reports next
};

std::vector<WriterRow> writerRows() {
    auto nothing = [] {};
    return {
        {"a sync tool renames a new data.txt over it", nothing, [] { renameOver("data.txt", kTwo); },
         watchNews::changed, watchNews::changed},
        {"an editor rewrites it in place", nothing, [] { rewrite("data.txt", kTwo); }, watchNews::changed,
         watchNews::changed},
        {"truncate(1), which never opens it", nothing, [] { ASSERT_EQ(truncate("data.txt", 10), 0); },
         watchNews::settling, watchNews::changed},
        {"deleted", nothing, [] { ASSERT_EQ(unlink("data.txt"), 0); }, watchNews::changed, watchNews::settling},
        {"deleted and written anew", nothing,
         [] {
             ASSERT_EQ(unlink("data.txt"), 0);
             rewrite("data.txt", kTwo);
         },
         watchNews::changed, watchNews::changed},
        {"made where there was none", [] { ASSERT_EQ(unlink("data.txt"), 0); }, [] { rewrite("data.txt", kTwo); },
         watchNews::settling, watchNews::changed},
        {"vim's save: moved to data.txt~, a new one written, the old deleted", nothing,
         [] {
             ASSERT_EQ(rename("data.txt", "data.txt~"), 0);
             rewrite("data.txt", kTwo);
             ASSERT_EQ(unlink("data.txt~"), 0);
         },
         watchNews::changed, watchNews::changed},
        {"another name linked in its place", [] { rewrite("other.txt", kTwo); },
         [] {
             ASSERT_EQ(unlink("data.txt"), 0);
             ASSERT_EQ(link("other.txt", "data.txt"), 0);
         },
         watchNews::changed, watchNews::changed},
        {"its mode changed", nothing, [] { ASSERT_EQ(chmod("data.txt", 0600), 0); }, watchNews::changed,
         watchNews::changed},
        {"a new time alone (touch)", nothing, [] { ASSERT_EQ(utimensat(AT_FDCWD, "data.txt", nullptr, 0), 0); },
         watchNews::changed, watchNews::changed},
        {"its folder's removed.txt renamed in", nothing, [] { renameOver("removed.txt", kOne); }, watchNews::changed,
         watchNews::changed},
        {"removed.txt rewritten in place", [] { rewrite("removed.txt", kOne); }, [] { rewrite("removed.txt", kTwo); },
         watchNews::changed, watchNews::changed},
        {"removed.txt made", nothing, [] { rewrite("removed.txt", kOne); }, watchNews::settling, watchNews::changed},
        {"a conflict copy renamed in", nothing, [] { renameOver(kSyncthingCopy, kCopy); }, watchNews::changed,
         watchNews::changed},
        {"a conflict copy written in place", nothing, [] { rewrite(kSyncthingCopy, kCopy); }, watchNews::settling,
         watchNews::changed},
        {"through a link: the file it leads to rewritten",
         [] {
             makeDir("synced");
             ASSERT_EQ(rename("data.txt", "synced/diary.txt"), 0);
             ASSERT_EQ(symlink("synced/diary.txt", "data.txt"), 0);
         },
         [] { rewrite("synced/diary.txt", kTwo); }, watchNews::changed, watchNews::changed},
        {"through a link: a new file renamed over the one it leads to",
         [] {
             makeDir("synced");
             ASSERT_EQ(rename("data.txt", "synced/diary.txt"), 0);
             ASSERT_EQ(symlink("synced/diary.txt", "data.txt"), 0);
         },
         [] { renameOver("synced/diary.txt", kTwo); }, watchNews::changed, watchNews::changed},
    };
}

}  // namespace

TEST(DiaryWatch, EveryWayAWriterChangesTheDiaryIsReportedAndFollowed) {
    for (const WriterRow& row : writerRows()) {
        SCOPED_TRACE(row.name);
        WorkDir dir;
        rewrite("data.txt", kOne);
        row.before();
        diaryWatch w;
        ASSERT_EQ(w.start(), 0);
        EXPECT_EQ(newsName(w.check()), newsName(watchNews::none));
        row.act();
        EXPECT_EQ(newsName(w.check()), newsName(row.news));
        EXPECT_TRUE(nothingQueued(w));
        rewrite("data.txt", kOne + "\n");
        EXPECT_EQ(newsName(w.check()), newsName(row.rewriteAfter)) << "rewritten in place afterwards";
        EXPECT_TRUE(w.watchingFolder());
    }
}

// A conflict copy made in place is watched until it is closed, and its move
// into merged/ (the merge taking it) brings no news.
TEST(DiaryWatch, AConflictCopyIsWatchedUntilItIsClosedAndItsMoveAwayIsNoNews) {
    WorkDir dir;
    rewrite("data.txt", kOne);
    diaryWatch w;
    ASSERT_EQ(w.start(), 0);
    const int fd = open(kSyncthingCopy, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(newsName(w.check()), newsName(watchNews::settling)) << "made";
    ASSERT_EQ(write(fd, kCopy.data(), kCopy.size()), ssize_t(kCopy.size()));
    EXPECT_EQ(newsName(w.check()), newsName(watchNews::settling)) << "written, still open";
    close(fd);
    EXPECT_EQ(newsName(w.check()), newsName(watchNews::changed)) << "closed";
    makeDir("merged");
    ASSERT_EQ(rename(kSyncthingCopy, (std::string("merged/") + kSyncthingCopy).c_str()), 0);
    EXPECT_EQ(newsName(w.check()), newsName(watchNews::none)) << "moved into merged/";
}

// Another program busy in the folder: a log closed a thousand times, other
// names made, written, renamed and deleted, the lock file and the diary
// only read. The kernel queues nothing for most of it, and nothing of it is
// news.
TEST(DiaryWatch, OtherFilesOfTheFolderAreNoNewsAndClosesQueueNothing) {
    WorkDir dir;
    rewrite("data.txt", kOne);
    rewrite("removed.txt", kOne);
    rewrite("notes.log", "x");
    rewrite("data.txt.lock", "");
    diaryWatch w;
    ASSERT_EQ(w.start(), 0);
    for (int i = 0; i < 1000; ++i) {
        const int fd = open("notes.log", O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "y", 1), 1);
        close(fd);
    }
    ASSERT_EQ(chmod("notes.log", 0600), 0);
    rewrite("data.txt.lock", "123\n");
    for (const char* name : {"data.txt", "removed.txt"}) {
        const int fd = open(name, O_RDONLY);
        ASSERT_GE(fd, 0);
        char buf[16];
        EXPECT_GT(read(fd, buf, sizeof buf), 0);
        close(fd);
    }
    EXPECT_TRUE(nothingQueued(w)) << "closes after writing other files, and reads of the diary's, queue nothing";
    // Names made and gone are queued, and turned away by name.
    for (const char* name : {"data.txt.tmp-AbC123", "xdata.txt", "data.txt.bak", "data (not a copy).txt", "removed.txt~"})
        rewrite(name, kOne);
    renameOver("other.txt", kTwo);
    ASSERT_EQ(unlink("xdata.txt"), 0);
    EXPECT_EQ(newsName(w.check()), newsName(watchNews::none));
}

// Where the watch may not see a change, the look does: it compares what
// fstat says after opening each file, so it sees what a stat of the name
// would miss on a cached client, and what no watch sees.
TEST(DiaryLook, SeesEveryChangeToTheDiarysFilesAndNothingElse) {
    struct Row {
        const char* name;
        std::function<void()> act;
        bool changed;
    };
    const std::vector<Row> rows = {
        {"nothing", [] {}, false},
        {"another file rewritten in place", [] { rewrite("notes.log", kTwo); }, false},
        {"data.txt rewritten in place, same size, its time put back",
         [] {
             struct stat st;
             ASSERT_EQ(stat("data.txt", &st), 0);
             std::string other = kOne;
             other[other.size() - 2] = 'D';
             rewrite("data.txt", other);
             const struct timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, "data.txt", times, 0), 0);
         },
         true},
        {"the same bytes renamed over data.txt", [] { renameOver("data.txt", kOne); }, true},
        {"data.txt's mode changed", [] { ASSERT_EQ(chmod("data.txt", 0600), 0); }, true},
        {"data.txt deleted", [] { ASSERT_EQ(unlink("data.txt"), 0); }, true},
        {"removed.txt rewritten in place", [] { rewrite("removed.txt", kTwo); }, true},
        {"a conflict copy renamed into the folder", [] { renameOver(kSyncthingCopy, kCopy); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WorkDir dir;
        rewrite("data.txt", kOne);
        rewrite("removed.txt", kOne);
        rewrite("notes.log", kOne);
        diaryLook look;
        look.start();
        EXPECT_FALSE(look.changed()) << "before";
        row.act();
        EXPECT_EQ(look.changed(), row.changed);
        EXPECT_FALSE(look.changed()) << "a second look finds what the first saw";
    }
}

// An NFS client answers a stat of a name from its cache; opening the file
// makes it ask the server (close-to-open). The open itself is what can be
// seen here: an inotify watch of the test's own reports it.
TEST(DiaryLook, OpensTheDiaryAndRemovedTxtToLookAtThem) {
    WorkDir dir;
    rewrite("data.txt", kOne);
    rewrite("removed.txt", kOne);
    diaryLook look;
    look.start();
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int diaryWd = inotify_add_watch(fd, "data.txt", IN_OPEN);
    const int removedWd = inotify_add_watch(fd, "removed.txt", IN_OPEN);
    ASSERT_GE(diaryWd, 0);
    ASSERT_GE(removedWd, 0);
    EXPECT_FALSE(look.changed());
    bool diaryOpened = false, removedOpened = false;
    alignas(struct inotify_event) char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        for (ssize_t at = 0; at < n;) {
            const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + at);
            if (ev->mask & IN_OPEN) (ev->wd == diaryWd ? diaryOpened : removedOpened) = true;
            at += ssize_t(sizeof(struct inotify_event)) + ssize_t(ev->len);
        }
    close(fd);
    EXPECT_TRUE(diaryOpened);
    EXPECT_TRUE(removedOpened);
}

TEST(UnseenChanges, FileSystemsWhoseChangesInotifyMayMissAreNamed) {
    struct Row {
        unsigned long type;
        const char* name;  // null: inotify sees every change there
    };
    const Row rows[] = {
        {0x65735546ul, "FUSE"},  // bindfs, sshfs, a sync tool's mount
        {0x6969ul, "NFS"},
        {0xFF534D42ul, "CIFS"},
        {0xFE534D42ul, "SMB2"},
        {0x01021997ul, "9p"},
        {0xEF53ul, nullptr},      // ext4
        {0x01021994ul, nullptr},  // tmpfs
        {0x9123683Eul, nullptr},  // btrfs
        {0x794C7630ul, nullptr},  // overlayfs: its changes pass through this kernel
        {0ul, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        const char* got = unseenChangesOn(long(row.type));
        if (row.name)
            EXPECT_STREQ(got, row.name);
        else
            EXPECT_EQ(got, nullptr);
    }
    // f_type is a signed word: a magic number with its top bit set may come sign-extended.
    EXPECT_STREQ(unseenChangesOn(long(int32_t(0xFF534D42u))), "CIFS");
    EXPECT_EQ(unseenChangesAt("/no/such/folder"), nullptr);
}

// A real FUSE mirror (bindfs) of the test's folder is named as one.
TEST(UnseenChanges, ABindfsMirrorIsFuse) {
    if (std::system("command -v bindfs >/dev/null 2>&1") != 0) GTEST_SKIP() << "bindfs is not installed";
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse to mount with";
    WorkDir dir;
    makeDir("real");
    makeDir("mirror");
    if (std::system("bindfs real mirror 2>/dev/null") != 0) GTEST_SKIP() << "bindfs cannot mount here";
    EXPECT_STREQ(unseenChangesAt("mirror"), "FUSE");
    EXPECT_EQ(std::system("fusermount -u mirror"), 0);
}
