// app.cpp: the globals, the stages of start-up, and shutdown. The main loop
// is in loop.cpp, the endings other than Escape in ending.cpp.
#include "app.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "diary_lock.h"
#include "display.h"
#include "ending.h"
#include "layout.h"
#include "reload.h"
#include "say.h"

#ifdef _WIN32
#include <windows.h>  // the console window that start-up hides
#endif

// --- Globals, with their starting values ---------------------------------------

int screenW = windowW;
int screenH = windowH;
SDL_Surface* screen = nullptr;
SDL_Surface* back = nullptr;
SDL_Surface* icon = nullptr;

int state = stateMenu;
int selected = buttonAdd;
int dis = 1;
int sel = 0;
int part = 0;
int wordLen = 0;
char tD[3];
char tM[3];
char tY[5];
char tName[mx];
char tDesc[mx2];

organiser O;
entry viewEn;
std::timed_mutex diaryMutex;

namespace {
// Until the diary is loaded, a start that ends takes its lock file with it.
bool diaryOpened = false;
}  // namespace

Mix_Chunk* chirp = nullptr;
Mix_Chunk* unChirp = nullptr;

CSpriteBase quorbbase;
CSprite quorb;
CSpriteBase addBut1B, addBut2B, minusBut1B, minusBut2B, viewBut1B, viewBut2B;
CSprite addBut1, addBut2, minusBut1, minusBut2, viewBut1, viewBut2;
SDLFont* font1 = nullptr;
SDLFont* font2 = nullptr;

void resetAppState() {
    state = stateMenu;
    selected = buttonAdd;
    dis = 1;
    sel = 0;
    part = 0;
    wordLen = 0;
    clearTmps();
    O = organiser();
    viewEn = entry();
    ForgetRetries();
}

// --- Start-up ------------------------------------------------------------------------

namespace {

void hideConsole() {
#ifdef _WIN32
    ShowWindow(GetConsoleWindow(), SW_HIDE);
#endif
}

// At the end of a start that never reached its diary.
void dropLockOfRefusedStart() {
    if (!diaryOpened) dropDiaryLock();
}

}  // namespace

void BeginProcess() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    CatchEndingSignals();
    hideConsole();
    RequireDisplay();
}

void ClaimDiary() {
    long holder = 0;
    int err = 0;
    std::string planted, lockName;
    switch (lockDiary(diaryFile, &holder, &err, &planted, &lockName)) {
    case lockResult::held:
        if (!planted.empty())
            sayOnNewLine("%s is not this program's lock file (%s): it is left as it is, and the diary's folder is locked "
                   "instead\n",
                   lockName.c_str(), planted.c_str());
        std::atexit(dropLockOfRefusedStart);
        break;
    case lockResult::busy:
        if (holder > 0)
            sayOnNewLine("%s is already open in another Quorb Organiser (process %ld)\n", diaryFile, holder);
        else
            sayOnNewLine("%s is already open in another Quorb Organiser (its process id is not known yet)\n", diaryFile);
        std::exit(1);
    case lockResult::missing:
        // The lock guards against a mistake; it never keeps a diary closed.
        sayOnNewLine("%s is not locked against a second Quorb Organiser: %s\n", diaryFile, std::strerror(err));
        break;
    }
}

void OpenWindow() {
    InitSDL();
    InitVideo();
    InitAudio();
    SetupWindow();
}

void InitSDL() {
    PrepareDisplay();
    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO) != 0) {
        sayContinuing("Unable to initialize SDL: %s\n", SDL_GetError());
        std::exit(1);
    }
    std::atexit(DestroySDL);
    // With a second thread running, every character libX11 reads of the
    // locale's Compose table during SDL's start takes a lock, which slowed
    // the start by a sixth (docs/performance.md, start-up).
    StartEndingThread();
}

void InitVideo() {
    screen = SDL_SetVideoMode(screenW, screenH, windowDepth, SDL_DOUBLEBUF);
    if (!screen) {
        sayContinuing("Unable to set video mode: %s\n", SDL_GetError());
        std::exit(1);
    }
    WindowOpened();
}

void InitAudio() {
    static_assert(audioFormatS16LSB == AUDIO_S16LSB, "the sound format named in layout.h");
    if (Mix_OpenAudio(audioRate, AUDIO_S16LSB, audioChannels, audioChunk) == -1) {
        sayContinuing("Unable to open audio: %s\n", SDL_GetError());
        std::exit(1);
    }
}

void LoadDiary() {
    bool loaded;
    {
        // The ending thread may retry a save at any moment from here on.
        std::lock_guard<std::timed_mutex> hold(diaryMutex);
        loaded = O.Load();
        if (loaded) O.bubbleSort();
    }
    if (!loaded) std::exit(1);
    diaryOpened = true;
    // From now on a change made elsewhere wakes the loop and is shown.
    StartDiaryReload();
}

// --- Shutdown ----------------------------------------------------------------------------

// A lost display never reaches this handler: the ending (ending.cpp) ends the
// process first, so SDL_Quit never waits on a dead connection.
void DestroySDL() {
    if (chirp) Mix_FreeChunk(chirp);
    if (unChirp) Mix_FreeChunk(unChirp);
    chirp = nullptr;
    unChirp = nullptr;
    freeFont(font1);
    freeFont(font2);
    font1 = nullptr;
    font2 = nullptr;
    Mix_CloseAudio();
    SDL_Quit();
}
