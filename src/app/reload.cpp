// reload.cpp: taking in a change made to the diary elsewhere.
#include "reload.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/timerfd.h>
#include <unistd.h>

#include "app.h"
#include "atomic_file.h"
#include "conflict_copies.h"
#include "diary_lock.h"
#include "diary_watch.h"
#include "layout.h"
#include "saving.h"
#include "say.h"

namespace {

diaryWatch watch;
diaryLook look;
// Fires once a second while the files are looked at: where there is no
// watch, or where the watch may not see every change (unseenChangesAt).
int lookTimer = -1;
// Fires once, watchSettleMs after a file was made or written without a close.
int settleTimer = -1;
bool settleArmed = false;
bool started = false;
// The folder changed (or the look found a change), and the diary has not
// been looked at since.
bool pending = false;

// While the user chooses an entry or reads one, the list must stay as it is.
bool mayReload() { return state != stateRemoving && state != stateChoosing && state != stateViewing; }

// A timer descriptor that fires every `everyMs` (0: not yet armed); -1 when
// none can be made.
int makeTimer(int everyMs) {
    int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) return -1;
    struct itimerspec every = {};
    every.it_interval.tv_sec = everyMs / 1000;
    every.it_interval.tv_nsec = long(everyMs % 1000) * 1000000L;
    every.it_value = every.it_interval;
    if (timerfd_settime(fd, 0, &every, nullptr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Empties a timer descriptor; true when it had fired.
bool takeTimer(int fd) {
    uint64_t fired = 0;
    return read(fd, &fired, sizeof fired) == ssize_t(sizeof fired) && fired > 0;
}

// Sets the settle timer going once, `ms` from now, or stops it (0).
void armSettle(int ms) {
    if (settleTimer < 0) return;
    struct itimerspec once = {};
    once.it_value.tv_sec = ms / 1000;
    once.it_value.tv_nsec = long(ms % 1000) * 1000000L;
    settleArmed = timerfd_settime(settleTimer, 0, &once, nullptr) == 0 && ms > 0;
}

// Starts the once-a-second look. False when no timer could be made: then a
// change is found only when the loop wakes for something else.
bool startLook() {
    if (lookTimer >= 0) return true;
    lookTimer = makeTimer(reloadPollMs);
    if (lookTimer < 0) return false;
    if (!WatchReadable(lookTimer, DiaryReloadReadable)) {
        close(lookTimer);
        lookTimer = -1;
        return false;
    }
    return true;
}

// A change under the diary's name may be another file in its place (a sync
// tool's rename, with the lock file deleted before): the lock takes the new
// one, as at a save, before anything is merged. Only when a change is
// pending, so an idle pass does nothing.
void recheckLockOnChange() {
    if (!pending) return;
    std::lock_guard<std::timed_mutex> hold(diaryMutex);
    recheckDiaryLock();
}

}  // namespace

void StartDiaryReload() {
    if (started) return;
    started = true;
    look.start();
    const std::string folder = directoryOf(finalTarget(diaryFile));
    if (int err = watch.start()) {
        startLook();
        sayOnNewLine("%s is not watched for changes made elsewhere (%s): it is looked at once a second\n", diaryFile,
                     std::strerror(err));
    } else if (const char* kind = unseenChangesAt(folder.c_str())) {
        startLook();
        sayOnNewLine("%s is on %s, whose changes made elsewhere inotify may not see: it is also looked at once a second\n",
                     diaryFile, kind);
    }
    if (watch.fd() >= 0) {
        WatchReadable(watch.fd(), DiaryReloadReadable);
        settleTimer = makeTimer(0);
        if (settleTimer >= 0 && !WatchReadable(settleTimer, DiaryReloadReadable)) {
            close(settleTimer);
            settleTimer = -1;
        }
    }
    // A save that waits for its turn is tried again on a timer of its own.
    const int retries = SaveRetryFd();
    if (retries >= 0) WatchReadable(retries, SaveRetryReadable);
    // A change between the load and the watch is not missed.
    pending = true;
    SetPassHook(TakeDiaryReload);
}

int DiaryReloadFd() { return watch.fd() >= 0 ? watch.fd() : lookTimer; }

bool DiaryReloadReadable(int fd) {
    if (fd >= 0 && fd == watch.fd()) {
        switch (watch.check()) {
        case watchNews::changed:
            pending = true;
            if (settleArmed) armSettle(0);
            break;
        case watchNews::settling:
            // Without a timer to wait with, it is looked at now.
            if (settleTimer < 0)
                pending = true;
            else if (!settleArmed)
                armSettle(watchSettleMs);
            break;
        case watchNews::none:
            break;
        }
        // The folder's watch is gone (the folder deleted, its file system
        // unmounted): names made there from now on are only found by looking.
        if (!watch.watchingFolder() && lookTimer < 0 && startLook())
            sayOnNewLine("%s is no longer watched for changes made elsewhere: it is looked at once a second\n", diaryFile);
    } else if (fd >= 0 && fd == lookTimer) {
        if (takeTimer(fd) && look.changed()) pending = true;
    } else if (fd >= 0 && fd == settleTimer) {
        if (takeTimer(fd)) pending = true;
        settleArmed = false;
    }
    return TakeDiaryReload();
}

bool TakeDiaryReload() {
    recheckLockOnChange();
    if (!pending || !mayReload()) return false;
    pending = false;
    // In the writers' turn, as every change: a look that finds the turn
    // busy is owed, and tried again by the save's retries.
    return SaveInTurn(false, true);
}
