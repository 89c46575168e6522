// diary_lock.cpp: flock on a lock file beside the diary, or on the diary.
#include "diary_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "atomic_file.h"

namespace {

// Opens a regular file for locking without waiting on a FIFO; -1 with errno.
int openForLock(const std::string& path, int flags) {
    int fd = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

long readHolder(int fd) {
    char text[32] = {};
    ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    long pid = std::strtol(text, nullptr, 10);
    return pid > 0 ? pid : 0;
}

}  // namespace

lockResult lockDiary(const char* path, long* holder, int* err) {
    *holder = 0;
    *err = 0;
    const std::string target = finalTarget(path);
    const std::string lockPath = target + ".lock";

    bool lockFile = true, writable = true;
    int fd = openForLock(lockPath, O_RDWR | O_CREAT);
    if (fd < 0 && errno == EACCES) {  // another user's lock file
        writable = false;
        fd = openForLock(lockPath, O_RDONLY);
    }
    if (fd < 0) {
        // A read-only folder: the diary file is then never replaced, only
        // rewritten in place, so a lock on it lasts.
        *err = errno;
        lockFile = writable = false;
        fd = openForLock(target, O_RDONLY);
        if (fd < 0) return lockResult::missing;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int why = errno;
        if (why == EWOULDBLOCK) {
            if (lockFile) *holder = readHolder(fd);
            close(fd);
            return lockResult::busy;
        }
        close(fd);
        *err = why;
        return lockResult::missing;
    }
    if (writable) {
        char text[32];
        int n = std::snprintf(text, sizeof text, "%ld\n", long(getpid()));
        if (ftruncate(fd, 0) != 0 || pwrite(fd, text, size_t(n), 0) != n) {
            // The id only helps the message of a second program.
        }
    }
    // The descriptor stays open, and the lock held, until the process ends.
    return lockResult::held;
}
