// info_fuzz.cpp: any bytes as the "info" file of a sprite directory that
// holds small valid frames (quorb0.bmp to quorb7.bmp, button.bmp, as the real
// info files name them) and one file that is not a picture (junk.bmp).
//
// Both loaders must leave a frame set that can be drawn: a frame array, a
// count from 0 to the limit, a picture in every counted frame and frame 0's
// size in frameW and frameH; initR must leave the working directory as it
// found it. The target frees what the loaders made, so that a leak in them
// shows.
//
// initR ends the program by design when a frame file cannot be found, read or
// decoded. It is therefore fuzzed only with inputs whose every frame line
// names one of the valid frames: framesAreKnown reads the input line by line
// exactly as the loaders do (at most 254 bytes a line, the same skipped
// lines, the name up to the first white space or NUL) and refuses any other
// name, also on lines past the frame count. Every input still goes to init.
#include <SDL.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "fuzz_support.h"
#include "sprite_base.h"

namespace {

const char* const knownFrames[] = {"quorb0.bmp", "quorb1.bmp", "quorb2.bmp", "quorb3.bmp", "quorb4.bmp",
                                   "quorb5.bmp", "quorb6.bmp", "quorb7.bmp", "button.bmp"};

std::string spriteDir;
char startDir[PATH_MAX];

void writeFrame(const std::string& path, int w, int h, int depth) {
    SDL_Surface* s = depth == 8 ? SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 8, 0, 0, 0, 0)
                                : SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    if (!s) fuzzFail("SDL_CreateRGBSurface: %s", SDL_GetError());
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 255, 0, 255));
    SDL_Rect inner = {1, 1, Uint16(w - 2), Uint16(h - 2)};
    SDL_FillRect(s, &inner, SDL_MapRGB(s->format, 40, 200, 90));
    if (SDL_SaveBMP(s, path.c_str()) != 0) fuzzFail("SDL_SaveBMP %s: %s", path.c_str(), SDL_GetError());
    SDL_FreeSurface(s);
}

bool knownName(const char* name, size_t len) {
    for (const char* k : knownFrames)
        if (std::strlen(k) == len && std::memcmp(k, name, len) == 0) return true;
    return false;
}

bool framesAreKnown(const uint8_t* data, size_t size) {
    const size_t lineMax = spriteLineMax - 1;  // what one fgets of the loaders takes
    size_t pos = 0;
    for (int lineNo = 1; pos < size; ++lineNo) {
        size_t end = pos;
        while (end < size && end - pos < lineMax) {
            if (data[end++] == '\n') break;
        }
        std::string line(reinterpret_cast<const char*>(data + pos), end - pos);
        pos = end;
        if (lineNo <= 3) continue;  // the header
        const char* p = line.c_str();  // the loaders see the line up to a NUL
        if (p[0] == '#' || p[0] == '\r' || p[0] == '\n' || p[0] == '\0') continue;
        while (std::isspace(static_cast<unsigned char>(*p))) ++p;
        const char* start = p;
        while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (p > start && !knownName(start, size_t(p - start))) return false;
    }
    return true;
}

void checkSet(const CSpriteBase& s, int result, const char* loader) {
    FUZZ_CHECK(result == 0 || result == -1, "%s returned %d", loader, result);
    FUZZ_CHECK(s.ready == 1 && s.frames, "%s: the info file exists, but no frame array", loader);
    FUZZ_CHECK(s.frameCount >= 0 && s.frameCount <= spriteMaxFrames, "%s: frameCount %d", loader, s.frameCount);
    for (int i = 0; i < s.frameCount; ++i)
        FUZZ_CHECK(s.frames[i].surface, "%s: counted frame %d has no picture", loader, i);
    if (s.frameCount > 0)
        FUZZ_CHECK(s.frameW == s.frames[0].surface->w && s.frameH == s.frames[0].surface->h,
                   "%s: frame size %dx%d is not frame 0's", loader, s.frameW, s.frameH);
    char cwd[PATH_MAX];
    FUZZ_CHECK(getcwd(cwd, sizeof cwd) && std::strcmp(cwd, startDir) == 0,
               "%s left the working directory changed", loader);
}

// Frame sets have no release in the program; here each input frees its own.
void release(CSpriteBase& s) {
    if (!s.frames) return;
    for (int i = 0; i < s.frameCount; ++i) SDL_FreeSurface(s.frames[i].surface);
    delete[] s.frames;
    s.frames = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzSilenceStdout();
    fuzzStartVideo();
    spriteDir = fuzzScratchDir() + "/sprite";
    if (mkdir(spriteDir.c_str(), 0755) != 0) fuzzFail("cannot make %s", spriteDir.c_str());
    for (int i = 0; i < 8; ++i)
        writeFrame(spriteDir + "/quorb" + std::to_string(i) + ".bmp", i < 4 ? 6 : 9, i < 4 ? 5 : 4, i % 2 ? 8 : 24);
    writeFrame(spriteDir + "/button.bmp", 12, 4, 24);
    fuzzWriteFile(spriteDir + "/junk.bmp", "BM not a picture", 16);
    if (!getcwd(startDir, sizeof startDir)) fuzzFail("getcwd failed");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzWriteFile(spriteDir + "/info", data, size);
    {
        CSpriteBase s;
        int r = s.init(spriteDir.c_str());
        checkSet(s, r, "init");
        release(s);
    }
    if (framesAreKnown(data, size)) {
        CSpriteBase s;
        int r = s.initR(spriteDir.c_str());
        checkSet(s, r, "initR");
        release(s);
    }
    return 0;
}
