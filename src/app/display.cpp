// display.cpp: window scaling and the loss of the display.
//
// Sections: settings for SDL | the X display (resources, loss) | the entry
// points.
#include "display.h"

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
#include <poll.h>
#include <pthread.h>
#include <signal.h>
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

// --- The X display -----------------------------------------------------------
#ifdef QUORB_HAVE_X11

// Our own connection, opened before SDL's: it answers the resource query and
// stays open, idle, so that its end tells that the X server has gone.
Display* own = nullptr;
char ownName[128];

// Ends the process for a lost display, once, from whichever thread notices
// first; the other waits for the end.
[[noreturn]] void displayLost(const char* name, int err) {
    static std::atomic<bool> ending{false};
    if (ending.exchange(true))
        for (;;) pause();
    // EAGAIN or nothing at all is how Xlib sees a server that hung up.
    const char* why = (err == 0 || err == EAGAIN) ? "the X server closed the connection" : std::strerror(err);
    char line[256];
    // Its own line, even right after the "lol" that ends start-up.
    int n = std::snprintf(line, sizeof line, "%sLost the display %s: %s\n", sayLineOpen() ? "\n" : "", name, why);
    if (n < 0) n = 0;
    if (n >= int(sizeof line)) n = int(sizeof line) - 1;
    // Another thread may hold standard output while writing to a pipe that
    // nobody reads; the line must get out and the process end all the same.
    if (ftrylockfile(stdout) == 0) {
        std::fflush(stdout);
        funlockfile(stdout);
    }
    ssize_t ignored = write(STDOUT_FILENO, line, size_t(n));
    (void)ignored;
    _exit(1);
}

// Xlib's I/O error handler. Its default calls exit(), whose handlers would
// shut SDL and the GL driver down over the dead connection and can spin
// there for ever.
int onIOError(Display* d) {
    int err = errno;
    displayLost(d ? DisplayString(d) : ownName, err);
}

// Waits for the end of our own connection: the X server has gone, whatever
// the main thread is doing at that moment (start-up, a frame inside the GL
// driver, shutdown).
void* watchConnection(void* arg) {
    int fd = *static_cast<int*>(arg);
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, -1) < 0) {
            if (errno == EINTR) continue;
            return nullptr;
        }
        // Nothing is ever asked on this connection, so whatever arrives is
        // read and dropped; end of file or an error is the server's end.
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN))) continue;
        displayLost(ownName, n == 0 ? 0 : errno);
    }
}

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

// Opens our own connection and starts watching it; null when there is no X
// display to use (no DISPLAY, or SDL told to use another video driver).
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
    static int fd = ConnectionNumber(d);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, watchConnection, &fd) == 0) pthread_detach(thread);
    return d;
}

#endif  // QUORB_HAVE_X11

}  // namespace

// --- The entry points --------------------------------------------------------

void RequestVSync() {
    // The main loop has no pause of its own; on a desktop this keeps an idle
    // window from taking a whole core by showing each frame at the display's
    // pace.
    setDefault("SDL12COMPAT_SYNC_TO_VBLANK", "1");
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

void WatchDisplay() {
#ifdef QUORB_HAVE_X11
    // SDL installs a handler of its own when it opens the window.
    XSetIOErrorHandler(onIOError);
#endif
}
