// diary_turn.cpp: the turn every writer takes (the locks: diary_turn.h).
#include "diary_turn.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "atomic_file.h"
#include "diary.h"
#include "diary_lock.h"

void (*insideTurnHook)() = nullptr;

namespace {

// The byte the fallback lock covers: far past any diary's end, so that it
// never stands in the way of reading or writing the file.
constexpr off_t turnByte = off_t(LLONG_MAX - 1);

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The turn file: never through a link, only a regular file with one link;
// made when missing, readable by all, so that the other users who may write
// a shared diary meet their writers on it too (it is only ever locked, never
// read or written). -1 with errno: EEXIST when something else has the name.
int openTurnFile(const std::string& name) {
    for (int tries = 0; tries < 3; ++tries) {
        int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            fd = open(name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
            if (fd < 0 && errno == EEXIST) continue;  // made by another writer meanwhile
            // The umask may have kept the others out.
            if (fd >= 0 && fchmod(fd, 0644) != 0) {
            }
        }
        if (fd < 0) return errno == ELOOP ? (errno = EEXIST, -1) : -1;
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
            close(fd);
            errno = EEXIST;
            return -1;
        }
        return fd;
    }
    errno = EAGAIN;
    return -1;
}

// The fallback: a byte lock on the diary file itself. 0 or an errno.
int lockByte(int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = turnByte;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
    return errno == EACCES || errno == EAGAIN ? EWOULDBLOCK : errno;
}

// Whether `fd` is still the file at `name` (no one renamed or removed it
// since it was opened).
bool stillAt(int fd, const std::string& name) {
    struct stat held, there;
    return fstat(fd, &held) == 0 && lstat(name.c_str(), &there) == 0 && sameFile(held, there);
}

void sleepMs(long ms) {
    timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

long nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return long(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

int diaryTurn::tryOnce() {
    const std::string target = finalTarget(diaryFile);
    // Where something else took the turn file's name (a folder, a FIFO, a
    // link), every writer finds the same and takes the second name: a turn
    // on a file never renamed, as long as a file can be made there.
    int fd = -1;
    std::string name;
    for (const std::string& candidate : {target + turnSuffix, target + turnSuffix + "-2"}) {
        name = candidate;
        fd = openTurnFile(name);
        if (fd >= 0 || errno != EEXIST) break;
    }
    if (fd >= 0) {
        const int why = flockExclusive(&fd, name);
        if (why == 0 && stillAt(fd, name)) {
            fd_ = fd;
            on_ = name;
            return 0;
        }
        if (why == EWOULDBLOCK) holder_ = flockHolder(fd);
        close(fd);
        return why == 0 ? EAGAIN : why;  // removed or replaced meanwhile: again
    }
    // No turn file can be made (a read-only folder, no inode left): the
    // diary file is what exists there, and every save there rewrites it in
    // place, so the lock stays on the file that is the diary.
    fd = open(target.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return EINVAL;
    }
    const int why = lockByte(fd);
    if (why == 0 && stillAt(fd, target)) {
        fd_ = fd;
        on_ = target;
        return 0;
    }
    close(fd);
    return why == 0 ? EAGAIN : why;
}

int diaryTurn::take(int waitMs) {
    release();
    holder_ = 0;
    const long deadline = nowMs() + waitMs;
    long pause = 1;
    for (;;) {
        const int why = tryOnce();
        if (why == 0) {
            if (insideTurnHook) insideTurnHook();
            return 0;
        }
        if (why != EWOULDBLOCK && why != EAGAIN) return why;
        const long left = deadline - nowMs();
        if (left <= 0) return EWOULDBLOCK;
        // Turns are short: look again soon, a little later each time, and
        // at a moment of this process's own, so that waiters do not march
        // in step.
        pause = pause < 16 ? pause * 2 : 16;
        const long jitter = long(getpid() % 5);
        sleepMs(pause + jitter < left ? pause + jitter : left);
    }
}

void diaryTurn::release() {
    if (fd_ >= 0) close(fd_);  // closing lets both kinds of lock go
    fd_ = -1;
}

std::string describeHolder(long pid) {
    if (pid <= 0) return "another process";
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    char text[512] = "";
    FILE* f = std::fopen(path, "re");
    const size_t n = f ? std::fread(text, 1, sizeof text - 1, f) : 0;
    if (f) std::fclose(f);
    text[n] = '\0';
    // "1234 (comm) S ...": the name may hold blanks and parentheses, the
    // state follows the last ')'.
    const char* open = std::strchr(text, '(');
    const char* close = std::strrchr(text, ')');
    std::string out = "process " + std::to_string(pid);
    if (!open || !close || close < open || close[1] != ' ') return out;
    out += " " + std::string(open, size_t(close - open + 1));
    switch (close[2]) {
    case 'T':
    case 't':
        return out + ", stopped: kill -CONT " + std::to_string(pid) + " lets it finish";
    case 'R':
        return out + ", running";
    case 'D':
        return out + ", waiting for its disk";
    default:
        return out + ", sleeping";
    }
}
