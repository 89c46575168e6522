// output.cpp: file writing for the generator.
#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare file name has no parent, so nothing is created; folders that already exist do not set
    // the error.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (ec) {
        std::printf("assetgen: cannot create %s: %s\n", parent.string().c_str(),
                    ec.message().c_str());
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::printf("assetgen: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    // An empty vector skips fwrite, so an empty file is still created.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may only fail to reach the file when it is closed, so a failed close also
    // fails the write.
    if (std::fclose(f) != 0) ok = false;
    if (!ok) std::printf("assetgen: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return ok;
}

bool writeText(const std::string& path, const std::string& text) {
    return writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}
