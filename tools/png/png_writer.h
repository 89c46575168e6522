// png_writer: 8-bit RGB pictures as PNG files, without a compression library.
//
// The pixels go into stored (uncompressed) deflate blocks: the files are a
// little larger than a compressed PNG, every PNG reader takes them, and the
// writer stays a page long. Used for the menu icon and for the window tests'
// screenshots.
//
// A picture is w × h pixels of 3 bytes (red, green, blue), rows from the top.
// Sizes that do not match the pixel data are the caller's error (asserted).
#pragma once

#include <cstdint>
#include <vector>

namespace png {

// The whole PNG file for the picture.
std::vector<uint8_t> encodeRgb(int w, int h, const std::vector<uint8_t>& rgb);

// Writes the picture to path. False when the file cannot be written, with
// errno saying why.
bool writeRgb(const char* path, int w, int h, const std::vector<uint8_t>& rgb);

}  // namespace png
