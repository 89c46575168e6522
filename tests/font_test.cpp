// font_test.cpp: loading fonts from their three files, and drawing text.
#include "font.h"
#include "test_support.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A sheet of side n whose opacity at (x, y) is opacity(x, y).
std::string rawSheet(int n, const std::function<int(int, int)>& opacity) {
    std::string raw(size_t(n) * n, '\0');
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) raw[size_t(y) * n + x] = char(opacity(x, y));
    return raw;
}

// 256 advances, all `all` except the listed codes.
std::string advanceTable(int all, std::initializer_list<std::pair<int, int>> widths = {}) {
    std::string dat(256, char(all));
    for (auto& w : widths) dat[size_t(w.first)] = char(w.second);
    return dat;
}

struct Rect {
    int x, y, w, h;
    bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    bool onBorder(int px, int py) const {
        return contains(px, py) && (px == x || px == x + w - 1 || py == y || py == y + h - 1);
    }
};

// Opaque on the border of `r` and on the ring just outside it, clear
// elsewhere: a blit of exactly `r` shows a hollow frame, and a blit that is
// off by a pixel anywhere shows the ring or loses a border.
int borderAndRing(const Rect& r, int x, int y) {
    Rect ring{r.x - 1, r.y - 1, r.w + 2, r.h + 2};
    return r.onBorder(x, y) || ring.onBorder(x, y) ? 255 : 0;
}

bool bright(Uint32 rgb) { return (rgb >> 16) > 200 && ((rgb >> 8) & 255) > 200 && (rgb & 255) > 200; }
bool dark(Uint32 rgb) { return (rgb >> 16) < 50 && ((rgb >> 8) & 255) < 50 && (rgb & 255) < 50; }

// Checks that the target shows exactly the borders of `frames` bright on black.
void expectBorders(SDL_Surface* target, const std::vector<Rect>& frames) {
    int wrong = 0;
    for (int y = 0; y < target->h; ++y)
        for (int x = 0; x < target->w; ++x) {
            bool want = false;
            for (const Rect& r : frames) want = want || r.onBorder(x, y);
            Uint32 got = pixelRGB(target, x, y);
            if (want ? !bright(got) : !dark(got)) {
                if (++wrong <= 5) ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << got;
            }
        }
    EXPECT_EQ(wrong, 0);
}

class FontTest : public VideoTest {
protected:
    std::string fontDir(const char* name = "font") { return dir.file(name); }

    // Writes a font directory; an empty `dat` leaves font.dat out.
    void writeFont(const std::string& d, const std::string& ini, const std::string& raw, const std::string& dat) {
        makeDir(d);
        writeBytes(d + "/font.ini", ini);
        writeBytes(d + "/font.raw", raw);
        if (!dat.empty()) writeBytes(d + "/font.dat", dat);
    }

    SDL_Surface* blackTarget(int w, int h) {
        SDL_Surface* t = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0);
        SDL_FillRect(t, nullptr, 0);
        return t;
    }
};

// --- Loading ---------------------------------------------------------------

TEST_F(FontTest, TintAndAlphaArithmetic) {
    // Stored opacities of pixels 0 to 3 of a 16 x 16 sheet.
    const int stored[4] = {255, 200, 1, 0};
    std::string raw(256, char(255));
    for (int i = 0; i < 4; ++i) raw[size_t(i)] = char(stored[i]);
    writeFont(fontDir(), "16", raw, advanceTable(1));

    struct Case {
        const char* name;
        std::function<SDLFont*(const char*)> load;
        int r, g, b;
        int alpha[4];  // expected for the stored 255, 200, 1, 0
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {"default is white", [](const char* d) { return initFont(d); }, 255, 255, 255, {255, 200, 1, 0}},
        {"all ones", [](const char* d) { return initFont(d, 1, 1, 1, 1); }, 255, 255, 255, {255, 200, 1, 0}},
        {"yellow, full alpha", [](const char* d) { return initFont(d, 1, 1, 0); }, 255, 255, 0, {255, 200, 1, 0}},
        {"halves and quarters", [](const char* d) { return initFont(d, 0.5f, 0.25f, 0, 1); }, 127, 63, 0, {255, 200, 1, 0}},
        {"half alpha", [](const char* d) { return initFont(d, 1, 1, 1, 0.5f); }, 255, 255, 255, {127, 100, 0, 0}},
        {"factors clamped", [nan](const char* d) { return initFont(d, 2.0f, -1.0f, nan, 1.5f); }, 255, 0, 0, {255, 200, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SDLFont* f = c.load(fontDir().c_str());
        ASSERT_NE(f, nullptr);
        ASSERT_NE(f->glyphSheet, nullptr);
        EXPECT_EQ(f->sheetSize, 16);
        EXPECT_EQ(f->cellSize, 1);
        for (int i = 0; i < 4; ++i) {
            const unsigned char* p = f->rgbaBuffer + i * 4;
            EXPECT_EQ(p[0], c.r) << "pixel " << i;
            EXPECT_EQ(p[1], c.g) << "pixel " << i;
            EXPECT_EQ(p[2], c.b) << "pixel " << i;
            EXPECT_EQ(p[3], c.alpha[i]) << "pixel " << i;
            // The sheet holds the same colour and alpha in the display's format.
            EXPECT_EQ(pixelRGB(f->glyphSheet, i, 0), Uint32(c.r << 16 | c.g << 8 | c.b)) << "pixel " << i;
            EXPECT_EQ(pixelAlpha(f->glyphSheet, i, 0), c.alpha[i]) << "pixel " << i;
        }
        freeFont(f);
    }
}

TEST_F(FontTest, ShortFilesReadAsOpaqueAndWide) {
    std::string raw(255, char(10));  // one byte short of 16 x 16
    std::string dat(100, char(4));   // 156 advances short
    writeFont(fontDir(), "16", raw, dat);
    SDLFont* f = initFont(fontDir().c_str(), 1, 1, 1, 0.5f);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->rgbaBuffer[254 * 4 + 3], 5);    // stored 10, halved
    EXPECT_EQ(f->rgbaBuffer[255 * 4 + 3], 127);  // missing: 255, halved
    EXPECT_EQ(f->advances[99], 4);
    EXPECT_EQ(f->advances[100], 255);
    EXPECT_EQ(f->advances[255], 255);
    freeFont(f);
}

TEST_F(FontTest, MissingAndMalformedFiles) {
    const std::string raw(32 * 32, char(255));
    struct Case {
        const char* name;
        const char* ini;  // null: no font.ini
        bool withRaw;
        bool withDat;
        bool loads;
        const char* why;  // the end of SDL's error text when it does not load
    };
    const char* const noSide = ": font.ini does not give a side length from 1 to 4096";
    const Case cases[] = {
        {"no font.ini", nullptr, true, true, false, "/font.ini: No such file or directory"},
        {"no font.raw", "32", false, true, false, "/font.raw: No such file or directory"},
        {"no font.dat", "32", true, false, true, nullptr},
        {"empty font.ini", "", true, true, false, noSide},
        {"no number", "size 32", true, true, false, noSide},
        {"zero", "0", true, true, false, noSide},
        {"negative", "-32", true, true, false, noSide},
        {"above 4096", "4097", true, true, false, noSide},
        {"overflowing", "99999999999999999999", true, true, false, noSide},
        {"blanks, sign and a tail", " \n +32 pixels", true, true, true, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string d = fontDir(("font" + std::to_string(n++)).c_str());
        makeDir(d);
        if (c.ini) writeBytes(d + "/font.ini", c.ini);
        if (c.withRaw) writeBytes(d + "/font.raw", raw);
        if (c.withDat) writeBytes(d + "/font.dat", advanceTable(9));
        SDL_ClearError();
        SDLFont* f = initFont(d.c_str());
        if (!c.loads) {
            EXPECT_EQ(f, nullptr);
            // The reason names the file, or the folder, that failed.
            const std::string error = SDL_GetError();
            EXPECT_EQ(error.find(d), 0u) << error;
            EXPECT_TRUE(error.size() >= std::strlen(c.why) &&
                        error.compare(error.size() - std::strlen(c.why), std::string::npos, c.why) == 0)
                << error;
            continue;
        }
        ASSERT_NE(f, nullptr);
        ASSERT_NE(f->glyphSheet, nullptr);
        EXPECT_EQ(f->glyphSheet->w, 32);
        EXPECT_EQ(f->cellSize, 2);
        EXPECT_EQ(pixelAlpha(f->glyphSheet, 31, 31), 255);
        const int advance = c.withDat ? 9 : 2;  // without font.dat: the cell size
        for (int k = 0; k < 256; ++k) ASSERT_EQ(f->advances[k], advance) << "code " << k;
        freeFont(f);
    }
}

TEST_F(FontTest, DirectoryTooLongForThePathGivesNull) {
    std::string d = dir.path() + "/" + std::string(fontPathMax, 'd');
    EXPECT_EQ(initFont(d.c_str()), nullptr);
    EXPECT_EQ(initFont(nullptr), nullptr);
    freeFont(nullptr);  // ignored
}

// --- Drawing -----------------------------------------------------------------

TEST_F(FontTest, GlyphRectangleComesFromTheCell) {
    struct Case {
        const char* name;
        int n;        // sheet side
        int code;
        int advance;
        Rect source;  // the sheet rectangle the glyph is cut from
    };
    const Case cases[] = {
        {"N 256: cell 16, halves rounded apart", 256, 65, 7, {21, 64, 9, 16}},
        {"N 100: cell 6", 100, 65, 4, {7, 24, 6, 6}},
        {"code 200: column 8, row 12", 256, 200, 10, {131, 192, 12, 16}},
        {"code 48 starts row 3", 256, 48, 8, {4, 48, 10, 16}},
        {"advance 0 still blits 2 columns", 256, 65, 0, {24, 64, 2, 16}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string d = fontDir(("font" + std::to_string(n++)).c_str());
        writeFont(d, std::to_string(c.n), rawSheet(c.n, [&](int x, int y) { return borderAndRing(c.source, x, y); }),
                  advanceTable(1, {{c.code, c.advance}}));
        SDLFont* f = initFont(d.c_str());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->cellSize, c.source.h);
        SDL_Surface* target = blackTarget(40, 30);
        drawString(target, f, 10, 7, "%c", c.code);
        expectBorders(target, {{10, 7, c.source.w, c.source.h}});
        SDL_FreeSurface(target);
        freeFont(f);
    }
}

TEST_F(FontTest, PenMovesByEachAdvance) {
    // 'A' (advance 7) has a visible glyph; 'B' (advance 0) and newline
    // (advance 3) have clear cells.
    const Rect a{21, 64, 9, 16};
    writeFont(fontDir(), "256", rawSheet(256, [&](int x, int y) { return borderAndRing(a, x, y); }),
              advanceTable(1, {{'A', 7}, {'B', 0}, {'\n', 3}}));
    SDLFont* f = initFont(fontDir().c_str());
    ASSERT_NE(f, nullptr);

    struct Case {
        const char* text;
        std::vector<int> glyphX;  // where each visible 'A' lands
        int width;
    };
    const Case cases[] = {
        {"AA", {10, 17}, 14},
        {"BA", {10}, 7},
        {"\nA", {13}, 10},  // a newline is a glyph like any other: same line
        {"", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        SDL_Surface* target = blackTarget(40, 30);
        drawString(target, f, 10, 7, "%s", c.text);
        std::vector<Rect> glyphs;
        for (int x : c.glyphX) glyphs.push_back({x, 7, a.w, a.h});
        expectBorders(target, glyphs);
        EXPECT_EQ(stringWidth(f, "%s", c.text), c.width);
        SDL_FreeSurface(target);
    }
    freeFont(f);
}

TEST_F(FontTest, TextIsCutAfter1023Characters) {
    // Every advance is 0, so each glyph is a 2-column rectangle at x = 0.
    // B's (columns 40 and 41 of cell row 4) is clear, A's (24 and 25) opaque.
    writeFont(fontDir(), "256", rawSheet(256, [](int x, int y) { return y >= 64 && y < 80 && x >= 32 && x < 48 ? 0 : 255; }),
              advanceTable(0));
    SDLFont* f = initFont(fontDir().c_str());
    ASSERT_NE(f, nullptr);
    for (size_t before : {size_t(1022), size_t(1023)}) {
        SCOPED_TRACE(before);
        const std::string text = std::string(before, 'B') + "A";
        SDL_Surface* target = blackTarget(8, 20);
        drawString(target, f, 0, 0, "%s", text.c_str());
        // 1023 characters are drawn whole; a 1024th is cut off.
        EXPECT_EQ(bright(pixelRGB(target, 1, 5)), before == 1022);
        EXPECT_TRUE(dark(pixelRGB(target, 2, 5)));
        SDL_FreeSurface(target);
    }
    const std::string longText(1100, 'C');
    f->advances[int('C')] = 3;
    EXPECT_EQ(stringWidth(f, "%s", longText.c_str()), 1023 * 3);
    freeFont(f);
}

TEST_F(FontTest, ClippedAtTheTargetsEdges) {
    // Every pixel opaque: each 'A' paints its whole 9 x 16 rectangle.
    writeFont(fontDir(), "256", rawSheet(256, [](int, int) { return 255; }), advanceTable(7));
    SDLFont* f = initFont(fontDir().c_str());
    ASSERT_NE(f, nullptr);
    GuardedTarget t(20, 24);
    drawString(t.surface(), f, 5, 12, "AAAA");  // rectangles at x 5, 12, 19, 26
    drawString(t.surface(), f, -30, 0, "AAAA"); // the last rectangle ends at x = -1
    drawString(t.surface(), f, 65536, 0, "A");   // beyond SDL's coordinates, not wrapped to 0
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 20; ++x) {
            bool painted = x >= 5 && y >= 12;
            ASSERT_EQ(bright(pixelRGB(t.surface(), x, y)), painted) << x << ", " << y;
        }
    EXPECT_TRUE(t.guardsIntact());
    freeFont(f);
}

TEST_F(FontTest, NoFontOrNoSheetDrawsNothing) {
    SDL_Surface* target = blackTarget(8, 8);
    SDLFont empty;
    drawString(target, nullptr, 0, 0, "A");
    drawString(target, &empty, 0, 0, "A");
    EXPECT_EQ(stringWidth(nullptr, "A"), 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(pixelRGB(target, x, y), 0u);
    SDL_FreeSurface(target);
}

TEST_F(FontTest, TwoFontsFromOneDirectoryAreIndependent) {
    writeFont(fontDir(), "256", rawSheet(256, [](int, int) { return 255; }), advanceTable(7));
    SDLFont* white = initFont(fontDir().c_str());
    SDLFont* yellow = initFont(fontDir().c_str(), 1, 1, 0);
    ASSERT_NE(white, nullptr);
    ASSERT_NE(yellow, nullptr);
    EXPECT_NE(white->glyphSheet, yellow->glyphSheet);
    EXPECT_NE(white->advances, yellow->advances);
    EXPECT_NE(white->rgbaBuffer, yellow->rgbaBuffer);
    freeFont(white);

    SDL_Surface* target = blackTarget(16, 16);
    drawString(target, yellow, 0, 0, "A");
    EXPECT_EQ(pixelRGB(target, 3, 3), 0xFFFF00u);
    SDL_FreeSurface(target);
    freeFont(yellow);
}

}  // namespace
