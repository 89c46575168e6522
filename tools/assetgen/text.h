// text.h: glyphs from a TrueType file through FreeType, for the font sheet and
// for the words painted into the pictures.
//
// A Typeface is one font file at one pixel size, hinted lightly (vertical
// only) so stems sit on whole pixels while the shapes keep their design.
// Coverage comes out as 8-bit grey levels; advances are whole pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "raster.h"

struct Glyph {
    int left = 0;     // ink's first column, from the pen
    int top = 0;      // ink's first row, counted up from the baseline
    int width = 0;    // ink size in pixels
    int rows = 0;
    int advance = 0;  // pen movement in whole pixels
    std::vector<uint8_t> alpha;  // width x rows coverage, row by row
};

class Typeface {
public:
    Typeface() = default;
    ~Typeface();
    Typeface(const Typeface&) = delete;
    Typeface& operator=(const Typeface&) = delete;

    // Opens `file` at `pixels` per em; false (with a message) on failure.
    bool open(const std::string& file, double pixels);
    // Renders one Unicode character; false when the font has no glyph for it.
    bool glyph(uint32_t code, Glyph& out) const;
    // Width in pixels of a UTF-8 text: the sum of its advances.
    int measure(const std::string& utf8) const;
    // Paints a UTF-8 text with its baseline at y, starting at pen position x.
    void draw(Picture& p, int x, int y, const std::string& utf8, Rgb colour) const;

private:
    void* face_ = nullptr;  // FT_Face, kept out of this header
};

// The code points of a UTF-8 text; malformed bytes are skipped.
std::vector<uint32_t> decodeUtf8(const std::string& s);
