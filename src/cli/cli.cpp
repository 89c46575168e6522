// cli.cpp: what the commands share.
#include "cli.h"

#include <cstdarg>
#include <cstdio>

std::string diaryFolder;

void complain(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "quorb-diary: %s\n", text);
}
