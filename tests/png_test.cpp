// The PNG writer and bmp2png, read back with libpng: an independent reader
// that checks every CRC, the zlib stream and its checksum.
#include <gtest/gtest.h>

#include <SDL.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "png_writer.h"
#include "work_dir.h"

namespace {

struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
};

// Decodes a PNG file to RGB; fails the test on any warning or error.
Picture readPng(const std::string& path) {
    png_image img = {};
    img.version = PNG_IMAGE_VERSION;
    Picture p;
    if (!png_image_begin_read_from_file(&img, path.c_str())) {
        ADD_FAILURE() << path << ": " << img.message;
        return p;
    }
    img.format = PNG_FORMAT_RGB;
    p.w = int(img.width);
    p.h = int(img.height);
    p.rgb.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, p.rgb.data(), 0, nullptr)) ADD_FAILURE() << path << ": " << img.message;
    EXPECT_EQ(img.warning_or_error, 0u) << path << ": " << img.message;
    png_image_free(&img);
    return p;
}

// A picture where neighbouring pixels and rows differ.
std::vector<uint8_t> pattern(int w, int h) {
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7 + i / 3 + (i / (size_t(w) * 3)) * 13);
    return rgb;
}

struct SizeCase {
    const char* name;
    int w, h;
};

// Stored blocks hold 65535 bytes; each row adds a filter byte to its pixels.
const SizeCase sizes[] = {
    {"one pixel", 1, 1},
    {"icon", 32, 32},
    {"exactly one full block", 28, 771},    // 85 bytes a row, 771 rows
    {"one byte past a block", 21845, 1},    // 65536 bytes
    {"several blocks", 150, 150},
};

TEST(PngWriter, EveryPictureReadsBackPixelForPixel) {
    WorkDir dir;
    for (const SizeCase& c : sizes) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> rgb = pattern(c.w, c.h);
        ASSERT_TRUE(png::writeRgb("out.png", c.w, c.h, rgb));
        Picture back = readPng("out.png");
        EXPECT_EQ(back.w, c.w);
        EXPECT_EQ(back.h, c.h);
        EXPECT_TRUE(back.rgb == rgb);
    }
}

TEST(PngWriter, UnwritablePathFailsWithTheSystemsReasonAndLeavesNoFile) {
    WorkDir dir;
    std::vector<uint8_t> rgb = pattern(2, 2);
    errno = 0;
    EXPECT_FALSE(png::writeRgb("no-such-dir/out.png", 2, 2, rgb));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(fileExists("no-such-dir/out.png"));
}

// --- bmp2png, the program the build runs --------------------------------------

struct ToolRun {
    int status = -1;
    std::string out;
};

ToolRun bmp2png(const std::string& args) {
    ToolRun r;
    std::string cmd = std::string(BMP2PNG) + " " + args;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) r.out += buf;
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// The colours every BMP below is drawn with, chosen to survive a palette.
const uint8_t colours[][3] = {{0, 0, 0}, {255, 200, 0}, {40, 40, 200}, {255, 255, 255}, {10, 120, 30}};

// A 7 × 5 picture of those colours, saved by SDL as a BMP of the given depth.
std::vector<uint8_t> saveBmp(const char* path, int bits) {
    const int w = 7, h = 5;
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, bits, 0, 0, 0, 0);
    if (bits == 32) {
        SDL_FreeSurface(s);
        s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    }
    EXPECT_TRUE(s) << SDL_GetError();
    if (!s) return {};
    if (bits == 8) {
        SDL_Color pal[5];
        for (int i = 0; i < 5; ++i) pal[i] = SDL_Color{colours[i][0], colours[i][1], colours[i][2], 0};
        SDL_SetColors(s, pal, 0, 5);
    }
    std::vector<uint8_t> rgb;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* c = colours[(x + 2 * y) % 5];
            SDL_Rect r = {Sint16(x), Sint16(y), 1, 1};
            SDL_FillRect(s, &r, SDL_MapRGB(s->format, c[0], c[1], c[2]));
            rgb.insert(rgb.end(), c, c + 3);
        }
    }
    EXPECT_EQ(SDL_SaveBMP(s, path), 0) << SDL_GetError();
    SDL_FreeSurface(s);
    return rgb;
}

TEST(Bmp2Png, KeepsEveryPixelOfPaletteAndTrueColourPictures) {
    WorkDir dir;
    for (int bits : {8, 24, 32}) {
        SCOPED_TRACE(bits);
        std::vector<uint8_t> rgb = saveBmp("in.bmp", bits);
        ToolRun r = bmp2png("in.bmp out.png");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, "");
        Picture back = readPng("out.png");
        EXPECT_EQ(back.w, 7);
        EXPECT_EQ(back.h, 5);
        EXPECT_TRUE(back.rgb == rgb);
    }
}

struct FailCase {
    const char* name;
    const char* args;
    const char* line;  // what the one line of output starts with
};

const FailCase failures[] = {
    {"missing picture", "missing.bmp out.png", "bmp2png: Cannot load missing.bmp: No such file or directory\n"},
    {"not a picture", "text.bmp out.png", "bmp2png: Cannot load text.bmp: "},
    {"unwritable output", "in.bmp no-such-dir/out.png",
     "bmp2png: Cannot write no-such-dir/out.png: No such file or directory\n"},
    {"no arguments", "", "usage: bmp2png IN.bmp OUT.png\n"},
};

TEST(Bmp2Png, FailuresSayWhichFileAndWhyAndEndWithStatusOne) {
    WorkDir dir;
    saveBmp("in.bmp", 24);
    writeBytes("text.bmp", "not a picture\n");
    for (const FailCase& c : failures) {
        SCOPED_TRACE(c.name);
        ToolRun r = bmp2png(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.rfind(c.line, 0), 0u) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        EXPECT_FALSE(fileExists("out.png"));
    }
}

}  // namespace
