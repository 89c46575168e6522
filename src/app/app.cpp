// app.cpp: the globals, SDL start-up and shutdown, and the main loop.
#include "app.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diary_lock.h"
#include "layout.h"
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
}

// --- Start-up ------------------------------------------------------------------------

void HideConsole() {
#ifdef _WIN32
    ShowWindow(GetConsoleWindow(), SW_HIDE);
#endif
}

void LockDiary() {
    long holder = 0;
    int err = 0;
    switch (lockDiary(diaryFile, &holder, &err)) {
    case lockResult::held:
        break;
    case lockResult::busy:
        if (holder > 0)
            sayOwn("%s is already open in another Quorb Organiser (process %ld)\n", diaryFile, holder);
        else
            sayOwn("%s is already open in another Quorb Organiser\n", diaryFile);
        std::exit(1);
    case lockResult::missing:
        // The lock guards against a mistake; it never keeps a diary closed.
        sayOwn("%s is not locked against a second Quorb Organiser: %s\n", diaryFile, std::strerror(err));
        break;
    }
}

void InitSDL() {
    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO) != 0) {
        sayOn("Unable to initialize SDL: %s\n", SDL_GetError());
        std::exit(1);
    }
    std::atexit(DestroySDL);
}

void InitVideo() {
    screen = SDL_SetVideoMode(screenW, screenH, windowDepth, SDL_DOUBLEBUF);
    if (!screen) {
        sayOn("Unable to set video mode: %s\n", SDL_GetError());
        std::exit(1);
    }
}

void InitAudio() {
    static_assert(audioFormatS16LSB == AUDIO_S16LSB, "the sound format named in layout.h");
    if (Mix_OpenAudio(audioRate, AUDIO_S16LSB, audioChannels, audioChunk) == -1) {
        sayOn("Unable to open audio: %s\n", SDL_GetError());
        std::exit(1);
    }
}

void LoadDiary() {
    if (!O.Load()) std::exit(1);
    O.bubbleSort();
}

// --- Main loop ---------------------------------------------------------------------------

void MainLoop() {
    bool done = false;
    while (!done) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) {
                done = true;
            } else if (event.type == SDL_KEYDOWN) {
                if (event.key.keysym.sym == SDLK_ESCAPE)
                    done = true;
                else
                    handleKey(event.key.keysym.sym);
            }
        }
        DrawScene();
    }
}

// --- Shutdown ----------------------------------------------------------------------------

void RetryFailedSave() {
    if (O.saveFailure[0] == '\0') return;
    sayOwn("The last save of %s failed (%s): trying once more\n", diaryFile, O.saveFailure);
    if (O.Save())
        sayOwn("%s saved\n", diaryFile);
    else
        sayOwn("%s is not saved: %s; the changes since its last save are lost\n", diaryFile, O.saveFailure);
}

// A lost display never reaches this handler: display.cpp ends the process
// first, so SDL_Quit never waits on a dead connection.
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
