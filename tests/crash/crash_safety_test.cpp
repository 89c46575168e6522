// A process saving a changing diary is killed with SIGKILL at random moments,
// again and again. After every kill "data.txt" must hold, whole, either the
// last diary whose save had returned or the one whose save was cut off, and
// nothing else: a temporary file left by a kill ("data.txt.tmp-XXXXXX"), or a
// planted "data.txt.tmp", must never be taken for the diary.
//
// QUORB_CRASH_SEED replays a run (its seed is printed); QUORB_CRASH_KILLS
// sets the number of kills (at least 200).
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "generation.h"
#include "work_dir.h"

namespace {

unsigned long envNumber(const char* name, unsigned long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoul(v, nullptr, 10) : fallback;
}

// Reads what the saver has reported so far into `last` (the last full line),
// waiting up to `waitMs` for the first byte. False when nothing came.
bool readReports(int fd, long* last, std::string* pending, int waitMs) {
    bool any = false;
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, any ? 0 : waitMs);
        if (r <= 0) return any;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return any;
        any = true;
        pending->append(buf, size_t(n));
        size_t nl;
        while ((nl = pending->find('\n')) != std::string::npos) {
            *last = std::strtol(pending->substr(0, nl).c_str(), nullptr, 10);
            pending->erase(0, nl + 1);
        }
    }
}

// Temporary files that saves cut off by a kill have left behind.
int temporaryFiles() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().filename().string().rfind("data.txt.tmp-", 0) == 0) ++n;
    return n;
}

long loadGeneration(bool* whole) {
    organiser o;
    testing::internal::CaptureStdout();
    o.Load();
    testing::internal::GetCapturedStdout();
    *whole = !fileExists("data.txt.bak");
    return generationOf(o);
}

TEST(CrashSafety, EveryKillLeavesTheLastOrTheInterruptedDiaryWhole) {
    const unsigned long seed = envNumber("QUORB_CRASH_SEED", std::random_device{}());
    unsigned long kills = envNumber("QUORB_CRASH_KILLS", 250);
    if (kills < 200) kills = 200;
    std::printf("crash test seed %lu (QUORB_CRASH_SEED replays it), %lu kills\n", seed, kills);
    std::mt19937 rng(seed);

    WorkDir dir;
    {
        organiser first;
        testing::internal::CaptureStdout();
        makeGeneration(first, 0);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(first.Save());
    }
    long onDisk = 0;
    int leftovers = 0, decoys = 0, interrupted = 0, temporaryBefore = 0;

    for (unsigned long kill = 1; kill <= kills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill) + ", seed " + std::to_string(seed));
        // A complete diary of a far generation as "data.txt.tmp": read by
        // mistake, it would show.
        if (rng() % 4 == 0) {
            organiser decoy;
            testing::internal::CaptureStdout();
            makeGeneration(decoy, onDisk + 100000);
            testing::internal::GetCapturedStdout();
            ASSERT_EQ(rename("data.txt", "real.txt"), 0);
            ASSERT_TRUE(decoy.Save());
            ASSERT_EQ(rename("data.txt", "data.txt.tmp"), 0);
            ASSERT_EQ(rename("real.txt", "data.txt"), 0);
            ++decoys;
        }

        int fds[2];
        ASSERT_EQ(pipe(fds), 0) << std::strerror(errno);
        pid_t pid = fork();
        ASSERT_GE(pid, 0) << std::strerror(errno);
        if (pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            execl(DIARY_SAVER, DIARY_SAVER, dir.path().c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);

        long last = onDisk;
        std::string pending;
        // Mostly in the middle of the save loop; one kill in eight anywhere
        // from start-up on, the first load included.
        if (rng() % 8 != 0) {
            bool started = readReports(fds[0], &last, &pending, 20000);
            ASSERT_TRUE(started) << "the saver reported no save";
        }
        usleep(useconds_t(rng() % 3000));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        readReports(fds[0], &last, &pending, 0);
        close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the saver ended by itself with status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);

        const int temporary = temporaryFiles();
        if (temporary > temporaryBefore) ++leftovers;
        temporaryBefore = temporary;
        bool whole = false;
        const long g = loadGeneration(&whole);
        ASSERT_TRUE(whole) << "data.txt could not be read whole";
        ASSERT_TRUE(g == last || g == last + 1)
            << "data.txt holds generation " << g << " (-1: none); the last complete save was " << last;
        if (g > onDisk) ++interrupted;
        onDisk = g;
    }
    std::printf("%lu kills: the diary went from generation 0 to %ld; %d kills left a temporary file, "
                "%d decoys planted\n",
                kills, onDisk, leftovers, decoys);
    // Without kills inside a save, nothing above would have been put to the test.
    EXPECT_GT(leftovers, 0) << "no kill landed between the temporary file and its rename";
    EXPECT_GT(interrupted, int(kills / 2)) << "too few kills came after a save";
}

}  // namespace
