// app_state.h: the application's globals for tests that drive them directly.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>

#include "app.h"

// Back to how the program starts: the menu, add highlighted, page 1, empty
// typing buffers and an empty diary.
inline void resetAppState() {
    state = 1;
    selected = 1;
    dis = 1;
    sel = 0;
    part = 0;
    wordLen = 0;
    clearTmps();
    O = organiser();
    viewEn = entry();
}

// Adds n entries with empty descriptions to O, named by `nameFormat` (one %d)
// and dated by `dateOf`, without the diary's "inserted at" lines.
inline void fillDiary(int n, const char* nameFormat, myDate (*dateOf)(int)) {
    testing::internal::CaptureStdout();
    for (int i = 1; i <= n; ++i) {
        char name[mx] = {}, desc[mx2] = {};
        std::snprintf(name, sizeof name, nameFormat, i);
        entry e;
        e.set(dateOf(i), name, desc);
        O.add(e);
    }
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
}
