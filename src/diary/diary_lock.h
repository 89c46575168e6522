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
//   - The diary's own file is locked too, so that a second program meets the
//     first on the file it would open, whatever became of the names around
//     it: a lock file removed or replaced by a sync tool, a hard link made
//     in another folder after the first start. A save puts a new file in
//     the diary's place, and so may another writer; recheckDiaryLock locks
//     that one (after each save, and before the window takes a change in).
// Every descriptor is open for reading only: a held lock never keeps the
// file system from being remounted read-only.
// A second program names the holder from the kernel's list of locks
// (/proc/locks), or from the lock file, waiting a moment for a holder that
// has only just started.
//
// No lock meets across a FUSE mirror of the folder (bindfs, a sync tool's
// view), where each side has locks of its own: there two programs can open
// one diary, and only what each save does with the other's changes keeps
// them both.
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
// Once the lock is held: makes sure its names still lead to what it holds,
// before and after a save, and before a change made elsewhere is taken in. A lock file that was removed or replaced is made
// or locked again; a new diary file (after a save, or another tool's rename)
// is locked. Where another program got in meanwhile, says so once, naming
// it, and goes on. Nothing when no lock is held; nothing runs when idle.
void recheckDiaryLock();
// Called between opening (or making) the lock file and locking it; null in
// the program. Lets a test put another program in between.
extern void (*beforeLockHook)();
// The one process holding an flock on `fd`'s file, from the kernel's list
// of locks; 0 when it says nothing clear (not there, or several holders).
long flockHolder(int fd);
// flock, exclusive, without waiting, on the lock file `name` open as *fd;
// where an exclusive lock needs a file open for writing (NFS), *fd is
// swapped for such a one. 0 or an errno (EWOULDBLOCK: held elsewhere).
int flockExclusive(int* fd, const std::string& name);
// Removes the lock file when this process made it, and lets the locks go:
// for a start that is refused after the lock was taken, so that it leaves
// nothing behind.
void dropDiaryLock();
