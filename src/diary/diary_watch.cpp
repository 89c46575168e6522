// diary_watch.cpp: inotify on the diary's files, and the look that stands in
// for it where the kernel cannot see every change.
#include "diary_watch.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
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

const char* unseenChangesOn(long fsType) {
    // The statfs magic numbers of linux/magic.h (and of the file systems
    // kept out of the kernel), whose files other machines or other
    // programs' own kernels change: FUSE's daemon writes behind the kernel's
    // back (bindfs shows another folder, a sync tool's mount its server).
    static const struct {
        uint32_t type;
        const char* name;
    } kinds[] = {
        {0x65735546u, "FUSE"},         // FUSE_SUPER_MAGIC: bindfs, sshfs, rclone, virtiofs, ...
        {0x00006969u, "NFS"},          // NFS_SUPER_MAGIC
        {0xFF534D42u, "CIFS"},         // CIFS_SUPER_MAGIC
        {0xFE534D42u, "SMB2"},         // SMB2_SUPER_MAGIC
        {0x0000517Bu, "SMB"},          // SMB_SUPER_MAGIC
        {0x01021997u, "9p"},           // V9FS_MAGIC
        {0x00C36400u, "Ceph"},         // CEPH_SUPER_MAGIC
        {0x5346414Fu, "AFS"},          // AFS_SUPER_MAGIC
        {0x6B414653u, "AFS"},          // AFS_FS_MAGIC (kAFS)
        {0x73757245u, "Coda"},         // CODA_SUPER_MAGIC
        {0x0000564Cu, "NCP"},          // NCP_SUPER_MAGIC
        {0x7461636Fu, "OCFS2"},        // OCFS2_SUPER_MAGIC
        {0x01161970u, "GFS2"},         // GFS2_MAGIC
        {0x0BD00BD0u, "Lustre"},       // LL_SUPER_MAGIC
        {0x47504653u, "GPFS"},         // GPFS_SUPER_MAGIC
        {0x786F4256u, "VirtualBox shared folder"},  // VBOXSF_SUPER_MAGIC
    };
    // f_type is a signed word; the magic numbers are 32 bits.
    const uint32_t type = uint32_t(static_cast<unsigned long>(fsType));
    for (const auto& k : kinds)
        if (k.type == type) return k.name;
    return nullptr;
}

const char* unseenChangesAt(const char* folder) {
    struct statfs fs;
    if (statfs(folder, &fs) != 0) return nullptr;
    return unseenChangesOn(long(fs.f_type));
}

bool diaryLook::seen::operator==(const seen& o) const {
    if (err != o.err) return false;
    if (err != 0) return true;
    return dev == o.dev && ino == o.ino && size == o.size && mtimeSec == o.mtimeSec && mtimeNsec == o.mtimeNsec &&
           ctimeSec == o.ctimeSec && ctimeNsec == o.ctimeNsec;
}

diaryLook::seen diaryLook::seenAt(const std::string& path, int flags) {
    seen s = {};
    // Never waits on a FIFO or a device.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags);
    if (fd < 0) {
        s.err = errno;
        return s;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        s.err = errno;
    } else {
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtimeSec = int64_t(st.st_mtim.tv_sec);
        s.mtimeNsec = int64_t(st.st_mtim.tv_nsec);
        s.ctimeSec = int64_t(st.st_ctim.tv_sec);
        s.ctimeNsec = int64_t(st.st_ctim.tv_nsec);
    }
    close(fd);
    return s;
}

void diaryLook::start() {
    folderPath_ = directoryOf(finalTarget(diaryFile));
    removedPath_ = removedPath();
    diary_ = seenAt(diaryFile, 0);
    removed_ = seenAt(removedPath_, 0);
    folder_ = seenAt(folderPath_, O_DIRECTORY);
}

bool diaryLook::changed() {
    const seen diary = seenAt(diaryFile, 0), removed = seenAt(removedPath_, 0), folder = seenAt(folderPath_, O_DIRECTORY);
    const bool differs = !(diary == diary_ && removed == removed_ && folder == folder_);
    diary_ = diary;
    removed_ = removed;
    folder_ = folder;
    return differs;
}
