// atomic_file.cpp: write to a fresh temporary file, fsync, rename over the
// target; in place where the folder allows no new file; copies that never
// overwrite.
#include "atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

void (*beforeRenameHook)(const std::string& tmpPath) = nullptr;
ssize_t (*writeHook)(int fd, const void* buf, size_t n) = nullptr;

namespace {

// Linux gives up after 40 links as well.
constexpr int maxLinks = 40;
// Names tried for a temporary file, and for a copy, before giving up.
constexpr int maxNames = 1000;
constexpr size_t chunk = 64 * 1024;

std::string directoryOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int writeAll(int fd, const char* p, size_t left) {
    while (left > 0) {
        ssize_t n = writeHook ? writeHook(fd, p, left) : write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        p += n;
        left -= size_t(n);
    }
    return 0;
}

// Six characters that make a name unlikely to be taken; O_EXCL decides.
std::string randomSuffix() {
    static unsigned long long state = 0;
    if (state == 0) {
        timespec t{};
        clock_gettime(CLOCK_REALTIME, &t);
        state = (unsigned long long)t.tv_nsec * 6364136223846793005ULL ^ (unsigned long long)getpid() << 20 ^
                (unsigned long long)t.tv_sec;
    }
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    for (int i = 0; i < 6; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        s += letters[state % 36];
    }
    return s;
}

// A new file beside `target`, never one that was there before. Returns the
// descriptor, or -errno.
int createTemp(const std::string& target, mode_t mode, std::string* tmp) {
    for (int i = 0; i < maxNames; ++i) {
        *tmp = target + ".tmp-" + randomSuffix();
        int fd = open(tmp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -errno;
    }
    return -EEXIST;
}

void syncDirectoryOf(const std::string& path) {
    int dir = open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

int failTemp(int err, int fd, const std::string& tmp) {
    if (fd >= 0) close(fd);
    unlink(tmp.c_str());
    return err;
}

// Not atomic: a crash in the middle leaves the file cut. The space is taken
// first, so a full disk fails the save before a byte of the old file changes.
int writeInPlace(const std::string& target, const std::string& data, struct stat* written) {
    int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st;
    int err = fstat(fd, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EINVAL);
    if (err == 0 && off_t(data.size()) > st.st_size) {
        err = posix_fallocate(fd, 0, off_t(data.size()));
        if (err == EOPNOTSUPP || err == EINVAL) err = 0;
    }
    if (err == 0) err = writeAll(fd, data.data(), data.size());
    if (err == 0 && ftruncate(fd, off_t(data.size())) != 0) err = errno;
    if (err == 0 && fsync(fd) != 0) err = errno;
    if (err == 0 && fstat(fd, written) != 0) err = errno;
    if (close(fd) != 0 && err == 0) err = errno;
    return err;
}

// True when the open file `a` (from its start) and the file `path` hold the
// same bytes; false also when `path` is no regular file or cannot be read.
bool sameBytes(int a, off_t size, const std::string& path) {
    int b = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (b < 0) return false;
    struct stat st;
    bool same = fstat(b, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == size;
    static char x[chunk], y[chunk];
    for (off_t at = 0; same && at < size;) {
        ssize_t n = pread(a, x, chunk, at);
        if (n <= 0) {
            same = n == 0 && at == size;
            break;
        }
        ssize_t m = pread(b, y, size_t(n), at);
        same = m == n && std::memcmp(x, y, size_t(n)) == 0;
        at += n;
    }
    close(b);
    return same;
}

int copyFrom(int from, int to) {
    static char buf[chunk];
    for (off_t at = 0;;) {
        ssize_t n = pread(from, buf, chunk, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        if (int err = writeAll(to, buf, size_t(n))) return err;
        at += n;
    }
}

}  // namespace

std::string finalTarget(const std::string& path) {
    std::string at = path;
    for (int i = 0; i < maxLinks; ++i) {
        char link[4096];
        ssize_t n = readlink(at.c_str(), link, sizeof link - 1);
        if (n < 0) return at;
        link[n] = '\0';
        if (link[0] == '/' || at.find('/') == std::string::npos)
            at = link;
        else
            at = directoryOf(at) + "/" + link;
    }
    return at;  // a loop: opening it gives ELOOP
}

int writeFileAtomic(const std::string& path, const std::string& data, writeOutcome* how) {
    writeOutcome ignored;
    if (!how) how = &ignored;
    *how = writeOutcome();
    const std::string target = finalTarget(path);

    struct stat old;
    const bool existed = stat(target.c_str(), &old) == 0;
    // A new diary gets the umask's say; an old one its own bits, set below.
    std::string tmp;
    int fd = createTemp(target, existed ? 0600 : 0644, &tmp);
    if (fd < 0) {
        int err = -fd;
        if ((err == EACCES || err == EROFS || err == EPERM) && existed && S_ISREG(old.st_mode)) {
            how->inPlace = true;
            how->folderError = err;
            return writeInPlace(target, data, &how->written);
        }
        return err;
    }
    if (existed) {
        // The owner first: changing it may clear set-id bits that the mode
        // then restores. Not being allowed to give the file away is normal.
        if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, uid_t(-1), old.st_gid) != 0) {
            // The file stays the saver's own, as any new file would be.
        }
        if (fchmod(fd, old.st_mode & 07777) != 0) return failTemp(errno, fd, tmp);
    }
    if (int err = writeAll(fd, data.data(), data.size())) return failTemp(err, fd, tmp);
    if (fsync(fd) != 0 || fstat(fd, &how->written) != 0) return failTemp(errno, fd, tmp);
    if (close(fd) != 0) return failTemp(errno, -1, tmp);

    if (beforeRenameHook) beforeRenameHook(tmp);

    if (rename(tmp.c_str(), target.c_str()) != 0) return failTemp(errno, -1, tmp);
    // Make the rename itself durable.
    syncDirectoryOf(target);
    return 0;
}

int keepCopy(int fd, const std::string& base, std::string* name, bool* fresh) {
    *fresh = false;
    struct stat src;
    if (fstat(fd, &src) != 0) return errno;
    for (int i = 0; i < maxNames; ++i) {
        *name = i == 0 ? base : base + "." + std::to_string(i);
        // Private until whole, then the bits of the file it keeps.
        int out = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0) {
            if (errno != EEXIST) return errno;
            if (sameBytes(fd, src.st_size, *name)) return 0;
            continue;
        }
        int err = copyFrom(fd, out);
        if (err == 0 && fchmod(out, src.st_mode & 0666) != 0) err = errno;
        if (err == 0 && fsync(out) != 0) err = errno;
        if (close(out) != 0 && err == 0) err = errno;
        if (err != 0) {
            unlink(name->c_str());
            return err;
        }
        syncDirectoryOf(*name);
        *fresh = true;
        return 0;
    }
    return EEXIST;
}
