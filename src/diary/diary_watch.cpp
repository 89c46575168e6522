// diary_watch.cpp: inotify on the diary's folder.
#include "diary_watch.h"

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

#include "atomic_file.h"
#include "conflict_copies.h"
#include "diary.h"

diaryWatch::~diaryWatch() { stop(); }

void diaryWatch::stop() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

int diaryWatch::start() {
    stop();
    const std::string target = finalTarget(diaryFile);
    const size_t slash = target.rfind('/');
    name_ = slash == std::string::npos ? target : target.substr(slash + 1);
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return errno;
    // Written and closed in place, or renamed into place: the two ways a
    // whole new file appears under a name.
    if (inotify_add_watch(fd, directoryOf(target).c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
        const int err = errno;
        close(fd);
        return err;
    }
    fd_ = fd;
    return 0;
}

bool diaryWatch::check() {
    if (fd_ < 0) return false;
    bool concerned = false;
    alignas(struct inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EAGAIN: nothing more queued
        for (ssize_t at = 0; at + ssize_t(sizeof(struct inotify_event)) <= n;) {
            const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + at);
            if (ev->mask & (IN_Q_OVERFLOW | IN_IGNORED)) concerned = true;
            if (ev->len > 0) {
                const std::string name(ev->name, strnlen(ev->name, ev->len));
                if (name == name_ || isConflictCopyName(name_, name)) concerned = true;
            }
            at += ssize_t(sizeof(struct inotify_event)) + ssize_t(ev->len);
        }
    }
    return concerned;
}
