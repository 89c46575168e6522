// art.h: the pictures of the program: background, buttons, mascot, icon.
//
// Everything is placed for the program's fixed window (layout.h): the three
// buttons across the top strip, the mascot to the left of the entry list. The
// pictures are painted as Pictures; main.cpp reduces and writes them.
#pragma once

#include "raster.h"
#include "text.h"

// The window layout the pictures are made for is the program's own, and the
// list panel holds one page of the diary.
#include "diary.h"
#include "layout.h"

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
