// atomic_file.h: replacing a file so that a crash or power loss leaves either
// the old content or the new, never a cut file.
#pragma once

#include <string>

// Writes `data` to "<path>.tmp" in the same directory, flushes it to disk and
// renames it over `path`. Returns 0, or the errno of the step that failed; on
// failure `path` is left as it was and the temporary file is removed.
int writeFileAtomic(const std::string& path, const std::string& data);

// Called after the temporary file is on disk and before the rename; null in
// the program. Lets a test stop a save at its most delicate moment.
extern void (*beforeRenameHook)(const std::string& tmpPath);
