// app.cpp: globals, SDL start-up and shutdown, asset loading and the main loop.
#include "app.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "diary_lock.h"

#ifdef _WIN32
#include <windows.h>
#endif

int screenW = 390;
int screenH = 370;
SDL_Surface* screen = nullptr;
SDL_Surface* back = nullptr;
SDL_Surface* icon = nullptr;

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

CSpriteBase quorbbase;
CSprite quorb;
CSpriteBase addBut1B, addBut2B, minusBut1B, minusBut2B, viewBut1B, viewBut2B;
CSprite addBut1, addBut2, minusBut1, minusBut2, viewBut1, viewBut2;
SDLFont* font1 = nullptr;
SDLFont* font2 = nullptr;

void LockDiary() {
    long holder = 0;
    int err = 0;
    switch (lockDiary(diaryFile, &holder, &err)) {
    case lockResult::held:
        break;
    case lockResult::busy:
        if (holder > 0)
            std::printf("%s is already open in another Quorb Organiser (process %ld)\n", diaryFile, holder);
        else
            std::printf("%s is already open in another Quorb Organiser\n", diaryFile);
        std::exit(1);
    case lockResult::missing:
        // The lock guards against a mistake; it never keeps a diary closed.
        std::printf("%s is not locked against a second Quorb Organiser: %s\n", diaryFile, std::strerror(err));
        break;
    }
}

void LoadDiary() {
    if (!O.Load()) std::exit(1);
    O.bubbleSort();
}

void RetryFailedSave() {
    if (O.saveFailure[0] == '\0') return;
    std::printf("The last save of %s failed (%s): trying once more\n", diaryFile, O.saveFailure);
    if (O.Save())
        std::printf("%s saved\n", diaryFile);
    else
        std::printf("%s is not saved: %s; the changes since its last save are lost\n", diaryFile, O.saveFailure);
}

void HideConsole() {
#ifdef _WIN32
    ShowWindow(GetConsoleWindow(), SW_HIDE);
#endif
}

void RequestVSync() {
    // The main loop has no pause of its own; on a desktop this keeps an idle
    // window from taking a whole core by showing each frame at the display's
    // pace. The user's own setting, 0 included, stands.
    const char* const name = "SDL12COMPAT_SYNC_TO_VBLANK";
#ifdef _WIN32
    if (!std::getenv(name)) _putenv_s(name, "1");
#else
    setenv(name, "1", 0);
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

// True while the main loop runs. The process only exits from inside the loop
// when Xlib ends it because the display went away (the X server stopped, the
// session ended); SDL_Quit would then wait on the dead connection for ever,
// spinning, so shutdown leaves SDL to the process's end.
static bool looping = false;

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
    if (!looping) SDL_Quit();
}

void SetupWindow() {
    // A missing icon only leaves the window without one.
    icon = loadPicture(SDL_RWFromFile("data/quorbN.bmp", "rb"));
    SDL_WM_SetIcon(icon, nullptr);
    SDL_WM_SetCaption("Quorb Organiser", "Quorb");
}

// The system's reason why `path` cannot be opened; null when it can.
static const char* openError(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return std::strerror(errno);
    std::fclose(f);
    return nullptr;
}

void assetFailed(const char* what, const char* reason) {
    std::printf("Cannot load %s: %s\n", what, reason);
    std::exit(1);
}

void requireFrames(const char* dir, int loadResult, const CSpriteBase& base) {
    if (loadResult == 0 && base.frameCount >= 1) return;
    char info[512];
    std::snprintf(info, sizeof info, "%s/info", dir);
    if (const char* why = openError(info)) assetFailed(info, why);
    // A loader that failed after the info file left the file it concerns and
    // the reason in SDL's error text: "<file>: <reason>".
    if (loadResult != 0) {
        std::printf("Cannot load %s\n", SDL_GetError());
        std::exit(1);
    }
    assetFailed(dir, "its info file lists no frame");
}

void requireFont(SDLFont* font, const char* dir) {
    if (font) return;
    for (const char* file : {"font.ini", "font.raw"}) {
        char path[512];
        std::snprintf(path, sizeof path, "%s/%s", dir, file);
        if (const char* why = openError(path)) assetFailed(path, why);
    }
    assetFailed(dir, "font.ini does not give a side length from 1 to 4096");
}

static Mix_Chunk* loadSound(const char* path) {
    SDL_RWops* rw = SDL_RWFromFile(path, "rb");
    return rw ? Mix_LoadWAV_RW(rw, 1) : nullptr;
}

void LoadAssets() {
    const char* const bg = "data/bg3.bmp";
    back = ImageLoad(bg);
    if (!back) {
        const char* why = openError(bg);
        assetFailed(bg, why ? why : SDL_GetError());
    }

    requireFrames("data/quorb", quorbbase.initR("data/quorb"), quorbbase);
    quorb.init(&quorbbase, screen);
    quorb.set(11, 100);
    quorb.setSpeed(2.0f);

    setupButtons();

    chirp = loadSound("data/sound/choip.wav");
    unChirp = loadSound("data/sound/biwoowoo.wav");

    fontSetup();
    requireFont(font1, "data/font2");
    requireFont(font2, "data/font2");
}

void MainLoop() {
    looping = true;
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
    looping = false;
}

