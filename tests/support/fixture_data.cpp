// fixture_data.cpp: the fixture data tree.
#include "fixture_data.h"

#include <cstdint>
#include <filesystem>

#include "test_support.h"

namespace fs = std::filesystem;

// RGB byte triples; a button test compares pixels against whichever one it expects.
const Uint8 fixtureNormal[3] = {0, 0, 255};
const Uint8 fixtureSelected[3] = {255, 0, 0};

static void writeFlatBmp(const std::string& path, int w, int h, const Uint8 rgb[3]) {
    // Packs the triple as 0xRRGGBB, the form writeBmp's callback returns; {0, 255, 0} becomes
    // 0x00FF00.
    const Uint32 c = Uint32(rgb[0]) << 16 | Uint32(rgb[1]) << 8 | rgb[2];
    writeBmp(path, w, h, [c](int, int) { return c; });
}

static void writeSpriteDir(const std::string& dir, int w, int h, const Uint8 rgb[3]) {
    fs::create_directories(dir);
    writeFlatBmp(dir + "/f.bmp", w, h, rgb);
    // The info text names f.bmp, the file written just above, so both names must change together.
    writeBytes(dir + "/info", "FILES: 1\n0 0\n0 0 0 0\n# one flat frame\nf.bmp 100 -1 0 0\n");
}

// Paths are relative to the working directory. font2 is made here because writeBytes does not
// create directories.
void writeFixtureDataTree() {
    fs::create_directories("data/font2");
    const Uint8 black[3] = {0, 0, 0}, green[3] = {0, 255, 0};
    writeFlatBmp("data/bg3.bmp", 390, 370, black);
    writeSpriteDir("data/quorb", 20, 20, green);
    // Each look gets a normal directory and one suffixed "S" in the selected colour.
    for (const char* look : {"addbutton", "minusbutton", "viewbutton"}) {
        writeSpriteDir(std::string("data/gfx/button/") + look, 100, 40, fixtureNormal);
        writeSpriteDir(std::string("data/gfx/button/") + look + "S", 100, 40, fixtureSelected);
    }
    writeBytes("data/font2/font.ini", "256\n");
    // 256 glyphs of 16 x 16 bytes, every byte 0xFF, so every cell is solid.
    writeBytes("data/font2/font.raw", std::string(256 * 256, '\xff'));
    // One advance byte per glyph, each equal to fixtureAdvance.
    writeBytes("data/font2/font.dat", std::string(256, char(fixtureAdvance)));
}

// A little-endian field of `bytes` bytes.
static std::string le(uint32_t v, int bytes) {
    std::string s;
    // Low byte first: le(16, 4) gives 10 00 00 00.
    for (int i = 0; i < bytes; ++i) s += char((v >> (8 * i)) & 0xFF);
    return s;
}

// 50 ms of silence in the mixer's format: 22050 Hz, 16-bit, stereo.
static std::string silentWav() {
    // 22050 / 20 truncates to 1102 frames of 4 bytes each (two 16-bit channels), so data is 4408
    // bytes.
    const uint32_t frames = 22050 / 20, data = frames * 4;
    // The RIFF size counts everything after its own field: the 36 header bytes plus the data. The
    // chunk then gives PCM format 1, 2 channels, 88200 bytes per second and a block align of 4.
    return "RIFF" + le(36 + data, 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) + le(2, 2) + le(22050, 4) +
           le(22050 * 4, 4) + le(4, 2) + le(16, 2) + "data" + le(data, 4) + std::string(data, '\0');
}

void writeFixtureSounds() {
    fs::create_directories("data/sound");
    writeBytes("data/sound/choip.wav", silentWav());
    writeBytes("data/sound/biwoowoo.wav", silentWav());
}
