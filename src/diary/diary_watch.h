// diary_watch.h: noticing that something else wrote the diary's file.
//
// A diaryWatch asks the kernel (inotify) to report a file written and closed
// or renamed into place in the folder of the diary's final target: a sync
// tool renaming a new data.txt over the old one, an editor saving it, another
// window's or the command line's save, a conflict copy arriving. It owns one
// descriptor, non-blocking, for the caller's loop to wait on or to look at;
// it has no thread and wakes nobody while the folder is quiet. It reports
// that the diary may have changed, not what changed: the caller compares the
// file with what it last read or wrote (organiser::reload), which finds its
// own saves unchanged.
//
// Where inotify is missing or the folder cannot be watched, start fails with
// the reason and fd() stays -1: the caller then looks at the file once a
// second instead.
#pragma once

#include <string>

class diaryWatch {
public:
    diaryWatch() = default;
    ~diaryWatch();
    diaryWatch(const diaryWatch&) = delete;
    diaryWatch& operator=(const diaryWatch&) = delete;

    // Starts watching the folder of finalTarget(diaryFile). Returns 0, or an
    // errno (fd() is then -1). Starting again first stops the last watch.
    int start();
    // The descriptor, readable when events are queued; -1 when not watching.
    int fd() const { return fd_; }
    // Takes every queued event without waiting. True when one concerned the
    // diary's file or a conflict copy of it, or when the kernel dropped events
    // (so nothing is missed); false when there were none, or no watch.
    bool check();
    // Ends the watch and closes the descriptor.
    void stop();

private:
    int fd_ = -1;
    std::string name_;  // the diary file's name in its folder
};
