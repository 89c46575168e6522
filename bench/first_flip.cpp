// first_flip: a preloaded library that stops a program at its first frame.
//
// Loaded with LD_PRELOAD into a program that draws with SDL 1.2, it takes
// the place of SDL_Flip. The first call flips for real, then writes one line
//   <nanoseconds since QUORB_T0_NS> <CPU microseconds> <peak resident kB>
// to the file descriptor named by QUORB_REPORT_FD and ends the process at
// once, without its exit handlers. The launcher (startup_bench) sets both
// variables; the program measured is not changed in any way.
#include <SDL.h>

#include <dlfcn.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long long nowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

// The high-water mark of this process image's resident set. getrusage's
// ru_maxrss would also count the launcher's pages from before the exec.
long peakResidentKb() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::strtol(line + 6, nullptr, 10);
    std::fclose(f);
    return kb;
}

// User and system time of all the process's threads so far.
long long cpuUs() {
    rusage u;
    if (getrusage(RUSAGE_SELF, &u) != 0) return -1;
    return (long long)(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000LL + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

}  // namespace

extern "C" int SDL_Flip(SDL_Surface* screen) {
    using FlipFn = int (*)(SDL_Surface*);
    FlipFn realFlip = reinterpret_cast<FlipFn>(dlsym(RTLD_NEXT, "SDL_Flip"));
    int result = realFlip ? realFlip(screen) : -1;

    const long long elapsed = nowNs() - std::atoll(std::getenv("QUORB_T0_NS") ? std::getenv("QUORB_T0_NS") : "0");
    const long long cpu = cpuUs();
    const long kb = peakResidentKb();
    const char* fdText = std::getenv("QUORB_REPORT_FD");
    if (fdText) {
        char out[64];
        int n = std::snprintf(out, sizeof out, "%lld %lld %ld\n", elapsed, cpu, kb);
        if (n > 0 && write(std::atoi(fdText), out, size_t(n)) < 0) _exit(3);
    }
    _exit(realFlip ? 0 : 2);
    return result;
}
