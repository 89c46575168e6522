// close_flood.cpp: another writer busy in the diary's folder, for the idle
// measurement. Opens FILE for writing and closes it again RATE times a
// second (each close is an inotify IN_CLOSE_WRITE on the folder, as a log
// file or a build next to the diary gives), for SECONDS seconds or until
// SIGTERM, then prints the rate it reached on standard output.
//
// Usage: close_flood FILE [RATE [SECONDS]]   (defaults 30000, 0 = until ended)
//
// The closes come in a batch every millisecond, paced on the monotonic clock
// against the start, so a late tick is made up for and the rate holds on
// average whatever the scheduler does.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

volatile std::sig_atomic_t stop;
void onTerm(int sig) {
    (void)sig;
    stop = 1;
}

double secondsSince(const struct timespec* t0) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec - t0->tv_sec) + double(t.tv_nsec - t0->tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s FILE [RATE [SECONDS]]\n", argv[0]);
        return 2;
    }
    const long rate = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 30000;
    const double seconds = argc > 3 ? std::strtod(argv[3], nullptr) : 0;
    if (rate <= 0 || seconds < 0) {
        std::fprintf(stderr, "close_flood: RATE must be above 0 and SECONDS not below 0\n");
        return 2;
    }
    struct sigaction sa = {};
    sa.sa_handler = onTerm;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    struct timespec t0, tick;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    tick = t0;
    long long done = 0;
    while (!stop && (seconds == 0 || secondsSince(&t0) < seconds)) {
        // Closes owed by now, a millisecond's worth at a time.
        const long long owed = (long long)(secondsSince(&t0) * double(rate)) + rate / 1000 + 1;
        for (; done < owed && !stop; ++done) {
            const int fd = open(argv[1], O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0) {
                std::fprintf(stderr, "close_flood: cannot open %s: %s\n", argv[1], std::strerror(errno));
                return 1;
            }
            close(fd);
        }
        tick.tv_nsec += 1000000L;
        if (tick.tv_nsec >= 1000000000L) {
            tick.tv_nsec -= 1000000000L;
            tick.tv_sec += 1;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &tick, nullptr) == EINTR && !stop) {
        }
    }
    const double took = secondsSince(&t0);
    std::printf("close_flood: %lld closes in %.2f s, %.0f a second\n", done, took, took > 0 ? double(done) / took : 0.0);
    return 0;
}
