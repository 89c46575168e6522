// sprite.h: one placed, animated use of a frame set on a target surface.
//
// A sprite keeps a background store, a surface of one frame's size holding
// the target's pixels under it, so that each frame of the scene can run
//   clearBG();   // put back what the last updateBG saved (removes the old picture)
//   updateBG();  // save what lies under the sprite's present place
//   draw();      // advance the animation when its time is up, then paint
// and leave no trails, even on a target that is not repainted in full. A
// sprite that is not to be seen gets clearBG and updateBG without draw.
//
// Timing: a frame stays on show until the first draw whose SDL tick count is
// strictly greater than the time it came up plus its pause * speedFactor; a
// draw advances by one frame at most, and after the last frame comes frame 0.
//
// Ownership: the frame set and the target are borrowed; the store belongs to
// the sprite and is never freed (sprites live as long as the program).
//
// Bad input: a sprite whose frame set is not ready or has no frame gets no
// store and draws nothing. Everything is clipped to the target's edges, and a
// place that SDL's 16-bit rectangles cannot express is not drawn.
#pragma once

#include <SDL.h>

#include "sprite_base.h"

class CSprite {
public:
    int currentFrame = 0;           // frame on show, 0 to frameCount - 1
    int posX = 0;                   // top-left corner on the target, pixels
    int posY = 0;
    int prevX = 0;                  // where updateBG last saved the background
    int prevY = 0;
    int animOn = 0;                 // 1 when the frames advance
    int drawnOnce = 0;              // 1 from the first draw on
    float speedFactor = 0.0f;       // multiplies every pause
    int lastChange = 0;             // SDL tick of the last frame change, ms
    CSpriteBase* frameSet = nullptr;  // borrowed
    SDL_Surface* savedBg = nullptr;   // background store, owned
    SDL_Surface* target = nullptr;    // borrowed

    // Set-up, once, after the frame set is loaded and before the first frame.
    void init(CSpriteBase* base, SDL_Surface* target);
    // The new place shows from the next updateBG and draw.
    void set(int x, int y);
    // 2.0 keeps every frame twice its pause.
    void setSpeed(float factor);
    // Puts the store back at (prevX, prevY); nothing before the first draw.
    void clearBG();
    // Saves the target under the sprite's present rectangle into the store.
    void updateBG();
    // Advances when the frame's time is up, then paints the current frame.
    void draw();
    // The SDL tick from which the next draw advances the frame; false when
    // the sprite does not animate (or has nothing to draw). Lets a caller
    // sleep until the picture changes instead of drawing to find out.
    bool nextChange(Uint32* tick) const;
};
