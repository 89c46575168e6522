// app_state.h: filling the application's diary for tests that drive the
// globals directly (resetAppState, in app.h, starts them afresh).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>

#include "app.h"
#include "layout.h"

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
