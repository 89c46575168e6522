// loop.cpp: the main loop, and the one wait in it.
//
// A pass takes SDL's events, runs the watchers and the pass hook, and draws
// the whole window when something on it changed; then the loop sleeps in
// poll until something can change the picture (app.h, "What wakes the main
// loop"). Every frame it draws is the one a loop redrawing without a pause
// would show at that moment: nothing else changes the picture.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "app.h"
#include "display.h"
#include "say.h"

namespace {

// The loop's self-pipe: any thread or signal handler writes a byte to wake
// it. Made once, by the first loop, and kept.
int wakeRead = -1;
std::atomic<int> wakeWrite{-1};
std::atomic<bool> endRequested{false};

struct Watched {
    int fd;
    bool (*onReadable)(int fd);
};
Watched watched[maxWatched];
int watchedCount = 0;
bool (*passHook)() = nullptr;

void openWakePipe() {
    if (wakeRead >= 0) return;
    int p[2];
    if (pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Without it a wake waits for the next event or mascot frame.
        sayOnNewLine("Cannot make the main loop's wake-up pipe: %s\n", std::strerror(errno));
        return;
    }
    wakeRead = p[0];
    wakeWrite.store(p[1]);
}

// Empties the self-pipe; true when it held anything.
bool takeWakes() {
    if (wakeRead < 0) return false;
    bool any = false;
    char buf[64];
    while (read(wakeRead, buf, sizeof buf) > 0) any = true;
    return any;
}

// Events that cannot change what the window shows: the pointer (nothing is
// done with it) and key releases.
bool showsChange(const SDL_Event& e) {
    switch (e.type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_KEYUP:
        return false;
    default:
        return true;
    }
}

bool mascotDue(Uint32 now) {
    Uint32 change;
    return quorb.nextChange(&change) && Sint32(now - change) >= 0;
}

// Sleeps up to `ms` (-1: until woken) on SDL's connection, the self-pipe and
// the watched descriptors; readable[i] tells which watched ones woke it.
void sleepUntilChange(int ms, bool readable[maxWatched]) {
    int checkEveryMs = -1;
    const int sdlFd = DisplayEventFd(&checkEveryMs);
    if (ms != 0 && DisplayEventsWaiting()) ms = 0;
    if (checkEveryMs >= 0 && (ms < 0 || ms > checkEveryMs)) ms = checkEveryMs;
    pollfd p[2 + maxWatched];
    p[0] = {wakeRead, POLLIN, 0};
    p[1] = {sdlFd, POLLIN, 0};
    for (int i = 0; i < watchedCount; ++i) p[2 + i] = {watched[i].fd, POLLIN, 0};
    const int n = poll(p, nfds_t(2 + watchedCount), ms);
    // An interrupted sleep (a signal on this thread) just runs a pass.
    for (int i = 0; i < watchedCount; ++i) readable[i] = n > 0 && p[2 + i].revents != 0;
}

}  // namespace

int LoopSleepMs(Uint32 now, bool frameOwed, Uint32 lastFrame, int paceMs, bool mascotAnimates, Uint32 mascotChange) {
    Uint32 wakeAt;
    if (frameOwed)
        wakeAt = now;
    else if (mascotAnimates)
        wakeAt = mascotChange;
    else
        return -1;
    // Differences, so that the 49-day wrap of the tick counter does no harm.
    const Uint32 paceEnd = lastFrame + Uint32(paceMs > 0 ? paceMs : 0);
    if (paceMs > 0 && Sint32(paceEnd - wakeAt) > 0) wakeAt = paceEnd;
    const Sint32 ms = Sint32(wakeAt - now);
    return ms > 0 ? int(ms) : 0;
}

void WakeMainLoop() {
    const int fd = wakeWrite.load();
    if (fd < 0) return;
    const char byte = 1;
    ssize_t ignored = write(fd, &byte, 1);  // a full pipe is woken already
    (void)ignored;
}

void RequestEnd() {
    endRequested.store(true);
    WakeMainLoop();
}

bool WatchReadable(int fd, bool (*onReadable)(int fd)) {
    if (fd < 0 || !onReadable || watchedCount >= maxWatched) return false;
    watched[watchedCount++] = {fd, onReadable};
    return true;
}

void UnwatchReadable(int fd) {
    for (int i = 0; i < watchedCount; ++i)
        if (watched[i].fd == fd) {
            watched[i] = watched[--watchedCount];
            return;
        }
}

void SetPassHook(bool (*hook)()) { passHook = hook; }

void MainLoop() {
    openWakePipe();
    bool done = false;
    bool owed = true;  // the first pass draws, whatever the pace
    Uint32 lastFrame = SDL_GetTicks() - Uint32(FramePaceMs());
    bool readable[maxWatched] = {};
    for (bool first = true; !done && !endRequested.load(); first = false) {
        if (!first) {
            Uint32 change = 0;
            const bool animates = quorb.nextChange(&change);
            sleepUntilChange(LoopSleepMs(SDL_GetTicks(), owed, lastFrame, FramePaceMs(), animates, change),
                             readable);
        }
        if (takeWakes()) owed = true;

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
            if (showsChange(event)) owed = true;
        }
        for (int i = 0; i < watchedCount; ++i)
            if (readable[i] && watched[i].onReadable(watched[i].fd)) owed = true;
        if (passHook && passHook()) owed = true;

        // Nothing to mix while no sound plays: the mixer sleeps too.
        const bool quiet = Mix_Playing(-1) == 0;
        if (quiet != (SDL_GetAudioStatus() == SDL_AUDIO_PAUSED)) SDL_PauseAudio(quiet ? 1 : 0);

        const Uint32 now = SDL_GetTicks();
        if (mascotDue(now)) owed = true;
        // The last pass draws as the loop always has, whatever the pace.
        const bool paced = FramePaceMs() > 0 && Sint32(now - lastFrame) < FramePaceMs() && !done;
        if (owed && !paced) {
            DrawScene();
            lastFrame = SDL_GetTicks();
            owed = false;
        }
    }
    endRequested.store(false);  // taken
}
