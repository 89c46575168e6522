// assets.cpp: the window's icon and caption, and every picture, frame set,
// sound and font the window shows, loaded once at start-up.
//
// Each loader leaves "<file>: <reason>" in SDL's error text when it fails;
// an asset the window cannot do without then ends start-up with the one line
// "Cannot load <file>: <reason>" and status 1. A missing sound only stays
// silent and a missing icon only leaves the window without one.
//
// The assets are read from "data" in the working directory, or from the
// folder QUORB_ASSETS names: the launcher sets it where the diary's folder
// can hold no link to the installed assets (FAT and exFAT have no symbolic
// links, a read-only medium takes no new name).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app.h"
#include "layout.h"
#include "picture.h"  // every picture goes through its size check
#include "say.h"

namespace {

// The path of `file` in the asset folder.
std::string asset(const char* file) {
    const char* dir = std::getenv("QUORB_ASSETS");
    return std::string(dir && *dir ? dir : "data") + "/" + file;
}

// Each button has a normal look (1) and a selected one (2, directory ending
// in S) at the same place.
struct ButtonPlace {
    CSpriteBase* base;
    CSprite* sprite;
    const char* dir;
    int x;
};
const ButtonPlace buttons[] = {
    {&addBut1B, &addBut1, "gfx/button/addbutton", buttonX[0]},
    {&addBut2B, &addBut2, "gfx/button/addbuttonS", buttonX[0]},
    {&minusBut1B, &minusBut1, "gfx/button/minusbutton", buttonX[1]},
    {&minusBut2B, &minusBut2, "gfx/button/minusbuttonS", buttonX[1]},
    {&viewBut1B, &viewBut1, "gfx/button/viewbutton", buttonX[2]},
    {&viewBut2B, &viewBut2, "gfx/button/viewbuttonS", buttonX[2]},
};

[[noreturn]] void assetFailed(const char* reason) {
    sayOnNewLine("Cannot load %s\n", reason);
    std::exit(1);
}

// Ends start-up unless a frame-set loader gave at least one frame.
void requireFrames(const char* dir, int loadResult, const CSpriteBase& base) {
    if (loadResult == 0 && base.frameCount >= 1) return;
    if (loadResult != 0) assetFailed(SDL_GetError());
    sayOnNewLine("Cannot load %s: its info file lists no frame\n", dir);
    std::exit(1);
}

void requireFont(const SDLFont* font) {
    if (!font) assetFailed(SDL_GetError());
}

// Puts `what` in front of SDL's error text: "<what>: <SDL's reason>".
void nameTheFile(const char* what) {
    char why[256];  // SDL_SetError would overwrite the text it formats from
    std::snprintf(why, sizeof why, "%s", SDL_GetError());
    SDL_SetError("%s: %s", what, why);
}

// Loads a BMP and converts it to the display format; null on failure, with
// "<path>: <reason>" in SDL's error text. The file is opened here, not by
// SDL, so that the reason is the system's on every SDL 1.2.
SDL_Surface* ImageLoad(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        SDL_SetError("%s: %s", path, std::strerror(errno));
        return nullptr;
    }
    SDL_Surface* loaded = loadPicture(SDL_RWFromFP(f, 1));
    if (!loaded) {
        nameTheFile(path);
        return nullptr;
    }
    SDL_Surface* converted = SDL_DisplayFormat(loaded);
    SDL_FreeSurface(loaded);
    if (!converted) nameTheFile(path);
    return converted;
}

// Loads and places the six button sprites.
void setupButtons() {
    for (const ButtonPlace& b : buttons) {
        const std::string dir = asset(b.dir);
        requireFrames(dir.c_str(), b.base->init(dir.c_str()), *b.base);
        b.sprite->init(b.base, screen);
        b.sprite->set(b.x, buttonY);
    }
}

// The white and the yellow font, both from "font2".
void fontSetup() {
    const std::string dir = asset("font2");
    font1 = initFont(dir.c_str());
    font2 = initFont(dir.c_str(), 1.0f, 1.0f, 0.0f);
}

Mix_Chunk* loadSound(const char* file) {
    SDL_RWops* rw = SDL_RWFromFile(asset(file).c_str(), "rb");
    return rw ? Mix_LoadWAV_RW(rw, 1) : nullptr;
}

}  // namespace

void SetupWindow() {
    icon = loadPicture(SDL_RWFromFile(asset("quorbN.bmp").c_str(), "rb"));
    SDL_WM_SetIcon(icon, nullptr);
    SDL_WM_SetCaption("Quorb Organiser", "Quorb");
}

void LoadAssets() {
    back = ImageLoad(asset("bg3.bmp").c_str());
    if (!back) assetFailed(SDL_GetError());

    const std::string mascot = asset("quorb");
    requireFrames(mascot.c_str(), quorbbase.initR(mascot.c_str()), quorbbase);
    quorb.init(&quorbbase, screen);
    quorb.set(mascotX, mascotY);
    quorb.setSpeed(mascotSpeed);

    setupButtons();

    chirp = loadSound("sound/choip.wav");
    unChirp = loadSound("sound/biwoowoo.wav");

    fontSetup();
    requireFont(font1);
    requireFont(font2);
}
