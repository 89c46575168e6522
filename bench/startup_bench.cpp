// startup_bench: time from process start to the first flipped frame, peak
// resident memory and window maps, of the organiser against a minimal SDL
// program, on one or more presentation paths.
//
//   startup_bench [--tsv FILE] RUNS SHIM DATA-DIR PROGRAM MINIMAL [PATH...]
//
// PATH is how frames reach the screen (dummy when none is given):
//   dummy          SDL's dummy video driver: nothing is shown
//   software       the X display in DISPLAY, each program's own defaults:
//                  SDL 2's software renderer with the refresh sync
//   software-free  the same with SDL12COMPAT_SYNC_TO_VBLANK=0
//   opengl         the same with SDL_RENDER_DRIVER=opengl: the OpenGL path
// Both programs run RUNS times, taking turns with each other and across the
// paths, in one scratch directory that holds the asset tree (as a link) and
// a full 99-entry diary, with SDL's dummy audio driver and their output sent
// to /dev/null. SHIM (flip_probe) is preloaded into both: at the first
// SDL_Flip it reports the time since this launcher was about to fork and the
// process's peak resident set, then ends the process. On X the launcher
// counts the windows mapped on the root window meanwhile. Neither program is
// changed or told it is being measured. --tsv also writes the medians, one
// line per path and program, for scripts.
#include <X11/Xlib.h>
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

struct Path {
    const char* name;
    const char* about;
    bool onX;
    const char* renderDriver;  // null: the program's default
    const char* vsync;         // null: the program's default
};

const Path paths[] = {
    {"dummy", "SDL's dummy video driver, nothing shown", false, nullptr, nullptr},
    {"software", "X, the programs' defaults: software renderer, refresh sync", true, nullptr, nullptr},
    {"software-free", "X, software renderer, SDL12COMPAT_SYNC_TO_VBLANK=0", true, nullptr, "0"},
    {"opengl", "X, SDL_RENDER_DRIVER=opengl: the OpenGL path", true, "opengl", nullptr},
};

struct Sample {
    double ms;     // wall time from fork to the first flip
    double cpuMs;  // CPU time of all its threads by then
    long kb;       // peak resident set
    int maps;      // windows mapped on the root window by then; -1 off X
};

// Windows mapped on the root window since the last call.
int takeMaps(Display* d) {
    if (!d) return -1;
    XSync(d, False);
    int maps = 0;
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapNotify && e.xmap.event == DefaultRootWindow(d)) ++maps;
    }
    return maps;
}

// One start of `program` in `dir` on `path`; false with a message when it
// did not reach its first frame.
bool runOnce(const std::string& program, const std::string& dir, const std::string& shim, const Path& path,
             Display* d, Sample* out) {
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("startup_bench: pipe");
        return false;
    }
    takeMaps(d);
    const long long t0 = nowNs();
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("startup_bench: fork");
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        if (d) close(ConnectionNumber(d));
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
        setenv("QUORB_STOP_AT_FIRST_FLIP", "1", 1);
        setenv("LD_PRELOAD", shim.c_str(), 1);
        setenv("SDL_VIDEODRIVER", path.onX ? "x11" : "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
        unsetenv("QUORB_SCALE");
        unsetenv("SDL12COMPAT_WINDOW_SCALING");
        if (path.renderDriver)
            setenv("SDL_RENDER_DRIVER", path.renderDriver, 1);
        else
            unsetenv("SDL_RENDER_DRIVER");
        if (path.vsync)
            setenv("SDL12COMPAT_SYNC_TO_VBLANK", path.vsync, 1);
        else
            unsetenv("SDL12COMPAT_SYNC_TO_VBLANK");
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
        std::fprintf(stderr, "startup_bench: %s did not reach its first frame on %s (status %d)\n", program.c_str(),
                     path.name, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return false;
    }
    out->ms = double(ns) / 1e6;
    out->cpuMs = double(cpuUs) / 1e3;
    out->kb = kb;
    out->maps = takeMaps(d);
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

// The medians of one program's samples on one path.
struct Summary {
    double ms, fastest, slowest, cpu;
    long kb;
    int mapsMin, mapsMax;
};

Summary summarise(const std::vector<Sample>& samples) {
    std::vector<double> t, c;
    std::vector<long> m;
    std::vector<int> maps;
    for (const Sample& s : samples) {
        t.push_back(s.ms);
        c.push_back(s.cpuMs);
        m.push_back(s.kb);
        maps.push_back(s.maps);
    }
    return {median(t), *std::min_element(t.begin(), t.end()), *std::max_element(t.begin(), t.end()), median(c),
            median(m), *std::min_element(maps.begin(), maps.end()), *std::max_element(maps.begin(), maps.end())};
}

std::string mapsText(const Summary& s) {
    if (s.mapsMin < 0) return "-";
    char text[32];
    if (s.mapsMin == s.mapsMax)
        std::snprintf(text, sizeof text, "%d", s.mapsMin);
    else
        std::snprintf(text, sizeof text, "%d-%d", s.mapsMin, s.mapsMax);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const char* tsvPath = nullptr;
    if (argc > 2 && std::strcmp(argv[1], "--tsv") == 0) {
        tsvPath = argv[2];
        argc -= 2;
        argv += 2;
    }
    if (argc < 6 || std::atoi(argv[1]) < 1) {
        std::fprintf(stderr, "usage: startup_bench [--tsv FILE] RUNS SHIM DATA-DIR PROGRAM MINIMAL [PATH...]\n");
        return 2;
    }
    std::vector<const Path*> chosen;
    for (int i = 6; i < argc; ++i) {
        const Path* found = nullptr;
        for (const Path& p : paths)
            if (std::strcmp(argv[i], p.name) == 0) found = &p;
        if (!found) {
            std::fprintf(stderr, "startup_bench: no path named %s (dummy, software, software-free, opengl)\n", argv[i]);
            return 2;
        }
        chosen.push_back(found);
    }
    if (chosen.empty()) chosen.push_back(&paths[0]);

    const int runs = std::atoi(argv[1]);
    const std::string shim = absolute(argv[2]), data = absolute(argv[3]);
    const std::string programs[2] = {absolute(argv[4]), absolute(argv[5])};
    if (shim.empty() || data.empty() || programs[0].empty() || programs[1].empty()) {
        std::fprintf(stderr, "startup_bench: a file given does not exist\n");
        return 2;
    }

    Display* d = nullptr;
    if (std::any_of(chosen.begin(), chosen.end(), [](const Path* p) { return p->onX; })) {
        d = XOpenDisplay(nullptr);
        if (!d) {
            std::fprintf(stderr, "startup_bench: cannot open the X display %s\n",
                         std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(DISPLAY is not set)");
            return 1;
        }
        XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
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

    // One start of each first, unmeasured, so all find their files cached.
    const size_t np = chosen.size();
    std::vector<std::vector<Sample>> samples(np * 2);
    bool ok = true;
    for (int i = -1; i < runs && ok; ++i)
        for (size_t k = 0; k < np && ok; ++k)
            for (int p = 0; p < 2 && ok; ++p) {
                Sample s;
                ok = runOnce(programs[p], dir, shim, *chosen[k], chosen[k]->onX ? d : nullptr, &s);
                if (ok && i >= 0) samples[k * 2 + p].push_back(s);
            }
    for (const char* f : {"data", "data.txt", "data.txt.tmp", "data.txt.bak"}) unlink((dir + "/" + f).c_str());
    rmdir(dir.c_str());
    if (d) XCloseDisplay(d);
    if (!ok) return 1;

    FILE* tsv = tsvPath ? std::fopen(tsvPath, "w") : nullptr;
    if (tsvPath && !tsv) {
        std::perror(tsvPath);
        return 1;
    }
    const char* names[2] = {"organiser", "minimal SDL program"};
    std::vector<Summary> sums(np * 2);
    std::printf("Start-up to the first flipped frame, %d runs each, taking turns (99-entry diary):\n", runs);
    for (size_t k = 0; k < np; ++k) {
        std::printf("  %s: %s\n", chosen[k]->name, chosen[k]->about);
        std::printf("    %-20s %10s %8s %8s %8s %12s %6s\n", "", "median ms", "min ms", "max ms", "CPU ms",
                    "peak RSS kB", "maps");
        for (int p = 0; p < 2; ++p) {
            const Summary s = sums[k * 2 + p] = summarise(samples[k * 2 + p]);
            std::printf("    %-20s %10.2f %8.2f %8.2f %8.2f %12ld %6s\n", names[p], s.ms, s.fastest, s.slowest,
                        s.cpu, s.kb, mapsText(s).c_str());
            if (tsv)
                std::fprintf(tsv, "%s\t%s\t%.2f\t%.2f\t%.2f\t%.2f\t%ld\t%d\t%d\n", chosen[k]->name,
                             p == 0 ? "organiser" : "minimal", s.ms, s.fastest, s.slowest, s.cpu, s.kb, s.mapsMin,
                             s.mapsMax);
        }
        const Summary &o = sums[k * 2], &m = sums[k * 2 + 1];
        const double timeRatio = o.ms / m.ms, memRatio = double(o.kb) / double(m.kb);
        std::printf("    time   %.2f x the minimal program (target at most 1.3 x: %s)\n", timeRatio,
                    timeRatio <= 1.3 ? "met" : "MISSED");
        // Other programs on the machine stretch the wall times at random;
        // these two move less with them.
        std::printf("           fastest runs %.2f x, CPU time %.2f x\n", o.fastest / m.fastest, o.cpu / m.cpu);
        std::printf("    memory %.2f x the minimal program (target at most 1.3 x: %s)\n", memRatio,
                    memRatio <= 1.3 ? "met" : "MISSED");
    }
    // The organiser on each path against the OpenGL path, when both ran.
    for (size_t g = 0; g < np; ++g) {
        if (std::strcmp(chosen[g]->name, "opengl") != 0) continue;
        for (size_t k = 0; k < np; ++k) {
            if (k == g || !chosen[k]->onX) continue;
            const Summary &o = sums[k * 2], &gl = sums[g * 2];
            const double first = o.ms / gl.ms;
            std::printf("  organiser on %s against opengl: first frame %.2f x (fastest %.2f x; target at most 0.6 x: %s),"
                        " peak RSS %.2f x\n",
                        chosen[k]->name, first, o.fastest / gl.fastest, first <= 0.6 ? "met" : "MISSED",
                        double(o.kb) / double(gl.kb));
        }
    }
    if (tsv && std::fclose(tsv) != 0) {
        std::perror(tsvPath);
        return 1;
    }
    return 0;
}
