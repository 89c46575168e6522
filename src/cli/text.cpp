// text.cpp: UTF-8 and Latin-1, and dates as the command line writes them.
#include "text.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

// Up to `most` decimal digits, at least one; *at moves past them.
static bool digits(const std::string& text, size_t* at, size_t most, int32_t* out) {
    size_t n = 0;
    int32_t v = 0;
    while (*at + n < text.size() && text[*at + n] >= '0' && text[*at + n] <= '9' && n < most) {
        v = v * 10 + (text[*at + n] - '0');
        ++n;
    }
    if (n == 0) return false;
    *at += n;
    *out = v;
    return true;
}

// The decimal digits at *at, as many as there are (none: 0); *at moves past
// them. Only up to `most` are taken into *out, so a long run cannot overflow.
static size_t digitRun(const std::string& text, size_t* at, size_t most, int32_t* out) {
    size_t n = 0;
    int32_t v = 0;
    for (; *at < text.size() && text[*at] >= '0' && text[*at] <= '9'; ++*at, ++n)
        if (n < most) v = v * 10 + (text[*at] - '0');
    *out = v;
    return n;
}

bool parseDate(const std::string& text, myDate* d, std::string* hint) {
    hint->clear();
    size_t at = 0;
    myDate r{};
    // Day and month as the window types them, a leading zero counting; the
    // year always in four digits, so that "26" is never taken for 2026 or
    // for the year 26 by guess.
    const size_t dayDigits = digitRun(text, &at, 2, &r.day);
    if (dayDigits < 1 || dayDigits > 2 || at >= text.size() || text[at++] != '/') return false;
    const size_t monthDigits = digitRun(text, &at, 2, &r.month);
    if (monthDigits < 1 || monthDigits > 2 || at >= text.size() || text[at++] != '/') return false;
    const size_t yearDigits = digitRun(text, &at, 4, &r.year);
    if (at != text.size() || yearDigits < 1) return false;
    if (yearDigits != 4) {
        if (yearDigits < 4) {
            char said[96];
            // Years begin at 1: "0000" is no year to suggest.
            if (r.year == 0)
                std::snprintf(said, sizeof said, "write the year with four digits: 2026");
            else
                std::snprintf(said, sizeof said, "write the year with four digits: 2026, or %04d for the year %d",
                              int(r.year), int(r.year));
            *hint = said;
        }
        return false;
    }
    *d = r;
    return true;
}

bool parseIsoDay(const std::string& text, myDate* d) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    size_t at = 0;
    myDate r{};
    if (!digits(text, &at, 4, &r.year) || at != 4) return false;
    at = 5;
    if (!digits(text, &at, 2, &r.month) || at != 7) return false;
    at = 8;
    if (!digits(text, &at, 2, &r.day) || at != 10) return false;
    if (!realDate(r)) return false;
    *d = r;
    return true;
}

std::string dateText(const myDate& d) {
    char text[40];
    if (d.year >= 0 && d.year <= 9999)
        std::snprintf(text, sizeof text, "%d/%d/%04d", int(d.day), int(d.month), int(d.year));
    else
        std::snprintf(text, sizeof text, "%d/%d/%d", int(d.day), int(d.month), int(d.year));
    return text;
}

std::string fieldText(const char* field, int size) { return latin1ToUtf8(std::string(field, strnlen(field, size_t(size)))); }

namespace {

// One byte's fold: up to two letters.
struct foldedByte {
    char text[3];
};

// The fold of every Latin-1 byte, made once at compile time from our own
// rows, so no locale (a Turkish one lowers I to a dotless i) can change it.
constexpr std::array<foldedByte, 256> makeFoldTable() {
    std::array<foldedByte, 256> table{};
    for (int c = 0; c < 256; ++c) table[c].text[0] = char(c);
    for (int c = 'A'; c <= 'Z'; ++c) table[c].text[0] = char(c - 'A' + 'a');
    struct row {
        unsigned char first, last;
        const char* as;
    };
    const row rows[] = {
        {0xC0, 0xC5, "a"}, {0xC6, 0xC6, "ae"}, {0xC7, 0xC7, "c"}, {0xC8, 0xCB, "e"}, {0xCC, 0xCF, "i"},
        {0xD0, 0xD0, "d"}, {0xD1, 0xD1, "n"},  {0xD2, 0xD6, "o"}, {0xD8, 0xD8, "o"}, {0xD9, 0xDC, "u"},
        {0xDD, 0xDD, "y"}, {0xDE, 0xDE, "th"}, {0xDF, 0xDF, "ss"},  // 0xD7 is the multiplication sign
        {0xE0, 0xE5, "a"}, {0xE6, 0xE6, "ae"}, {0xE7, 0xE7, "c"}, {0xE8, 0xEB, "e"}, {0xEC, 0xEF, "i"},
        {0xF0, 0xF0, "d"}, {0xF1, 0xF1, "n"},  {0xF2, 0xF6, "o"}, {0xF8, 0xF8, "o"}, {0xF9, 0xFC, "u"},
        {0xFD, 0xFD, "y"}, {0xFE, 0xFE, "th"}, {0xFF, 0xFF, "y"},  // 0xF7 is the division sign
    };
    for (const row& r : rows)
        for (int c = r.first; c <= r.last; ++c) {
            table[c].text[0] = r.as[0];
            table[c].text[1] = r.as[1];
        }
    return table;
}

constexpr std::array<foldedByte, 256> foldTable = makeFoldTable();
static_assert(foldTable['I'].text[0] == 'i' && foldTable['I'].text[1] == '\0', "I folds to i in every locale");
static_assert(foldTable[0xDF].text[0] == 's' && foldTable[0xDF].text[1] == 's', "sharp s folds to ss");

}  // namespace

std::string foldForSearch(const std::string& latin1) {
    std::string out;
    out.reserve(latin1.size());
    for (unsigned char c : latin1) {
        const foldedByte& f = foldTable[c];
        // The NUL byte folds to itself: its text is one NUL, not an empty one.
        if (c == 0)
            out += '\0';
        else
            out += f.text;
    }
    return out;
}

bool holdsText(const std::string& latin1Field, const std::string& foldedNeedle) {
    return foldedNeedle.empty() || foldForSearch(latin1Field).find(foldedNeedle) != std::string::npos;
}
