// removed.h: the file of removed entries, so that nothing removed by mistake
// is gone.
//
// Every entry a writer of ours removes, and every entry another writer's
// version removed when a merge takes it in, is kept, newest first, in
// "removed.txt" beside the diary's final target (where "data.txt" really
// lives), in the diary file's own format and through the same parser: a
// count line, then three lines per entry. It holds the last removedCapacity
// removals; an older one falls off the end. It is read and written only
// inside the writer's turn (diary_turn.h), written as the diary is
// (writeFileAtomic) and made with the diary's permission bits. Deleting it
// forgets them.
//
// Bad input: a symbolic link at its name is never followed, read or written
// through, nor a file with other hard links; a FIFO, device or folder there is never opened. A file larger than
// diaryReadLimit is never read whole: it is set aside under a dated name and
// a new list begins. A file that cannot be read whole (cut, edited,
// malformed) gives the entries read before the fault, and is copied to
// "removed.txt.bak" (or the next free name) before anything rewrites it; when
// no copy can be kept, nothing is written. Where removed.txt cannot be
// written at all, the records go to the same name in the rescue folder
// (rescueFolder, atomic_file.h). No function here prints: the callers say
// what went wrong, from the reason they are given.
#pragma once

#include <string>
#include <vector>

#include "diary.h"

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

// Reads the file at `path` (removedPath() when empty). Returns 0 (no file
// gives an empty list, whole) or an errno: ELOOP for a link, EINVAL for no
// regular file, EMLINK for one with other hard links, EFBIG for one over
// diaryReadLimit; *whole as parseRemoved says.
int loadRemoved(removedList* list, bool* whole, const std::string& path = "");
// Why the file cannot be used, for an errno loadRemoved returned.
const char* removedReason(int err);
// Whether the list at removedPath(), or the rescue folder's, holds `e`.
bool isRecorded(const entry& e);
// How many entries equal to `e` *list holds.
int timesIn(const removedList& list, const entry& e);

// What writing records did.
struct recordOutcome {
    int written = 0;        // records now in a file
    std::string where;      // the file that took them: removed.txt's path or the rescue folder's
    bool rescued = false;   // removed.txt refused them: they are in the rescue folder
    std::string why;        // why removed.txt (and the rescue folder) refused; "" when not
};

// Writes the removal records among records[0..n) (removedHere,
// removedElsewhere, heldBack) to removed.txt, newest last in the array; a
// removedElsewhere record that the file already holds as often is not kept
// twice. Falls back to the rescue folder. Returns 0, or the errno when no
// place took them (*out says why).
int writeRemovals(const diaryRecord* records, int n, recordOutcome* out);
// Forgets, for each restored record among records[0..n), the newest equal
// entry of removed.txt (or of the rescue folder's list). Returns 0 (also
// when none is equal) or an errno, with out->why.
int forgetRestored(const diaryRecord* records, int n, recordOutcome* out);
// Takes in a sync tool's conflict copy of removed.txt: each entry of `copy`
// is kept as often as the copy or the file holds it, whichever is more (the
// same removal recorded on both sides is kept once); the ones added go first,
// in the copy's order. For callers that hold the turn. Returns 0 with
// *added, or an errno with *why.
int mergeRemovedCopy(const std::vector<entry>& copy, int* added, std::string* why);
// One record, at once: keeps `gone` as the newest removal. For callers that
// hold the turn; returns 0 or an errno with *why.
int keepRemoved(const entry& gone, std::string* why);
// Forgets the newest removal equal to `back`. Returns 0 (also when none is
// equal), or an errno with *why.
int forgetRemoved(const entry& back, std::string* why);
