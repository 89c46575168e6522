// display.cpp: how frames are presented and paced, window scaling, and the
// X connections: SDL's, for the main loop to wait on, and the program's own,
// for the ending to watch.
//
// Sections: settings for SDL | the refresh sync | the X connections | the X
// display's resources | the entry points.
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
#include <SDL_syswm.h>  // SDL's X connection
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <signal.h>

#include "ending.h"  // the loss of the display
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

// Whether the refresh sync is wanted, read as sdl12-compat reads
// SDL12COMPAT_SYNC_TO_VBLANK: a number, 0 (or none) for off.
bool syncWanted() {
    const char* wanted = std::getenv("SDL12COMPAT_SYNC_TO_VBLANK");
    return wanted && std::atoi(wanted) != 0;
}

// The pace the main loop keeps; 0 while SDL keeps it.
int framePaceMs = 0;

// --- The X connections -------------------------------------------------------
#ifdef QUORB_HAVE_X11

// Our own connection, opened before SDL's: it answers the resource query and
// stays open, idle, so that its end tells that the X server has gone
// (WatchDisplayConnection, ending.h).
Display* own = nullptr;

// SDL's connection, which carries the window's events; null until the
// window is open, or without X.
Display* sdlDisplay = nullptr;
void (*lockSdlDisplay)() = nullptr;
void (*unlockSdlDisplay)() = nullptr;

// Xlib's I/O error handler, on whichever thread used the dead connection
// (SDL's or the driver's). Its default calls exit(), whose handlers would
// shut SDL and the GL driver down over the dead connection and can spin
// there for ever.
int onIOError(Display* d) {
    const int err = errno;
    if (!own && d) WatchDisplayConnection(-1, DisplayString(d));
    EndForLostDisplay(err);
}

// Finds SDL's connection through SDL_GetWMInfo, which both SDL 1.2s answer.
void findSdlDisplay() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) <= 0 || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return;
    sdlDisplay = info.info.x11.display;
    lockSdlDisplay = info.info.x11.lock_func;
    unlockSdlDisplay = info.info.x11.unlock_func;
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

// Opens our own connection; null when there is no X display to use (no
// DISPLAY, or SDL told to use another video driver).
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
    if (d) WatchDisplayConnection(ConnectionNumber(d), DisplayString(d));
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
    sayOnNewLine("No display: set DISPLAY or WAYLAND_DISPLAY to run Quorb Organiser\n");
    std::exit(1);
#endif
}

void PrepareDisplay() {
    RequestPresentation();
#ifdef QUORB_HAVE_X11
    own = openOwnConnection();
#endif
    RequestScaling();
}

void RequestPresentation() {
    // SDL 2's own renderer drawing straight into the window: no OpenGL
    // driver to load (most of the memory), no window re-created for it (a
    // second map at start-up), no shader cache before the first frame.
    setDefault("SDL_RENDER_DRIVER", "software");
    setDefault("SDL_FRAMEBUFFER_ACCELERATION", "0");
    // Each present waits for the display's refresh (see StartVSync), so a
    // burst of keys is drawn at the display's pace, not as fast as it can.
    setDefault("SDL12COMPAT_SYNC_TO_VBLANK", "1");
}

void RequestScaling() {
    setDefault("SDL12COMPAT_SCALE_METHOD", "nearest");
    if (std::getenv("SDL12COMPAT_WINDOW_SCALING")) return;

    int factor = 0;
    if (const char* forced = std::getenv("QUORB_SCALE")) {
        factor = parseScale(forced);
        if (factor == 0)
            sayOnNewLine("QUORB_SCALE=%.40s is not a whole number from 1 to %d; ignored\n", forced, maxScale);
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

void WindowOpened() {
    framePaceMs = syncWanted() && !StartVSync() ? ownFramePaceMs : 0;
#ifdef QUORB_HAVE_X11
    // SDL installs a handler of its own when it opens the window.
    XSetIOErrorHandler(onIOError);
    findSdlDisplay();
#endif
}

bool StartVSync() {
    if (!syncWanted()) return false;
    const char* why = syncRenderer();
    if (!why) return true;
    sayOnNewLine("Frames are not held to the display's refresh (%.160s); the program keeps them to %d a second "
           "itself\n",
           why, 1000 / ownFramePaceMs);
    return false;
}

int FramePaceMs() { return framePaceMs; }

int DisplayEventFd(int* checkEveryMs) {
#ifdef QUORB_HAVE_X11
    if (sdlDisplay) {
        *checkEveryMs = -1;
        return ConnectionNumber(sdlDisplay);
    }
#endif
    char driver[32] = "";
    SDL_VideoDriverName(driver, sizeof driver);
    *checkEveryMs = std::strcmp(driver, "dummy") == 0 ? -1 : ownFramePaceMs;
    return -1;
}

bool DisplayEventsWaiting() {
    SDL_PumpEvents();
    SDL_Event event;
    if (SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) > 0) return true;
#ifdef QUORB_HAVE_X11
    // Replies read while SDL presented or pumped may have brought events
    // along into Xlib's queue, where a sleep on the connection cannot see them.
    if (sdlDisplay) {
        if (lockSdlDisplay) lockSdlDisplay();
        const int queued = XEventsQueued(sdlDisplay, QueuedAlready);
        if (unlockSdlDisplay) unlockSdlDisplay();
        return queued > 0;
    }
#endif
    return false;
}
