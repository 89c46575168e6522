// removed.h: the file of removed entries, so that nothing removed by mistake
// is gone.
//
// Every entry the window removes is kept, newest first, in "removed.txt"
// beside the diary's final target (where "data.txt" really lives), in the
// diary file's own format: a count line, then three lines per entry. It
// holds the last removedCapacity removals; an older one falls off the end.
// It is written as the diary is (writeFileAtomic) and made with the diary's
// permission bits. Deleting it forgets them.
//
// Bad input: a file that cannot be read whole (cut, edited, malformed) gives
// the entries read before the fault, and is copied to "removed.txt.bak" (or
// the next free name) before anything rewrites it; when no copy can be
// kept, nothing is written. No function here prints: the callers say what
// went wrong, from the reason they are given.
#pragma once

#include <string>

#include "diary.h"
#include "merge.h"  // sameEntry, for the callers that match a removal

// The removals kept: the last 99, as the diary holds.
constexpr int removedCapacity = diaryCapacity;
constexpr const char* removedName = "removed.txt";

// Removed entries, newest first: entries[0] is the last one removed.
struct removedList {
    entry entries[removedCapacity];
    int count = 0;
};

// The file's path: "removed.txt" in the folder of the diary's final target.
std::string removedPath();

// Reads `bytes` in the diary's format into *list, newest first. Returns
// true when they were taken whole; false when a fault stopped the reading
// (what came before it is in *list). No bytes at all are an empty list.
bool parseRemoved(const std::string& bytes, removedList* list);
// The bytes of *list in the diary's format.
std::string formatRemoved(const removedList& list);

// Reads the file at removedPath(). Returns 0 (no file gives an empty list,
// whole) or an errno; *whole as parseRemoved says.
int loadRemoved(removedList* list, bool* whole);

// Keeps `gone` as the newest removal. Returns 0, or an errno with *why
// saying what failed; the file is then as it was.
int keepRemoved(const entry& gone, std::string* why);
// Forgets the newest removal equal to `back` (date, name and description),
// which is in the diary again. Returns 0 (also when none is equal), or an
// errno with *why.
int forgetRemoved(const entry& back, std::string* why);
