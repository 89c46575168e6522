// app.cpp: globals, SDL start-up and shutdown, asset loading and the main loop.
#include "app.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

int screenW = 390;
int screenH = 370;
SDL_Surface* screen = nullptr;
SDL_Surface* back = nullptr;

int state = 1;
int selected = 1;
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

void HideConsole() {
#ifdef _WIN32
    ShowWindow(GetConsoleWindow(), SW_HIDE);
#endif
}

void InitSDL() {
    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO) != 0) {
        std::printf("Unable to initialize SDL: %s\n", SDL_GetError());
        std::exit(1);
    }
    std::atexit(DestroySDL);
}

void InitVideo() {
    screen = SDL_SetVideoMode(screenW, screenH, 16, SDL_DOUBLEBUF);
    if (!screen) {
        std::printf("Unable to set video mode: %s\n", SDL_GetError());
        std::exit(1);
    }
}

void InitAudio() {
    if (Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 4096) == -1) {
        std::printf("Unable to open audio: %s\n", SDL_GetError());
        std::exit(1);
    }
}

void DestroySDL() {
    if (chirp) Mix_FreeChunk(chirp);
    if (unChirp) Mix_FreeChunk(unChirp);
    chirp = nullptr;
    unChirp = nullptr;
    Mix_CloseAudio();
    SDL_Quit();
}

void SetupWindow() {
    // A missing icon only leaves the window without one.
    SDL_RWops* rw = SDL_RWFromFile("data/quorbN.bmp", "rb");
    SDL_Surface* icon = rw ? SDL_LoadBMP_RW(rw, 1) : nullptr;
    SDL_WM_SetIcon(icon, nullptr);
    SDL_WM_SetCaption("Quorb Organiser", "Quorb");
}

// Ends start-up for an asset the window cannot do without. The reason is the
// system's when the file does not open, SDL's when it opens but is unusable.
[[noreturn]] static void assetFailed(const char* path) {
    const char* reason = SDL_GetError();
    if (FILE* f = std::fopen(path, "rb")) {
        std::fclose(f);
    } else {
        reason = std::strerror(errno);
    }
    std::printf("Cannot load %s: %s\n", path, reason);
    std::exit(1);
}

static Mix_Chunk* loadSound(const char* path) {
    SDL_RWops* rw = SDL_RWFromFile(path, "rb");
    return rw ? Mix_LoadWAV_RW(rw, 1) : nullptr;
}

void LoadAssets() {
    back = ImageLoad("data/bg3.bmp");
    if (!back) assetFailed("data/bg3.bmp");
    chirp = loadSound("data/sound/choip.wav");
    unChirp = loadSound("data/sound/biwoowoo.wav");
}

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

