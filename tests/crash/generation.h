// generation.h: the diaries the crash test's saver writes, one for each
// generation number g = 0, 1, 2, ...
//
// Each is recognisable whole: its entry count, every date, name and
// description are a function of g, and neighbouring generations differ in
// length, so that a diary cut short or mixed from two saves matches none.
#pragma once

#include "diary.h"

// Fills `o` (a fresh organiser) with generation g (g >= 0) through add.
void makeGeneration(organiser& o, long g);
// The generation `o` is exactly, or -1 when it is none of them.
long generationOf(const organiser& o);
