// removed.cpp: the file of removed entries, read with a bound and rewritten
// whole, inside the writer's turn.
#include "removed.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "atomic_file.h"

namespace {

// The diary's permission bits, which a new file of removals takes (its
// owner may always write it: a write-protected diary still records what is
// removed from it); private when there is no diary yet.
mode_t diaryMode() {
    struct stat st;
    if (stat(finalTarget(diaryFile).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return (st.st_mode & 0777) | S_IWUSR;
    return 0600;
}

// Opens the file for reading, never through a link: a descriptor, or -1
// with errno (ENOENT when there is no file; ELOOP for a link; EINVAL when it
// is no regular file; EMLINK when it has other hard links, whose other names
// a rewrite in place would change).
int openRemoved(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    const bool statted = fstat(fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
        const int err = !statted ? errno : !S_ISREG(st.st_mode) ? EINVAL : EMLINK;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// Reads at most diaryReadLimit bytes; EFBIG for a larger file.
int readBounded(int fd, std::string* bytes) {
    char buf[16 * 1024];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (bytes->size() + size_t(n) > size_t(diaryReadLimit)) return EFBIG;
        bytes->append(buf, size_t(n));
    }
}

}  // namespace

const char* removedReason(int err) {
    switch (err) {
    case EINVAL: return "not a regular file";
    case ELOOP: return "it is a symbolic link, which is never followed";
    case EFBIG: return "it is larger than any list of removals";
    case EMLINK: return "it has other hard links, which are never written through";
    default: return std::strerror(err);
    }
}

namespace {

const char* reasonOf(int err) { return removedReason(err); }

// Sets an oversized file aside under a dated name beside it, so that a new
// list can begin without reading it. 0 and *aside, or an errno.
int setAside(const std::string& path, std::string* aside) {
    char stamp[32] = "unknown-time";
    time_t now = time(nullptr);
    struct tm t;
    if (localtime_r(&now, &t)) strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &t);
    for (int n = 0; n < 100; ++n) {
        *aside = path + "." + stamp + (n ? "." + std::to_string(n) : "") + ".too-large";
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside->c_str(), RENAME_NOREPLACE) == 0) return 0;
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

// Reads the list at `path`, lets `change` alter it (false: nothing to
// write), and writes it back. A file not read whole is copied first; an
// oversized one set aside. Never through a link.
template <typename Change>
int rewrite(const std::string& path, Change change, std::string* why) {
    static removedList list;  // ~12 KB, not for the stack
    list.count = 0;
    int fd = openRemoved(path);
    if (fd < 0 && errno != ENOENT) {
        const int err = errno;
        *why = "cannot use " + path + ": " + reasonOf(err);
        return err;
    }
    if (fd >= 0) {
        std::string bytes;
        int err = readBounded(fd, &bytes);
        if (err == EFBIG) {
            close(fd);
            std::string aside;
            if (int moved = setAside(path, &aside)) {
                *why = path + " is too large to be a list of removals, and setting it aside failed: " +
                       std::strerror(moved);
                return moved;
            }
            fd = -1;
        } else if (err != 0) {
            close(fd);
            *why = "cannot read " + path + ": " + reasonOf(err);
            return err;
        } else if (!parseRemoved(bytes, &list)) {
            // What the parser could not take would be lost by the rewrite.
            std::string kept;
            bool fresh = false;
            if (int copyErr = keepCopy(fd, path + ".bak", &kept, &fresh)) {
                close(fd);
                *why = path + " could not be read whole, and keeping a copy of it failed: " + std::strerror(copyErr);
                return copyErr;
            }
        }
        if (fd >= 0) close(fd);
    }
    if (!change(list)) return 0;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        *why = "cannot use " + path + ": " + reasonOf(ELOOP);
        return ELOOP;
    }
    if (fd < 0) {
        // Made first with the diary's bits, which the rewrite then keeps.
        int made = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (made >= 0) {
            // A file system without modes keeps the file as it can.
            if (fchmod(made, diaryMode()) != 0) {
            }
            close(made);
        }
    }
    writeOutcome how;
    if (int err = writeFileAtomic(path, formatRemoved(list), &how)) {
        *why = "cannot save " + path + ": " + (how.readOnly ? "it is read-only" : std::strerror(err));
        return err;
    }
    return 0;
}

// Puts `e` first, the oldest falling off a full list.
void pushNewest(removedList& list, const entry& e) {
    const int keep = list.count < removedCapacity ? list.count : removedCapacity - 1;
    for (int i = keep; i > 0; --i) list.entries[i] = list.entries[i - 1];
    list.entries[0] = e;
    list.count = keep + 1;
}

bool dropNewest(removedList& list, const entry& e) {
    for (int i = 0; i < list.count; ++i) {
        if (!sameEntry(list.entries[i], e)) continue;
        for (int j = i; j + 1 < list.count; ++j) list.entries[j] = list.entries[j + 1];
        --list.count;
        return true;
    }
    return false;
}

bool isRemoval(recordKind k) { return k != recordKind::restored; }

// The rescue folder's list, or "" when there is no rescue folder.
std::string rescuedPath() {
    std::string dir;
    if (rescueFolder(&dir) != 0) return "";
    return dir + "/" + removedName;
}

// Adds the removals among records to the list at `path`.
int addRemovals(const std::string& path, const diaryRecord* records, int n, int* written, std::string* why) {
    return rewrite(
        path,
        [&](removedList& list) {
            // Counted against the file as it was: what another writer's own
            // record already holds is that same removal.
            removedList before = list;
            *written = 0;
            for (int i = 0; i < n; ++i) {
                if (!isRemoval(records[i].kind)) continue;
                if (records[i].kind == recordKind::removedElsewhere && timesIn(before, records[i].e) > 0) {
                    dropNewest(before, records[i].e);
                    continue;
                }
                pushNewest(list, records[i].e);
                ++*written;
            }
            return *written > 0;
        },
        why);
}

}  // namespace

std::string removedPath() { return directoryOf(finalTarget(diaryFile)) + "/" + removedName; }

bool parseRemoved(const std::string& bytes, removedList* list) {
    int32_t count = 0;
    const bool whole = parseDiary(bytes, list->entries, removedCapacity, &count, false);
    list->count = count;
    return whole;
}

std::string formatRemoved(const removedList& list) {
    std::ostringstream out;
    out << list.count << '\n';
    for (int i = 0; i < list.count; ++i) list.entries[i].Save(out);
    return out.str();
}

int loadRemoved(removedList* list, bool* whole, const std::string& path) {
    list->count = 0;
    *whole = true;
    int fd = openRemoved(path.empty() ? removedPath() : path);
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    std::string bytes;
    int err = readBounded(fd, &bytes);
    close(fd);
    if (err == 0) *whole = parseRemoved(bytes, list);
    return err;
}

int timesIn(const removedList& list, const entry& e) {
    int n = 0;
    for (int i = 0; i < list.count; ++i) n += sameEntry(list.entries[i], e) ? 1 : 0;
    return n;
}

bool isRecorded(const entry& e) {
    static removedList list;
    bool whole = true;
    for (const std::string& path : {removedPath(), rescuedPath()}) {
        if (path.empty() || loadRemoved(&list, &whole, path) != 0) continue;
        if (timesIn(list, e) > 0) return true;
    }
    return false;
}

int writeRemovals(const diaryRecord* records, int n, recordOutcome* out) {
    *out = recordOutcome();
    bool any = false;
    for (int i = 0; i < n; ++i) any |= isRemoval(records[i].kind);
    if (!any) return 0;
    std::string why;
    const std::string path = removedPath();
    int err = addRemovals(path, records, n, &out->written, &why);
    if (err == 0) {
        out->where = path;
        return 0;
    }
    out->why = why;
    const std::string rescue = rescuedPath();
    if (rescue.empty()) {
        out->why += "; and there is no rescue folder";
        return err;
    }
    std::string rescueWhy;
    if (int rescueErr = addRemovals(rescue, records, n, &out->written, &rescueWhy)) {
        out->why += "; and " + rescueWhy;
        return rescueErr;
    }
    out->where = rescue;
    out->rescued = true;
    return 0;
}

int forgetRestored(const diaryRecord* records, int n, recordOutcome* out) {
    *out = recordOutcome();
    bool any = false;
    for (int i = 0; i < n; ++i) any |= records[i].kind == recordKind::restored;
    if (!any) return 0;
    // Each restored record is forgotten where it is: removed.txt, or the
    // rescue folder's list where removed.txt could not take it.
    std::vector<bool> done(size_t(n), false);
    int first = 0;
    for (const std::string& path : {removedPath(), rescuedPath()}) {
        if (path.empty()) continue;
        std::string why;
        int err = rewrite(
            path,
            [&](removedList& list) {
                bool changed = false;
                for (int i = 0; i < n; ++i) {
                    if (records[i].kind != recordKind::restored || done[size_t(i)]) continue;
                    if (dropNewest(list, records[i].e)) done[size_t(i)] = changed = true;
                }
                return changed;
            },
            &why);
        if (err != 0 && first == 0) {
            first = err;
            out->why = why;
        }
    }
    // A file that could not be used matters only when a record is left.
    for (int i = 0; i < n; ++i)
        if (records[i].kind == recordKind::restored && !done[size_t(i)]) return first;
    return 0;
}

int mergeRemovedCopy(const std::vector<entry>& copy, int* added, std::string* why) {
    *added = 0;
    return rewrite(
        removedPath(),
        [&](removedList& list) {
            const removedList before = list;
            std::vector<entry> fresh;
            for (const entry& e : copy) {
                int inCopy = 0, taken = 0;
                for (const entry& c : copy) inCopy += sameEntry(c, e) ? 1 : 0;
                for (const entry& f : fresh) taken += sameEntry(f, e) ? 1 : 0;
                if (timesIn(before, e) + taken < inCopy) fresh.push_back(e);
            }
            for (size_t i = fresh.size(); i > 0; --i) pushNewest(list, fresh[i - 1]);
            *added = int(fresh.size());
            return !fresh.empty();
        },
        why);
}

int keepRemoved(const entry& gone, std::string* why) {
    const diaryRecord r{gone, recordKind::removedHere};
    recordOutcome out;
    int err = writeRemovals(&r, 1, &out);
    if (err != 0) *why = out.why;
    return err;
}

int forgetRemoved(const entry& back, std::string* why) {
    const diaryRecord r{back, recordKind::restored};
    recordOutcome out;
    int err = forgetRestored(&r, 1, &out);
    if (err != 0) *why = out.why;
    return err;
}
