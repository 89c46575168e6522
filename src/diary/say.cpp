// say.cpp: standard output with a note of whether the last line is open.
#include "say.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// True while the last text written to standard output did not end its line; texts sent to a sink
// leave it as it was.
std::atomic<bool> lineOpen{false};
std::atomic<void (*)(bool, const char*)> sinkTo{nullptr};

// The 1024-byte buffer cuts longer text to its first 1023 characters, so strlen, not n, gives what
// is written. Empty text prints nothing and leaves lineOpen unchanged.
void sayV(bool ownLine, const char* format, va_list args) {
    char text[1024];
    int n = std::vsnprintf(text, sizeof text, format, args);
    if (n < 0) return;
    size_t len = std::strlen(text);
    if (len == 0) return;
    if (auto sink = sinkTo.load()) {
        sink(ownLine, text);
        return;
    }
    // After "lol" (line open), sayOnNewLine("saved\n") writes "\nsaved\n".
    if (ownLine && lineOpen.load()) std::fputc('\n', stdout);
    std::fputs(text, stdout);
    lineOpen.store(text[len - 1] != '\n');
}

}  // namespace

void sayContinuing(const char* format, ...) {
    va_list args;
    va_start(args, format);
    sayV(false, format, args);
    va_end(args);
}

void sayOnNewLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    sayV(true, format, args);
    va_end(args);
}

bool sayLineOpen() { return lineOpen.load(); }

void sayThrough(void (*sink)(bool own, const char* text)) { sinkTo.store(sink); }
