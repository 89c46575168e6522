// assets_test.cpp: the committed data/ tree loads with the program's own loaders
// and fits the window it is drawn in: sprite sets and their sizes, colour keys
// without fringes, a dark list panel, a font that fits the list column, and
// sounds in the mixer's own format; and the program's own loads find all of
// it, sounds included, wherever QUORB_ASSETS or the data link puts it.
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "app.h"
#include "diary.h"
#include "font.h"
#include "layout.h"
#include "sprite_base.h"
#include "test_support.h"
#include "work_dir.h"

namespace {

const std::string dataDir = std::string(QUORB_SOURCE_DIR) + "/data";

std::string dataPath(const std::string& rel) { return dataDir + "/" + rel; }

// Exactly the key after the reduction to the display's 5-6-5 levels.
bool isKey(Uint32 rgb) { return (rgb & 0xF8FCF8) == 0xF800F8; }
int red(Uint32 rgb) { return int(rgb >> 16); }
int green(Uint32 rgb) { return int(rgb >> 8 & 0xFF); }
int blue(Uint32 rgb) { return int(rgb & 0xFF); }

class AssetsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        // The program's own window format: every picture is shown in 16 bits.
        ASSERT_NE(SDL_SetVideoMode(windowW, windowH, windowDepth, SDL_SWSURFACE), nullptr) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_Quit(); }
};

// --- Sprite sets ---------------------------------------------------------------------

struct SpriteCase {
    const char* dir;
    bool throughMemory;  // loaded with initR, as the program loads the mascot
    int x;               // where the program places it
    int minFrames, maxFrames;
    int width;           // exact width, or 0 for "fits left of the list"
};

const SpriteCase spriteCases[] = {
    {"quorb", true, mascotX, 4, 64, 0},
    {"gfx/button/addbutton", false, buttonX[0], 1, 1, buttonW[0]},
    {"gfx/button/addbuttonS", false, buttonX[0], 1, 1, buttonW[0]},
    {"gfx/button/minusbutton", false, buttonX[1], 1, 1, buttonW[1]},
    {"gfx/button/minusbuttonS", false, buttonX[1], 1, 1, buttonW[1]},
    {"gfx/button/viewbutton", false, buttonX[2], 1, 1, buttonW[2]},
    {"gfx/button/viewbuttonS", false, buttonX[2], 1, 1, buttonW[2]},
};

// Loads the frame set of `c` with the loader the program uses for it.
int loadAsTheProgramDoes(const SpriteCase& c, CSpriteBase& set) {
    const std::string dir = dataPath(c.dir);
    return c.throughMemory ? set.initR(dir.c_str()) : set.init(dir.c_str());
}

TEST_F(AssetsTest, EverySpriteSetLoadsWithFramesOfOneSize) {
    for (const SpriteCase& c : spriteCases) {
        SCOPED_TRACE(c.dir);
        CSpriteBase set;
        ASSERT_EQ(loadAsTheProgramDoes(c, set), 0);
        ASSERT_GE(set.frameCount, c.minFrames);
        ASSERT_LE(set.frameCount, c.maxFrames);
        for (int i = 0; i < set.frameCount; ++i) {
            SDL_Surface* s = set.frames[i].surface;
            ASSERT_NE(s, nullptr) << "frame " << i;
            EXPECT_EQ(s->w, set.frameW) << "frame " << i;
            EXPECT_EQ(s->h, set.frameH) << "frame " << i;
            EXPECT_TRUE(s->flags & SDL_SRCCOLORKEY) << "frame " << i;
            if (c.throughMemory) {
                EXPECT_GT(set.frames[i].pauseMs, 0) << "frame " << i;
            }
        }
        if (c.width) {
            EXPECT_EQ(set.frameW, c.width);
            // All six button looks share one height: the top strip.
            EXPECT_EQ(set.frameH, buttonH);
        } else {
            // The mascot stays left of the list, above the window's bottom.
            EXPECT_EQ(set.frameW, mascotW);
            EXPECT_EQ(set.frameH, mascotH);
            EXPECT_LE(c.x + set.frameW, listX - 6);
            EXPECT_LE(mascotY + set.frameH, windowH);
        }
    }
}

// Buttons are opaque; the mascot is keyed with hard or background-blended
// edges (no pinkish fringe), and its upper part, where the yellow typing
// prompts lie at y 100 to 147, holds no yellow or white to hide them.
TEST_F(AssetsTest, SpritePixelsRespectTheColourKey) {
    for (const SpriteCase& c : spriteCases) {
        SCOPED_TRACE(c.dir);
        CSpriteBase set;
        ASSERT_EQ(loadAsTheProgramDoes(c, set), 0);
        for (int i = 0; i < set.frameCount; ++i) {
            SDL_Surface* s = set.frames[i].surface;
            int keyed = 0, fringe = 0, lightUnderPrompts = 0;
            for (int y = 0; y < s->h; ++y)
                for (int x = 0; x < s->w; ++x) {
                    const Uint32 p = pixelRGB(s, x, y);
                    if (isKey(p)) {
                        ++keyed;
                        continue;
                    }
                    if (red(p) > 160 && blue(p) > 160 && green(p) < 100) ++fringe;
                    if (y < 48 && red(p) > 200 && green(p) > 200) ++lightUnderPrompts;
                }
            EXPECT_EQ(fringe, 0) << "frame " << i;
            if (c.throughMemory) {
                EXPECT_GT(keyed, 0) << "frame " << i;
                EXPECT_EQ(lightUnderPrompts, 0) << "frame " << i;
            } else {
                EXPECT_EQ(keyed, 0) << "frame " << i;
            }
        }
    }
}

// --- Pictures --------------------------------------------------------------------------

TEST_F(AssetsTest, BackgroundAndIconHaveTheirSizesAndADarkListPanel) {
    SDL_Surface* icon = SDL_LoadBMP(dataPath("quorbN.bmp").c_str());
    ASSERT_NE(icon, nullptr) << SDL_GetError();
    EXPECT_EQ(icon->w, 32);
    EXPECT_EQ(icon->h, 32);
    SDL_FreeSurface(icon);

    SDL_Surface* loaded = SDL_LoadBMP(dataPath("bg3.bmp").c_str());
    ASSERT_NE(loaded, nullptr) << SDL_GetError();
    SDL_Surface* back = SDL_DisplayFormat(loaded);
    SDL_FreeSurface(loaded);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->w, windowW);
    EXPECT_EQ(back->h, windowH);
    // White and yellow list text needs a dark ground under all ten rows.
    double brightest = 0;
    int keyed = 0;
    for (int y = 0; y < windowH; ++y)
        for (int x = 0; x < windowW; ++x) {
            const Uint32 p = pixelRGB(back, x, y);
            if (isKey(p)) ++keyed;
            if (x >= listX && x < windowW - 10 && y >= listY && y < listY + diaryPageRows * lineH) {
                double luma = 0.2126 * red(p) + 0.7152 * green(p) + 0.0722 * blue(p);
                if (luma > brightest) brightest = luma;
            }
        }
    EXPECT_EQ(keyed, 0);
    EXPECT_LT(brightest, 48.0);
    SDL_FreeSurface(back);
}

TEST_F(AssetsTest, PicturesForTheWindowAreStoredInItsOwnFormat) {
    // 16 bits in 5-6-5, as the window: the conversion at start-up is then a
    // plain copy, not a per-pixel one from 24 bits.
    std::vector<std::string> files = {"bg3.bmp"};
    for (int i = 0; i < 8; ++i) files.push_back("quorb/quorb" + std::to_string(i) + ".bmp");
    for (const char* b : {"addbutton", "addbuttonS", "minusbutton", "minusbuttonS", "viewbutton", "viewbuttonS"})
        files.push_back(std::string("gfx/button/") + b + "/button.bmp");
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        SDL_Surface* s = SDL_LoadBMP(dataPath(f).c_str());
        ASSERT_NE(s, nullptr) << SDL_GetError();
        EXPECT_EQ(s->format->BitsPerPixel, 16);
        EXPECT_EQ(s->format->Rmask, 0xF800u);
        EXPECT_EQ(s->format->Gmask, 0x07E0u);
        EXPECT_EQ(s->format->Bmask, 0x001Fu);
        SDL_FreeSurface(s);
    }
}

// --- Font ------------------------------------------------------------------------------

class AssetsFontTest : public AssetsTest {
protected:
    void SetUp() override {
        font = initFont(dataPath("font2").c_str());
        ASSERT_NE(font, nullptr);
        ASSERT_EQ(font->sheetSize, 256);
        ASSERT_EQ(font->cellSize, 16);
    }
    void TearDown() override { freeFont(font); }
    Uint8 alpha(int x, int y) const { return pixelAlpha(font->glyphSheet, x, y); }

    SDLFont* font = nullptr;
};

// drawString blits w + 2 columns of a cell from column 8 - w/2 (w the advance):
// ink anywhere else in the cell would be cut off or bleed into a neighbour.
// Every printable character of Latin-1 has ink there (every letter a European
// layout types, ä, ß, é...), the two blanks and the control codes have none.
TEST_F(AssetsFontTest, GlyphInkLiesInsideTheBlittedWindow) {
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        const bool printable = (code >= 32 && code < 127) || code >= 160;
        const int w = font->advances[code];
        EXPECT_GT(w, 0);
        EXPECT_LE(w, 14);
        const int left = 8 - w / 2, right = left + w + 1;
        int ink = 0, outside = 0, top = 16, bottom = -1;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                if (!alpha((code % 16) * 16 + x, (code / 16) * 16 + y)) continue;
                ++ink;
                if (x < left || x > right) ++outside;
                if (y < top) top = y;
                if (y > bottom) bottom = y;
            }
        EXPECT_EQ(outside, 0);
        if (!printable || code == ' ' || code == 0xA0) {
            EXPECT_EQ(ink, 0);  // no stray shapes for keys that have no glyph
        } else {
            EXPECT_GT(ink, 0);
            EXPECT_LE(bottom - top + 1, 14);
        }
    }
}

// A list row ("25/12/2008 ", a name of 19 characters, a blank) must fit the
// 200 pixels right of x 190.
TEST_F(AssetsFontTest, AdvancesFitAListRowInTheColumn) {
    int sum = 0, letters = 0;
    for (int code = 32; code < 127; ++code) sum += font->advances[code];
    for (int code = 'a'; code <= 'z'; ++code) letters += font->advances[code] + font->advances[code - 32];
    EXPECT_LE(sum, 6 * 95);
    const double meanLetter = letters / 52.0;
    const int date = stringWidth(font, "%d/%d/%d ", 25, 12, 2008);
    EXPECT_LE(date + 19 * meanLetter + font->advances[int(' ')], 200.0);
    // The same for the Latin-1 letters (all from 192 but the signs x and /).
    int latin = 0;
    for (int code = 192; code < 256; ++code)
        if (code != 0xD7 && code != 0xF7) latin += font->advances[code];
    EXPECT_LE(date + 19 * (latin / 62.0) + font->advances[int(' ')], 200.0);
    EXPECT_LE(stringWidth(font, "%d/%d/%d %s ", 25, 12, 2008, "New Year party at J"), 200);
}

// --- Sounds -----------------------------------------------------------------------------

TEST(AssetsSoundTest, LoadInTheMixersFormatShortAndFadedAtBothEnds) {
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    ASSERT_NE(Mix_OpenAudio(audioRate, Uint16(audioFormatS16LSB), audioChannels, audioChunk), -1) << Mix_GetError();
    int freq = 0, channels = 0;
    Uint16 format = 0;
    ASSERT_NE(Mix_QuerySpec(&freq, &format, &channels), 0);
    EXPECT_EQ(freq, audioRate);
    EXPECT_EQ(format, AUDIO_S16LSB);
    EXPECT_EQ(channels, audioChannels);

    for (const char* name : {"sound/choip.wav", "sound/biwoowoo.wav"}) {
        SCOPED_TRACE(name);
        const std::string path = dataPath(name);
        // The file itself is PCM in the mixer's format, so loading converts nothing.
        unsigned char head[36] = {0};
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fread(head, 1, sizeof head, f), sizeof head);
        std::fclose(f);
        EXPECT_EQ(head[20] | head[21] << 8, 1);                 // PCM
        EXPECT_EQ(head[22] | head[23] << 8, 2);                 // channels
        EXPECT_EQ(head[24] | head[25] << 8 | head[26] << 16, 22050);
        EXPECT_EQ(head[34] | head[35] << 8, 16);                // bits

        SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb");
        ASSERT_NE(rw, nullptr);
        Mix_Chunk* chunk = Mix_LoadWAV_RW(rw, 1);
        ASSERT_NE(chunk, nullptr) << Mix_GetError();
        const Uint32 frames = chunk->alen / 4;
        EXPECT_GT(frames, 22050u / 20);  // audible: over 50 ms
        EXPECT_LT(frames, 22050u / 2);   // under half a second
        int peak = 0, edge = 0;
        for (Uint32 i = 0; i < frames * 2; ++i) {
            int s = Sint16(chunk->abuf[2 * i] | chunk->abuf[2 * i + 1] << 8);
            if (s < 0) s = -s;
            if (s > peak) peak = s;
            // The first and last millisecond: a fade, not a step.
            if (i < 44 || i >= frames * 2 - 44) edge = s > edge ? s : edge;
        }
        EXPECT_GT(peak, 32767 / 8);      // heard
        EXPECT_LT(peak, 32767 * 7 / 10); // but not loud
        EXPECT_LT(edge, 32767 / 20);
        Mix_FreeChunk(chunk);
    }
    Mix_CloseAudio();
    SDL_Quit();
}

// --- Where the program finds them ---------------------------------------------------

struct FolderCase {
    const char* what;
    const char* assets;  // QUORB_ASSETS: "=" for the committed tree, or the value; null for unset
    bool dataLink;       // a link "data" to the committed tree in the working directory
};

// The window's stages that load assets, in a child: status 0 when every
// picture, frame set, font and sound came, 3 when one that may be missing
// (icon, sound) did not, 1 when the program refused to start.
void loadLikeTheProgram() {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0) std::exit(5);
    screen = SDL_SetVideoMode(windowW, windowH, windowDepth, SDL_SWSURFACE);
    if (!screen || Mix_OpenAudio(audioRate, Uint16(audioFormatS16LSB), audioChannels, audioChunk) == -1) std::exit(5);
    SetupWindow();
    LoadAssets();
    std::fflush(stdout);
    std::_Exit(back && icon && quorbbase.frameCount > 0 && font1 && font2 && chirp && unChirp ? 0 : 3);
}

TEST(AssetsFolderTest, EveryAssetLoadsFromTheVariableOrTheDataLink) {
    const FolderCase cases[] = {
        // A diary folder on FAT or a read-only medium: no link can be made there.
        {"QUORB_ASSETS names them, no data link", "=", false},
        {"QUORB_ASSETS empty: the data link", "", true},
        {"QUORB_ASSETS unset: the data link", nullptr, true},
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir dir;
        if (c.dataLink) {
            ASSERT_EQ(symlink(dataDir.c_str(), "data"), 0);
        }
        if (!c.assets) {
            unsetenv("QUORB_ASSETS");
        } else {
            setenv("QUORB_ASSETS", std::string(c.assets) == "=" ? dataDir.c_str() : c.assets, 1);
        }
        EXPECT_EXIT(loadLikeTheProgram(), testing::ExitedWithCode(0), "");
        unsetenv("QUORB_ASSETS");
    }
}

}  // namespace
