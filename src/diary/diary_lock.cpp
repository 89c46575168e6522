// diary_lock.cpp: flock on the program's own lock file and on the folder
// (or, in its place, on the folder alone), and on the diary's file.
#include "diary_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>  // major, minor: how /proc/locks names a device
#include <time.h>
#include <unistd.h>

#include "atomic_file.h"
#include "say.h"

void (*beforeLockHook)() = nullptr;

namespace {

// What this process holds; -1 for none. Every one is open for reading only,
// so that holding a diary never keeps its file system from going read-only.
int lockFd = -1, folderFd = -1, diaryFd = -1;
// The lock file this process made, to remove when a start is refused.
std::string madeLock;
// The diary's final target and its lock file's name while the lock is held;
// "" otherwise.
std::string heldTarget, heldLockName;
// The last process named as holding this diary too, so that it is named once.
long namedOther = 0;
// How long a second program waits for a holder that has just started to
// write its process id.
constexpr int holderWaitMs = 1500;

// What sits at the lock file's name when it is not this program's own lock
// file; "" when it may be.
std::string foreignKind(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return "a symbolic link";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (st.st_uid != geteuid()) return "another user's file";
    if (st.st_nlink != 1) return "a file with " + std::to_string(st.st_nlink) + " links";
    return "";
}

// Opens the program's own lock file, making it when missing. Returns the
// descriptor, or -1 with errno; *planted then says what took the name, or
// stays empty when the folder allows no file there.
int openLockFile(const std::string& name, std::string* planted) {
    for (int tries = 0; tries < 3; ++tries) {
        struct stat st;
        if (lstat(name.c_str(), &st) == 0) {
            // Looked at before it is opened: a FIFO or a device is never opened.
            *planted = foreignKind(st);
            if (!planted->empty()) {
                errno = EEXIST;
                return -1;
            }
            int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                if (errno == ENOENT) continue;  // gone meanwhile
                *planted = errno == EACCES ? "a file this user cannot read" : "";
                return -1;
            }
            // It may have been swapped between the look and the open.
            if (fstat(fd, &st) != 0 || !(*planted = foreignKind(st)).empty()) {
                if (planted->empty()) *planted = "a file that cannot be examined";
                close(fd);
                errno = EEXIST;
                return -1;
            }
            return fd;
        }
        if (errno != ENOENT) return -1;
        int fd = open(name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd >= 0) {
            madeLock = name;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EAGAIN;
    return -1;
}

// The one process holding an flock on `fd`'s file, from the kernel's list;
// 0 when the list says nothing clear (not there, or several holders).
long holderFromKernel(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return 0;
    FILE* list = std::fopen("/proc/locks", "re");
    if (!list) return 0;
    long found = 0;
    bool several = false;
    char line[256];
    while (std::fgets(line, sizeof line, list)) {
        char kind[16], mode[16], access[16];
        long pid = 0;
        unsigned maj = 0, min = 0;
        unsigned long ino = 0;
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line
        // has "->" where the kind is.
        if (std::sscanf(line, "%*d: %15s %15s %15s %ld %x:%x:%lu", kind, mode, access, &pid, &maj, &min, &ino) != 7)
            continue;
        if (std::strcmp(kind, "FLOCK") != 0 || pid <= 0) continue;
        if (ino != (unsigned long)st.st_ino || maj != major(st.st_dev) || min != minor(st.st_dev)) continue;
        if (pid == long(getpid())) continue;
        if (found != 0 && found != pid) several = true;
        found = pid;
    }
    std::fclose(list);
    return several ? 0 : found;
}

bool alive(long pid) { return pid > 0 && (kill(pid_t(pid), 0) == 0 || errno == EPERM); }

// The process id written in the lock file, once it names a live process;
// waits a moment for a holder that has just taken the lock. 0 when unknown.
long holderFromFile(int fd) {
    for (int waited = 0;; waited += 10) {
        char text[32] = {};
        ssize_t n = pread(fd, text, sizeof text - 1, 0);
        long pid = n > 0 ? std::strtol(text, nullptr, 10) : 0;
        if (alive(pid)) return pid;
        if (waited >= holderWaitMs) return 0;
        const timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

long holderOf(int fd, bool lockFile) {
    long pid = holderFromKernel(fd);
    if (pid == 0 && lockFile) pid = holderFromFile(fd);
    return pid;
}

void closeAll() {
    for (int* fd : {&lockFd, &folderFd, &diaryFd}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

// Another process holds the lock on `busyFd` (one of ours): names it, and
// lets go of everything taken so far.
lockResult refuse(int busyFd, bool lockFile, long* holder) {
    *holder = holderOf(busyFd, lockFile);
    // A lock file made here but locked by another first is that one's now.
    if (busyFd == lockFd) madeLock.clear();
    dropDiaryLock();
    return lockResult::busy;
}

// Takes an exclusive (or shared) lock without waiting: 0, or an errno.
int take(int fd, bool shared) {
    return flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0 ? 0 : errno;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Locks the lock file open as *fd, exclusively, without waiting: 0 or an
// errno. Where an exclusive lock needs a file open for writing (NFS, which
// emulates flock with byte-range locks), *fd is swapped for such a one.
int takeLockFile(int* fd, const std::string& name) {
    int why = take(*fd, false);
    if (why != EBADF) return why;
    int rw = open(name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat a, b;
    if (rw < 0 || fstat(*fd, &a) != 0 || fstat(rw, &b) != 0 || !sameFile(a, b)) {
        if (rw >= 0) close(rw);
        return why;
    }
    close(*fd);
    *fd = rw;
    return take(*fd, false);
}

// Writes this process's id into the locked lock file `fd`, through a
// descriptor of its own that is closed at once: the id only helps a second
// program's message, so a file that refuses it is no failure.
void writeHolder(int fd, const std::string& name) {
    struct stat held, opened;
    int out = open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (out < 0) return;
    if (fstat(fd, &held) == 0 && fstat(out, &opened) == 0 && sameFile(held, opened)) {
        char text[32];
        int n = std::snprintf(text, sizeof text, "%ld\n", long(getpid()));
        if (pwrite(out, text, size_t(n), 0) != n || ftruncate(out, n) != 0) {
        }
    }
    close(out);
}

// Opens the diary's regular file `target` for its lock; -1 when there is no
// such file (none yet, or something that is no regular file, which is never
// opened) or it cannot be read.
int openDiaryFile(const std::string& target, struct stat* st) {
    if (stat(target.c_str(), st) != 0 || !S_ISREG(st->st_mode)) return -1;
    int fd = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened;
    if (fd >= 0 && (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || !sameFile(opened, *st))) {
        close(fd);
        return -1;
    }
    return fd;
}

// Says once per process that another program holds what this one should.
void nameOther(int busyFd, bool lockFile) {
    const long other = holderOf(busyFd, lockFile);
    if (other != 0 && other == namedOther) return;
    namedOther = other;
    if (other > 0)
        sayOnNewLine("%s is open in another Quorb Organiser too (process %ld), which started while this one's lock was "
               "out of reach: each save takes in what the other saved\n",
               heldTarget.c_str(), other);
    else
        sayOnNewLine("%s is open in another Quorb Organiser too, which started while this one's lock was out of reach: "
               "each save takes in what the other saved\n",
               heldTarget.c_str());
}

}  // namespace

lockResult lockDiary(const char* path, long* holder, int* err, std::string* planted, std::string* lockName) {
    *holder = 0;
    *err = 0;
    std::string plantedHere;
    if (!planted) planted = &plantedHere;
    planted->clear();
    closeAll();
    madeLock.clear();
    const std::string target = finalTarget(path);
    const std::string lockPath = target + ".lock";
    if (lockName) *lockName = lockPath;

    lockFd = openLockFile(lockPath, planted);
    const int lockFileError = errno;
    folderFd = open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    const int folderError = errno;

    if (lockFd >= 0) {
        if (beforeLockHook) beforeLockHook();
        if (int why = takeLockFile(&lockFd, lockPath)) {
            if (why == EWOULDBLOCK) return refuse(lockFd, true, holder);
            *err = why;
            dropDiaryLock();
            return lockResult::missing;
        }
        // Shared with the other diaries of the folder, but not with a
        // program that found the lock file's name taken.
        if (folderFd >= 0 && take(folderFd, true) == EWOULDBLOCK) return refuse(folderFd, false, holder);
        writeHolder(lockFd, lockPath);
    } else if (folderFd >= 0) {
        if (int why = take(folderFd, false)) {
            if (why == EWOULDBLOCK) return refuse(folderFd, false, holder);
            *err = why;
            dropDiaryLock();
            return lockResult::missing;
        }
    } else {
        *err = lockFileError != EEXIST ? lockFileError : folderError;
        dropDiaryLock();
        return lockResult::missing;
    }

    // The diary itself too: whatever becomes of the names around it (a lock
    // file removed or replaced, a hard link made in another folder), a
    // second program meets this lock on the file it would open.
    struct stat st;
    diaryFd = openDiaryFile(target, &st);
    if (diaryFd >= 0 && take(diaryFd, false) == EWOULDBLOCK) return refuse(diaryFd, false, holder);
    heldTarget = target;
    heldLockName = lockFd >= 0 ? lockPath : "";
    namedOther = 0;
    // The descriptors stay open, and the locks held, until the process ends.
    return lockResult::held;
}

void recheckDiaryLock() {
    if (heldTarget.empty()) return;
    // The lock file's name still leads to the file locked, or it is taken
    // back: made again, or locked again where something new of ours is there.
    struct stat held, there;
    if (lockFd >= 0 && fstat(lockFd, &held) == 0 &&
        !(lstat(heldLockName.c_str(), &there) == 0 && sameFile(held, there))) {
        std::string planted;
        const std::string made = madeLock;
        int fd = openLockFile(heldLockName, &planted);
        madeLock = made;  // only a refused start removes a lock file
        if (fd >= 0) {
            const int why = takeLockFile(&fd, heldLockName);
            if (why == 0) {
                writeHolder(fd, heldLockName);
                close(lockFd);
                lockFd = fd;
            } else {
                if (why == EWOULDBLOCK) nameOther(fd, true);
                close(fd);
            }
        }
        // Something else at the name is left alone: the diary's own lock
        // and the folder's still stand.
    }
    // The diary's name leads to a new file after a save or another tool's
    // rename: that one is the diary now.
    struct stat st;
    int fd = openDiaryFile(heldTarget, &st);
    if (fd < 0) return;
    if (diaryFd >= 0 && fstat(diaryFd, &held) == 0 && sameFile(held, st)) {
        close(fd);
        return;
    }
    const int why = take(fd, false);
    if (why == 0) {
        if (diaryFd >= 0) close(diaryFd);
        diaryFd = fd;
        return;
    }
    if (why == EWOULDBLOCK) nameOther(fd, false);
    close(fd);
}

long flockHolder(int fd) { return holderFromKernel(fd); }

int flockExclusive(int* fd, const std::string& name) { return takeLockFile(fd, name); }

void dropDiaryLock() {
    if (!madeLock.empty() && lockFd >= 0) {
        struct stat mine, there;
        // Only the file this process made, still at its name.
        if (fstat(lockFd, &mine) == 0 && lstat(madeLock.c_str(), &there) == 0 && mine.st_ino == there.st_ino &&
            mine.st_dev == there.st_dev)
            unlink(madeLock.c_str());
    }
    madeLock.clear();
    closeAll();
    heldTarget.clear();
    heldLockName.clear();
}
