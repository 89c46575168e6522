// art.cpp: background, buttons, mascot and icon.
//
// Sections: palette | background | buttons | mascot | icon.
#include "art.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

// --- Palette --------------------------------------------------------------------------
// A calm night scene: indigo sky, a darker list panel for white and yellow
// text, a teal mascot that stands out from both.
const Rgb skyTop{40, 36, 88};
const Rgb skyBottom{13, 14, 36};
const Rgb glowTint{70, 60, 140};
const Rgb hillFill{24, 28, 62};
const Rgb hillRim{64, 70, 140};
const Rgb panelFill = exact565(14, 16, 38);
const Rgb panelStripe = exact565(18, 22, 48);
const Rgb panelBorder{78, 86, 160};
const Rgb legendKey{176, 184, 232};
const Rgb legendText{116, 122, 178};
const Rgb titleInk{92, 96, 160};
const Rgb starInk{210, 214, 255};

const Rgb toolbar = exact565(22, 22, 50);
const Rgb toolbarEdge{84, 90, 170};

const Rgb ink{20, 26, 52};           // the mascot's outlines, pupils, mouth
const Rgb bodyLit{124, 232, 206};
const Rgb bodyMid{40, 168, 170};
const Rgb bodyShade{16, 70, 104};
const Rgb bodyRim{110, 170, 255};
const Rgb stalk{22, 96, 118};
const Rgb bulb{244, 104, 128};
const Rgb cheek{255, 126, 150};
const Rgb sclera{250, 250, 255};

double smooth(double e0, double e1, double x) {
    double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// A repeatable sequence for the stars.
struct Lcg {
    uint32_t s;
    double next() {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) / double(1u << 24);
    }
};

// --- Background ------------------------------------------------------------------------

void paintSky(Picture& p) {
    for (int y = 0; y < p.h; ++y) {
        Rgb row = mix(skyTop, skyBottom, smooth(0, p.h, y));
        for (int x = 0; x < p.w; ++x) {
            // A soft glow behind the mascot, so it does not stand in a hole.
            double d = std::hypot(x + 0.5 - 92, (y + 0.5 - 220) * 1.1) / 130.0;
            double g = d < 1 ? (1 - d) * (1 - d) * 0.45 : 0.0;
            p.at(x, y) = mix(row, glowTint, g);
        }
    }
}

void paintStars(Picture& p) {
    Lcg rng{20081225u};
    // Only where no text is ever drawn: above the mascot, under the panel.
    struct Area { double x0, y0, x1, y1; int count; };
    const Area areas[] = {{12, 54, 176, 94, 7}, {196, 236, 380, 300, 6}};
    for (const Area& a : areas)
        for (int i = 0; i < a.count; ++i) {
            double x = a.x0 + rng.next() * (a.x1 - a.x0);
            double y = a.y0 + rng.next() * (a.y1 - a.y0);
            double r = 0.55 + rng.next() * 0.5;
            fill(p, circle(x, y, r), starInk, 0.35 + rng.next() * 0.45);
        }
}

void paintHill(Picture& p) {
    Shape hill = ellipse(95, 428, 205, 122);
    fill(p, hill, hillFill, 0.9);
    outline(p, intersect(hill, [](double, double y) { return 316 - y; }), 1.2, hillRim, 0.5);
}

void paintPanel(Picture& p) {
    const double x0 = listX - 6, y0 = listY - 5, x1 = windowW - 4, y1 = listY + diaryPageRows * lineH + 6;
    fill(p, roundRect(x0 + 2, y0 + 3, x1 + 2, y1 + 3, 7), Rgb{0, 0, 0}, 0.35);  // drop shadow
    Shape panel = roundRect(x0, y0, x1, y1, 7);
    fill(p, panel, panelFill);
    // Every other row a shade lighter, so the eye follows a row across.
    for (int r = 1; r < diaryPageRows; r += 2) {
        double top = listY + r * lineH;
        fill(p, intersect(panel, roundRect(x0 + 2, top, x1 - 2, top + lineH, 2)), panelStripe);
    }
    outline(p, panel, 1.0, panelBorder, 0.9);
}

void paintToolbarEdge(Picture& p) {
    for (int x = 0; x < p.w; ++x) {
        p.blend(x, buttonH, toolbarEdge, 0.55);
        p.blend(x, buttonH + 1, Rgb{0, 0, 0}, 0.3);
    }
}

void paintLegend(Picture& p, const Typeface& face) {
    // Key names brighter than what they do.
    const std::string parts[][2] = {
        {"\u2190\u2192", " choose"}, {"\u2191\u2193", " pick"},
        {"Return", " open"}, {"Esc", " quit"}};
    const std::string dot = "  \u00b7  ";
    int width = 0;
    for (size_t i = 0; i < 4; ++i)
        width += face.measure(parts[i][0]) + face.measure(parts[i][1]) + (i ? face.measure(dot) : 0);
    int x = (windowW - width) / 2;
    const int baseline = legendBaseline;
    for (size_t i = 0; i < 4; ++i) {
        if (i) {
            face.draw(p, x, baseline, dot, legendText);
            x += face.measure(dot);
        }
        face.draw(p, x, baseline, parts[i][0], legendKey);
        x += face.measure(parts[i][0]);
        face.draw(p, x, baseline, parts[i][1], legendText);
        x += face.measure(parts[i][1]);
    }
}

void paintTitle(Picture& p, const Typeface& face) {
    const std::string title = "Quorb Organiser";
    int x = (listX - 6 + windowW - 4 - face.measure(title)) / 2;
    face.draw(p, x, 322, title, titleInk);
}

// --- Buttons ----------------------------------------------------------------------------

void paintSymbol(Picture& p, ButtonKind kind, double cx, double cy, Rgb c) {
    switch (kind) {
    case ButtonKind::add:
        fill(p, unite(capsule(cx - 6, cy, cx + 6, cy, 1.9), capsule(cx, cy - 6, cx, cy + 6, 1.9)), c);
        break;
    case ButtonKind::remove:
        fill(p, capsule(cx - 6, cy, cx + 6, cy, 1.9), c);
        break;
    case ButtonKind::view: {
        Shape lens = intersect(circle(cx, cy + 6.5, 11), circle(cx, cy - 6.5, 11));
        outline(p, lens, 1.6, c);
        fill(p, circle(cx, cy, 3.0), c);
        break;
    }
    }
}

}  // namespace

Picture paintBackground(const Typeface& legend, const Typeface& title) {
    Picture p(windowW, windowH, skyTop);
    paintSky(p);
    paintStars(p);
    paintHill(p);
    // The strip under the buttons: they cover it, but not a pixel should
    // differ if a button ever draws late.
    fill(p, roundRect(-10, -10, windowW + 10, buttonH, 0), toolbar);
    paintToolbarEdge(p);
    paintPanel(p);
    paintTitle(p, title);
    paintLegend(p, legend);
    return p;
}

Picture paintButton(ButtonKind kind, bool selected, int width, const Typeface& label) {
    Picture p(width, buttonH, toolbar);
    const double x0 = 4, y0 = 5, x1 = width - 4, y1 = buttonH - 5;
    Shape pill = roundRect(x0, y0, x1, y1, 10);

    const Rgb faceTop = selected ? Rgb{108, 116, 226} : Rgb{60, 64, 126};
    const Rgb faceBottom = selected ? Rgb{66, 72, 180} : Rgb{40, 42, 94};
    const Rgb gold{255, 212, 84};
    if (selected) fill(p, roundRect(x0 - 3, y0 - 3, x1 + 3, y1 + 3, 13), gold, 0.22);  // halo
    fillWith(p, pill, [&](double, double y) { return mix(faceTop, faceBottom, smooth(y0, y1, y)); });
    // A thin shine along the top edge gives the face some relief.
    fill(p, intersect(roundRect(x0 + 2, y0 + 1.5, x1 - 2, y0 + 12, 8), pill), Rgb{255, 255, 255},
         selected ? 0.12 : 0.06);
    if (selected)
        outline(p, roundRect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, 9), 2.0, gold);
    else
        outline(p, roundRect(x0 + 0.5, y0 + 0.5, x1 - 0.5, y1 - 0.5, 9.5), 1.0, Rgb{96, 104, 186});

    const std::string words = kind == ButtonKind::add ? "Add" : kind == ButtonKind::remove ? "Remove" : "View";
    const double disc = 11.5;
    const int gap = 7;
    const int group = int(2 * disc) + gap + label.measure(words);
    const double left = std::floor((x0 + x1 - group) / 2);
    const double cx = left + disc, cy = (y0 + y1) / 2;
    fill(p, circle(cx, cy, disc), selected ? gold : Rgb{30, 32, 74});
    paintSymbol(p, kind, cx, cy, selected ? Rgb{44, 34, 96} : Rgb{196, 204, 246});
    label.draw(p, int(left + 2 * disc + gap), int(cy + 5), words,
               selected ? Rgb{255, 255, 255} : Rgb{196, 202, 236});
    return p;
}

// --- Mascot -------------------------------------------------------------------------------
// Quorb is a round teal creature with big eyes, a curly antenna and stubby
// feet. Coordinates are those of its frame; the body's centre is (80, 134),
// low enough that the typing prompts above it cross nothing but the antenna.

namespace {

// The body's colour at a point: a sphere lit from the upper left, with a
// cool rim light on the lower right.
Rgb bodyColour(double x, double y, double cx, double cy, double r) {
    double nx = (x - cx) / r, ny = (y - cy) / r;
    double nz = std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny));
    double lx = -0.45, ly = -0.62, lz = 0.64;
    double lambert = std::max(0.0, nx * lx + ny * ly + nz * lz);
    Rgb c = lambert < 0.5 ? mix(bodyShade, bodyMid, lambert / 0.5) : mix(bodyMid, bodyLit, (lambert - 0.5) / 0.5);
    double rim = std::pow(1 - nz, 3) * std::max(0.0, nx * 0.5 + ny * 0.85);
    return mix(c, bodyRim, std::min(0.55, rim * 0.9));
}

void paintEye(Picture& p, double ex, double ey, const Pose& pose) {
    if (pose.blink) {
        // Shut: a happy curve where the eye was.
        fill(p, lowerArc(ex, ey - 5, 10, 1.4, 2.5), ink);
        return;
    }
    Shape white = ellipse(ex, ey, 12, 14);
    fill(p, white, sclera);
    Shape pupil = intersect(circle(ex + pose.lookX, ey + 2.5, 7), white);
    fill(p, pupil, ink);
    fill(p, circle(ex + pose.lookX - 2.2, ey - 0.8, 2.3), Rgb{255, 255, 255});
    outline(p, white, 1.6, ink);
}

}  // namespace

Picture paintMascot(const Picture& background, const Pose& pose) {
    Picture p = background.crop(mascotX, mascotY, mascotW, mascotH);
    const double cx = 80, cy = 134 - pose.lift, r = 62;

    // Shadow on the ground: smaller while the body is up.
    {
        double rx = 48 - pose.lift * 1.5, ry = 6.5;
        Shape s = ellipse(80, 207, rx, ry);
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                double d = s(x + 0.5, y + 0.5);
                double a = 0.5 * (1 - smooth(-4, 3, d));
                if (a > 0.004) p.blend(x, y, Rgb{4, 6, 18}, a);
            }
    }
    // Feet and arms sit behind the body.
    const Rgb limb = mix(bodyShade, bodyMid, 0.55);
    for (double fx : {56.0, 104.0}) {
        Shape foot = ellipse(fx, 198, 16, 9);
        fillWith(p, foot, [&](double, double y) { return mix(bodyMid, limb, smooth(190, 205, y)); });
        outline(p, foot, 1.6, ink);
    }
    for (double side : {-1.0, 1.0}) {
        // Stubby arms held a little out from the body.
        Shape arm = capsule(cx + side * 50, cy + 12, cx + side * 64, cy + 27, 7.5);
        fillWith(p, arm, [&](double, double y) { return mix(limb, bodyMid, smooth(cy + 32, cy + 8, y)); });
        outline(p, arm, 1.6, ink);
    }
    // Antenna: a curved stalk from the crown to a glowing bulb.
    {
        const double ax = cx, ay = cy - r + 3;
        const double bx = cx + 13 + pose.sway, by = 56 - pose.lift;
        const double kx = cx - 4, ky = 66 - pose.lift;  // bend
        Shape stalkShape = circle(ax, ay, 0);
        double px = ax, py = ay;
        for (int i = 1; i <= 16; ++i) {
            double t = i / 16.0, u = 1 - t;
            double qx = u * u * ax + 2 * u * t * kx + t * t * bx;
            double qy = u * u * ay + 2 * u * t * ky + t * t * by;
            stalkShape = unite(stalkShape, capsule(px, py, qx, qy, 1.8));
            px = qx;
            py = qy;
        }
        fill(p, stalkShape, stalk);
        fill(p, circle(bx, by, 9.5), bulb, 0.18);  // its glow
        Shape b = circle(bx, by, 6.5);
        fill(p, b, bulb);
        fill(p, circle(bx - 2, by - 2.2, 2.0), Rgb{255, 220, 226}, 0.9);
        outline(p, b, 1.4, ink);
    }
    // Body.
    Shape body = circle(cx, cy, r);
    fillWith(p, body, [&](double x, double y) { return bodyColour(x, y, cx, cy, r); });
    fill(p, intersect(ellipse(cx - 28, cy - 38, 15, 9), body), Rgb{255, 255, 255}, 0.3);  // shine
    outline(p, body, 1.8, ink);
    // Face.
    fill(p, ellipse(cx - 39, cy + 15, 8, 5), cheek, 0.55);
    fill(p, ellipse(cx + 39, cy + 15, 8, 5), cheek, 0.55);
    paintEye(p, cx - 20, cy - 6, pose);
    paintEye(p, cx + 20, cy - 6, pose);
    fill(p, lowerArc(cx, cy + 6, 9, 1.4, 3.5), ink);  // smile
    return p;
}

Picture paintIcon() {
    Picture p(32, 32, skyTop);
    fillWith(p, roundRect(-1, -1, 33, 33, 0), [](double, double y) { return mix(skyTop, Rgb{22, 20, 56}, y / 32); });
    const double cx = 16, cy = 18, r = 12.5;
    fill(p, capsule(cx, cy - r + 1, cx + 4, 4.5, 1.0), stalk);
    fill(p, circle(cx + 4, 4.5, 2.6), bulb);
    Shape body = circle(cx, cy, r);
    fillWith(p, body, [&](double x, double y) { return bodyColour(x, y, cx, cy, r); });
    outline(p, body, 1.0, ink);
    for (double side : {-1.0, 1.0}) {
        Shape white = ellipse(cx + side * 4.5, cy - 1.5, 3.3, 3.9);
        fill(p, white, sclera);
        fill(p, intersect(circle(cx + side * 4.5, cy - 0.8, 2.0), white), ink);
    }
    fill(p, lowerArc(cx, cy + 2, 3, 0.6, 1), ink);
    return p;
}
