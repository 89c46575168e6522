// output.h: writing the generated files. Each writer creates the folders on
// the way and prints one line naming the file and the reason when it fails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes the bytes to `path`, replacing the file; false on failure.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
// The same for text, written exactly as given (no line-end translation).
bool writeText(const std::string& path, const std::string& text);
