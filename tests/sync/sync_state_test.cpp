// The state file: a round trip of awkward texts, one malformed line per
// field, every cut of a whole file, a file past the size bound, its mode and
// its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "sync_state.h"
#include "test_support.h"
#include "work_dir.h"

namespace {

// Builds an item whose every field is set away from its default (occurrence 2, a nonzero content
// hash), so a round trip that dropped any field would show. Both text buffers are zeroed first and
// the copy stops at mx - 1 or mx2 - 1 bytes, so a text that is too long is cut and still ends in a
// zero byte.
pairedItem makeItem(myDate d, const char* name, const char* desc, const char* href, const char* etag) {
    pairedItem it;
    it.e.date = d;
    std::memset(it.e.name, 0, sizeof it.e.name);
    std::memset(it.e.desc, 0, sizeof it.e.desc);
    std::memcpy(it.e.name, name, strnlen(name, mx - 1));
    std::memcpy(it.e.desc, desc, strnlen(desc, mx2 - 1));
    it.occurrence = 2;
    // The UID comes from the address, so items with distinct addresses also get distinct UIDs.
    it.uid = std::string("uid-") + href;
    it.href = href;
    it.etag = etag;
    it.content = 0xfedcba9876543210ULL;
    return it;
}

// Texts that a line-based format must carry: its own separator, escapes,
// line ends inside a UID, Latin-1 bytes, a leading blank.
syncState awkwardState() {
    syncState s;
    // The token holds a tab and a backslash: the field separator and the escape character.
    s.token = "http://example.invalid/sync/\t7\\x";
    // 29 February 2024 is a leap day. The name's "\x41" is literal text that must come back as
    // typed, not be read as an escape. The description carries Latin-1 bytes, quotes and a 0x01
    // control byte, and the address has a space.
    s.items.push_back(makeItem({29, 2, 2024}, "Tab\there \\x41", "\xe9t\xe9 \"quoted\" \x01", "/cal/a b.ics", "\"1\""));
    // Years 9999 and 1 are the widest dates here. A name of one blank and empty description and
    // ETag test texts a trimming reader would lose.
    s.items.push_back(makeItem({31, 12, 9999}, " ", "", "/cal/b.ics", ""));
    s.items.back().timed = true;
    // A raw CR LF inside the UID would split the record unless the format escapes it.
    s.items.back().uid = "line\r\nbreak";
    s.items.push_back(makeItem({1, 1, 1}, "x", "y", "/cal/c.ics", "W/\"weak\""));
    return s;
}

// Items are compared by position, so this also requires that parsing keeps their order. The entry
// itself is compared through sameEntry.
bool sameItems(const syncState& a, const syncState& b) {
    if (a.token != b.token || a.items.size() != b.items.size()) return false;
    for (size_t i = 0; i < a.items.size(); ++i) {
        const pairedItem &x = a.items[i], &y = b.items[i];
        if (!sameEntry(x.e, y.e) || x.occurrence != y.occurrence || x.uid != y.uid || x.href != y.href ||
            x.etag != y.etag || x.content != y.content || x.timed != y.timed)
            return false;
    }
    return true;
}

TEST(SyncState, RoundTripKeepsEveryField) {
    const syncState s = awkwardState();
    const std::string bytes = formatSyncState(s);
    syncState back;
    std::string why;
    ASSERT_TRUE(parseSyncState(bytes, &back, &why)) << why << "\n" << bytes;
    EXPECT_TRUE(sameItems(s, back)) << bytes;
    // Writing the parsed state again must give the same bytes, so each state has a single written
    // form.
    EXPECT_EQ(formatSyncState(back), bytes);
    // One record a line: the texts' tabs and line ends are escaped.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 2 + 3 + 1);

    syncState empty;
    // A state with no items still formats to a file that parses.
    ASSERT_TRUE(parseSyncState(formatSyncState(empty), &back, &why)) << why;
    EXPECT_TRUE(back.items.empty());
}

// One change of a whole file per row: each must refuse the file, naming the
// line, and leave nothing half read.
TEST(SyncState, MalformedLinesRefuseTheWholeFile) {
    syncState one;
    one.items.push_back(makeItem({1, 3, 2026}, "Dentist", "", "/cal/a.ics", "\"1\""));
    const std::string good = formatSyncState(one);
    // Locates the single item record so each row below can swap in one altered copy of it.
    const size_t item = good.find("item\t");
    const size_t itemEnd = good.find('\n', item);
    const std::string line = good.substr(item, itemEnd - item);
    const auto withItem = [&](const std::string& text) {
        return good.substr(0, item) + text + good.substr(itemEnd);
    };
    // Rebuilds the item line with field n replaced. Field 0 is the record word "item", so field(1,
    // "32") sets the day to 32 and leaves the other eleven fields untouched.
    const auto field = [&](int n, const std::string& value) {
        std::string out;
        size_t from = 0;
        for (int i = 0; i <= 11; ++i) {
            const size_t tab = line.find('\t', from);
            // When no tab is left, the last field runs to the end of the line.
            const std::string f = line.substr(from, tab == std::string::npos ? std::string::npos : tab - from);
            out += (i ? "\t" : "") + (i == n ? value : f);
            from = tab + 1;
        }
        return withItem(out);
    };
    // Each row gives its bytes and a text the refusal reason must contain: the line number, or
    // "empty" for no input.
    const struct {
        const char* name;
        std::string bytes;
        const char* says;
    } rows[] = {
        {"another version", "quorb-organiser sync state 2" + good.substr(good.find('\n')), "line 1"},
        {"a day 32", field(1, "32"), "line 3"},
        {"a 30 February", withItem("item\t30\t2\t2026" + line.substr(line.find("\t2026") + 5)), "line 3"},
        {"a month 13", field(2, "13"), "line 3"},
        {"a year 0", field(3, "0"), "line 3"},
        {"a leading zero", field(1, "01"), "line 3"},
        {"a name of 20 characters", field(4, "abcdefghijklmnopqrst"), "line 3"},
        {"an escape we never write", field(5, "\\q"), "line 3"},
        {"a cut escape", field(5, "ab\\x4"), "line 3"},
        {"an escaped line end in a name", field(4, "a\\nb"), "line 3"},
        {"an occurrence 0", field(6, "0"), "line 3"},
        {"an empty UID", field(7, ""), "line 3"},
        {"an empty address", field(8, ""), "line 3"},
        {"a short hash", field(10, "12ab"), "line 3"},
        {"an upper-case hash", field(10, "FEDCBA9876543210"), "line 3"},
        {"a timed mark 2", field(11, "2"), "line 3"},
        {"a field too many", withItem(line + "\tx"), "line 3"},
        {"a field too few", withItem(line.substr(0, line.rfind('\t'))), "line 3"},
        {"the same address twice", withItem(line + "\n" + line), "line 4"},
        {"an unknown record", withItem("note\tx"), "line 3"},
        {"a second token", withItem("token\t"), "line 3"},
        {"an end that counts wrong", good.substr(0, good.rfind("end")) + "end\t2\n", "line 4"},
        {"more after the end", good + "token\tx\n", "line 5"},
        {"nothing", "", "empty"},
    };
    for (const auto& row : rows) {
        // Each parse starts from a filled state, so the check below proves that a refusal empties
        // the output instead of leaving part of a read.
        syncState s = awkwardState();
        std::string why;
        EXPECT_FALSE(parseSyncState(row.bytes, &s, &why)) << row.name;
        EXPECT_NE(why.find(row.says), std::string::npos) << row.name << ": " << why;
        EXPECT_TRUE(s.items.empty() && s.token.empty()) << row.name;
    }
}

// A file cut anywhere (a copy interrupted, a disk that lost its tail) is
// never taken for a state with fewer items.
TEST(SyncState, EveryCutOfAWholeFileIsRefused) {
    const std::string bytes = formatSyncState(awkwardState());
    // Every proper prefix is tried, from zero bytes to a file missing only its last newline. Each
    // must fail, so the end record and its final newline are what mark a file as whole.
    for (size_t n = 0; n < bytes.size(); ++n) {
        syncState s;
        std::string why;
        EXPECT_FALSE(parseSyncState(bytes.substr(0, n), &s, &why)) << "cut after " << n << " bytes";
    }
}

TEST(SyncState, SavedPrivatelyLoadedBackAndBounded) {
    TempDir dir;
    const std::string path = dir.file("x.state");
    syncState s;
    std::string why;
    // A path with no file is reported as missing, a result apart from unreadable.
    EXPECT_EQ(loadSyncState(path, &s, &why), stateRead::missing);

    ASSERT_EQ(saveSyncState(path, awkwardState()), 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Only the permission bits are compared: the file must be readable and writable by its owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(loadSyncState(path, &s, &why), stateRead::loaded) << why;
    EXPECT_TRUE(sameItems(s, awkwardState()));

    // A state someone made readable to others is made private again.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    // Saving over a file with mode 0644 must set 0600 again, not keep the mode it found.
    ASSERT_EQ(saveSyncState(path, syncState()), 0);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Past the bound, even made of valid lines, the file is not read.
    syncState big;
    std::string huge = formatSyncState(big);
    // Adding stateReadLimit bytes guarantees the total passes the bound, whatever the length of
    // the header and end lines.
    huge.insert(huge.find("end"), std::string(size_t(stateReadLimit), '#'));
    writeBytes(path, huge);
    EXPECT_EQ(loadSyncState(path, &s, &why), stateRead::unreadable);
    EXPECT_NE(why.find("KiB"), std::string::npos) << why;
    EXPECT_NE(why.find(path), std::string::npos) << why;

    // More items than any diary pairs.
    for (int i = 0; i <= stateItemsMax; ++i)
        big.items.push_back(makeItem({1, 1, 2000}, "n", "", ("/c/" + std::to_string(i)).c_str(), ""));
    // One item past stateItemsMax, each with its own address, so only the count can cause the
    // refusal.
    EXPECT_FALSE(parseSyncState(formatSyncState(big), &s, &why));

    writeBytes(path, "not a state\n");
    EXPECT_EQ(loadSyncState(path, &s, &why), stateRead::unreadable);
    EXPECT_NE(why.find("line 1"), std::string::npos) << why;
    makeDir(dir.file("folder.state"));
    // A directory at the path is unreadable, not missing.
    EXPECT_EQ(loadSyncState(dir.file("folder.state"), &s, &why), stateRead::unreadable);
}

TEST(SyncState, OneFilePerDiaryFolderAndCalendar) {
    TempDir dir;
    // The variable's earlier value is kept so the end of the test can restore or unset it.
    const char* had = std::getenv("XDG_STATE_HOME");
    const std::string was = had ? had : "";
    setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
    std::string a, b, c, again;
    ASSERT_EQ(syncStatePath("/home/u/diary", "https://cal.example/u/work/", &a), 0);
    ASSERT_EQ(syncStatePath("/home/u/diary", "https://cal.example/u/home/", &b), 0);
    ASSERT_EQ(syncStatePath("/home/u/diary2", "https://cal.example/u/work/", &c), 0);
    ASSERT_EQ(syncStatePath("/home/u/diary", "https://cal.example/u/work/", &again), 0);
    // The same folder and calendar always map to the same file, and changing either one gives
    // another file.
    EXPECT_EQ(a, again);
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a.rfind(dir.file("state/quorb-organiser/"), 0), 0u) << a;
    struct stat st;
    // The program's state directory is created with mode 0700.
    ASSERT_EQ(stat(dir.file("state/quorb-organiser").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A relative XDG_STATE_HOME is no place: the home's is taken.
    setenv("XDG_STATE_HOME", "relative", 1);
    const char* home = std::getenv("HOME");
    const std::string hadHome = home ? home : "";
    // HOME points into the temporary directory, so the fallback path is created there too.
    setenv("HOME", dir.path().c_str(), 1);
    ASSERT_EQ(syncStatePath("/d", "u", &a), 0);
    EXPECT_EQ(a.rfind(dir.file(".local/state/quorb-organiser/"), 0), 0u) << a;
    if (home) setenv("HOME", hadHome.c_str(), 1);
    if (had)
        setenv("XDG_STATE_HOME", was.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
}

}  // namespace
