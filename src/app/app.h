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
// Held by every change of the diary with its save (handleKey) and by
// RetryFailedSave, which another thread may call: a retry never saves a
// diary in the middle of a change. Never held across a call into SDL.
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

// --- Start-up, main loop and shutdown, in the order main calls them -------------
// Hides the console window on Windows; does nothing elsewhere.
void HideConsole();
// SIGHUP, SIGTERM and SIGINT: the first retries a failed save at once
// (RetryFailedSave) and ends the main loop as a close request does; a second
// ends the process at once with status 128 + its number. Call first, before
// any thread starts: it blocks them in every thread to come.
void CatchEndingSignals();
// Starts the thread that waits for them. Call after InitSDL: a second thread
// makes every getc of SDL's start-up take a lock, which slows it down; a
// signal that comes earlier waits, blocked, until this thread takes it.
void WatchEndingSignals();
// Takes the diary's lock for the life of the process (diary_lock.h). When
// another Quorb Organiser holds it, prints "data.txt is already open in
// another Quorb Organiser (process N)" (or that its id is not known yet) and
// exits with status 1; when the lock file's name is taken by something else,
// says so once and locks the folder instead; when no lock can be had at all,
// says so once and goes on. A start that ends before its diary is loaded
// removes the lock file it made.
void LockDiary();
// RequestPresentation, RequestScaling, StartWatching, StartVSync and WatchDisplay: display.h.
// Starts SDL video and audio and installs DestroySDL; exit 1 on failure.
void InitSDL();
// Opens the window (layout.h) in its depth; exit 1 on failure.
void InitVideo();
// Opens audio in the sound format of layout.h; exit 1 on failure.
void InitAudio();
// Window icon and caption (assets.cpp); a missing icon is skipped.
void SetupWindow();
// Background, mascot, buttons, sounds and fonts (assets.cpp). A picture,
// sprite directory or font that cannot be read ends the program with status
// 1 after one line naming it and the reason; a missing sound stays silent.
void LoadAssets();
// Loads and sorts the diary; exit 1 when it must not be used (organiser::Load).
void LoadDiary();
// Runs until Escape or a close request: events to handleKey, then DrawScene.
void MainLoop();
// At any ending: when the last save failed, tries once more and prints the
// outcome. Safe from any thread (not from inside a change of the diary); it
// waits a few seconds at most for a change under way, and acts once per
// failure, whichever ending calls it first.
void RetryFailedSave();
// Exit handler: frees the sounds and fonts, closes audio, quits SDL.
void DestroySDL();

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
