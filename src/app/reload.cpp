// reload.cpp: taking in a change made to the diary elsewhere.
#include "reload.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <sys/timerfd.h>
#include <unistd.h>

#include "app.h"
#include "diary_watch.h"
#include "layout.h"
#include "saving.h"
#include "say.h"

namespace {

diaryWatch watch;
int timer = -1;  // stands in for the watch, once a second
bool started = false;
// The folder changed (or the timer fired), and the diary has not been
// looked at since.
bool pending = false;

// While the user chooses an entry or reads one, the list must stay as it is.
bool mayReload() { return state != stateRemoving && state != stateChoosing && state != stateViewing; }

int startTimer() {
    int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) return -1;
    struct itimerspec every = {};
    every.it_interval.tv_sec = reloadPollMs / 1000;
    every.it_interval.tv_nsec = long(reloadPollMs % 1000) * 1000000L;
    every.it_value = every.it_interval;
    if (timerfd_settime(fd, 0, &every, nullptr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

void StartDiaryReload() {
    if (started) return;
    started = true;
    if (int err = watch.start()) {
        timer = startTimer();
        sayOnNewLine("%s is not watched for changes made elsewhere (%s): it is looked at once a second\n", diaryFile,
               std::strerror(err));
    }
    // A change between the load and the watch is not missed.
    pending = true;
    const int fd = DiaryReloadFd();
    if (fd >= 0) WatchReadable(fd, DiaryReloadReadable);
    SetPassHook(TakeDiaryReload);
}

int DiaryReloadFd() { return watch.fd() >= 0 ? watch.fd() : timer; }

bool DiaryReloadReadable(int fd) {
    if (fd >= 0 && fd == watch.fd()) {
        if (watch.check()) pending = true;
    } else if (fd >= 0 && fd == timer) {
        uint64_t fired = 0;
        if (read(timer, &fired, sizeof fired) == ssize_t(sizeof fired) && fired > 0) pending = true;
    }
    return TakeDiaryReload();
}

bool TakeDiaryReload() {
    if (!pending || !mayReload()) return false;
    pending = false;
    // In the writers' turn, as every change: a look that finds the turn
    // busy is owed, and tried again by the save's retries.
    return SaveInTurn(false, true);
}
