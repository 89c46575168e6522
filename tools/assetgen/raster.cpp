// raster.cpp: shapes, painting and the dithered 16- or 24-bit BMP output.
#include "raster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "output.h"

// --- Colours ------------------------------------------------------------------

Rgb mix(Rgb a, Rgb b, double t) {
    // Straight interpolation per channel: t = 0 gives a, t = 1 gives b, and t = 0.25 from 0 to 200
    // gives 50.
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb scale(Rgb c, double k) { return {c.r * k, c.g * k, c.b * k}; }

// An 8-bit value whose top bits are the level the display keeps.
static int expand5(int level) { return (level << 3) | (level >> 2); }
// Repeating the top bits fills the low ones, so the top level maps to 255: 5-bit 31 gives 248 | 7,
// and 6-bit 63 gives 252 | 3.
static int expand6(int level) { return (level << 2) | (level >> 4); }

// Drops each channel to its 5-6-5 level, then widens it again: red 200 keeps level 25, which
// becomes 200 | 6 = 206.
Rgb exact565(int r, int g, int b) {
    return {double(expand5(r >> 3)), double(expand6(g >> 2)), double(expand5(b >> 3))};
}

// --- Picture -------------------------------------------------------------------

Picture::Picture(int width, int height, Rgb fill)
    : w(width), h(height), px(size_t(width) * size_t(height), fill),
      cover(size_t(width) * size_t(height), 0.0) {}

// Draws nothing off the picture or at alpha 0 or below. Coverage builds up as layers stacked over
// each other, so two blends at 0.5 leave 0.75.
void Picture::blend(int x, int y, Rgb c, double a) {
    if (x < 0 || y < 0 || x >= w || y >= h || a <= 0.0) return;
    a = std::min(a, 1.0);
    Rgb& d = at(x, y);
    d = mix(d, c, a);
    double& cv = cover[size_t(y) * size_t(w) + size_t(x)];
    cv = std::min(1.0, cv + a * (1.0 - cv));
}

Picture Picture::crop(int x, int y, int width, int height) const {
    // Only the colours are copied; the crop's coverage stays at the constructor's zero.
    Picture out(width, height, Rgb{0, 0, 0});
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) out.at(i, j) = at(x + i, y + j);
    return out;
}

// --- Shapes ----------------------------------------------------------------------

Shape circle(double cx, double cy, double r) {
    // Every Shape is a signed distance: negative inside, zero on the edge, positive outside.
    return [=](double x, double y) { return std::hypot(x - cx, y - cy) - r; };
}

Shape ellipse(double cx, double cy, double rx, double ry) {
    // A close approximation of the true distance, good for anti-aliasing.
    return [=](double x, double y) {
        double px = (x - cx) / rx, py = (y - cy) / ry;
        double k0 = std::hypot(px, py);
        double k1 = std::hypot(px / rx, py / ry);
        // At the centre both lengths are zero, so the depth is taken as the shorter radius.
        if (k1 == 0.0) return -std::min(rx, ry);
        // On the ellipse k0 is 1, so the edge reads as zero and the sign follows inside or
        // outside.
        return k0 * (k0 - 1.0) / k1;
    };
}

Shape roundRect(double x0, double y0, double x1, double y1, double radius) {
    double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    // The box is shrunk by the radius and the distance is later reduced by it again, which rounds
    // the corners with that radius.
    double hx = (x1 - x0) / 2 - radius, hy = (y1 - y0) / 2 - radius;
    return [=](double x, double y) {
        double qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
        double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
        return outside + std::min(std::max(qx, qy), 0.0) - radius;
    };
}

Shape capsule(double ax, double ay, double bx, double by, double radius) {
    return [=](double x, double y) {
        double pax = x - ax, pay = y - ay, bax = bx - ax, bay = by - ay;
        double len2 = bax * bax + bay * bay;
        // h is where the point projects onto the segment, clamped to its ends; a segment of zero
        // length becomes a circle around a.
        double h = len2 > 0 ? std::clamp((pax * bax + pay * bay) / len2, 0.0, 1.0) : 0.0;
        return std::hypot(pax - bax * h, pay - bay * h) - radius;
    };
}

Shape lowerArc(double cx, double cy, double r, double t, double cut) {
    return [=](double x, double y) {
        // A band of half-thickness t about the circle of radius r.
        double ring = std::fabs(std::hypot(x - cx, y - cy) - r) - t;
        // Cut to the rows below cy + cut; y grows downward, as the bottom-up BMP rows show.
        return std::max(ring, (cy + cut) - y);
    };
}

Shape unite(Shape a, Shape b) {
    // For signed distances, the minimum is the union and, below, the maximum is the intersection.
    return [=](double x, double y) { return std::min(a(x, y), b(x, y)); };
}

Shape intersect(Shape a, Shape b) {
    return [=](double x, double y) { return std::max(a(x, y), b(x, y)); };
}

Shape shift(Shape s, double dx, double dy) {
    // Sampling at the point moved back by dx, dy moves the shape forward by them.
    return [=](double x, double y) { return s(x - dx, y - dy); };
}

// --- Painting ---------------------------------------------------------------------

double coverage(const Shape& s, int x, int y) {
    // Sampled at the pixel centre: a distance of 0 gives half cover, -0.5 or less full cover, and
    // 0.5 or more none.
    return std::clamp(0.5 - s(x + 0.5, y + 0.5), 0.0, 1.0);
}

void fillWith(Picture& p, const Shape& s, const std::function<Rgb(double, double)>& colour,
              double alpha) {
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            double c = coverage(s, x, y);
            // The colour is asked for at the same pixel centre, and alpha scales the coverage.
            if (c > 0.0) p.blend(x, y, colour(x + 0.5, y + 0.5), c * alpha);
        }
}

void fill(Picture& p, const Shape& s, Rgb c, double alpha) {
    fillWith(p, s, [c](double, double) { return c; }, alpha);
}

void outline(Picture& p, const Shape& s, double width, Rgb c, double alpha) {
    double half = width / 2;
    // The band where the distance lies within half the width of the edge makes a stroke centred on
    // the contour.
    fill(p, [s, half](double x, double y) { return std::fabs(s(x, y)) - half; }, c, alpha);
}

// --- Output ------------------------------------------------------------------------

// Thresholds of the 8 x 8 Bayer matrix, each in (0, 1).
static double bayer(int x, int y) {
    static const int m[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
        {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
        {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
    // The added half keeps every threshold strictly between 0 and 1; entry 0 gives 0.5 / 64.
    return (m[y & 7][x & 7] + 0.5) / 64.0;
}

// One channel to a level of `levels` steps (31 or 63), dithered by t. A value
// already on a level stays there whatever t is.
static int reduce(double v, int levels, double t) {
    // Example: v = 100 at 31 levels scales to 12.157; floor(12.157 + t) gives 13 where t is above
    // 0.843, otherwise 12.
    double scaled = std::clamp(v, 0.0, 255.0) * levels / 255.0;
    double nearest = std::round(scaled);
    if (std::fabs(scaled - nearest) < 1e-6) return int(nearest);
    return std::clamp(int(std::floor(scaled + t)), 0, levels);
}

// BMP fields are little-endian.
static void put16(std::vector<uint8_t>& b, unsigned v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
static void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

bool writeBmp(const std::string& path, const Picture& p, int ox, int oy, bool keyed, BmpDepth depth) {
    const bool packed = depth == BmpDepth::rgb565;
    const uint32_t pixelSize = packed ? 2 : 3;
    // Each row is padded to 4 bytes: 33 pixels of 2 bytes take 66 bytes and round up to 68.
    const uint32_t rowBytes = (uint32_t(p.w) * pixelSize + 3) & ~3u;
    const uint32_t pixelBytes = rowBytes * uint32_t(p.h);
    // The 16-bit layout is given by three channel masks after the info header.
    const uint32_t offset = 54 + (packed ? 12 : 0);
    std::vector<uint8_t> b;
    b.reserve(offset + pixelBytes);
    // File header, then the 40-byte info header: 24 bits uncompressed, or 16
    // bits with bit fields.
    b.push_back('B');
    b.push_back('M');
    put32(b, offset + pixelBytes);
    put32(b, 0);
    put32(b, offset);
    put32(b, 40);
    put32(b, uint32_t(p.w));
    put32(b, uint32_t(p.h));
    put16(b, 1);
    put16(b, packed ? 16 : 24);
    // Compression 3 means bit fields and 0 means plain RGB.
    put32(b, packed ? 3 : 0);
    put32(b, pixelBytes);
    put32(b, 2835);  // 72 dpi
    put32(b, 2835);
    put32(b, 0);
    put32(b, 0);
    if (packed) {
        // Red, green and blue masks for 5-6-5 packing.
        put32(b, 0xF800);
        put32(b, 0x07E0);
        put32(b, 0x001F);
    }
    // One pixel of 5-6-5 levels.
    auto putPixel = [&](int r, int g, int bl) {
        if (packed) {
            put16(b, unsigned(r << 11 | g << 5 | bl));
            return;
        }
        // The 24-bit file stores blue, green, red, each widened from its 5-6-5 level.
        b.push_back(uint8_t(expand5(bl)));
        b.push_back(uint8_t(expand6(g)));
        b.push_back(uint8_t(expand5(r)));
    };

    // The key colour's own 5-6-5 levels, which the pixels are compared against.
    const int keyLevelR = keyR >> 3, keyLevelG = keyG >> 2, keyLevelB = keyB >> 3;
    // A sprite's faintest fringe is not worth a pixel of its own.
    const double minCover = 1.0 / 64.0;
    for (int y = p.h - 1; y >= 0; --y) {  // BMP rows run bottom-up
        size_t start = b.size();
        for (int x = 0; x < p.w; ++x) {
            // In keyed output, pixels the painting left nearly uncovered become the key colour.
            if (keyed && p.cover[size_t(y) * size_t(p.w) + size_t(x)] < minCover) {
                putPixel(keyLevelR, keyLevelG, keyLevelB);
                continue;
            }
            const Rgb& c = p.at(x, y);
            // Offsetting by the picture's place in the window keeps its dither pattern in step
            // with the background's.
            double t = bayer(x + ox, y + oy);
            int r = reduce(c.r, 31, t), g = reduce(c.g, 63, t), bl = reduce(c.b, 31, t);
            // A painted pixel that lands on the key would show as transparent, so the whole file
            // fails instead.
            if (r == keyLevelR && g == keyLevelG && bl == keyLevelB) {
                std::printf("assetgen: %s: pixel %d,%d reduces to the colour key\n",
                            path.c_str(), x, y);
                return false;
            }
            putPixel(r, g, bl);
        }
        while (b.size() - start < rowBytes) b.push_back(0);
    }
    return writeFile(path, b);
}
