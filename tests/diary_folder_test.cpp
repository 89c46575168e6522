// The diary in the folders users really have: one addition (diary_user) is
// made in each set-up, then every file in the folder is checked on disk, its
// bytes and its mode. Rows that need an unprivileged user run it through
// setpriv when the tests run as root; a full file system is a small tmpfs
// when mounting works, else the write hook failing with ENOSPC.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <pwd.h>
#include <regex>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "work_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string kDiary =
    "2\n3 4 2008\nDentist\nBring the insurance card\n25 12 2008\nChristmas\nDinner at seven\n";
// kDiary after the addition of "new" (1/1/2030, the latest date, sorts last).
const std::string kAdded = "3\n3 4 2008\nDentist\nBring the insurance card\n"
                           "25 12 2008\nChristmas\nDinner at seven\n1 1 2030\nnew\n\n";
// A count above the entries held: loaded, but not whole.
const std::string kCut = "3\n3 4 2008\nDentist\nBring the insurance card\n";
const std::string kCutAdded = "2\n3 4 2008\nDentist\nBring the insurance card\n1 1 2030\nnew\n\n";
const std::string kOther = "1\n5 5 2010\nOther\nwritten meanwhile\n";

// One line per thing in the folder, by relative path: "file MODE BYTES",
// "dir MODE", "link TARGET" or "other". A dated backup's name is shown with
// <date> for its date.
std::map<std::string, std::string> listing(const std::string& folder) {
    std::map<std::string, std::string> all;
    const std::regex dated(R"(data\.txt\.\d{8}-\d{6}\.bak)");
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string path = it->path().string();
        std::string rel = it->path().lexically_relative(folder).string();
        rel = std::regex_replace(rel, dated, "data.txt.<date>.bak");
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        if (S_ISLNK(st.st_mode))
            all[rel] = "link " + fs::read_symlink(it->path()).string();
        else if (S_ISDIR(st.st_mode))
            all[rel] = std::string("dir ") + mode;
        else if (S_ISREG(st.st_mode))
            all[rel] = std::string("file ") + mode + " " + readFile(path);
        else
            all[rel] = "other";
    }
    return all;
}

std::string file(const char* mode, const std::string& bytes) { return std::string("file ") + mode + " " + bytes; }

void put(const std::string& path, const std::string& bytes, mode_t mode) {
    writeBytes(path, bytes);
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

enum class Needs { nothing, unprivileged, fullDisk };

struct Row {
    const char* what;
    Needs needs;
    std::function<void(const std::string& dir)> setUp;
    std::string meanwhile;  // written over data.txt between load and save
    int status;             // of diary_user: 0 saved, 1 load refused, 2 save failed
    std::string says;       // on standard output or error
    std::map<std::string, std::string> after;  // besides what set-up made for a full disk
};

struct Outcome {
    int status = -1;
    std::string output;
};

// Runs diary_user on `dir` (as nobody when `asNobody`), its output in a file
// outside the folder; ended after 10 s so that a hang shows as a failure.
Outcome runUser(const std::string& dir, const std::string& outFile, bool asNobody, bool fullDiskHook,
                const std::string& meanwhile) {
    Outcome r;
    pid_t pid = fork();
    if (pid == 0) {
        umask(022);
        int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        if (fullDiskHook) setenv("QUORB_TEST_FULL_DISK", "1", 1);
        std::vector<const char*> args;
        if (asNobody)
            for (const char* a : {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"}) args.push_back(a);
        for (const char* a : {DIARY_USER, dir.c_str(), "new"}) args.push_back(a);
        if (!meanwhile.empty()) args.push_back(meanwhile.c_str());
        args.push_back(nullptr);
        execvp(args[0], const_cast<char**>(args.data()));
        _exit(127);
    }
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        usleep(10000);
    }
    if (r.status < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    r.output = readFile(outFile);
    return r;
}

const char* const kAsNobody = "setpriv --reuid=nobody --regid=nogroup --clear-groups";

// Why rows that need an unprivileged user cannot run here; "" when they can.
// `probe` is a folder of nobody's beside the ones the rows use.
std::string noUnprivilegedUser(const std::string& probe) {
    if (geteuid() != 0) return "not root, so no second user to run as";
    if (access("/usr/bin/setpriv", X_OK) != 0) return "setpriv is not installed";
    const struct passwd* nobody = getpwnam("nobody");
    if (!nobody) return "there is no user nobody";
    if (mkdir(probe.c_str(), 0755) != 0 || chown(probe.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
        return "cannot make a folder for nobody";
    const std::string command = std::string(kAsNobody) + " sh -c 'test -x \"$0\" && test -w \"$1\"' '" +
                                DIARY_USER + "' '" + probe + "'";
    if (std::system(command.c_str()) != 0) return "nobody cannot run diary_user or reach the test folders here";
    return "";
}

// Fills the tmpfs at `dir` to the last byte with the file "filler".
void fill(const std::string& dir) {
    int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string zeros(4096, '\0');
    while (write(fd, zeros.data(), zeros.size()) > 0) {
    }
    while (write(fd, zeros.data(), 1) > 0) {
    }
    close(fd);
}

TEST(DiaryFolder, EverySetUpKeepsWhatWasThereAndSavesWhereItCan) {
    WorkDir work;
    ASSERT_EQ(chmod(work.path().c_str(), 0755), 0);  // nobody must reach the folders
    const struct passwd* nobody = getpwnam("nobody");
    const std::string skipUnprivileged = noUnprivilegedUser(work.path() + "/probe");

    const std::vector<Row> rows = {
        {"data.txt a symlink into another folder", Needs::nothing,
         [](const std::string& d) {
             makeDir(d + "/synced");
             put(d + "/synced/diary.txt", kDiary, 0640);
             ASSERT_EQ(symlink("synced/diary.txt", (d + "/data.txt").c_str()), 0);
         },
         "", 0, "inserted at: 3",
         {{"data.txt", "link synced/diary.txt"}, {"synced", "dir 0755"}, {"synced/diary.txt", file("0640", kAdded)}}},
        {"a planted data.txt.tmp file", Needs::nothing,
         [](const std::string& d) {
             put(d + "/data.txt", kDiary, 0644);
             put(d + "/data.txt.tmp", "planted\n", 0644);
         },
         "", 0, "inserted at: 3",
         {{"data.txt", file("0644", kAdded)}, {"data.txt.tmp", file("0644", "planted\n")}}},
        {"a planted data.txt.tmp directory", Needs::nothing,
         [](const std::string& d) {
             put(d + "/data.txt", kDiary, 0644);
             makeDir(d + "/data.txt.tmp");
         },
         "", 0, "inserted at: 3", {{"data.txt", file("0644", kAdded)}, {"data.txt.tmp", "dir 0755"}}},
        {"a planted data.txt.tmp symlink", Needs::nothing,
         [](const std::string& d) {
             put(d + "/data.txt", kDiary, 0644);
             put(d + "/victim.txt", "victim\n", 0644);
             ASSERT_EQ(symlink("victim.txt", (d + "/data.txt.tmp").c_str()), 0);
         },
         "", 0, "inserted at: 3",
         {{"data.txt", file("0644", kAdded)}, {"data.txt.tmp", "link victim.txt"},
          {"victim.txt", file("0644", "victim\n")}}},
        {"mode 0664 under umask 022", Needs::nothing, [](const std::string& d) { put(d + "/data.txt", kDiary, 0664); },
         "", 0, "inserted at: 3", {{"data.txt", file("0664", kAdded)}}},
        {"no data.txt yet: created with the umask", Needs::nothing, [](const std::string&) {}, "", 0,
         "inserted at: 1", {{"data.txt", file("0644", "1\n1 1 2030\nnew\n\n")}}},
        {"read-only folder, data.txt writable", Needs::unprivileged,
         [nobody](const std::string& d) {
             put(d + "/data.txt", kDiary, 0644);
             ASSERT_EQ(chown((d + "/data.txt").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
         },
         "", 0, "data.txt is saved in place, not atomically: its folder refuses a new file (Permission denied)",
         {{"data.txt", file("0644", kAdded)}}},
        {"data.txt of another user, unreadable", Needs::unprivileged,
         [nobody](const std::string& d) {
             put(d + "/data.txt", kDiary, 0600);
             ASSERT_EQ(chown(d.c_str(), nobody->pw_uid, nobody->pw_gid), 0);  // the folder is the user's
         },
         "", 1, "Cannot read data.txt: Permission denied", {{"data.txt", file("0600", kDiary)}}},
        {"data.txt changed on disk between load and save", Needs::nothing,
         [](const std::string& d) { put(d + "/data.txt", kDiary, 0640); }, kOther, 0,
         "data.txt was changed on disk since it was loaded: kept that version in data.txt.",
         {{"data.txt", file("0640", kAdded)}, {"data.txt.<date>.bak", file("0640", kOther)}}},
        {"full file system", Needs::fullDisk, [](const std::string& d) { put(d + "/data.txt", kDiary, 0644); }, "",
         2, "Cannot save data.txt: No space left on device", {{"data.txt", file("0644", kDiary)}}},
        {"changed on disk, and its copy does not fit on the disk", Needs::fullDisk,
         [](const std::string& d) { put(d + "/data.txt", kDiary, 0644); }, kOther, 2,
         "Cannot save data.txt: it was changed on disk, and keeping that version in data.txt.",
         {{"data.txt", file("0644", kOther)}}},
        {"not read whole, and its copy does not fit on the disk", Needs::fullDisk,
         [](const std::string& d) { put(d + "/data.txt", kCut, 0644); }, "", 1,
         "data.txt could not be read whole, and keeping a copy in data.txt.bak failed: No space left on device",
         {{"data.txt", file("0644", kCut)}}},
        {"not read whole, an older backup with other bytes", Needs::nothing,
         [](const std::string& d) {
             put(d + "/data.txt", kCut, 0600);
             put(d + "/data.txt.bak", "older\n", 0644);
         },
         "", 0, "data.txt could not be read whole: kept a copy in data.txt.bak.1",
         {{"data.txt", file("0600", kCutAdded)}, {"data.txt.bak", file("0644", "older\n")},
          {"data.txt.bak.1", file("0600", kCut)}}},
        {"not read whole, the same bytes kept already", Needs::nothing,
         [](const std::string& d) {
             put(d + "/data.txt", kCut, 0644);
             put(d + "/data.txt.bak", kCut, 0644);
         },
         "", 0, "data.txt could not be read whole: its copy is already in data.txt.bak",
         {{"data.txt", file("0644", kCutAdded)}, {"data.txt.bak", file("0644", kCut)}}},
        {"data.txt a FIFO", Needs::nothing,
         [](const std::string& d) { ASSERT_EQ(mkfifo((d + "/data.txt").c_str(), 0644), 0); }, "", 1,
         "Cannot read data.txt: not a regular file", {{"data.txt", "other"}}},
        {"data.txt a directory", Needs::nothing, [](const std::string& d) { makeDir(d + "/data.txt"); }, "", 1,
         "Cannot read data.txt: not a regular file", {{"data.txt", "dir 0755"}}},
        {"data.txt larger than 1 MiB", Needs::nothing,
         [](const std::string& d) { put(d + "/data.txt", kDiary + std::string(1200000, 'x') + "\n", 0644); }, "", 0,
         "data.txt is larger than 1048576 bytes: only its beginning is loaded",
         {{"data.txt", file("0644", kAdded)}, {"data.txt.bak", file("0644", kDiary + std::string(1200000, 'x') + "\n")}}},
    };

    const bool root = geteuid() == 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.needs == Needs::unprivileged && !skipUnprivileged.empty()) {
            std::printf("skipped \"%s\": %s\n", row.what, skipUnprivileged.c_str());
            continue;
        }
        const std::string dir = work.path() + "/folder";
        makeDir(dir);
        bool mounted = false;
        if (row.needs == Needs::fullDisk) {
            if (root) mounted = mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0;
            if (!mounted)
                std::printf("\"%s\": a full disk through the write hook (%s)\n", row.what,
                            root ? std::strerror(errno) : "not root: no tmpfs to fill");
        }
        row.setUp(dir);
        std::map<std::string, std::string> want = row.after;
        if (mounted) {
            fill(dir);
            want["filler"] = listing(dir)["filler"];
        }
        Outcome r = runUser(dir, work.path() + "/out.txt", row.needs == Needs::unprivileged,
                            row.needs == Needs::fullDisk && !mounted, row.meanwhile);
        EXPECT_EQ(r.status, row.status) << r.output;
        EXPECT_NE(r.output.find(row.says), std::string::npos) << r.output;
        EXPECT_EQ(listing(dir), want) << (mounted ? "on a full tmpfs" : "");
        if (mounted) {
            EXPECT_EQ(umount(dir.c_str()), 0) << std::strerror(errno);
        }
        fs::remove_all(dir);
    }
}

}  // namespace
