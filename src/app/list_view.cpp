// list_view.cpp: a page of the list, and one entry in full.
#include "list_view.h"

#include <cstdint>
#include <cstring>

#include "say.h"

namespace {
// Length up to the first NUL but never past size, so a field filled to its end without a NUL draws
// only its own bytes.
int textLength(const char* text, int size) { return int(strnlen(text, size_t(size))); }
}  // namespace

void DrawListRow(SDL_Surface* target, SDLFont* font, const entry& e, int x, int y) {
    drawString(target, font, x, y, "%d/%d/%d %.*s ", e.date.day, e.date.month, e.date.year, textLength(e.name, mx),
               e.name);
}

void DrawEntryInFull(SDL_Surface* target, SDLFont* font, const entry& e, int x, int y, int lineH) {
    DrawListRow(target, font, e, x, y);
    const int len = textLength(e.desc, mx2);
    if (len <= detailLineChars) {
        drawString(target, font, x, y + lineH, "%.*s ", len, e.desc);
        return;
    }
    // Lines of detailLineChars, the last shorter: with len 60, lines take bytes 0–24, 25–49 and
    // 50–59, drawn one, two and three lineH below the row.
    for (int k = 1; (k - 1) * detailLineChars < len; ++k) {
        const int start = (k - 1) * detailLineChars;
        const int n = len - start < detailLineChars ? len - start : detailLineChars;
        drawString(target, font, x, y + k * lineH, "%.*s ", n, e.desc + start);
        sayContinuing("C: %d j: %d\n", k, k * detailLineChars);
    }
}

void DrawListPage(SDL_Surface* target, const organiser& o, int page, int x, int y, int lineH, SDLFont* font,
                  SDLFont* hiFont) {
    if (page < 1) return;
    for (int r = 1; r <= diaryPageRows; ++r) {
        // Entry (page-1)*diaryPageRows + r, counted from 1, widened to 64 bits so a huge page
        // cannot overflow before the bounds check.
        const int64_t n = int64_t(page) * diaryPageRows + r - diaryPageRows;
        if (n > o.eNum || n > diaryCapacity) break;
        DrawListRow(target, n == o.selEntry ? hiFont : font, o.entries[n], x, y + (r - 1) * lineH);
    }
}
