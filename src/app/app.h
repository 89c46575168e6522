// app.h: the application's global state, start-up, main loop and shutdown.
//
// Every long-lived object is a global here: the window surface, the diary,
// the entry shown in full and the state of the keyboard state machine. They
// are loaded once at start-up and kept for the life of the process; only the
// fonts and the sounds are released, by the exit handler DestroySDL. Only
// what another file calls is declared here; the rest stays in its file.
#pragma once

#include <SDL.h>
#include <SDL_mixer.h>

#include <mutex>

#include "diary.h"
#include "font.h"
#include "sprite.h"
#include "sprite_base.h"

// --- Window -----------------------------------------------------------------
extern int screenW;           // windowW (layout.h)
extern int screenH;           // windowH
extern SDL_Surface* screen;   // the window surface
extern SDL_Surface* back;     // the background, in the display format
extern SDL_Surface* icon;     // the window icon, or null without one

// --- Keyboard state machine ---------------------------------------------------
extern int state;      // stateMenu, stateTyping, stateRemoving, stateChoosing or stateViewing
extern int selected;   // highlighted button: buttonAdd, buttonRemove or buttonView
extern int dis;        // list page on show, from 1
extern int sel;        // selected entry number, 0 for none
extern int part;       // field being typed: 0 day, 1 month, 2 year, 3 name, 4 description
extern int wordLen;    // characters typed into that field
extern char tD[3];
extern char tM[3];
extern char tY[5];
extern char tName[mx];
extern char tDesc[mx2];

// --- Diary --------------------------------------------------------------------
extern organiser O;    // the diary
extern entry viewEn;   // copy of the entry shown in full
// Held by every change of the diary with its save (LoadDiary, handleKey) and
// by RetryFailedSave, which another thread may call: a retry never saves a
// diary in the middle of a change. Never held across a call into SDL; taken
// before standard output's lock, never after (ending.h lists the threads).
extern std::timed_mutex diaryMutex;

// --- Pictures, sprites and fonts -----------------------------------------------
extern CSpriteBase quorbbase;   // the mascot's frames
extern CSprite quorb;           // the mascot
// Frame sets and sprites of the three buttons: 1 the normal look, 2 the selected one.
extern CSpriteBase addBut1B, addBut2B, minusBut1B, minusBut2B, viewBut1B, viewBut2B;
extern CSprite addBut1, addBut2, minusBut1, minusBut2, viewBut1, viewBut2;
extern SDLFont* font1;  // white: the list
extern SDLFont* font2;  // yellow: the highlighted row and all other text

// --- Sounds -------------------------------------------------------------------
extern Mix_Chunk* chirp;    // confirmation
extern Mix_Chunk* unChirp;  // removal

// --- The stages of the program, in the order main calls them ------------------
// Line-buffered output (each line appears as it happens, also through a pipe),
// the ending signals caught (ending.h) before any thread starts, the console
// hidden on Windows; ends with status 1 and one line when there is no display
// to show a window on (RequireDisplay, display.h), before any file is touched.
void BeginProcess();
// Takes the diary's lock for the life of the process (lockDiary, diary_lock.h)
// or ends the program. When another Quorb Organiser holds it, prints "data.txt
// is already open in another Quorb Organiser (process N)" (or that its id is
// not known yet) and exits with status 1, before a window opens; when the lock
// file's name is taken by something else, says so once and locks the folder
// instead; when no lock can be had at all, says so once and goes on. A start
// that ends before its diary is loaded removes the lock file it made.
void ClaimDiary();
// SDL, the window, audio, the icon and caption, in that order; exit 1 when
// SDL, the window or audio cannot start.
void OpenWindow();
// Background, mascot, buttons, sounds and fonts (assets.cpp). A picture,
// sprite directory or font that cannot be read ends the program with status
// 1 after one line naming it and the reason; a missing sound stays silent.
void LoadAssets();
// Loads and sorts the diary, holding diaryMutex as every change of it does;
// exit 1 when it must not be used (organiser::Load).
void LoadDiary();
// Runs until Escape, a close request or RequestEnd: SDL's events to
// handleKey, then DrawScene when something on the window changed; between
// passes it sleeps until something can change the picture (see below).
void MainLoop();
// At the end of the loop, and at every other ending, a failed save is tried
// once more: RetryFailedSave (ending.h).

// OpenWindow's steps. Starts SDL video and audio and installs DestroySDL,
// with what SDL must know before (PrepareDisplay) and the ending thread after
// (StartEndingThread: a second thread slows SDL's start-up); exit 1 on failure.
void InitSDL();
// Opens the window (layout.h) in its depth, then WindowOpened (display.h);
// exit 1 on failure.
void InitVideo();
// Opens audio in the sound format of layout.h; exit 1 on failure.
void InitAudio();
// Window icon and caption (assets.cpp); a missing icon is skipped.
void SetupWindow();
// Exit handler: frees the sounds and fonts, closes audio, quits SDL.
void DestroySDL();

// --- What wakes the main loop ---------------------------------------------------
// After each pass the loop sleeps (poll) on SDL's X connection, its own
// self-pipe and the descriptors given to WatchReadable, until the mascot's
// next frame (CSprite::nextChange) at the latest. A pass draws the whole
// window when a key was pressed, the window was exposed or resized, the
// mascot's frame is due, WakeMainLoop was called, or a watcher or the pass
// hook says it changed something; other events (the pointer, key releases)
// are taken and drawn nothing for. Without the refresh sync (the classic SDL
// 1.2) a frame waits until FramePaceMs (display.h) has passed since the last.
// Audio is paused while no sound plays, so that the mixer sleeps too.
//
// From any thread, signal handlers included (it writes one byte to the
// loop's self-pipe): the next pass runs at once and draws. An SDL event
// pushed from another thread needs this too, or it waits for the next wake.
void WakeMainLoop();
// From any thread, signal handlers included: the loop ends after its current
// pass, as after a close request; a request made before the loop starts ends
// it at once. The loop that ends takes the request.
void RequestEnd();
// Main thread: the loop also sleeps on `fd` (an inotify descriptor, say) and,
// on each pass that finds it readable, calls onReadable(fd) on the main
// thread, after the events; it returns true when it changed what the window
// shows. onReadable must read what made `fd` readable, or the loop wakes at
// once again. At most maxWatched descriptors; false when full.
constexpr int maxWatched = 6;
bool WatchReadable(int fd, bool (*onReadable)(int fd));
// Main thread: the loop no longer sleeps on `fd` (before it is closed).
void UnwatchReadable(int fd);
// Main thread: called once on every pass, after the events and the watchers,
// before the frame; returns true when it changed what the window shows. Null
// for none (the default).
void SetPassHook(bool (*hook)());
// How long the loop may sleep, in ms, -1 for as long as nothing wakes it:
// a frame owed is drawn once paceMs has passed since the last frame (at
// once with a pace of 0); without one, the loop sleeps until the mascot's
// next change when it animates. Ticks are SDL's (SDL_GetTicks).
int LoopSleepMs(Uint32 now, bool frameOwed, Uint32 lastFrame, int paceMs, bool mascotAnimates, Uint32 mascotChange);

// --- Each frame and each key ---------------------------------------------------------
// The background over the whole window.
void DrawBG();
// Composes and shows one frame from the globals (scene.cpp).
void DrawScene();
// The keyboard state machine: one key press (keys.cpp).
void handleKey(int sym);
// Empties the five typing buffers, and forgets the removal that Backspace
// could bring back.
void clearTmps();
// The entry that Backspace in the menu would bring back, right after its
// removal and until the next key; null otherwise (keys.cpp).
const entry* removalToUndo();

// Puts every global of the keyboard state machine and the diary back to its
// starting value: the menu, add highlighted, page 1, empty typing buffers,
// an empty diary. For tests and tools that drive the globals directly.
void resetAppState();
