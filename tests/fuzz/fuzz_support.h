// fuzz_support.h: what the fuzz targets share.
//
// Each target (diary_fuzz.cpp, info_fuzz.cpp, font_fuzz.cpp) defines
// LLVMFuzzerInitialize and LLVMFuzzerTestOneInput. Built with clang's
// -fsanitize=fuzzer they are libFuzzer executables; built with replay_main.cpp
// they replay a corpus of saved inputs, so that any compiler runs them.
//
// A target that finds a broken promise calls fuzzFail, which aborts: both
// libFuzzer and the replay driver then report the input as a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SDL_Surface;

#if defined(__GNUC__) || defined(__clang__)
#define FUZZ_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define FUZZ_PRINTF_FORMAT(fmt, args)
#endif

// Prints "fuzz finding: <message>" on standard error and aborts.
[[noreturn]] void fuzzFail(const char* format, ...) FUZZ_PRINTF_FORMAT(1, 2);
#define FUZZ_CHECK(cond, ...) \
    do {                      \
        if (!(cond)) fuzzFail(__VA_ARGS__); \
    } while (0)

// A private scratch directory for the whole run (in /dev/shm when it can be
// had, so that the diary's fsync costs nothing), removed at exit.
const std::string& fuzzScratchDir();
// Writes exactly `size` bytes to `path`; aborts when it cannot.
void fuzzWriteFile(const std::string& path, const void* data, size_t size);
// The whole file, or "" when it does not exist; `exists` tells which.
std::string fuzzReadFile(const std::string& path, bool* exists = nullptr);
// The loaders' diagnostic lines would swamp the fuzzer's own output.
void fuzzSilenceStdout();
// SDL video on the dummy driver in the program's 16-bit mode, once.
void fuzzStartVideo();

// A small 32-bit surface over memory with guard bytes after every row and
// after the last one: drawing outside its pixels changes a guard.
class GuardedTarget {
public:
    static const int width = 40, height = 24;  // pixels

    GuardedTarget();
    ~GuardedTarget();
    SDL_Surface* surface() const { return surface_; }
    bool guardsIntact() const;

    GuardedTarget(const GuardedTarget&) = delete;
    GuardedTarget& operator=(const GuardedTarget&) = delete;

private:
    std::vector<unsigned char> mem_;
    SDL_Surface* surface_;
};
