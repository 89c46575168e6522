// scene.cpp: loading the window's pictures and composing every frame.
#include "app.h"

SDL_Surface* ImageLoad(const char* path) {
    SDL_RWops* rw = SDL_RWFromFile(path, "rb");
    if (!rw) return nullptr;
    SDL_Surface* loaded = SDL_LoadBMP_RW(rw, 1);
    if (!loaded) return nullptr;
    SDL_Surface* converted = SDL_DisplayFormat(loaded);
    SDL_FreeSurface(loaded);
    return converted;
}

void DrawIMG(SDL_Surface* image, int x, int y) {
    if (!image) return;
    SDL_Rect dest;
    dest.x = Sint16(x);
    dest.y = Sint16(y);
    SDL_BlitSurface(image, nullptr, screen, &dest);
}

void DrawBG() { DrawIMG(back, 0, 0); }

void DrawScene() {
    DrawBG();
    SDL_Flip(screen);
}
