// cli.cpp: what the commands share.
#include "cli.h"

#include <cstdarg>
#include <cstdio>

std::string diaryFolder;

std::string harmless(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = text[i];
        // A C1 control is two bytes in UTF-8 (C2 80 to C2 9F).
        const bool c1 = c == 0xC2 && i + 1 < text.size() && (unsigned char)text[i + 1] >= 0x80 &&
                        (unsigned char)text[i + 1] <= 0x9F;
        if ((c < 0x20 && c != '\t') || c == 0x7F || c1) {
            out += '?';
            i += c1 ? 1 : 0;
        } else {
            out += char(c);
        }
    }
    return out;
}

void complain(const char* format, ...) {
    // Sized to the text, so that no reason at the end of a long name is cut.
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? size_t(length) + 1 : 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, again);
    va_end(again);
    text.resize(text.size() - 1);
    std::fprintf(stderr, "quorb-diary: %s\n", harmless(text).c_str());
}
