// fuzz_support.cpp: scratch directory, files and SDL for the fuzz targets.
#include "fuzz_support.h"

#include <SDL.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <vector>

void fuzzFail(const char* format, ...) {
    // Flushes stdout so its buffered output comes out before the message on stderr, since abort
    // need not flush streams.
    std::fflush(stdout);
    std::fputs("fuzz finding: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::abort();
}

// Stays empty until fuzzScratchDir makes the directory, so removeScratch does nothing when none
// was made.
static std::string scratch;

static void removeScratch() {
    std::error_code ec;
    if (!scratch.empty()) std::filesystem::remove_all(scratch, ec);
}

const std::string& fuzzScratchDir() {
    // Later calls return the same directory, so one run shares it and atexit is registered once.
    if (!scratch.empty()) return scratch;
    const char* tmp = std::getenv("TMPDIR");
    // Prefers /dev/shm when writable, else TMPDIR when set and non-empty, else /tmp.
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (tmp && *tmp ? tmp : "/tmp");
    std::string pattern = base + "/quorb-fuzz-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable NUL-terminated buffer.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) fuzzFail("mkdtemp %s: %s", pattern.c_str(), std::strerror(errno));
    scratch = buf.data();
    std::atexit(removeScratch);
    return scratch;
}

void fuzzWriteFile(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) fuzzFail("cannot write %s: %s", path.c_str(), std::strerror(errno));
    // A zero size skips fwrite, leaving the empty file that opening with "wb" made.
    if (size > 0 && std::fwrite(data, 1, size, f) != size) fuzzFail("cannot write %s", path.c_str());
    std::fclose(f);
}

std::string fuzzReadFile(const std::string& path, bool* exists) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    // Tells only whether the file opened; a later read error just ends the loop with what was
    // read.
    if (exists) *exists = f != nullptr;
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

void fuzzSilenceStdout() {
    std::fflush(stdout);
    if (!std::freopen("/dev/null", "w", stdout)) fuzzFail("cannot send stdout to /dev/null");
}

void fuzzStartVideo() {
    static bool started = false;
    if (started) return;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) fuzzFail("SDL_Init: %s", SDL_GetError());
    if (!SDL_SetVideoMode(390, 370, 16, SDL_SWSURFACE)) fuzzFail("SDL_SetVideoMode: %s", SDL_GetError());
    started = true;
}

namespace {
const int guardPx = 8;
const unsigned char guardByte = 0xA5;
// Each row is width pixels of 4 bytes plus 8 guard pixels: for width 40, 192 bytes, the last 32 of
// them guards.
const int pitch = (GuardedTarget::width + guardPx) * 4;
}  // namespace

// One extra row of pitch bytes after the last pixel row holds the trailing guards; every byte
// starts as the guard byte.
GuardedTarget::GuardedTarget() : mem_(size_t(pitch) * (height + 1), guardByte) {
    // The surface only points into mem_, which must not be resized while it lives.
    surface_ = SDL_CreateRGBSurfaceFrom(mem_.data(), width, height, 32, pitch, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    if (!surface_) fuzzFail("SDL_CreateRGBSurfaceFrom: %s", SDL_GetError());
}

GuardedTarget::~GuardedTarget() { SDL_FreeSurface(surface_); }

bool GuardedTarget::guardsIntact() const {
    for (int y = 0; y <= height; ++y)
        for (int x = y < height ? width * 4 : 0; x < pitch; ++x)
            if (mem_[size_t(y) * pitch + size_t(x)] != guardByte) return false;
    return true;
}
