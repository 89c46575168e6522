// event_uid.cpp: FNV-1a over the entry's bytes.
#include "event_uid.h"

#include <cstdio>
#include <cstring>

unsigned long long entryHash(const entry& e) {
    unsigned long long h = 14695981039346656037ULL;
    auto more = [&h](const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const unsigned char*>(p)[i]) * 1099511628211ULL;
    };
    const int32_t date[3] = {e.date.day, e.date.month, e.date.year};
    more(date, sizeof date);
    more(e.name, strnlen(e.name, mx) + 1);
    more(e.desc, strnlen(e.desc, mx2));
    return h;
}

std::string eventUid(const entry& e, int occurrence) {
    char uid[64];
    std::snprintf(uid, sizeof uid, "%016llx-%d@quorb-organiser", entryHash(e), occurrence);
    return uid;
}
