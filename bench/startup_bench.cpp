// startup_bench: time from process start to the first flipped frame, and
// peak resident memory, of the organiser against a minimal SDL program.
//
//   startup_bench RUNS SHIM DATA-DIR PROGRAM MINIMAL
//
// Both programs run RUNS times, taking turns, in one scratch directory that
// holds the asset tree (as a link) and a full 99-entry diary, under SDL's
// dummy drivers, with their output sent to /dev/null. SHIM (first_flip) is
// preloaded into both: at the first SDL_Flip it reports the time since this
// launcher was about to fork and the process's peak resident set, then ends
// the process. Neither program is changed or told it is being measured.
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

long long nowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

struct Sample {
    double ms;     // wall time from fork to the first flip
    double cpuMs;  // CPU time of all its threads by then
    long kb;       // peak resident set
};

// One start of `program` in `dir`; false with a message when it did not
// reach its first frame.
bool runOnce(const std::string& program, const std::string& dir, const std::string& shim, Sample* out) {
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("startup_bench: pipe");
        return false;
    }
    const long long t0 = nowNs();
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("startup_bench: fork");
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        if (null < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        char t0Text[32], fdText[16];
        std::snprintf(t0Text, sizeof t0Text, "%lld", t0);
        std::snprintf(fdText, sizeof fdText, "%d", fds[1]);
        setenv("QUORB_T0_NS", t0Text, 1);
        setenv("QUORB_REPORT_FD", fdText, 1);
        setenv("LD_PRELOAD", shim.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        execve(program.c_str(), argv, environ);
        _exit(127);
    }
    close(fds[1]);
    char line[128] = {};
    size_t got = 0;
    ssize_t n;
    while (got < sizeof line - 1 && (n = read(fds[0], line + got, sizeof line - 1 - got)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        got += size_t(n);
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    long long ns = 0, cpuUs = 0;
    long kb = 0;
    if (std::sscanf(line, "%lld %lld %ld", &ns, &cpuUs, &kb) != 3 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "startup_bench: %s did not reach its first frame (status %d)\n", program.c_str(),
                     WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return false;
    }
    out->ms = double(ns) / 1e6;
    out->cpuMs = double(cpuUs) / 1e3;
    out->kb = kb;
    return true;
}

template <typename T>
T median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// A full diary: 99 entries of 19-character names and 99-character descriptions.
bool writeDiary(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "99\n");
    for (int i = 1; i <= 99; ++i) {
        std::fprintf(f, "%d %d %d\n", 10 + i % 18, 10 + i % 3, 2000 + i);
        for (int k = 0; k < 19; ++k) std::fputc(k % 6 == 5 ? ' ' : 'a' + (i + k * 7) % 26, f);
        std::fputc('\n', f);
        for (int k = 0; k < 99; ++k) std::fputc(k % 6 == 5 ? ' ' : 'a' + (i * 3 + k * 5) % 26, f);
        std::fputc('\n', f);
    }
    return std::fclose(f) == 0;
}

std::string absolute(const char* path) {
    char buf[PATH_MAX];
    return realpath(path, buf) ? buf : "";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 || std::atoi(argv[1]) < 1) {
        std::fprintf(stderr, "usage: startup_bench RUNS SHIM DATA-DIR PROGRAM MINIMAL\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const std::string shim = absolute(argv[2]), data = absolute(argv[3]);
    const std::string programs[2] = {absolute(argv[4]), absolute(argv[5])};
    if (shim.empty() || data.empty() || programs[0].empty() || programs[1].empty()) {
        std::fprintf(stderr, "startup_bench: a file given does not exist\n");
        return 2;
    }

    char dirTemplate[PATH_MAX];
    const char* tmp = std::getenv("TMPDIR");
    std::snprintf(dirTemplate, sizeof dirTemplate, "%s/quorb-startup-XXXXXX", tmp && *tmp ? tmp : "/tmp");
    if (!mkdtemp(dirTemplate)) {
        std::perror("startup_bench: scratch directory");
        return 1;
    }
    const std::string dir = dirTemplate;
    if (symlink(data.c_str(), (dir + "/data").c_str()) != 0 || !writeDiary(dir + "/data.txt")) {
        std::perror("startup_bench: scratch directory");
        return 1;
    }

    // One start of each first, unmeasured, so both find their files cached.
    std::vector<Sample> samples[2];
    bool ok = true;
    for (int i = -1; i < runs && ok; ++i)
        for (int p = 0; p < 2 && ok; ++p) {
            Sample s;
            ok = runOnce(programs[p], dir, shim, &s);
            if (ok && i >= 0) samples[p].push_back(s);
        }
    for (const char* f : {"data", "data.txt", "data.txt.tmp", "data.txt.bak"}) unlink((dir + "/" + f).c_str());
    rmdir(dir.c_str());
    if (!ok) return 1;

    const char* names[2] = {"organiser", "minimal SDL program"};
    double ms[2], cpu[2], fastest[2];
    long kb[2];
    std::printf("Start-up to the first flipped frame, %d runs each (dummy drivers, 99-entry diary):\n", runs);
    std::printf("  %-20s %10s %8s %8s %12s %12s\n", "", "median ms", "min ms", "max ms", "CPU ms", "peak RSS kB");
    for (int p = 0; p < 2; ++p) {
        std::vector<double> t, c;
        std::vector<long> m;
        for (const Sample& s : samples[p]) {
            t.push_back(s.ms);
            c.push_back(s.cpuMs);
            m.push_back(s.kb);
        }
        ms[p] = median(t);
        cpu[p] = median(c);
        kb[p] = median(m);
        fastest[p] = *std::min_element(t.begin(), t.end());
        std::printf("  %-20s %10.2f %8.2f %8.2f %12.2f %12ld\n", names[p], ms[p], fastest[p],
                    *std::max_element(t.begin(), t.end()), cpu[p], kb[p]);
    }
    const double timeRatio = ms[0] / ms[1], memRatio = double(kb[0]) / double(kb[1]);
    std::printf("  time   %.2f x the minimal program (target at most 1.3 x: %s)\n", timeRatio,
                timeRatio <= 1.3 ? "met" : "MISSED");
    // Other programs on the machine stretch the wall times at random; these
    // two move less with them.
    std::printf("         fastest runs %.2f x, CPU time %.2f x\n", fastest[0] / fastest[1], cpu[0] / cpu[1]);
    std::printf("  memory %.2f x the minimal program (target at most 1.3 x: %s)\n", memRatio,
                memRatio <= 1.3 ? "met" : "MISSED");
    return 0;
}
