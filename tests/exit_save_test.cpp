// At exit, a diary whose last save failed is saved once more, and the
// outcome is printed; a diary whose last save worked is not written again.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include "app.h"
#include "app_state.h"
#include "atomic_file.h"
#include "ending.h"
#include "layout.h"
#include "say.h"
#include "work_dir.h"

namespace {

ssize_t fullDisk(int, const void*, size_t) {
    errno = ENOSPC;
    return -1;
}

std::string retry(const char* lineOpen = "") {
    testing::internal::CaptureStdout();
    sayContinuing("%s", lineOpen);
    RetryFailedSave();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(ExitSave, AFailedLastSaveIsTriedOnceMoreAndItsOutcomePrinted) {
    const struct {
        const char* what;
        bool failedBefore, diskFull;
        std::string out, file;
        const char* lineOpen = "";  // printed just before, without a line end
    } cases[] = {
        {"last save worked", false, false, "", "old\n"},
        {"disk freed since", true, false,
         "The last save of data.txt failed (No space left on device): trying once more\ndata.txt saved\n",
         "1\n1 1 2000\ne1\n\n"},
        {"disk still full", true, true,
         "The last save of data.txt failed (No space left on device): trying once more\n"
         "Cannot save data.txt: No space left on device\n"
         "data.txt is not saved: No space left on device; the changes since its last save are lost\n",
         "old\n"},
        // Its lines are its own: never glued to the "lol" that ends start-up.
        {"right after the start-up line", true, false,
         "lol\nThe last save of data.txt failed (No space left on device): trying once more\ndata.txt saved\n",
         "1\n1 1 2000\ne1\n\n", "lol"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir dir;
        writeBytes("data.txt", "old\n");
        resetAppState();
        fillDiary(1, "e%d", [](int i) { return myDate{i, 1, 2000}; });
        if (c.failedBefore) {
            writeHook = fullDisk;
            testing::internal::CaptureStderr();
            EXPECT_FALSE(O.Save());
            testing::internal::GetCapturedStderr();
        }
        writeHook = c.diskFull ? fullDisk : nullptr;
        testing::internal::CaptureStderr();
        EXPECT_EQ(retry(c.lineOpen), c.out);
        testing::internal::GetCapturedStderr();
        writeHook = nullptr;
        EXPECT_EQ(readFile("data.txt"), c.file);
    }
}

// Every ending may call the retry (a signal, the loss of the display, the
// end of the main loop): a failure gets one retry, not one per caller.
TEST(ExitSave, AFailureIsRetriedOnceWhateverEndsTheProgram) {
    WorkDir dir;
    writeBytes("data.txt", "old\n");
    resetAppState();
    fillDiary(1, "e%d", [](int i) { return myDate{i, 1, 2000}; });
    writeHook = fullDisk;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(O.Save());
    const std::string first = retry();
    const std::string second = retry();
    testing::internal::GetCapturedStderr();
    writeHook = nullptr;
    EXPECT_NE(first.find("trying once more"), std::string::npos) << first;
    EXPECT_EQ(second, "") << "the same failure was retried twice";

    // A new failure gets a retry of its own.
    testing::internal::CaptureStderr();
    writeHook = fullDisk;
    EXPECT_FALSE(O.Save());
    writeHook = nullptr;
    EXPECT_EQ(retry(),
              "The last save of data.txt failed (No space left on device): trying once more\ndata.txt saved\n");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(readFile("data.txt"), "1\n1 1 2000\ne1\n\n");
}

// A retry from another thread waits for a change of the diary under way, and
// saves the diary as the change leaves it.
TEST(ExitSave, ARetryFromAnotherThreadWaitsForAChangeUnderWay) {
    WorkDir dir;
    writeBytes("data.txt", "old\n");
    resetAppState();
    fillDiary(1, "b%d", [](int) { return myDate{2, 1, 2000}; });
    writeHook = fullDisk;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(O.Save());
    writeHook = nullptr;
    std::string said;
    {
        std::unique_lock<std::timed_mutex> change(diaryMutex);
        fillDiary(1, "a%d", [](int) { return myDate{1, 1, 2000}; });  // not in its sorted place yet
        std::thread ending([&] {
            testing::internal::CaptureStdout();
            RetryFailedSave();
            std::fflush(stdout);
            said = testing::internal::GetCapturedStdout();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        O.bubbleSort();
        change.unlock();
        ending.join();
    }
    testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("data.txt saved"), std::string::npos) << said;
    EXPECT_EQ(readFile("data.txt"), "2\n1 1 2000\na1\n\n2 1 2000\nb1\n\n");
}

// Every change of the diary, the load at start-up included, waits for a
// retry under way on another thread (it holds diaryMutex): none changes the
// diary in the middle of a save.
TEST(ExitSave, EveryChangeOfTheDiaryWaitsForARetryUnderWay) {
    const struct {
        const char* what;
        void (*change)();
    } cases[] = {
        {"the load at start-up", [] { LoadDiary(); }},
        {"an entry confirmed",
         [] {
             state = stateTyping;
             part = 4;
             std::snprintf(tName, sizeof tName, "a");
             handleKey(SDLK_RETURN);
         }},
        {"an entry removed",
         [] {
             state = stateRemoving;
             sel = 1;
             handleKey(SDLK_RETURN);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir dir;
        writeBytes("data.txt", "1\n1 1 2000\nb\n\n");
        resetAppState();
        testing::internal::CaptureStdout();
        if (c.change != cases[0].change) O.Load();
        std::atomic<bool> finished{false};
        std::unique_lock<std::timed_mutex> retry(diaryMutex);
        std::thread change([&] {
            c.change();
            finished.store(true);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(finished.load()) << "it did not wait";
        retry.unlock();
        change.join();
        std::fflush(stdout);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(finished.load());
    }
}

// A signal's retry may be saving when a key confirms an entry: the entry
// waits for the retry, then is saved; it must not be added beside the save,
// which would write the diary without it last (a slow disk: its write takes
// a second, the entry's own save does not wait that long).
std::atomic<bool> retryWriting{false};
ssize_t slowFirstWrite(int fd, const void* buf, size_t n) {
    if (!retryWriting.exchange(true)) std::this_thread::sleep_for(std::chrono::seconds(1));
    return write(fd, buf, n);
}

TEST(ExitSave, AnEntryConfirmedWhileARetrySavesIsSavedToo) {
    WorkDir dir;
    writeBytes("data.txt", "old\n");
    resetAppState();
    fillDiary(1, "b%d", [](int) { return myDate{2, 1, 2000}; });
    writeHook = fullDisk;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(O.Save());
    retryWriting.store(false);
    writeHook = slowFirstWrite;
    std::thread ending(RetryFailedSave);
    while (!retryWriting.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The last Return of a new entry: day 1, name "a".
    state = stateTyping;
    part = 4;
    std::snprintf(tD, sizeof tD, "1");
    std::snprintf(tM, sizeof tM, "1");
    std::snprintf(tY, sizeof tY, "2000");
    std::snprintf(tName, sizeof tName, "a");
    handleKey(SDLK_RETURN);
    ending.join();
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    writeHook = nullptr;
    EXPECT_EQ(readFile("data.txt"), "2\n1 1 2000\na\n\n2 1 2000\nb1\n\n");
}


// The same, with the entry typed key by key, the retry starting while the
// last Return is under way. Every key first takes diaryMutex for a moment
// (the band's news goes), so a retry begun before the key only delays it;
// here it begins at the first line that Return prints, before the entry
// is added, and its save is slowed on the disk's flush until that key has
// been handled (a second at most). An add that does not hold diaryMutex
// then saves beside the retry, whose older diary lands last.
namespace typed {
std::thread::id mainThread;
std::atomic<bool> armed{false}, retryStarted{false}, retryFlushing{false}, keyHandled{false};
thread_local bool onRetryThread = false;
std::thread ending;

int slowRetryFlush(int fd) {
    if (onRetryThread && !retryFlushing.exchange(true))
        for (int waited = 0; waited < 1000 && !keyHandled.load(); waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return fsync(fd);
}

void startRetryAtFirstLine(bool, const char*) {
    if (std::this_thread::get_id() != mainThread || !armed.exchange(false)) return;
    retryStarted.store(true);
    ending = std::thread([] {
        onRetryThread = true;
        RetryFailedSave();
    });
    // Until the retry saves, or finds the diary held (a second at most).
    for (int waited = 0; waited < 1000 && !retryFlushing.load(); waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Types an entry from the menu: day, month, year, name, empty description;
// `beforeLast` runs before its last Return.
void typeEntry(const char* day, const char* month, const char* year, const char* name, void (*beforeLast)()) {
    handleKey(SDLK_RETURN);
    for (const char* field : {day, month, year, name}) {
        for (const char* c = field; *c; ++c) handleKey(*c);
        handleKey(SDLK_RETURN);
    }
    beforeLast();
    handleKey(SDLK_RETURN);
}
}  // namespace typed

TEST(ExitSave, AnEntryTypedWhileARetrySavesIsSavedWithItInCalendarOrder) {
    using namespace typed;
    WorkDir dir;
    writeBytes("data.txt", "0\n");
    resetAppState();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(O.Load());
    // "b" on 2/1/2000 is not saved: the disk is full.
    writeHook = fullDisk;
    typeEntry("2", "1", "2000", "b", [] {});
    writeHook = nullptr;
    ASSERT_NE(O.saveFailure[0], '\0');

    mainThread = std::this_thread::get_id();
    armed.store(false);
    retryStarted.store(false);
    retryFlushing.store(false);
    keyHandled.store(false);
    syncHook = slowRetryFlush;
    sayThrough(startRetryAtFirstLine);
    typeEntry("1", "1", "2000", "a", [] { armed.store(true); });
    keyHandled.store(true);
    if (ending.joinable()) ending.join();
    sayThrough(nullptr);
    syncHook = nullptr;
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(retryStarted.load()) << "the last Return printed nothing: the retry never ran beside it";
    EXPECT_EQ(readFile("data.txt"), "2\n1 1 2000\na\n\n2 1 2000\nb\n\n");
}

}  // namespace
