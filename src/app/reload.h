// reload.h: a change made to the diary elsewhere, shown in this window.
//
// Another window, another machine through a sync tool, an editor or the
// command line may write the diary while this window runs. The diary's
// folder is watched (diary_watch.h, one descriptor, no thread); when the
// file changed, it is read and merged into the diary on show
// (organiser::reload), and the sync tools' conflict copies are merged too
// (conflict_copies.h). The rules, so that the window never surprises:
//   - a reload never changes which entry a Return acts on: while an entry is
//     chosen for removal or viewing, or shown in full, it waits until the
//     menu;
//   - typing a new entry is never disturbed: the typed fields stay, and the
//     entry is merged with the rest when it is saved;
//   - nothing is written for a reload alone, unless this window holds a
//     change that a failed save left, which is then saved merged;
//   - the band tells what the merge did until the next key.
// Everything here runs on the main loop's thread, under diaryMutex.
#pragma once

// Where the folder cannot be watched, how often the file is looked at.
constexpr int reloadPollMs = 1000;

// Starts the watch and merges the conflict copies found at start-up; once.
void StartDiaryReload();
// The watch's descriptor, readable when the folder changed, for a loop that
// waits; -1 when there is none, and then CheckDiaryReload wants a call at
// least every reloadPollMs.
int DiaryReloadFd();
// One look without waiting, cheap enough for every pass of the main loop:
// takes in a change made elsewhere when the rules above allow it, or keeps
// it pending until they do. Starts everything on its first call.
void CheckDiaryReload();
// A key was pressed: the band's news of the last merge goes.
void DismissMergeNotice();
