// atomic_file.cpp: write to a fresh temporary file, fsync, rename over the
// target; in place where a new file cannot take the old one's place; copies
// that never overwrite.
#include "atomic_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

void (*beforeRenameHook)(const std::string& tmpPath) = nullptr;
void (*inPlaceHook)(const char* step) = nullptr;
ssize_t (*writeHook)(int fd, const void* buf, size_t n) = nullptr;
int (*syncHook)(int fd) = nullptr;
int (*chmodHook)(int fd, mode_t mode) = nullptr;
int (*createTempHook)(const char* path, int flags, mode_t mode) = nullptr;
ssize_t (*listAttributesHook)(const char* path, int fd, char* list, size_t size) = nullptr;

namespace {

// Linux gives up after 40 links as well.
constexpr int maxLinks = 40;
// Names tried for a temporary file, and for a copy, before giving up.
constexpr int maxNames = 1000;
constexpr size_t chunk = 64 * 1024;
// ".tmp-" and six characters.
constexpr const char* tempMark = ".tmp-";
constexpr size_t tempSuffixLength = 11;

std::string nameOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int syncFile(int fd) { return syncHook ? syncHook(fd) : fsync(fd); }
int changeMode(int fd, mode_t mode) { return chmodHook ? chmodHook(fd, mode) : fchmod(fd, mode); }

void step(const char* name) {
    if (inPlaceHook) inPlaceHook(name);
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

// The characters of a temporary file's suffix.
const char suffixLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t suffixLength = 6;

// Six characters that make a name unlikely to be taken; O_EXCL decides.
std::string randomSuffix() {
    static unsigned long long state = 0;
    if (state == 0) {
        timespec t{};
        clock_gettime(CLOCK_REALTIME, &t);
        state = (unsigned long long)t.tv_nsec * 6364136223846793005ULL ^ (unsigned long long)getpid() << 20 ^
                (unsigned long long)t.tv_sec;
    }
    std::string s;
    for (size_t i = 0; i < suffixLength; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        s += suffixLetters[state % (sizeof suffixLetters - 1)];
    }
    return s;
}

// The start of the temporary file's name: the target's name, cut so that
// the whole name fits the folder's limit.
std::string tempStem(const std::string& target) {
    const std::string dir = directoryOf(target), name = nameOf(target);
    long most = pathconf(dir.c_str(), _PC_NAME_MAX);
    if (most <= 0) most = NAME_MAX;
    std::string stem = name;
    if (stem.size() + tempSuffixLength > size_t(most)) stem.resize(size_t(most) - tempSuffixLength);
    return target.substr(0, target.size() - name.size()) + stem;
}

// A new file beside `target`, never one that was there before. Returns the
// descriptor, or -errno.
int createTemp(const std::string& target, mode_t mode, std::string* tmp) {
    const std::string stem = tempStem(target);
    for (int i = 0; i < maxNames; ++i) {
        *tmp = stem + tempMark + randomSuffix();
        const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        int fd = createTempHook ? createTempHook(tmp->c_str(), flags, mode) : open(tmp->c_str(), flags, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -errno;
    }
    return -EEXIST;
}

int syncDirectoryOf(const std::string& path) {
    int dir = open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    int err = syncFile(dir) != 0 ? errno : 0;
    close(dir);
    // Some file systems cannot flush a folder; the rename stands all the same.
    return err == EINVAL || err == EROFS ? 0 : err;
}

// A file system that cannot keep a mode or an owner (FAT, exFAT, some FUSE
// mounts) says so with one of these; the file then keeps what it has.
bool cannotKeep(int err) { return err == EPERM || err == ENOSYS || err == EOPNOTSUPP || err == ENOTSUP; }

// No new file can be made beside the target right now, although the target
// itself may still be rewritten: no inode or quota left, no descriptor left.
bool noNewFile(int err) { return err == ENOSPC || err == EDQUOT || err == EMFILE || err == ENFILE; }

int failTemp(int err, int fd, const std::string& tmp) {
    if (fd >= 0) close(fd);
    unlink(tmp.c_str());
    return err;
}

// Makes sure the first `size` bytes have space on disk before a byte of the
// old content changes. The file system's own reservation keeps the visible
// size; where it has none (ext2), the C library writes a zero byte into
// each block past the end, so the file then ends in zeros: a crash leaves
// the old diary followed by zeros, which does not load whole and is copied
// first. A failed reservation takes the size back to what it was.
int reserve(int fd, const struct stat& old, off_t size) {
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0) return 0;
    int err = errno;
    if (err != EOPNOTSUPP && err != ENOSYS) return err;
    err = posix_fallocate(fd, 0, size);
    if (err == 0) return 0;
    if (err == EOPNOTSUPP || err == EINVAL) return 0;  // nothing can reserve here: writing will tell
    if (ftruncate(fd, old.st_size) == 0) {
        const timespec times[2] = {old.st_atim, old.st_mtim};
        futimens(fd, times);
    }
    return err;
}

// Not atomic: see the top of atomic_file.h for the order and what a crash
// leaves. Read and write: the C library's fallback reservation reads the
// blocks it fills.
int rewriteInPlace(const std::string& target, const std::string& data, struct stat* written) {
    int fd = open(target.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st;
    int err = fstat(fd, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EINVAL);
    const off_t size = off_t(data.size());
    if (err == 0) {
        step("reserve");
        if (size > st.st_size) err = reserve(fd, st, size);
    }
    if (err == 0) {
        step("write");
        // A growing file gets its new end first: until the beginning follows,
        // the old diary is followed by text that makes it load as not whole.
        const off_t split = size > st.st_size ? st.st_size : size;
        if (split < size && lseek(fd, split, SEEK_SET) != split) err = errno;
        if (err == 0 && split < size) err = writeAll(fd, data.data() + split, size_t(size - split));
        if (err == 0 && lseek(fd, 0, SEEK_SET) != 0) err = errno;
        if (err == 0) err = writeAll(fd, data.data(), size_t(split));
    }
    if (err == 0) {
        step("truncate");
        if (ftruncate(fd, size) != 0) err = errno;
    }
    if (err == 0) {
        step("sync");
        if (syncFile(fd) != 0) err = errno;
    }
    if (err == 0 && fstat(fd, written) != 0) err = errno;
    if (close(fd) != 0 && err == 0) err = errno;
    if (err == 0) step("done");
    return err;
}

ssize_t listAttributes(const std::string& path, int fd, char* list, size_t size) {
    const char* name = path.empty() ? nullptr : path.c_str();
    if (listAttributesHook) return listAttributesHook(name, fd, list, size);
    return name ? llistxattr(name, list, size) : flistxattr(fd, list, size);
}

// The names of the extended attributes of `path` (not following a link);
// false with errno when they cannot be listed.
bool attributeNames(const std::string& path, int fd, std::vector<std::string>* names) {
    names->clear();
    for (int tries = 0; tries < 4; ++tries) {
        ssize_t size = listAttributes(path, fd, nullptr, 0);
        if (size < 0) return errno == ENOTSUP || errno == ENOSYS;  // a file system without them: nothing to copy
        if (size == 0) return true;
        std::vector<char> list(static_cast<size_t>(size));
        size = listAttributes(path, fd, list.data(), list.size());
        if (size < 0) {
            if (errno == ERANGE) continue;  // they changed meanwhile
            return false;
        }
        for (ssize_t at = 0; at < size;) {
            std::string name(&list[size_t(at)]);
            at += ssize_t(name.size()) + 1;
            if (!name.empty()) names->push_back(name);
        }
        return true;
    }
    errno = ERANGE;
    return false;
}

// Gives the temporary file `fd` exactly the extended attributes of `from`
// (ACLs are the attribute system.posix_acl_access). Returns 0 or an errno.
int copyAttributes(const std::string& from, int fd) {
    std::vector<std::string> want, have;
    if (!attributeNames(from, -1, &want)) return errno;
    if (!attributeNames("", fd, &have)) return errno;
    // Whatever the new file got from its folder (a default ACL) and the old
    // one did not have.
    for (const std::string& name : have) {
        bool kept = false;
        for (const std::string& w : want) kept = kept || w == name;
        if (!kept && fremovexattr(fd, name.c_str()) != 0) return errno;
    }
    for (const std::string& name : want) {
        ssize_t size = lgetxattr(from.c_str(), name.c_str(), nullptr, 0);
        if (size < 0) return errno;
        std::vector<char> value(size_t(size) + 1);
        size = lgetxattr(from.c_str(), name.c_str(), value.data(), size_t(size));
        if (size < 0) return errno;
        if (fsetxattr(fd, name.c_str(), value.data(), size_t(size), 0) != 0) return errno;
    }
    return 0;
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

// Makes `path` and the folders above it that are missing, private.
int makeFolders(const std::string& path) {
    for (std::string::size_type at = 1; at != std::string::npos;) {
        at = path.find('/', at + 1);
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace

std::string directoryOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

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
    const bool regular = existed && S_ISREG(old.st_mode);
    // The user protected the file on purpose; root passes access(), so the
    // bits are asked too.
    if (regular && ((old.st_mode & 0222) == 0 || faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)) {
        how->readOnly = true;
        return EACCES;
    }
    const auto inPlace = [&](inPlaceReason why, int folderError) {
        how->inPlace = why;
        how->folderError = folderError;
        return rewriteInPlace(target, data, &how->written);
    };

    // A new diary gets the umask's say; an old one its own bits, set below.
    std::string tmp;
    int fd = createTemp(target, existed ? 0600 : 0644, &tmp);
    if (fd < 0) {
        int err = -fd;
        if ((err == EACCES || err == EROFS || err == EPERM || noNewFile(err)) && regular)
            return inPlace(inPlaceReason::folder, err);
        return err;
    }
    inPlaceReason mustStay = inPlaceReason::none;
    if (existed) {
        // The owner first: changing it may clear set-id bits that the mode
        // then restores. Not being allowed to give the file away is normal.
        if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, uid_t(-1), old.st_gid) != 0) {
            // The file stays the saver's own, as any new file would be.
        }
        if (changeMode(fd, old.st_mode & 07777) != 0 && !cannotKeep(errno)) return failTemp(errno, fd, tmp);
        if (regular && copyAttributes(target, fd) != 0) mustStay = inPlaceReason::attributes;
        if (regular && old.st_nlink > 1) mustStay = inPlaceReason::links;
    }
    if (int err = writeAll(fd, data.data(), data.size())) return failTemp(err, fd, tmp);
    if (syncFile(fd) != 0 || fstat(fd, &how->written) != 0) return failTemp(errno, fd, tmp);
    if (close(fd) != 0) return failTemp(errno, -1, tmp);

    if (mustStay != inPlaceReason::none) {
        // The new diary is whole on disk in the temporary file until the
        // rewrite is.
        return failTemp(inPlace(mustStay, 0), -1, tmp);
    }

    if (beforeRenameHook) beforeRenameHook(tmp);

    if (rename(tmp.c_str(), target.c_str()) != 0) {
        int err = errno;
        // A sticky folder refuses to replace another user's file, which the
        // user may still write.
        if ((err == EPERM || err == EACCES) && regular) {
            return failTemp(inPlace(inPlaceReason::rename, err), -1, tmp);
        }
        return failTemp(err, -1, tmp);
    }
    // Make the rename itself durable. The new diary is in place whatever
    // this says, so a failure here is no failed save.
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
        if (err == 0 && changeMode(out, src.st_mode & 0666) != 0 && !cannotKeep(errno)) err = errno;
        if (err == 0 && syncFile(out) != 0) err = errno;
        if (close(out) != 0 && err == 0) err = errno;
        if (err == 0) err = syncDirectoryOf(*name);
        if (err != 0) {
            unlink(name->c_str());
            return err;
        }
        *fresh = true;
        return 0;
    }
    return EEXIST;
}

int xdgBase(const char* variable, const char* underHome, std::string* base) {
    const char* set = std::getenv(variable);
    if (set && set[0] == '/') {
        *base = set;
        return 0;
    }
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const struct passwd* me = getpwuid(geteuid());
        home = me ? me->pw_dir : nullptr;
    }
    if (!home || home[0] != '/') return ENOENT;
    *base = std::string(home) + "/" + underHome;
    return 0;
}

int rescueFolder(std::string* dir) {
    std::string base;
    if (int err = xdgBase("XDG_DATA_HOME", ".local/share", &base)) return err;
    *dir = base + "/quorb-organiser/rescued";
    return makeFolders(*dir);
}

int removeStaleTemporaries(const std::string& path, int* removed) {
    *removed = 0;
    const std::string target = finalTarget(path);
    const std::string prefix = nameOf(tempStem(target)) + tempMark;
    int dirFd = open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return errno;
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        const int err = errno;
        close(dirFd);
        return err;
    }
    int err = 0;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() != prefix.size() + suffixLength || name.compare(0, prefix.size(), prefix) != 0) continue;
        if (name.find_first_not_of(suffixLetters, prefix.size()) != std::string::npos) continue;
        // Only a file this user made, as a save makes it: a link is never
        // followed, and a name with other links is somebody's file.
        struct stat st;
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) continue;
        if (unlinkat(dirFd, name.c_str(), 0) == 0)
            ++*removed;
        else if (err == 0 && errno != ENOENT)
            err = errno;
    }
    closedir(dir);
    return err;
}
