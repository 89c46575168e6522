// text.cpp: UTF-8 and Latin-1, and dates as the command line writes them.
#include "text.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// UTF-32 in this machine's byte order, so that a code point is read as one
// uint32_t without swapping.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
const char* const utf32Host = "UTF-32LE";
#else
const char* const utf32Host = "UTF-32BE";
#endif

// The length in UTF-8 of a code point iconv has already checked: the
// shortest form, being the only valid one.
size_t utf8Length(uint32_t code) { return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4; }

}  // namespace

namespace {

// What a search may meet that Latin-1 lacks but the fold makes one with a
// Latin-1 letter: Ÿ, the capital sharp s, the Greek mu typed for the micro
// sign. 0 for anything else.
unsigned char searchLetter(uint32_t code) {
    switch (code) {
    case 0x178: return 0xFF;   // Ÿ: ÿ
    case 0x1E9E: return 0xDF;  // ẞ: ß
    case 0x3BC: return 0xB5;   // μ: µ
    default: return 0;
    }
}

// A combining accent, as a Mac types é (e, then U+0301): the fold drops
// accents anyway.
bool combiningMark(uint32_t code) { return code >= 0x300 && code <= 0x36F; }

}  // namespace

bool utf8ToLatin1(const std::string& utf8, std::string* out, std::string* problem) {
    return decodeUtf8(utf8, false, out, problem);
}

bool searchTextToLatin1(const std::string& utf8, std::string* out, std::string* problem) {
    return decodeUtf8(utf8, true, out, problem);
}

bool decodeUtf8(const std::string& utf8, bool forSearch, std::string* out, std::string* problem) {
    out->clear();
    // glibc's decoder refuses what is no UTF-8: stray continuation bytes,
    // overlong forms, surrogates, code points past U+10FFFF, and (EINVAL) a
    // sequence cut at the end. It stops there, having converted what came
    // before, so the first problem in the text is still the one named.
    iconv_t cd = iconv_open(utf32Host, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        *problem = std::string("cannot be read as UTF-8: ") + std::strerror(errno);
        return false;
    }
    std::vector<char> in(utf8.begin(), utf8.end());
    std::vector<uint32_t> codes(utf8.size() + 1);  // at most one code point per byte
    char* inAt = in.data();
    size_t inLeft = in.size();
    char* outAt = reinterpret_cast<char*>(codes.data());
    size_t outLeft = codes.size() * sizeof(uint32_t);
    const bool whole = iconv(cd, &inAt, &inLeft, &outAt, &outLeft) != size_t(-1);
    iconv_close(cd);
    const size_t decoded = (codes.size() * sizeof(uint32_t) - outLeft) / sizeof(uint32_t);

    char shown[64];
    size_t at = 0;  // where codes[i] starts in utf8
    for (size_t i = 0; i < decoded; ++i) {
        const uint32_t code = codes[i];
        const size_t len = utf8Length(code);
        if (forSearch && (combiningMark(code) || searchLetter(code))) {
            if (searchLetter(code)) *out += char(searchLetter(code));
            at += len;
            continue;
        }
        if (code > 0xFF) {
            std::snprintf(shown, sizeof shown, "holds %.*s (U+%04lX), which is not in Latin-1", int(len),
                          utf8.c_str() + at, static_cast<unsigned long>(code));
            *problem = shown;
            return false;
        }
        if (code < 0x20 || (code >= 0x7F && code < 0xA0)) {
            const char* name = code == '\n' || code == '\r' ? "a line break" : code == '\t' ? "a tab" : nullptr;
            if (name)
                std::snprintf(shown, sizeof shown, "holds %s", name);
            else
                std::snprintf(shown, sizeof shown, "holds a control character (U+%04lX)", static_cast<unsigned long>(code));
            *problem = shown;
            return false;
        }
        *out += char(code);
        at += len;
    }
    if (!whole) {
        *problem = "is not valid UTF-8";
        return false;
    }
    return true;
}

bool takeText(const std::string& utf8, const char* what, char* field, int size, std::string* problem) {
    std::string latin1, why;
    if (!utf8ToLatin1(utf8, &latin1, &why)) {
        *problem = std::string("the ") + what + " " + why;
        return false;
    }
    for (unsigned char c : latin1) {
        if (!fieldMayHold(c)) {
            *problem = std::string("the ") + what + " holds a character the diary cannot keep in a field";
            return false;
        }
    }
    if (int(latin1.size()) > size - 1) {
        *problem = std::string("the ") + what + " has " + std::to_string(latin1.size()) +
                   " characters; the diary holds at most " + std::to_string(size - 1);
        return false;
    }
    std::memset(field, 0, size_t(size));
    std::memcpy(field, latin1.data(), latin1.size());
    return true;
}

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

bool realDate(const myDate& d) {
    if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1) return false;
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    return d.day <= days[d.month - 1] + (d.month == 2 && leap ? 1 : 0);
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
