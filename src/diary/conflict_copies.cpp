// conflict_copies.cpp: merging the sync tools' conflict copies of the diary.
#include "conflict_copies.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "atomic_file.h"
#include "changes.h"
#include "merge.h"
#include "removed.h"
#include "say.h"

namespace {

// Whether `s` has the shape: '#' a digit, '@' an upper-case letter or a
// digit, any other character itself.
bool shaped(const std::string& s, const std::string& shape) {
    if (s.size() != shape.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool digit = c >= '0' && c <= '9';
        switch (shape[i]) {
        case '#':
            if (!digit) return false;
            break;
        case '@':
            if (!digit && !(c >= 'A' && c <= 'Z')) return false;
            break;
        default:
            if (c != shape[i]) return false;
        }
    }
    return true;
}

std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Names already told about in this run, so that a planted file is named once.
std::set<std::string> told;

// A name as a line can show it: as it is, or quoted with C escapes where it
// holds a line break or another control character.
std::string shown(const std::string& name) {
    bool plain = true;
    for (unsigned char c : name) plain &= c >= 0x20 && c != 0x7f;
    if (plain) return name;
    std::string out = "\"";
    for (unsigned char c : name) {
        char esc[8];
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '"' || c == '\\') out += std::string("\\") + char(c);
        else if (c < 0x20 || c == 0x7f) {
            std::snprintf(esc, sizeof esc, "\\%03o", c);
            out += esc;
        } else out += char(c);
    }
    return out + "\"";
}

void tellOnce(const std::string& name, const std::string& what) {
    if (!told.insert(name + "\n" + what).second) return;
    sayOnNewLine("%s looks like a sync conflict copy of %s, but %s: it is left as it is\n", shown(name).c_str(),
                 diaryFile, what.c_str());
}

// Copies merged already that could not be moved out of the way: never
// merged again in this run, whatever the folder does meanwhile.
struct mergedCopy {
    dev_t device;
    ino_t inode;
    off_t size;
    struct timespec mtime;
};
std::vector<mergedCopy> remembered;

bool rememberedCopy(const struct stat& st) {
    for (const mergedCopy& c : remembered)
        if (c.device == st.st_dev && c.inode == st.st_ino && c.size == st.st_size &&
            c.mtime.tv_sec == st.st_mtim.tv_sec && c.mtime.tv_nsec == st.st_mtim.tv_nsec)
            return true;
    return false;
}

struct copyFound {
    std::string name;
    dev_t device;
    ino_t inode;
};

// Opens "merged" beside the diary, making it when missing; never through a
// link. -1 with errno on failure.
int openMergedFolder(int dirfd) {
    if (mkdirat(dirfd, mergedFolder, 0700) != 0 && errno != EEXIST) return -1;
    return openat(dirfd, mergedFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Moves `name` into the merged folder under its own name, or the first free
// "name.N". Returns 0 and the name it got, or an errno.
int moveAside(int dirfd, int mergedfd, const std::string& name, std::string* placed) {
    for (int n = 0; n < 1000; ++n) {
        const std::string to = n == 0 ? name : name + "." + std::to_string(n);
        if (renameat2(dirfd, name.c_str(), mergedfd, to.c_str(), RENAME_NOREPLACE) == 0) {
            *placed = to;
            return 0;
        }
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return errno;
        // A file system that cannot refuse to replace: look first.
        struct stat st;
        if (fstatat(mergedfd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
        if (renameat(dirfd, name.c_str(), mergedfd, to.c_str()) != 0) return errno;
        *placed = to;
        return 0;
    }
    return EEXIST;
}

}  // namespace

bool isConflictCopyName(const std::string& diaryName, const std::string& name) {
    const size_t dot = diaryName.rfind('.');
    const bool hasExt = dot != std::string::npos && dot > 0;
    const std::string stem = hasExt ? diaryName.substr(0, dot) : diaryName;
    const std::string ext = hasExt ? diaryName.substr(dot) : "";
    if (name.size() <= stem.size() + ext.size() || name.compare(0, stem.size(), stem) != 0 ||
        name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
        return false;
    const std::string middle = name.substr(stem.size(), name.size() - stem.size() - ext.size());
    if (shaped(middle, ".sync-conflict-########-######-@@@@@@@")) return true;   // Syncthing
    if (shaped(middle, " (conflicted copy ####-##-## ######)")) return true;     // Nextcloud
    if (shaped(middle, ".unsaved-########-######")) return true;                 // our own ending, without a turn
    // unison -copyonconflict: " (conflict_on_YYYY-MM-DD)", or " (conflict #N_on_...)" for the next ones.
    const std::string unison = "_on_####-##-##)";
    if (middle.size() > unison.size() && shaped(middle.substr(middle.size() - unison.size()), unison)) {
        const std::string head = middle.substr(0, middle.size() - unison.size());
        if (head == " (conflict") return true;
        if (head.size() > 12 && head.compare(0, 12, " (conflict #") == 0 &&
            head.find_first_not_of("0123456789", 12) == std::string::npos)
            return true;
    }
    const std::string dropbox = "'s conflicted copy ####-##-##)";                // Dropbox, after " (NAME"
    return middle.size() > 2 + dropbox.size() && middle.compare(0, 2, " (") == 0 &&
           shaped(middle.substr(middle.size() - dropbox.size()), dropbox);
}

namespace {

// The names of the conflict copies beside the diary, sorted, so that every
// machine merges them in the same order.
std::vector<std::string> listCopies(int dirfd, const std::string& diaryName) {
    std::vector<std::string> names;
    int listfd = dup(dirfd);
    DIR* dir = listfd >= 0 ? fdopendir(listfd) : nullptr;
    if (!dir) {
        if (listfd >= 0) close(listfd);
        return names;
    }
    while (const struct dirent* d = readdir(dir))
        if (isConflictCopyName(diaryName, d->d_name)) names.push_back(d->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Reads one copy, never through a link; false after telling why it is left.
bool readCopy(int dirfd, const std::string& name, std::vector<entry>* copy, bool* whole, struct stat* st) {
    int fd = openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        tellOnce(name, errno == ELOOP ? "it is a symbolic link" : std::string("it cannot be read: ") + std::strerror(errno));
        return false;
    }
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        tellOnce(name, "it is not a regular file");
        close(fd);
        return false;
    }
    if (rememberedCopy(*st)) {
        close(fd);
        return false;
    }
    const int err = readDiary(fd, copy, whole);
    close(fd);
    if (err != 0) {
        tellOnce(name, std::string("it cannot be read: ") + std::strerror(err));
        return false;
    }
    return true;
}

// Moves the merged copies out of the way: into mergedFolder, or, where that
// cannot be used, renamed beside it to a name no longer a copy's; where
// neither works, remembered for this run.
void putAway(int dirfd, const std::vector<copyFound>& found, copiesOutcome* out) {
    int mergedfd = openMergedFolder(dirfd);
    const int mergedErr = errno;
    for (const copyFound& c : found) {
        // Only what was read is moved, never what took its name since.
        struct stat now;
        if (fstatat(dirfd, c.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(now.st_mode) ||
            now.st_dev != c.device || now.st_ino != c.inode)
            continue;
        std::string placed;
        int err = mergedfd >= 0 ? moveAside(dirfd, mergedfd, c.name, &placed) : mergedErr;
        if (err == 0) {
            out->moved += 1;
            sayOnNewLine("%s is kept in %s/%s\n", shown(c.name).c_str(), mergedFolder, shown(placed).c_str());
            continue;
        }
        const std::string aside = c.name + ".merged";
        if (renameat2(dirfd, c.name.c_str(), dirfd, aside.c_str(), RENAME_NOREPLACE) == 0) {
            out->moved += 1;
            sayOnNewLine("%s is merged and renamed %s, as %s/ cannot be used (%s): make %s/ a folder to keep copies "
                         "there\n",
                         shown(c.name).c_str(), shown(aside).c_str(), mergedFolder, std::strerror(err), mergedFolder);
            continue;
        }
        remembered.push_back({now.st_dev, now.st_ino, now.st_size, now.st_mtim});
        tellOnce(c.name, std::string("it is merged and cannot be moved into ") + mergedFolder + "/ (" +
                             std::strerror(err) + ") or renamed; remove it once its entries are in " + diaryFile);
    }
    if (mergedfd >= 0) close(mergedfd);
}

// A sync tool's conflict copies of removed.txt: what they recorded is taken
// into removed.txt, once, and they are put away as the diary's are.
void mergeRemovedCopies(int dirfd) {
    std::vector<copyFound> found;
    copiesOutcome moved;
    for (const std::string& name : listCopies(dirfd, removedName)) {
        std::vector<entry> copy;
        bool whole = true;
        struct stat st;
        if (!readCopy(dirfd, name, &copy, &whole, &st)) continue;
        int added = 0;
        std::string why;
        if (mergeRemovedCopy(copy, &added, &why) != 0) {
            tellOnce(name, "it cannot be merged: " + why);
            continue;
        }
        sayOnNewLine("%s: %d removed %s merged from the sync conflict copy %s\n", removedName, added,
                     added == 1 ? "entry" : "entries", shown(name).c_str());
        found.push_back({name, st.st_dev, st.st_ino});
    }
    putAway(dirfd, found, &moved);
}

}  // namespace

copiesOutcome mergeConflictCopies(organiser& o) {
    copiesOutcome out;
    const std::string target = finalTarget(diaryFile);
    int dirfd = open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return out;
    const std::vector<std::string> names = listCopies(dirfd, baseName(target));
    if (names.empty()) {
        mergeRemovedCopies(dirfd);
        close(dirfd);
        return out;
    }
    bool whole = true;
    std::vector<copyFound> found;
    for (const std::string& name : names) {
        std::vector<entry> copy;
        struct stat st;
        if (!readCopy(dirfd, name, &copy, &whole, &st)) continue;
        std::vector<entry> merged;
        const mergeOutcome m = mergeDiaries({}, entriesOf(o), copy, whole, &merged);
        putEntries(o, merged);
        o.bubbleSort();
        // The copy is a version that lost against the file now in place, or
        // about to be put there (a sync tool may make the copy first): what it
        // holds is not taken as removed when that file is merged.
        putBase(o, without(baseOf(o), copy));
        out.copies += 1;
        out.added += m.added;
        out.leftOut += m.leftOut;
        sayOnNewLine("%s: %d %s merged from the sync conflict copy %s%s\n", diaryFile, m.added,
                     m.added == 1 ? "entry" : "entries", shown(name).c_str(),
                     m.leftOut > 0 ? ("; " + std::to_string(m.leftOut) + " did not fit and stay in that copy").c_str() : "");
        found.push_back({name, st.st_dev, st.st_ino});
    }

    if (out.added > 0 && saveChanges(o, saveFor::copies) != saveResult::saved) {
        out.saved = false;
        close(dirfd);
        return out;
    }
    putAway(dirfd, found, &out);
    mergeRemovedCopies(dirfd);
    close(dirfd);

    if (out.leftOut > 0 || out.added > 0) {
        o.news = diaryNews{};
        o.news.kind = out.leftOut > 0 ? newsKind::copiesFull : newsKind::copiesMerged;
        o.news.added = out.added;
        o.news.count = out.leftOut > 0 ? out.leftOut : out.copies;
        std::snprintf(o.news.where, sizeof o.news.where, "%s/", mergedFolder);
    }
    return out;
}
