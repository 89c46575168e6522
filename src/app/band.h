// band.h: the one line the window shows over its key legend.
//
// The diary library reports what happened (a failed save's short reason,
// the news of a merge, a removal that Backspace may bring back); this is the
// window's wording of it, in this order: a save that waits for another
// writer's turn, a failed save, the offer to bring a removal back, the news.
// "" when there is nothing to tell.
#pragma once

#include <cstddef>

#include "diary.h"

// What the band is made from, copied under diaryMutex.
struct bandFacts {
    char saveFailure[saveFailureMax];
    long waitingFor;      // SaveWaitingFor(): 0 none, -1 a holder not known
    const entry* undo;    // removalToUndo(), or null
    diaryNews news;
};

// The band's text into out (size bytes, always NUL-terminated).
void ComposeBand(const bandFacts& facts, char* out, size_t size);
// The news alone, as the band words it; "" for none.
void NewsText(const diaryNews& news, char* out, size_t size);
