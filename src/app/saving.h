// saving.h: the window's saves, each in a turn taken without waiting.
//
// A key changes the diary in memory at once (changes.h); its save follows in
// the writers' turn (diary_turn.h), which the window only ever tries: it
// never waits for it in a frame or while it holds diaryMutex. While another
// writer holds the turn (a command line, perhaps stopped with Ctrl+Z), the
// change waits in memory, the band names that writer, and a timer that the
// main loop sleeps on tries again every saveRetryMs. A version of data.txt
// that another writer is still writing is looked at again the same way. A
// retry that would merge waits for the menu, so that the list never changes
// under an entry being chosen or read. Main thread only, except
// SaveBeforeEnd.
#pragma once

#include <string>

constexpr int saveRetryMs = 200;

// Main thread: tries the turn now and, when it is had, saves the diary
// (saveChanges), after the sync tools' conflict copies are merged when
// `copies`. userChange: a key changed the diary. True when what the window
// shows changed.
bool SaveInTurn(bool userChange, bool copies = false);
// The retries' timer, for the main loop to sleep on (made on first use; -1
// when none can be had: a waiting save is then tried at the next key or
// look), and what the loop calls when it fires. Registered by
// StartDiaryReload, so that this file never calls back into the loop.
int SaveRetryFd();
bool SaveRetryReadable(int fd);
// The process that held the turn when a save had to wait; 0 when no save
// waits for the turn, -1 when one waits but its holder is not known.
long SaveWaitingFor();
