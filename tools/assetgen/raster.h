// raster.h: the picture the generator paints on, its shapes, and the reduction
// of a finished picture to the program's 16-bit display.
//
// Contents: colours | Picture | shapes (signed distances) | painting | output.
//
// A Picture holds colours as doubles in 0..255 plus a coverage value per pixel
// (how much of the pixel belongs to the sprite being painted; unused for
// opaque pictures). Shapes are signed distance functions in pixels, so every
// edge is anti-aliased from the same rule: coverage = 0.5 - distance, clamped.
// All arithmetic is plain double with no randomness, so a run is repeatable to
// the byte.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// --- Colours ------------------------------------------------------------------
struct Rgb {
    double r, g, b;  // 0..255
};

Rgb mix(Rgb a, Rgb b, double t);  // a at t = 0, b at t = 1
Rgb scale(Rgb c, double k);
// The colour itself snapped to the display's 5-6-5 levels: a flat area in such
// a colour comes out of the dithering untouched.
Rgb exact565(int r, int g, int b);

// The colour key of every sprite; nothing else may reduce to its 5-6-5 value.
constexpr int keyR = 255, keyG = 0, keyB = 255;

// --- Picture -------------------------------------------------------------------
struct Picture {
    int w = 0, h = 0;
    std::vector<Rgb> px;         // row by row from the top-left corner
    std::vector<double> cover;   // 0..1 per pixel, for sprites

    Picture() = default;
    Picture(int width, int height, Rgb fill);
    Rgb& at(int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; }
    const Rgb& at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
    // Lays `c` over the pixel with opacity a (0..1) and adds a to its coverage.
    void blend(int x, int y, Rgb c, double a);
    // The w x h area at (x, y), coverage cleared.
    Picture crop(int x, int y, int width, int height) const;
};

// --- Shapes ----------------------------------------------------------------------
// A shape answers the signed distance in pixels of a point from its edge:
// negative inside. Points are pixel centres (x + 0.5, y + 0.5).
using Shape = std::function<double(double x, double y)>;

Shape circle(double cx, double cy, double r);
Shape ellipse(double cx, double cy, double rx, double ry);
Shape roundRect(double x0, double y0, double x1, double y1, double radius);
Shape capsule(double ax, double ay, double bx, double by, double radius);
// A ring of radius r and half thickness t around (cx, cy), kept only where
// y > cy + cut (a smile, a closed eye).
Shape lowerArc(double cx, double cy, double r, double t, double cut);
Shape unite(Shape a, Shape b);
Shape intersect(Shape a, Shape b);
Shape shift(Shape s, double dx, double dy);

// --- Painting ---------------------------------------------------------------------
// Anti-aliased coverage of a shape at a pixel, 0..1.
double coverage(const Shape& s, int x, int y);
// Paints the shape in one colour with extra opacity `alpha`.
void fill(Picture& p, const Shape& s, Rgb c, double alpha = 1.0);
// Paints the shape with a colour that depends on the point.
void fillWith(Picture& p, const Shape& s, const std::function<Rgb(double x, double y)>& colour,
              double alpha = 1.0);
// Draws the shape's outline of width `width` (centred on the edge).
void outline(Picture& p, const Shape& s, double width, Rgb c, double alpha = 1.0);

// --- Output ------------------------------------------------------------------------
// Reduces the picture to the display's 5-6-5 levels with an ordered (Bayer)
// dither whose pattern is anchored at screen position (ox, oy), so a sprite
// and the background under it share one pattern. With `keyed`, pixels of no
// coverage become the key colour; any other pixel that would reduce to the
// key is an error (the function throws nothing: it returns false).
//
// `depth` says how the levels are stored. rgb565 keeps them as they are, in
// the display's own 16-bit layout: the program converts these pictures to the
// display format, which is then a plain copy instead of a slow per-pixel
// conversion from 24 bits, with the same result. rgb888 widens each level to
// 8 bits, for a picture shown at another depth (the window icon).
enum class BmpDepth { rgb565, rgb888 };
bool writeBmp(const std::string& path, const Picture& p, int ox, int oy, bool keyed, BmpDepth depth);
