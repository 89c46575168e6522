// display.h: how the window meets the desktop's display: how its frames are
// presented and paced, its scale on a high-density screen, and what happens
// when the X connection is lost. The user's own settings of SDL's variables
// always stand.
//
// Frames are presented by SDL 2's software renderer straight into the
// window (no OpenGL), each present waiting for the display's refresh. The
// user goes back to the OpenGL path with SDL_RENDER_DRIVER=opengl, and lets
// the window run free with SDL12COMPAT_SYNC_TO_VBLANK=0. The classic SDL
// 1.2 knows none of this and runs free.
//
// Scaling is asked of SDL 1.2 on SDL 2 (sdl12-compat) through its
// SDL12COMPAT_WINDOW_SCALING setting; the program still draws its 390 x 370
// scene, and only the window is larger. The classic SDL 1.2 ignores it.
// Without X11 at build time only QUORB_SCALE and GDK_SCALE are read, and the
// loss of the display is left to Xlib's default.
#pragma once

// Ends the program with status 1 and one line when there is no display to
// show the window on: neither DISPLAY nor WAYLAND_DISPLAY is set, and the
// user did not choose a video driver (SDL_VIDEODRIVER=dummy, offscreen).
// Call first, before any file is touched. Not on Windows or macOS, which
// need neither variable.
void RequireDisplay();

// Sets the defaults of SDL 1.2 on SDL 2 (sdl12-compat) for presenting,
// each unless the user set it already: SDL_RENDER_DRIVER=software,
// SDL_FRAMEBUFFER_ACCELERATION=0 and SDL12COMPAT_SYNC_TO_VBLANK=1. Call
// before InitSDL; the classic SDL 1.2 ignores them.
void RequestPresentation();
// Holds the window's presents to the display's refresh, once, unless
// SDL12COMPAT_SYNC_TO_VBLANK reads as 0: sdl12-compat's own request at the
// renderer's creation does not reach SDL 2's software renderer. The calls
// are found at run time (SDL12COMPAT_GetWindow, SDL 2's SDL_GetRenderer and
// SDL_RenderSetVSync); where they are missing or fail, as with the classic
// SDL 1.2, one line on standard output says so and the window runs free.
// Call right after InitVideo.
void StartVSync();
// Chooses a whole scale factor for the window before SDL starts, unless the
// user set SDL12COMPAT_WINDOW_SCALING already: QUORB_SCALE, else GDK_SCALE,
// else the X resource Xft.dpi / 96 rounded (at least 1). The last two are
// lowered to what the screen can show. Pixels stay crisp
// (SDL12COMPAT_SCALE_METHOD=nearest) unless the user chose otherwise. A
// QUORB_SCALE that is not a whole number from 1 to 16 is ignored with one
// line. Also opens the connection that StartWatching watches. Call before
// InitSDL.
void RequestScaling();
// Starts the thread that watches the display (see WatchDisplay), and the
// catching of fatal signals. Call right after InitSDL: with a second thread
// running, every character that libX11 reads of the locale's Compose table
// during SDL's keyboard set-up takes a lock, which slows the start by about
// a sixth (docs/performance.md, start-up). Until then a lost display is
// noticed by Xlib's I/O error handler, which ends the program the same way
// on the thread that noticed.
void StartWatching();
// Makes the loss of the display end the program at once: one line naming
// the display on standard output, then a failed save is tried once more
// (RetryFailedSave), then _exit(1), without the exit handlers (they would
// talk to the dead display). A library that crashes over the dead display
// (SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE) ends the same way; with the
// display alive such a signal crashes as before, with its core, after a
// wait of a few seconds for the display's end. The ending always runs on
// the thread that watches the display. Call right after the window has
// opened, so that Xlib's handler in force is this one, not one SDL
// installed.
void WatchDisplay();
