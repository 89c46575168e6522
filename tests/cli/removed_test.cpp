// The file of removed entries: its reader on whole, cut and malformed
// files, the last 99 kept newest first, a file not read whole copied before
// it is rewritten, a file that cannot be read never taken for none, and its
// place beside the diary's final target.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "removed.h"
#include "work_dir.h"

namespace {

entry made(int day, const char* name, const char* desc = "") {
    char n[mx] = {}, d[mx2] = {};
    std::snprintf(n, sizeof n, "%s", name);
    std::snprintf(d, sizeof d, "%s", desc);
    entry e;
    e.set(myDate{day, 1, 2026}, n, d);
    return e;
}

// n entries in the diary's format, named r1 .. rn.
std::string entries(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += std::to_string(i % 28 + 1) + " 1 2026\nr" + std::to_string(i) + "\n\n";
    return s;
}

TEST(RemovedFile, ReadsTheDiaryFormatAndTellsAFileNotReadWhole) {
    struct Case {
        const char* what;
        std::string bytes;
        bool whole;
        int count;
        std::string lastName;  // of the last entry read
    };
    const std::vector<Case> cases = {
        {"no bytes: nothing removed yet", "", true, 0, ""},
        {"none", "0\n", true, 0, ""},
        {"two, with blanks and signs", "2\n5 -1 2026\nr1\na b\n7 2 -3\nr2\n\n", true, 2, "r2"},
        {"no final line end", "1\n1 1 2026\nr1\ndesc", true, 1, "r1"},
        {"full", "99\n" + entries(99), true, 99, "r99"},
        {"one past full", "100\n" + entries(100), false, 99, "r99"},
        {"fewer entries than counted", "2\n1 1 2026\nr1\n\n", false, 1, "r1"},
        {"text after the last entry", "1\n" + entries(1) + "more\n", false, 1, "r1"},
        {"a date that is no date", "2\n" + entries(1) + "1 x 2026\nr2\n\n", false, 1, "r1"},
        // The diary's own parser: an entry whose text had to change is read,
        // and the file is not whole (so a copy is kept before a rewrite).
        {"trailing blank after the year", "1\n1 1 2026 \nr1\n\n", false, 1, "r1"},
        {"a name past its field", "1\n1 1 2026\n" + std::string(mx, 'n') + "\n\n", false, 1, std::string(mx - 1, 'n')},
        {"a description past its field", "1\n1 1 2026\nr1\n" + std::string(mx2, 'd') + "\n", false, 1, "r1"},
        {"CR LF line ends", "1\r\n1 1 2026\r\nr1\r\n\r\n", false, 1, "r1"},
        {"cut before its name line", "2\n" + entries(1) + "3 1 2026\n", false, 1, "r1"},
        {"cut in its name line", "2\n" + entries(1) + "3 1 2026\nr", false, 1, "r1"},
        {"cut in a description before the last", "3\n" + entries(1) + "3 1 2026\nr2\nde", false, 1, "r1"},
        {"a negative count", "-1\n", false, 0, ""},
        {"no count", "x\n", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removedList list;
        EXPECT_EQ(parseRemoved(c.bytes, &list), c.whole);
        ASSERT_EQ(list.count, c.count);
        if (c.count > 0) {
            EXPECT_EQ(std::string(list.entries[c.count - 1].name), c.lastName);
        }
        // What was read whole is written back byte for byte.
        if (c.whole && !c.bytes.empty() && c.bytes.back() == '\n') {
            EXPECT_EQ(formatRemoved(list), c.bytes);
        }
    }
}

TEST(RemovedFile, KeepsTheLast99NewestFirstAndForgetsTheNewestEqualOne) {
    WorkDir dir;
    std::string why;
    for (int i = 1; i <= removedCapacity + 1; ++i)
        ASSERT_EQ(keepRemoved(made(i % 28 + 1, ("r" + std::to_string(i)).c_str()), &why), 0) << why;
    removedList list;
    bool whole = false;
    ASSERT_EQ(loadRemoved(&list, &whole), 0);
    EXPECT_TRUE(whole);
    ASSERT_EQ(list.count, removedCapacity);
    EXPECT_STREQ(list.entries[0].name, "r100");
    EXPECT_STREQ(list.entries[removedCapacity - 1].name, "r2");

    WorkDir fresh;
    for (const char* name : {"a", "b", "a"}) ASSERT_EQ(keepRemoved(made(1, name, "same"), &why), 0) << why;
    ASSERT_EQ(forgetRemoved(made(1, "a", "same"), &why), 0) << why;
    EXPECT_EQ(readFile("removed.txt"), "2\n1 1 2026\nb\nsame\n1 1 2026\na\nsame\n");
    // An entry never removed, or one differing in its description alone,
    // changes nothing.
    ASSERT_EQ(forgetRemoved(made(1, "a", "other"), &why), 0) << why;
    ASSERT_EQ(forgetRemoved(made(2, "c"), &why), 0) << why;
    EXPECT_EQ(readFile("removed.txt"), "2\n1 1 2026\nb\nsame\n1 1 2026\na\nsame\n");
}

TEST(RemovedFile, AFileNotReadWholeIsCopiedBeforeItIsRewritten) {
    WorkDir dir;
    const std::string edited = "3\n1 1 2026\nkept\n\nsomething else\n";
    writeBytes("removed.txt", edited);
    std::string why;
    ASSERT_EQ(keepRemoved(made(2, "new"), &why), 0) << why;
    EXPECT_EQ(readFile("removed.txt.bak"), edited);
    EXPECT_EQ(readFile("removed.txt"), "2\n2 1 2026\nnew\n\n1 1 2026\nkept\n\n");

}

// Runs `what` in a child process, as nobody when `asNobody`, and returns the
// text it gives back; a child that cannot become nobody or reach the folder
// gives a line starting "cannot: ".
std::string inChild(bool asNobody, const std::function<std::string()>& what) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return std::string("cannot: pipe: ") + std::strerror(errno);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeEnds[0]);
        std::string said;
        const struct passwd* pw = asNobody ? getpwnam("nobody") : nullptr;
        if (asNobody && (!pw || setgroups(0, nullptr) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0))
            said = "cannot: become nobody";
        else if (access("data.txt", R_OK) != 0)
            said = "cannot: reach the folder";
        else
            said = what();
        if (write(pipeEnds[1], said.data(), said.size()) < 0) _exit(1);
        _exit(0);
    }
    close(pipeEnds[1]);
    std::string got;
    char buf[512];
    for (ssize_t n; (n = read(pipeEnds[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        got.append(buf, size_t(n));
    }
    close(pipeEnds[0]);
    waitpid(pid, nullptr, 0);
    return got;
}

// A file of removals that cannot be read is never taken for none: reading
// it fails with the reason, and the window's next removal fails to be kept
// rather than rewrite the file with that one entry alone. Root reads any
// file, so "no permission" runs as nobody then.
TEST(RemovedFile, AFileThatCannotBeReadIsNeverTakenForNone) {
    const struct {
        const char* what;
        bool folder;  // a folder at its name; else a file of mode 000
        int err;
        const char* reason;
    } cases[] = {
        {"a folder at its name", true, EINVAL, "not a regular file"},
        {"a file its user may not read", false, EACCES, std::strerror(EACCES)},
    };
    const std::string kept = "1\n1 1 2026\nold\n\n";
    std::string skipped;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir dir;
        writeBytes("data.txt", "0\n");
        ASSERT_EQ(chmod("data.txt", 0644), 0);
        if (c.folder) {
            makeDir("removed.txt");
        } else {
            writeBytes("removed.txt", kept);
            ASSERT_EQ(chmod("removed.txt", 0), 0);
        }
        const bool asNobody = !c.folder && geteuid() == 0;
        if (asNobody) {
            const struct passwd* pw = getpwnam("nobody");
            if (!pw) {
                skipped = "there is no user nobody to read the file as";
                continue;
            }
            ASSERT_EQ(chown(dir.path().c_str(), pw->pw_uid, pw->pw_gid), 0) << std::strerror(errno);
            ASSERT_EQ(chown("removed.txt", pw->pw_uid, pw->pw_gid), 0) << std::strerror(errno);
        }
        const std::string got = inChild(asNobody, [] {
            // No rescue folder either: the record has nowhere to go.
            setenv("XDG_DATA_HOME", "/proc/version/none", 1);
            removedList list;
            bool whole = true;
            const int load = loadRemoved(&list, &whole);
            std::string why;
            const int keep = keepRemoved(made(2, "new"), &why);
            return "load " + std::to_string(load) + ", keep " + std::to_string(keep) + ": " + why;
        });
        if (got.rfind("cannot: ", 0) == 0) {
            skipped = got;
            continue;
        }
        const std::string want = "load " + std::to_string(c.err) + ", keep " + std::to_string(c.err) +
                                 ": cannot use ./removed.txt: " + c.reason + "; and ";
        EXPECT_EQ(got.rfind(want, 0), 0u) << got;
        struct stat st;
        ASSERT_EQ(lstat("removed.txt", &st), 0);
        if (c.folder) {
            EXPECT_TRUE(S_ISDIR(st.st_mode));
        } else {
            EXPECT_EQ(st.st_mode & 07777, 0u);
            ASSERT_EQ(chmod("removed.txt", 0600), 0);
            EXPECT_EQ(readFile("removed.txt"), kept);
        }
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

TEST(RemovedFile, LivesBesideTheDiarysFinalTargetWithItsMode) {
    WorkDir dir;
    makeDir("synced");
    writeBytes("synced/diary.txt", "0\n");
    ASSERT_EQ(chmod("synced/diary.txt", 0604), 0);
    ASSERT_EQ(symlink("synced/diary.txt", "data.txt"), 0);
    EXPECT_EQ(removedPath(), "synced/removed.txt");
    std::string why;
    ASSERT_EQ(keepRemoved(made(1, "r"), &why), 0) << why;
    struct stat st;
    ASSERT_EQ(stat("synced/removed.txt", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    EXPECT_FALSE(fileExists("removed.txt"));
}

}  // namespace
