// The endings that are not Escape (ending.h), each run in a child process of
// its own, since an ending ends the process: the loss of the display prints
// one line of its own and keeps a confirmed entry, whatever the other threads
// hold at that moment; a second ending signal ends the program at once.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app.h"
#include "app_state.h"
#include "atomic_file.h"
#include "ending.h"
#include "say.h"
#include "work_dir.h"

namespace {

// A child that has not ended by then hangs, far longer than any ending here
// takes (retryWaitSeconds included) on a loaded machine.
constexpr int childDeadlineSeconds = 60;

struct Outcome {
    int status = -1;    // exit status, 128 + N for a signal N, -1 for a hang
    std::string out;    // its standard output
};

// Runs `body` in a child process whose standard output goes to a file; the
// body ends the process itself (an ending does), or _exit(99) after it.
Outcome runChild(const std::function<void()>& body) {
    const std::string outPath = "child-stdout.txt";
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen(outPath.c_str(), "w", stdout)) _exit(98);
        std::setvbuf(stdout, nullptr, _IOLBF, 0);  // as the program has it
        body();
        std::fflush(stdout);
        _exit(99);
    }
    Outcome o;
    if (pid < 0) return o;
    int status = 0;
    for (int waited = 0; waited < childDeadlineSeconds * 20; ++waited) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (o.status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    o.out = readFile(outPath);
    return o;
}

ssize_t fullDisk(int, const void*, size_t) {
    errno = ENOSPC;
    return -1;
}

// Flushes to disk as a tired USB stick does: a third of a second each.
std::atomic<bool> syncing{false};
int slowSync(int fd) {
    syncing.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return fsync(fd);
}

entry dated(int day, const char* name) {
    char n[mx] = {}, d[mx2] = {};
    std::snprintf(n, sizeof n, "%s", name);
    entry e;
    e.set(myDate{day, 1, 2000}, n, d);
    return e;
}

bool hasOwnLine(const std::string& out, const std::string& line) {
    return out.rfind(line + "\n", 0) == 0 || out.find("\n" + line + "\n") != std::string::npos;
}

const char* const kLost = "Lost the display :test: the X server closed the connection";

TEST(LostDisplay, EndsWithALineOfItsOwnAndTheConfirmedEntryOnDisk) {
    const struct {
        const char* what;
        std::function<void()> body;  // in the child, up to the ending
        std::string fileAfter;       // data.txt once the child has ended
        std::vector<std::string> lines;  // each a whole line of its output
        std::string also = "";           // a part of a line it prints too
    } cases[] = {
        {"right after the start-up line",
         [] {
             sayContinuing("lol");
             EndForLostDisplay(EAGAIN);
         },
         "old\n",
         {std::string("lol"), kLost}},
        {"after a save that failed on a full disk, the disk freed since",
         [] {
             fillDiary(1, "e%d", [](int i) { return myDate{i, 1, 2000}; });
             writeHook = fullDisk;
             O.Save();
             writeHook = nullptr;
             EndForLostDisplay(0);
         },
         "1\n1 1 2000\ne1\n\n",
         {kLost, "The last save of data.txt failed (No space left on device): trying once more", "data.txt saved"}},
        // The save prints that it merged the version on disk while it holds
        // diaryMutex; the ending must let it, not hold standard output while
        // it waits for the diary.
        {"while a save merges a version changed on disk, on a slow disk",
         [] {
             O.Save();
             writeBytes("data.txt", "1\n9 9 1999\nsynced\n\n");  // a sync tool's version
             syncHook = slowSync;
             std::thread ending([] {
                 while (!syncing.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                 EndForLostDisplay(0);
             });
             {
                 std::lock_guard<std::timed_mutex> change(diaryMutex);
                 O.add(dated(2, "confirmed"));
                 O.Save();
             }
             ending.join();  // never returns: the ending ends the process
         },
         "2\n9 9 1999\nsynced\n\n2 1 2000\nconfirmed\n\n",
         {kLost, "data.txt was changed elsewhere: merged, 1 entry added"}},
        // A writer stuck on a pipe nobody reads holds standard output: the
        // line goes past it, still on its own line.
        {"while standard output is held by a writer that never returns",
         [] {
             sayContinuing("lol");
             std::fflush(stdout);
             std::thread writer([] {
                 flockfile(stdout);
                 for (;;) pause();
             });
             writer.detach();
             std::this_thread::sleep_for(std::chrono::milliseconds(100));
             EndForLostDisplay(EAGAIN);
         },
         "old\n",
         {std::string("lol"), kLost}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir dir;
        writeBytes("data.txt", "old\n");
        resetAppState();
        WatchDisplayConnection(-1, ":test");
        const Outcome o = runChild(c.body);
        EXPECT_EQ(o.status, 1) << o.out;
        EXPECT_EQ(readFile("data.txt"), c.fileAfter) << o.out;
        for (const std::string& line : c.lines) EXPECT_TRUE(hasOwnLine(o.out, line)) << line << "\nin:\n" << o.out;
        EXPECT_NE(o.out.find(c.also), std::string::npos) << o.out;
    }
}

// The first ending signal retries a failed save on the ending thread, which
// waits for a change of the diary under way; a second signal meanwhile ends
// the program at once, with 128 + its number.
TEST(EndingSignals, ASecondSignalEndsAtOnceWhileTheFirstWaitsForTheDiary) {
    WorkDir dir;
    writeBytes("data.txt", "old\n");
    resetAppState();
    const Outcome o = runChild([] {
        CatchEndingSignals();
        StartEndingThread();
        fillDiary(1, "e%d", [](int i) { return myDate{i, 1, 2000}; });
        writeHook = fullDisk;
        O.Save();
        writeHook = nullptr;
        std::lock_guard<std::timed_mutex> change(diaryMutex);  // a change under way, for good
        kill(getpid(), SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(getpid(), SIGHUP);
        // The retry would give up after retryWaitSeconds and say so.
        std::this_thread::sleep_for(std::chrono::seconds(retryWaitSeconds + 5));
    });
    EXPECT_EQ(o.status, 128 + SIGHUP) << o.out;
    EXPECT_EQ(o.out.find("cannot be saved once more"), std::string::npos) << o.out;
}

// A signal sent before the ending thread starts is not lost: it waits for
// the thread, which then retries the failed save.
TEST(EndingSignals, ASignalBeforeTheThreadStartsIsTakenOnceItRuns) {
    WorkDir dir;
    writeBytes("data.txt", "old\n");
    resetAppState();
    const Outcome o = runChild([] {
        CatchEndingSignals();
        fillDiary(1, "e%d", [](int i) { return myDate{i, 1, 2000}; });
        writeHook = fullDisk;
        O.Save();
        writeHook = nullptr;
        kill(getpid(), SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        StartEndingThread();
        for (int i = 0; i < 200 && readFile("data.txt") == "old\n"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // for its last line
        std::fflush(stdout);
        _exit(7);
    });
    EXPECT_EQ(o.status, 7) << o.out;
    EXPECT_TRUE(hasOwnLine(o.out, "data.txt saved")) << o.out;
    EXPECT_EQ(readFile("data.txt"), "1\n1 1 2000\ne1\n\n");
}

}  // namespace
