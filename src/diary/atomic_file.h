// atomic_file.h: replacing a file so that a crash or power loss leaves either
// the old content or the new, never a cut file; and keeping copies of a file
// that never overwrite another copy.
//
// The file replaced is the final target of any symbolic links: the links stay
// links. The temporary file has a fresh name of its own, created exclusively,
// so nothing already in the folder (a planted "data.txt.tmp", a link, another
// program's temporary file) is ever opened, truncated or removed. Its name
// fits wherever the target's name fits.
//
// Where a new file cannot take the old one's place (the folder refuses the
// temporary file or the rename, the file has other hard links, its extended
// attributes cannot be given to a new file), the file is rewritten in place.
// That is not atomic, but ordered so that a crash leaves the old content, the
// new, or a file that does not load whole (and so is copied before its next
// save); where the folder allows, the new content is first whole on disk in
// the temporary file, which only goes once the rewrite is on disk.
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// The file `path` names once every symbolic link on the way is followed;
// `path` itself when it is no link. A link that points nowhere gives the
// place it points to. Only the last component is followed: folders on the
// way are taken as they are. A relative link is taken from the folder of the
// link that holds it.
std::string finalTarget(const std::string& path);

// The folder part of `path`: "." when it has none, "/" for the root.
std::string directoryOf(const std::string& path);

// Why a file had to be rewritten in place rather than replaced.
enum class inPlaceReason {
    none,        // replaced atomically
    folder,      // the folder refuses a new file (folderError says why)
    rename,      // the folder refuses to replace the file, which the user may write (a sticky folder)
    links,       // the file has other hard links, which must see the new content
    attributes   // its extended attributes (ACLs among them) cannot be given to a new file
};

// How writeFileAtomic went.
struct writeOutcome {
    inPlaceReason inPlace = inPlaceReason::none;
    int folderError = 0;     // why the folder refused (an errno), for inPlaceReason::folder
    bool readOnly = false;   // the target is write-protected: nothing was written
    struct stat written {};  // the file as it is now, after a success
};

// Writes `data` to a new temporary file beside the final target of `path`,
// gives it the old file's owner and group (where allowed), permission bits
// and extended attributes, flushes it to disk, renames it over the target and
// flushes the folder. A mode or owner the file system cannot keep (FAT,
// exFAT) is left as it comes. Falls back to rewriting in place as the top of
// this file says, also when no new file can be made (no inode, quota or
// descriptor left). A target that exists and that the user may not write (no write
// bit at all, or refused by access) is never replaced: *how says readOnly and
// EACCES comes back. Returns 0, or the errno of the step that failed; on
// failure the target is left as it was, except for a crash or an error in
// the middle of an in-place rewrite.
int writeFileAtomic(const std::string& path, const std::string& data, writeOutcome* how = nullptr);

// Removes the temporary files that writeFileAtomic left beside the final
// target of `path` when it was cut off (a crash, a kill): only names of its
// own making, and only this user's regular files with one link; links are
// never followed. For a process that holds the diary's lock, so that no
// save is under way. Sets *removed; returns 0 or the errno of the first
// failure.
int removeStaleTemporaries(const std::string& path, int* removed);

// Keeps the bytes of the open regular file `fd` (read from its start, in
// pieces, never whole in memory) as `base`, or, when `base` exists holding
// other bytes, as the first free name of base.1, base.2, ... A name that
// already holds exactly these bytes is taken as the copy and not written
// again. Sets *name to the file holding the copy and *fresh to whether it was
// written now. Returns 0 or an errno; a copy cut short is removed.
int keepCopy(int fd, const std::string& base, std::string* name, bool* fresh);

// The user's base folder that the XDG variable `variable` names when it is
// absolute, else HOME (or the password database's home) and `underHome`
// (".local/share"). Returns 0 and sets *base, or ENOENT.
int xdgBase(const char* variable, const char* underHome, std::string* base);

// The folder for copies that cannot be kept beside the diary:
// $XDG_DATA_HOME/quorb-organiser/rescued (an absolute XDG_DATA_HOME only),
// else ~/.local/share/quorb-organiser/rescued. Made, private, when missing.
// Returns 0 and sets *dir, or an errno.
int rescueFolder(std::string* dir);

// Called after the temporary file is on disk and before the rename; null in
// the program. Lets a test stop a save at its most delicate moment.
extern void (*beforeRenameHook)(const std::string& tmpPath);
// Called before each step of an in-place rewrite: "reserve", "write",
// "truncate", "sync", and "done" after the last; null in the program. Lets a
// test end the process at each step.
extern void (*inPlaceHook)(const char* step);
// Every write of file data (temporary file, in-place rewrite, copies) goes
// through this; null in the program, which then calls write(2). Lets a test
// fill the disk.
extern ssize_t (*writeHook)(int fd, const void* buf, size_t n);
// Every flush to disk (files and folders) goes through this; null in the
// program, which then calls fsync(2). Lets a test see what is flushed when.
extern int (*syncHook)(int fd);
// Every change of a new file's mode goes through this; null in the program,
// which then calls fchmod(2). Lets a test be a file system that keeps no mode.
extern int (*chmodHook)(int fd, mode_t mode);
// Every temporary file is made through this; null in the program, which then
// calls open(2). Lets a test run out of descriptors or quota.
extern int (*createTempHook)(const char* path, int flags, mode_t mode);
// Every listing of a file's extended attributes goes through this (`path`
// null for the open file `fd`); null in the program, which then calls
// llistxattr(2) or flistxattr(2). Lets a test be a file system without them.
extern ssize_t (*listAttributesHook)(const char* path, int fd, char* list, size_t size);
