// conflict_copies.h: the copies a sync tool makes of the diary when it was
// changed on two machines before they met.
//
// In the folder of the diary's file (the final target of data.txt), for a
// diary named "data.txt":
//   Syncthing  data.sync-conflict-YYYYMMDD-HHMMSS-XXXXXXX.txt
//   Dropbox    data (NAME's conflicted copy YYYY-MM-DD).txt
//   Nextcloud  data (conflicted copy YYYY-MM-DD HHMMSS).txt
//   unison     data (conflict_on_YYYY-MM-DD).txt, data (conflict #N_on_YYYY-MM-DD).txt
//              (with -copyonconflict, its way to settle a conflict safely)
//   ours       data.unsaved-YYYYMMDD-HHMMSS.txt: what a window that ended
//              without its turn could not save
// (the stem and extension are the diary file's own). Each copy is merged
// into the diary with no base, so its entries that the diary lacks are added
// and nothing is removed; its entries also leave the diary's base, so that
// the version that won over it, when it replaces data.txt (before or after
// the copy appears), does not take them as removed. The diary is saved at
// once when the copy added anything, and every copy taken in
// is moved into the folder "merged" beside the diary, never deleted: a next
// start does not take it again, so a removal made afterwards sticks. Where
// "merged" cannot be used (a file or a link of that name), the copy is
// renamed beside it with ".merged" added, or, failing that, remembered for
// the run: a copy is merged once, so it never undoes a removal made after.
//
// What lies at such a name is read with care: a symbolic link is never
// followed and a FIFO, device or folder never opened for reading; neither is
// moved. Only the first diaryReadLimit bytes of a large file are read. Each
// thing left alone is named once per run on standard output.
#pragma once

#include <cstdint>
#include <string>

#include "diary.h"

// The folder, beside the diary, that merged copies are moved into.
constexpr const char* mergedFolder = "merged";

// Whether `name` is a conflict copy's name of the diary file `diaryName`.
bool isConflictCopyName(const std::string& diaryName, const std::string& name);

// What mergeConflictCopies did.
struct copiesOutcome {
    int32_t copies = 0;   // copies read and merged
    int32_t added = 0;    // entries they added to the diary
    int32_t leftOut = 0;  // entries that did not fit in the diary: they stay in the moved copy
    int32_t moved = 0;    // copies moved into mergedFolder
    bool saved = true;    // false when the diary had to be saved and could not be: no copy was moved
};

// Merges every conflict copy of the diary into `o`, saves `o` when that added
// anything (saveChanges: the caller holds the turn), and then moves the
// copies into mergedFolder (made, private, when missing). One line per copy
// on standard output (a name with a control character quoted), and o.news
// tells what was merged. Copies are left where they are when the save fails;
// they are merged again next time.
copiesOutcome mergeConflictCopies(organiser& o);
