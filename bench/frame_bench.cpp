// frame_bench: what one frame of the organiser costs, and its diary at full
// capacity, under SDL's dummy drivers with the real asset tree.
//
//   frame_bench [benchmark flags] DATA-DIR
//
// Sections: set-up | frames | text | diary | medians and ratios | main
//
// The bare frame (background and flip) is the floor every frame of this
// window pays; each scene is printed again as a multiple of it, from the
// medians of the repetitions. The program's own console lines (the detail
// view's, the diary's) go to /dev/null while a benchmark runs.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app.h"
#include "layout.h"

namespace {

// ============================================================================
// Set-up
// ============================================================================

// Sends standard output to /dev/null for as long as it lives.
class Silence {
public:
    Silence() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
    }
    ~Silence() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
        }
    }
    Silence(const Silence&) = delete;
    Silence& operator=(const Silence&) = delete;

private:
    int saved_ = -1;
};

// A name or description of exactly `len` characters, varied by `seed` so no
// two rows are alike.
std::string text(int len, int seed) {
    std::string s;
    for (int i = 0; i < len; ++i) s += i % 6 == 5 ? ' ' : char('a' + (i * 7 + seed * 3) % 26);
    return s;
}

// Entry i of a full diary: two-digit day and month and a four-digit year, so
// that every list row "dd/mm/yyyy <19 characters> " is 31 characters long.
entry fullEntry(int i) {
    entry e;
    char name[mx] = {}, desc[mx2] = {};
    text(mx - 1, i).copy(name, mx - 1);
    text(mx2 - 1, i + 50).copy(desc, mx2 - 1);
    e.set(myDate{10 + i % 18, 10 + i % 3, 2000 + i}, name, desc);
    return e;
}

// 99 entries, sorted.
organiser fullDiary() {
    organiser o;
    Silence quiet;
    for (int i = 1; i <= diaryCapacity; ++i) o.add(fullEntry(i));
    o.bubbleSort();
    return o;
}

// CPU time of the process so far, in milliseconds.
double cpuMs() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Brings the program up as its own start-up does, in a scratch directory
// holding the asset tree and a full diary, and prints the CPU time of each
// stage (one pass: a rough split, not a benchmark).
bool startProgram(const std::string& dataDir, std::string* scratch) {
    char tmpl[PATH_MAX];
    const char* tmp = std::getenv("TMPDIR");
    std::snprintf(tmpl, sizeof tmpl, "%s/quorb-bench-XXXXXX", tmp && *tmp ? tmp : "/tmp");
    if (!mkdtemp(tmpl)) {
        std::perror("frame_bench: scratch directory");
        return false;
    }
    *scratch = tmpl;
    if (symlink(dataDir.c_str(), (*scratch + "/data").c_str()) != 0 || chdir(tmpl) != 0) {
        std::perror("frame_bench: data directory");
        return false;
    }
    O = fullDiary();
    O.Save();
    O = organiser();
    double t[5];
    {
        Silence quiet;  // the loaders' lines
        t[0] = cpuMs();
        InitSDL();
        InitVideo();
        InitAudio();
        t[1] = cpuMs();
        SetupWindow();
        LoadAssets();
        t[2] = cpuMs();
        O.Load();
        O.bubbleSort();
        t[3] = cpuMs();
        DrawBG();
        DrawScene();
        t[4] = cpuMs();
    }
    std::printf("Start-up stages, CPU ms (one pass): SDL, window and audio %.2f; icon, pictures, sprites, sounds "
                "and fonts %.2f; 99-entry diary %.2f; first frame %.2f\n\n",
                t[1] - t[0], t[2] - t[1], t[3] - t[2], t[4] - t[3]);
    return true;
}

void removeScratch(const std::string& dir) {
    for (const char* f : {"data", "data.txt", "data.txt.tmp", "data.txt.bak"}) unlink((dir + "/" + f).c_str());
    rmdir(dir.c_str());
}

// ============================================================================
// Frames
// ============================================================================

void BareFrame(benchmark::State& st) {
    for (auto _ : st) {
        DrawBG();
        SDL_Flip(screen);
    }
}

// The four looks of the window, each with a full diary on show.
enum class Look { menu, typing, removeChoice, detail };

void setLook(Look look) {
    O = fullDiary();
    clearTmps();
    dis = 1;
    sel = 0;
    selected = 1;
    state = stateMenu;
    switch (look) {
    case Look::menu:
        break;
    case Look::typing:
        state = stateTyping;
        part = 4;
        std::snprintf(tD, sizeof tD, "24");
        std::snprintf(tM, sizeof tM, "12");
        std::snprintf(tY, sizeof tY, "2026");
        std::snprintf(tName, sizeof tName, "%s", text(mx - 1, 7).c_str());
        std::snprintf(tDesc, sizeof tDesc, "%s", text(mx2 - 1, 8).c_str());
        break;
    case Look::removeChoice:
        state = stateRemoving;
        selected = 2;
        sel = 4;
        break;
    case Look::detail:
        state = stateViewing;
        selected = 3;
        viewEn = fullEntry(42);
        break;
    }
}

void Scene(benchmark::State& st, Look look) {
    setLook(look);
    Silence quiet;  // the detail view's "C: .. j: .." lines
    for (auto _ : st) DrawScene();
}

// ============================================================================
// Text
// ============================================================================

void ListRow(benchmark::State& st) {
    const entry e = fullEntry(1);
    char row[64];
    const int len = std::snprintf(row, sizeof row, "%d/%d/%d %s ", e.date.day, e.date.month, e.date.year, e.name);
    if (len != 31) {
        st.SkipWithError("the row is not 31 characters long");
        return;
    }
    DrawBG();
    for (auto _ : st) drawString(screen, font1, 190, 60, "%s", row);
    st.SetItemsProcessed(st.iterations() * len);
}

// ============================================================================
// Diary
// ============================================================================

// A 99th entry that sorts before the 98 others: the longest bubble sort.
void AddSortSave(benchmark::State& st) {
    organiser base = fullDiary();
    base.removeEntry(1);
    entry first = fullEntry(1);
    first.date.year = 1900;
    Silence quiet;  // "inserted at: 99"
    for (auto _ : st) {
        st.PauseTiming();
        O = base;
        st.ResumeTiming();
        O.add(first);
        O.bubbleSort();
        O.Save();
    }
}

void Sort(benchmark::State& st) {
    organiser base = fullDiary();
    base.removeEntry(1);
    entry first = fullEntry(1);
    first.date.year = 1900;
    Silence quiet;
    base.add(first);
    for (auto _ : st) {
        st.PauseTiming();
        O = base;
        st.ResumeTiming();
        O.bubbleSort();
    }
}

void Save(benchmark::State& st) {
    O = fullDiary();
    for (auto _ : st) O.Save();
}

// The text Save writes, without the file: what the rest of Save costs is
// the write, the flush to disk and the rename.
void SaveText(benchmark::State& st) {
    O = fullDiary();
    for (auto _ : st) {
        std::ostringstream s;
        s << O.eNum << '\n';
        for (int i = 1; i <= O.eNum; ++i) O.entries[i].Save(s);
        benchmark::DoNotOptimize(s.str());
    }
}

void Load(benchmark::State& st) {
    O = fullDiary();
    O.Save();
    Silence quiet;  // one "<name> - not working" line per entry
    for (auto _ : st) {
        O = organiser();
        O.Load();
    }
    if (O.eNum != diaryCapacity) st.SkipWithError("data.txt did not load whole");
}

// ============================================================================
// Medians and ratios
// ============================================================================

// The console table as usual; keeps each benchmark's medians.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    struct Times {
        double real = 0, cpu = 0;  // microseconds
    };
    std::map<std::string, Times> median;
    // Colours only for a terminal: the report is also kept in a file.
    MedianReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median") continue;
            const double toUs = benchmark::GetTimeUnitMultiplier(benchmark::kMicrosecond) /
                                benchmark::GetTimeUnitMultiplier(r.time_unit);
            median[r.run_name.function_name] = {r.GetAdjustedRealTime() * toUs, r.GetAdjustedCPUTime() * toUs};
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void printRatios(const MedianReporter& rep) {
    auto find = [&](const char* name) {
        auto it = rep.median.find(name);
        return it == rep.median.end() ? MedianReporter::Times{} : it->second;
    };
    const MedianReporter::Times bare = find("Frame/bare");
    if (bare.real <= 0 || bare.cpu <= 0) return;
    std::printf("\nMedians against the bare frame (DrawBG + SDL_Flip: %.1f us, CPU %.1f us):\n", bare.real, bare.cpu);
    std::printf("  %-40s %10s %7s %10s %7s\n", "DrawScene", "time", "ratio", "CPU", "ratio");
    const struct {
        const char* name;
        const char* what;
        double target;  // 0: none
    } rows[] = {
        {"Scene/menu", "menu, ten 31-character rows", 2.0},
        {"Scene/typing", "typing, three prompts filled", 0},
        {"Scene/remove", "remove choice, one row highlighted", 0},
        {"Scene/detail", "detail view, 99-character description", 0},
    };
    for (const auto& r : rows) {
        const MedianReporter::Times t = find(r.name);
        if (t.real <= 0) continue;
        std::printf("  %-40s %7.1f us %5.2f x %7.1f us %5.2f x", r.what, t.real, t.real / bare.real, t.cpu,
                    t.cpu / bare.cpu);
        if (r.target > 0) {
            const bool met = t.real / bare.real <= r.target && t.cpu / bare.cpu <= r.target;
            std::printf("  (target at most %.1f x: %s)", r.target, met ? "met" : "MISSED");
        }
        std::printf("\n");
    }
    const MedianReporter::Times row = find("Text/row31");
    if (row.real > 0)
        std::printf("  %-40s %7.1f us (%.2f us a glyph)\n", "one list row, 31 glyphs", row.real, row.real / 31);
    std::fflush(stdout);
}

}  // namespace

// ============================================================================
// Main
// ============================================================================

int main(int argc, char** argv) {
    // The defaults of a run: medians of ten; any flag given overrides them.
    std::vector<char*> args(argv, argv + argc);
    std::string reps = "--benchmark_repetitions=10", only = "--benchmark_report_aggregates_only=true",
                minTime = "--benchmark_min_time=0.2";
    args.insert(args.begin() + 1, {&reps[0], &only[0], &minTime[0]});
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    if (n != 2) {
        std::fprintf(stderr, "usage: frame_bench [benchmark flags] DATA-DIR\n");
        return 2;
    }
    char dataDir[PATH_MAX];
    if (!realpath(args[1], dataDir)) {
        std::fprintf(stderr, "frame_bench: %s: %s\n", args[1], std::strerror(errno));
        return 2;
    }

    // One run on the dummy drivers; no wait for a vertical blank.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL12COMPAT_SYNC_TO_VBLANK", "0", 1);
    std::string scratch;
    if (!startProgram(dataDir, &scratch)) return 1;

    benchmark::RegisterBenchmark("Frame/bare", BareFrame)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Scene/menu", Scene, Look::menu)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Scene/typing", Scene, Look::typing)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Scene/remove", Scene, Look::removeChoice)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Scene/detail", Scene, Look::detail)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Text/row31", ListRow)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Diary/add+sort+save99", AddSortSave)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Diary/sort99", Sort)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Diary/save99", Save)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Diary/savetext99", SaveText)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Diary/load99", Load)->Unit(benchmark::kMicrosecond);

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter);
    benchmark::Shutdown();

    removeScratch(scratch);
    return 0;
}
