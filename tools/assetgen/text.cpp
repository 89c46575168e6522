// text.cpp: the FreeType side of the generator.
#include "text.h"

#include <cstdio>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

// One library for the whole run; FreeType keeps its faces tied to it.
FT_Library library() {
    // Made on the first call and kept for every later one; a failed start leaves it null, so the
    // next call tries again.
    static FT_Library lib = nullptr;
    if (!lib && FT_Init_FreeType(&lib) != 0) lib = nullptr;
    return lib;
}

}  // namespace

// Only a face that open() stored is released; a Typeface that never opened holds null.
Typeface::~Typeface() {
    if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
}

bool Typeface::open(const std::string& file, double pixels) {
    FT_Library lib = library();
    if (!lib) {
        std::printf("assetgen: FreeType does not start\n");
        return false;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(lib, file.c_str(), 0, &face) != 0) {
        std::printf("assetgen: cannot open the font %s\n", file.c_str());
        return false;
    }
    // FreeType takes the size in 26.6 fixed point, so pixels are times 64 and rounded (12.5 px
    // gives 800); at 72 dpi one point is one pixel.
    if (FT_Set_Char_Size(face, 0, FT_F26Dot6(pixels * 64.0 + 0.5), 72, 72) != 0) {
        std::printf("assetgen: %s cannot be set to %.1f pixels\n", file.c_str(), pixels);
        FT_Done_Face(face);
        return false;
    }
    // Stored only once the size is set; the failing paths above free the face themselves.
    face_ = face;
    return true;
}

bool Typeface::glyph(uint32_t code, Glyph& out) const {
    FT_Face face = static_cast<FT_Face>(face_);
    if (!face) return false;
    FT_UInt index = FT_Get_Char_Index(face, code);
    if (index == 0) return false;
    // Loading renders into the face's one glyph slot, which the next load overwrites, so the
    // bitmap is copied out below.
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) return false;
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    // Only 8-bit grey bitmaps are accepted; an empty bitmap (a space) passes whatever its mode.
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.rows > 0) return false;
    out.left = g->bitmap_left;
    out.top = g->bitmap_top;
    out.width = int(bm.width);
    out.rows = int(bm.rows);
    // The advance is in 26.6 units; adding 32 before the shift rounds to the nearest pixel, so 450
    // becomes 482 >> 6 = 7.
    out.advance = int((g->advance.x + 32) >> 6);
    out.alpha.assign(size_t(out.width) * size_t(out.rows), 0);
    // The source rows are `pitch` bytes apart, so the copy goes row by row into a tightly packed
    // array.
    for (int r = 0; r < out.rows; ++r)
        for (int c = 0; c < out.width; ++c)
            out.alpha[size_t(r) * size_t(out.width) + size_t(c)] =
                bm.buffer[r * bm.pitch + c];
    return true;
}

int Typeface::measure(const std::string& utf8) const {
    int width = 0;
    Glyph g;
    for (uint32_t code : decodeUtf8(utf8))
        if (glyph(code, g)) width += g.advance;
    return width;
}

void Typeface::draw(Picture& p, int x, int y, const std::string& utf8, Rgb colour) const {
    Glyph g;
    for (uint32_t code : decodeUtf8(utf8)) {
        if (!glyph(code, g)) continue;
        for (int r = 0; r < g.rows; ++r)
            for (int c = 0; c < g.width; ++c) {
                double a = g.alpha[size_t(r) * size_t(g.width) + size_t(c)] / 255.0;
                // `top` counts up from the baseline while rows go down, hence y - top + r.
                p.blend(x + g.left + c, y - g.top + r, colour, a);
            }
        x += g.advance;
    }
}

std::vector<uint32_t> decodeUtf8(const std::string& s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        // The lead byte gives the count of continuation bytes (0xxxxxxx 0, 110xxxxx 1, 1110xxxx 2,
        // 11110xxx 3); a stray continuation byte or 0xF8 and above gives -1.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + size_t(extra) >= s.size()) {
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload bits (0x1F, 0x0F, 0x07); "é", C3 A9, gives (0x03
        // << 6) | 0x29 = 0xE9.
        uint32_t code = extra == 0 ? b : b & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            unsigned char cont = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((cont & 0xC0) != 0x80) ok = false;
            code = (code << 6) | (cont & 0x3F);
        }
        if (ok) out.push_back(code);
        // After a bad continuation byte only the lead is dropped, so that byte is looked at again
        // as a lead of its own.
        i += ok ? size_t(extra) + 1 : 1;
    }
    return out;
}
