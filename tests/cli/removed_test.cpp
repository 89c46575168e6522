// The file of removed entries: its reader on whole, cut and malformed
// files, the last 99 kept newest first, a file not read whole copied before
// it is rewritten, and its place beside the diary's final target.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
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
        {"trailing blank after the year", "1\n1 1 2026 \nr1\n\n", false, 0, ""},
        {"a name past its field", "1\n1 1 2026\n" + std::string(mx, 'n') + "\n\n", false, 0, ""},
        {"a description past its field", "1\n1 1 2026\nr1\n" + std::string(mx2, 'd') + "\n", false, 0, ""},
        {"CR LF line ends", "1\r\n1 1 2026\r\nr1\r\n\r\n", false, 0, ""},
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
