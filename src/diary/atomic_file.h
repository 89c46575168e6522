// atomic_file.h: replacing a file so that a crash or power loss leaves either
// the old content or the new, never a cut file; and keeping copies of a file
// that never overwrite another copy.
//
// The file replaced is the final target of any symbolic links: the links stay
// links. The temporary file has a fresh name of its own, created exclusively,
// so nothing already in the folder (a planted "data.txt.tmp", a link, another
// program's temporary file) is ever opened, truncated or removed.
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// The file `path` names once every symbolic link on the way is followed;
// `path` itself when it is no link. A link that points nowhere gives the
// place it points to. Only the last component is followed: folders on the
// way are taken as they are.
std::string finalTarget(const std::string& path);

// How writeFileAtomic went.
struct writeOutcome {
    bool inPlace = false;  // the folder refused a temporary file: the file was rewritten in place
    int folderError = 0;   // why the folder refused it (an errno)
    struct stat written {};  // the file as it is now, after a success
};

// Writes `data` to a new temporary file beside the final target of `path`,
// gives it the old file's permission bits (and owner and group where allowed),
// flushes it to disk and renames it over the target. When the folder refuses
// the temporary file (EACCES, EROFS, EPERM) but the target exists, the target
// is rewritten in place and flushed instead. Returns 0, or the errno of the
// step that failed; on failure the target is left as it was (the temporary
// file is removed), except that a failed in-place rewrite may leave it cut.
int writeFileAtomic(const std::string& path, const std::string& data, writeOutcome* how = nullptr);

// Keeps the bytes of the open regular file `fd` (read from its start, in
// pieces, never whole in memory) as `base`, or, when `base` exists holding
// other bytes, as the first free name of base.1, base.2, ... A name that
// already holds exactly these bytes is taken as the copy and not written
// again. Sets *name to the file holding the copy and *fresh to whether it was
// written now. Returns 0 or an errno; a copy cut short is removed.
int keepCopy(int fd, const std::string& base, std::string* name, bool* fresh);

// Called after the temporary file is on disk and before the rename; null in
// the program. Lets a test stop a save at its most delicate moment.
extern void (*beforeRenameHook)(const std::string& tmpPath);
// Every write of file data (temporary file, in-place rewrite, copies) goes
// through this; null in the program, which then calls write(2). Lets a test
// fill the disk.
extern ssize_t (*writeHook)(int fd, const void* buf, size_t n);
