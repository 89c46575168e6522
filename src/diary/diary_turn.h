// diary_turn.h: writers take turns.
//
// Every writer of ours (a window's save, its write-back after a reload, the
// conflict-copy merge, each command line that writes) changes "data.txt" and
// "removed.txt" only while it holds the diary's turn: one short exclusive
// lock, taken before the file is read and let go right after the rename.
// Readers take no turn. Sync tools and editors take none either; what they
// write is met by the merge (merge.h).
//
// The locks, who takes which, and why (see diary_lock.h for the first two):
//   - "<diary>.lock": held by a window for its whole life (flock, exclusive).
//     A command line never takes it.
//   - the diary's own file: flock'ed by a window for its whole life, so that
//     a second window meets the first whatever became of the names.
//   - "<diary>.turn": the turn. flock, exclusive, beside the diary's final
//     target; made when missing, with the lock file's rules: never through a
//     link, only a regular file with one link, opened for reading
//     (reopened for writing where an exclusive lock needs it, as on NFS), so
//     read-only media stay remountable. Held for one change, never longer.
//     Another user's turn file is taken too (a diary several users may
//     write), and the file is made readable by all for the same reason.
//   - Where that name is taken by something else (a folder, a FIFO, a link,
//     a file with other hard links), "<diary>.turn-2" is used the same way.
//   - Where no turn file can be made (a read-only folder, no inode left),
//     the turn is an open-file-description byte lock (F_OFD_SETLK) far past
//     the end of the diary file itself, which is what exists there: every
//     save there rewrites the file in place, so it stays the diary. Such locks and flock do
//     not meet on local file systems, so the window's flock on the same file
//     is no obstacle. A save renames a new file into place, so a writer that
//     gets the lock checks that it still holds the file at the diary's name
//     and tries again when not.
//   - Where neither can be had (no diary file and no way to make one), no
//     write can succeed either: take() says why.
// Order: a window takes the turn without waiting, before its diaryMutex, and
// tries again later from its loop when busy; it never waits while it holds
// diaryMutex. A command line waits a bounded time, then names the holder.
#pragma once

#include <string>

// The turn file's name is the diary's final target's with this added.
constexpr const char* turnSuffix = ".turn";
// How long a command line waits for its turn.
constexpr int turnWaitMs = 10000;
// How long a window that is ending waits for its turn.
constexpr int turnEndWaitMs = 2000;

// One writer's turn. Let go by release() or the destructor; a crash or a
// kill lets it go too (the kernel's locks).
class diaryTurn {
public:
    diaryTurn() = default;
    ~diaryTurn() { release(); }
    diaryTurn(const diaryTurn&) = delete;
    diaryTurn& operator=(const diaryTurn&) = delete;

    // Takes the turn for the diary "data.txt" in the working directory,
    // trying for at most waitMs (0: once). Returns 0 when held; EWOULDBLOCK
    // when another process held it all that time (holder() names it, 0 when
    // unknown); or the errno of why no turn can be had at all.
    int take(int waitMs);
    void release();
    bool held() const { return fd_ >= 0; }
    // The process that held the turn when take() gave up; 0 when unknown.
    long holder() const { return holder_; }
    // What the turn is taken on: the turn file's name, or the diary's.
    const std::string& on() const { return on_; }

private:
    int tryOnce();
    int fd_ = -1;
    long holder_ = 0;
    std::string on_;
};

// The holder as a user can act on it: "process 1234 (quorb-diary), stopped:
// kill -CONT 1234 lets it finish", "process 1234 (quorb-organiser), running",
// or "another process" when pid is 0.
std::string describeHolder(long pid);

// Called once the turn is held, before anything is read; null in the
// program. Lets a test park a writer inside its turn.
extern void (*insideTurnHook)();
