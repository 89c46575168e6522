// font.h: tinted bitmap fonts and printf-style text drawn with them.
//
// A font directory holds three files without headers:
//   font.ini  text: one integer N, the side of the square glyph sheet (1..4096)
//   font.raw  N * N opacity bytes, row by row from the top-left corner
//   font.dat  256 bytes, the advance width of each character code
// The sheet is a 16 x 16 grid of cells of S = N / 16 pixels; code k owns the
// cell at column k % 16, row k / 16. Every pixel of the loaded sheet has the
// tint given to initFont; the glyph shapes live only in its alpha channel.
//
// Ownership: initFont makes an SDLFont on the heap that owns its sheet, its
// advance table and its RGBA buffer; freeFont releases all of them. Fonts
// loaded from one directory are independent of each other.
//
// Bad input: a missing font.ini or font.raw, a font.ini without a side length
// from 1 to 4096, a path that does not fit its buffer or a failed surface
// conversion make initFont return null with nothing left allocated, and
// "<file or directory>: <reason>" in SDL's error text (SDL_GetError). Bytes
// missing from the end of font.raw or font.dat read as 255; without font.dat
// every advance is the cell size. Colour and alpha factors are clamped to
// 0..1. Drawing with a null font, or one without a sheet, draws nothing.
//
// initFont needs a video mode to be set: the sheet is converted to the
// display's format (with alpha) once, so that drawing is a plain blended blit.
#pragma once

#include <SDL.h>

#if defined(__GNUC__) || defined(__clang__)
#define QUORB_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define QUORB_PRINTF_FORMAT(fmt, args)
#endif

// Largest glyph sheet side accepted from font.ini, in pixels.
constexpr int fontMaxSheetSize = 4096;
// Size of the buffer a font file's path is formed in.
constexpr int fontPathMax = 256;
// Size of the buffer drawString and stringWidth format into; longer text is cut.
constexpr int fontTextMax = 1024;

struct SDLFont {
    SDL_Surface* glyphSheet = nullptr;        // N x N, display format with alpha
    int sheetSize = 0;                        // N, pixels
    int cellSize = 0;                         // S = N / 16, pixels
    int* advances = nullptr;                  // 256 advance widths, pixels
    unsigned char* rgbaBuffer = nullptr;      // N * N * 4 bytes, R G B A per pixel
};

// Loads the font in `dir` (no trailing separator) with the tint (r, g, b) and
// the opacity scaled by a; all four are fractions from 0 to 1. Null on failure.
SDLFont* initFont(const char* dir, float r, float g, float b, float a);
// White glyphs with the stored opacity.
inline SDLFont* initFont(const char* dir) { return initFont(dir, 1.0f, 1.0f, 1.0f, 1.0f); }
// Tinted glyphs with the stored opacity.
inline SDLFont* initFont(const char* dir, float r, float g, float b) { return initFont(dir, r, g, b, 1.0f); }
// Releases the advance table, the RGBA buffer, the sheet and the record. Null is ignored.
void freeFont(SDLFont* font);

// Formats one line of text and draws it with its glyph tops at y, the first
// glyph's rectangle at x; each glyph moves the pen by its advance. No line
// breaks: every code, newline included, draws its own cell.
void drawString(SDL_Surface* target, SDLFont* font, int x, int y, const char* format, ...)
    QUORB_PRINTF_FORMAT(5, 6);
// Blits the w x h rectangle of `source` at (sx, sy) to (x, y) on `target`,
// clipped by SDL. A rectangle that SDL's 16-bit coordinates cannot express is
// not drawn.
void fontDrawIMG(SDL_Surface* target, SDL_Surface* source, int x, int y, int w, int h, int sx, int sy);
// The sum of the advances of the formatted text, in pixels; 0 for a null font.
int stringWidth(SDLFont* font, const char* format, ...) QUORB_PRINTF_FORMAT(2, 3);
