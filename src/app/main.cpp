// main.cpp: the entry function: the stages of the program, nothing else. SDL.h
// turns it into SDL_main where the platform needs SDL's entry wrapper.
#include "app.h"
#include "ending.h"
#include "say.h"
#include "speech.h"

int main(int argc, char* argv[]) {
    // Start-up
    BeginProcess();
    ClaimDiary();
    OpenWindow();
    LoadAssets();
    LoadDiary();
    StartSpeech(argc, argv);
    SpeakStart(O.retENum(), selected);
    // Intended output: the end of start-up, with no line end.
    sayContinuing("lol");
    DrawBG();

    // Main loop
    MainLoop();

    // Shutdown: DestroySDL runs as the exit handler.
    RetryFailedSave();
    return 0;
}
