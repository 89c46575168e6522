// flip_probe: a preloaded library that watches a program's frames.
//
// Loaded with LD_PRELOAD into a program that draws with SDL 1.2, it takes
// the place of SDL_Flip, flips for real, and, as its variables ask:
//   QUORB_REPORT_FD, QUORB_T0_NS  at the first flip, writes one line
//       <nanoseconds since QUORB_T0_NS> <CPU microseconds> <peak resident kB>
//     to that file descriptor;
//   QUORB_STOP_AT_FIRST_FLIP=1    then ends the process at once, without its
//     exit handlers (the start-up bench);
//   QUORB_FLIP_COUNTER            counts every flip in the first 8 bytes of
//     that file, shared with whoever reads it (frames per second).
// The program measured is not changed in any other way.
#include <SDL.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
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

// The shared counter, mapped at the first flip; null without one.
uint64_t* mapCounter() {
    const char* path = std::getenv("QUORB_FLIP_COUNTER");
    if (!path || !*path) return nullptr;
    int fd = open(path, O_RDWR);
    if (fd < 0) return nullptr;
    void* p = mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return p == MAP_FAILED ? nullptr : static_cast<uint64_t*>(p);
}

void reportFirstFlip() {
    const char* t0 = std::getenv("QUORB_T0_NS");
    const char* fdText = std::getenv("QUORB_REPORT_FD");
    if (!fdText) return;
    const long long elapsed = nowNs() - std::atoll(t0 ? t0 : "0");
    char out[64];
    int n = std::snprintf(out, sizeof out, "%lld %lld %ld\n", elapsed, cpuUs(), peakResidentKb());
    if (n > 0 && write(std::atoi(fdText), out, size_t(n)) < 0) _exit(3);
}

}  // namespace

extern "C" int SDL_Flip(SDL_Surface* screen) {
    using FlipFn = int (*)(SDL_Surface*);
    static FlipFn realFlip = reinterpret_cast<FlipFn>(dlsym(RTLD_NEXT, "SDL_Flip"));
    static bool first = true;
    static uint64_t* counter = mapCounter();
    int result = realFlip ? realFlip(screen) : -1;
    if (counter) __atomic_add_fetch(counter, 1, __ATOMIC_RELAXED);
    if (first) {
        first = false;
        reportFirstFlip();
        const char* stop = std::getenv("QUORB_STOP_AT_FIRST_FLIP");
        if (!realFlip || (stop && std::strcmp(stop, "1") == 0)) _exit(realFlip ? 0 : 2);
    }
    return result;
}
