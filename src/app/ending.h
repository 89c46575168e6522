// ending.h: how the program ends when it is not Escape or the window's close
// button that ends it: SIGHUP, SIGTERM and SIGINT, the loss of the X display,
// a library crashing over the dead display, and the retry of a failed save
// that every ending makes.
//
// Threads of the program, what each may touch, and under which lock:
//   - The main thread runs start-up, the main loop (events, keys, frames) and
//     shutdown. It alone calls SDL and touches the globals of app.h; it
//     changes the diary (O) only while it holds diaryMutex, and never holds
//     diaryMutex across a call into SDL.
//   - The ending thread (here; started by InitSDL, as a second thread slows
//     SDL's start-up) sleeps in poll on its self-pipe and on the program's own
//     X connection, which nothing else uses. On an ending signal it retries a
//     failed save (diaryMutex) and asks the main loop to end (RequestEnd); on
//     the loss of the display it prints one line, retries a failed save and
//     ends the process with _exit(1). It never calls SDL. It takes
//     diaryMutex before standard output's lock, never the other way round,
//     so a save under way (which prints while holding diaryMutex) always
//     finishes first.
//   - SDL's audio thread mixes the sounds (SDL_mixer); the program only
//     starts a sound from the main thread.
//   - The speech thread (speech.h; started after the diary is loaded, only
//     when speech may be wanted) alone talks to Speech Dispatcher and, when
//     it follows the screen reader, to the session bus. The main thread
//     hands it words through a queue under its own short lock, which it
//     never waits on; it touches no global of app.h, never the diary or
//     diaryMutex, never SDL, and prints its lines holding no lock. SIGPIPE
//     is blocked there, so a closed socket fails a write instead.
//   - Signal handlers: SIGHUP, SIGTERM and SIGINT reach only the ending
//     thread (blocked everywhere else); the first writes one byte to its
//     self-pipe, a second ends the process at once. The fatal signals
//     (SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE) and Xlib's I/O error
//     handler may run on any thread: they hand a lost display to the ending
//     thread through the same pipe and wait there to be ended.
// Locks, always taken in this order: diaryMutex (app.h), then standard
// output's stdio lock. Wake-ups of the main loop: app.h (WakeMainLoop).
#pragma once

// Ending signals, first thing in the process: SIGHUP, SIGTERM and SIGINT are
// blocked (every thread started later inherits that) and their handler set;
// one that comes before the ending thread runs waits, pending, for it. On
// failure one line says so and the signals keep their default.
void CatchEndingSignals();

// Starts the ending thread. Without CatchEndingSignals before it, or when the
// thread cannot start (one line says so), the signals reach the main thread
// instead and end the main loop there, and a lost display is ended on
// whichever thread notices it.
void StartEndingThread();

// The program's own X connection, idle: its end tells that the X server has
// gone. The ending thread watches it, and the fatal signals look at it.
// Call before StartEndingThread; `name` is the display's name for the line.
void WatchDisplayConnection(int fd, const char* name);

// The loss of the display, from any thread (Xlib's I/O error handler among
// them): hands the ending to the ending thread and waits there for the
// process to end; on the ending thread, or without one, ends it here. Prints
// "Lost the display NAME: REASON" on a line of its own (err: the errno seen,
// 0 or EAGAIN for a server that hung up), retries a failed save, and ends
// with _exit(1), without the exit handlers, which would talk to the dead
// display.
[[noreturn]] void EndForLostDisplay(int err);

// At any ending: when the last save failed, tries once more and prints the
// outcome. Safe from any thread (not from inside a change of the diary); it
// waits retryWaitSeconds at most for a change under way, and acts once per
// failure, whichever ending calls it first.
void RetryFailedSave();
// How long an ending waits for a change of the diary under way (a save on a
// slow USB stick takes a second or more) before it gives up on the retry.
constexpr int retryWaitSeconds = 10;
// Forgets which failure had its retry (resetAppState, for tests).
void ForgetRetries();
