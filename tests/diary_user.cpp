// diary_user: one go at the diary in a folder, as the program makes it.
//
//   diary_user DIR NAME [MEANWHILE]
//
// Takes the diary's lock (status 4, after "refused: PID", when another
// process holds it; a refused start removes the lock file it made), loads
// DIR/data.txt (status 1 when Load refuses it), then, when MEANWHILE is
// given, writes those bytes over data.txt as another program would, adds an
// entry named NAME dated 1/1/2030 (or, for a NAME "-N", removes entry N; for
// "many:N", adds N entries named "many", each with a description of 99
// characters), sorts and saves (status 2 when the save fails). The library's own lines go
// to standard output and error as usual. Set by the environment:
//   QUORB_TEST_FULL_DISK=1   every write of file data fails with ENOSPC
//   QUORB_TEST_CHMOD_ERRNO=N every change of a file's mode fails with errno N
//   QUORB_TEST_CREATE_ERRNO=N every temporary file's creation fails with errno N
//   QUORB_TEST_XATTR_ERRNO=N every listing of a file's extended attributes
//                            fails with errno N
//   QUORB_TEST_HOLD=1        after the save, prints "holding" and keeps the
//                            lock until it is killed
//   QUORB_TEST_KILL_AT=STEP  SIGKILL at that step of an in-place rewrite
//                            (inPlaceHook's names, or "half": halfway
//                            through its first write)
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "atomic_file.h"
#include "diary.h"
#include "diary_lock.h"

static organiser diary;
static const char* killAt = nullptr;
static bool halfArmed = false;

static ssize_t fullDisk(int, const void*, size_t) {
    errno = ENOSPC;
    return -1;
}

static ssize_t writeHalfThenDie(int fd, const void* buf, size_t n) {
    if (!halfArmed) return write(fd, buf, n);
    ssize_t done = write(fd, buf, n / 2);
    (void)done;
    raise(SIGKILL);
    return -1;
}

static void dieAtStep(const char* step) {
    if (std::strcmp(killAt, "half") == 0) {
        halfArmed = std::strcmp(step, "write") == 0;
        return;
    }
    if (std::strcmp(killAt, step) == 0) raise(SIGKILL);
}

static int chmodErrno = 0, createErrno = 0, xattrErrno = 0;

static int refuseMode(int, mode_t) {
    errno = chmodErrno;
    return -1;
}

static int refuseCreate(const char*, int, mode_t) {
    errno = createErrno;
    return -1;
}

static ssize_t refuseAttributes(const char*, int, char*, size_t) {
    errno = xattrErrno;
    return -1;
}

static bool on(const char* name) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, "1") == 0;
}

int main(int argc, char** argv) {
    if ((argc != 3 && argc != 4) || chdir(argv[1]) != 0) {
        std::fprintf(stderr, "usage: diary_user DIR NAME [MEANWHILE]\n");
        return 3;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (on("QUORB_TEST_FULL_DISK")) writeHook = fullDisk;
    if (const char* n = std::getenv("QUORB_TEST_CHMOD_ERRNO")) {
        chmodErrno = std::atoi(n);
        chmodHook = refuseMode;
    }
    if (const char* n = std::getenv("QUORB_TEST_CREATE_ERRNO")) {
        createErrno = std::atoi(n);
        createTempHook = refuseCreate;
    }
    if (const char* n = std::getenv("QUORB_TEST_XATTR_ERRNO")) {
        xattrErrno = std::atoi(n);
        listAttributesHook = refuseAttributes;
    }
    killAt = std::getenv("QUORB_TEST_KILL_AT");
    if (killAt && *killAt) {
        inPlaceHook = dieAtStep;
        writeHook = writeHalfThenDie;
    }

    long holder = 0;
    int err = 0;
    std::string planted, lockName;
    switch (lockDiary(diaryFile, &holder, &err, &planted, &lockName)) {
    case lockResult::held:
        if (!planted.empty()) std::printf("%s is not this program's lock file (%s)\n", lockName.c_str(), planted.c_str());
        break;
    case lockResult::busy:
        std::printf("refused: %ld\n", holder);
        return 4;
    case lockResult::missing:
        std::printf("not locked: %s\n", std::strerror(err));
        break;
    }

    if (!diary.Load()) {
        dropDiaryLock();
        return 1;
    }
    if (argc == 4) {
        FILE* f = std::fopen(diaryFile, "wb");
        if (!f || std::fputs(argv[3], f) < 0 || std::fclose(f) != 0) {
            std::fprintf(stderr, "diary_user: cannot write data.txt meanwhile\n");
            return 3;
        }
    }
    if (argv[2][0] == '-') {
        diary.removeEntry(std::atoi(argv[2] + 1));
    } else if (std::strncmp(argv[2], "many:", 5) == 0) {
        char name[mx] = "many", desc[mx2] = {};
        std::memset(desc, 'm', mx2 - 1);
        entry e;
        e.set(myDate{1, 1, 2030}, name, desc);
        for (int i = std::atoi(argv[2] + 5); i > 0; --i) diary.add(e);
        diary.bubbleSort();
    } else {
        char name[mx] = {}, desc[mx2] = {};
        std::snprintf(name, sizeof name, "%s", argv[2]);
        entry e;
        e.set(myDate{1, 1, 2030}, name, desc);
        diary.add(e);
        diary.bubbleSort();
    }
    const bool saved = diary.Save();
    if (on("QUORB_TEST_HOLD")) {
        std::printf("holding\n");
        for (;;) pause();
    }
    return saved ? 0 : 2;
}
