// main.cpp: the entry function. SDL.h turns it into SDL_main where the
// platform needs SDL's entry wrapper.
#include <cstdio>

#include "app.h"
#include "display.h"
#include "say.h"

int main(int argc, char* argv[]) {
    (void)argc;
    (void)argv;
    // Each diagnostic line appears as it happens, also through a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Before any thread starts, so that every thread leaves these to one.
    CatchEndingSignals();

    // Start-up
    HideConsole();
    RequireDisplay();
    // Before the window opens: a second program on the diary only says so.
    LockDiary();
    RequestPresentation();
    RequestScaling();
    InitSDL();
    WatchEndingSignals();
    StartWatching();
    InitVideo();
    StartVSync();
    WatchDisplay();
    InitAudio();
    SetupWindow();
    LoadAssets();
    LoadDiary();
    // Intended output: the end of start-up, with no line end.
    sayOn("lol");
    DrawBG();

    // Main loop
    MainLoop();
    RetryFailedSave();

    // Shutdown: DestroySDL runs as the exit handler.
    return 0;
}
