// scene.cpp: composing every frame from the globals that the keyboard state
// machine keeps. It only draws; assets.cpp loads what it draws.
#include "app.h"
#include "band.h"
#include "layout.h"
#include "list_view.h"
#include "saving.h"
#include "speech.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {
// The key legend drawn into the background (x 78 to 309, its ink from 8
// rows above its baseline down to it), which a failed save, or the offer to
// bring a removal back, covers with its line on a band of the night's colour.
constexpr int legendLeft = 78, legendRight = 310;
constexpr int noticeTop = legendBaseline - 12, noticeH = 20, noticeTextY = legendBaseline - 10, noticeMargin = 6;
const Uint8 noticeBand[3] = {16, 20, 48};

void DrawIMG(SDL_Surface* image, int x, int y) {
    if (!image) return;
    SDL_Rect dest;
    dest.x = Sint16(x);
    dest.y = Sint16(y);
    SDL_BlitSurface(image, nullptr, screen, &dest);
}
}  // namespace

void DrawBG() { DrawIMG(back, 0, 0); }

void DrawScene() {
    DrawBG();

    quorb.clearBG();
    quorb.updateBG();
    quorb.draw();

    CSprite* const all[] = {&viewBut2, &viewBut1, &minusBut2, &minusBut1, &addBut2, &addBut1};
    for (CSprite* s : all) {
        s->clearBG();
        s->updateBG();
    }
    (selected == buttonView ? viewBut2 : viewBut1).draw();
    (selected == buttonRemove ? minusBut2 : minusBut1).draw();
    (selected == buttonAdd ? addBut2 : addBut1).draw();

    if (state == stateTyping) {
        drawString(screen, font2, promptX, promptY, "Date: %s / %s/ %s", tD, tM, tY);
        drawString(screen, font2, promptX, promptY + lineH, "Name: %s", tName);
        drawString(screen, font2, promptX, promptY + 2 * lineH, "Description: %s", tDesc);
    }

    // Until a save succeeds, the user must see that the diary on screen is
    // not the one on disk; else what a merge did, until the next key. A
    // retry on another thread may be writing them, and merging a change
    // made elsewhere into the entries: the page is drawn from a copy.
    static organiser shown;
    bandFacts facts{};
    {
        std::lock_guard<std::timed_mutex> hold(diaryMutex);
        O.setSelect(sel);
        shown = O;
        std::memcpy(facts.saveFailure, O.saveFailure, sizeof facts.saveFailure);
        facts.news = O.news;
    }
    facts.saveFailure[saveFailureMax - 1] = '\0';
    facts.waitingFor = SaveWaitingFor();
    facts.undo = removalToUndo();
    char band[saveFailureMax + 64] = "";
    ComposeBand(facts, band, sizeof band);
    SpeakBand(band);
    if (band[0] != '\0') {
        const int w = stringWidth(font2, "%s", band);
        const int x = w < windowW - 2 * noticeMargin ? (windowW - w) / 2 : noticeMargin;
        const int left = (x < legendLeft ? x : legendLeft) - noticeMargin;
        const int right = (x + w > legendRight ? x + w : legendRight) + noticeMargin;
        SDL_Rect rect = {Sint16(left < 0 ? 0 : left), Sint16(noticeTop),
                         Uint16((right > windowW ? windowW : right) - (left < 0 ? 0 : left)), Uint16(noticeH)};
        SDL_FillRect(screen, &rect, SDL_MapRGB(screen->format, noticeBand[0], noticeBand[1], noticeBand[2]));
        drawString(screen, font2, x, noticeTextY, "%s", band);
    }

    if (state == stateViewing)
        DrawEntryInFull(screen, font2, viewEn, listX, listY, lineH);
    else
        DrawListPage(screen, shown, dis, listX, listY, lineH, font1, font2);

    SDL_Flip(screen);
}
