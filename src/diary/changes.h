// changes.h: the one door every change of the diary goes through.
//
// A change is made in two steps, the same for the window and the command
// line:
//   1. in memory, under the caller's own lock: addChange, removeChange,
//      restoreChange. A removal's record (the entry, for removed.txt) is
//      queued in the organiser with it; so is a restore's, to be forgotten.
//   2. in the writer's turn (diary_turn.h): saveChanges reads and merges what
//      another writer left, writes the queued records, saves data.txt and
//      forgets what was restored, then the caller lets the turn go.
// A command line takes its turn waiting, makes its change and saves; a window
// makes its change at once and saves when its turn comes (it never waits).
//
// The order is the record's: a removal is in removed.txt before data.txt
// loses it, and a restored entry is in data.txt before removed.txt forgets
// it, so a crash between the two leaves the entry in one of them. A removal
// with no record anywhere is never made: where neither removed.txt nor the
// rescue folder takes it, the entry is put back.
#pragma once

#include <string>

#include "diary.h"
#include "removed.h"

// --- In memory ----------------------------------------------------------------
// Adds `e` in calendar order. A full diary cannot take it: it is queued as
// held back, for removed.txt, where restore finds it (news says so). True when
// added.
bool addChange(organiser& o, const entry& e);
// Removes entry n (1..eNum) and queues its record. False, changing nothing,
// for n outside the diary or when the queue is full.
bool removeChange(organiser& o, int32_t n, entry* gone);
// Puts `e` back: a removal still queued is simply taken back; otherwise `e`
// is added and its record queued to be forgotten once data.txt holds it.
// False, changing nothing, when the diary is full.
bool restoreChange(organiser& o, const entry& e);

// --- In the turn --------------------------------------------------------------
// Why a save is made, which decides what it may write.
enum class saveFor {
    user,    // the user changed the diary (a key, a command): data.txt is written,
             // also where it became a link meanwhile
    copies,  // conflict copies were merged in: written where data.txt lacks them
    look     // a look at the file: written only where it changed and lacks what
             // this diary holds (a change a failed save left)
};
enum class saveResult {
    saved,    // data.txt holds this diary (written now, or already)
    waiting,  // a version of data.txt still being written: nothing written; again in settleMs
    failed    // one line said why; saveFailure holds the short reason
};
// For a caller that holds the turn.
saveResult saveChanges(organiser& o, saveFor why);

// Where a window ends without its turn: writes its diary to a new file beside
// data.txt, "<stem>.unsaved-YYYYMMDD-HHMMSS<ext>", which the next start merges
// as it merges a sync tool's conflict copy (its entries added), or else in
// the rescue folder. Returns 0 and *name, or an errno.
int keepUnsavedCopy(const organiser& o, std::string* name);

// The steps the save is made of, for saveChanges and the tests.
// Writes entries 1..eNum to data.txt (writeFileAtomic) and takes them as
// the base; false after one line, with saveFailure set.
bool writeDiary(organiser& o, bool userChange);
// Whether data.txt is a version that does not read whole and has not yet
// stayed the same settleMs (a writer at work): for a writer about to load it,
// which then waits. `o` only keeps when such a version was first seen.
bool versionStillWritten(organiser& o);
// Whether data.txt holds exactly this diary's bytes, as last read or written.
bool diskHolds(const organiser& o);
// Keeps the copy of a file read in part that Load could not keep: "" or the
// short reason why nothing may be saved yet.
std::string keepCopyOwed(organiser& o);
