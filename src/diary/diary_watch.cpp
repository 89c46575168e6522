// diary_watch.cpp: inotify on the diary's files.
#include "diary_watch.h"

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

#include "atomic_file.h"
#include "conflict_copies.h"
#include "diary.h"
#include "removed.h"

namespace {

// Names in the folder: made, moved in or out, deleted. Closes after writing
// (the flood a busy folder makes) are left to the watches on the files.
constexpr uint32_t folderMask = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF | IN_ONLYDIR;
// The files themselves: IN_MODIFY for writes that never close (truncate(1)),
// IN_ATTRIB for a new time, mode or link count.
constexpr uint32_t fileMask = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

watchNews stronger(watchNews a, watchNews b) { return a > b ? a : b; }

}  // namespace

diaryWatch::~diaryWatch() { stop(); }

void diaryWatch::stop() {
    if (fd_ >= 0) close(fd_);  // closing drops every watch of it
    fd_ = -1;
    folderWd_ = -1;
    for (named& n : names_) n = {-1, kind::none};
}

int diaryWatch::start() {
    stop();
    const std::string target = finalTarget(diaryFile);
    const size_t slash = target.rfind('/');
    name_ = slash == std::string::npos ? target : target.substr(slash + 1);
    folder_ = directoryOf(target);
    // Split as isConflictCopyName does, so that a name can be turned away
    // before it is handed a string.
    const size_t dot = name_.rfind('.');
    const bool hasExt = dot != std::string::npos && dot > 0;
    stem_ = hasExt ? name_.substr(0, dot) : name_;
    ext_ = hasExt ? name_.substr(dot) : "";

    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return errno;
    const int wd = inotify_add_watch(fd, folder_.c_str(), folderMask);
    if (wd < 0) {
        const int err = errno;
        close(fd);
        return err;
    }
    fd_ = fd;
    folderWd_ = wd;
    // Missing ones are watched once they are made.
    watchName(kind::diary, name_.c_str());
    watchName(kind::removed, removedName);
    return 0;
}

diaryWatch::kind diaryWatch::concerns(const char* name) const {
    if (std::strcmp(name, name_.c_str()) == 0) return kind::diary;
    if (std::strcmp(name, removedName) == 0) return kind::removed;
    const size_t n = std::strlen(name);
    if (n > stem_.size() + ext_.size() && std::memcmp(name, stem_.data(), stem_.size()) == 0 &&
        std::memcmp(name + n - ext_.size(), ext_.data(), ext_.size()) == 0 && isConflictCopyName(name_, name))
        return kind::copy;
    return kind::none;
}

diaryWatch::named* diaryWatch::slotOf(int wd) {
    for (named& n : names_)
        if (n.wd == wd && n.what != kind::none) return &n;
    return nullptr;
}

void diaryWatch::dropWd(int wd) {
    for (named& n : names_)
        if (n.wd == wd) n = {-1, kind::none};
}

void diaryWatch::watchName(kind what, const char* name) {
    const std::string path = folder_ + "/" + name;
    // The diary is read through links, so its watch follows them; a conflict
    // copy that is a link is never read.
    const int wd = inotify_add_watch(fd_, path.c_str(), fileMask | (what == kind::copy ? IN_DONT_FOLLOW : 0));
    if (what == kind::copy) {
        if (wd < 0 || slotOf(wd)) return;
        for (named& n : names_)
            if (n.what == kind::none) {
                n = {wd, what};
                return;
            }
        // Every slot taken: this copy is looked at when it settles, and when
        // it is renamed into place, but a later close is not seen.
        inotify_rm_watch(fd_, wd);
        return;
    }
    // One slot for the diary and one for removed.txt, moved to the file now
    // under the name; the watch on the file that was there goes, unless
    // another name still needs it (the same file under both).
    named* slot = nullptr;
    for (named& n : names_)
        if (n.what == what) slot = &n;
    const int old = slot ? slot->wd : -1;
    if (slot) *slot = {-1, kind::none};
    if (wd >= 0) {
        for (named& n : names_)
            if (n.what == kind::none) {
                n = {wd, what};
                break;
            }
    }
    if (old >= 0 && old != wd && !slotOf(old)) inotify_rm_watch(fd_, old);
}

// What one event means; follows the names as it goes.
watchNews diaryWatch::take(const void* event) {
    const auto* ev = static_cast<const struct inotify_event*>(event);
    if (ev->mask & IN_Q_OVERFLOW) {
        // Events were lost: the names may lead to other files by now.
        watchName(kind::diary, name_.c_str());
        watchName(kind::removed, removedName);
        return watchNews::changed;
    }
    if (ev->wd == folderWd_) {
        if (ev->mask & IN_IGNORED) {
            folderWd_ = -1;
            return watchNews::changed;
        }
        if (ev->mask & IN_DELETE_SELF) return watchNews::changed;
        if (ev->len == 0) return watchNews::none;
        const kind what = concerns(ev->name);
        if (what == kind::none) return watchNews::none;
        if (ev->mask & IN_MOVED_TO) {
            // A whole file put in place: the diary's next events come from it.
            if (what != kind::copy) watchName(what, ev->name);
            return watchNews::changed;
        }
        if (ev->mask & IN_CREATE) {
            // Its writer may have closed it before this watch: it settles.
            watchName(what, ev->name);
            return watchNews::settling;
        }
        // Deleted or moved away: a copy going (into merged/) brings nothing.
        return what == kind::copy ? watchNews::none : watchNews::changed;
    }
    if (ev->mask & IN_IGNORED) {
        dropWd(ev->wd);
        return watchNews::none;
    }
    named* slot = slotOf(ev->wd);
    if (!slot) return watchNews::none;  // a file no longer under its name
    if (ev->mask & IN_CLOSE_WRITE) return watchNews::changed;
    if (slot->what == kind::copy) {
        if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            const int wd = slot->wd;
            dropWd(wd);
            inotify_rm_watch(fd_, wd);
            return watchNews::none;
        }
        return (ev->mask & IN_MODIFY) ? watchNews::settling : watchNews::none;
    }
    if (ev->mask & (IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF)) return watchNews::changed;
    return (ev->mask & IN_MODIFY) ? watchNews::settling : watchNews::none;
}

watchNews diaryWatch::check() {
    if (fd_ < 0) return watchNews::none;
    watchNews news = watchNews::none;
    alignas(struct inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EAGAIN: nothing more queued
        for (ssize_t at = 0; at + ssize_t(sizeof(struct inotify_event)) <= n;) {
            const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + at);
            news = stronger(news, take(ev));
            at += ssize_t(sizeof(struct inotify_event)) + ssize_t(ev->len);
        }
    }
    return news;
}
