// work_dir.h: a temporary working directory, for code that reads and writes
// files relative to it (the diary, the program's data tree).
#pragma once

#include <string>

#include "test_support.h"

// A fresh TempDir that is the working directory while this object lives.
class WorkDir {
public:
    WorkDir();
    ~WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    const std::string& path() const { return dir_.path(); }

private:
    TempDir dir_;
    std::string previous_;
};

// The whole content of a file ("" when it does not exist).
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// Dates the file's last change settleMs (diary.h) and more back, as a writer
// that finished long ago left it: a version that does not read whole is then
// taken at once, not waited for. False when the file's times cannot be set.
bool settleFile(const char* path);
