// test_support.h: fixtures the font and sprite tests share.
//
// Every test writes its own small files (BMPs, font files, info files) into a
// fresh temporary directory and reads pixels back under SDL's dummy driver.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

// A fresh directory under $TMPDIR (or /tmp), removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Writes `bytes` to `path` exactly, creating the file.
void writeBytes(const std::string& path, const std::string& bytes);
// Creates a directory (one level).
void makeDir(const std::string& path);
// Saves a w x h 24-bit BMP whose pixel (x, y) is colour(x, y) as 0xRRGGBB.
void writeBmp(const std::string& path, int w, int h, const std::function<Uint32(int, int)>& colour);

// Pixel (x, y) of any surface as 0xRRGGBB; the alpha as its own call.
Uint32 pixelRGB(SDL_Surface* s, int x, int y);
Uint8 pixelAlpha(SDL_Surface* s, int x, int y);
// Sets pixel (x, y) to 0xRRGGBB.
void putRGB(SDL_Surface* s, int x, int y, Uint32 rgb);

// A 32-bit RGB target over memory the test owns, with `pad` guard pixels
// after each row and the whole buffer (guards included) filled with
// guardByte. Drawing that strays outside the surface shows in the guards.
class GuardedTarget {
public:
    static const unsigned char guardByte = 0xA5;
    GuardedTarget(int w, int h, int pad = 4);
    ~GuardedTarget();
    GuardedTarget(const GuardedTarget&) = delete;
    GuardedTarget& operator=(const GuardedTarget&) = delete;
    SDL_Surface* surface() const { return surface_; }
    // True while every guard byte still holds guardByte.
    bool guardsIntact() const;

private:
    int w_, h_, pad_;
    unsigned char* memory_;
    SDL_Surface* surface_;
};

// SDL video under the dummy driver with a 32-bit mode, so that display
// conversion works; quit after each test.
class VideoTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    TempDir dir;
};
