// latin1_text.cpp: UTF-8 to the diary's Latin-1 through iconv.
#include "latin1_text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "diary.h"  // fieldMayHold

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

bool decodeUtf8(const std::string& utf8, bool forSearch, std::string* out, std::string* problem);

}  // namespace

bool utf8ToLatin1(const std::string& utf8, std::string* out, std::string* problem) {
    return decodeUtf8(utf8, false, out, problem);
}

bool searchTextToLatin1(const std::string& utf8, std::string* out, std::string* problem) {
    return decodeUtf8(utf8, true, out, problem);
}

namespace {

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

}  // namespace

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

