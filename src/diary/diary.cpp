// diary.cpp: entry and organiser, the in-memory part.
#include "diary.h"
#include "say.h"

#include <iconv.h>

#include <cstdio>
#include <cstring>

static_assert(sizeof(myDate) == 12, "a date is three 32-bit integers");

entry::entry() : date{1, 1, 1999}, name{}, desc{} {}

void entry::set(myDate d, const char (&nm)[mx], const char (&ds)[mx2]) {
    date = d;
    std::memcpy(name, nm, mx);
    std::memcpy(desc, ds, mx2);
    name[mx - 1] = '\0';
    desc[mx2 - 1] = '\0';
}

void entry::retName(char (&out)[mx]) const { std::memcpy(out, name, mx); }
void entry::retDesc(char (&out)[mx2]) const { std::memcpy(out, desc, mx2); }

organiser::organiser()
    : entries{},
      eNum(0),
      selEntry(0),
      disk{},
      saveFailure{},
      failedSaves(0),
      copyOwed(false),
      unsaved(false),
      base{},
      baseNum(0),
      news{},
      records{},
      recordNum(0),
      cutSeen{},
      cutSeenMs(0),
      waitingWhole(false),
      wasLink(false) {}

int compareDates(const myDate& a, const myDate& b) {
    if (a.year != b.year) return a.year < b.year ? -1 : 1;
    if (a.month != b.month) return a.month < b.month ? -1 : 1;
    if (a.day != b.day) return a.day < b.day ? -1 : 1;
    return 0;
}

std::string latin1ToUtf8(const std::string& latin1) {
    // A conversion of its own per call: an iconv_t keeps state and may not
    // be shared between the speech thread and the caller's.
    iconv_t cd = iconv_open("UTF-8", "ISO-8859-1");
    std::string out(latin1.size() * 2, '\0');  // at most two bytes a character
    size_t outLeft = out.size();
    bool done = false;
    if (cd != reinterpret_cast<iconv_t>(-1)) {
        std::string in = latin1;
        char* inAt = &in[0];
        size_t inLeft = in.size();
        char* outAt = &out[0];
        done = iconv(cd, &inAt, &inLeft, &outAt, &outLeft) != size_t(-1);
        iconv_close(cd);
    }
    if (!done) {
        // Every byte is Latin-1, so only a conversion that could not be
        // opened (no memory) ends here: ASCII kept, the rest shown as '?'.
        out.clear();
        for (unsigned char c : latin1) out += c < 0x80 ? char(c) : '?';
        return out;
    }
    out.resize(out.size() - outLeft);
    return out;
}

bool sameEntry(const entry& a, const entry& b) {
    return a.date.day == b.date.day && a.date.month == b.date.month && a.date.year == b.date.year &&
           std::strncmp(a.name, b.name, mx) == 0 && std::strncmp(a.desc, b.desc, mx2) == 0;
}

void organiser::rememberBase() {
    baseNum = eNum;
    for (int32_t i = 0; i < eNum; ++i) base[i] = entries[i + 1];
}

void organiser::add(entry e) {
    if (eNum >= diaryCapacity) {
        sayOnNewLine("diary full (%d entries): entry not added\n", diaryCapacity);
        return;
    }
    eNum = eNum + 1;
    entries[eNum] = e;
    sayContinuing("inserted at: %d\n", eNum);
}

entry organiser::getEntry(int32_t n) const {
    if (n < 0 || n > diaryCapacity) return entry();
    return entries[n];
}

void organiser::removeEntry(int32_t n) {
    if (n < 1 || n > eNum) return;
    for (int32_t i = n; i < eNum; ++i) entries[i] = getEntry(i + 1);
    eNum = eNum - 1;
}

void organiser::bubbleSort() {
    auto later = [](const myDate& a, const myDate& b) { return compareDates(a, b) > 0; };
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (int32_t i = 1; i < eNum; ++i) {
            // Strictly later only: equal dates keep their order.
            if (later(entries[i].date, entries[i + 1].date)) {
                entries[0] = entries[i];
                entries[i] = entries[i + 1];
                entries[i + 1] = entries[0];
                exchanged = true;
            }
        }
    }
}
