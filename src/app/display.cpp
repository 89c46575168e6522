// display.cpp: how frames are presented and paced, window scaling and the
// loss of the display.
//
// Sections: settings for SDL | the refresh sync | the loss of the display |
// fatal signals | the watcher thread | the X display's resources | the entry
// points.
#include "display.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app.h"
#include "say.h"

#ifdef QUORB_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#endif

namespace {

// The largest factor taken from QUORB_SCALE: 16 already makes a window of
// 6240 x 5920 pixels.
constexpr int maxScale = 16;

// --- Settings for SDL --------------------------------------------------------

// Sets an environment variable unless the user has set it.
void setDefault(const char* name, const char* value) { setenv(name, value, 0); }

// A whole number from 1 to maxScale; 0 for anything else (unset included).
int parseScale(const char* text) {
    if (!text || !*text) return 0;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < 1 || v > maxScale) return 0;
    return int(v);
}

// --- The refresh sync --------------------------------------------------------

// SDL 2's calls that hold a renderer's presents to the display's refresh.
// sdl12-compat exports only its own and loads SDL 2 privately (RTLD_LOCAL),
// so SDL 2's are looked up in the library already in memory, never loaded
// anew; they are in the global scope too when another library links SDL 2.
using GetWindowFn = void* (*)();                              // SDL12COMPAT_GetWindow
using GetRendererFn = void* (*)(void* window);                // SDL_GetRenderer
using RenderSetVSyncFn = int (*)(void* renderer, int vsync);  // SDL_RenderSetVSync

void* findSdl2(const char* name) {
    if (void* f = dlsym(RTLD_DEFAULT, name)) return f;
    void* handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return nullptr;
    void* f = dlsym(handle, name);
    dlclose(handle);  // drops only the reference that NOLOAD took
    return f;
}

// Switches the window's renderer to presenting at the display's pace; the
// reason on failure, null on success.
const char* syncRenderer() {
    auto getWindow = reinterpret_cast<GetWindowFn>(dlsym(RTLD_DEFAULT, "SDL12COMPAT_GetWindow"));
    if (!getWindow) return "this SDL 1.2 has no SDL12COMPAT_GetWindow: the classic one, or an old sdl12-compat";
    auto getRenderer = reinterpret_cast<GetRendererFn>(findSdl2("SDL_GetRenderer"));
    auto setVSync = reinterpret_cast<RenderSetVSyncFn>(findSdl2("SDL_RenderSetVSync"));
    if (!getRenderer || !setVSync) return "SDL 2 before 2.0.18 has no SDL_RenderSetVSync";
    void* window = getWindow();
    void* renderer = window ? getRenderer(window) : nullptr;
    if (!renderer) return "the window has no SDL 2 renderer";
    if (setVSync(renderer, 1) != 0) return SDL_GetError();
    return nullptr;
}

// --- The loss of the display -------------------------------------------------
#ifdef QUORB_HAVE_X11

// Our own connection, opened before SDL's: it answers the resource query and
// stays open, idle, so that its end tells that the X server has gone.
Display* own = nullptr;
char ownName[128];
int ownFd = -1;

// The watcher thread ends the process for a lost display, whoever notices
// the loss: it waits in poll, holds no lock and runs no library code, so the
// ending always starts from a known state. A byte on wakePipe asks it to end
// with the reason in askedErr.
pthread_t watcher;
int wakePipe[2] = {-1, -1};
std::atomic<int> askedErr{0};
std::atomic<bool> watching{false};
std::atomic<bool> ending{false};

// How long a fatal signal waits for our connection to end too: the server
// closes its clients one after the other, so the driver's connection may see
// the end first. A crash with the display alive is delayed by this much.
constexpr long fatalWaitMs = 3000;
// How long the ending waits for standard output, which another thread may
// hold while writing to a pipe that nobody reads.
constexpr int stdoutWaitMs = 2000;

void sleepMs(long ms) {
    timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// Ends the process for a lost display; runs on the watcher thread (or, with
// no watcher, on the thread that noticed). The line comes first, then a
// failed save is tried once more; the exit handlers are skipped, as they
// would talk to the dead display.
[[noreturn]] void displayLost(int err) {
    if (ending.exchange(true))
        for (;;) pause();
    // EAGAIN or nothing at all is how Xlib sees a server that hung up.
    const char* why = (err == 0 || err == EAGAIN) ? "the X server closed the connection" : std::strerror(err);
    bool held = ftrylockfile(stdout) == 0;
    for (int waited = 0; !held && waited < stdoutWaitMs; waited += 10) {
        sleepMs(10);
        held = ftrylockfile(stdout) == 0;
    }
    if (held) {
        std::fflush(stdout);
        sayOwn("Lost the display %s: %s\n", ownName, why);
        // The retry prints its outcome, so it needs standard output.
        RetryFailedSave();
        std::fflush(stdout);
    } else {
        // Its own line, even right after the "lol" that ends start-up.
        char line[256];
        int n = std::snprintf(line, sizeof line, "%sLost the display %s: %s\n", sayLineOpen() ? "\n" : "", ownName, why);
        if (n < 0) n = 0;
        if (n >= int(sizeof line)) n = int(sizeof line) - 1;
        ssize_t ignored = write(STDOUT_FILENO, line, size_t(n));
        (void)ignored;
    }
    _exit(1);
}

bool onWatcher() { return watching.load() && pthread_equal(pthread_self(), watcher); }

// Hands the ending to the watcher thread and waits for the process to end;
// without a watcher, ends here.
[[noreturn]] void askToEnd(int err) {
    if (!watching.load() || onWatcher()) displayLost(err);
    askedErr.store(err);
    char byte = 1;
    ssize_t ignored = write(wakePipe[1], &byte, 1);
    (void)ignored;
    for (;;) pause();
}

// Xlib's I/O error handler, on whichever thread used the dead connection
// (SDL's or the driver's). Its default calls exit(), whose handlers would
// shut SDL and the GL driver down over the dead connection and can spin
// there for ever.
int onIOError(Display* d) {
    int err = errno;
    if (!ownName[0] && d) std::snprintf(ownName, sizeof ownName, "%s", DisplayString(d));
    askToEnd(err);
}

// True once the X server has hung up our connection (without reading it).
bool connectionGone(int timeoutMs) {
    pollfd p = {ownFd, POLLRDHUP, 0};
    return poll(&p, 1, timeoutMs) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

// --- Fatal signals -----------------------------------------------------------

const int fatalSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE};
struct sigaction before[sizeof fatalSignals / sizeof fatalSignals[0]];

// A library that finds its connection dead may crash rather than report it
// (the GL driver during SDL_SetVideoMode does). When our connection is gone
// too, or goes within fatalWaitMs, the signal is the display's loss; with the
// display alive it is a crash, which goes on as before with its core.
void onFatalSignal(int sig, siginfo_t* info, void*) {
    int savedErrno = errno;
    // The watcher blocks every signal, so one here is a fault of its own.
    if (watching.load() && !onWatcher()) {
        timespec start, now;
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            if (ending.load() || connectionGone(100)) askToEnd(0);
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
            sayOwn("Cannot catch signal %d: %s\n", fatalSignals[i], std::strerror(errno));
    }
}

// --- The watcher thread ------------------------------------------------------

// Waits for the end of our own connection, or for a request to end: the X
// server has gone, whatever the other threads are doing at that moment
// (start-up, a frame inside the GL driver, shutdown).
void* watchConnection(void*) {
    for (;;) {
        pollfd p[2] = {{ownFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno != EINTR) sleepMs(100);
            continue;
        }
        if (p[1].revents) displayLost(askedErr.load());
        if (p[0].revents & POLLIN) {
            // Nothing is ever asked on this connection, so whatever arrives is
            // read and dropped; end of file or an error is the server's end.
            char buf[256];
            ssize_t n = read(ownFd, buf, sizeof buf);
            if (n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN))) continue;
            displayLost(n == 0 ? 0 : errno);
        } else if (p[0].revents) {
            displayLost(0);
        }
    }
}

// Starts the watcher with every signal blocked: a signal sent to the process
// (SIGTERM, SIGHUP, a SIGSEGV from kill, ...) goes to another thread, never
// to the one that would end it. A fault of the watcher's own still ends the
// process with its core: the kernel does not let a fault be blocked.
void startWatcher() {
    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        sayOwn("Cannot watch the display: %s\n", std::strerror(errno));
        return;
    }
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    int err = pthread_create(&watcher, nullptr, watchConnection, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (err != 0) {
        sayOwn("Cannot watch the display: %s\n", std::strerror(err));
        close(wakePipe[0]);
        close(wakePipe[1]);
        return;
    }
    pthread_detach(watcher);
    watching.store(true);
    catchFatalSignals();
}

// --- The X display's resources -----------------------------------------------

// The whole factor that the X resource Xft.dpi asks for (dpi / 96, rounded,
// at least 1); 0 when it is not set or not a number.
int scaleFromResources(Display* d) {
    const char* text = XResourceManagerString(d);
    if (!text) return 0;
    XrmInitialize();
    XrmDatabase db = XrmGetStringDatabase(text);
    if (!db) return 0;
    int factor = 0;
    char* type = nullptr;
    XrmValue value;
    if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        char* end = nullptr;
        double dpi = std::strtod(value.addr, &end);
        if (end != value.addr && std::isfinite(dpi) && dpi > 0) {
            double f = std::floor(dpi / 96.0 + 0.5);
            factor = f < 1 ? 1 : (f > maxScale ? maxScale : int(f));
        }
    }
    XrmDestroyDatabase(db);
    return factor;
}

// The largest factor whose window still fits on the screen (at least 1).
int fittingScale(Display* d) {
    int s = DefaultScreen(d);
    int f = std::min(DisplayWidth(d, s) / screenW, DisplayHeight(d, s) / screenH);
    return f < 1 ? 1 : f;
}

// Opens our own connection (StartWatching watches it); null when there is no
// X display to use (no DISPLAY, or SDL told to use another video driver).
Display* openOwnConnection() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && *driver && std::strcmp(driver, "x11") != 0) return nullptr;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return nullptr;
    // On an X desktop SDL 2 would fall back to a window nobody can see when
    // the X server is not there (or has just gone), and run on unseen for
    // ever; held to X, it says that it cannot start instead. A Wayland
    // session keeps SDL's own choice.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!wayland || !*wayland) setDefault("SDL_VIDEODRIVER", "x11");
    XSetIOErrorHandler(onIOError);
    // A write to a closed X connection must come back as an error that Xlib
    // reports, not end the process silently with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    Display* d = XOpenDisplay(nullptr);
    if (!d) return nullptr;
    std::snprintf(ownName, sizeof ownName, "%s", DisplayString(d));
    ownFd = ConnectionNumber(d);
    return d;
}

#endif  // QUORB_HAVE_X11

}  // namespace

// --- The entry points --------------------------------------------------------

void RequireDisplay() {
#if !defined(_WIN32) && !defined(__APPLE__)
    // Without these SDL falls back to a window nobody can see, and the
    // program would run on unseen with no way to end it.
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    if (set("SDL_VIDEODRIVER") || set("DISPLAY") || set("WAYLAND_DISPLAY")) return;
    sayOwn("No display: set DISPLAY or WAYLAND_DISPLAY to run Quorb Organiser\n");
    std::exit(1);
#endif
}

void RequestPresentation() {
    // SDL 2's own renderer drawing straight into the window: no OpenGL
    // driver to load (most of the memory), no window re-created for it (a
    // second map at start-up), no shader cache before the first frame.
    setDefault("SDL_RENDER_DRIVER", "software");
    setDefault("SDL_FRAMEBUFFER_ACCELERATION", "0");
    // The main loop has no pause of its own; on a desktop this keeps an idle
    // window from taking a whole core by showing each frame at the display's
    // pace (see StartVSync).
    setDefault("SDL12COMPAT_SYNC_TO_VBLANK", "1");
}

void StartVSync() {
    // Read as sdl12-compat reads it: a number, 0 (or none) for off.
    const char* wanted = std::getenv("SDL12COMPAT_SYNC_TO_VBLANK");
    if (!wanted || std::atoi(wanted) == 0) return;
    if (const char* why = syncRenderer())
        sayOwn("Frames are not held to the display's refresh (%.160s); the window redraws as fast as it can\n", why);
}

void RequestScaling() {
#ifdef QUORB_HAVE_X11
    own = openOwnConnection();
#endif
    setDefault("SDL12COMPAT_SCALE_METHOD", "nearest");
    if (std::getenv("SDL12COMPAT_WINDOW_SCALING")) return;

    int factor = 0;
    if (const char* forced = std::getenv("QUORB_SCALE")) {
        factor = parseScale(forced);
        if (factor == 0)
            sayOwn("QUORB_SCALE=%.40s is not a whole number from 1 to %d; ignored\n", forced, maxScale);
    }
    if (factor == 0) {
        int wanted = parseScale(std::getenv("GDK_SCALE"));
#ifdef QUORB_HAVE_X11
        if (wanted == 0 && own) wanted = scaleFromResources(own);
        if (wanted > 1 && own) wanted = std::min(wanted, fittingScale(own));
#endif
        factor = wanted;
    }
    if (factor > 1) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", factor);
        setDefault("SDL12COMPAT_WINDOW_SCALING", text);
    }
}

void StartWatching() {
#ifdef QUORB_HAVE_X11
    if (own) startWatcher();
#endif
}

void WatchDisplay() {
#ifdef QUORB_HAVE_X11
    // SDL installs a handler of its own when it opens the window.
    XSetIOErrorHandler(onIOError);
#endif
}
