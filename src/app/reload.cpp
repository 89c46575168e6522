// reload.cpp: taking in a change made to the diary elsewhere.
#include "reload.h"

#include <chrono>
#include <cstring>
#include <mutex>

#include "app.h"
#include "conflict_copies.h"
#include "diary_watch.h"
#include "layout.h"
#include "say.h"

namespace {

diaryWatch watch;
bool started = false;
// The folder changed, and the diary has not been looked at since.
bool pending = false;
std::chrono::steady_clock::time_point nextLook;

// While the user chooses an entry or reads one, the list must stay as it is.
bool mayReload() { return state != stateRemoving && state != stateChoosing && state != stateViewing; }

}  // namespace

void StartDiaryReload() {
    if (started) return;
    started = true;
    if (int err = watch.start())
        sayOwn("%s is not watched for changes made elsewhere (%s): it is looked at once a second\n", diaryFile,
               std::strerror(err));
    // A change between the load and the watch is not missed.
    pending = true;
}

int DiaryReloadFd() { return watch.fd(); }

void CheckDiaryReload() {
    StartDiaryReload();
    if (watch.check()) pending = true;
    if (watch.fd() < 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextLook) {
            pending = true;
            nextLook = now + std::chrono::milliseconds(reloadPollMs);
        }
    }
    if (!pending || !mayReload()) return;
    pending = false;
    std::lock_guard<std::timed_mutex> hold(diaryMutex);
    O.reload();
    mergeConflictCopies(O);
    // The page on show still exists.
    const int pages = O.retENum() > 0 ? (O.retENum() - 1) / diaryPageRows + 1 : 1;
    if (dis > pages) dis = pages;
}

void DismissMergeNotice() {
    std::lock_guard<std::timed_mutex> hold(diaryMutex);
    O.notice[0] = '\0';
}
