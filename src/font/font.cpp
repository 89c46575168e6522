// font.cpp: loading a tinted font from its three files, and drawing text.
//
// Sections: reading the files | initFont / freeFont | drawing
#include "font.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// The RGBA buffer is wrapped with these masks on every machine: its bytes are
// written in the order red, green, blue, alpha.
static const Uint32 maskR = 0x000000FF;
static const Uint32 maskG = 0x0000FF00;
static const Uint32 maskB = 0x00FF0000;
static const Uint32 maskA = 0xFF000000;

static const int fontCodes = 256;   // one cell and one advance per byte value
static const int fontGrid = 16;     // cells to a row and rows to the sheet
static const int missingByte = 255; // what a byte past the end of a file reads as

// The largest sheet's row must fit SDL 1.2's 16-bit pitch.
static_assert(fontMaxSheetSize * 4 <= 65535, "sheet pitch beyond a 16-bit pitch");

// ============================================================================
// Reading the files
// ============================================================================

// "dir/file" into out; false (nothing usable in out) when it does not fit.
static bool joinPath(char (&out)[fontPathMax], const char* dir, const char* file) {
    int n = std::snprintf(out, sizeof out, "%s/%s", dir, file);
    return n >= 0 && n < int(sizeof out);
}

// Reads a decimal integer the way "%d" does (leading white space, optional
// sign), saturating instead of overflowing. False when no digit follows.
static bool readInt(FILE* f, int* out) {
    int c = std::getc(f);
    while (c != EOF && std::isspace(c)) c = std::getc(f);
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = (c == '-');
        c = std::getc(f);
    }
    if (c == EOF || !std::isdigit(c)) return false;
    long long v = 0;
    while (c != EOF && std::isdigit(c)) {
        if (v <= INT_MAX) v = v * 10 + (c - '0');
        c = std::getc(f);
    }
    if (negative) v = -v;
    *out = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
    return true;
}

// Leaves "<what>: <reason>" in SDL's error text, as the picture loaders do,
// so that the caller can say which file failed and why.
static void setReason(const char* what, const char* reason) {
    // The reason may be SDL's own error text, which SDL_SetError overwrites.
    char copy[256];
    std::snprintf(copy, sizeof copy, "%s", reason);
    SDL_SetError("%s: %s", what, copy);
}

// Opens "dir/file" for reading; null, with the reason left, when it cannot.
static FILE* openFontFile(const char* dir, const char* file) {
    char path[fontPathMax];
    if (!joinPath(path, dir, file)) {
        setReason(dir, "path too long");
        return nullptr;
    }
    FILE* f = std::fopen(path, "rb");
    if (!f) setReason(path, std::strerror(errno));
    return f;
}

// The side length from font.ini; 0, with the reason left, when it is missing
// or out of range.
static int readSheetSize(const char* dir) {
    FILE* f = openFontFile(dir, "font.ini");
    if (!f) return 0;
    int n = 0;
    bool ok = readInt(f, &n);
    std::fclose(f);
    if (!ok || n < 1 || n > fontMaxSheetSize) {
        char why[64];
        std::snprintf(why, sizeof why, "font.ini does not give a side length from 1 to %d", fontMaxSheetSize);
        setReason(dir, why);
        return 0;
    }
    return n;
}

static float clampUnit(float v) {
    if (!(v > 0.0f)) return 0.0f;  // also NaN
    return v > 1.0f ? 1.0f : v;
}

// Fills the RGBA buffer from font.raw: the tint in every pixel, the stored
// opacity times `a` as alpha. False, with the reason left, when font.raw does
// not open.
static bool readOpacity(const char* dir, unsigned char* rgba, size_t pixels, float r, float g, float b, float a) {
    FILE* f = openFontFile(dir, "font.raw");
    if (!f) return false;
    // Whole parts of exact double products: 0.5 gives 127, not 128.
    const unsigned char red = static_cast<unsigned char>(255.0 * double(r));
    const unsigned char green = static_cast<unsigned char>(255.0 * double(g));
    const unsigned char blue = static_cast<unsigned char>(255.0 * double(b));
    // The alpha of each stored byte, worked out once rather than per pixel.
    unsigned char alphaOf[256];
    for (int c = 0; c < 256; ++c) alphaOf[c] = static_cast<unsigned char>(c * double(a));

    unsigned char chunk[4096];
    size_t i = 0;
    while (i < pixels) {
        const size_t want = pixels - i < sizeof chunk ? pixels - i : sizeof chunk;
        const size_t got = std::fread(chunk, 1, want, f);
        if (got == 0) break;
        for (size_t k = 0; k < got; ++k, ++i) {
            unsigned char* p = rgba + i * 4;
            p[0] = red;
            p[1] = green;
            p[2] = blue;
            p[3] = alphaOf[chunk[k]];
        }
    }
    for (; i < pixels; ++i) {  // past the end of the file
        unsigned char* p = rgba + i * 4;
        p[0] = red;
        p[1] = green;
        p[2] = blue;
        p[3] = alphaOf[missingByte];
    }
    std::fclose(f);
    return true;
}

// The advance table from font.dat, or the cell size for every code without it.
static void readAdvances(const char* dir, int* advances, int cellSize) {
    char path[fontPathMax];
    FILE* f = joinPath(path, dir, "font.dat") ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        for (int k = 0; k < fontCodes; ++k) advances[k] = cellSize;
        return;
    }
    unsigned char bytes[fontCodes];
    const size_t got = std::fread(bytes, 1, sizeof bytes, f);
    for (int k = 0; k < fontCodes; ++k) advances[k] = size_t(k) < got ? bytes[k] : missingByte;
    std::fclose(f);
}

// ============================================================================
// initFont / freeFont
// ============================================================================

SDLFont* initFont(const char* dir, float r, float g, float b, float a) {
    if (!dir) return nullptr;
    const int n = readSheetSize(dir);
    if (n == 0) return nullptr;

    SDLFont* font = new (std::nothrow) SDLFont();
    if (!font) {
        setReason(dir, "out of memory");
        return nullptr;
    }
    const size_t pixels = size_t(n) * size_t(n);
    font->sheetSize = n;
    font->cellSize = n / fontGrid;
    font->rgbaBuffer = static_cast<unsigned char*>(std::malloc(pixels * 4));
    font->advances = static_cast<int*>(std::malloc(sizeof(int) * fontCodes));
    if (!font->rgbaBuffer || !font->advances) {
        setReason(dir, "out of memory");
        freeFont(font);
        return nullptr;
    }
    if (!readOpacity(dir, font->rgbaBuffer, pixels, clampUnit(r), clampUnit(g), clampUnit(b), clampUnit(a))) {
        freeFont(font);
        return nullptr;
    }

    // The wrapper only borrows the buffer; the converted sheet has its own pixels.
    SDL_Surface* wrap = SDL_CreateRGBSurfaceFrom(font->rgbaBuffer, n, n, 32, n * 4, maskR, maskG, maskB, maskA);
    if (!wrap) {
        setReason(dir, SDL_GetError());
        freeFont(font);
        return nullptr;
    }
    font->glyphSheet = SDL_DisplayFormatAlpha(wrap);
    SDL_FreeSurface(wrap);
    if (!font->glyphSheet) {
        setReason(dir, SDL_GetError());
        freeFont(font);
        return nullptr;
    }

    readAdvances(dir, font->advances, font->cellSize);
    return font;
}

void freeFont(SDLFont* font) {
    if (!font) return;
    std::free(font->advances);
    std::free(font->rgbaBuffer);
    if (font->glyphSheet) SDL_FreeSurface(font->glyphSheet);
    delete font;
}

// ============================================================================
// Drawing
// ============================================================================

static bool fitsCoord(int v) { return v >= -32768 && v <= 32767; }
static bool fitsSize(int v) { return v >= 0 && v <= 65535; }

void fontDrawIMG(SDL_Surface* target, SDL_Surface* source, int x, int y, int w, int h, int sx, int sy) {
    if (!target || !source) return;
    // SDL 1.2 rectangles are 16-bit; a wrapped value would land elsewhere.
    if (!fitsCoord(x) || !fitsCoord(y) || !fitsCoord(sx) || !fitsCoord(sy) || !fitsSize(w) || !fitsSize(h)) return;
    SDL_Rect src;
    src.x = Sint16(sx);
    src.y = Sint16(sy);
    src.w = Uint16(w);
    src.h = Uint16(h);
    SDL_Rect dst;
    dst.x = Sint16(x);
    dst.y = Sint16(y);
    dst.w = 0;
    dst.h = 0;
    SDL_UpperBlit(source, &src, target, &dst);
}

void drawString(SDL_Surface* target, SDLFont* font, int x, int y, const char* format, ...) {
    if (!font || !font->glyphSheet || !font->advances || !format) return;
    char text[fontTextMax];
    va_list args;
    va_start(args, format);
    int len = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (len < 0) return;

    const int s = font->cellSize;
    long long pen = 0;
    for (const char* p = text; *p; ++p) {
        const int k = static_cast<unsigned char>(*p);
        const int w = font->advances[k];
        // The halves are rounded down each on its own: S 16, w 7 starts 5 in.
        const int left = (k % fontGrid) * s + (s / 2) - (w / 2);
        const int top = (k / fontGrid) * s;
        // Past SDL's 16-bit range the glyph is not drawn, so the clamp is harmless.
        const long long gx = x + pen;
        const int gxi = gx > INT_MAX ? INT_MAX : gx < INT_MIN ? INT_MIN : int(gx);
        fontDrawIMG(target, font->glyphSheet, gxi, y, w + 2, s, left, top);
        pen += w;
    }
}

int stringWidth(SDLFont* font, const char* format, ...) {
    if (!font || !font->advances || !format) return 0;
    char text[fontTextMax];
    va_list args;
    va_start(args, format);
    int len = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (len < 0) return 0;
    int width = 0;
    for (const char* p = text; *p; ++p) width += font->advances[static_cast<unsigned char>(*p)];
    return width;
}
