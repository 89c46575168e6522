// event_uid.h: the UID an entry's event carries, the same from export to
// export and sync to sync, so that both meet the same events.
//
// The UID is made from the entry's bytes alone: FNV-1a (64 bits) over its
// day, month and year (three int32_t in this machine's order), its name up
// to and with its NUL and its description up to its NUL; then which of the
// equal entries it is, counted from 1 in diary order:
// "%016llx-%d@quorb-organiser". Entries are counted as equal by that hash,
// so two different entries whose hashes met would be counted together; they
// still get different UIDs.
#pragma once

#include <map>
#include <string>

#include "diary.h"

// The hash above.
unsigned long long entryHash(const entry& e);
// The UID of the `occurrence`-th entry equal to `e` (1 for the first).
std::string eventUid(const entry& e, int occurrence);

// Counts equal entries as a diary's entries are taken in diary order. Empty
// when made; holds one count per different entry seen.
class uidCounter {
public:
    // Which of the entries equal to it `e` is, counting this one: 1, 2...
    int next(const entry& e) { return ++seen_[entryHash(e)]; }

private:
    std::map<unsigned long long, int> seen_;  // hash -> entries of it seen so far
};
