// app.h: the application's global state, start-up, main loop and shutdown.
//
// Every long-lived object is a global here: the window surface, the diary,
// the entry shown in full and the state of the keyboard state machine. They
// are loaded once at start-up and kept for the life of the process; only the
// fonts and the sounds are released, by the exit handler DestroySDL.
#pragma once

#include <SDL.h>
#include <SDL_mixer.h>

#include "diary.h"
#include "font.h"
#include "picture.h"
#include "sprite.h"
#include "sprite_base.h"

// --- Window -----------------------------------------------------------------
extern int screenW;           // 390
extern int screenH;           // 370
extern SDL_Surface* screen;   // the window surface
extern SDL_Surface* back;     // the background, in the display format
extern SDL_Surface* icon;     // the window icon, or null without one

// --- Keyboard state machine ---------------------------------------------------
extern int state;      // 1 menu, 2 typing, 3 remove choice, 4 view choice, 6 viewing
extern int selected;   // highlighted button: 1 add, 2 remove, 3 view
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

// Takes the diary's lock for the life of the process. When another Quorb
// Organiser holds it, prints "data.txt is already open in another Quorb
// Organiser" (with its process id where known) and exits with status 1; when
// no lock can be had for another reason, says so once and goes on.
void LockDiary();
// Loads and sorts the diary; exit 1 when it must not be used (organiser::Load).
void LoadDiary();
// At exit: when the last save failed, tries once more and prints the outcome.
void RetryFailedSave();
// Hides the console window on Windows; does nothing elsewhere.
void HideConsole();
// Asks SDL 1.2 on SDL 2 (sdl12-compat) to wait for the display's vertical
// blank at each flip, unless the user set SDL12COMPAT_SYNC_TO_VBLANK
// already. Call before InitSDL; the classic SDL 1.2 ignores it.
void RequestVSync();
// Starts SDL video and audio and installs DestroySDL; exit 1 on failure.
void InitSDL();
// Opens the 390 x 370 window at 16 bits per pixel; exit 1 on failure.
void InitVideo();
// Opens audio at 22050 Hz, 16-bit stereo; exit 1 on failure.
void InitAudio();
// Exit handler: frees the sounds and fonts, closes audio, quits SDL.
void DestroySDL();
// Window icon and caption.
void SetupWindow();
// Background, mascot, buttons, sounds and fonts. A picture, sprite directory
// or font that cannot be read ends the program with status 1 after one line
// naming it and the reason; a missing sound stays silent.
void LoadAssets();
// Ends start-up for an asset the window cannot do without: one line naming
// it and the reason, then exit status 1.
[[noreturn]] void assetFailed(const char* what, const char* reason);
// Ends start-up unless a frame-set loader gave at least one frame.
void requireFrames(const char* dir, int loadResult, const CSpriteBase& base);
// Ends start-up when a font did not load.
void requireFont(SDLFont* font, const char* dir);
// Runs until Escape or a close request.
void MainLoop();

// --- Scene ----------------------------------------------------------------------
// Loads a BMP and converts it to the display format; null on failure.
SDL_Surface* ImageLoad(const char* path);
void DrawIMG(SDL_Surface* image, int x, int y);
void DrawBG();
// Loads the white and the yellow font from "data/font2".
void fontSetup();
// Loads and places the six button sprites.
void setupButtons();
// Composes and shows one frame from the globals.
void DrawScene();

// --- Keys -----------------------------------------------------------------------
void handleKey(int sym);
void clearTmps();
