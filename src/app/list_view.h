// list_view.h: the diary on the window: a page of the list, and one entry
// in full.
//
// Drawing only: each function reads an entry or a diary and writes its text
// onto `target` through drawString (font.h); none changes the diary or keeps
// anything. The diary library itself knows no screen, so that the command
// line, which shares it, needs no SDL.
//
// Bad input draws less, never out of place: a page below 1 draws nothing,
// rows past the diary's last entry stay blank, and a text is drawn up to its
// NUL or its field's end, whichever comes first. A null font draws nothing
// (font.h). The detail view also prints "C: K j: N" for each description
// line past the first (intended output, as the program always has).
#pragma once

#include <SDL.h>

#include "diary.h"
#include "font.h"

// Characters of a description line in the entry shown in full.
constexpr int detailLineChars = 25;

// One list row: "d/m/y name " at (x, y).
void DrawListRow(SDL_Surface* target, SDLFont* font, const entry& e, int x, int y);
// The entry in full: its row at (x, y), then the description below it in
// lines of detailLineChars, lineH apart, cut inside words too.
void DrawEntryInFull(SDL_Surface* target, SDLFont* font, const entry& e, int x, int y, int lineH);
// Page `page` of `o` (diaryPageRows rows from y, lineH apart) in `font`,
// the entry o.selEntry in `hiFont`.
void DrawListPage(SDL_Surface* target, const organiser& o, int page, int x, int y, int lineH, SDLFont* font,
                  SDLFont* hiFont);
