// diary_watch.h: noticing that something else wrote the diary's file.
//
// Two ways, which the window uses together where one is not enough:
//
// diaryWatch asks the kernel (inotify) to report what happens to the files
// the diary is made of, in the folder of the diary's final target: the
// diary's file itself, "removed.txt" beside it and the sync tools' conflict
// copies (conflict_copies.h). The folder is watched only for names made,
// moved in or out and deleted, which are rare; each of those files is
// watched on its own for writes, closes after writing, attribute changes and
// its own deletion or move, and the watch moves to the new file when one is
// put under the name (a rename over it, an editor's save, a delete and
// create). So another program busy with other files in the folder (a log, a
// build) costs nothing: the kernel queues none of its events. It owns one
// descriptor, non-blocking, for the caller's loop to wait on; it has no
// thread. It reports that the diary may have changed, not what changed: the
// caller compares the file with what it last read or wrote
// (organiser::reload), which finds its own saves unchanged.
//
// diaryLook looks at the same files by opening them, for the caller to do
// once a second: where the folder cannot be watched, and beside the watch
// where the folder's file system is one whose changes made elsewhere
// inotify does not see (unseenChangesOn: FUSE, network file systems).
// Opening the file, rather than a stat of its name, makes an NFS client ask
// the server (close-to-open), where a stat may be answered from its cache.
//
// Bad input: a folder that cannot be watched makes start fail with the
// reason; files missing, unreadable or of the wrong type are looked at as
// they are (a missing file is a state like any other) and never waited on.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

// What diaryWatch::check found.
enum class watchNews {
    none,      // nothing that concerns the diary
    settling,  // one of its files was made, or written without being closed yet:
               // look at it in watchSettleMs, unless `changed` comes first
    changed    // one of its files changed, or events were lost: look now
};
// How long after a file was made (whose close may come before its watch)
// or written without a close (truncate(1)) it is looked at.
constexpr int watchSettleMs = 250;
// Files watched by name at once: the diary, removed.txt, and conflict copies
// being written in place (a copy renamed into the folder needs no watch).
constexpr int watchedNamesMax = 8;

class diaryWatch {
public:
    diaryWatch() = default;
    ~diaryWatch();
    diaryWatch(const diaryWatch&) = delete;
    diaryWatch& operator=(const diaryWatch&) = delete;

    // Starts watching the folder of finalTarget(diaryFile) and the diary's
    // files in it. Returns 0, or an errno (fd() is then -1). Starting again
    // first stops the last watch.
    int start();
    // The descriptor, readable when events are queued; -1 when not watching.
    int fd() const { return fd_; }
    // Takes every queued event without waiting, and follows the names to
    // the files now under them. The strongest news among the events; none
    // when there were none, or no watch.
    watchNews check();
    // False once the kernel dropped the folder's watch (the folder was
    // deleted, or its file system unmounted): names made there from then on
    // are not seen.
    bool watchingFolder() const { return fd_ >= 0 && folderWd_ >= 0; }
    // Ends the watch and closes the descriptor.
    void stop();

private:
    enum class kind : uint8_t { none, diary, removed, copy };
    struct named {
        int wd;     // inotify's watch on the file, -1 for a free slot
        kind what;  // which of the diary's files it is
    };
    kind concerns(const char* name) const;
    void watchName(kind what, const char* name);
    void dropWd(int wd);
    named* slotOf(int wd);
    watchNews take(const void* event);

    int fd_ = -1;
    int folderWd_ = -1;
    named names_[watchedNamesMax] = {};
    std::string folder_;  // the folder of the diary's final target
    std::string name_;    // the diary file's name in it
    std::string stem_;    // that name without its extension ("data"), as conflict copies begin
    std::string ext_;     // and its extension (".txt"), as they end
};

// Where changes made elsewhere cannot be trusted to reach inotify: the name
// of the file system whose statfs type is `fsType` (FUSE, which covers
// bindfs and the sync tools' mounts, NFS, SMB, 9p, ...), or null for one
// whose changes all pass through this kernel.
const char* unseenChangesOn(long fsType);
// The same for the file system that holds `folder`; null also when statfs fails.
const char* unseenChangesAt(const char* folder);

// One look at the diary's files: what fstat says of each, after opening it.
class diaryLook {
public:
    // Takes what is there now as seen.
    void start();
    // Opens the diary (through its link, as it is read), removed.txt and
    // their folder, and compares what fstat says of each with the last look
    // (device, inode, size, modification and change times, or that it was
    // missing). True when anything differs.
    bool changed();

private:
    struct seen {
        int err;  // 0 when opened, else why not (ENOENT: missing)
        dev_t dev;
        ino_t ino;
        off_t size;
        int64_t mtimeSec, mtimeNsec, ctimeSec, ctimeNsec;
        bool operator==(const seen& o) const;
    };
    static seen seenAt(const std::string& path, int flags);
    seen diary_ = {}, removed_ = {}, folder_ = {};
    std::string removedPath_, folderPath_;
};
