// text.cpp: UTF-8 and Latin-1, and dates as the command line writes them.
#include "text.h"

#include <cstdio>
#include <cstring>

bool utf8ToLatin1(const std::string& utf8, std::string* out, std::string* problem) {
    out->clear();
    char shown[64];
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = utf8[i];
        unsigned long code = 0;
        size_t len = 0;
        if (c < 0x80) {
            code = c, len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            code = c & 0x1F, len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            code = c & 0x0F, len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            code = c & 0x07, len = 4;
        } else {
            *problem = "is not valid UTF-8";
            return false;
        }
        if (i + len > utf8.size()) {
            *problem = "is not valid UTF-8";
            return false;
        }
        for (size_t k = 1; k < len; ++k) {
            const unsigned char more = utf8[i + k];
            if ((more & 0xC0) != 0x80) {
                *problem = "is not valid UTF-8";
                return false;
            }
            code = (code << 6) | (more & 0x3F);
        }
        // Overlong forms and surrogates are no valid UTF-8 either.
        static const unsigned long least[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[len] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            *problem = "is not valid UTF-8";
            return false;
        }
        if (code > 0xFF) {
            std::snprintf(shown, sizeof shown, "holds %.*s (U+%04lX), which is not in Latin-1", int(len),
                          utf8.c_str() + i, code);
            *problem = shown;
            return false;
        }
        if (code < 0x20 || (code >= 0x7F && code < 0xA0)) {
            const char* name = code == '\n' || code == '\r' ? "a line break" : code == '\t' ? "a tab" : nullptr;
            if (name)
                std::snprintf(shown, sizeof shown, "holds %s", name);
            else
                std::snprintf(shown, sizeof shown, "holds a control character (U+%04lX)", code);
            *problem = shown;
            return false;
        }
        *out += char(code);
        i += len;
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

bool parseDate(const std::string& text, myDate* d) {
    size_t at = 0;
    myDate r{};
    // Two digits for the day and month, four for the year, as the window
    // types them; a leading zero counts.
    if (!digits(text, &at, 2, &r.day) || at >= text.size() || text[at++] != '/') return false;
    if (!digits(text, &at, 2, &r.month) || at >= text.size() || text[at++] != '/') return false;
    if (!digits(text, &at, 4, &r.year) || at != text.size()) return false;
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
    std::snprintf(text, sizeof text, "%d/%d/%d", int(d.day), int(d.month), int(d.year));
    return text;
}

std::string fieldText(const char* field, int size) { return latin1ToUtf8(std::string(field, strnlen(field, size_t(size)))); }
