// temp_dir.h: a fresh temporary working directory for one test.
#pragma once

#include <string>

// Makes a new directory under the system's temporary folder, changes into it,
// and on destruction changes back and removes it with everything inside.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

// Whole-file helpers for fixtures.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
bool fileExists(const std::string& path);
