// diary_file.cpp: the diary file "data.txt".
//
// A count line, then three lines per entry: "day month year", the name, the
// description. Reading never invents, drops or scrambles an entry silently:
// whatever could not be taken whole is kept in "data.txt.bak" before the next
// save can overwrite it. A file someone else changed since it was read is
// merged into the diary (merge.h) before a save replaces it, and kept under a
// dated name when the merge cannot take all of it.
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
#include "changes.h"
#include "merge.h"
#include "removed.h"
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
// was dropped, or a CR inside the text became a blank. *open says that the
// line ended with the bytes, not with a line end.
static bool readLine(std::istream& in, char* field, int size, bool* open) {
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
    *open = c == EOF;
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

entryRead entry::Load(std::istream& in, bool echo) {
    myDate d;
    if (!(in >> d.day >> d.month >> d.year)) return entryRead::none;
    date = d;

    // Whatever follows the year on its line (a blank, a CR) is skipped.
    bool dropped = false;
    int c;
    while ((c = nextChar(in)) != EOF && c != '\n') dropped = true;
    // The bytes end before the name and description lines: a writer was cut
    // off here, and what it left is no entry.
    if (c == EOF) return entryRead::none;

    bool open = false;
    dropped |= readLine(in, name, mx, &open);
    // Intended output: every name Load reads is echoed with this suffix.
    if (echo) sayContinuing("%s - not working\n", name);
    if (open) return entryRead::none;
    dropped |= readLine(in, desc, mx2, &open);
    if (dropped) return entryRead::cut;
    return open ? entryRead::open : entryRead::whole;
}

static bool onlyWhitespace(const std::string& s) {
    return s.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

uint64_t fnvMore(uint64_t h, const void* bytes, size_t n) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ULL;
    return h;
}

// The size and hash of the open file's bytes, read from its start in pieces.
static int hashFile(int fd, int64_t* size, uint64_t* hash) {
    static char buf[64 * 1024];
    uint64_t h = fnvStart;
    off_t at = 0;
    for (;;) {
        ssize_t n = pread(fd, buf, sizeof buf, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) break;
        h = fnvMore(h, buf, size_t(n));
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

static bool isLink(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

static bool cannotRead(const char* reason) {
    sayOnNewLine("Cannot read %s: %s\n", diaryFile, reason);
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

// Reads the beginning of the open file (readBeginning) and its stamp: a file
// read whole is hashed from what was read; only a larger one is read once
// more to its end. Returns 0 or an errno.
static int readStamped(int fd, const struct stat& st, std::string* content, bool* complete, fileStamp* stamp) {
    int64_t size = 0;
    uint64_t hash = 0;
    int err = readBeginning(fd, st.st_size, content, complete);
    if (err == 0 && *complete) {
        size = int64_t(content->size());
        hash = fnvMore(fnvStart, content->data(), content->size());
    } else if (err == 0) {
        err = hashFile(fd, &size, &hash);
    }
    if (err != 0) return err;
    *stamp = stampOf(st, hash);
    stamp->size = size;
    return 0;
}

bool parseDiary(const std::string& content, entry* slots, int32_t capacity, int32_t* count, bool echo) {
    std::istringstream in(content);
    bool whole = true;
    int32_t want = 0;
    *count = 0;
    if (!(in >> want)) {
        want = 0;
        whole = onlyWhitespace(content);
    }
    if (want < 0) {
        want = 0;
        whole = false;
    }
    if (want > capacity) {
        want = capacity;
        whole = false;
    }
    for (int32_t i = 0; i < want; ++i) {
        entryRead r = slots[i].Load(in, echo);
        // A description that ends with the bytes is whole only in the last
        // entry (some editors write no last line end); before the count is
        // reached, it is where a writer was cut off, and may be cut itself.
        if (r == entryRead::none || (r == entryRead::open && i + 1 < want)) {
            whole = false;
            break;
        }
        if (r == entryRead::cut) whole = false;
        *count = i + 1;
    }
    // Text after the last counted entry would be lost by the next save.
    if (whole && in.good()) {
        std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        whole = onlyWhitespace(rest);
    }
    return whole;
}

int readDiary(int fd, std::vector<entry>* out, bool* whole) {
    struct stat st{};
    if (fstat(fd, &st) != 0) return errno;
    std::string content;
    bool complete = true;
    if (int err = readBeginning(fd, st.st_size, &content, &complete)) return err;
    out->assign(size_t(diaryCapacity), entry());
    int32_t count = 0;
    *whole = parseDiary(content, out->data(), diaryCapacity, &count, false) && complete;
    out->resize(size_t(count));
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
        sayOnNewLine("%s could not be read whole, and %s; it is shown, but nothing is saved until a copy is kept\n",
               diaryFile, refused.c_str());
        *reason = std::string("not read whole; no copy kept: ") + std::strerror(err);
        return false;
    }
    const std::string where = refused.empty() ? name : name + ", as " + refused;
    if (fresh)
        sayOnNewLine("%s could not be read whole: kept a copy in %s\n", diaryFile, where.c_str());
    else
        sayOnNewLine("%s could not be read whole: its copy is already in %s\n", diaryFile, where.c_str());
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
    wasLink = isLink(diaryFile);
    struct stat st{};
    const char* problem = nullptr;
    int fd = openDiary(&st, &problem);
    if (fd < 0) {
        if (errno != ENOENT) return cannotRead(problem);
        disk.known = 1;
        rememberBase();
        return true;
    }
    std::string content;
    bool complete = true;
    if (int err = readStamped(fd, st, &content, &complete, &disk)) {
        close(fd);
        disk = fileStamp{};
        return cannotRead(std::strerror(err));
    }

    int32_t count = 0;
    bool whole = parseDiary(content, entries + 1, diaryCapacity, &count, true);
    eNum = count;
    rememberBase();
    if (!complete) {
        sayOnNewLine("%s is larger than %ld bytes: only its beginning is loaded\n", diaryFile, diaryReadLimit);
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

// "1 entry" or "N entries".
static std::string nEntries(int32_t n) { return std::to_string(n) + (n == 1 ? " entry" : " entries"); }

// What a merge added and removed, for a line: "2 entries added and 1 removed".
static std::string changes(const mergeOutcome& m) {
    if (m.added > 0 && m.removed > 0) return nEntries(m.added) + " added and " + std::to_string(m.removed) + " removed";
    if (m.added > 0) return nEntries(m.added) + " added";
    return nEntries(m.removed) + " removed";
}

// --- Taking in a version another writer left: read, merge, keep a copy, apply ---

namespace {

// One version of the file, as found on disk.
struct version {
    int fd = -1;              // open, for a copy of it
    fileStamp stamp{};
    std::vector<entry> entries;
    bool whole = true;        // read whole, every entry as written
    bool blank = false;       // no count line at all: an empty file, or blanks
    version() = default;
    version(const version&) = delete;
    version& operator=(const version&) = delete;
    ~version() {
        if (fd >= 0) close(fd);
    }
};

int64_t monotonicMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Reads the file when its bytes changed since the diary last read or wrote
// it. 1: *v holds the new version; 0: nothing to take in (no file, or the
// same bytes); -1: it cannot be read (r says why).
int readVersion(organiser& o, version* v, organiser::diskMerge* r) {
    struct stat st{};
    const char* problem = nullptr;
    v->fd = openDiary(&st, &problem);
    if (v->fd < 0) {
        if (errno == ENOENT) return 0;
        r->why = std::string("it cannot be read to merge what changed in it: ") + problem;
        r->reason = std::string("changed on disk; cannot read it: ") + problem;
        return -1;
    }
    if (sameStamp(o.disk, stampOf(st, o.disk.hash))) return 0;
    std::string content;
    bool complete = true;
    if (int err = readStamped(v->fd, st, &content, &complete, &v->stamp)) {
        r->why = std::string("it cannot be read to merge what changed in it: ") + std::strerror(err);
        r->reason = std::string("changed on disk; cannot read it: ") + std::strerror(err);
        return -1;
    }
    if (o.disk.known == 2 && v->stamp.size == o.disk.size && v->stamp.hash == o.disk.hash) {  // a new time alone
        o.disk = v->stamp;
        return 0;
    }
    v->entries.assign(size_t(diaryCapacity), entry());
    int32_t count = 0;
    v->whole = parseDiary(content, v->entries.data(), diaryCapacity, &count, false) && complete;
    v->entries.resize(size_t(count));
    // No count line: a writer that has only just opened the file, or one
    // that emptied it. Never "every entry removed".
    v->blank = onlyWhitespace(content);
    if (v->blank) v->whole = false;
    return 1;
}

// A version that does not read whole may be a writer caught half-way (an
// editor writing in place): it is taken only once it has stayed the same
// for settleMs, or was last written that long ago.
bool settled(organiser& o, const version& v) {
    if (v.whole) return true;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t ageMs = (int64_t(now.tv_sec) - v.stamp.mtimeSec) * 1000 + (now.tv_nsec - v.stamp.mtimeNsec) / 1000000;
    if (ageMs >= settleMs) return true;
    const bool seenBefore = o.cutSeen.known == 2 && sameStamp(o.cutSeen, v.stamp) && o.cutSeen.hash == v.stamp.hash;
    if (!seenBefore) {
        o.cutSeen = v.stamp;
        o.cutSeenMs = monotonicMs();
        return false;
    }
    return monotonicMs() - o.cutSeenMs >= settleMs;
}

// What the merge of a version comes to, before anything is applied.
struct mergePlan {
    mergeOutcome m;
    std::vector<entry> merged;  // the diary after it
    std::vector<entry> gone;    // entries of this diary the version removed
    int32_t untraced = 0;       // of those, the ones no writer of ours recorded
    bool big = false;           // too many untraced removals: only its additions are taken
};

mergePlan planMerge(const organiser& o, const version& v) {
    mergePlan p;
    const std::vector<entry> base = baseOf(o), ours = entriesOf(o);
    p.m = mergeDiaries(base, ours, v.entries, v.whole, &p.merged);
    p.gone = without(ours, p.merged);
    if (p.gone.empty()) return p;
    // A removal a writer of ours made is in removed.txt already; what else
    // goes at once is weighed: an emptied copy or an old buffer removes much.
    static removedList recorded;
    bool whole = true;
    if (loadRemoved(&recorded, &whole) != 0) recorded.count = 0;
    p.untraced = int32_t(without(p.gone, std::vector<entry>(recorded.entries, recorded.entries + recorded.count)).size());
    if (p.untraced > bigRemoval || 2 * p.untraced > int32_t(ours.size())) {
        p.big = true;
        p.m = mergeDiaries(base, ours, v.entries, false, &p.merged);
        p.m.clean = false;
        p.gone.clear();
    }
    return p;
}

}  // namespace

organiser::diskMerge organiser::mergeFromDisk() {
    diskMerge r;
    if (disk.known == 0) return r;
    version v;
    const int found = readVersion(*this, &v, &r);
    if (found <= 0) {
        waitingWhole = false;
        return r;
    }
    if (!settled(*this, v)) {
        waitingWhole = true;
        r.waiting = true;
        return r;
    }
    waitingWhole = false;
    if (v.blank) {
        // Nothing to take from it; this diary's entries go back at the next save.
        disk = v.stamp;
        r.newBytes = true;
        r.oursAhead = eNum > 0;
        return r;
    }
    mergePlan p = planMerge(*this, v);
    if (int32_t(p.gone.size()) + recordNum > pendingRecordsMax) {
        r.why = "it was changed on disk, and this window has too many removals still to record";
        r.reason = "changed on disk; removals still to record";
        return r;
    }

    // What the merge cannot take whole is kept as it was found.
    std::string kept, keptShort;
    if (!p.m.clean) {
        std::string name, refused;
        bool fresh = false;
        int err = keepSomewhere(v.fd, datedName(), &name, &fresh, &refused);
        if (err != 0) {
            r.why = "it was changed on disk, and " + refused;
            r.reason = std::string("changed on disk; no copy kept: ") + std::strerror(err);
            return r;
        }
        kept = refused.empty() ? name : name + ", as " + refused;
        keptShort = refused.empty() ? name : "the rescue folder";
    }

    putEntries(*this, p.merged);
    bubbleSort();
    if (v.whole && !p.big) putBase(*this, v.entries);
    disk = v.stamp;
    // What another writer removed is recorded as removed here, in this turn.
    for (const entry& e : p.gone) records[recordNum++] = diaryRecord{e, recordKind::removedElsewhere};
    const mergeOutcome& m = p.m;
    r.newBytes = true;
    r.entriesChanged = m.added > 0 || m.removed > 0;
    r.oursAhead = !sameDiaries(p.merged, v.entries);

    diaryNews n{};
    std::snprintf(n.where, sizeof n.where, "%s", keptShort.c_str());
    n.added = m.added;
    n.removed = m.removed;
    if (p.big) {
        sayOnNewLine("%s was changed elsewhere to remove %s at once: not applied; that version is kept in %s%s\n",
                     diaryFile, nEntries(p.untraced).c_str(), kept.c_str(),
                     m.added > 0 ? ("; " + nEntries(m.added) + " added from it").c_str() : "");
        n.kind = newsKind::bigRemoval;
        n.count = p.untraced;
    } else if (!v.whole) {
        sayOnNewLine("%s was changed elsewhere and could not be read whole: kept that version in %s; %s added from it\n",
                     diaryFile, kept.c_str(), nEntries(m.added).c_str());
        n.kind = newsKind::changedCopy;
    } else if (m.leftOut > 0) {
        sayOnNewLine("%s was changed elsewhere: %s; %s of it did not fit (at most %d entries) and stay in %s\n", diaryFile,
                     r.entriesChanged ? ("merged, " + changes(m)).c_str() : "nothing merged",
                     nEntries(m.leftOut).c_str(), diaryCapacity, kept.c_str());
        n.kind = newsKind::fullCopy;
        n.count = m.leftOut;
    } else if (r.entriesChanged) {
        sayOnNewLine("%s was changed elsewhere: merged, %s%s\n", diaryFile, changes(m).c_str(),
                     m.removed > 0 ? "; what it removed is kept in removed.txt" : "");
        n.kind = newsKind::merged;
    }
    if (n.kind != newsKind::none) news = n;
    return r;
}

bool versionStillWritten(organiser& o) {
    organiser::diskMerge r;
    version v;
    const fileStamp known = o.disk;
    o.disk = fileStamp{};
    o.disk.known = 2;  // nothing read yet: whatever is there is read
    const int found = readVersion(o, &v, &r);
    o.disk = known;
    return found > 0 && !settled(o, v);
}

bool writeDiary(organiser& o, bool userChange) {
    std::ostringstream out;
    assert(o.eNum >= 0 && o.eNum <= diaryCapacity && "add and Load keep the count inside the diary");
    int32_t n = o.eNum < 0 ? 0 : (o.eNum > diaryCapacity ? diaryCapacity : o.eNum);  // released builds
    out << n << '\n';
    for (int32_t i = 1; i <= n; ++i) o.entries[i].Save(out);
    const std::string data = out.str();

    std::string reason, why;
    // A link put in the diary's place meanwhile is not written through on
    // the program's own account: only a change the user makes goes there.
    const bool linkNow = isLink(diaryFile);
    if (linkNow && !o.wasLink && !userChange) {
        reason = std::string(diaryFile) + " became a link; saved at your next change";
        why = "it became a symbolic link to " + finalTarget(diaryFile) +
              " while it was open; nothing is written through it until you change the diary";
        o.news = diaryNews{};
        o.news.kind = newsKind::linkNotFollowed;
    }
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
        sayOnNewLine("Cannot save %s: %s\n", diaryFile, why.c_str());
        std::snprintf(o.saveFailure, saveFailureMax, "%s", reason.c_str());
        ++o.failedSaves;
        o.unsaved = true;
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
        sayOnNewLine("%s is saved in place, not atomically: %s\n", diaryFile, because.c_str());
    }
    o.disk = stampOf(how.written, fnvMore(fnvStart, data.data(), data.size()));
    o.wasLink = linkNow;
    o.rememberBase();
    o.saveFailure[0] = '\0';
    o.unsaved = false;
    return true;
}

bool diskHolds(const organiser& o) {
    if (o.disk.known == 1) return o.eNum == 0;
    if (o.disk.known != 2) return false;
    std::ostringstream out;
    out << o.eNum << '\n';
    for (int32_t i = 1; i <= o.eNum; ++i) o.entries[i].Save(out);
    const std::string data = out.str();
    return int64_t(data.size()) == o.disk.size && fnvMore(fnvStart, data.data(), data.size()) == o.disk.hash;
}

std::string keepCopyOwed(organiser& o) { return o.copyOwed ? keepOwedCopy(o) : ""; }
