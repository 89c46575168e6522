// saving.cpp: the window's saves in the writers' turn.
#include "saving.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <sys/timerfd.h>
#include <unistd.h>

#include "app.h"
#include "changes.h"
#include "conflict_copies.h"
#include "diary_turn.h"
#include "layout.h"
#include "say.h"

namespace {

int timer = -1;
bool armed = false;
bool owed = false;           // a save (or a look) waits for its turn or for a settled file
bool owedUser = false;       // and a key's change is among what waits
bool owedCopies = false;
long waitingFor = 0;

void arm(bool on) {
    if (timer < 0 || armed == on) return;
    struct itimerspec every = {};
    if (on) {
        every.it_interval.tv_nsec = long(saveRetryMs) * 1000000L;
        every.it_value = every.it_interval;
    }
    if (timerfd_settime(timer, 0, &every, nullptr) == 0) armed = on;
}

// While the user chooses an entry or reads one, the list must stay as it is.
bool mayMerge() { return state != stateRemoving && state != stateChoosing && state != stateViewing; }


std::vector<entry> shownEntries() { return std::vector<entry>(O.entries + 1, O.entries + 1 + O.eNum); }

bool sameList(const std::vector<entry>& a, const std::vector<entry>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!sameEntry(a[i], b[i])) return false;
    return true;
}

}  // namespace

int SaveRetryFd() {
    if (timer < 0) timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    return timer;
}

bool SaveRetryReadable(int fd) {
    uint64_t fired = 0;
    if (read(fd, &fired, sizeof fired) != ssize_t(sizeof fired) || fired == 0 || !owed || !mayMerge()) return false;
    return SaveInTurn(owedUser, owedCopies);
}

bool SaveInTurn(bool userChange, bool copies) {
    owedUser |= userChange;
    owedCopies |= copies;
    diaryTurn turn;
    const int err = turn.take(0);
    std::lock_guard<std::timed_mutex> hold(diaryMutex);
    if (err == EWOULDBLOCK) {
        const long holder = turn.holder() > 0 ? turn.holder() : -1;
        if (owedUser && (!owed || waitingFor != holder))
            sayOnNewLine("%s is being changed by %s: this window's change waits in memory and is saved once it is "
                         "done\n",
                         diaryFile, describeHolder(turn.holder()).c_str());
        owed = true;
        waitingFor = holder;
        if (owedUser) O.unsaved = true;
        arm(true);
        return owedUser;
    }
    // No turn can be had at all (a read-only folder and file): the save
    // itself says why nothing can be written.
    const std::vector<entry> before = shownEntries();
    const diaryNews newsBefore = O.news;
    const bool user = owedUser;
    saveResult r = saveResult::saved;
    if (owedCopies || copies) mergeConflictCopies(O);
    r = saveChanges(O, user ? saveFor::user : saveFor::look);
    waitingFor = 0;
    owed = r == saveResult::waiting;
    if (!owed) owedUser = owedCopies = false;
    arm(owed);
    // The page on show still exists.
    const int pages = O.retENum() > 0 ? (O.retENum() - 1) / diaryPageRows + 1 : 1;
    if (dis > pages) dis = pages;
    return user || !sameList(before, shownEntries()) || std::memcmp(&newsBefore, &O.news, sizeof newsBefore) != 0;
}

long SaveWaitingFor() { return owed && owedUser ? waitingFor : 0; }
