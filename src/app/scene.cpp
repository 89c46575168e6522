// scene.cpp: loading the window's pictures and fonts, and composing every
// frame from the globals that the keyboard state machine keeps.
#include "app.h"

namespace {
// Where things go on the 390 x 370 window.
constexpr int listX = 190, listY = 60, lineH = 16;
constexpr int promptX = 10, promptY = 100;
// The key legend drawn into the background (x 78 to 309, y 350 to 359),
// which a failed save covers with its line on a band of the night's colour.
constexpr int legendLeft = 78, legendRight = 310;
constexpr int noticeTop = 346, noticeH = 20, noticeTextY = 348, noticeMargin = 6;
const Uint8 noticeBand[3] = {16, 20, 48};

struct ButtonPlace {
    CSpriteBase* base;
    CSprite* sprite;
    const char* dir;
    int x;
};
const ButtonPlace buttons[] = {
    {&addBut1B, &addBut1, "data/gfx/button/addbutton", 0},
    {&addBut2B, &addBut2, "data/gfx/button/addbuttonS", 0},
    {&minusBut1B, &minusBut1, "data/gfx/button/minusbutton", 125},
    {&minusBut2B, &minusBut2, "data/gfx/button/minusbuttonS", 125},
    {&viewBut1B, &viewBut1, "data/gfx/button/viewbutton", 250},
    {&viewBut2B, &viewBut2, "data/gfx/button/viewbuttonS", 250},
};
}  // namespace

SDL_Surface* ImageLoad(const char* path) {
    SDL_Surface* loaded = loadPicture(SDL_RWFromFile(path, "rb"));
    if (!loaded) return nullptr;
    SDL_Surface* converted = SDL_DisplayFormat(loaded);
    SDL_FreeSurface(loaded);
    return converted;
}

void DrawIMG(SDL_Surface* image, int x, int y) {
    if (!image) return;
    SDL_Rect dest;
    dest.x = Sint16(x);
    dest.y = Sint16(y);
    SDL_BlitSurface(image, nullptr, screen, &dest);
}

void DrawBG() { DrawIMG(back, 0, 0); }

void fontSetup() {
    font1 = initFont("data/font2");
    font2 = initFont("data/font2", 1.0f, 1.0f, 0.0f);
}

void setupButtons() {
    for (const ButtonPlace& b : buttons) {
        requireFrames(b.dir, b.base->init(b.dir), *b.base);
        b.sprite->init(b.base, screen);
        b.sprite->set(b.x, 0);
    }
}

void DrawScene() {
    DrawBG();

    quorb.clearBG();
    quorb.updateBG();
    quorb.draw();

    O.setSelect(sel);

    CSprite* const all[] = {&viewBut2, &viewBut1, &minusBut2, &minusBut1, &addBut2, &addBut1};
    for (CSprite* s : all) {
        s->clearBG();
        s->updateBG();
    }
    (selected == 3 ? viewBut2 : viewBut1).draw();
    (selected == 2 ? minusBut2 : minusBut1).draw();
    (selected == 1 ? addBut2 : addBut1).draw();

    if (state == 2) {
        drawString(screen, font2, promptX, promptY, "Date: %s / %s/ %s", tD, tM, tY);
        drawString(screen, font2, promptX, promptY + lineH, "Name: %s", tName);
        drawString(screen, font2, promptX, promptY + 2 * lineH, "Description: %s", tDesc);
    }

    // Until a save succeeds, the user must see that the diary on screen is
    // not the one on disk.
    if (O.saveFailure[0] != '\0') {
        const int w = stringWidth(font2, "Not saved: %s", O.saveFailure);
        const int x = w < screenW - 2 * noticeMargin ? (screenW - w) / 2 : noticeMargin;
        const int left = (x < legendLeft ? x : legendLeft) - noticeMargin;
        const int right = (x + w > legendRight ? x + w : legendRight) + noticeMargin;
        SDL_Rect band = {Sint16(left < 0 ? 0 : left), Sint16(noticeTop),
                         Uint16((right > screenW ? screenW : right) - (left < 0 ? 0 : left)), Uint16(noticeH)};
        SDL_FillRect(screen, &band, SDL_MapRGB(screen->format, noticeBand[0], noticeBand[1], noticeBand[2]));
        drawString(screen, font2, x, noticeTextY, "Not saved: %s", O.saveFailure);
    }

    if (state == 6)
        viewEn.drawAll(screen, font2, listX, listY, lineH);
    else
        O.drawSet(dis, listX, listY, lineH, screen, font1, font2);

    SDL_Flip(screen);
}
