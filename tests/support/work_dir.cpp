/*
 * Makes a fresh temporary directory the working directory while a WorkDir lives and restores the
 * former one afterwards; also reads, checks and back-dates files for tests.
 */
#include "work_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include "diary.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

WorkDir::WorkDir() : previous_(fs::current_path().string()) { fs::current_path(dir_.path()); }

WorkDir::~WorkDir() {
    std::error_code ec;
    fs::current_path(previous_, ec);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path) { return fs::exists(path); }

bool settleFile(const char* path) {
    struct timespec when[2];
    clock_gettime(CLOCK_REALTIME, &when[0]);
    // Integer division: a settleMs of 2500 sets both times 2 + 10 = 12 seconds before now.
    when[0].tv_sec -= settleMs / 1000 + 10;
    when[1] = when[0];
    return utimensat(AT_FDCWD, path, when, 0) == 0;
}
