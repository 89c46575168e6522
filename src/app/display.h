// display.h: how the window meets the desktop's display: how its frames are
// presented and paced, its scale on a high-density screen, the X connections
// (SDL's, which the main loop waits on, and the program's own, whose end
// tells that the display is gone). The user's own settings of SDL's
// variables always stand.
//
// Frames are presented by SDL 2's software renderer straight into the
// window (no OpenGL), each present held to the display's refresh. The user
// goes back to the OpenGL path with SDL_RENDER_DRIVER=opengl, and lets the
// window run free with SDL12COMPAT_SYNC_TO_VBLANK=0. The classic SDL 1.2
// knows none of this: there the main loop keeps the pace itself.
//
// Scaling is asked of SDL 1.2 on SDL 2 (sdl12-compat) through its
// SDL12COMPAT_WINDOW_SCALING setting; the program still draws its 390 x 370
// scene, and only the window is larger. The classic SDL 1.2 ignores it.
// Without X11 at build time only QUORB_SCALE and GDK_SCALE are read, the
// loss of the display is left to Xlib's default, and the main loop looks at
// SDL's queue at the display's pace instead of sleeping on SDL's connection.
#pragma once

// Ends the program with status 1 and one line when there is no display to
// show the window on: neither DISPLAY nor WAYLAND_DISPLAY is set, and the
// user did not choose a video driver (SDL_VIDEODRIVER=dummy, offscreen).
// Not on Windows or macOS, which need neither variable.
void RequireDisplay();

// What SDL must know before it starts (InitSDL calls it): the presentation
// (RequestPresentation), the window's scale (RequestScaling), and the
// program's own X connection, handed to the ending (ending.h) to watch.
void PrepareDisplay();
// Sets the defaults of SDL 1.2 on SDL 2 (sdl12-compat) for presenting,
// each unless the user set it already: SDL_RENDER_DRIVER=software,
// SDL_FRAMEBUFFER_ACCELERATION=0 and SDL12COMPAT_SYNC_TO_VBLANK=1. The
// classic SDL 1.2 ignores them.
void RequestPresentation();
// Chooses a whole scale factor for the window, unless the user set
// SDL12COMPAT_WINDOW_SCALING already: QUORB_SCALE, else GDK_SCALE, else the
// X resource Xft.dpi / 96 rounded (at least 1). The last two are lowered to
// what the screen can show. Pixels stay crisp (SDL12COMPAT_SCALE_METHOD=
// nearest) unless the user chose otherwise. A QUORB_SCALE that is not a
// whole number from 1 to 16 is ignored with one line.
void RequestScaling();

// Once the window is open (InitVideo calls it): the refresh sync
// (StartVSync) and the pace the main loop keeps (FramePaceMs), Xlib's
// handler for a lost connection in place of the one SDL installed, and
// SDL's connection for the main loop to wait on (DisplayEventFd).
void WindowOpened();
// Holds the window's presents to the display's refresh, unless
// SDL12COMPAT_SYNC_TO_VBLANK reads as 0: sdl12-compat's own request at the
// renderer's creation does not reach SDL 2's software renderer. The calls
// are found at run time (SDL12COMPAT_GetWindow, SDL 2's SDL_GetRenderer and
// SDL_RenderSetVSync). True when SDL now holds them; false when the user
// turned the sync off, or when the calls are missing or fail, as with the
// classic SDL 1.2: then one line on standard output says so, and the main
// loop keeps the pace itself (FramePaceMs).
bool StartVSync();
// The least time, in milliseconds, the main loop leaves between two frames
// (a frame about every refresh of a 60 Hz display) when SDL does not hold
// its presents to the refresh; 0 when SDL does, or when the user let the
// window run free (SDL12COMPAT_SYNC_TO_VBLANK=0). Set by WindowOpened.
int FramePaceMs();
constexpr int ownFramePaceMs = 17;

// The file descriptor of SDL's X connection, which the main loop sleeps on
// for SDL's events; -1 when there is none. Then *checkEveryMs says how often
// the loop must look at SDL's queue all the same: -1 never (SDL's dummy
// driver, which has no events of its own), else a refresh (a driver whose
// events cannot be waited for here, such as Wayland's).
int DisplayEventFd(int* checkEveryMs);
// True when SDL holds events, or its X connection holds some already read,
// that a sleep on the connection would not see. Reads what the connection
// has (SDL_PumpEvents). Main thread only.
bool DisplayEventsWaiting();
