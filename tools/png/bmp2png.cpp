// bmp2png: turns a BMP picture into a PNG file. The build uses it to make the
// desktop menu's icon from the window icon, so both show the same art.
//
//   bmp2png IN.bmp OUT.png
//
// Any BMP that SDL reads will do (palette, 16, 24 or 32 bits a pixel); the
// PNG is 8-bit RGB, opaque, as the window icon is shown. Exit status 0, or 1
// with one line that names the file and the reason.
#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "png_writer.h"

namespace {

// The reason a picture did not load: the system's when the file does not
// open, SDL's when it opens but is no BMP that SDL reads.
const char* loadFailure(const char* path) {
    if (FILE* f = std::fopen(path, "rb")) {
        std::fclose(f);
        return SDL_GetError();
    }
    return std::strerror(errno);
}

// The surface's pixels as RGB bytes, whatever its pixel format: SDL blits it
// onto a 32-bit surface whose layout this code fixes.
bool readRgb(SDL_Surface* pic, std::vector<uint8_t>& rgb) {
    SDL_Surface* flat = SDL_CreateRGBSurface(SDL_SWSURFACE, pic->w, pic->h, 32,
                                             0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    if (!flat) return false;
    bool ok = SDL_BlitSurface(pic, nullptr, flat, nullptr) == 0 && SDL_LockSurface(flat) == 0;
    if (ok) {
        rgb.resize(size_t(pic->w) * size_t(pic->h) * 3);
        for (int y = 0; y < flat->h; ++y) {
            const Uint32* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(flat->pixels) + y * flat->pitch);
            for (int x = 0; x < flat->w; ++x) {
                uint8_t* out = &rgb[(size_t(y) * size_t(flat->w) + size_t(x)) * 3];
                out[0] = uint8_t(row[x] >> 16);
                out[1] = uint8_t(row[x] >> 8);
                out[2] = uint8_t(row[x]);
            }
        }
        SDL_UnlockSurface(flat);
    }
    SDL_FreeSurface(flat);
    return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::printf("usage: bmp2png IN.bmp OUT.png\n");
        return 1;
    }
    const char* in = argv[1];
    const char* out = argv[2];

    // No subsystem is needed: only SDL's picture and surface calls.
    if (SDL_Init(0) != 0) {
        std::printf("bmp2png: Unable to initialize SDL: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Surface* pic = SDL_LoadBMP(in);
    if (pic && (pic->w <= 0 || pic->h <= 0)) {
        std::printf("bmp2png: Cannot convert %s: the picture has no pixels\n", in);
        SDL_FreeSurface(pic);
        SDL_Quit();
        return 1;
    }
    if (!pic) {
        std::printf("bmp2png: Cannot load %s: %s\n", in, loadFailure(in));
        SDL_Quit();
        return 1;
    }
    std::vector<uint8_t> rgb;
    bool read = readRgb(pic, rgb);
    int w = pic->w, h = pic->h;
    SDL_FreeSurface(pic);
    if (!read) {
        std::printf("bmp2png: Cannot convert %s: %s\n", in, SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_Quit();

    if (!png::writeRgb(out, w, h, rgb)) {
        std::printf("bmp2png: Cannot write %s: %s\n", out, std::strerror(errno));
        return 1;
    }
    return 0;
}
