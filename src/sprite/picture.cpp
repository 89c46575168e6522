// picture.cpp: a BMP header check in front of SDL's decoder.
#include "picture.h"

#include <cstdint>
#include <cstdio>

namespace {

uint32_t le16(const Uint8* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const Uint8* p) { return le16(p) | le16(p + 2) << 16; }

// The absolute value of a signed 32-bit header field (a negative height
// means a picture stored top-down).
int64_t side(uint32_t field) {
    const int64_t v = int32_t(field);
    return v < 0 ? -v : v;
}

}  // namespace

SDL_Surface* loadPicture(SDL_RWops* rw) {
    if (!rw) return nullptr;
    // File header (14 bytes), then the size of the info header and the two
    // sides: 16-bit in the old 12-byte header, 32-bit in all later ones.
    Uint8 head[26];
    const int start = SDL_RWtell(rw);
    const int got = SDL_RWread(rw, head, 1, int(sizeof head));
    SDL_RWseek(rw, start, RW_SEEK_SET);
    if (got == int(sizeof head) && head[0] == 'B' && head[1] == 'M') {
        int64_t w, h;
        if (le32(head + 14) == 12) {
            w = le16(head + 18);
            h = le16(head + 20);
        } else {
            w = side(le32(head + 18));
            h = side(le32(head + 22));
        }
        if (w > pictureMaxSide || h > pictureMaxSide) {
            SDL_RWclose(rw);
            char why[128];
            std::snprintf(why, sizeof why, "the picture claims %lld x %lld pixels, more than %d on a side",
                          static_cast<long long>(w), static_cast<long long>(h), pictureMaxSide);
            SDL_SetError("%s", why);
            return nullptr;
        }
    }
    // Anything else, a short or foreign header included, SDL judges itself.
    return SDL_LoadBMP_RW(rw, 1);
}
