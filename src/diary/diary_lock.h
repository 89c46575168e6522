// diary_lock.h: one program per diary.
//
// The lock is the kernel's (flock) on "<diary>.lock" beside the diary's final
// target, so a crash or SIGKILL releases it and a symbolic link and its
// target are one diary. Where the folder allows no lock file (read-only), the
// diary file itself is locked. The lock is held until the process ends; the
// holder writes its process id into the lock file for the next one to name.
#pragma once

enum class lockResult {
    held,    // this process holds the lock
    busy,    // another process holds it
    missing  // no lock could be taken for another reason: go on without one
};

// Takes the lock for the diary at `path`. On busy, *holder is the other
// process's id, or 0 when unknown; on missing, *err says why (an errno).
lockResult lockDiary(const char* path, long* holder, int* err);
