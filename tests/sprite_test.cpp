// sprite_test.cpp: the background store cycle, timing and clipping of sprites.
#include "sprite.h"
#include "test_support.h"

#include <vector>

namespace {

const Uint32 red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, magenta = 0xFF00FF;

// The target's background: no pixel of it is a frame colour or the key.
Uint32 background(int x, int y) { return Uint32((x * 37 + y * 11) & 255) << 16 | Uint32((y * 23) & 255) << 8 | 0x40; }

// A frame set built in memory: frame i is w x h of colours[i] with pause
// pauses[i], keyed on magenta when `keyed`.
struct FrameSet {
    CSpriteBase base;
    FrameSet(int w, int h, std::vector<Uint32> colours, std::vector<int> pauses, bool keyed = false) {
        base.frames = new AnimFrame[colours.size()];
        for (size_t i = 0; i < colours.size(); ++i) {
            SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0);
            SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, Uint8(colours[i] >> 16), Uint8(colours[i] >> 8), Uint8(colours[i])));
            if (keyed) SDL_SetColorKey(s, SDL_SRCCOLORKEY, SDL_MapRGB(s->format, 255, 0, 255));
            base.frames[i].surface = SDL_DisplayFormat(s);
            base.frames[i].pauseMs = pauses[i];
            SDL_FreeSurface(s);
        }
        base.frameCount = int(colours.size());
        base.frameW = w;
        base.frameH = h;
        base.ready = 1;
    }
    ~FrameSet() {
        for (int i = 0; i < base.frameCount; ++i) SDL_FreeSurface(base.frames[i].surface);
        delete[] base.frames;
    }
};

struct Placed {
    int x, y, w, h;
    Uint32 colour;
};

class SpriteTest : public VideoTest {
protected:
    static const int width = 30, height = 20;
    GuardedTarget* target = nullptr;
    SDL_Surface* screen() { return target->surface(); }

    void SetUp() override {
        VideoTest::SetUp();
        target = new GuardedTarget(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) putRGB(screen(), x, y, background(x, y));
    }
    void TearDown() override {
        delete target;
        VideoTest::TearDown();
    }

    static void cycle(CSprite& s) {
        s.clearBG();
        s.updateBG();
        s.draw();
    }

    // The target shows the background with `shown` painted over it.
    void expectScene(const std::vector<Placed>& shown) {
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                Uint32 want = background(x, y);
                for (const Placed& p : shown)
                    if (x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h) want = p.colour;
                Uint32 got = pixelRGB(screen(), x, y);
                if (got != want && ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << got << ", not " << want;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_TRUE(target->guardsIntact());
    }
};

// --- The background store ------------------------------------------------------

TEST_F(SpriteTest, CycleLeavesNoTrails) {
    FrameSet set(6, 4, {red}, {100});
    CSprite s;
    s.init(&set.base, screen());
    ASSERT_NE(s.savedBg, nullptr);
    s.set(5, 5);
    cycle(s);
    expectScene({{5, 5, 6, 4, red}});
    s.set(20, 10);
    cycle(s);
    expectScene({{20, 10, 6, 4, red}});
    // Left out of a frame, the sprite vanishes.
    s.clearBG();
    s.updateBG();
    expectScene({});
}

TEST_F(SpriteTest, ClearBeforeTheFirstDrawDoesNothing) {
    FrameSet set(6, 4, {red}, {100});
    CSprite s;
    s.init(&set.base, screen());
    s.set(5, 5);
    s.updateBG();
    SDL_Rect r{5, 5, 6, 4};
    SDL_FillRect(screen(), &r, SDL_MapRGB(screen()->format, 0, 255, 0));
    s.clearBG();
    expectScene({{5, 5, 6, 4, green}});
}

TEST_F(SpriteTest, StoreCarriesFrameZerosColourKey) {
    // A magenta background pixel under the sprite is skipped when the store
    // goes back, so the frame's pixel stays there.
    putRGB(screen(), 7, 6, magenta);
    FrameSet set(6, 4, {red}, {100}, true);
    putRGB(set.base.frames[0].surface, 0, 0, magenta);  // a transparent corner
    CSprite s;
    s.init(&set.base, screen());
    s.set(5, 5);
    cycle(s);
    EXPECT_EQ(pixelRGB(screen(), 5, 5), background(5, 5));
    EXPECT_EQ(pixelRGB(screen(), 7, 6), red);
    s.set(20, 10);
    cycle(s);
    EXPECT_EQ(pixelRGB(screen(), 6, 5), background(6, 5));
    EXPECT_EQ(pixelRGB(screen(), 7, 6), red);
}

TEST_F(SpriteTest, StoreTakesTheKeyButNotTheRunLengthEncoding) {
    // Loaded keyed frames ask for run-length encoding. The store is a copy of
    // frame 0 written into every frame, so it keeps the key and drops that.
    FrameSet set(6, 4, {red}, {100}, true);
    SDL_Surface* f = set.base.frames[0].surface;
    putRGB(f, 0, 0, magenta);
    SDL_SetColorKey(f, SDL_SRCCOLORKEY | SDL_RLEACCEL, f->format->colorkey);
    CSprite s;
    s.init(&set.base, screen());
    ASSERT_NE(s.savedBg, nullptr);
    EXPECT_EQ(s.savedBg->flags & (SDL_RLEACCELOK | SDL_RLEACCEL), 0u);
    EXPECT_NE(s.savedBg->flags & SDL_SRCCOLORKEY, 0u);
    s.set(5, 5);
    cycle(s);
    s.set(20, 10);
    cycle(s);
    cycle(s);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool sprite = x >= 20 && x < 26 && y >= 10 && y < 14 && !(x == 20 && y == 10);
            EXPECT_EQ(pixelRGB(screen(), x, y), sprite ? red : background(x, y)) << x << ", " << y;
        }
}

TEST_F(SpriteTest, ClippedAtTheTargetsEdges) {
    FrameSet set(6, 4, {red}, {100});
    CSprite s;
    s.init(&set.base, screen());
    struct Case {
        int x, y;
        std::vector<Placed> shown;
    };
    const Case cases[] = {
        {-3, -2, {{0, 0, 3, 2, red}}},
        {27, 18, {{27, 18, 3, 2, red}}},
        {-10, 5, {}},     // wholly outside
        {65536 + 5, 3, {}},  // beyond SDL's 16-bit coordinates, not wrapped to 5
        {12, -3, {{12, 0, 6, 1, red}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        s.set(c.x, c.y);
        cycle(s);
        expectScene(c.shown);
    }
    s.clearBG();
    s.updateBG();
    expectScene({});
}

TEST_F(SpriteTest, NothingToDrawWithoutFrames) {
    FrameSet empty(6, 4, {red}, {100});
    empty.base.frameCount = 0;  // as a load that found no frame leaves it
    FrameSet empty2(6, 4, {}, {});
    CSpriteBase notLoaded;
    struct Case {
        const char* name;
        CSpriteBase* set;
    };
    const Case cases[] = {{"never loaded", &notLoaded}, {"no frames", &empty2.base}, {"none kept", &empty.base},
                          {"no frame set", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSprite s;
        s.init(c.set, screen());
        EXPECT_EQ(s.savedBg, nullptr);
        EXPECT_EQ(s.animOn, 0);
        s.set(5, 5);
        cycle(s);
        cycle(s);
        expectScene({});
    }
    empty.base.frameCount = 1;  // so that it frees its frame
}

// --- Timing --------------------------------------------------------------------
// Pauses are long and deadlines are set relative to SDL's clock, so no test
// depends on how fast it runs; only one waits, on SDL's clock.

TEST_F(SpriteTest, OneFrameEachTimeTheDeadlinePasses) {
    FrameSet set(6, 4, {red, green, blue}, {100000, 100000, 100000});
    CSprite s;
    s.init(&set.base, screen());
    ASSERT_EQ(s.animOn, 1);
    s.setSpeed(1.0f);
    s.set(5, 5);

    s.lastChange = int(SDL_GetTicks());
    cycle(s);
    EXPECT_EQ(s.currentFrame, 0);
    expectScene({{5, 5, 6, 4, red}});

    const int expected[] = {1, 2, 0, 1};  // after the last frame comes frame 0
    const Uint32 colours[] = {green, blue, red, green};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Many pauses late, still one frame per draw.
        s.lastChange = int(SDL_GetTicks()) - 1000000;
        const int before = int(SDL_GetTicks());
        cycle(s);
        EXPECT_EQ(s.currentFrame, expected[i]);
        EXPECT_GE(s.lastChange, before);
        expectScene({{5, 5, 6, 4, colours[i]}});
        cycle(s);  // the new frame's pause has just begun
        EXPECT_EQ(s.currentFrame, expected[i]);
    }
}

TEST_F(SpriteTest, TickEqualToTheDeadlineDoesNotAdvance) {
    // Speed 0 makes the deadline the time of the last change itself.
    FrameSet set(6, 4, {red, green}, {500, 500});
    CSprite s;
    s.init(&set.base, screen());
    bool seen = false;
    for (int tries = 0; tries < 1000 && !seen; ++tries) {
        const Uint32 now = SDL_GetTicks();
        s.currentFrame = 0;
        s.lastChange = int(now);
        s.draw();
        if (SDL_GetTicks() != now) continue;  // the clock moved: try again
        seen = true;
        EXPECT_EQ(s.currentFrame, 0);
    }
    EXPECT_TRUE(seen);
    s.lastChange = int(SDL_GetTicks()) - 1;
    s.draw();
    EXPECT_EQ(s.currentFrame, 1);
}

TEST_F(SpriteTest, DeadlineIsThePauseTimesTheSpeedFactor) {
    struct Case {
        const char* name;
        float factor;
        int pause;  // ms, both frames
        int ago;    // ms since the last change, set by hand
        int wait;   // ms more to wait on SDL's clock before drawing
        bool advances;
    };
    const Case cases[] = {
        {"factor 1, past the pause", 1.0f, 1000, 1500, 0, true},
        {"factor 2, before twice the pause", 2.0f, 1000, 1500, 0, false},
        {"factor 2, past twice the pause", 2.0f, 1000, 2500, 0, true},
        {"factor 0, any later tick", 0.0f, 1000, 1, 0, true},
        // The one row that waits: the clock itself carries it past the deadline.
        {"factor 1, the pause waited out", 1.0f, 20, 0, 20 + 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameSet set(6, 4, {red, green}, {c.pause, c.pause});
        CSprite s;
        s.init(&set.base, screen());
        s.setSpeed(c.factor);
        s.lastChange = int(SDL_GetTicks()) - c.ago;
        const Uint32 until = Uint32(s.lastChange) + Uint32(c.ago + c.wait);
        while (SDL_GetTicks() <= until && c.wait > 0) SDL_Delay(2);
        s.draw();
        EXPECT_EQ(s.currentFrame, c.advances ? 1 : 0);
    }
}

TEST_F(SpriteTest, OneFrameSetNeverAnimates) {
    FrameSet set(6, 4, {red}, {0});
    CSprite s;
    s.init(&set.base, screen());
    EXPECT_EQ(s.animOn, 0);
    s.lastChange = -1000000;
    for (int i = 0; i < 3; ++i) cycle(s);
    EXPECT_EQ(s.currentFrame, 0);
    EXPECT_EQ(s.lastChange, -1000000);
    expectScene({{0, 0, 6, 4, red}});
}

}  // namespace
