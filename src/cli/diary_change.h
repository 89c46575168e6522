// diary_change.h: the writers' turn as commands.cpp takes it, for a command
// kept in a file of its own (import.cpp).
//
// The diary is the one a command works on, read inside the turn; a change
// made through changes.h is saved before the turn is let go, or not at all.
#pragma once

#include <functional>

#include "diary.h"

// What a change returns when it is done and leaves nothing to save.
constexpr int nothingToSave = -1;

// Enters the diary folder, made first when `make` is true; *missing says
// that it does not exist (and was not made). statusDone, or statusFailed
// after a line saying why.
int enterDiaryFolder(bool make, bool* missing);

// Reads the diary in the writers' turn, hands it to `change` and saves it,
// as add and remove do. `change` may run more than once (a version of the
// file still being written is waited for, and read again): it must start
// from what it is handed each time. It returns statusDone to save,
// nothingToSave, or a status to end with, nothing written; `nothing` ends
// the lines that say why nothing was written ("nothing was imported").
int changeDiaryInTurn(const std::function<int(organiser& diary)>& change, const char* nothing);
