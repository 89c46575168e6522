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

static fileStamp stampOf(const struct stat& st) {
    fileStamp s{};
    s.known = 2;
    s.device = uint64_t(st.st_dev);
    s.inode = uint64_t(st.st_ino);
    s.size = int64_t(st.st_size);
    s.mtimeSec = int64_t(st.st_mtim.tv_sec);
    s.mtimeNsec = int64_t(st.st_mtim.tv_nsec);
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

// Keeps the file as it is in "data.txt.bak" (or the next free name), so that
// the next save cannot destroy what the loader could not take. False when
// that failed: the diary must then not be used.
static bool keepBackup(int fd) {
    std::string name;
    bool fresh = false;
    int err = keepCopy(fd, backupFile, &name, &fresh);
    if (err != 0) {
        sayOwn("%s could not be read whole, and keeping a copy in %s failed: %s; "
                    "it is left as it is\n",
                    diaryFile, name.c_str(), std::strerror(err));
        return false;
    }
    if (fresh)
        sayOwn("%s could not be read whole: kept a copy in %s\n", diaryFile, name.c_str());
    else
        sayOwn("%s could not be read whole: its copy is already in %s\n", diaryFile, name.c_str());
    return true;
}

bool organiser::Load() {
    disk = fileStamp{};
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
    if (int err = readBeginning(fd, st.st_size, &content, &complete)) {
        close(fd);
        return cannotRead(std::strerror(err));
    }
    disk = stampOf(st);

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
    bool usable = whole || keepBackup(fd);
    close(fd);
    return usable;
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

// When the file on disk is no longer the one this diary read or wrote last,
// keeps it beside the diary before the save replaces it. Returns null, or the
// short reason why the save must not go on with the whole story in *why.
static const char* keepChangedFile(const fileStamp& known, std::string* why) {
    if (known.known == 0) return nullptr;
    struct stat st{};
    const char* problem = nullptr;
    int fd = openDiary(&st, &problem);
    if (fd < 0) {
        if (errno == ENOENT) return nullptr;
        *why = std::string("it cannot be read to keep what changed in it: ") + problem;
        return problem;
    }
    if (sameStamp(known, stampOf(st)) || st.st_size == 0) {  // an empty file holds nothing to keep
        close(fd);
        return nullptr;
    }
    std::string name;
    bool fresh = false;
    int err = keepCopy(fd, datedName(), &name, &fresh);
    close(fd);
    if (err != 0) {
        *why = "it was changed on disk, and keeping that version in " + name + " failed: " + std::strerror(err);
        return std::strerror(err);
    }
    sayOwn("%s was changed on disk since it was loaded: kept that version in %s\n", diaryFile, name.c_str());
    return nullptr;
}

bool organiser::Save() const {
    std::ostringstream out;
    assert(eNum >= 0 && eNum <= diaryCapacity && "add and Load keep the count inside the diary");
    int32_t n = eNum < 0 ? 0 : (eNum > diaryCapacity ? diaryCapacity : eNum);  // released builds
    out << n << '\n';
    for (int32_t i = 1; i <= n; ++i) entries[i].Save(out);

    // The window shows the short reason; standard output the whole story.
    std::string why;
    const char* reason = keepChangedFile(disk, &why);
    writeOutcome how;
    if (!reason) {
        if (int err = writeFileAtomic(diaryFile, out.str(), &how)) why = reason = std::strerror(err);
    }
    if (reason) {
        sayOwn("Cannot save %s: %s\n", diaryFile, why.c_str());
        std::snprintf(saveFailure, saveFailureMax, "%s", reason);
        return false;
    }
    static bool toldInPlace = false;
    if (how.inPlace && !toldInPlace) {
        toldInPlace = true;
        sayOwn("%s is saved in place, not atomically: its folder refuses a new file (%s)\n", diaryFile,
                    std::strerror(how.folderError));
    }
    disk = stampOf(how.written);
    saveFailure[0] = '\0';
    return true;
}
