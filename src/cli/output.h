// output.h: where quorb-diary writes its results, and the end of its
// standard output.
//
// A command's result goes to standard output or, for `export --output FILE`,
// to a file chosen by its kind, so that a name means what it means to a
// shell's `>`:
//   - "-" is standard output.
//   - A name of the file that standard output or standard error already is
//     (/dev/stdout, /proc/self/fd/1, the file's own name) is written through
//     that descriptor, in the mode it was opened in: `>>` appends, and a pipe
//     or a socket stays one.
//   - A regular file, a link to one or a new name is replaced whole, safely
//     (writeFileAtomic, atomic_file.h); the links stay links.
//   - A FIFO or a character device (a terminal, /dev/null) is written into,
//     never replaced or made: opened without O_CREAT, with O_NOCTTY, and for
//     a FIFO after waiting for its reader, as a shell's `>` waits.
//   - A folder, a block device or a socket is refused: nothing is written.
//   - The diary's own files are refused, whatever name leads to them.
// Every failure is one line through complain() naming the file and the
// system's reason. A reader that goes away (a closed pipe or FIFO) ends the
// program quietly by SIGPIPE, as any filter ends, whether or not SIGPIPE was
// ignored (libdbus ignores it once it connects).
#pragma once

#include <string>
#include <vector>

// Writes `data` to `target` as the top of this file says. `ownFiles` are the
// absolute paths of the diary's files (they need not exist); a target that
// is one of them, by device and inode where it exists and by its folder's
// real path and its name where it does not, is refused. Returns statusDone,
// statusFailed (a write, an open or a close failed) or statusRefused (an
// own file, a folder, a block device or a socket; nothing written), the last
// two after one line.
int writeOutput(const std::string& target, const std::string& data, const std::vector<std::string>& ownFiles);

// Flushes standard output for a command that is done with it: statusDone,
// or statusFailed after "cannot write standard output: <reason>" (said once:
// closeStandardOutput does not repeat it).
int flushStandardOutput();

// Flushes and closes standard output, once, at the end of the program, as
// gnulib's close_stdout: data still pending or an earlier failed write is a
// failure, while a descriptor that was closed with nothing to write is not.
// statusDone, or statusFailed after the line above.
int closeStandardOutput();
