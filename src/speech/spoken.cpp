// spoken.cpp: the words the window says (spoken.h).
#include "spoken.h"

#include <cstdio>

#include "layout.h"

namespace {

// Bytes of a fixed field up to its NUL, never past its size.
int fieldLength(const char* text, int max) {
    int n = 0;
    while (n < max && text[n] != '\0') ++n;
    return n;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysIn(int month, int year) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Callers must pass a month from 1 to 12, as spokenDate checks first; February gives 28 in
    // 2026 and 29 in 2028, since 2028 is divisible by 4 and not by 100.
    return month == 2 && leapYear(year) ? 29 : days[month - 1];
}

const char* const monthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};

}  // namespace

std::string latin1ToUtf8(const char* text, int max) {
    // Only the measured bytes are copied into the string, so the conversion never reads past the
    // field even when it lacks a NUL.
    return latin1ToUtf8(std::string(text, size_t(fieldLength(text, max))));
}

// A date fails the test when its day exceeds daysIn: 31/2/2026 fails because daysIn(2, 2026) is
// 28, so it is spoken as its digits.
std::string spokenDate(myDate d) {
    char text[64];
    if (d.year >= 1 && d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= daysIn(d.month, d.year))
        std::snprintf(text, sizeof text, "%d %s %d", int(d.day), monthNames[d.month - 1], int(d.year));
    else
        std::snprintf(text, sizeof text, "%d/%d/%d", int(d.day), int(d.month), int(d.year));
    return text;
}

std::string spokenEntry(const entry& e) {
    std::string out = spokenDate(e.date);
    const std::string name = latin1ToUtf8(e.name, mx);
    if (!name.empty()) out += ", " + name;
    return out;
}

std::string spokenInFull(const entry& e) {
    const std::string desc = latin1ToUtf8(e.desc, mx2);
    // Without a description the sentence still ends in words, "no description", so silence never
    // follows the period.
    return spokenEntry(e) + ". " + (desc.empty() ? std::string("no description") : desc);
}

std::string spokenPosition(int n, int count) {
    char text[48];
    std::snprintf(text, sizeof text, "entry %d of %d", n, count);
    return text;
}

std::string spokenCount(int count) {
    // Zero and negative counts both say "no entries", never "0 entries".
    if (count <= 0) return cue::noEntries;
    char text[32];
    std::snprintf(text, sizeof text, count == 1 ? "%d entry" : "%d entries", count);
    return text;
}

const char* buttonWord(int button) {
    switch (button) {
    case buttonAdd: return "Add";
    case buttonRemove: return "Remove";
    case buttonView: return "View";
    default: return "";
    }
}

const char* fieldWord(int part) {
    static const char* const words[5] = {"Day", "Month", "Year", "Name", "Description"};
    return part >= 0 && part < 5 ? words[part] : "";
}

// This is ceiling division with at least one page: 0 entries give 1, and diaryPageRows + 1 entries
// give 2.
int pageCount(int count) { return count <= diaryPageRows ? 1 : (count + diaryPageRows - 1) / diaryPageRows; }

int entryNumber(const organiser& o, const entry& e) {
    // The scan runs from 1 up to retENum and returns the first n where sameEntry holds, so
    // duplicate entries all report the earliest position.
    for (int n = 1; n <= o.retENum(); ++n)
        if (sameEntry(o.getEntry(n), e)) return n;
    return 0;
}
