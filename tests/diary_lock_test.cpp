// One program per diary (the kernel lock), and two processes saving one
// folder at once, which the lock cannot stop (another tool, an old version):
// every data.txt a reader sees is one of the two whole diaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "diary.h"
#include "diary_lock.h"
#include "diary_turn.h"
#include "work_dir.h"

namespace {

// A child that takes the lock on `path` (relative to `dir`) and holds it until
// it is killed. Returns its id once it holds the lock, or -1 when it did not
// get it.
pid_t holdLock(const std::string& dir, const std::string& path) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        long holder = 0;
        int err = 0;
        char got = chdir(dir.c_str()) == 0 && lockDiary(path.c_str(), &holder, &err) == lockResult::held ? 'y' : 'n';
        if (write(fds[1], &got, 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(fds[1]);
    char got = 'n';
    if (read(fds[0], &got, 1) != 1) got = 'n';
    close(fds[0]);
    if (got != 'y') {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

// A child that locks the file `path` itself, as a program whose own lock
// file lies elsewhere (a mirror of the folder) does; its id, or -1.
pid_t holdFile(const std::string& path) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int fd = open(path.c_str(), O_RDONLY);
        char got = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
        if (write(fds[1], &got, 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(fds[1]);
    char got = 'n';
    if (read(fds[0], &got, 1) != 1) got = 'n';
    close(fds[0]);
    if (got != 'y') {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

void endChild(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

struct LockCase {
    const char* what;
    const char* firstDir;  // where the first program runs, and the path it locks
    const char* firstPath;
    const char* secondDir;
    const char* secondPath;
    std::function<void()> meanwhile = nullptr;  // done in the test's folder once the first holds the diary
    bool noDiary = false;                       // real/data.txt is not made
};

void replaceByRename(const char* path) {
    writeBytes("sync-tool.tmp", "123\n");
    ASSERT_EQ(rename("sync-tool.tmp", path), 0);
}

TEST(DiaryLock, ASecondProgramOnTheSameDiaryIsRefusedAndNamesTheFirst) {
    const LockCase cases[] = {
        {"one folder", "a", "data.txt", "a", "data.txt"},
        {"a symlink, then its target", "link", "data.txt", "real", "data.txt"},
        {"the target, then a symlink to it", "real", "data.txt", "link", "data.txt"},
        {"the lock file removed after the first start", "real", "data.txt", "real", "data.txt",
         [] { ASSERT_EQ(unlink("real/data.txt.lock"), 0); }},
        {"the lock file replaced by a sync tool's rename", "real", "data.txt", "link", "data.txt",
         [] { replaceByRename("real/data.txt.lock"); }},
        {"a hard link made in another folder after the first start", "real", "data.txt", "a", "data.txt",
         [] { ASSERT_EQ(link("real/data.txt", "a/data.txt"), 0); }},
        {"no diary yet, the lock file replaced by a symbolic link", "real", "data.txt", "real", "data.txt",
         [] {
             ASSERT_EQ(unlink("real/data.txt.lock"), 0);
             ASSERT_EQ(symlink("../a", "real/data.txt.lock"), 0);
         },
         true},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir dir;
        makeDir("a");
        makeDir("real");
        makeDir("link");
        if (!c.noDiary) writeBytes("real/data.txt", "0\n");
        ASSERT_EQ(symlink("../real/data.txt", "link/data.txt"), 0);

        pid_t first = holdLock(dir.path() + "/" + c.firstDir, c.firstPath);
        ASSERT_GT(first, 0) << "the first program got no lock";
        if (c.meanwhile) c.meanwhile();
        ASSERT_EQ(chdir(c.secondDir), 0);
        long holder = 0;
        int err = 0;
        EXPECT_EQ(lockDiary(c.secondPath, &holder, &err), lockResult::busy);
        EXPECT_EQ(holder, long(first));
        // The diary itself is untouched.
        EXPECT_EQ(readFile(dir.path() + "/real/data.txt"), c.noDiary ? "" : "0\n");

        // SIGKILL leaves no stale lock behind.
        endChild(first);
        pid_t next = holdLock(dir.path() + "/" + c.secondDir, c.secondPath);
        EXPECT_GT(next, 0) << "the lock outlived its holder";
        if (next > 0) endChild(next);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
    }
}

TEST(DiaryLock, AReadOnlyFolderIsLockedItselfAndNamesItsHolder) {
    if (geteuid() != 0) GTEST_SKIP() << "not root: no read-only file system can be mounted";
    WorkDir dir;
    makeDir("ro");
    if (mount("tmpfs", "ro", "tmpfs", 0, "size=64k,mode=0755") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    writeBytes("ro/data.txt", "0\n");
    makeDir("ro/empty");
    const bool readOnly = mount("tmpfs", "ro", "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k,mode=0755") == 0;
    EXPECT_TRUE(readOnly) << std::strerror(errno);
    if (readOnly) {
        pid_t first = holdLock(dir.path() + "/ro", "data.txt");
        EXPECT_GT(first, 0) << "no lock in a read-only folder";
        ASSERT_EQ(chdir("ro"), 0);
        long holder = -1;
        int err = 0;
        EXPECT_EQ(lockDiary("data.txt", &holder, &err), lockResult::busy);
        EXPECT_EQ(holder, long(first));  // no lock file, but the kernel knows
        // No diary and no lock file: its folder is locked all the same.
        EXPECT_EQ(lockDiary("empty/data.txt", &holder, &err), lockResult::held);
        dropDiaryLock();
        EXPECT_FALSE(fileExists("data.txt.lock"));
        if (first > 0) endChild(first);
        ASSERT_EQ(chdir(".."), 0);
    }
    EXPECT_EQ(umount("ro"), 0) << std::strerror(errno);
}

// Two programs started at the same instant: one holds the diary, and the
// other is refused with the first one's process id, every time.
TEST(DiaryLock, TwoStartsAtOnceAlwaysNameTheHolder) {
    WorkDir dir;
    writeBytes("data.txt", "0\n");
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        unlink("data.txt.lock");
        int go[2], told[2];
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(told), 0);
        pid_t kids[2];
        for (pid_t& kid : kids) {
            kid = fork();
            if (kid == 0) {
                close(go[1]);
                close(told[0]);
                char c;
                if (read(go[0], &c, 1) != 1) _exit(1);
                long holder = 0;
                int err = 0;
                char line[64];
                int n = lockDiary("data.txt", &holder, &err) == lockResult::held
                            ? std::snprintf(line, sizeof line, "held %ld\n", long(getpid()))
                            : std::snprintf(line, sizeof line, "busy %ld\n", holder);
                if (write(told[1], line, size_t(n)) != n) _exit(1);
                for (;;) pause();
            }
        }
        close(go[0]);
        close(told[1]);
        // Both wake on the same write.
        ASSERT_EQ(write(go[1], "xx", 2), 2);
        std::string said;
        char buf[128];
        ssize_t n;
        while (std::count(said.begin(), said.end(), '\n') < 2 && (n = read(told[0], buf, sizeof buf)) > 0)
            said.append(buf, size_t(n));
        close(go[1]);
        close(told[0]);
        long heldBy = 0, named = -1;
        for (size_t at = 0; at < said.size();) {
            size_t nl = said.find('\n', at);
            const std::string line = said.substr(at, nl - at);
            at = nl + 1;
            if (line.rfind("held ", 0) == 0) heldBy = std::strtol(line.c_str() + 5, nullptr, 10);
            if (line.rfind("busy ", 0) == 0) named = std::strtol(line.c_str() + 5, nullptr, 10);
        }
        EXPECT_GT(heldBy, 0) << said;
        EXPECT_EQ(named, heldBy) << said;
        // The refused one left the winner's lock file where it was.
        EXPECT_EQ(readFile("data.txt.lock"), std::to_string(heldBy) + "\n");
        for (pid_t kid : kids) endChild(kid);
    }
}

// A start that makes the lock file but is beaten to locking it by another
// is refused, and leaves the file that the winner holds: a third start is
// refused too.
TEST(DiaryLock, ARefusedStartLeavesTheWinnersLockFile) {
    WorkDir dir;  // no diary yet: the lock file is all there is to meet
    pid_t maker = fork();
    if (maker == 0) {
        beforeLockHook = [] { raise(SIGSTOP); };
        long holder = 0;
        int err = 0;
        const lockResult r = lockDiary("data.txt", &holder, &err);
        _exit(r == lockResult::busy ? 4 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(maker, &status, WUNTRACED), maker);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the maker ended before it locked";
    ASSERT_TRUE(fileExists("data.txt.lock"));
    pid_t winner = holdLock(dir.path(), "data.txt");
    ASSERT_GT(winner, 0) << "the lock file made by the stopped start could not be locked";
    kill(maker, SIGCONT);
    ASSERT_EQ(waitpid(maker, &status, 0), maker);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << "the maker was not refused";
    EXPECT_EQ(readFile("data.txt.lock"), std::to_string(winner) + "\n");
    long holder = 0;
    int err = 0;
    EXPECT_EQ(lockDiary("data.txt", &holder, &err), lockResult::busy) << "a third start got in";
    EXPECT_EQ(holder, long(winner));
    endChild(winner);
}

// Whatever became of the lock's names, the holder takes them back at its
// next save, locks the file each save puts in the diary's place, and names
// a program that got in meanwhile.
TEST(DiaryLock, TheHolderTakesItsLockBackAndLocksEachNewDiaryFile) {
    WorkDir dir;
    long holder = 0;
    int err = 0;
    ASSERT_EQ(lockDiary("data.txt", &holder, &err), lockResult::held);
    organiser o;
    testing::internal::CaptureStdout();
    const bool saved = o.Save();  // a new diary file
    ASSERT_EQ(unlink("data.txt.lock"), 0);
    pid_t second = holdLock(dir.path(), "data.txt");
    EXPECT_LT(second, 0) << "the file the save made was not locked";
    if (second > 0) endChild(second);
    EXPECT_TRUE(saved);

    // Taken back by the next save.
    EXPECT_TRUE(o.Save());
    EXPECT_EQ(readFile("data.txt.lock"), std::to_string(getpid()) + "\n");
    // And held: once a sync tool has put a new data.txt in place, the lock
    // file is all a second start meets.
    replaceByRename("data.txt");
    second = holdLock(dir.path(), "data.txt");
    EXPECT_LT(second, 0) << "the lock file made again was not held";
    if (second > 0) endChild(second);

    // A program that met no lock file of ours (through a mirror of the
    // folder) locked the new data.txt: the next save names it.
    const pid_t mirror = holdFile("data.txt");
    ASSERT_GT(mirror, 0);
    recheckDiaryLock();

    // With no diary file to meet on, a program gets in while the lock file
    // is gone; the next save names it.
    ASSERT_EQ(unlink("data.txt"), 0);
    ASSERT_EQ(unlink("data.txt.lock"), 0);
    second = holdLock(dir.path(), "data.txt");
    EXPECT_GT(second, 0) << "refused, with nothing of ours left to meet it";
    recheckDiaryLock();
    const std::string said = testing::internal::GetCapturedStdout();
    for (pid_t other : {mirror, second})
        EXPECT_NE(said.find("data.txt is open in another Quorb Organiser too (process " + std::to_string(other) + ")"),
                  std::string::npos)
            << said;
    // Ended whatever failed above, so that no child outlives the test.
    if (second > 0) endChild(second);
    endChild(mirror);
    dropDiaryLock();
}

// The lock keeps nothing open for writing, so that the medium can be
// remounted read-only while a diary on it is open.
TEST(DiaryLock, AHeldDiaryLetsItsFileSystemGoReadOnly) {
    if (geteuid() != 0) GTEST_SKIP() << "not root: no file system can be mounted";
    WorkDir dir;
    makeDir("medium");
    if (mount("tmpfs", "medium", "tmpfs", 0, "size=64k,mode=0755") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    writeBytes("medium/data.txt", "0\n");
    // A lock file the holder makes, and one an earlier run left.
    for (const bool left : {false, true}) {
        SCOPED_TRACE(left ? "a lock file left by an earlier run" : "a lock file made by the holder");
        if (left) writeBytes("medium/data.txt.lock", "1\n");
        pid_t first = holdLock(dir.path() + "/medium", "data.txt");
        EXPECT_GT(first, 0);
        EXPECT_TRUE(fileExists("medium/data.txt.lock"));
        EXPECT_EQ(mount("tmpfs", "medium", "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k,mode=0755"), 0)
            << std::strerror(errno);
        if (first > 0) endChild(first);
        EXPECT_EQ(mount("tmpfs", "medium", "tmpfs", MS_REMOUNT, "size=64k,mode=0755"), 0) << std::strerror(errno);
        unlink("medium/data.txt.lock");
    }
    EXPECT_EQ(umount("medium"), 0) << std::strerror(errno);
}

// Fills `o` with the diary of `who`: entries named and described after it.
void fillAs(organiser& o, char who, int entries) {
    for (int i = 1; i <= entries; ++i) {
        char name[mx] = {}, desc[mx2] = {};
        std::snprintf(name, sizeof name, "%c%d", who, i);
        std::snprintf(desc, sizeof desc, "%s", std::string(size_t(40 + i), who).c_str());
        entry e;
        e.set(myDate{i, 1, 2000}, name, desc);
        o.add(e);
    }
}

// Two diaries of different lengths, each recognisable whole.
std::string diaryText(char who, int entries) {
    organiser o;
    testing::internal::CaptureStdout();
    fillAs(o, who, entries);
    testing::internal::GetCapturedStdout();
    std::string s = std::to_string(entries) + "\n";
    for (int i = 1; i <= entries; ++i)
        s += std::to_string(i) + " 1 2000\n" + o.entries[i].name + "\n" + o.entries[i].desc + "\n";
    return s;
}

// Saves the diary of `who` `times` times, each from a fresh diary as a
// program that has just started would.
[[noreturn]] void saveInALoop(char who, int entries, int times) {
    static organiser o;
    if (!std::freopen("/dev/null", "w", stdout)) _exit(2);
    for (int k = 0; k < times; ++k) {
        o = organiser();
        fillAs(o, who, entries);
        if (!o.Save()) _exit(1);
    }
    _exit(0);
}

TEST(DiaryLock, TwoSaversAtOnceLeaveOneWholeDiaryOrTheOther) {
    WorkDir dir;
    const std::string a = diaryText('a', 30), b = diaryText('b', 45);
    ASSERT_NE(a, b);
    writeBytes("data.txt", a);
    const int times = 400;
    pid_t savers[2];
    savers[0] = fork();
    if (savers[0] == 0) saveInALoop('a', 30, times);
    savers[1] = fork();
    if (savers[1] == 0) saveInALoop('b', 45, times);

    int reads = 0, broken = 0, running = 2, status[2] = {-1, -1};
    std::string example;
    // At most 60 s: the loop stops once both savers are done.
    for (int round = 0; round < 600000 && running > 0; ++round) {
        const std::string seen = readFile("data.txt");
        ++reads;
        if (seen != a && seen != b) {
            ++broken;
            if (example.empty()) example = seen.empty() ? "(empty or missing)" : seen.substr(0, 80);
        }
        for (int i = 0; i < 2; ++i) {
            int st = 0;
            if (status[i] < 0 && waitpid(savers[i], &st, WNOHANG) == savers[i]) {
                status[i] = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
                --running;
            }
        }
        if (round % 1000 == 999) usleep(1000);
    }
    for (int i = 0; i < 2; ++i)
        if (status[i] < 0) {
            endChild(savers[i]);
            ADD_FAILURE() << "saver " << i << " did not finish in time";
        }
    std::printf("%d reads while two processes saved %d times each\n", reads, times);
    EXPECT_EQ(status[0], 0) << "a save of the first saver failed";
    EXPECT_EQ(status[1], 0) << "a save of the second saver failed";
    EXPECT_EQ(broken, 0) << "data.txt was neither diary, e.g. " << example;
    const std::string last = readFile("data.txt");
    EXPECT_TRUE(last == a || last == b);
    // Nothing but the diary and the writers' turn file, which stays.
    for (const auto& e : std::filesystem::directory_iterator(".")) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "data.txt" || name == std::string("data.txt") + turnSuffix) << name << " left behind";
    }
}

}  // namespace
