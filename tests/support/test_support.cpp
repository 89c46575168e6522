// test_support.cpp: temporary directories, small BMPs and pixel access.
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quorb-test-XXXXXX";
    char buf[4096];
    // mkdtemp needs a writable buffer, so the pattern is copied into one.
    std::snprintf(buf, sizeof buf, "%s", pattern.c_str());
    // On failure path_ stays empty: VideoTest::SetUp fails on that, and the destructor skips
    // removal.
    if (!mkdtemp(buf)) {
        ADD_FAILURE() << "mkdtemp " << buf << ": " << std::strerror(errno);
        return;
    }
    path_ = buf;
}

// A nonzero result from remove makes nftw stop the walk.
static int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

TempDir::~TempDir() {
    // FTW_DEPTH visits a directory's contents before the directory itself, so each directory is
    // already empty when removed. FTW_PHYS removes symlinks rather than following them.
    if (!path_.empty()) nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void writeBytes(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    // A failing ASSERT returns only from this helper; the calling test goes on.
    ASSERT_NE(f, nullptr) << path << ": " << std::strerror(errno);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size()) << path;
    std::fclose(f);
}

void makeDir(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path << ": " << std::strerror(errno); }

void writeBmp(const std::string& path, int w, int h, const std::function<Uint32(int, int)>& colour) {
    // Explicit 24-bit masks let putRGB map 0xRRGGBB straight through the surface's format.
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    ASSERT_NE(s, nullptr) << SDL_GetError();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) putRGB(s, x, y, colour(x, y));
    ASSERT_EQ(SDL_SaveBMP(s, path.c_str()), 0) << path << ": " << SDL_GetError();
    SDL_FreeSurface(s);
}

static Uint32 readPixel(SDL_Surface* s, int x, int y) {
    // Byte offset is y * pitch + x * bytes per pixel: with pitch 136 and 4 bytes per pixel, (2, 1)
    // sits at byte 144.
    const Uint8* p = static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
    switch (s->format->BytesPerPixel) {
    case 1: return *p;
    case 2: return *reinterpret_cast<const Uint16*>(p);
    case 3: return SDL_BYTEORDER == SDL_LIL_ENDIAN ? p[0] | p[1] << 8 | p[2] << 16 : p[2] | p[1] << 8 | p[0] << 16;
    default: return *reinterpret_cast<const Uint32*>(p);
    }
}

Uint32 pixelRGB(SDL_Surface* s, int x, int y) {
    // The lock surrounds the raw read, and converting through the format makes the result
    // independent of depth.
    SDL_LockSurface(s);
    Uint8 r, g, b;
    SDL_GetRGB(readPixel(s, x, y), s->format, &r, &g, &b);
    SDL_UnlockSurface(s);
    return Uint32(r) << 16 | Uint32(g) << 8 | b;
}

Uint8 pixelAlpha(SDL_Surface* s, int x, int y) {
    SDL_LockSurface(s);
    Uint8 r, g, b, a;
    SDL_GetRGBA(readPixel(s, x, y), s->format, &r, &g, &b, &a);
    SDL_UnlockSurface(s);
    return a;
}

void putRGB(SDL_Surface* s, int x, int y, Uint32 rgb) {
    SDL_Rect r;
    r.x = Sint16(x);
    r.y = Sint16(y);
    r.w = 1;
    r.h = 1;
    // SDL_FillRect clips to the surface, so an out-of-range pixel writes nothing.
    SDL_FillRect(s, &r, SDL_MapRGB(s->format, Uint8(rgb >> 16), Uint8(rgb >> 8), Uint8(rgb)));
}

GuardedTarget::GuardedTarget(int w, int h, int pad) : w_(w), h_(h), pad_(pad) {
    // With 30 x 20 and pad 4, rows are 136 bytes and 21 rows give 2856 bytes; the extra row is all
    // guard.
    const size_t size = size_t(w + pad) * 4 * size_t(h + 1);  // a guard row after the last
    memory_ = static_cast<unsigned char*>(std::malloc(size));
    std::memset(memory_, guardByte, size);
    // The pitch is wider than w * 4, so each row's last pad * 4 bytes lie outside the surface.
    surface_ = SDL_CreateRGBSurfaceFrom(memory_, w, h, 32, (w + pad) * 4, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    // Only the visible pixels become 0; the guards keep guardByte.
    SDL_FillRect(surface_, nullptr, 0);
}

GuardedTarget::~GuardedTarget() {
    // A surface made from caller memory does not free it, so the memory is freed separately.
    SDL_FreeSurface(surface_);
    std::free(memory_);
}

bool GuardedTarget::guardsIntact() const {
    const int pitch = (w_ + pad_) * 4;
    for (int y = 0; y <= h_; ++y)
        for (int x = y < h_ ? w_ * 4 : 0; x < pitch; ++x)
            if (memory_[y * pitch + x] != guardByte) return false;
    return true;
}

void VideoTest::SetUp() {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // A 32-bit video mode must exist for SDL_DisplayFormat to convert frames.
    ASSERT_NE(SDL_SetVideoMode(64, 64, 32, SDL_SWSURFACE), nullptr) << SDL_GetError();
    ASSERT_FALSE(dir.path().empty());
}

// SDL is shut down after every test, so each SetUp starts it again.
void VideoTest::TearDown() { SDL_Quit(); }
