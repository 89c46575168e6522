// diary_user: one go at the diary in a folder, as the program makes it.
//
//   diary_user DIR NAME [MEANWHILE]
//
// Loads DIR/data.txt (status 1 when Load refuses it), then, when MEANWHILE is
// given, writes those bytes over data.txt as another program would, adds an
// entry named NAME dated 1/1/2030, sorts and saves (status 2 when the save
// fails). With QUORB_TEST_FULL_DISK=1 every write of file data fails with
// ENOSPC. The library's own lines go to standard output and error as usual.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "atomic_file.h"
#include "diary.h"

static organiser diary;

static ssize_t fullDisk(int, const void*, size_t) {
    errno = ENOSPC;
    return -1;
}

int main(int argc, char** argv) {
    if ((argc != 3 && argc != 4) || chdir(argv[1]) != 0) {
        std::fprintf(stderr, "usage: diary_user DIR NAME [MEANWHILE]\n");
        return 3;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const char* full = std::getenv("QUORB_TEST_FULL_DISK");
    if (full && std::strcmp(full, "1") == 0) writeHook = fullDisk;

    if (!diary.Load()) return 1;
    if (argc == 4) {
        FILE* f = std::fopen(diaryFile, "wb");
        if (!f || std::fputs(argv[3], f) < 0 || std::fclose(f) != 0) {
            std::fprintf(stderr, "diary_user: cannot write data.txt meanwhile\n");
            return 3;
        }
    }
    char name[mx] = {}, desc[mx2] = {};
    std::snprintf(name, sizeof name, "%s", argv[2]);
    entry e;
    e.set(myDate{1, 1, 2030}, name, desc);
    diary.add(e);
    diary.bubbleSort();
    return diary.Save() ? 0 : 2;
}
