// A process saving a changing diary is killed with SIGKILL at random moments,
// again and again. After every kill "data.txt" must hold, whole, either the
// last diary whose save had returned or the one whose save was cut off, and
// nothing else: a temporary file left by a kill ("data.txt.tmp-XXXXXX"), or a
// planted "data.txt.tmp", must never be taken for the diary.
//
// Where a random kill lands depends on timing, so no check counts on one
// landing anywhere in particular. One kill in five is aimed instead: the
// saver stops itself between its temporary file and the rename and says so,
// and the kill that follows must leave that temporary file and the last
// complete diary, whatever the machine's load.
//
// At the end, a start that takes the diary's lock removes every temporary
// file the kills left, and nothing else: the decoy stays.
//
// The seed is fixed, so every run makes the same choices; QUORB_CRASH_SEED
// tries another (the seed is printed, and named in any failure), and
// QUORB_CRASH_KILLS sets the number of kills (at least 200).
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

#include "diary_lock.h"
#include "generation.h"
#include "work_dir.h"

namespace {

unsigned long envNumber(const char* name, unsigned long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoul(v, nullptr, 10) : fallback;
}

const unsigned long kDefaultSeed = 20261216;

// Reads what the saver has reported so far: `last` becomes the last complete
// save's generation, and `stopped` is set when it has said it stopped before
// a rename. Waits up to `waitMs` for the first byte; false when nothing came.
bool readReports(int fd, long* last, bool* stopped, std::string* pending, int waitMs) {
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
            const std::string line = pending->substr(0, nl);
            if (line == "stopped")
                *stopped = true;
            else
                *last = std::strtol(line.c_str(), nullptr, 10);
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
    const unsigned long seed = envNumber("QUORB_CRASH_SEED", kDefaultSeed);
    unsigned long kills = envNumber("QUORB_CRASH_KILLS", 250);
    if (kills < 200) kills = 200;
    std::printf("crash test seed %lu (QUORB_CRASH_SEED=N tries another), %lu kills\n", seed, kills);
    std::fflush(stdout);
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
    int leftovers = 0, decoys = 0, interrupted = 0, aimed = 0, temporaryBefore = 0;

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

        const bool aim = rng() % 5 == 0;
        int fds[2];
        ASSERT_EQ(pipe(fds), 0) << std::strerror(errno);
        pid_t pid = fork();
        ASSERT_GE(pid, 0) << std::strerror(errno);
        if (pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            execl(DIARY_SAVER, DIARY_SAVER, dir.path().c_str(), aim ? "stop" : static_cast<char*>(nullptr),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);

        long last = onDisk;
        bool stopped = false;
        std::string pending;
        if (aim) {
            // Until the saver says it has stopped before its first rename.
            while (!stopped && readReports(fds[0], &last, &stopped, &pending, 20000)) {}
            ASSERT_TRUE(stopped) << "the saver never reached a rename";
            ++aimed;
        } else {
            // Mostly in the middle of the save loop; one kill in eight
            // anywhere from start-up on, the first load included.
            if (rng() % 8 != 0) {
                bool started = readReports(fds[0], &last, &stopped, &pending, 20000);
                ASSERT_TRUE(started) << "the saver reported no save";
            }
            usleep(useconds_t(rng() % 3000));
        }
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        readReports(fds[0], &last, &stopped, &pending, 0);
        close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the saver ended by itself with status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);

        const int temporary = temporaryFiles();
        if (temporary > temporaryBefore) ++leftovers;
        bool whole = false;
        const long g = loadGeneration(&whole);
        ASSERT_TRUE(whole) << "data.txt could not be read whole";
        ASSERT_TRUE(g == last || g == last + 1)
            << "data.txt holds generation " << g << " (-1: none); the last complete save was " << last;
        if (aim) {
            // Killed with the next diary written in full but not yet renamed.
            ASSERT_EQ(g, onDisk) << "a kill before the rename changed data.txt";
            // Its turn swept what earlier kills left: this kill's file alone.
            ASSERT_EQ(temporary, 1) << "a kill before the rename left no temporary file, or the turn swept none";
        }
        temporaryBefore = temporary;
        if (g > onDisk) ++interrupted;
        onDisk = g;
    }
    std::printf("%lu kills: the diary went from generation 0 to %ld; %d kills aimed between a temporary "
                "file and its rename, %d kills left a temporary file, %d decoys planted, %d kills after "
                "a save had changed the diary\n",
                kills, onDisk, aimed, leftovers, decoys, interrupted);
    // The seed decides these; a seed that aims no kill tests less.
    EXPECT_GT(aimed, 0) << "no kill aimed between a temporary file and its rename";

    // The next save's turn, which no other save of ours shares, clears them.
    organiser next;
    testing::internal::CaptureStdout();
    next.Load();
    const bool saved = next.Save();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(saved);
    EXPECT_EQ(temporaryFiles(), 0) << "the next save's turn left temporary files of cut-off saves";
    if (decoys > 0) {
        EXPECT_TRUE(fileExists("data.txt.tmp")) << "the decoy, no file of a save, was removed";
    }
    std::printf("the next save removed %d temporary files\n", temporaryBefore);
}

}  // namespace
