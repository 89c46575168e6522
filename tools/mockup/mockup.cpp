// mockup.cpp: the program's window as its data/ tree makes it look, for judging
// the assets by eye.
//
// Usage: mockup DATA_DIR OUT.bmp
//
// Loads everything with the program's own loaders and draws the list with the
// program's own views (list_view.h), onto a 16-bit window surface under SDL's dummy video
// driver (no display needed), and writes three screens
// side by side, one per highlighted button, so all six button looks show:
//   1. add highlighted: typing a new entry (the three prompts over the mascot)
//      above a full page of the list with one row highlighted;
//   2. remove highlighted: choosing an entry, the mascot glancing at the list;
//   3. view highlighted: one entry in full, the mascot blinking.
// Exit status 0 when the picture was written, 1 otherwise.
#include <SDL.h>

#include <cstdio>

#include "diary.h"
#include "font.h"
#include "layout.h"
#include "list_view.h"
#include "sprite_base.h"

namespace {

const int gap = 8;  // between the screens of the sheet

struct SampleEntry {
    int day, month, year;
    const char* name;
};

// Names as long as the diary allows (19 characters) beside short ones.
const SampleEntry sampleEntries[10] = {
    {25, 12, 2008, "Christmas dinner"}, {31, 12, 2008, "New Year party at J"},
    {7, 1, 2009, "Dentist"},             {14, 2, 2009, "Valentine's Day"},
    {1, 3, 2009, "Mum's birthday"},      {17, 3, 2009, "Pay the gas bill"},
    {12, 4, 2009, "Easter egg hunt"},    {23, 4, 2009, "Book club: Dune"},
    {21, 6, 2009, "Midsummer picnic"},   {4, 7, 2009, "Fireworks with Sam"}};

// Says what failed, with SDL's reason; the exit status to end with.
int fail(const char* what, const char* path) {
    std::printf("mockup: %s %s: %s\n", what, path, SDL_GetError());
    return 1;
}

void blitAt(SDL_Surface* image, SDL_Surface* target, int x, int y) {
    SDL_Rect dest;
    dest.x = Sint16(x);
    dest.y = Sint16(y);
    SDL_BlitSurface(image, nullptr, target, &dest);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::printf("usage: mockup DATA_DIR OUT.bmp\n");
        return 1;
    }
    const char* data = argv[1];
    const char* out = argv[2];
    if (!SDL_getenv("SDL_VIDEODRIVER")) SDL_putenv(const_cast<char*>("SDL_VIDEODRIVER=dummy"));
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail("cannot start SDL for", out);
    SDL_Surface* screen = SDL_SetVideoMode(windowW, windowH, windowDepth, SDL_SWSURFACE);
    if (!screen) return fail("no 16-bit surface for", out);

    char path[512];
    std::snprintf(path, sizeof path, "%s/bg3.bmp", data);
    SDL_Surface* loaded = SDL_LoadBMP(path);
    if (!loaded) return fail("cannot load", path);
    SDL_Surface* back = SDL_DisplayFormat(loaded);
    SDL_FreeSurface(loaded);

    CSpriteBase mascot;
    std::snprintf(path, sizeof path, "%s/quorb", data);
    if (mascot.initR(path) != 0 || mascot.frameCount < 1) return fail("cannot load", path);

    const char* looks[3][2] = {{"addbutton", "addbuttonS"},
                               {"minusbutton", "minusbuttonS"},
                               {"viewbutton", "viewbuttonS"}};
    CSpriteBase buttons[3][2];
    for (int b = 0; b < 3; ++b)
        for (int s = 0; s < 2; ++s) {
            std::snprintf(path, sizeof path, "%s/gfx/button/%s", data, looks[b][s]);
            if (buttons[b][s].init(path) != 0 || buttons[b][s].frameCount < 1)
                return fail("cannot load", path);
        }

    std::snprintf(path, sizeof path, "%s/font2", data);
    SDLFont* plain = initFont(path);
    SDLFont* lit = initFont(path, 1.0f, 1.0f, 0.0f);
    if (!plain || !lit) return fail("cannot load", path);

    SDL_Surface* sheet = SDL_CreateRGBSurface(SDL_SWSURFACE, 3 * windowW + 2 * gap, windowH, 24,
                                              0xFF0000, 0x00FF00, 0x0000FF, 0);
    if (!sheet) return fail("no surface for", out);
    SDL_FillRect(sheet, nullptr, SDL_MapRGB(sheet->format, 48, 48, 48));

    // entry::set copies whole fields, so the texts go through field-sized buffers.
    organiser diary;
    for (const SampleEntry& e : sampleEntries) {
        char name[mx] = {}, desc[mx2] = {};
        std::snprintf(name, sizeof name, "%s", e.name);
        entry en;
        en.set(myDate{e.day, e.month, e.year}, name, desc);
        diary.add(en);
    }
    char shownName[mx] = "Christmas dinner";
    char shownDesc[mx2] = "Dinner at Jo's with the whole family; bring the cake and the crackers";
    entry shown;
    shown.set(myDate{25, 12, 2008}, shownName, shownDesc);

    const int mascotFrame[3] = {0, 3 % mascot.frameCount, mascot.frameCount - 1};
    for (int screenNo = 0; screenNo < 3; ++screenNo) {
        blitAt(back, screen, 0, 0);
        blitAt(mascot.frames[mascotFrame[screenNo]].surface, screen, mascotX, mascotY);
        for (int b = 0; b < 3; ++b)
            blitAt(buttons[b][b == screenNo ? 1 : 0].frames[0].surface, screen, buttonX[b], buttonY);
        if (screenNo == 0) {
            drawString(screen, lit, promptX, promptY, "Date: %s / %s/ %s", "25", "12", "2008");
            drawString(screen, lit, promptX, promptY + lineH, "Name: %s", "Christmas dinner");
            drawString(screen, lit, promptX, promptY + 2 * lineH, "Description: %s", "Dinner at Jo's");
            diary.setSelect(3);
            DrawListPage(screen, diary, 1, listX, listY, lineH, plain, lit);
        } else if (screenNo == 1) {
            diary.setSelect(6);
            DrawListPage(screen, diary, 1, listX, listY, lineH, plain, lit);
        } else {
            DrawEntryInFull(screen, lit, shown, listX, listY, lineH);
        }
        blitAt(screen, sheet, screenNo * (windowW + gap), 0);
    }
    const bool written = SDL_SaveBMP(sheet, out) == 0;
    if (written) std::printf("mockup: wrote %s\n", out);
    int status = written ? 0 : fail("cannot write", out);
    SDL_FreeSurface(sheet);
    SDL_FreeSurface(back);
    freeFont(plain);
    freeFont(lit);
    SDL_Quit();
    return status;
}
