// diary_view.cpp: a page of the list, and one entry in full.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "diary.h"
#include "font.h"
#include "say.h"

namespace {
// Characters of a description line in the full view.
constexpr int lineChars = 25;

// Stops at the first NUL or at `size`, so a name or description that fills its whole buffer is
// never read past its end.
int textLength(const char* text, int size) { return int(strnlen(text, size_t(size))); }
}  // namespace

void entry::draw(SDL_Surface* target, SDLFont* font, int x, int y) const {
    drawString(target, font, x, y, "%d/%d/%d %.*s ", date.day, date.month, date.year,
               textLength(name, mx), name);
}

void entry::drawAll(SDL_Surface* target, SDLFont* font, int x, int y, int lineH) const {
    draw(target, font, x, y);
    const int len = textLength(desc, mx2);
    if (len <= lineChars) {
        drawString(target, font, x, y + lineH, "%.*s ", len, desc);
        return;
    }
    // Cut every 25 characters, inside words too.
    for (int k = 1; (k - 1) * lineChars < len; ++k) {
        const int start = (k - 1) * lineChars;
        const int n = len - start < lineChars ? len - start : lineChars;
        drawString(target, font, x, y + k * lineH, "%.*s ", n, desc + start);
        sayContinuing("C: %d j: %d\n", k, k * lineChars);
    }
}

void organiser::drawSet(int page, int x, int y, int lineH, SDL_Surface* target, SDLFont* font,
                        SDLFont* hiFont) const {
    // Pages count from 1, and a page below 1 draws nothing.
    if (page < 1) return;
    for (int r = 1; r <= diaryPageRows; ++r) {
        // Entries count from 1: page p, row r shows entry (p-1)*diaryPageRows + r. The 64-bit
        // product keeps a huge page from overflowing.
        const int64_t n = int64_t(page) * diaryPageRows + r - diaryPageRows;
        // Stops after the last entry (eNum) or at the array's capacity, whichever comes first.
        if (n > eNum || n > diaryCapacity) break;
        const entry& e = entries[n];
        e.draw(target, n == selEntry ? hiFont : font, x, y + (r - 1) * lineH);
    }
}
