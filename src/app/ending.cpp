// ending.cpp: the ending signals, the loss of the display, the fatal signals
// and the retry of a failed save, with the one thread that waits for them.
//
// Sections: state | the retry of a failed save | the display's loss | the
// ending signals | the fatal signals | the ending thread | the entry points.
#include "ending.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "app.h"
#include "changes.h"
#include "diary_turn.h"
#include "say.h"
#include "speech.h"

namespace {

// --- State ----------------------------------------------------------------------

// Written to the ending thread's pipe: a signal's number, or this for a lost
// display (its errno in askedErr).
constexpr unsigned char lostDisplayByte = 0;

int endingPipe[2] = {-1, -1};
bool signalsCaught = false;
// Set before the thread starts: a pending signal may reach it at once.
std::atomic<bool> threadRunning{false};
thread_local bool onEndingThread = false;
std::atomic<int> endingSignalsSeen{0};
std::atomic<int> askedErr{0};
// The first ending of a lost display; any other waits for it to finish.
std::atomic<bool> endingForLoss{false};

int displayFd = -1;
char displayName[128];

// The failedSaves count whose failure has had its retry: a failure is retried
// once, from whichever ending comes first.
int32_t retriedAt = -1;

// How long a fatal signal waits for our connection to end too: the server
// closes its clients one after the other, so the driver's connection may see
// the end first. A crash with the display alive is delayed by this much.
constexpr long fatalWaitMs = 3000;
// How long an ending waits for standard output, which another thread may
// hold while writing to a pipe that nobody reads.
constexpr int stdoutWaitMs = 2000;

void sleepMs(long ms) {
    timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// Writes one byte to the ending thread's pipe; safe in a signal handler.
void poke(unsigned char byte) {
    ssize_t ignored = write(endingPipe[1], &byte, 1);
    (void)ignored;
}

// --- The retry of a failed save --------------------------------------------------

// Whether the diary holds what data.txt lacks: a failed save, a save that
// waits for its turn, records not written yet. The caller holds diaryMutex.
bool owedHeld() { return O.saveFailure[0] != '\0' || O.unsaved || O.recordNum > 0; }

// The retry itself; the caller holds diaryMutex, and the turn unless
// `turnBusy` (another writer held it all the ending's wait). Without the
// turn, the diary is kept beside data.txt for the next start to merge.
void retryHeld(bool turnBusy, long holder) {
    if (!owedHeld() || O.failedSaves == retriedAt) return;
    if (!turnBusy) {
        if (O.saveFailure[0] != '\0')
            sayOnNewLine("The last save of %s failed (%s): trying once more\n", diaryFile, O.saveFailure);
        const bool saved = saveChanges(O, saveFor::user) == saveResult::saved;
        retriedAt = O.failedSaves;
        if (saved) {
            sayOnNewLine("%s saved\n", diaryFile);
            return;
        }
    }
    retriedAt = O.failedSaves;
    std::string kept;
    const std::string why = turnBusy ? "it is being changed by " + describeHolder(holder) : std::string(O.saveFailure);
    if (keepUnsavedCopy(O, &kept) == 0)
        sayOnNewLine("%s is not saved (%s): this window's diary is kept in %s, which the next start merges when it "
                     "is beside %s\n",
                     diaryFile, why.c_str(), kept.c_str(), diaryFile);
    else
        sayOnNewLine("%s is not saved: %s; the changes since its last save are lost\n", diaryFile, why.c_str());
}

// The turn for an ending, waited for turnEndWaitMs at most, without
// diaryMutex: a save that waits for it must not hold up the window.
bool endingTurn(diaryTurn* turn) {
    {
        std::unique_lock<std::timed_mutex> peek(diaryMutex, std::defer_lock);
        if (peek.try_lock_for(std::chrono::seconds(1)) && !owedHeld()) return true;
    }
    return turn->take(turnEndWaitMs) != EWOULDBLOCK;
}

void sayRetryImpossible() {
    sayOnNewLine("%s cannot be saved once more: a change of the diary did not finish\n", diaryFile);
}

// --- The display's loss ------------------------------------------------------------

bool lockStdoutWithin(int ms) {
    for (int waited = 0;; waited += 10) {
        if (ftrylockfile(stdout) == 0) return true;
        if (waited >= ms) return false;
        sleepMs(10);
    }
}

// Ends the process for a lost display, on the calling thread. The diary
// first: a save under way prints while it holds diaryMutex, so standard
// output is only taken once the diary is ours, or the save would wait for us
// while we wait for it. The exit handlers are skipped, as they would talk to
// the dead display.
[[noreturn]] void endHere(int err) {
    if (endingForLoss.exchange(true))
        for (;;) pause();
    // EAGAIN or nothing at all is how Xlib sees a server that hung up.
    const char* why = (err == 0 || err == EAGAIN) ? "the X server closed the connection" : std::strerror(err);
    diaryTurn turn;
    const bool turnHad = endingTurn(&turn);
    std::unique_lock<std::timed_mutex> diary(diaryMutex, std::defer_lock);
    const bool diaryHeld = diary.try_lock_for(std::chrono::seconds(retryWaitSeconds));
    if (lockStdoutWithin(stdoutWaitMs)) {
        sayOnNewLine("Lost the display %s: %s\n", displayName, why);
        if (diaryHeld)
            retryHeld(!turnHad, turn.holder());
        else
            sayRetryImpossible();
        std::fflush(stdout);
    } else {
        // Standard output is stuck: the line goes past it, on a line of its
        // own even right after the "lol" that ends start-up. A retry would
        // print, and so stick too.
        char line[256];
        int n = std::snprintf(line, sizeof line, "%sLost the display %s: %s\n", sayLineOpen() ? "\n" : "", displayName,
                              why);
        if (n < 0) n = 0;
        if (n >= int(sizeof line)) n = int(sizeof line) - 1;
        ssize_t ignored = write(STDOUT_FILENO, line, size_t(n));
        (void)ignored;
    }
    // Nothing more is said once the window has gone.
    EndSpeech();
    _exit(1);
}

// True once the X server has hung up our connection (without reading it).
bool connectionGone(int timeoutMs) {
    pollfd p = {displayFd, POLLRDHUP, 0};
    return poll(&p, 1, timeoutMs) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

// --- The ending signals --------------------------------------------------------------

sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

// On the ending thread, or on the main thread without one. The first signal
// goes through the pipe (the thread retries a failed save at once, as the
// main loop may be slow to come round); a second ends the process without
// waiting for that.
void onEndingSignal(int sig) {
    const int savedErrno = errno;
    if (endingSignalsSeen.fetch_add(1) > 0) _exit(128 + sig);
    if (threadRunning.load())
        poke((unsigned char)sig);
    else
        RequestEnd();
    errno = savedErrno;
}

// --- The fatal signals -----------------------------------------------------------------

const int fatalSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE};
struct sigaction before[sizeof fatalSignals / sizeof fatalSignals[0]];

// A library that finds its connection dead may crash rather than report it
// (the GL driver during SDL_SetVideoMode does). When our connection is gone
// too, or goes within fatalWaitMs, the signal is the display's loss; with the
// display alive it is a crash, which goes on as before with its core.
void onFatalSignal(int sig, siginfo_t* info, void*) {
    const int savedErrno = errno;
    // The ending thread blocks every signal it need not take, so one here is
    // a fault of its own, which nobody else could end.
    if (threadRunning.load() && !onEndingThread) {
        timespec start, now;
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            if (endingForLoss.load() || connectionGone(100)) EndForLostDisplay(0);
            clock_gettime(CLOCK_MONOTONIC, &now);
            if ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 >= fatalWaitMs) break;
        }
    }
    for (size_t i = 0; i < sizeof fatalSignals / sizeof fatalSignals[0]; ++i) {
        if (fatalSignals[i] != sig) continue;
        struct sigaction old = before[i];
        if (old.sa_handler == SIG_IGN) old.sa_handler = SIG_DFL;
        sigaction(sig, &old, nullptr);
    }
    // A fault comes back when the instruction runs again; a signal that was
    // sent (abort, kill) is sent once more, to be taken when this returns.
    if (!info || info->si_code <= 0) raise(sig);
    errno = savedErrno;
}

void catchFatalSignals() {
    for (size_t i = 0; i < sizeof fatalSignals / sizeof fatalSignals[0]; ++i) {
        struct sigaction a;
        std::memset(&a, 0, sizeof a);
        a.sa_sigaction = onFatalSignal;
        a.sa_flags = SA_SIGINFO;
        sigemptyset(&a.sa_mask);
        if (sigaction(fatalSignals[i], &a, &before[i]) != 0)
            sayOnNewLine("Cannot catch signal %d: %s\n", fatalSignals[i], std::strerror(errno));
    }
}

// --- The ending thread ---------------------------------------------------------------

// Sleeps until an ending comes: a byte on the pipe (a signal, or a lost
// display that another thread noticed), or the end of our own connection,
// whatever the other threads are doing at that moment (start-up, a frame,
// a save, shutdown).
void* endingThread(void*) {
    onEndingThread = true;
    // Started with every signal blocked; it takes the ending signals, and
    // nothing else: a signal sent to the process (a SIGSEGV from kill, say)
    // goes to another thread, never to the one that would end it.
    const sigset_t set = endingSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    for (bool signalled = false;;) {
        pollfd p[2] = {{endingPipe[0], POLLIN, 0}, {displayFd, POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno != EINTR) sleepMs(100);
            continue;
        }
        if (p[0].revents & POLLIN) {
            unsigned char bytes[16];
            const ssize_t n = read(endingPipe[0], bytes, sizeof bytes);
            bool signal = false;
            for (ssize_t i = 0; i < n; ++i) {
                if (bytes[i] == lostDisplayByte) endHere(askedErr.load());
                signal = true;
            }
            if (signal && !signalled) {
                signalled = true;
                RetryFailedSave();
                RequestEnd();
            }
        }
        if (p[1].revents & POLLIN) {
            // Nothing is ever asked on this connection, so whatever arrives is
            // read and dropped; end of file or an error is the server's end.
            char buf[256];
            const ssize_t n = read(displayFd, buf, sizeof buf);
            if (n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN))) continue;
            endHere(n == 0 ? 0 : errno);
        } else if (p[1].revents) {
            endHere(0);
        }
    }
}

}  // namespace

// --- The entry points ------------------------------------------------------------

void CatchEndingSignals() {
    if (pipe2(endingPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        sayOnNewLine("Cannot catch SIGHUP, SIGTERM and SIGINT: %s\n", std::strerror(errno));
        return;
    }
    // Blocked before any handler is set and before any thread starts, so that
    // they reach only the ending thread; SDL's own handlers never run, as SDL
    // keeps a handler it finds in place.
    const sigset_t set = endingSignals();
    if (int err = pthread_sigmask(SIG_BLOCK, &set, nullptr)) {
        sayOnNewLine("Cannot catch SIGHUP, SIGTERM and SIGINT: %s\n", std::strerror(err));
        return;
    }
    struct sigaction a;
    std::memset(&a, 0, sizeof a);
    a.sa_handler = onEndingSignal;
    a.sa_flags = SA_RESTART;
    sigemptyset(&a.sa_mask);
    for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaction(sig, &a, nullptr);
    signalsCaught = true;
}

void StartEndingThread() {
    if (!signalsCaught || threadRunning.load()) return;
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    threadRunning.store(true);
    pthread_t thread;
    const int err = pthread_create(&thread, nullptr, endingThread, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (err != 0) {
        threadRunning.store(false);
        sayOnNewLine("Cannot start the thread that ends the program: %s\n", std::strerror(err));
        // The signals end the main loop from the main thread instead.
        const sigset_t set = endingSignals();
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return;
    }
    pthread_detach(thread);
    if (displayFd >= 0) catchFatalSignals();
}

void WatchDisplayConnection(int fd, const char* name) {
    displayFd = fd;
    std::snprintf(displayName, sizeof displayName, "%s", name ? name : "");
}

void EndForLostDisplay(int err) {
    if (!threadRunning.load() || onEndingThread) endHere(err);
    askedErr.store(err);
    poke(lostDisplayByte);
    for (;;) pause();
}

void RetryFailedSave() {
    diaryTurn turn;
    const bool turnHad = endingTurn(&turn);
    std::unique_lock<std::timed_mutex> hold(diaryMutex, std::defer_lock);
    if (!hold.try_lock_for(std::chrono::seconds(retryWaitSeconds))) {
        sayRetryImpossible();
        return;
    }
    retryHeld(!turnHad, turn.holder());
    // The turn goes before diaryMutex: a key waiting for the mutex then
    // finds the turn free for its own save.
    turn.release();
}

void ForgetRetries() { retriedAt = -1; }
