/*
 * Gives a test a fresh working directory: the constructor remembers the current directory, makes a
 * uniquely named one under the system temp folder and changes into it, and the destructor changes
 * back before removing that tree. The destructor passes error codes so cleanup never throws. The
 * file helpers act relative to whatever directory is current.
 */
#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

TempDir::TempDir() {
    previous_ = fs::current_path().string();
    std::string pattern = (fs::temp_directory_path() / "quorb-test-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, so the created name is read back from
    // pattern.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    fs::current_path(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::current_path(previous_, ec);
    fs::remove_all(path_, ec);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool fileExists(const std::string& path) { return fs::exists(path); }
