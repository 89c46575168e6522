// output.cpp: where quorb-diary writes (output.h).
//
// Sections: the end of a filter / the diary's own files / writing a target /
// standard output.
#include "output.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdio_ext.h>  // __fpending: what close_stdout calls pending
#include <sys/stat.h>
#include <unistd.h>

#include "atomic_file.h"  // writeFileAtomic, finalTarget, directoryOf
#include "cli.h"

namespace {

// Set once "cannot write standard output" has been said, so that it is
// said once however many checks meet the same failure.
bool standardOutputReported = false;

// ---- the end of a filter ---------------------------------------------------

// The reader went away: end as a filter does, by SIGPIPE at its default
// action, with no message, also where SIGPIPE was ignored or blocked.
[[noreturn]] void endForLostReader() {
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipeOnly, nullptr);
    raise(SIGPIPE);
    _exit(128 + SIGPIPE);  // not reached: the signal ends the process
}

// ---- the diary's own files -------------------------------------------------

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// `path` with its folder's real path (links and ".." resolved), for a file
// that may not exist; its folder as written when that cannot be resolved.
std::string realName(const std::string& path) {
    const std::string folder = directoryOf(path);
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char* real = realpath(folder.c_str(), nullptr);
    std::string out = real ? real : folder;
    std::free(real);
    if (out.empty() || out.back() != '/') out += '/';
    return out + name;
}

// The own file that `target` is (its status `st`, when it exists), or "".
std::string ownFileAt(const std::string& target, const struct stat* st, const std::vector<std::string>& ownFiles) {
    const std::string targetName = st ? "" : realName(finalTarget(target));
    for (const std::string& own : ownFiles) {
        struct stat ownSt;
        if (st && stat(own.c_str(), &ownSt) == 0 && sameFile(*st, ownSt)) return own;
        if (!st && realName(own) == targetName) return own;
    }
    return "";
}

// ---- writing a target ------------------------------------------------------

// Writes all of `data` to `fd`, through short writes and signals. Returns 0
// or an errno.
int writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // No progress and no reason: a device that takes no more.
        if (n == 0) return ENOSPC;
        done += size_t(n);
    }
    return 0;
}

// What a node that is not written is, for the refusal.
const char* refusedKind(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "neither a file, a FIFO nor a character device";
}

int failed(const std::string& target, int err) {
    if (err == EPIPE) endForLostReader();
    complain("cannot write %s: %s", target.c_str(), std::strerror(err));
    return statusFailed;
}

// Standard output or standard error, as the shell opened it.
int writeDescriptor(int fd, const std::string& shown, const std::string& data) {
    std::fflush(fd == STDOUT_FILENO ? stdout : stderr);
    if (int err = writeAll(fd, data)) return failed(shown, err);
    return statusDone;
}

// A FIFO or a character device: written into, never made, emptied or
// replaced. `st` is its status before opening; a node put in its place
// meanwhile is not written.
int writeInto(const std::string& target, const struct stat& st, const std::string& data) {
    int fd;
    do fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return failed(target, errno);
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !sameFile(opened, st)) {
        close(fd);
        complain("cannot write %s: it was replaced while it was being opened", target.c_str());
        return statusFailed;
    }
    const int err = writeAll(fd, data);
    // A close can report what the writes did not (NFS); on Linux the
    // descriptor is gone even when it is interrupted.
    if (close(fd) != 0 && errno != EINTR && err == 0) return failed(target, errno);
    if (err) return failed(target, err);
    return statusDone;
}

}  // namespace

int writeOutput(const std::string& target, const std::string& data, const std::vector<std::string>& ownFiles) {
    struct stat st, std1, std2;
    const bool isDash = target == "-";
    const bool exists = isDash ? fstat(STDOUT_FILENO, &st) == 0 : stat(target.c_str(), &st) == 0;
    // A name that cannot be looked up for another reason than its absence
    // (a loop of links, a file where a folder should be) is not made anew.
    if (!isDash && !exists && errno != ENOENT) return failed(target, errno);
    const std::string own = isDash && !exists ? "" : ownFileAt(target, exists ? &st : nullptr, ownFiles);
    if (!own.empty()) {
        const std::string shown = isDash ? "standard output" : target;
        if (own == target)
            complain("will not write %s: it is one of the diary's own files; nothing was written", shown.c_str());
        else
            complain("will not write %s: it is the diary's own file %s; nothing was written", shown.c_str(), own.c_str());
        return statusRefused;
    }
    if (isDash) return writeDescriptor(STDOUT_FILENO, "standard output", data);
    if (exists && fstat(STDOUT_FILENO, &std1) == 0 && sameFile(st, std1))
        return writeDescriptor(STDOUT_FILENO, target, data);
    if (exists && fstat(STDERR_FILENO, &std2) == 0 && sameFile(st, std2))
        return writeDescriptor(STDERR_FILENO, target, data);
    if (exists && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) return writeInto(target, st, data);
    if (exists && !S_ISREG(st.st_mode)) {
        complain("will not write %s: it is %s; name a file, a FIFO or a character device", target.c_str(),
                 refusedKind(st.st_mode));
        return statusRefused;
    }
    writeOutcome how;
    if (int err = writeFileAtomic(target, data, &how)) {
        complain("cannot write %s: %s", target.c_str(), how.readOnly ? "it is read-only" : std::strerror(err));
        return statusFailed;
    }
    return statusDone;
}

// ---- standard output -------------------------------------------------------

namespace {

// One line for a failure of standard output; `err` 0 when no reason is known.
int standardOutputFailed(int err) {
    if (err == EPIPE) endForLostReader();
    if (standardOutputReported) return statusFailed;
    standardOutputReported = true;
    complain("cannot write standard output: %s", err ? std::strerror(err) : "an earlier write to it failed");
    return statusFailed;
}

}  // namespace

int flushStandardOutput() {
    // A write that failed inside an earlier fputs left the stream marked and
    // its reason in errno, with nothing pending for fflush to fail on.
    const int earlier = errno;
    errno = 0;
    if (std::fflush(stdout) != 0) return standardOutputFailed(errno);
    if (std::ferror(stdout)) return standardOutputFailed(earlier);
    return statusDone;
}

int closeStandardOutput() {
    const int earlier = errno;
    const bool pending = __fpending(stdout) != 0;
    const bool failedBefore = std::ferror(stdout) != 0;
    errno = 0;
    const bool closeFailed = std::fclose(stdout) != 0;
    const int err = errno;
    // A standard output that was closed and never written to is no failure.
    if (!failedBefore && !(closeFailed && (pending || err != EBADF))) return statusDone;
    return standardOutputFailed(closeFailed ? err : earlier);
}
