// diary_lock.h: one program per diary.
//
// The locks are the kernel's (flock), so a crash or SIGKILL releases them
// and a symbolic link and its target are one diary. They are held until the
// process ends:
//   - "<diary>.lock" beside the diary's final target, when it is the
//     program's own: a regular file of this user with one link, never
//     followed, truncated or written otherwise. The holder writes its process
//     id into it for the next program to name. The folder that holds the
//     diary is then locked shared, so that ...
//   - ... where that name is taken by anything else (a link, a FIFO, a
//     folder, a hard link, another user's file), or where no lock file can be
//     made (a read-only folder), the folder itself is locked exclusively
//     instead. Whatever sits at the name, two programs on one diary meet on
//     the folder. The price is the safe one: two diaries in one such folder
//     cannot be open at once.
//   - A diary with more than one hard link is locked itself too: it is only
//     ever rewritten in place, so the lock stays with it, and a program
//     started on another of its names is refused.
// A second program names the holder from the kernel's list of locks
// (/proc/locks), or from the lock file, waiting a moment for a holder that
// has only just started.
#pragma once

#include <string>

enum class lockResult {
    held,    // this process holds the lock
    busy,    // another process holds it
    missing  // no lock could be taken for another reason: go on without one
};

// Takes the lock for the diary at `path`. On busy, *holder is the other
// process's id, or 0 when it is not known yet; on missing, *err says why (an
// errno). *planted (when given) says what took the lock file's name, when
// that was not this program's lock file ("" otherwise), and *lockName that
// name. A lock file made here is removed again unless the lock is held.
lockResult lockDiary(const char* path, long* holder, int* err, std::string* planted = nullptr,
                     std::string* lockName = nullptr);
// Removes the lock file when this process made it, and lets the locks go:
// for a start that is refused after the lock was taken, so that it leaves
// nothing behind.
void dropDiaryLock();
