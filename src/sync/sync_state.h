// sync_state.h: what the last sync of one diary with one calendar left
// behind, so that the next one can tell an addition from a removal.
//
// A syncState owns its items (at most stateItemsMax) and the collection's
// sync token; a zeroed one is a valid empty state, the state of a first
// sync. Each item is one entry of the diary paired with one event of the
// calendar: the entry as the diary holds it (for a timed event, on the date
// it was given when first taken in, which a change of time zone never
// moves), the event's UID, address, last known ETag and a hash of its
// content as we last saw it.
//
// The file: a header line naming its version, one line per item and the
// token, tab-separated fields with backslash escapes, and an end line
// counting the items, so that a cut file is told from a whole one. It is
// read with a size bound (stateReadLimit); any line that is not exactly as
// written refuses the whole file with a reason naming the line. A state
// that cannot be read is lost, not half-used: the sync plan then pairs
// entries and events by content (sync_plan.h), so nothing is doubled. It is
// written atomically (atomic_file.h), readable by its owner alone.
#pragma once

#include <string>
#include <vector>

#include "diary.h"

// Largest state file read; 99 items take under 60 KB.
constexpr long stateReadLimit = 512 * 1024;
// Most items a state holds: every entry of a full diary paired, and as many
// again for pairs a sync cut off had not forgotten yet, with room to spare.
constexpr int stateItemsMax = 4 * diaryCapacity;
// Longest UID, address and ETag kept; a server's are far shorter.
constexpr size_t stateTextMax = 2048;

// One entry and its event, as the last sync left them.
struct pairedItem {
    entry e;                      // the entry's bytes: its only identity
    int occurrence = 1;           // which of the entries equal to it (1 for the first) when paired
    std::string uid;              // the event's UID
    std::string href;             // the event's address on the server (its path): the item's key
    std::string etag;             // its last known ETag; "" when the server gave none
    unsigned long long content = 0;  // eventContentHash of the event when last seen
    bool timed = false;           // the event has a start time: e.date was fixed when taken in
};

struct syncState {
    std::string token;                // the collection's sync token (RFC 6578); "" none
    std::vector<pairedItem> items;    // in no particular order; hrefs all different
};

// The state as the file's bytes.
std::string formatSyncState(const syncState& s);
// The state in `bytes`, into *out; false with *why ("line 3: the ETag has a
// bad escape") when they are not a whole state file, *out then empty.
bool parseSyncState(const std::string& bytes, syncState* out, std::string* why);

// How reading a state file went.
enum class stateRead {
    loaded,     // *out holds it
    missing,    // there is none: a first sync
    unreadable  // *why says why (with the system's reason or the line): a lost state
};
// Reads the state file `path` into *out (empty unless loaded).
stateRead loadSyncState(const std::string& path, syncState* out, std::string* why);
// Writes `s` to `path` atomically, readable and writable by its owner only.
// Returns 0 or an errno; the old file is left as it was on failure.
int saveSyncState(const std::string& path, const syncState& s);

// The state file of the diary in the folder whose real path is `folder`,
// synced with the calendar at `calendarUrl`:
// $XDG_STATE_HOME/quorb-organiser/<hash of both>.state (an absolute
// XDG_STATE_HOME only), else ~/.local/state/quorb-organiser/. The folder is
// made, private, when missing. Returns 0 and sets *path, or an errno.
int syncStatePath(const std::string& folder, const std::string& calendarUrl, std::string* path);
