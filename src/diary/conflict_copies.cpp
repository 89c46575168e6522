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
#include "merge.h"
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

void tellOnce(const std::string& name, const std::string& what) {
    if (!told.insert(name + "\n" + what).second) return;
    sayOnNewLine("%s looks like a sync conflict copy of %s, but %s: it is left as it is\n", name.c_str(), diaryFile,
           what.c_str());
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

copiesOutcome mergeConflictCopies(organiser& o) {
    copiesOutcome out;
    const std::string target = finalTarget(diaryFile);
    const std::string diaryName = baseName(target);
    int dirfd = open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return out;
    std::vector<std::string> names;
    {
        int listfd = dup(dirfd);
        DIR* dir = listfd >= 0 ? fdopendir(listfd) : nullptr;
        if (!dir) {
            if (listfd >= 0) close(listfd);
            close(dirfd);
            return out;
        }
        while (const struct dirent* d = readdir(dir))
            if (isConflictCopyName(diaryName, d->d_name)) names.push_back(d->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());  // the same order on every machine

    std::vector<copyFound> found;
    for (const std::string& name : names) {
        int fd = openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            tellOnce(name, errno == ELOOP ? "it is a symbolic link" : std::string("it cannot be read: ") + std::strerror(errno));
            continue;
        }
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            tellOnce(name, "it is not a regular file");
            close(fd);
            continue;
        }
        std::vector<entry> copy;
        bool whole = true;
        const int err = readDiary(fd, &copy, &whole);
        close(fd);
        if (err != 0) {
            tellOnce(name, std::string("it cannot be read: ") + std::strerror(err));
            continue;
        }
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
               m.added == 1 ? "entry" : "entries", name.c_str(),
               m.leftOut > 0 ? ("; " + std::to_string(m.leftOut) + " did not fit and stay in that copy").c_str() : "");
        found.push_back({name, st.st_dev, st.st_ino});
    }

    if (out.added > 0 && !o.Save()) {
        out.saved = false;
        close(dirfd);
        return out;
    }
    if (!found.empty()) {
        int mergedfd = openMergedFolder(dirfd);
        if (mergedfd < 0) {
            tellOnce(std::string(mergedFolder) + "/",
                     std::string("the folder for merged copies cannot be used (") + std::strerror(errno) +
                         "), so the copies are merged again at each start");
        }
        for (const copyFound& c : found) {
            if (mergedfd < 0) break;
            // Only what was read is moved, never what took its name since.
            struct stat now;
            if (fstatat(dirfd, c.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(now.st_mode) ||
                now.st_dev != c.device || now.st_ino != c.inode)
                continue;
            std::string placed;
            if (int err = moveAside(dirfd, mergedfd, c.name, &placed)) {
                tellOnce(c.name, std::string("it cannot be moved into ") + mergedFolder + "/ (" + std::strerror(err) +
                                     "), so it is merged again at each start");
                continue;
            }
            out.moved += 1;
            sayOnNewLine("%s is kept in %s/%s\n", c.name.c_str(), mergedFolder, placed.c_str());
        }
        if (mergedfd >= 0) close(mergedfd);
    }
    close(dirfd);

    if (out.leftOut > 0)
        std::snprintf(o.notice, noticeMax, "Diary full: %d %s in %s/", out.leftOut,
                      out.leftOut == 1 ? "entry stays" : "entries stay", mergedFolder);
    else if (out.added > 0)
        std::snprintf(o.notice, noticeMax, "Merged %d %s from %s", out.added, out.added == 1 ? "entry" : "entries",
                      out.copies == 1 ? "a sync conflict copy" : "sync conflict copies");
    return out;
}
