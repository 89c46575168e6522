// The main loop's one wait (app.h, "What wakes the main loop"): under SDL's
// dummy video driver, with the fixture's data tree and a mascot of three
// flat colours, the loop runs a pass only when something changes what the
// window shows, and whatever changes it is drawn at once.
#include <gtest/gtest.h>

#include <SDL_mixer.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app.h"
#include "fixture_data.h"
#include "layout.h"
#include "work_dir.h"

namespace {

constexpr Uint32 kFrameColours[3] = {0x00FF00, 0xFFFF00, 0x00FFFF};

Uint32 mascotColour() { return pixelRGB(screen, mascotX + 5, mascotY + 5); }
bool buttonSelected(int button) {
    const Uint8* c = fixtureSelected;
    return pixelRGB(screen, buttonX[button - 1] + 50, 20) == (Uint32(c[0]) << 16 | Uint32(c[1]) << 8 | c[2]);
}

// Ends the loop from another thread after `ms`, so that a loop that never
// wakes fails its test instead of hanging it.
class Ender {
public:
    explicit Ender(int ms) : thread_([this, ms] {
          for (int waited = 0; waited < ms; waited += 10) {
              if (stop_.load()) return;
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          fired_.store(true);
          RequestEnd();
      }) {}
    ~Ender() {
        stop_.store(true);
        thread_.join();
    }
    // True when it had to end the loop.
    bool fired() const { return fired_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

class Loop : public testing::Test {
protected:
    static inline std::string suiteError;
    static void SetUpTestSuite() {
        if (SDL_Init(SDL_INIT_VIDEO) != 0 ||
            !(screen = SDL_SetVideoMode(windowW, windowH, windowDepth, SDL_DOUBLEBUF))) {
            suiteError = SDL_GetError();
            return;
        }
        static WorkDir assets;
        writeFixtureDataTree();
        // A mascot of three frames, 10, 20 and 30 ms each at speed 1.
        std::string info = "FILES: 3\n0 0\n0 0 0 0\n";
        for (int i = 0; i < 3; ++i) {
            const std::string name = "f" + std::to_string(i) + ".bmp";
            writeBmp("data/quorb/" + name, 20, 20, [i](int, int) { return kFrameColours[i]; });
            info += name + " " + std::to_string(10 * (i + 1)) + " -1 0 0\n";
        }
        writeBytes("data/quorb/info", info);
        testing::internal::CaptureStdout();
        LoadAssets();
        std::fflush(stdout);
        testing::internal::GetCapturedStdout();
    }
    static void TearDownTestSuite() {
        freeFont(font1);
        freeFont(font2);
        font1 = font2 = nullptr;
        SDL_Quit();
    }
    void SetUp() override {
        ASSERT_EQ(suiteError, "");
        resetAppState();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
    }
    void TearDown() override { SetPassHook(nullptr); }
};

TEST(LoopSleepMs, SleepsUntilTheNextChangeWithinThePace) {
    const struct {
        const char* what;
        Uint32 now;
        bool owed;
        Uint32 lastFrame;
        int pace;
        bool animates;
        Uint32 change;
        int ms;
    } cases[] = {
        {"nothing to draw, a still mascot", 1000, false, 900, 0, false, 0, -1},
        {"the mascot's next frame", 1000, false, 900, 0, true, 1250, 250},
        {"the mascot's frame already due", 1000, false, 900, 0, true, 999, 0},
        {"a frame owed, no pace", 1000, true, 999, 0, true, 1250, 0},
        {"a frame owed, the pace not over", 1000, true, 995, 17, false, 0, 12},
        {"a frame owed, the pace over", 1000, true, 970, 17, false, 0, 0},
        {"the mascot's frame waits for the pace", 1000, false, 995, 17, true, 1003, 12},
        {"the mascot's frame after the pace", 1000, false, 995, 17, true, 1040, 40},
        {"across the tick counter's wrap", 0xFFFFFFF0u, false, 0xFFFFFF00u, 0, true, 0x10, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LoopSleepMs(c.now, c.owed, c.lastFrame, c.pace, c.animates, c.change), c.ms);
    }
}

// Left alone, the loop runs a pass for each of the mascot's frames and for
// nothing else: each pass finds the window changed since the one before.
TEST_F(Loop, SleepsUntilTheMascotsNextFrame) {
    quorb.setSpeed(1.0f);
    static std::vector<Uint32> seen;
    seen.clear();
    SetPassHook([] {
        seen.push_back(mascotColour());
        return false;
    });
    {
        Ender ender(600);
        MainLoop();
    }
    ASSERT_GE(seen.size(), 5u) << "the loop did not wake for the mascot's frames";
    for (size_t k = 2; k < seen.size(); ++k)
        EXPECT_NE(seen[k], seen[k - 1]) << "pass " << k << " of " << seen.size() << " found nothing changed";
    for (size_t k = 1; k < seen.size(); ++k)
        EXPECT_TRUE(seen[k] == kFrameColours[0] || seen[k] == kFrameColours[1] || seen[k] == kFrameColours[2])
            << std::hex << seen[k];
}

// A signal that asks for the end while the diary still loads (before the
// loop runs) is not forgotten: the loop ends after its first pass.
TEST_F(Loop, AnEndAskedBeforeItStartsEndsItAtOnce) {
    quorb.setSpeed(1.0f);
    static int passes;
    passes = 0;
    SetPassHook([] {
        ++passes;
        return false;
    });
    RequestEnd();
    bool fired;
    {
        Ender ender(1500);
        MainLoop();
        fired = ender.fired();
    }
    EXPECT_FALSE(fired) << "the loop ran on after " << passes << " passes";
    EXPECT_LE(passes, 1);
}

// With the mascot still, the loop sleeps until something else changes the
// window, and that change is drawn on the pass it wakes.
TEST_F(Loop, WhatChangesTheWindowWakesItAndIsDrawnAtOnce) {
    quorb.setSpeed(1e9f);  // its next frame lies past the tick counter's range
    static int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    static bool watching = false;
    static std::atomic<bool> changeMade{false};
    const struct {
        const char* what;
        int button;                  // the button the change selects
        void (*onFirstPass)();       // on the main thread, in the first pass
        void (*fromAnotherThread)(); // 100 ms after the loop started
    } cases[] = {
        {"a key waiting in SDL's queue when the loop would sleep", buttonRemove,
         [] {
             SDL_Event key = {};
             key.type = SDL_KEYDOWN;
             key.key.keysym.sym = SDLK_RIGHT;
             SDL_PushEvent(&key);
         },
         [] {}},
        {"a watched descriptor that becomes readable", buttonView,
         [] {
             if (watching) return;
             watching = WatchReadable(pipeFds[0], [](int fd) {
                 char byte;
                 if (read(fd, &byte, 1) == 1) selected = buttonView;
                 return true;
             });
         },
         [] {
             const char byte = 1;
             ASSERT_EQ(write(pipeFds[1], &byte, 1), 1);
         }},
        {"WakeMainLoop after another thread changed what is shown", buttonRemove, [] {},
         [] {
             changeMade.store(true);
             WakeMainLoop();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        resetAppState();
        changeMade.store(false);
        static int passes;
        static int wanted;
        static void (*firstPass)();
        static bool woke, shown;
        passes = 0;
        wanted = c.button;
        firstPass = c.onFirstPass;
        woke = shown = false;
        // A pass's hook sees the window as the pass before left it: once the
        // change is made, one more pass is woken to look at the picture.
        SetPassHook([] {
            if (passes++ == 0) firstPass();
            if (changeMade.load()) selected = wanted;  // nobody told the loop
            if (buttonSelected(wanted)) {
                shown = true;
                RequestEnd();
            } else if (selected == wanted && !woke) {
                woke = true;
                WakeMainLoop();
            }
            return false;
        });
        bool ended = false;
        {
            Ender ender(5000);
            std::thread other([&c] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                c.fromAnotherThread();
            });
            MainLoop();
            other.join();
            ended = ender.fired();
        }
        EXPECT_TRUE(shown && !ended) << "the change was not drawn when it was made";
        EXPECT_LE(passes, 5) << "the loop ran passes for nothing";
    }
    UnwatchReadable(pipeFds[0]);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

// A window uncovered after the X server lost its picture (an expose) is
// drawn again at once, even with nothing else changed and the mascot still.
TEST_F(Loop, AnExposedWindowIsDrawnAgain) {
    quorb.setSpeed(1e9f);
    static int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    static std::atomic<int> passes{0}, exposedAt{0};
    static bool restored;
    passes = 0;
    exposedAt = 0;
    restored = false;
    // The first byte loses the picture and queues the expose; the second
    // wakes a pass that only looks. Neither asks for a frame itself.
    ASSERT_TRUE(WatchReadable(pipeFds[0], [](int fd) {
        char byte;
        if (read(fd, &byte, 1) != 1) return false;
        if (exposedAt.load() == 0) {
            SDL_FillRect(screen, nullptr, 0);
            SDL_Event expose = {};
            expose.type = SDL_VIDEOEXPOSE;
            SDL_PushEvent(&expose);
            exposedAt = passes.load() + 1;
        } else {
            restored = buttonSelected(buttonAdd);
            RequestEnd();
        }
        return false;
    }));
    SetPassHook([] {
        ++passes;
        return false;
    });
    bool ended;
    {
        Ender ender(5000);
        std::thread other([] {
            const char byte = 1;
            while (passes.load() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_EQ(write(pipeFds[1], &byte, 1), 1);
            // The pass after the one that queued the expose has run.
            for (int waited = 0; waited < 4000 && (exposedAt.load() == 0 || passes.load() <= exposedAt.load());
                 waited += 5)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_EQ(write(pipeFds[1], &byte, 1), 1);
        });
        MainLoop();
        other.join();
        ended = ender.fired();
    }
    UnwatchReadable(pipeFds[0]);
    close(pipeFds[0]);
    close(pipeFds[1]);
    EXPECT_FALSE(ended) << "the loop was never woken to look";
    EXPECT_TRUE(restored) << "the exposed window was left as the X server left it";
}

// While no sound plays the mixer is paused, so that its thread has nothing
// to mix either; a sound a key starts plays at once.
TEST_F(Loop, TheMixerSleepsWhileNoSoundPlays) {
    quorb.setSpeed(1e9f);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    ASSERT_EQ(Mix_OpenAudio(audioRate, AUDIO_S16LSB, audioChannels, audioChunk), 0) << Mix_GetError();
    writeFixtureSounds();
    chirp = Mix_LoadWAV("data/sound/choip.wav");  // 50 ms
    ASSERT_NE(chirp, nullptr) << Mix_GetError();
    static int passes, quietPasses;
    static SDL_audiostatus whilePlaying, afterwards;
    passes = quietPasses = 0;
    whilePlaying = afterwards = SDL_AUDIO_STOPPED;
    // Each pass's hook sees what the pass before decided.
    SetPassHook([] {
        switch (passes++) {
        case 0: {
            SDL_Event key = {};
            key.type = SDL_KEYDOWN;
            key.key.keysym.sym = SDLK_RETURN;  // the add button: a chirp
            SDL_PushEvent(&key);
            break;
        }
        case 1:
            WakeMainLoop();
            break;
        case 2:
            whilePlaying = SDL_GetAudioStatus();
            break;
        default:
            // One quiet pass has decided, the next one looks.
            if (Mix_Playing(-1) == 0 && quietPasses++ > 0) {
                afterwards = SDL_GetAudioStatus();
                RequestEnd();
            }
        }
        return false;
    });
    {
        Ender ender(5000);
        std::thread waker([] {
            for (int i = 0; i < 40; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                WakeMainLoop();
            }
        });
        MainLoop();
        waker.join();
    }
    Mix_FreeChunk(chirp);
    chirp = nullptr;
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    EXPECT_EQ(state, stateTyping) << "the key was not handled";
    EXPECT_EQ(whilePlaying, SDL_AUDIO_PLAYING);
    EXPECT_EQ(afterwards, SDL_AUDIO_PAUSED);
}

}  // namespace
