// app.cpp: the globals, SDL start-up and shutdown, and the main loop.
#include "app.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

#include "diary_lock.h"
#include "layout.h"
#include "reload.h"
#include "say.h"

#ifdef _WIN32
#include <windows.h>  // the console window that start-up hides
#endif

// --- Globals, with their starting values ---------------------------------------

int screenW = windowW;
int screenH = windowH;
SDL_Surface* screen = nullptr;
SDL_Surface* back = nullptr;
SDL_Surface* icon = nullptr;

int state = stateMenu;
int selected = buttonAdd;
int dis = 1;
int sel = 0;
int part = 0;
int wordLen = 0;
char tD[3];
char tM[3];
char tY[5];
char tName[mx];
char tDesc[mx2];

organiser O;
entry viewEn;
std::timed_mutex diaryMutex;

namespace {
// The failedSaves count whose failure has had its retry: a failure is retried
// once, from whichever ending comes first.
int32_t retriedAt = 0;
// Set by SIGHUP, SIGTERM or SIGINT: the main loop ends as for a close request.
std::atomic<bool> endRequested{false};
// Until the diary is loaded, a start that ends takes its lock file with it.
bool diaryOpened = false;
// How long a retry waits for a change of the diary under way on another thread.
constexpr int retryWaitSeconds = 5;
}  // namespace

Mix_Chunk* chirp = nullptr;
Mix_Chunk* unChirp = nullptr;

CSpriteBase quorbbase;
CSprite quorb;
CSpriteBase addBut1B, addBut2B, minusBut1B, minusBut2B, viewBut1B, viewBut2B;
CSprite addBut1, addBut2, minusBut1, minusBut2, viewBut1, viewBut2;
SDLFont* font1 = nullptr;
SDLFont* font2 = nullptr;

void resetAppState() {
    state = stateMenu;
    selected = buttonAdd;
    dis = 1;
    sel = 0;
    part = 0;
    wordLen = 0;
    clearTmps();
    O = organiser();
    viewEn = entry();
    retriedAt = 0;
}

// --- Start-up ------------------------------------------------------------------------

void HideConsole() {
#ifdef _WIN32
    ShowWindow(GetConsoleWindow(), SW_HIDE);
#endif
}

// At the end of a start that never reached its diary.
static void dropLockOfRefusedStart() {
    if (!diaryOpened) dropDiaryLock();
}

void LockDiary() {
    long holder = 0;
    int err = 0;
    std::string planted, lockName;
    switch (lockDiary(diaryFile, &holder, &err, &planted, &lockName)) {
    case lockResult::held:
        if (!planted.empty())
            sayOwn("%s is not this program's lock file (%s): it is left as it is, and the diary's folder is locked "
                   "instead\n",
                   lockName.c_str(), planted.c_str());
        std::atexit(dropLockOfRefusedStart);
        break;
    case lockResult::busy:
        if (holder > 0)
            sayOwn("%s is already open in another Quorb Organiser (process %ld)\n", diaryFile, holder);
        else
            sayOwn("%s is already open in another Quorb Organiser (its process id is not known yet)\n", diaryFile);
        std::exit(1);
    case lockResult::missing:
        // The lock guards against a mistake; it never keeps a diary closed.
        sayOwn("%s is not locked against a second Quorb Organiser: %s\n", diaryFile, std::strerror(err));
        break;
    }
}

void InitSDL() {
    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO) != 0) {
        sayOn("Unable to initialize SDL: %s\n", SDL_GetError());
        std::exit(1);
    }
    std::atexit(DestroySDL);
}

void InitVideo() {
    screen = SDL_SetVideoMode(screenW, screenH, windowDepth, SDL_DOUBLEBUF);
    if (!screen) {
        sayOn("Unable to set video mode: %s\n", SDL_GetError());
        std::exit(1);
    }
}

void InitAudio() {
    static_assert(audioFormatS16LSB == AUDIO_S16LSB, "the sound format named in layout.h");
    if (Mix_OpenAudio(audioRate, AUDIO_S16LSB, audioChannels, audioChunk) == -1) {
        sayOn("Unable to open audio: %s\n", SDL_GetError());
        std::exit(1);
    }
}

void LoadDiary() {
    if (!O.Load()) std::exit(1);
    diaryOpened = true;
    O.bubbleSort();
}

// --- Ending signals ------------------------------------------------------------------

namespace {

// Whether CatchEndingSignals blocked them, so that a thread may wait for them.
bool endingSignalsBlocked = false;

sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

// The first ending signal retries a failed save here at once (the main loop
// may be slow to come round) and then ends the loop; a second one ends the
// process without waiting for it.
void* waitForEndingSignals(void*) {
    const sigset_t set = endingSignals();
    for (bool first = true;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        if (!first) _exit(128 + sig);
        first = false;
        RetryFailedSave();
        endRequested.store(true);
    }
}

}  // namespace

void CatchEndingSignals() {
    // Blocked in every thread (all start after this), so that they reach
    // only the thread that waits for them; SDL's own handlers never run.
    const sigset_t set = endingSignals();
    if (int err = pthread_sigmask(SIG_BLOCK, &set, nullptr)) {
        sayOwn("Cannot catch SIGHUP, SIGTERM and SIGINT: %s\n", std::strerror(err));
        return;
    }
    endingSignalsBlocked = true;
}

void WatchEndingSignals() {
    if (!endingSignalsBlocked) return;
    pthread_t thread;
    if (int err = pthread_create(&thread, nullptr, waitForEndingSignals, nullptr)) {
        const sigset_t set = endingSignals();
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        sayOwn("Cannot catch SIGHUP, SIGTERM and SIGINT: %s\n", std::strerror(err));
        return;
    }
    pthread_detach(thread);
}

// --- Main loop ---------------------------------------------------------------------------

void MainLoop() {
    bool done = false;
    while (!done && !endRequested.load()) {
        CheckDiaryReload();
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) {
                done = true;
            } else if (event.type == SDL_KEYDOWN) {
                if (event.key.keysym.sym == SDLK_ESCAPE)
                    done = true;
                else
                    handleKey(event.key.keysym.sym);
            }
        }
        DrawScene();
    }
}

// --- Shutdown ----------------------------------------------------------------------------

void RetryFailedSave() {
    std::unique_lock<std::timed_mutex> hold(diaryMutex, std::defer_lock);
    if (!hold.try_lock_for(std::chrono::seconds(retryWaitSeconds))) {
        sayOwn("%s cannot be saved once more: a change of the diary did not finish\n", diaryFile);
        return;
    }
    if (O.saveFailure[0] == '\0' || O.failedSaves == retriedAt) return;
    sayOwn("The last save of %s failed (%s): trying once more\n", diaryFile, O.saveFailure);
    if (O.Save())
        sayOwn("%s saved\n", diaryFile);
    else
        sayOwn("%s is not saved: %s; the changes since its last save are lost\n", diaryFile, O.saveFailure);
    retriedAt = O.failedSaves;
}

// A lost display never reaches this handler: display.cpp ends the process
// first, so SDL_Quit never waits on a dead connection.
void DestroySDL() {
    if (chirp) Mix_FreeChunk(chirp);
    if (unChirp) Mix_FreeChunk(unChirp);
    chirp = nullptr;
    unChirp = nullptr;
    freeFont(font1);
    freeFont(font2);
    font1 = nullptr;
    font2 = nullptr;
    Mix_CloseAudio();
    SDL_Quit();
}
