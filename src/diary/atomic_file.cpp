// atomic_file.cpp: write to a temporary file, fsync, rename over the target.
#include "atomic_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void (*beforeRenameHook)(const std::string& tmpPath) = nullptr;

static std::string directoryOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

static int fail(int err, const std::string& tmp) {
    unlink(tmp.c_str());
    return err;
}

int writeFileAtomic(const std::string& path, const std::string& data) {
    const std::string tmp = path + ".tmp";

    // Keep the permissions the user gave the file.
    mode_t mode = 0644;
    struct stat old;
    if (stat(path.c_str(), &old) == 0) mode = old.st_mode & 07777;

    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return errno;
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            close(fd);
            return fail(err, tmp);
        }
        p += n;
        left -= size_t(n);
    }
    int err = fsync(fd) != 0 ? errno : 0;
    if (close(fd) != 0 && err == 0) err = errno;
    if (err != 0) return fail(err, tmp);

    if (beforeRenameHook) beforeRenameHook(tmp);

    if (rename(tmp.c_str(), path.c_str()) != 0) return fail(errno, tmp);

    // Make the rename itself durable.
    int dir = open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 0;
}
