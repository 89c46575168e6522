// RequestPresentation and StartVSync: the program presents through SDL 2's
// software renderer with the refresh sync unless the user already chose, and
// switches the sync on for the renderer the window got, or says why not.
#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "display.h"
#include "layout.h"

namespace {

const char* const kSync = "SDL12COMPAT_SYNC_TO_VBLANK";

TEST(RequestPresentation, SetsOnlyWhatTheUserLeftUnset) {
    struct Case {
        const char* name;
        std::optional<std::string> before;  // nullopt: not set
        std::string after;
    } cases[] = {
        {"SDL_RENDER_DRIVER", std::nullopt, "software"},
        {"SDL_RENDER_DRIVER", "opengl", "opengl"},
        {"SDL_RENDER_DRIVER", "", ""},
        {"SDL_FRAMEBUFFER_ACCELERATION", std::nullopt, "0"},
        {"SDL_FRAMEBUFFER_ACCELERATION", "1", "1"},
        {kSync, std::nullopt, "1"},
        {kSync, "0", "0"},
        {kSync, "1", "1"},
        {kSync, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.before ? " set to \"" + *c.before + "\"" : " unset"));
        if (c.before)
            setenv(c.name, c.before->c_str(), 1);
        else
            unsetenv(c.name);
        RequestPresentation();
        const char* v = std::getenv(c.name);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(std::string(v), c.after);
        unsetenv(c.name);
    }
}

// A real window under the dummy driver, with SDL 2 underneath.
class StartVSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!dlsym(RTLD_DEFAULT, "SDL12COMPAT_GetWindow"))
            GTEST_SKIP() << "the classic SDL 1.2 has no SDL 2 renderer";
        setenv("SDL_RENDER_DRIVER", "software", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_NE(SDL_SetVideoMode(windowW, windowH, windowDepth, SDL_DOUBLEBUF), nullptr) << SDL_GetError();
    }
    void TearDown() override {
        SDL_Quit();
        unsetenv("SDL_RENDER_DRIVER");
        unsetenv(kSync);
    }
};

// The pace itself shows only in time (the benchmark counts the frames); here
// every call is found and accepted, or the program would say otherwise.
TEST_F(StartVSyncTest, FindsSdl2sCallsAndSyncsSilently) {
    setenv(kSync, "1", 1);
    testing::internal::CaptureStdout();
    StartVSync();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// No window yet, so no renderer: an attempt would say so.
TEST(StartVSync, SaysOnceWhenThereIsNoRendererToSync) {
    setenv(kSync, "1", 1);
    testing::internal::CaptureStdout();
    StartVSync();
    const std::string out = testing::internal::GetCapturedStdout();
    unsetenv(kSync);
    EXPECT_EQ(out.rfind("Frames are not held to the display's refresh (", 0), 0u) << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    EXPECT_NE(out.find("the window redraws as fast as it can"), std::string::npos) << out;
}

TEST(StartVSync, TriesNothingWhenTheUserTurnedItOff) {
    // As sdl12-compat reads the variable: a number; anything else is 0.
    for (const char* off : {"0", "", "no"}) {
        SCOPED_TRACE(std::string(kSync) + "=\"" + off + "\"");
        setenv(kSync, off, 1);
        testing::internal::CaptureStdout();
        StartVSync();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    unsetenv(kSync);
}

}  // namespace
