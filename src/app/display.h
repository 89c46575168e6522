// display.h: how the window meets the desktop's display: its scale on a
// high-density screen, and what happens when the X connection is lost.
#pragma once

// Chooses a whole scale factor for the window before SDL starts, unless the
// user set one already. Call before InitSDL.
void RequestScaling();
// Makes the loss of the display end the program at once. Call right after
// the window has opened.
void WatchDisplay();
