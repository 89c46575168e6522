// art.h: the pictures of the program: background, buttons, mascot, icon.
//
// Everything is placed for the program's fixed window: 390 x 370, the three
// buttons across the top strip, the mascot at (11, 100) to the left of the
// entry list, which starts at (190, 60) with rows 16 apart. The pictures are
// painted as Pictures; main.cpp reduces and writes them.
#pragma once

#include "raster.h"
#include "text.h"

// --- Window layout the pictures are made for ---------------------------------------
constexpr int windowW = 390, windowH = 370;
constexpr int buttonH = 48;
constexpr int buttonX[3] = {0, 125, 250};
constexpr int buttonW[3] = {125, 125, 140};
constexpr int mascotX = 11, mascotY = 100;
constexpr int mascotW = 160, mascotH = 222;
constexpr int listX = 190, listY = 60, listRowH = 16, listRows = 10;

enum class ButtonKind { add, remove, view };

// One pose of the mascot: one animation frame.
struct Pose {
    double lift;   // body raised by this many pixels (feet stay on the ground)
    bool blink;    // eyes shut
    double lookX;  // pupils moved right by this many pixels
    double sway;   // antenna tip moved right by this many pixels
};

// The whole window's background, with the list panel and the key legend.
Picture paintBackground(const Typeface& legend, const Typeface& title);
// One look of one button, `width` x buttonH, opaque.
Picture paintButton(ButtonKind kind, bool selected, int width, const Typeface& label);
// One frame of the mascot over the part of `background` it stands on; the
// coverage marks the mascot, the rest is to become the colour key.
Picture paintMascot(const Picture& background, const Pose& pose);
// The 32 x 32 window icon, opaque.
Picture paintIcon();
