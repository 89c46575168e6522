// diary_file.cpp: the diary file "data.txt".
//
// A count line, then three lines per entry: "day month year", the name, the
// description. Reading never invents, drops or scrambles an entry silently:
// whatever could not be taken whole is kept in "data.txt.bak" before the next
// save can overwrite it, and a file someone else changed since it was read is
// kept under a dated name before a save replaces it.
#include "diary.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "atomic_file.h"
#include "diary_lock.h"
#include "say.h"

static const char* const backupFile = "data.txt.bak";

// Writes a text field up to its NUL. Line breaks inside it would split its
// line and put every later entry out of step, so they go out as blanks.
static void saveText(std::ostream& out, const char* text, int size) {
    for (int i = 0; i < size && text[i] != '\0'; ++i) {
        char c = text[i];
        out << (c == '\n' || c == '\r' ? ' ' : c);
    }
    out << '\n';
}

void entry::Save(std::ostream& out) const {
    out << date.day << ' ' << date.month << ' ' << date.year << '\n';
    saveText(out, name, mx);
    saveText(out, desc, mx2);
}

// The next character as in.get() gives it, without the sentry that get()
// builds for every call (most of the load's time).
static int nextChar(std::istream& in) {
    if (!in.good()) {
        in.setstate(std::ios::failbit);
        return EOF;
    }
    const int c = in.rdbuf()->sbumpc();
    if (c == EOF) in.setstate(std::ios::eofbit | std::ios::failbit);
    return c;
}

// Reads one line into a field of `size` bytes, keeping its first size - 1
// characters. Returns true when the line was not taken as it stands:
// characters past the field or a NUL were dropped, the CR of a CR LF line end
// was dropped, or a CR inside the text became a blank.
static bool readLine(std::istream& in, char* field, int size) {
    std::memset(field, 0, size_t(size));
    bool changed = false;
    int n = 0;
    int c;
    while ((c = nextChar(in)) != EOF && c != '\n') {
        if (c == '\0' || n == size - 1)
            changed = true;
        else
            field[n++] = char(c);
    }
    if (n > 0 && field[n - 1] == '\r') {
        field[--n] = '\0';
        changed = true;
    }
    // Save writes a CR inside a text as a blank; taking it as one here keeps
    // the diary in memory equal to the one the next save writes.
    for (int i = 0; i < n; ++i) {
        if (field[i] == '\r') {
            field[i] = ' ';
            changed = true;
        }
    }
    return changed;
}

entryRead entry::Load(std::istream& in) {
    myDate d;
    if (!(in >> d.day >> d.month >> d.year)) return entryRead::none;
    date = d;

    // Whatever follows the year on its line (a blank, a CR) is skipped.
    bool dropped = false;
    int c;
    while ((c = nextChar(in)) != EOF && c != '\n') dropped = true;
    if (c == EOF) dropped = true;  // the name and description lines are missing

    dropped |= readLine(in, name, mx);
    // Intended output: every loaded name is echoed with this suffix.
    sayOn("%s - not working\n", name);
    dropped |= readLine(in, desc, mx2);
    return dropped ? entryRead::cut : entryRead::whole;
}

static bool onlyWhitespace(const std::string& s) {
    return s.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

// FNV-1a, 64 bits: enough to tell a diary's bytes from another's by chance.
constexpr uint64_t hashStart = 14695981039346656037ULL;
static uint64_t hashMore(uint64_t h, const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ uint64_t(uint8_t(p[i]))) * 1099511628211ULL;
    return h;
}

// The size and hash of the open file's bytes, read from its start in pieces.
static int hashFile(int fd, int64_t* size, uint64_t* hash) {
    static char buf[64 * 1024];
    uint64_t h = hashStart;
    off_t at = 0;
    for (;;) {
        ssize_t n = pread(fd, buf, sizeof buf, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) break;
        h = hashMore(h, buf, size_t(n));
        at += n;
    }
    *size = int64_t(at);
    *hash = h;
    return 0;
}

static fileStamp stampOf(const struct stat& st, uint64_t hash) {
    fileStamp s{};
    s.known = 2;
    s.device = uint64_t(st.st_dev);
    s.inode = uint64_t(st.st_ino);
    s.size = int64_t(st.st_size);
    s.mtimeSec = int64_t(st.st_mtim.tv_sec);
    s.mtimeNsec = int64_t(st.st_mtim.tv_nsec);
    s.hash = hash;
    return s;
}

static bool sameStamp(const fileStamp& a, const fileStamp& b) {
    return a.known == b.known && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.mtimeSec == b.mtimeSec && a.mtimeNsec == b.mtimeNsec;
}

static bool cannotRead(const char* reason) {
    sayOwn("Cannot read %s: %s\n", diaryFile, reason);
    return false;
}

// Opens the diary file for reading without waiting on a FIFO or a device.
// Returns the descriptor, or -1 with *problem saying why (the system's reason,
// or that the file is no regular file).
static int openDiary(struct stat* st, const char** problem) {
    int fd = open(diaryFile, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *problem = std::strerror(errno);
        return -1;
    }
    const bool statted = fstat(fd, st) == 0;
    if (!statted || !S_ISREG(st->st_mode)) {
        // errno then tells the callers that the file is there.
        const int err = statted ? EINVAL : errno;
        *problem = statted ? "not a regular file" : std::strerror(err);
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// Reads at most diaryReadLimit bytes; *complete tells whether that was all.
// The buffer grows with what is read, so a small diary stays small.
static int readBeginning(int fd, off_t size, std::string* content, bool* complete) {
    const size_t most = size_t(diaryReadLimit) + 1;
    content->resize(size < off_t(diaryReadLimit) ? size_t(size) + 1 : most);
    size_t got = 0;
    for (;;) {
        if (got == content->size()) {
            if (got == most) break;
            content->resize(got * 2 < most ? got * 2 : most);
        }
        ssize_t n = read(fd, &(*content)[got], content->size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    *complete = got < most;
    content->resize(*complete ? got : size_t(diaryReadLimit));
    return 0;
}

// Keeps the open diary file `fd` as `base` beside it, or, when that fails, in
// the rescue folder. Returns 0 with *name and *fresh (keepCopy), and *refused
// saying why it is not beside the diary ("" when it is); or the errno of the
// copy beside the diary, with *refused telling both failures.
static int keepSomewhere(int fd, const std::string& base, std::string* name, bool* fresh, std::string* refused) {
    refused->clear();
    int err = keepCopy(fd, base, name, fresh);
    if (err == 0) return 0;
    const std::string beside = *name;
    std::string dir;
    int rescueErr = rescueFolder(&dir);
    if (rescueErr == 0) rescueErr = keepCopy(fd, dir + "/" + base, name, fresh);
    if (rescueErr == 0) {
        *refused = std::string("its folder refuses a copy (") + std::strerror(err) + ")";
        return 0;
    }
    *refused = "keeping a copy in " + beside + " failed: " + std::strerror(err) + ", and in " +
               (dir.empty() ? std::string("the user's data folder") : dir) + ": " + std::strerror(rescueErr);
    *name = beside;
    return err;
}

// Keeps the file as it is in "data.txt.bak" (or the next free name), so that
// the next save cannot destroy what the loader could not take; beside it, or
// in the rescue folder. False, with the short reason in *reason, when no place
// took it.
static bool keepBackup(int fd, std::string* reason) {
    std::string name, refused;
    bool fresh = false;
    int err = keepSomewhere(fd, backupFile, &name, &fresh, &refused);
    if (err != 0) {
        sayOwn("%s could not be read whole, and %s; it is shown, but nothing is saved until a copy is kept\n",
               diaryFile, refused.c_str());
        *reason = std::string("not read whole; no copy kept: ") + std::strerror(err);
        return false;
    }
    const std::string where = refused.empty() ? name : name + ", as " + refused;
    if (fresh)
        sayOwn("%s could not be read whole: kept a copy in %s\n", diaryFile, where.c_str());
    else
        sayOwn("%s could not be read whole: its copy is already in %s\n", diaryFile, where.c_str());
    return true;
}

// Marks the diary as not to be written until the copy of the file that was
// not read whole is kept.
static void oweCopy(organiser& o, const std::string& reason) {
    o.copyOwed = true;
    std::snprintf(o.saveFailure, saveFailureMax, "%s", reason.c_str());
}

bool organiser::Load() {
    disk = fileStamp{};
    copyOwed = false;
    struct stat st{};
    const char* problem = nullptr;
    int fd = openDiary(&st, &problem);
    if (fd < 0) {
        if (errno != ENOENT) return cannotRead(problem);
        disk.known = 1;
        return true;
    }
    std::string content;
    bool complete = true;
    int64_t size = 0;
    uint64_t hash = 0;
    int err = readBeginning(fd, st.st_size, &content, &complete);
    // A file read whole is hashed from what was read; only a larger one is
    // read once more to its end.
    if (err == 0 && complete) {
        size = int64_t(content.size());
        hash = hashMore(hashStart, content.data(), content.size());
    } else if (err == 0) {
        err = hashFile(fd, &size, &hash);
    }
    if (err != 0) {
        close(fd);
        return cannotRead(std::strerror(err));
    }
    disk = stampOf(st, hash);
    disk.size = size;

    std::istringstream in(content);
    bool whole = true;
    int32_t count = 0;
    if (!(in >> count)) {
        count = 0;
        whole = onlyWhitespace(content);
    }
    if (count < 0) {
        count = 0;
        whole = false;
    }
    if (count > diaryCapacity) {
        count = diaryCapacity;
        whole = false;
    }

    for (int32_t i = 1; i <= count; ++i) {
        entryRead r = entries[i].Load(in);
        if (r == entryRead::none) {
            whole = false;
            break;
        }
        if (r == entryRead::cut) whole = false;
        eNum = i;
    }

    // Text after the last counted entry would be lost by the next save.
    if (whole && in.good()) {
        std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        whole = onlyWhitespace(rest);
    }
    if (!complete) {
        sayOwn("%s is larger than %ld bytes: only its beginning is loaded\n", diaryFile, diaryReadLimit);
        whole = false;
    }
    std::string reason;
    if (!whole && !keepBackup(fd, &reason)) oweCopy(*this, reason);
    close(fd);
    return true;
}

// The name of a dated copy: "data.txt.<YYYYMMDD-HHMMSS>.bak", local time.
static std::string datedName() {
    char stamp[32] = "unknown-time";
    time_t now = time(nullptr);
    struct tm t;
    if (localtime_r(&now, &t)) strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &t);
    char name[96];
    std::snprintf(name, sizeof name, "%s.%s.bak", diaryFile, stamp);
    return name;
}

// Before a save, the file that Load read in part gets its copy at last.
// Returns "" or the short reason why the save must not go on.
static std::string keepOwedCopy(const organiser& o) {
    struct stat st{};
    const char* problem = nullptr;
    int fd = openDiary(&st, &problem);
    if (fd < 0) {
        if (errno != ENOENT) return std::string("not read whole; cannot read it: ") + problem;
        o.copyOwed = false;  // nothing left to keep
        return "";
    }
    std::string reason;
    bool kept = keepBackup(fd, &reason);
    close(fd);
    if (!kept) return reason;
    o.copyOwed = false;
    return "";
}

// When the file on disk holds other bytes than this diary read or wrote
// last, keeps it beside the diary (or in the rescue folder) before the save
// replaces it. A new time or a new file with the same bytes only updates
// `known`. Returns "" or the short reason why the save must not go on, with
// the whole story in *why.
static std::string keepChangedFile(fileStamp& known, std::string* why) {
    if (known.known == 0) return "";
    struct stat st{};
    const char* problem = nullptr;
    int fd = openDiary(&st, &problem);
    if (fd < 0) {
        if (errno == ENOENT) return "";
        *why = std::string("it cannot be read to keep what changed in it: ") + problem;
        return std::string("changed on disk; cannot read it: ") + problem;
    }
    if (sameStamp(known, stampOf(st, known.hash)) || st.st_size == 0) {  // an empty file holds nothing to keep
        close(fd);
        return "";
    }
    int64_t size = 0;
    uint64_t hash = 0;
    if (int err = hashFile(fd, &size, &hash)) {
        close(fd);
        *why = std::string("it cannot be read to keep what changed in it: ") + std::strerror(err);
        return std::string("changed on disk; cannot read it: ") + std::strerror(err);
    }
    if (known.known == 2 && size == known.size && hash == known.hash) {
        close(fd);
        known = stampOf(st, hash);
        known.size = size;
        return "";
    }
    std::string name, refused;
    bool fresh = false;
    int err = keepSomewhere(fd, datedName(), &name, &fresh, &refused);
    close(fd);
    if (err != 0) {
        *why = "it was changed on disk, and " + refused;
        return std::string("changed on disk; no copy kept: ") + std::strerror(err);
    }
    const std::string where = refused.empty() ? name : name + ", as " + refused;
    sayOwn("%s was changed on disk since it was loaded: kept that version in %s\n", diaryFile, where.c_str());
    return "";
}

bool organiser::Save() const {
    std::ostringstream out;
    assert(eNum >= 0 && eNum <= diaryCapacity && "add and Load keep the count inside the diary");
    int32_t n = eNum < 0 ? 0 : (eNum > diaryCapacity ? diaryCapacity : eNum);  // released builds
    out << n << '\n';
    for (int32_t i = 1; i <= n; ++i) entries[i].Save(out);
    const std::string data = out.str();

    // Whatever became of the lock's names since the last save, it holds
    // this diary again before anything is written.
    recheckDiaryLock();
    // The window shows the short reason; standard output the whole story.
    std::string why;
    std::string reason = copyOwed ? keepOwedCopy(*this) : "";
    if (!reason.empty()) why = "nothing is saved until a copy of what was read in part is kept";
    if (reason.empty()) reason = keepChangedFile(disk, &why);
    writeOutcome how;
    if (reason.empty()) {
        if (int err = writeFileAtomic(diaryFile, data, &how)) {
            if (how.readOnly) {
                reason = std::string(diaryFile) + " is read-only";
                why = "it is read-only; to allow saving, make it writable: chmod u+w " + finalTarget(diaryFile);
            } else {
                why = reason = std::strerror(err);
            }
        }
    }
    if (!reason.empty()) {
        sayOwn("Cannot save %s: %s\n", diaryFile, why.c_str());
        std::snprintf(saveFailure, saveFailureMax, "%s", reason.c_str());
        ++failedSaves;
        return false;
    }
    static bool toldInPlace = false;
    if (how.inPlace != inPlaceReason::none && !toldInPlace) {
        toldInPlace = true;
        std::string because;
        switch (how.inPlace) {
        case inPlaceReason::folder: because = std::string("its folder refuses a new file (") + std::strerror(how.folderError) + ")"; break;
        case inPlaceReason::rename: because = std::string("its folder refuses to replace it (") + std::strerror(how.folderError) + ")"; break;
        case inPlaceReason::links: because = "it has other hard links, which must all see the new diary"; break;
        case inPlaceReason::attributes: because = "its extended attributes cannot be given to a new file"; break;
        case inPlaceReason::none: break;
        }
        sayOwn("%s is saved in place, not atomically: %s\n", diaryFile, because.c_str());
    }
    disk = stampOf(how.written, hashMore(hashStart, data.data(), data.size()));
    saveFailure[0] = '\0';
    recheckDiaryLock();  // the new file in the diary's place
    return true;
}
