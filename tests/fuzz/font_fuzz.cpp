// font_fuzz.cpp: any bytes as the three files of a font directory.
//
// The input is cut into the files:
//   byte 0      bits 0-2: leave out font.ini, font.raw, font.dat;
//               bits 3-5: the tint's factor and bits 6-7 the alpha factor,
//               each an index into `factors`
//   byte 1      the length of font.ini
//   bytes 2-3   the length of font.raw, little-endian
//   then        font.ini, font.raw, and the rest is font.dat
// (lengths past the end of the input take what is there).
//
// A loaded font must be consistent with its side length, and drawing every
// character code with it, anywhere on a target and past its edges, must not
// write outside the target's pixels.
//
// Under libFuzzer, FUZZ_MAX_SIDE skips inputs whose font.ini asks for a larger
// sheet: a 4096-pixel sheet takes over a second, and the fuzzer would spend
// its time on them. The replay driver takes every input, large seeds too.
#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "font.h"
#include "fuzz_support.h"

namespace {

const float factors[8] = {1.0f, 0.0f, 0.5f, 0.25f, -1.0f, 2.0f, NAN, 1e30f};

std::string fontDir;

void drawEverywhere(SDLFont* font) {
    GuardedTarget target;
    const int targetW = GuardedTarget::width, targetH = GuardedTarget::height;
    char all[256];
    for (int k = 1; k < 256; ++k) all[k - 1] = char(k);
    all[255] = '\0';
    const int places[][2] = {{0, 0}, {-5, -3}, {targetW - 3, targetH - 2}, {-40000, 5}, {32767, 32767}, {3, -200}};
    for (const auto& p : places) drawString(target.surface(), font, p[0], p[1], "%s", all);
    FUZZ_CHECK(target.guardsIntact(), "drawing wrote outside the target");
    FUZZ_CHECK(stringWidth(font, "%s", all) >= 0, "negative text width");
}

void checkFont(SDLFont* f, bool haveDat) {
    FUZZ_CHECK(f->sheetSize >= 1 && f->sheetSize <= fontMaxSheetSize, "side length %d", f->sheetSize);
    FUZZ_CHECK(f->cellSize == f->sheetSize / 16, "cell %d for side %d", f->cellSize, f->sheetSize);
    FUZZ_CHECK(f->glyphSheet && f->glyphSheet->w == f->sheetSize && f->glyphSheet->h == f->sheetSize,
               "the glyph sheet is not %dx%d", f->sheetSize, f->sheetSize);
    FUZZ_CHECK(f->advances && f->rgbaBuffer, "a font without its advances or buffer");
    for (int k = 0; k < 256; ++k)
        FUZZ_CHECK(f->advances[k] >= 0 && f->advances[k] <= 255, "advance %d of code %d", f->advances[k], k);
    if (!haveDat)
        for (int k = 0; k < 256; ++k)
            FUZZ_CHECK(f->advances[k] == f->cellSize, "no font.dat, yet advance %d", f->advances[k]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzSilenceStdout();
    fuzzStartVideo();
    fontDir = fuzzScratchDir() + "/font";
    if (mkdir(fontDir.c_str(), 0755) != 0) fuzzFail("cannot make %s", fontDir.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const unsigned flags = data[0];
    size_t iniLen = data[1];
    size_t rawLen = size_t(data[2]) | size_t(data[3]) << 8;
    const uint8_t* p = data + 4;
    size_t left = size - 4;
    iniLen = iniLen < left ? iniLen : left;
    const uint8_t* ini = p;
    p += iniLen;
    left -= iniLen;
    rawLen = rawLen < left ? rawLen : left;
    const uint8_t* raw = p;
    p += rawLen;
    left -= rawLen;

#ifdef FUZZ_MAX_SIDE
    const std::string side(reinterpret_cast<const char*>(ini), iniLen);
    if (std::strtol(side.c_str(), nullptr, 10) > FUZZ_MAX_SIDE) return 0;
#endif
    const bool haveIni = !(flags & 1), haveRaw = !(flags & 2), haveDat = !(flags & 4);
    const std::string iniPath = fontDir + "/font.ini", rawPath = fontDir + "/font.raw",
                      datPath = fontDir + "/font.dat";
    unlink(iniPath.c_str());
    unlink(rawPath.c_str());
    unlink(datPath.c_str());
    if (haveIni) fuzzWriteFile(iniPath, ini, iniLen);
    if (haveRaw) fuzzWriteFile(rawPath, raw, rawLen);
    if (haveDat) fuzzWriteFile(datPath, p, left);

    const float tint = factors[(flags >> 3) & 7], alpha = factors[(flags >> 6) & 3];
    SDLFont* f = initFont(fontDir.c_str(), tint, tint, 1.0f - tint, alpha);
    if (f) {
        FUZZ_CHECK(haveIni && haveRaw, "a font without font.ini or font.raw");
        checkFont(f, haveDat);
        drawEverywhere(f);
        freeFont(f);
    }
    return 0;
}
