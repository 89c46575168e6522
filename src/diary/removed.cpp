// removed.cpp: the file of removed entries, read and rewritten whole.
#include "removed.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "atomic_file.h"

namespace {

// Cuts the next line (without its line end) off `rest`; false when no
// character is left. The last line may lack its line end.
bool nextLine(const std::string& rest, size_t& at, std::string* line) {
    if (at >= rest.size()) return false;
    size_t end = rest.find('\n', at);
    if (end == std::string::npos) end = rest.size();
    *line = rest.substr(at, end - at);
    at = end + 1;
    return true;
}

// A whole number in plain decimal, an optional minus sign before it, inside
// 32 bits; nothing else on the text.
bool wholeNumber(const char* text, const char** end, int32_t* out) {
    if (!(*text == '-' || (*text >= '0' && *text <= '9'))) return false;
    errno = 0;
    char* stop = nullptr;
    long long v = std::strtoll(text, &stop, 10);
    *end = stop;
    if (errno != 0 || stop == text || v < INT32_MIN || v > INT32_MAX) return false;
    *out = int32_t(v);
    return true;
}

bool dateLine(const std::string& line, myDate* d) {
    const char* p = line.c_str();
    int32_t v[3];
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && *p++ != ' ') return false;
        if (!wholeNumber(p, &p, &v[i])) return false;
    }
    if (*p != '\0') return false;
    *d = myDate{v[0], v[1], v[2]};
    return true;
}

// A text line that fits a field of `size` bytes as it stands.
bool textLine(const std::string& line, char* field, int size) {
    if (int(line.size()) > size - 1 || line.find('\0') != std::string::npos || line.find('\r') != std::string::npos)
        return false;
    std::memset(field, 0, size_t(size));
    std::memcpy(field, line.data(), line.size());
    return true;
}

// The diary's permission bits, which a new file of removals takes; private
// when there is no diary yet.
mode_t diaryMode() {
    struct stat st;
    if (stat(finalTarget(diaryFile).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    return 0600;
}

// Opens the file for reading: a descriptor, or -1 with errno (ENOENT when
// there is no file; EINVAL when it is no regular file).
int openRemoved(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    const bool statted = fstat(fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        const int err = statted ? EINVAL : errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int readAll(int fd, std::string* bytes) {
    char buf[16 * 1024];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes->append(buf, size_t(n));
    }
}

const char* reasonOf(int err) { return err == EINVAL ? "not a regular file" : std::strerror(err); }

// Reads the file, lets `change` alter the list (false: nothing to write),
// and writes it back. A file not read whole is copied first.
template <typename Change>
int rewrite(Change change, std::string* why) {
    const std::string path = removedPath();
    removedList list;
    int fd = openRemoved(path);
    if (fd < 0 && errno != ENOENT) {
        const int err = errno;
        *why = "cannot read " + path + ": " + reasonOf(err);
        return err;
    }
    if (fd >= 0) {
        std::string bytes;
        if (int err = readAll(fd, &bytes)) {
            close(fd);
            *why = "cannot read " + path + ": " + reasonOf(err);
            return err;
        }
        if (!parseRemoved(bytes, &list)) {
            // What the parser could not take would be lost by the rewrite.
            std::string kept;
            bool fresh = false;
            if (int err = keepCopy(fd, path + ".bak", &kept, &fresh)) {
                close(fd);
                *why = path + " could not be read whole, and keeping a copy of it failed: " + std::strerror(err);
                return err;
            }
        }
        close(fd);
    } else {
        // Made first with the diary's bits, which the rewrite then keeps.
        int made = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (made >= 0) {
            // A file system without modes keeps the file as it can.
            if (fchmod(made, diaryMode()) != 0) {
            }
            close(made);
        }
    }
    if (!change(list)) return 0;
    writeOutcome how;
    if (int err = writeFileAtomic(path, formatRemoved(list), &how)) {
        *why = "cannot save " + path + ": " + (how.readOnly ? "it is read-only" : std::strerror(err));
        return err;
    }
    return 0;
}

}  // namespace

std::string removedPath() { return directoryOf(finalTarget(diaryFile)) + "/" + removedName; }

bool parseRemoved(const std::string& bytes, removedList* list) {
    list->count = 0;
    const std::string& rest = bytes;
    size_t at = 0;
    std::string line;
    if (!nextLine(rest, at, &line)) return true;  // an empty file: nothing removed yet
    const char* end = nullptr;
    int32_t count = 0;
    if (!wholeNumber(line.c_str(), &end, &count) || *end != '\0' || count < 0) return false;
    bool whole = count <= removedCapacity;
    if (count > removedCapacity) count = removedCapacity;
    for (int i = 0; i < count; ++i) {
        entry e;
        std::string date, name, desc;
        if (!nextLine(rest, at, &date) || !dateLine(date, &e.date) || !nextLine(rest, at, &name) ||
            !textLine(name, e.name, mx) || !nextLine(rest, at, &desc) || !textLine(desc, e.desc, mx2))
            return false;
        list->entries[list->count++] = e;
    }
    // Anything after the last counted entry would be lost by a rewrite.
    return whole && at >= rest.size();
}

std::string formatRemoved(const removedList& list) {
    std::ostringstream out;
    out << list.count << '\n';
    for (int i = 0; i < list.count; ++i) list.entries[i].Save(out);
    return out.str();
}

int loadRemoved(removedList* list, bool* whole) {
    list->count = 0;
    *whole = true;
    int fd = openRemoved(removedPath());
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    std::string bytes;
    int err = readAll(fd, &bytes);
    close(fd);
    if (err == 0) *whole = parseRemoved(bytes, list);
    return err;
}

int keepRemoved(const entry& gone, std::string* why) {
    return rewrite(
        [&](removedList& list) {
            const int keep = list.count < removedCapacity ? list.count : removedCapacity - 1;
            for (int i = keep; i > 0; --i) list.entries[i] = list.entries[i - 1];
            list.entries[0] = gone;
            list.count = keep + 1;
            return true;
        },
        why);
}

int forgetRemoved(const entry& back, std::string* why) {
    return rewrite(
        [&](removedList& list) {
            for (int i = 0; i < list.count; ++i) {
                if (!sameEntry(list.entries[i], back)) continue;
                for (int j = i; j + 1 < list.count; ++j) list.entries[j] = list.entries[j + 1];
                --list.count;
                return true;
            }
            return false;
        },
        why);
}
