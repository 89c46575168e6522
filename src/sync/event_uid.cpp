// event_uid.cpp: FNV-1a over the entry's bytes.
#include "event_uid.h"

#include <cstdio>
#include <cstring>

unsigned long long entryHash(const entry& e) {
    const int32_t date[3] = {e.date.day, e.date.month, e.date.year};
    uint64_t h = fnvMore(fnvStart, date, sizeof date);
    // The name is hashed with its NUL, so name "ab" with description "c" hashes differently from
    // name "a" with description "bc".
    h = fnvMore(h, e.name, strnlen(e.name, mx) + 1);
    return fnvMore(h, e.desc, strnlen(e.desc, mx2));
}

std::string eventUid(const entry& e, int occurrence) {
    char uid[64];
    // The hash is written as 16 hexadecimal digits with leading zeros.
    std::snprintf(uid, sizeof uid, "%016llx-%d@quorb-organiser", entryHash(e), occurrence);
    return uid;
}
