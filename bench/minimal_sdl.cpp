// minimal_sdl: the least any SDL 1.2 program with this window pays before
// its first frame is on screen. It opens the same window and audio as the
// organiser and flips once; the start-up bench compares the two.
#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdio>

#include "layout.h"

int main(int argc, char* argv[]) {
    (void)argc;
    (void)argv;
    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO) != 0) {
        std::printf("Unable to initialize SDL: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Surface* screen = SDL_SetVideoMode(windowW, windowH, windowDepth, SDL_DOUBLEBUF);
    if (!screen) {
        std::printf("Unable to set video mode: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    if (Mix_OpenAudio(audioRate, AUDIO_S16LSB, audioChannels, audioChunk) == -1) {
        std::printf("Unable to open audio: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_Flip(screen);
    Mix_CloseAudio();
    SDL_Quit();
    return 0;
}
