// diary_saver: saves a changing diary in a tight loop until it is killed.
//
//   diary_saver DIR [stop]
//
// Loads DIR/data.txt, which must hold one of the generations of
// generation.h, then saves the next generation, and the next, and so on,
// each through organiser::Save. After each save has returned it writes the
// generation's number and a line end to standard output, so that whoever
// kills it knows the last save that was complete. The library's own lines go
// to /dev/null. It stops by itself when its parent is gone.
//
// With "stop", a save stops the process between writing the temporary file
// and renaming it (the most delicate moment of a save), after writing
// "stopped" and a line end: a kill sent then lands there for certain.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "atomic_file.h"
#include "generation.h"

static organiser diary;  // static: two of them would not fit a small stack
static int report = -1;

static void stopBeforeRename(const std::string&) {
    static const char line[] = "stopped\n";
    if (write(report, line, sizeof line - 1) == ssize_t(sizeof line - 1)) raise(SIGSTOP);
    // Not told, or let go again: the save goes on as usual.
}

int main(int argc, char** argv) {
    const bool stop = argc == 3 && std::strcmp(argv[2], "stop") == 0;
    if ((argc != 2 && !stop) || chdir(argv[1]) != 0) {
        std::fprintf(stderr, "usage: diary_saver DIR [stop] (DIR an existing directory)\n");
        return 2;
    }
    report = dup(1);
    if (report < 0 || !std::freopen("/dev/null", "w", stdout)) return 2;
    const pid_t parent = getppid();

    diary.Load();
    long g = generationOf(diary);
    if (g < 0) {
        std::fprintf(stderr, "diary_saver: data.txt holds no generation\n");
        return 3;
    }
    if (stop) beforeRenameHook = stopBeforeRename;
    while (getppid() == parent) {
        ++g;
        diary = organiser();
        makeGeneration(diary, g);
        if (!diary.Save()) return 4;
        char line[32];
        int n = std::snprintf(line, sizeof line, "%ld\n", g);
        if (write(report, line, size_t(n)) != n) return 5;
    }
    return 0;
}
