// reload.h: a change made to the diary elsewhere, shown in this window.
//
// Another window, another machine through a sync tool, an editor or the
// command line may write the diary while this window runs. The diary's
// folder is watched (diary_watch.h: inotify, one descriptor, no thread);
// when the file changed, it is read and merged into the diary on show
// in the writers' turn (SaveInTurn, saving.h), and the sync tools' conflict
// copies are merged too (conflict_copies.h). The rules, so that the window never surprises:
//   - a reload never changes which entry a Return acts on: while an entry is
//     chosen for removal or viewing, or shown in full, it waits until the
//     menu;
//   - typing a new entry is never disturbed: the typed fields stay, and the
//     entry is merged with the rest when it is saved;
//   - nothing is written for a reload alone, unless the merged diary holds
//     what the file lacks (a change a failed save left), which is then saved;
//   - the band tells what the merge did until the next key.
// Where the folder cannot be watched, and beside the watch where its file
// system is one whose changes made elsewhere inotify may not see (FUSE, NFS,
// SMB, ...: unseenChangesAt), the files are looked at once a second
// (diaryLook: opened, so that an NFS client asks its server). A file made,
// or written without a close, is looked at watchSettleMs later unless its
// close comes first. Before a change is taken in, the lock is made to hold
// the file now under the diary's name (recheckDiaryLock), as before a save.
// Everything here runs on the main loop's thread; the diary and the lock
// are touched under diaryMutex.
#pragma once

// How often the files are looked at where the watch is missing or not enough.
constexpr int reloadPollMs = 1000;

// Starts the watch and, where needed, the look, once; hands the main loop
// their descriptors (WatchReadable, with DiaryReloadReadable) and
// TakeDiaryReload as its pass hook; says once on standard output when the
// files are looked at, and why. The first pass merges the conflict copies
// found at start-up and any change made since the diary was loaded.
void StartDiaryReload();
// The main descriptor to wait on: the watch's, or the look's timer where
// there is no watch; -1 when neither could be had, and then a change is only
// found by the pass hook, when the loop wakes for something else.
int DiaryReloadFd();
// One of the descriptors given to the loop woke it: takes what it queued
// (the watch's events, the look's, a file settled), then TakeDiaryReload.
// True when what the window shows changed.
bool DiaryReloadReadable(int fd);
// Once a pass of the loop: takes in a change found earlier when the rules
// allow it now (SaveInTurn, saving.h), or keeps it pending. True when what
// the window shows changed.
bool TakeDiaryReload();
