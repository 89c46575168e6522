// sprite.cpp: background store, timing and drawing of one sprite.
#include "sprite.h"

#include <cassert>
#include <cmath>

// A frame set a sprite can show: loaded, with frame 0 in it.
static bool hasFrames(const CSpriteBase* set) {
    return set && set->ready && set->frames && set->frameCount > 0 && set->frames[0].surface;
}

// Fills an SDL 1.2 rectangle; false when the values do not fit its 16 bits,
// since a wrapped coordinate would land somewhere else on the target.
static bool makeRect(SDL_Rect* r, int x, int y, int w, int h) {
    if (x < -32768 || x > 32767 || y < -32768 || y > 32767) return false;
    if (w < 0 || w > 65535 || h < 0 || h > 65535) return false;
    r->x = Sint16(x);
    r->y = Sint16(y);
    r->w = Uint16(w);
    r->h = Uint16(h);
    return true;
}

void CSprite::init(CSpriteBase* base, SDL_Surface* surface) {
    frameSet = base;
    if (hasFrames(base)) {
        if (base->frameCount > 1) animOn = 1;
        // Frame 0's size, format and colour key; updateBG fills it before use.
        savedBg = SDL_DisplayFormat(base->frames[0].surface);
        // Without the run-length encoding the copy inherits: the store is
        // written every frame, and SDL would decode and encode it each time.
        if (savedBg && (savedBg->flags & SDL_SRCCOLORKEY))
            SDL_SetColorKey(savedBg, SDL_SRCCOLORKEY, savedBg->format->colorkey);
    }
    target = surface;
}

void CSprite::set(int x, int y) {
    posX = x;
    posY = y;
}

void CSprite::setSpeed(float factor) { speedFactor = factor; }

void CSprite::clearBG() {
    if (drawnOnce != 1 || !savedBg || !target) return;
    SDL_Rect dst;
    if (!makeRect(&dst, prevX, prevY, 0, 0)) return;
    SDL_UpperBlit(savedBg, nullptr, target, &dst);
}

void CSprite::updateBG() {
    prevX = posX;
    prevY = posY;
    if (!savedBg || !target || !frameSet) return;
    SDL_Rect src;
    if (!makeRect(&src, posX, posY, frameSet->frameW, frameSet->frameH)) return;
    SDL_Rect dst;
    makeRect(&dst, 0, 0, 0, 0);
    // Clipped to the target: an edge cut at the left or top moves into the
    // store by as much, so clearBG puts every pixel back where it came from.
    SDL_UpperBlit(target, &src, savedBg, &dst);
}

// When the frame on show has had its time: the moment it came up plus its
// pause times the speed factor, held as a float.
static float deadlineOf(const CSprite& s) {
    return s.lastChange + s.frameSet->frames[s.currentFrame].pauseMs * s.speedFactor;
}

bool CSprite::nextChange(Uint32* tick) const {
    if (animOn != 1 || !hasFrames(frameSet) || !target) return false;
    if (currentFrame < 0 || currentFrame >= frameSet->frameCount) return false;
    // draw advances at the first whole tick strictly past the deadline.
    const double first = std::floor(double(deadlineOf(*this))) + 1;
    if (!(first < 4294967296.0)) return false;  // past the tick counter's range, or not a number
    *tick = first < 0 ? 0 : Uint32(first);
    return true;
}

void CSprite::draw() {
    if (!hasFrames(frameSet) || !target) return;
    assert(currentFrame >= 0 && currentFrame < frameSet->frameCount && "the frame number stays in its frame set");

    if (animOn == 1) {
        const float deadline = deadlineOf(*this);
        const Uint32 now = SDL_GetTicks();
        if (double(now) > double(deadline)) {
            currentFrame = currentFrame + 1 > frameSet->frameCount - 1 ? 0 : currentFrame + 1;
            lastChange = int(SDL_GetTicks());
        }
    }
    drawnOnce = 1;

    SDL_Surface* picture = frameSet->frames[currentFrame].surface;
    SDL_Rect dst;
    if (!picture || !makeRect(&dst, posX, posY, 0, 0)) return;
    SDL_UpperBlit(picture, nullptr, target, &dst);
}
