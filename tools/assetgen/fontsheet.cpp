// fontsheet.cpp: font sheet, advance table and licence.
#include "fontsheet.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "output.h"

namespace {

// Places one glyph in its cell of the sheet; false when its ink cannot fit
// the window the text drawer blits.
bool placeGlyph(std::vector<uint8_t>& sheet, int code, const Glyph& g) {
    const int w = g.advance;
    const int windowLeft = cellSide / 2 - w / 2;
    const int windowRight = windowLeft + w + 1;  // last column blitted
    int first = windowLeft + g.left;
    // Ink left of the pen (a "j" or a "T") moves right into the window, and ink
    // past its right end moves left as far as the window allows.
    if (first < windowLeft) first = windowLeft;
    if (first + g.width - 1 > windowRight) first = std::max(windowLeft, windowRight - g.width + 1);
    const int topRow = baselineRow - g.top;
    if (g.width > 0 && (first + g.width - 1 > windowRight || first + g.width > cellSide)) {
        std::printf("assetgen: glyph %d is %d pixels wide, its window %d\n", code, g.width, w + 2);
        return false;
    }
    if (g.rows > 0 && (topRow < 0 || topRow + g.rows > cellSide || g.rows > maxInkRows)) {
        std::printf("assetgen: glyph %d does not fit its cell's height\n", code);
        return false;
    }
    const int cellX = (code % 16) * cellSide, cellY = (code / 16) * cellSide;
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.width; ++c)
            sheet[size_t(cellY + topRow + r) * sheetSide + size_t(cellX + first + c)] =
                g.alpha[size_t(r) * size_t(g.width) + size_t(c)];
    return true;
}

}  // namespace

bool writeFontDir(const std::string& dir, const Typeface& face) {
    std::vector<uint8_t> sheet(size_t(sheetSide) * sheetSide, 0);
    std::vector<uint8_t> advances(256, 0);
    Glyph space;
    if (!face.glyph(' ', space)) {
        std::printf("assetgen: the face has no space\n");
        return false;
    }
    for (int code = 0; code < 256; ++code) {
        Glyph g;
        // Printable ASCII and the Latin-1 supplement; the control codes
        // (0-31, 127-159) stay empty.
        bool printable = (code >= 32 && code < 127) || code >= 160;
        if (!printable || !face.glyph(uint32_t(code), g)) {
            if (printable) {
                std::printf("assetgen: the face has no glyph for %d\n", code);
                return false;
            }
            advances[size_t(code)] = uint8_t(space.advance);
            continue;
        }
        if (g.advance < 0 || g.advance > 255 || !placeGlyph(sheet, code, g)) return false;
        advances[size_t(code)] = uint8_t(g.advance);
    }
    return writeText(dir + "/font.ini", std::to_string(sheetSide) + "\n") &&
           writeFile(dir + "/font.raw", sheet) && writeFile(dir + "/font.dat", advances);
}

bool writeFontLicence(const std::string& dir, const std::string& copyrightFile,
                      const std::string& faceName) {
    std::ifstream in(copyrightFile);
    if (!in) {
        std::printf("assetgen: cannot read %s\n", copyrightFile.c_str());
        return false;
    }
    // The machine-readable Debian format: paragraphs of "Field: value" lines,
    // continuation lines indented, " ." standing for an empty line.
    std::ostringstream notice, licence;
    std::string line, field;
    bool inFiles = false, found = false;
    while (std::getline(in, line)) {
        if (line.empty()) {
            if (inFiles) break;
            continue;
        }
        if (line[0] != ' ' && line[0] != '\t') {
            size_t colon = line.find(':');
            field = colon == std::string::npos ? "" : line.substr(0, colon);
            std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            while (!value.empty() && value.back() == ' ') value.pop_back();
            if (field == "Files") inFiles = found = (value == "*");
            else if (inFiles && field == "Copyright") notice << value << "\n";
            continue;
        }
        if (!inFiles) continue;
        std::string text = line.substr(line.find_first_not_of(" \t"));
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (text == ".") text.clear();
        if (field == "Copyright") notice << text << "\n";
        else if (field == "License") licence << text << "\n";
    }
    if (!found || licence.str().empty()) {
        std::printf("assetgen: %s holds no licence for all files\n", copyrightFile.c_str());
        return false;
    }
    std::string text = "The glyphs in font.raw are rendered from the " + faceName +
                       " typeface of the DejaVu fonts, under this notice and licence:\n\n" +
                       notice.str() + "\n" + licence.str();
    return writeText(dir + "/LICENSE", text);
}
