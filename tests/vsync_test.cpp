// RequestPresentation and StartVSync: the program presents through SDL 2's
// software renderer with the refresh sync unless the user already chose, and
// switches the sync on for the renderer the window got, or says why not and
// has the main loop keep the pace itself.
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

// SDL 2's SDL_GetRendererInfo, and the flag a renderer holding its presents
// to the refresh reports.
struct RendererInfo {
    const char* name;
    Uint32 flags;
    Uint32 numTextureFormats;
    Uint32 textureFormats[16];
    int maxTextureWidth;
    int maxTextureHeight;
};
constexpr Uint32 kPresentVSync = 0x00000004;  // SDL_RENDERER_PRESENTVSYNC

// The window's renderer's flags, found as the program finds its renderer.
Uint32 rendererFlags() {
    auto getWindow = reinterpret_cast<void* (*)()>(dlsym(RTLD_DEFAULT, "SDL12COMPAT_GetWindow"));
    void* sdl2 = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    auto getRenderer = reinterpret_cast<void* (*)(void*)>(sdl2 ? dlsym(sdl2, "SDL_GetRenderer") : nullptr);
    auto getInfo = reinterpret_cast<int (*)(void*, RendererInfo*)>(sdl2 ? dlsym(sdl2, "SDL_GetRendererInfo") : nullptr);
    if (sdl2) dlclose(sdl2);
    RendererInfo info = {};
    if (!getWindow || !getRenderer || !getInfo || getInfo(getRenderer(getWindow()), &info) != 0) return 0;
    return info.flags;
}

// The pace itself shows only in time (the benchmark counts the frames); here
// the window's renderer reports it, and the program says nothing.
TEST_F(StartVSyncTest, HoldsTheRenderersPresentsToTheRefreshSilently) {
    setenv(kSync, "1", 1);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(StartVSync());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(rendererFlags() & kPresentVSync) << "the presents run free, and nothing was said";
}

// Where SDL holds the presents to the refresh, the main loop keeps no pace
// of its own; where it cannot, the loop keeps one; where the user let the
// window run free, neither does.
TEST_F(StartVSyncTest, TheMainLoopKeepsThePaceOnlyWhereSdlCannot) {
    const struct {
        const char* sync;
        bool renderer;  // the window's renderer can be found
        int pace;
        bool says;
    } cases[] = {
        {"1", true, 0, false},
        {"0", true, 0, false},
        {"1", false, ownFramePaceMs, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(kSync) + "=" + c.sync + (c.renderer ? "" : ", no renderer"));
        setenv(kSync, c.sync, 1);
        // Without the window's renderer, as with the classic SDL 1.2.
        if (!c.renderer) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        testing::internal::CaptureStdout();
        WindowOpened();
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(FramePaceMs(), c.pace);
        EXPECT_EQ(!said.empty(), c.says) << said;
    }
    EXPECT_GT(1000 / ownFramePaceMs, 50);
    EXPECT_LE(1000 / ownFramePaceMs, 60) << "faster than a 60 Hz display";
}

// No window yet, so no renderer: an attempt would say so.
TEST(StartVSync, SaysOnceWhenThereIsNoRendererToSync) {
    setenv(kSync, "1", 1);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(StartVSync());
    const std::string out = testing::internal::GetCapturedStdout();
    unsetenv(kSync);
    EXPECT_EQ(out.rfind("Frames are not held to the display's refresh (", 0), 0u) << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    EXPECT_NE(out.find("the program keeps them to 58 a second itself"), std::string::npos) << out;
}

TEST(StartVSync, TriesNothingWhenTheUserTurnedItOff) {
    // As sdl12-compat reads the variable: a number; anything else is 0.
    for (const char* off : {"0", "", "no"}) {
        SCOPED_TRACE(std::string(kSync) + "=\"" + off + "\"");
        setenv(kSync, off, 1);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(StartVSync());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    unsetenv(kSync);
}

}  // namespace
