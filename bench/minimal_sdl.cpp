// minimal_sdl: the least any SDL 1.2 program with this window pays, the
// yardstick of the start-up bench. It presents its frames the way the
// organiser does (RequestPresentation and StartVSync, the same code), opens
// the same window and audio, then flips its empty window until Escape or a
// close request, with no pause of its own (as the organiser's loop did
// before it slept between changes).
#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdio>

#include "display.h"
#include "layout.h"

int main(int argc, char* argv[]) {
    (void)argc;
    (void)argv;
    RequestPresentation();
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
    StartVSync();
    if (Mix_OpenAudio(audioRate, AUDIO_S16LSB, audioChannels, audioChunk) == -1) {
        std::printf("Unable to open audio: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    for (bool done = false; !done;) {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_QUIT || (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE)) done = true;
        SDL_Flip(screen);
    }
    Mix_CloseAudio();
    SDL_Quit();
    return 0;
}
