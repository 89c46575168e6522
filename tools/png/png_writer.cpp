// png_writer.cpp: PNG signature, IHDR, one IDAT of stored deflate blocks, IEND.
#include "png_writer.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>

namespace png {
namespace {

// Bitwise CRC-32 with the reflected polynomial 0xEDB88320, as PNG asks; 0u - (c & 1) is all ones
// only when the low bit is set, so the XOR needs no branch.
uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}

void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    put32(out, uint32_t(data.size()));
    // The CRC covers the type and the data but not the length, so it starts after the length.
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored blocks, 65535 bytes each at most, the last one
// flagged final.
std::vector<uint8_t> zlibStored(const std::vector<uint8_t>& raw) {
    // 0x78 0x01 is deflate with a 32 KiB window and no dictionary; 0x7801 = 30721 = 31 × 991, the
    // multiple of 31 the header check needs.
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t off = 0;
    // A do-while, so even empty input gives one final (empty) block.
    do {
        size_t len = std::min<size_t>(65535, raw.size() - off);
        bool last = off + len == raw.size();
        // One header byte with the final bit and block type 00 (stored), then LEN and its
        // complement NLEN, both little-endian.
        z.push_back(last ? 1 : 0);
        z.push_back(uint8_t(len));
        z.push_back(uint8_t(len >> 8));
        z.push_back(uint8_t(~len));
        z.push_back(uint8_t(~len >> 8));
        z.insert(z.end(), raw.begin() + off, raw.begin() + off + len);
        off += len;
    } while (off < raw.size());

    // Adler-32 of the uncompressed bytes, stored big-endian; the modulo at each byte keeps both
    // sums below 65521.
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);
    return z;
}

}  // namespace

std::vector<uint8_t> encodeRgb(int w, int h, const std::vector<uint8_t>& rgb) {
    assert(w > 0 && h > 0 && "a PNG has at least one pixel");
    assert(rgb.size() == size_t(w) * size_t(h) * 3 && "three bytes a pixel, no more, no less");

    const size_t row = size_t(w) * 3;
    std::vector<uint8_t> raw;
    raw.reserve((row + 1) * size_t(h));
    for (int y = 0; y < h; ++y) {
        // Every row starts with its filter byte, so raw holds (3w + 1) × h bytes: 7 for a 2 × 1
        // picture.
        raw.push_back(0);  // filter type: none
        raw.insert(raw.end(), rgb.begin() + y * row, rgb.begin() + (y + 1) * row);
    }

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> ihdr;
    put32(ihdr, uint32_t(w));
    put32(ihdr, uint32_t(h));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8 bits a channel, RGB, deflate, no filter, no interlace
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", zlibStored(raw));
    chunk(out, "IEND", {});
    return out;
}

bool writeRgb(const char* path, int w, int h, const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> file = encodeRgb(w, h, rgb);
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    bool wrote = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // Saved at once, since fclose may change errno.
    int err = errno;
    bool closed = std::fclose(f) == 0;
    if (wrote && closed) return true;
    // No half picture is left behind to look finished to the next build.
    if (!wrote) errno = err;
    err = errno;
    std::remove(path);
    errno = err;
    return false;
}

}  // namespace png
