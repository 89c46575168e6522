// At exit, a diary whose last save failed is saved once more, and the
// outcome is printed; a diary whose last save worked is not written again.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "app.h"
#include "app_state.h"
#include "atomic_file.h"
#include "work_dir.h"

namespace {

ssize_t fullDisk(int, const void*, size_t) {
    errno = ENOSPC;
    return -1;
}

std::string retry() {
    testing::internal::CaptureStdout();
    RetryFailedSave();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(ExitSave, AFailedLastSaveIsTriedOnceMoreAndItsOutcomePrinted) {
    const struct {
        const char* what;
        bool failedBefore, diskFull;
        std::string out, file;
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
        EXPECT_EQ(retry(), c.out);
        testing::internal::GetCapturedStderr();
        writeHook = nullptr;
        EXPECT_EQ(readFile("data.txt"), c.file);
    }
}

}  // namespace
