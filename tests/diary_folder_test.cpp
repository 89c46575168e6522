// The diary in the folders users really have: one go at the diary
// (diary_user: lock, load, one change, save) is made in each set-up, then
// every file in the folder, and in the user's rescue folder, is checked on
// disk: its bytes, mode, owner, links, ACL and attributes. Rows with a lock
// set-up start a second program while the first holds the diary. Rows that
// need an unprivileged user run it through setpriv when the tests run as
// root; a full file system is a small tmpfs when mounting works, else the
// write hook failing with ENOSPC; a file system without fallocate is a small
// ext2 image. Rows that cannot run are reported as skipped, with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <map>
#include <pwd.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "atomic_file.h"
#include "diary.h"
#include "diary_turn.h"
#include "sprite_base.h"
#include "work_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string kDiary =
    "2\n3 4 2008\nDentist\nBring the insurance card\n25 12 2008\nChristmas\nDinner at seven\n";
// kDiary after the addition of "new" (1/1/2030, the latest date, sorts last).
const std::string kAdded = "3\n3 4 2008\nDentist\nBring the insurance card\n"
                           "25 12 2008\nChristmas\nDinner at seven\n1 1 2030\nnew\n\n";
// kDiary after the removal of its first entry.
const std::string kRemoved = "1\n25 12 2008\nChristmas\nDinner at seven\n";
// A count above the entries held: loaded, but not whole.
const std::string kCut = "3\n3 4 2008\nDentist\nBring the insurance card\n";
const std::string kCutAdded = "2\n3 4 2008\nDentist\nBring the insurance card\n1 1 2030\nnew\n\n";
// kDiary with an entry added elsewhere.
const std::string kOther = "3\n3 4 2008\nDentist\nBring the insurance card\n25 12 2008\nChristmas\n"
                           "Dinner at seven\n5 5 2010\nOther\nwritten meanwhile\n";
// kAdded merged with kOther: both additions.
const std::string kMerged = "4\n3 4 2008\nDentist\nBring the insurance card\n25 12 2008\nChristmas\n"
                            "Dinner at seven\n5 5 2010\nOther\nwritten meanwhile\n1 1 2030\nnew\n\n";
// Another version that cannot be read whole (its count is larger), and what
// a merge with it gives: its entry added, nothing removed.
const std::string kOtherCut = "2\n5 5 2010\nOther\nwritten meanwhile\n";
const std::string kOtherCutMerged = "4\n3 4 2008\nDentist\nBring the insurance card\n25 12 2008\nChristmas\n"
                                    "Dinner at seven\n5 5 2010\nOther\nwritten meanwhile\n1 1 2030\nnew\n\n";
// A diary that fills a page of 4096 bytes to all but 6: one more entry needs
// a block that a full disk does not have.
// kOnePage with "new" added: 1/1/2030 sorts after the entries of 2000.
std::string onePage(bool added) {
    std::string s = "40\n";
    for (int i = 1; i <= 40; ++i) s += std::to_string(i) + " 1 2000\nentry\n" + std::string(i < 40 ? 87 : 0, 'x') + "\n";
    s.insert(s.size() - 1, std::string(4090 - s.size(), 'y'));
    if (added) {
        s[1] = '1';
        s += "1 1 2030\nnew\n\n";
    }
    return s;
}
const std::string kOnePage = onePage(false), kOnePageAdded = onePage(true);
// What a lock file holds: the process id, shown as <pid> by listing().
const std::string kLock = "<pid>";

// Runs a shell command and returns what it printed.
std::string output(const std::string& command) {
    std::string text;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return text;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    pclose(p);
    return text;
}

// " owner:group" unless both are those the tests run as.
std::string ownerOf(const struct stat& st) {
    if (st.st_uid == geteuid() && st.st_gid == getegid()) return "";
    const struct passwd* pw = getpwuid(st.st_uid);
    const struct group* gr = getgrgid(st.st_gid);
    return " " + (pw ? std::string(pw->pw_name) : std::to_string(st.st_uid)) + ":" +
           (gr ? std::string(gr->gr_name) : std::to_string(st.st_gid));
}

// " acl=<getfacl's entries>" and " user.x=value" for what the file carries.
std::string attributesOf(const std::string& path) {
    std::string s;
    if (lgetxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0) {
        std::string acl = output("getfacl --omit-header --absolute-names -- '" + path + "' 2>&1");
        acl.erase(acl.find_last_not_of('\n') + 1);
        std::replace(acl.begin(), acl.end(), '\n', ',');
        s += " acl=" + acl;
    }
    char names[1024];
    ssize_t n = llistxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < n; at += ssize_t(std::strlen(names + at)) + 1) {
        const std::string name = names + at;
        if (name.rfind("user.", 0) != 0) continue;
        char value[256] = {};
        ssize_t m = lgetxattr(path.c_str(), name.c_str(), value, sizeof value - 1);
        s += " " + name + "=" + std::string(value, m > 0 ? size_t(m) : 0);
    }
    return s;
}

bool allDigits(const std::string& s, size_t from, size_t n) {
    if (from + n > s.size()) return false;
    for (size_t i = from; i < from + n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// "data.txt.YYYYMMDD-HHMMSS.bak" anywhere in `path` becomes "data.txt.<date>.bak".
std::string withoutDates(std::string path) {
    const std::string stem = "data.txt.";
    for (size_t at = path.find(stem); at != std::string::npos; at = path.find(stem, at + 1)) {
        const size_t d = at + stem.size();
        if (allDigits(path, d, 8) && path.compare(d + 8, 1, "-") == 0 && allDigits(path, d + 9, 6) &&
            path.compare(d + 15, 4, ".bak") == 0)
            path.replace(d, 15, "<date>");
    }
    return path;
}

// A lock file's bytes: a process id and a line break.
bool isPidLine(const std::string& s) {
    return s.size() >= 2 && s.back() == '\n' && allDigits(s, 0, s.size() - 1);
}

// One line per thing in the folder, by relative path after `prefix`:
// "file MODE[ OWNER][ links=N][ ATTRIBUTES] BYTES", "dir MODE[ OWNER]",
// "link TARGET" or "other". A dated backup's name shows <date> for its date,
// a lock file's process id shows as <pid>. The folders of the rescue folder
// are left out; the files in them are not; so is the writers' empty turn
// file, which every save makes beside the diary and never writes.
void addListing(const std::string& folder, const std::string& prefix, std::map<std::string, std::string>* all) {
    if (!fs::exists(folder)) return;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string path = it->path().string();
        std::string rel = prefix + it->path().lexically_relative(folder).string();
        rel = withoutDates(rel);
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        if (S_ISLNK(st.st_mode)) {
            (*all)[rel] = "link " + fs::read_symlink(it->path()).string();
        } else if (S_ISDIR(st.st_mode)) {
            if (rel == "xdg" || rel == "xdg/quorb-organiser" || rel == "xdg/quorb-organiser/rescued") continue;
            (*all)[rel] = std::string("dir ") + mode + ownerOf(st);
        } else if (S_ISREG(st.st_mode)) {
            const std::string turn = turnSuffix;
            if (st.st_size == 0 && rel.size() > turn.size() &&
                rel.compare(rel.size() - turn.size(), turn.size(), turn) == 0)
                continue;
            std::string bytes = rel == "filler" ? std::to_string(st.st_size) + " bytes" : readFile(path);
            if (rel.size() > 5 && rel.compare(rel.size() - 5, 5, ".lock") == 0 && isPidLine(bytes))
                bytes = kLock;
            (*all)[rel] = std::string("file ") + mode + ownerOf(st) +
                          (st.st_nlink > 1 ? " links=" + std::to_string(st.st_nlink) : "") + attributesOf(path) +
                          " " + bytes;
        } else {
            (*all)[rel] = "other";
        }
    }
}

std::map<std::string, std::string> listing(const std::string& folder, const std::string& xdg = "") {
    std::map<std::string, std::string> all;
    addListing(folder, "", &all);
    if (!xdg.empty()) addListing(xdg, "xdg/", &all);
    return all;
}

std::string file(const char* mode, const std::string& bytes) { return std::string("file ") + mode + " " + bytes; }
const std::string kNobody = " nobody:nogroup";
std::string nobodys(const char* mode, const std::string& bytes) { return std::string("file ") + mode + kNobody + " " + bytes; }

void put(const std::string& path, const std::string& bytes, mode_t mode) {
    writeBytes(path, bytes);
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

const struct passwd* nobody() { return getpwnam("nobody"); }

void giveToNobody(const std::string& path) {
    ASSERT_NE(nobody(), nullptr);
    ASSERT_EQ(lchown(path.c_str(), nobody()->pw_uid, nobody()->pw_gid), 0) << path << ": " << std::strerror(errno);
}

// What a row needs beyond a writable folder of the user running the tests.
enum class Needs {
    nothing,
    unprivileged,  // a second user (nobody, through setpriv as root)
    fullDisk,      // a full file system (a tmpfs as root, else the write hook)
    acl,           // setfacl, and a file system that keeps ACLs
    ext2,          // root, an unprivileged user and mkfs.ext2: a file system without fallocate
    fullReadOnly,  // root and an unprivileged user: a full tmpfs whose top folder the user cannot write
    ext2Full,      // as ext2, the file system full
    noInodes,      // root: a tmpfs with blocks to spare and no inode left
    noModes,       // bindfs --chmod-deny --chown-deny: a file system that keeps no mode or owner given
    exfat,         // root, mkfs.exfat and the kernel's exfat: a real exFAT image
    vfat           // root, mkfs.vfat and the kernel's vfat: a real FAT32 image
};

// Where the rescue folder's parent lies for a row.
enum class Xdg {
    usable,    // XDG_DATA_HOME is a folder the user may write
    refused,   // ... that the unprivileged user may not write
    relative   // XDG_DATA_HOME is relative: ~/.local/share is used
};

struct Row {
    const char* what;
    Needs needs;
    std::function<void(const std::string& dir)> setUp;
    std::string meanwhile;  // written over data.txt between load and save
    int status;             // of diary_user: 0 saved, 1 load refused, 2 save failed
    std::string says;       // on standard output or error
    std::map<std::string, std::string> after;  // besides what set-up made for a full disk
    const char* second = nullptr;  // a folder (relative) where a second program is started while the first holds the diary
    const char* change = "new";    // diary_user's NAME: an entry to add, or -N to remove entry N
    const char* group = nullptr;   // a group the unprivileged user is a member of
    std::function<void(const std::string& dir)> beforeSecond = nullptr;  // done once the first holds the diary
    Xdg xdg = Xdg::usable;
    std::string faults = "";  // "NAME=VALUE ..." for diary_user (QUORB_TEST_CHMOD_ERRNO, QUORB_TEST_CREATE_ERRNO, ...)
};

struct Outcome {
    int status = -1;
    std::string output;
    pid_t pid = -1;
};

const char* const kAsNobody = "setpriv --reuid=nobody --regid=nogroup --clear-groups";

struct Run {
    std::string dir, outFile, xdg, home, change, meanwhile, group, faults;
    bool asNobody = false, fullDiskHook = false, hold = false;
    std::string killAt;
};

pid_t startUser(const Run& run) {
    unlink(run.outFile.c_str());
    pid_t pid = fork();
    if (pid == 0) {
        umask(022);
        int out = open(run.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        setenv("XDG_DATA_HOME", run.xdg.c_str(), 1);
        setenv("HOME", run.home.c_str(), 1);
        if (run.fullDiskHook) setenv("QUORB_TEST_FULL_DISK", "1", 1);
        for (std::string::size_type at = 0; at < run.faults.size();) {
            std::string::size_type end = run.faults.find(' ', at);
            if (end == std::string::npos) end = run.faults.size();
            const std::string fault = run.faults.substr(at, end - at);
            const std::string::size_type eq = fault.find('=');
            setenv(fault.substr(0, eq).c_str(), fault.substr(eq + 1).c_str(), 1);
            at = end + 1;
        }
        if (run.hold) setenv("QUORB_TEST_HOLD", "1", 1);
        if (!run.killAt.empty()) setenv("QUORB_TEST_KILL_AT", run.killAt.c_str(), 1);
        std::vector<const char*> args;
        const std::string groups = "--groups=" + run.group;
        if (run.asNobody)
            for (const char* a : {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                  run.group.empty() ? "--clear-groups" : groups.c_str()})
                args.push_back(a);
        for (const char* a : {DIARY_USER, run.dir.c_str(), run.change.c_str()}) args.push_back(a);
        if (!run.meanwhile.empty()) args.push_back(run.meanwhile.c_str());
        args.push_back(nullptr);
        execvp(args[0], const_cast<char**>(args.data()));
        _exit(127);
    }
    return pid;
}

// Waits at most 10 s for `pid` (ended with SIGKILL after that, so that a
// hang shows as a failure): its exit status, or 128 + the signal.
int waitUser(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

Outcome runUser(const Run& run) {
    Outcome r;
    r.pid = startUser(run);
    r.status = waitUser(r.pid);
    r.output = readFile(run.outFile);
    return r;
}

// Starts a holding diary_user and waits until it has saved: its status is 0
// once it holds the diary after its save, else what it ended with.
Outcome startHolder(const Run& run) {
    Outcome r;
    r.pid = startUser(run);
    for (int i = 0; i < 1000; ++i) {
        r.output = readFile(run.outFile);
        if (r.output.find("holding\n") != std::string::npos) {
            r.status = 0;
            return r;
        }
        int status = 0;
        if (waitpid(r.pid, &status, WNOHANG) == r.pid) {
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            r.pid = -1;
            return r;
        }
        usleep(10000);
    }
    return r;
}

void endHolder(Outcome* r) {
    if (r->pid <= 0) return;
    kill(r->pid, SIGKILL);
    waitpid(r->pid, nullptr, 0);
    r->pid = -1;
}

// Why rows that need an unprivileged user cannot run here; "" when they can.
// `probe` is a folder of nobody's beside the ones the rows use.
std::string noUnprivilegedUser(const std::string& probe) {
    if (geteuid() != 0) return "not root, so no second user to run as";
    if (access("/usr/bin/setpriv", X_OK) != 0) return "setpriv is not installed";
    if (!nobody()) return "there is no user nobody";
    if (mkdir(probe.c_str(), 0755) != 0 || chown(probe.c_str(), nobody()->pw_uid, nobody()->pw_gid) != 0)
        return "cannot make a folder for nobody";
    const std::string command = std::string(kAsNobody) + " sh -c 'test -x \"$0\" && test -w \"$1\"' '" +
                                DIARY_USER + "' '" + probe + "'";
    if (std::system(command.c_str()) != 0) return "nobody cannot run diary_user or reach the test folders here";
    return "";
}

// Why rows with an ACL cannot run in `folder`; "" when they can.
std::string noAcl(const std::string& folder) {
    if (std::system("command -v setfacl >/dev/null 2>&1 && command -v getfacl >/dev/null 2>&1") != 0)
        return "setfacl and getfacl are not installed (Debian's acl package)";
    const std::string probe = folder + "/acl-probe";
    writeBytes(probe, "");
    const bool kept = std::system(("setfacl -m u:nobody:r '" + probe + "' 2>/dev/null").c_str()) == 0;
    unlink(probe.c_str());
    return kept ? "" : "this file system keeps no ACLs";
}

// Why rows on ext2 cannot run; "" when they can.
std::string noExt2(const std::string& unprivileged) {
    if (!unprivileged.empty()) return unprivileged;
    if (std::system("command -v mkfs.ext2 >/dev/null 2>&1") != 0)
        return "mkfs.ext2 is not installed (Debian's e2fsprogs package)";
    return "";
}

// Mounts a fresh 1 MiB ext2 image at `dir`; "" or why not.
std::string mountExt2(const std::string& image, const std::string& dir) {
    unlink(image.c_str());
    if (std::system(("truncate -s 1M '" + image + "' && mkfs.ext2 -q -F '" + image + "' >/dev/null 2>&1").c_str()) != 0)
        return "mkfs.ext2 failed";
    if (std::system(("mount -o loop '" + image + "' '" + dir + "' 2>/dev/null").c_str()) != 0)
        return "cannot mount an ext2 image on a loop device here";
    chmod(dir.c_str(), 0755);
    return "";
}

// Why rows on `kind` ("exfat" or "vfat") cannot run; "" when they can.
std::string noFat(const char* kind) {
    if (geteuid() != 0) return "not root: no image can be loop-mounted";
    if (std::system((std::string("command -v mkfs.") + kind + " >/dev/null 2>&1").c_str()) != 0)
        return std::string("mkfs.") + kind + " is not installed (Debian's " +
               (std::strcmp(kind, "exfat") == 0 ? "exfatprogs" : "dosfstools") + " package)";
    if (std::system((std::string("grep -qw ") + kind + " /proc/filesystems || modprobe -q " + kind +
                     " 2>/dev/null")
                        .c_str()) != 0)
        return std::string("this kernel has no ") + kind + " file system";
    return "";
}

// Mounts a fresh 8 MiB image of `kind` at `dir`, files 0644 and folders 0755
// as the tests' user's; "" or why not.
std::string mountFat(const char* kind, const std::string& image, const std::string& dir) {
    unlink(image.c_str());
    if (std::system(("truncate -s 8M '" + image + "' && mkfs." + kind + " '" + image + "' >/dev/null 2>&1").c_str()) != 0)
        return std::string("mkfs.") + kind + " failed";
    const std::string options = "uid=" + std::to_string(geteuid()) + ",gid=" + std::to_string(getegid()) +
                                ",fmask=0133,dmask=0022";
    if (std::system(("mount -t " + std::string(kind) + " -o loop," + options + " '" + image + "' '" + dir +
                     "' 2>/dev/null")
                        .c_str()) != 0)
        return std::string("cannot mount a ") + kind + " image on a loop device here";
    return "";
}

// Why rows on bindfs cannot run; "" when they can.
std::string noBindfs() {
    if (std::system("command -v bindfs >/dev/null 2>&1") != 0) return "bindfs is not installed (Debian's bindfs package)";
    if (access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse to mount with";
    return "";
}

// Shows `under` at `dir` through bindfs refusing every change of mode and
// owner (EPERM, as the kernel's FAT does); "" or why not.
std::string mountNoModes(const std::string& under, const std::string& dir) {
    makeDir(under);
    chmod(under.c_str(), 0755);
    if (std::system(("bindfs --chmod-deny --chown-deny --chgrp-deny '" + under + "' '" + dir + "' 2>/dev/null").c_str()) != 0)
        return "bindfs cannot mount here";
    return "";
}

// Uses up every inode of the tmpfs at `dir` with empty files "filler-N".
void useUpInodes(const std::string& dir) {
    for (int i = 0; i < 10000; ++i) {
        int fd = open((dir + "/filler-" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) break;
        close(fd);
    }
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

// The lock file of a diary whose first program ran as the tests do, or as nobody.
const std::string kRootLock = file("0644", kLock);
const std::string kNobodyLock = nobodys("0644", kLock);

std::vector<Row> allRows() {
    const std::string longName(250, 'd');
    return {
        {"data.txt a symlink into another folder", Needs::nothing,
         [](const std::string& d) {
             makeDir(d + "/synced");
             put(d + "/synced/diary.txt", kDiary, 0640);
             ASSERT_EQ(symlink("synced/diary.txt", (d + "/data.txt").c_str()), 0);
         },
         "", 0, "inserted at: 3",
         {{"data.txt", "link synced/diary.txt"}, {"synced", "dir 0755"}, {"synced/diary.txt", file("0640", kAdded)},
          {"synced/diary.txt.lock", kRootLock}}},
        {"a chain of relative links: data.txt to sub/a.txt to b.txt", Needs::nothing,
         [](const std::string& d) {
             makeDir(d + "/sub");
             put(d + "/sub/b.txt", kDiary, 0644);
             ASSERT_EQ(symlink("b.txt", (d + "/sub/a.txt").c_str()), 0);
             ASSERT_EQ(symlink("sub/a.txt", (d + "/data.txt").c_str()), 0);
         },
         "", 0, "inserted at: 3",
         {{"data.txt", "link sub/a.txt"}, {"sub", "dir 0755"}, {"sub/a.txt", "link b.txt"},
          {"sub/b.txt", file("0644", kAdded)}, {"sub/b.txt.lock", kRootLock}},
         "."},
        {"data.txt a symlink to a name of 250 characters", Needs::nothing,
         [longName](const std::string& d) {
             put(d + "/" + longName, kDiary, 0644);
             ASSERT_EQ(symlink(longName.c_str(), (d + "/data.txt").c_str()), 0);
         },
         "", 0, "inserted at: 3",
         {{"data.txt", "link " + longName}, {longName, file("0644", kAdded)}, {longName + ".lock", kRootLock}}},
        {"a planted data.txt.tmp file", Needs::nothing,
         [](const std::string& d) {
             put(d + "/data.txt", kDiary, 0644);
             put(d + "/data.txt.tmp", "planted\n", 0644);
         },
         "", 0, "inserted at: 3",
         {{"data.txt", file("0644", kAdded)}, {"data.txt.tmp", file("0644", "planted\n")}, {"data.txt.lock", kRootLock}}},
        {"a planted data.txt.tmp directory", Needs::nothing,
         [](const std::string& d) {
             put(d + "/data.txt", kDiary, 0644);
             makeDir(d + "/data.txt.tmp");
         },
         "", 0, "inserted at: 3",
         {{"data.txt", file("0644", kAdded)}, {"data.txt.tmp", "dir 0755"}, {"data.txt.lock", kRootLock}}},
        {"a planted data.txt.tmp symlink", Needs::nothing,
         [](const std::string& d) {
             put(d + "/data.txt", kDiary, 0644);
             put(d + "/victim.txt", "victim\n", 0644);
             ASSERT_EQ(symlink("victim.txt", (d + "/data.txt.tmp").c_str()), 0);
         },
         "", 0, "inserted at: 3",
         {{"data.txt", file("0644", kAdded)}, {"data.txt.tmp", "link victim.txt"},
          {"victim.txt", file("0644", "victim\n")}, {"data.txt.lock", kRootLock}}},
        {"data.txt.lock a symlink to another file", Needs::nothing,
         [](const std::string& d) {
             put(d + "/data.txt", kDiary, 0644);
             put(d + "/victim.txt", "victim\n", 0644);
             ASSERT_EQ(symlink("victim.txt", (d + "/data.txt.lock").c_str()), 0);
         },
         "", 0, "data.txt.lock is not this program's lock file (a symbolic link)",
         {{"data.txt", file("0644", kAdded)}, {"data.txt.lock", "link victim.txt"}, {"victim.txt", file("0644", "victim\n")}},
         "."},
        {"data.txt.lock a hard link to another file", Needs::nothing,
         [](const std::string& d) {
             put(d + "/data.txt", kDiary, 0644);
             put(d + "/victim.txt", "victim\n", 0644);
             ASSERT_EQ(link((d + "/victim.txt").c_str(), (d + "/data.txt.lock").c_str()), 0);
         },
         "", 0, "data.txt.lock is not this program's lock file (a file with 2 links)",
         {{"data.txt", file("0644", kAdded)}, {"data.txt.lock", "file 0644 links=2 victim\n"},
          {"victim.txt", "file 0644 links=2 victim\n"}},
         "."},
        {"data.txt.lock a FIFO", Needs::nothing,
         [](const std::string& d) {
             put(d + "/data.txt", kDiary, 0644);
             ASSERT_EQ(mkfifo((d + "/data.txt.lock").c_str(), 0644), 0);
         },
         "", 0, "data.txt.lock is not this program's lock file (a FIFO)",
         {{"data.txt", file("0644", kAdded)}, {"data.txt.lock", "other"}}, "."},
        {"data.txt.lock a folder", Needs::nothing,
         [](const std::string& d) {
             put(d + "/data.txt", kDiary, 0644);
             makeDir(d + "/data.txt.lock");
         },
         "", 0, "data.txt.lock is not this program's lock file (a folder)",
         {{"data.txt", file("0644", kAdded)}, {"data.txt.lock", "dir 0755"}}, "."},
        {"data.txt.lock another user's 0600 file in a shared folder", Needs::unprivileged,
         [](const std::string& d) {
             ASSERT_EQ(chmod(d.c_str(), 01777), 0);
             put(d + "/data.txt", kDiary, 0644);
             giveToNobody(d + "/data.txt");
             put(d + "/data.txt.lock", "root's\n", 0600);
         },
         "", 0, "data.txt.lock is not this program's lock file (another user's file)",
         {{"data.txt", nobodys("0644", kAdded)}, {"data.txt.lock", file("0600", "root's\n")}}, "."},
        {"mode 0664 under umask 022", Needs::nothing, [](const std::string& d) { put(d + "/data.txt", kDiary, 0664); },
         "", 0, "inserted at: 3", {{"data.txt", file("0664", kAdded)}, {"data.txt.lock", kRootLock}}},
        {"data.txt write-protected (0444)", Needs::nothing,
         [](const std::string& d) { put(d + "/data.txt", kDiary, 0444); }, "", 2,
         "Cannot save data.txt: it is read-only; to allow saving, make it writable: chmod u+w data.txt",
         {{"data.txt", file("0444", kDiary)}, {"data.txt.lock", kRootLock}}},
        {"data.txt with a second hard link in another folder", Needs::nothing,
         [](const std::string& d) {
             put(d + "/data.txt", kDiary, 0644);
             makeDir(d + "/other");
             ASSERT_EQ(link((d + "/data.txt").c_str(), (d + "/other/data.txt").c_str()), 0);
         },
         "", 0, "data.txt is saved in place, not atomically: it has other hard links",
         {{"data.txt", "file 0644 links=2 " + kAdded}, {"other", "dir 0755"},
          {"other/data.txt", "file 0644 links=2 " + kAdded}, {"data.txt.lock", kRootLock}},
         "other"},
        {"no data.txt yet: created with the umask", Needs::nothing, [](const std::string&) {}, "", 0,
         "inserted at: 1", {{"data.txt", file("0644", "1\n1 1 2030\nnew\n\n")}, {"data.txt.lock", kRootLock}}},
        {"read-only folder, data.txt writable", Needs::unprivileged,
         [](const std::string& d) {
             put(d + "/data.txt", kDiary, 0644);
             giveToNobody(d + "/data.txt");
         },
         "", 0, "data.txt is saved in place, not atomically: its folder refuses a new file (Permission denied)",
         {{"data.txt", nobodys("0644", kAdded)}}, "."},
        {"read-only folder, an entry removed", Needs::unprivileged,
         [](const std::string& d) {
             put(d + "/data.txt", kDiary, 0644);
             giveToNobody(d + "/data.txt");
         },
         "", 0, "data.txt is saved in place, not atomically", {{"data.txt", nobodys("0644", kRemoved)}}, nullptr, "-1"},
        {"read-only folder, data.txt touched (same bytes, new time)", Needs::unprivileged,
         [](const std::string& d) {
             put(d + "/data.txt", kDiary, 0644);
             giveToNobody(d + "/data.txt");
         },
         kDiary, 0, "data.txt is saved in place", {{"data.txt", nobodys("0644", kAdded)}}},
        {"read-only folder, data.txt changed on disk: merged in place, no copy", Needs::unprivileged,
         [](const std::string& d) {
             put(d + "/data.txt", kDiary, 0644);
             giveToNobody(d + "/data.txt");
         },
         kOther, 0, "data.txt was changed elsewhere: merged, 1 entry added",
         {{"data.txt", nobodys("0644", kMerged)}}},
        {"read-only folder, data.txt changed on disk and not whole: its copy rescued", Needs::unprivileged,
         [](const std::string& d) {
             put(d + "/data.txt", kDiary, 0644);
             giveToNobody(d + "/data.txt");
         },
         kOtherCut, 0, "quorb-organiser/rescued/data.txt.",
         {{"data.txt", nobodys("0644", kOtherCutMerged)},
          {"xdg/quorb-organiser/rescued/data.txt.<date>.bak", nobodys("0644", kOtherCut)}}},
        {"read-only folder, data.txt not read whole", Needs::unprivileged,
         [](const std::string& d) {
             put(d + "/data.txt", kCut, 0644);
             giveToNobody(d + "/data.txt");
         },
         "", 0, "data.txt could not be read whole: kept a copy in ",
         {{"data.txt", nobodys("0644", kCutAdded)}, {"xdg/quorb-organiser/rescued/data.txt.bak", nobodys("0644", kCut)}}},
        {"data.txt a link to another user's writable file in a sticky shared folder", Needs::unprivileged,
         [](const std::string& d) {
             makeDir(d + "/shared");
             ASSERT_EQ(chmod((d + "/shared").c_str(), 01777), 0);
             put(d + "/shared/diary.txt", kDiary, 0666);
             ASSERT_EQ(symlink("shared/diary.txt", (d + "/data.txt").c_str()), 0);
         },
         "", 0, "data.txt is saved in place, not atomically: its folder refuses to replace it (Operation not permitted)",
         {{"data.txt", "link shared/diary.txt"}, {"shared", "dir 1777"}, {"shared/diary.txt", file("0666", kAdded)},
          {"shared/diary.txt.lock", kNobodyLock}}},
        {"a diary shared by a group keeps its group when a member saves", Needs::unprivileged,
         [](const std::string& d) {
             giveToNobody(d);  // the member's folder
             put(d + "/data.txt", kDiary, 0664);
             const struct group* users = getgrnam("users");
             ASSERT_NE(users, nullptr);
             ASSERT_EQ(chown((d + "/data.txt").c_str(), 0, users->gr_gid), 0);
         },
         "", 0, "inserted at: 3",
         {{"data.txt", "file 0664 nobody:users " + kAdded}, {"data.txt.lock", kNobodyLock}}, nullptr, "new", "users"},
        {"data.txt of another user, unreadable", Needs::unprivileged,
         [](const std::string& d) {
             put(d + "/data.txt", kDiary, 0600);
             giveToNobody(d);  // the folder is the user's
         },
         "", 1, "Cannot read data.txt: Permission denied", {{"data.txt", file("0600", kDiary)}}},
        {"data.txt with an ACL and a user attribute", Needs::acl,
         [](const std::string& d) {
             put(d + "/data.txt", kDiary, 0640);
             ASSERT_EQ(std::system(("setfacl -m u:nobody:r '" + d + "/data.txt'").c_str()), 0);
             ASSERT_EQ(setxattr((d + "/data.txt").c_str(), "user.note", "kept", 4, 0), 0) << std::strerror(errno);
         },
         "", 0, "inserted at: 3",
         {{"data.txt", "file 0640 acl=user::rw-,user:nobody:r--,group::r--,mask::r--,other::--- user.note=kept " + kAdded},
          {"data.txt.lock", kRootLock}}},
        // A new file takes its folder's default ACL (the lock file does); the
        // saved diary must not, or access its owner took away comes back.
        {"a folder with a default ACL: a diary whose own ACL was removed gets none back", Needs::acl,
         [](const std::string& d) {
             ASSERT_EQ(std::system(("setfacl -d -m u:nobody:rw '" + d + "'").c_str()), 0);
             put(d + "/data.txt", kDiary, 0640);
             ASSERT_EQ(std::system(("setfacl -b '" + d + "/data.txt'").c_str()), 0);
         },
         "", 0, "inserted at: 3",
         {{"data.txt", file("0640", kAdded)},
          {"data.txt.lock", "file 0644 acl=user::rw-,user:nobody:rw-\t#effective:r--,group::r-x\t#effective:r--,"
                            "mask::r--,other::r-- " + kLock}}},
        {"data.txt changed on disk between load and save: merged, no copy", Needs::nothing,
         [](const std::string& d) { put(d + "/data.txt", kDiary, 0640); }, kOther, 0,
         "data.txt was changed elsewhere: merged, 1 entry added\n",
         {{"data.txt", file("0640", kMerged)}, {"data.txt.lock", kRootLock}}},
        {"data.txt changed on disk and not whole: merged, its copy kept", Needs::nothing,
         [](const std::string& d) { put(d + "/data.txt", kDiary, 0640); }, kOtherCut, 0,
         "data.txt was changed elsewhere and could not be read whole: kept that version in data.txt.",
         {{"data.txt", file("0640", kOtherCutMerged)}, {"data.txt.<date>.bak", file("0640", kOtherCut)},
          {"data.txt.lock", kRootLock}}},
        {"data.txt touched between load and save: same bytes, no copy", Needs::nothing,
         [](const std::string& d) { put(d + "/data.txt", kDiary, 0640); }, kDiary, 0, "inserted at: 3",
         {{"data.txt", file("0640", kAdded)}, {"data.txt.lock", kRootLock}}},
        {"full file system", Needs::fullDisk, [](const std::string& d) { put(d + "/data.txt", kDiary, 0644); }, "",
         2, "Cannot save data.txt: No space left on device",
         {{"data.txt", file("0644", kDiary)}, {"data.txt.lock", kRootLock}}},
        {"changed on disk and not whole, and its copy fits nowhere", Needs::fullDisk,
         [](const std::string& d) { put(d + "/data.txt", kDiary, 0644); }, kOtherCut, 2,
         "Cannot save data.txt: it was changed on disk, and keeping a copy in data.txt.",
         {{"data.txt", file("0644", kOtherCut)}, {"data.txt.lock", kRootLock}}},
        {"not read whole, and its copy fits nowhere: shown, never written", Needs::fullDisk,
         [](const std::string& d) { put(d + "/data.txt", kCut, 0644); }, "", 2,
         "data.txt could not be read whole, and keeping a copy in data.txt.bak failed: No space left on device",
         {{"data.txt", file("0644", kCut)}, {"data.txt.lock", kRootLock}}},
        {"read-only folder on a full disk: a save that would grow the file fails whole", Needs::fullReadOnly,
         [](const std::string& d) {
             put(d + "/data.txt", kOnePage, 0644);
             giveToNobody(d + "/data.txt");
         },
         "", 2, "Cannot save data.txt: No space left on device",
         {{"data.txt", nobodys("0644", kOnePage)}}},
        {"not read whole, an older backup with other bytes", Needs::nothing,
         [](const std::string& d) {
             put(d + "/data.txt", kCut, 0600);
             put(d + "/data.txt.bak", "older\n", 0644);
         },
         "", 0, "data.txt could not be read whole: kept a copy in data.txt.bak.1",
         {{"data.txt", file("0600", kCutAdded)}, {"data.txt.bak", file("0644", "older\n")},
          {"data.txt.bak.1", file("0600", kCut)}, {"data.txt.lock", kRootLock}}},
        {"not read whole, a backup of the same size with other bytes", Needs::nothing,
         [](const std::string& d) {
             put(d + "/data.txt", kCut, 0644);
             put(d + "/data.txt.bak", std::string(kCut.size(), 'x'), 0644);
         },
         "", 0, "data.txt could not be read whole: kept a copy in data.txt.bak.1",
         {{"data.txt", file("0644", kCutAdded)}, {"data.txt.bak", file("0644", std::string(kCut.size(), 'x'))},
          {"data.txt.bak.1", file("0644", kCut)}, {"data.txt.lock", kRootLock}}},
        {"not read whole, the same bytes kept already", Needs::nothing,
         [](const std::string& d) {
             put(d + "/data.txt", kCut, 0644);
             put(d + "/data.txt.bak", kCut, 0644);
         },
         "", 0, "data.txt could not be read whole: its copy is already in data.txt.bak",
         {{"data.txt", file("0644", kCutAdded)}, {"data.txt.bak", file("0644", kCut)}, {"data.txt.lock", kRootLock}}},
        {"data.txt a FIFO: refused, nothing left behind", Needs::nothing,
         [](const std::string& d) { ASSERT_EQ(mkfifo((d + "/data.txt").c_str(), 0644), 0); }, "", 1,
         "Cannot read data.txt: not a regular file", {{"data.txt", "other"}}},
        {"data.txt a directory: refused, nothing left behind", Needs::nothing,
         [](const std::string& d) { makeDir(d + "/data.txt"); }, "", 1, "Cannot read data.txt: not a regular file",
         {{"data.txt", "dir 0755"}}},
        {"data.txt a symlink loop: refused, nothing left behind", Needs::nothing,
         [](const std::string& d) { ASSERT_EQ(symlink("data.txt", (d + "/data.txt").c_str()), 0); }, "", 1,
         "Cannot read data.txt: Too many levels of symbolic links", {{"data.txt", "link data.txt"}}},
        {"data.txt larger than 1 MiB", Needs::nothing,
         [](const std::string& d) { put(d + "/data.txt", kDiary + std::string(1200000, 'x') + "\n", 0644); }, "", 0,
         "data.txt is larger than 1048576 bytes: only its beginning is loaded",
         {{"data.txt", file("0644", kAdded)}, {"data.txt.bak", file("0644", kDiary + std::string(1200000, 'x') + "\n")},
          {"data.txt.lock", kRootLock}}},
        {"read-only folder on ext2 (no fallocate): an entry added", Needs::ext2,
         [](const std::string& d) {
             put(d + "/data.txt", kDiary, 0644);
             giveToNobody(d + "/data.txt");
         },
         "", 0, "data.txt is saved in place, not atomically: its folder refuses a new file (Permission denied)",
         {{"data.txt", nobodys("0644", kAdded)}, {"lost+found", "dir 0700"}}, "."},
        {"read-only folder on ext2 (no fallocate): a diary of several blocks grows", Needs::ext2,
         [](const std::string& d) {
             put(d + "/data.txt", kOnePage, 0644);
             giveToNobody(d + "/data.txt");
         },
         "", 0, "data.txt is saved in place", {{"data.txt", nobodys("0644", kOnePageAdded)}, {"lost+found", "dir 0700"}}},
        {"read-only folder on ext2 (no fallocate): an entry removed", Needs::ext2,
         [](const std::string& d) {
             put(d + "/data.txt", kDiary, 0644);
             giveToNobody(d + "/data.txt");
         },
         "", 0, "data.txt is saved in place", {{"data.txt", nobodys("0644", kRemoved)}, {"lost+found", "dir 0700"}},
         nullptr, "-1"},
        // The lock's names changed while the first program holds the diary
        // (after its save): a second start is refused all the same.
        {"data.txt.lock removed while the first holds the diary", Needs::nothing,
         [](const std::string& d) { put(d + "/data.txt", kDiary, 0644); }, "", 0, "inserted at: 3",
         {{"data.txt", file("0644", kAdded)}}, ".", "new", nullptr,
         [](const std::string& d) { ASSERT_EQ(unlink((d + "/data.txt.lock").c_str()), 0); }},
        {"data.txt.lock replaced by a sync tool's rename while the first holds the diary", Needs::nothing,
         [](const std::string& d) { put(d + "/data.txt", kDiary, 0644); }, "", 0, "inserted at: 3",
         {{"data.txt", file("0644", kAdded)}, {"data.txt.lock", kRootLock}}, ".", "new", nullptr,
         [](const std::string& d) {
             put(d + "/synced.tmp", "1\n", 0644);
             ASSERT_EQ(rename((d + "/synced.tmp").c_str(), (d + "/data.txt.lock").c_str()), 0);
         }},
        {"data.txt gains a hard link in another folder while the first holds the diary", Needs::nothing,
         [](const std::string& d) { put(d + "/data.txt", kDiary, 0644); }, "", 0, "inserted at: 3",
         {{"data.txt", "file 0644 links=2 " + kAdded}, {"other", "dir 0755"},
          {"other/data.txt", "file 0644 links=2 " + kAdded}, {"data.txt.lock", kRootLock}},
         "other", "new", nullptr,
         [](const std::string& d) {
             makeDir(d + "/other");
             ASSERT_EQ(link((d + "/data.txt").c_str(), (d + "/other/data.txt").c_str()), 0);
         }},
        // What fusefat, quotas and a process's descriptor limit answer, made
        // by diary_user's hooks.
        {"every mode change and attribute listing refused with ENOSYS (fusefat): saved atomically as it comes",
         Needs::nothing, [](const std::string& d) { put(d + "/data.txt", kDiary, 0644); }, "", 0, "inserted at: 3",
         {{"data.txt", file("0600", kAdded)}, {"data.txt.lock", kRootLock}}, nullptr, "new", nullptr, nullptr,
         Xdg::usable,
         "QUORB_TEST_CHMOD_ERRNO=" + std::to_string(ENOSYS) + " QUORB_TEST_XATTR_ERRNO=" + std::to_string(ENOSYS)},
        {"every mode change refused with EOPNOTSUPP: a diary not read whole is copied", Needs::nothing,
         [](const std::string& d) { put(d + "/data.txt", kCut, 0644); }, "", 0,
         "data.txt could not be read whole: kept a copy in data.txt.bak",
         {{"data.txt", file("0600", kCutAdded)}, {"data.txt.bak", file("0600", kCut)}, {"data.txt.lock", kRootLock}},
         nullptr, "new", nullptr, nullptr, Xdg::usable, "QUORB_TEST_CHMOD_ERRNO=" + std::to_string(EOPNOTSUPP)},
        {"no descriptor left for a temporary file (EMFILE): the diary is rewritten in place", Needs::nothing,
         [](const std::string& d) { put(d + "/data.txt", kDiary, 0644); }, "", 0,
         "data.txt is saved in place, not atomically: its folder refuses a new file (Too many open files)",
         {{"data.txt", file("0644", kAdded)}, {"data.txt.lock", kRootLock}}, nullptr, "new", nullptr, nullptr,
         Xdg::usable, "QUORB_TEST_CREATE_ERRNO=" + std::to_string(EMFILE)},
        {"quota reached (EDQUOT): the diary is rewritten in place", Needs::nothing,
         [](const std::string& d) { put(d + "/data.txt", kDiary, 0644); }, "", 0,
         "data.txt is saved in place, not atomically: its folder refuses a new file (Disk quota exceeded)",
         {{"data.txt", file("0644", kRemoved)}, {"data.txt.lock", kRootLock}}, nullptr, "-1", nullptr, nullptr,
         Xdg::usable, "QUORB_TEST_CREATE_ERRNO=" + std::to_string(EDQUOT)},
        // Only this program's own temporary files, cut off by a crash, go.
        {"temporary files of cut-off saves are removed at start-up; look-alikes stay", Needs::nothing,
         [](const std::string& d) {
             put(d + "/data.txt", kDiary, 0644);
             put(d + "/data.txt.tmp-abc123", "cut", 0600);
             put(d + "/data.txt.tmp-0z9y8x", kAdded, 0600);
             put(d + "/data.txt.tmp-ABC123", "mine", 0644);
             put(d + "/data.txt.tmp-abc12", "mine", 0644);
             put(d + "/data.txt.tmp-abc1234", "mine", 0644);
             put(d + "/other.txt.tmp-abc123", "mine", 0644);
             put(d + "/victim.txt", "victim\n", 0644);
             ASSERT_EQ(symlink("victim.txt", (d + "/data.txt.tmp-lnk000").c_str()), 0);
             makeDir(d + "/data.txt.tmp-dir000");
             put(d + "/keep.txt", "kept\n", 0644);
             ASSERT_EQ(link((d + "/keep.txt").c_str(), (d + "/data.txt.tmp-two000").c_str()), 0);
         },
         "", 0, "inserted at: 3",
         {{"data.txt", file("0644", kAdded)}, {"data.txt.lock", kRootLock},
          {"data.txt.tmp-ABC123", file("0644", "mine")}, {"data.txt.tmp-abc12", file("0644", "mine")},
          {"data.txt.tmp-abc1234", file("0644", "mine")}, {"other.txt.tmp-abc123", file("0644", "mine")},
          {"victim.txt", file("0644", "victim\n")}, {"data.txt.tmp-lnk000", "link victim.txt"},
          {"data.txt.tmp-dir000", "dir 0755"}, {"keep.txt", "file 0644 links=2 kept\n"},
          {"data.txt.tmp-two000", "file 0644 links=2 kept\n"}}},
        {"data.txt a link into a synced folder: its cut-off temporary files are removed there", Needs::nothing,
         [](const std::string& d) {
             makeDir(d + "/synced");
             put(d + "/synced/diary.txt", kDiary, 0644);
             put(d + "/synced/diary.txt.tmp-abc123", "cut", 0600);
             ASSERT_EQ(symlink("synced/diary.txt", (d + "/data.txt").c_str()), 0);
         },
         "", 0, "inserted at: 3",
         {{"data.txt", "link synced/diary.txt"}, {"synced", "dir 0755"}, {"synced/diary.txt", file("0644", kAdded)},
          {"synced/diary.txt.lock", kRootLock}}},
        {"not read whole, data.txt.bak a link to a file with the same bytes", Needs::nothing,
         [](const std::string& d) {
             put(d + "/data.txt", kCut, 0644);
             put(d + "/elsewhere.txt", kCut, 0644);
             ASSERT_EQ(symlink("elsewhere.txt", (d + "/data.txt.bak").c_str()), 0);
         },
         "", 0, "data.txt could not be read whole: kept a copy in data.txt.bak.1",
         {{"data.txt", file("0644", kCutAdded)}, {"data.txt.bak", "link elsewhere.txt"},
          {"elsewhere.txt", file("0644", kCut)}, {"data.txt.bak.1", file("0644", kCut)}, {"data.txt.lock", kRootLock}}},
        {"no data.txt at load, one written meanwhile: merged before the save", Needs::nothing,
         [](const std::string&) {}, kOther, 0, "data.txt was changed elsewhere: merged, 3 entries added\n",
         {{"data.txt", file("0644", kMerged)}, {"data.txt.lock", kRootLock}}},
        {"read-only folder, changed on disk and not whole, XDG_DATA_HOME relative: rescued in ~/.local/share", Needs::unprivileged,
         [](const std::string& d) {
             put(d + "/data.txt", kDiary, 0644);
             giveToNobody(d + "/data.txt");
         },
         kOtherCut, 0, "/home/.local/share/quorb-organiser/rescued/data.txt.",
         {{"data.txt", nobodys("0644", kOtherCutMerged)},
          {"xdg/quorb-organiser/rescued/data.txt.<date>.bak", nobodys("0644", kOtherCut)}},
         nullptr, "new", nullptr, nullptr, Xdg::relative},
        {"read-only folder, not read whole, no copy possible anywhere: never written", Needs::unprivileged,
         [](const std::string& d) {
             put(d + "/data.txt", kCut, 0644);
             giveToNobody(d + "/data.txt");
         },
         "", 2, "data.txt could not be read whole, and keeping a copy in data.txt.bak failed: Permission denied",
         {{"data.txt", nobodys("0644", kCut)}}, nullptr, "new", nullptr, nullptr, Xdg::refused},
        {"read-only folder on a full ext2 (no fallocate): a save that grows the file by blocks fails whole",
         Needs::ext2Full,
         [](const std::string& d) {
             put(d + "/data.txt", kDiary, 0644);
             giveToNobody(d + "/data.txt");
         },
         "", 2, "Cannot save data.txt: No space left on device",
         {{"data.txt", nobodys("0644", kDiary)}, {"lost+found", "dir 0700"}}, nullptr, "many:30"},
        {"no inode left: the diary is rewritten in place", Needs::noInodes,
         [](const std::string& d) { put(d + "/data.txt", kDiary, 0644); }, "", 0,
         "data.txt is saved in place, not atomically: its folder refuses a new file (No space left on device)",
         {{"data.txt", file("0644", kAdded)}}},
        {"a file system that refuses every mode and owner: saved as it comes", Needs::noModes,
         [](const std::string& d) { writeBytes(d + "/data.txt", kDiary); }, "", 0, "inserted at: 3",
         {{"data.txt", file("0600", kAdded)}, {"data.txt.lock", kRootLock}}},
        {"a file system that refuses every mode and owner: a diary not read whole is copied", Needs::noModes,
         [](const std::string& d) { writeBytes(d + "/data.txt", kCut); }, "", 0,
         "data.txt could not be read whole: kept a copy in data.txt.bak",
         {{"data.txt", file("0600", kCutAdded)}, {"data.txt.bak", file("0600", kCut)}, {"data.txt.lock", kRootLock}}},
        {"exFAT: an entry added", Needs::exfat, [](const std::string& d) { put(d + "/data.txt", kDiary, 0644); }, "",
         0, "inserted at: 3", {{"data.txt", file("0644", kAdded)}, {"data.txt.lock", kRootLock}}, "."},
        {"exFAT: a diary not read whole is copied", Needs::exfat,
         [](const std::string& d) { put(d + "/data.txt", kCut, 0644); }, "", 0,
         "data.txt could not be read whole: kept a copy in data.txt.bak",
         {{"data.txt", file("0644", kCutAdded)}, {"data.txt.bak", file("0644", kCut)}, {"data.txt.lock", kRootLock}}},
        {"FAT32: an entry added", Needs::vfat, [](const std::string& d) { put(d + "/data.txt", kDiary, 0644); }, "",
         0, "inserted at: 3", {{"data.txt", file("0644", kAdded)}, {"data.txt.lock", kRootLock}}, "."},
        {"FAT32: a diary not read whole is copied", Needs::vfat,
         [](const std::string& d) { put(d + "/data.txt", kCut, 0644); }, "", 0,
         "data.txt could not be read whole: kept a copy in data.txt.bak",
         {{"data.txt", file("0644", kCutAdded)}, {"data.txt.bak", file("0644", kCut)}, {"data.txt.lock", kRootLock}}},
    };
}

bool unprivileged(Needs n) {
    return n == Needs::unprivileged || n == Needs::ext2 || n == Needs::fullReadOnly || n == Needs::ext2Full;
}
bool fullDisk(Needs n) { return n == Needs::fullDisk || n == Needs::fullReadOnly; }

// Unmounts what a row mounted at `dir`.
void unmount(Needs n, const std::string& dir) {
    if (n == Needs::noModes && geteuid() != 0) {
        EXPECT_EQ(std::system(("fusermount -u '" + dir + "'").c_str()), 0);
        return;
    }
    EXPECT_EQ(umount(dir.c_str()), 0) << std::strerror(errno);
}

struct timespec modified(const std::string& path) {
    struct stat st{};
    stat(path.c_str(), &st);
    return st.st_mtim;
}

// Runs the rows that need `need` in a folder of their own each.
void runRows(const std::string& work, Needs need, const std::string& dir) {
    const bool root = geteuid() == 0;
    for (const Row& row : allRows()) {
        if (row.needs != need) continue;
        SCOPED_TRACE(row.what);
        makeDir(dir);
        std::string xdg = work + "/xdg";
        bool mounted = false;
        if (fullDisk(row.needs)) {
            if (root) mounted = mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0;
            if (!mounted && row.needs == Needs::fullReadOnly) {
                ADD_FAILURE() << "cannot mount a tmpfs: " << std::strerror(errno);
                fs::remove_all(dir);
                continue;
            }
            if (!mounted)
                std::printf("\"%s\": a full disk through the write hook (%s)\n", row.what,
                            root ? std::strerror(errno) : "not root: no tmpfs to fill");
            // The rescue folder is full too.
            xdg = dir + "/xdg";
            fs::create_directories(xdg + "/quorb-organiser/rescued");
        } else if (row.needs != Needs::nothing && row.needs != Needs::unprivileged && row.needs != Needs::acl) {
            std::string why;
            if (row.needs == Needs::ext2 || row.needs == Needs::ext2Full) why = mountExt2(work + "/ext2.img", dir);
            if (row.needs == Needs::noInodes && mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m,nr_inodes=64,mode=0755") != 0)
                why = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            if (row.needs == Needs::noModes) why = mountNoModes(work + "/under", dir);
            if (row.needs == Needs::exfat) why = mountFat("exfat", work + "/fat.img", dir);
            if (row.needs == Needs::vfat) why = mountFat("vfat", work + "/fat.img", dir);
            if (!why.empty()) {
                ADD_FAILURE() << why;
                fs::remove_all(dir);
                continue;
            }
            mounted = true;
            makeDir(xdg);
        } else {
            makeDir(xdg);
        }
        const std::string home = work + "/home";
        makeDir(home);
        if (unprivileged(row.needs)) {
            giveToNobody(home);
            if (row.xdg != Xdg::refused) giveToNobody(xdg);
        }
        row.setUp(dir);
        std::map<std::string, std::string> want = row.after;
        if ((fullDisk(row.needs) || row.needs == Needs::ext2Full) && mounted) {
            fill(dir);
            want["filler"] = listing(dir)["filler"];
            // No room left for the process id: the kernel's list of locks names the holder.
            if (want.count("data.txt.lock")) want["data.txt.lock"] = file("0644", "");
        }
        if (row.needs == Needs::noInodes) {
            useUpInodes(dir);
            for (const auto& f : listing(dir))
                if (f.first.rfind("filler-", 0) == 0) want[f.first] = f.second;
        }
        const std::string diaryPath = dir + "/data.txt";
        const struct timespec before = modified(diaryPath);
        Run run;
        run.dir = dir;
        run.outFile = work + "/out.txt";
        run.xdg = row.xdg == Xdg::relative ? "relative/xdg" : xdg;
        run.home = home;
        run.faults = row.faults;
        run.change = row.change;
        run.meanwhile = row.meanwhile;
        run.asNobody = unprivileged(row.needs);
        run.fullDiskHook = fullDisk(row.needs) && !mounted;
        if (row.group) run.group = row.group;
        run.hold = row.second != nullptr;
        Outcome first = run.hold ? startHolder(run) : runUser(run);
        EXPECT_EQ(first.status, row.status) << first.output;
        EXPECT_NE(first.output.find(row.says), std::string::npos) << first.output;
        if (row.status == 2 && row.meanwhile.empty()) {
            // A failed save leaves the old file as it was, its time too.
            const struct timespec after = modified(diaryPath);
            EXPECT_TRUE(after.tv_sec == before.tv_sec && after.tv_nsec == before.tv_nsec)
                << "a failed save changed the time of data.txt";
        }
        if (row.second && first.status == 0) {
            if (row.beforeSecond) row.beforeSecond(dir);
            // Whatever the first did to the folder, the diary is still its own.
            Run next = run;
            next.dir = dir + "/" + row.second;
            next.outFile = work + "/second.txt";
            next.hold = false;
            Outcome second = runUser(next);
            EXPECT_EQ(second.status, 4) << "a second program was not refused: " << second.output;
            EXPECT_EQ(second.output, "refused: " + std::to_string(first.pid) + "\n");
        }
        endHolder(&first);
        const std::string rescueParent =
            row.xdg == Xdg::relative ? home + "/.local/share" : (xdg == work + "/xdg" ? xdg : "");
        EXPECT_EQ(listing(dir, rescueParent), want) << (mounted ? "on its own file system" : "");
        if (mounted) unmount(row.needs, dir);
        fs::remove_all(dir);
        fs::remove_all(work + "/xdg");
        fs::remove_all(home);
        fs::remove_all(work + "/under");
    }
}

class DiaryFolder : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(chmod(work.path().c_str(), 0755), 0); }  // nobody must reach the folders
    std::string folder() const { return work.path() + "/folder"; }
    WorkDir work;
};

TEST_F(DiaryFolder, SetUpsOfTheUserKeepWhatWasThereAndSaveWhereTheyCan) {
    runRows(work.path(), Needs::nothing, folder());
}

TEST_F(DiaryFolder, AFullDiskNeverCutsTheDiary) { runRows(work.path(), Needs::fullDisk, folder()); }

TEST_F(DiaryFolder, SetUpsOfASecondUser) {
    const std::string why = noUnprivilegedUser(work.path() + "/probe");
    if (!why.empty()) GTEST_SKIP() << why;
    runRows(work.path(), Needs::unprivileged, folder());
}

TEST_F(DiaryFolder, AReadOnlyFolderOnAFullDisk) {
    const std::string why = noUnprivilegedUser(work.path() + "/probe");
    if (!why.empty()) GTEST_SKIP() << why;
    runRows(work.path(), Needs::fullReadOnly, folder());
}

TEST_F(DiaryFolder, AclsAndAttributesStayWithTheDiary) {
    const std::string why = noAcl(work.path());
    if (!why.empty()) GTEST_SKIP() << why;
    runRows(work.path(), Needs::acl, folder());
}

TEST_F(DiaryFolder, AReadOnlyFolderOnAFileSystemWithoutFallocate) {
    const std::string why = noExt2(noUnprivilegedUser(work.path() + "/probe"));
    if (!why.empty()) GTEST_SKIP() << why;
    runRows(work.path(), Needs::ext2, folder());
}

TEST_F(DiaryFolder, AFullFileSystemWithoutFallocate) {
    const std::string why = noExt2(noUnprivilegedUser(work.path() + "/probe"));
    if (!why.empty()) GTEST_SKIP() << why;
    runRows(work.path(), Needs::ext2Full, folder());
}

TEST_F(DiaryFolder, NoInodeLeft) {
    if (geteuid() != 0) GTEST_SKIP() << "not root: no tmpfs can be mounted";
    runRows(work.path(), Needs::noInodes, folder());
}

TEST_F(DiaryFolder, AFileSystemThatKeepsNoModeOrOwner) {
    const std::string why = noBindfs();
    if (!why.empty()) GTEST_SKIP() << why;
    runRows(work.path(), Needs::noModes, folder());
}

// A USB stick as it comes: one row set per file system, each skipped alone.
TEST_F(DiaryFolder, ExFat) {
    const std::string why = noFat("exfat");
    if (!why.empty()) GTEST_SKIP() << why;
    runRows(work.path(), Needs::exfat, folder());
}

TEST_F(DiaryFolder, Fat32) {
    const std::string why = noFat("vfat");
    if (!why.empty()) GTEST_SKIP() << why;
    runRows(work.path(), Needs::vfat, folder());
}

// Every file under `folder` (not following links) holding exactly `bytes`.
std::vector<std::string> filesHolding(const std::string& folder, const std::string& bytes) {
    std::vector<std::string> found;
    if (!fs::exists(folder)) return found;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file() && !it->is_symlink() && readFile(it->path().string()) == bytes)
            found.push_back(it->path().lexically_relative(folder).string());
    return found;
}

enum class Rewrite { hardLink, readOnlyFolder, readOnlyExt2 };

// Kills an in-place rewrite at each of its steps, adding an entry (the file
// grows) and removing one (it shrinks). After each kill the next start must
// load the diary and save, and what the kill left must be the old diary, the
// new one, or kept whole in a copy (beside the diary or in the rescue folder).
void killAtEachStep(const std::string& work, Rewrite kind) {
    const std::string dir = work + "/folder", xdg = work + "/xdg";
    const bool asNobody = kind != Rewrite::hardLink;
    for (const char* change : {"new", "-1"}) {
        const std::string wanted = change[0] == '-' ? kRemoved : kAdded;
        for (const char* step : {"reserve", "write", "half", "truncate", "sync", "done"}) {
            SCOPED_TRACE(std::string(change) + " killed at " + step);
            makeDir(dir);
            if (kind == Rewrite::readOnlyExt2) {
                const std::string why = mountExt2(work + "/ext2.img", dir);
                ASSERT_EQ(why, "");
            }
            makeDir(xdg);
            if (asNobody) giveToNobody(xdg);
            put(dir + "/data.txt", kDiary, 0644);
            if (asNobody) giveToNobody(dir + "/data.txt");
            if (kind == Rewrite::hardLink) {
                makeDir(dir + "/other");
                ASSERT_EQ(link((dir + "/data.txt").c_str(), (dir + "/other/data.txt").c_str()), 0);
            }
            Run run;
            run.dir = dir;
            run.outFile = work + "/out.txt";
            run.xdg = xdg;
            run.change = change;
            run.asNobody = asNobody;
            run.killAt = step;
            Outcome killed = runUser(run);
            EXPECT_EQ(killed.status, 128 + SIGKILL) << "the step was never reached: " << killed.output;
            const std::string left = readFile(dir + "/data.txt");
            // Space is reserved without growing the file wherever the file
            // system can: nothing of the old diary has changed yet.
            if (kind != Rewrite::readOnlyExt2 && std::strcmp(step, "write") == 0) {
                EXPECT_EQ(left, kDiary) << "the reservation changed the file";
            }

            run.killAt = "";
            run.change = "next";
            Outcome next = runUser(run);
            EXPECT_EQ(next.status, 0) << "the next start was refused: " << next.output;
            const std::string now = readFile(dir + "/data.txt");
            EXPECT_NE(now.find("\nnext\n"), std::string::npos) << now;
            const char* what = left == kDiary ? "the old diary" : (left == wanted ? "the new diary" : nullptr);
            if (!what) {
                std::vector<std::string> copies = filesHolding(dir, left), rescued = filesHolding(xdg, left);
                copies.erase(std::remove(copies.begin(), copies.end(), "data.txt"), copies.end());
                copies.erase(std::remove(copies.begin(), copies.end(), "other/data.txt"), copies.end());
                EXPECT_FALSE(copies.empty() && rescued.empty())
                    << "a diary that is neither old nor new was not kept: " << left << "\n" << next.output;
                what = "a file kept in a copy";
            }
            if (kind == Rewrite::hardLink) {
                EXPECT_EQ(readFile(dir + "/other/data.txt"), now) << "the hard link was split";
            }
            std::printf("%s, killed at %s: %s\n", change, step, what);
            if (kind == Rewrite::readOnlyExt2) {
                EXPECT_EQ(umount(dir.c_str()), 0) << std::strerror(errno);
            }
            fs::remove_all(dir);
            fs::remove_all(xdg);
        }
    }
}

TEST_F(DiaryFolder, AnInPlaceRewriteOfAHardLinkKilledAtAnyStepLosesNothing) {
    killAtEachStep(work.path(), Rewrite::hardLink);
}

TEST_F(DiaryFolder, AnInPlaceRewriteInAReadOnlyFolderKilledAtAnyStepLosesNothing) {
    const std::string why = noUnprivilegedUser(work.path() + "/probe");
    if (!why.empty()) GTEST_SKIP() << why;
    killAtEachStep(work.path(), Rewrite::readOnlyFolder);
}

TEST_F(DiaryFolder, AnInPlaceRewriteOnExt2KilledAtAnyStepLosesNothing) {
    const std::string why = noExt2(noUnprivilegedUser(work.path() + "/probe"));
    if (!why.empty()) GTEST_SKIP() << why;
    killAtEachStep(work.path(), Rewrite::readOnlyExt2);
}

// Each flush of a regular file during a save: its inode, and how many
// temporary files lay beside the diary at that moment.
struct Flush {
    ino_t inode;
    int temporaries;
};
std::vector<Flush> flushes;

int temporariesHere() {
    int n = 0;
    for (const auto& e : fs::directory_iterator("."))
        if (e.path().filename().string().rfind("data.txt.tmp-", 0) == 0) ++n;
    return n;
}

// An in-place rewrite whose new diary is whole in a temporary file flushes
// the rewritten diary to disk before that copy goes: a power loss between
// the two would otherwise leave neither whole.
TEST(InPlaceRewrite, FlushesTheDiaryBeforeItsWholeCopyGoes) {
    struct Case {
        const char* what;
        const char* change;  // an entry added, or the first removed
    };
    for (const Case& c : {Case{"an entry added", "new"}, Case{"an entry removed", "-1"}}) {
        SCOPED_TRACE(c.what);
        WorkDir dir;
        put("data.txt", kDiary, 0644);
        makeDir("other");
        ASSERT_EQ(link("data.txt", "other/data.txt"), 0);  // rewritten in place, through a temporary copy
        organiser o;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(o.Load());
        if (c.change[0] == '-') {
            o.removeEntry(1);
        } else {
            char name[mx] = "new", desc[mx2] = {};
            entry e;
            e.set(myDate{1, 1, 2030}, name, desc);
            o.add(e);
        }
        struct stat before;
        ASSERT_EQ(stat("data.txt", &before), 0);
        flushes.clear();
        syncHook = [](int fd) -> int {
            struct stat st;
            if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) flushes.push_back({st.st_ino, temporariesHere()});
            return fsync(fd);
        };
        const bool saved = o.Save();
        syncHook = nullptr;
        const std::string said = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(saved) << said;
        struct stat diary;
        ASSERT_EQ(stat("data.txt", &diary), 0);
        ASSERT_EQ(diary.st_ino, before.st_ino) << "not rewritten in place";
        bool flushedWithCopy = false;
        for (const Flush& f : flushes) flushedWithCopy = flushedWithCopy || (f.inode == diary.st_ino && f.temporaries == 1);
        EXPECT_TRUE(flushedWithCopy) << "the rewritten diary was not flushed while its whole copy was there";
        EXPECT_EQ(temporariesHere(), 0) << "the whole copy stayed";
    }
}

// --- Start-up keeps its folder ------------------------------------------------

const char* const kSpriteInfo = "FILES: 1\n0 0\n0 0 0 0\nf.bmp 100 -1 0 0\n";

// A sprite folder of one frame under the working directory, its info file a
// FIFO when `infoFifo` (written by the test while the loader waits on it).
void writeSpriteFolder(bool infoFifo) {
    fs::create_directories("data/quorb");
    writeBmp("data/quorb/f.bmp", 4, 4, [](int, int) { return 0x00FF00u; });
    if (infoFifo)
        ASSERT_EQ(mkfifo("data/quorb/info", 0644), 0);
    else
        writeBytes("data/quorb/info", kSpriteInfo);
}

bool sameFolder(const struct stat& a, const char* path) {
    struct stat b;
    return stat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Comes back to the working directory the test started in.
class StartFolder : public VideoTest {
protected:
    void SetUp() override {
        VideoTest::SetUp();
        previous = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    void TearDown() override {
        if (previous >= 0 && fchdir(previous) != 0) ADD_FAILURE() << std::strerror(errno);
        if (previous >= 0) close(previous);
        VideoTest::TearDown();
    }
    int previous = -1;
};

// The folder start-up runs in is renamed, and another folder moved into its
// place, while the mascot's frames load: start-up must come back to its own
// folder (where its lock is), not to the one that now has its name.
TEST_F(StartFolder, ARenamedFolderIsStillTheOneComeBackTo) {
    const std::string home = dir.path() + "/home", moved = dir.path() + "/moved";
    makeDir(home);
    ASSERT_EQ(chdir(home.c_str()), 0);
    writeSpriteFolder(true);
    struct stat before;
    ASSERT_EQ(stat(".", &before), 0);

    std::thread swap([&] {
        // Open for writing once the loader waits on the info file for reading.
        int fd = -1;
        for (int i = 0; i < 1000 && fd < 0; ++i) {
            fd = open((home + "/data/quorb/info").c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) usleep(10000);
        }
        if (fd < 0) return;
        rename(home.c_str(), moved.c_str());
        mkdir(home.c_str(), 0755);
        const std::string info = kSpriteInfo;
        if (write(fd, info.data(), info.size()) != ssize_t(info.size())) {
        }
        close(fd);
    });
    CSpriteBase set;
    testing::internal::CaptureStdout();
    const int result = set.initR("data/quorb");
    const std::string said = testing::internal::GetCapturedStdout();
    swap.join();
    EXPECT_EQ(result, 0) << said;
    EXPECT_TRUE(sameFolder(before, ".")) << "start-up came back to another folder";
    EXPECT_TRUE(sameFolder(before, moved.c_str())) << "the folder was not renamed during the load";
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
}

// A working folder whose path is longer than PATH_MAX.
TEST_F(StartFolder, AnyPathLengthWorks) {
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const std::string level(200, 'f');
    const int levels = 25;  // over 5000 characters
    for (int i = 0; i < levels; ++i) {
        ASSERT_EQ(mkdir(level.c_str(), 0755), 0) << std::strerror(errno);
        ASSERT_EQ(chdir(level.c_str()), 0);
    }
    writeSpriteFolder(false);
    struct stat before;
    ASSERT_EQ(stat(".", &before), 0);
    CSpriteBase set;
    testing::internal::CaptureStdout();
    const int result = set.initR("data/quorb");
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0) << said;
    EXPECT_EQ(set.frameCount, 1);
    EXPECT_TRUE(sameFolder(before, "."));
    // Paths this long are too long for the temporary folder's own clean-up.
    fs::remove_all("data");
    for (int i = 0; i < levels; ++i) {
        ASSERT_EQ(chdir(".."), 0);
        ASSERT_EQ(rmdir(level.c_str()), 0);
    }
}

}  // namespace
