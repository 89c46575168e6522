// fontsheet.h: the program's bitmap font directory, rendered from a TrueType
// face: "font.ini" (the sheet's side), "font.raw" (one opacity byte per sheet
// pixel), "font.dat" (256 advance widths) and the face's licence.
//
// The sheet is 256 x 256: 16 x 16 cells of 16 pixels, cell k at column k mod 16,
// row k div 16. The text drawer blits w + 2 columns of a cell starting at column
// 8 - w/2 (w the advance), so each glyph's ink is placed inside exactly that
// window, its baseline on row `baselineRow`. Printable ASCII (32-126) and the
// Latin-1 supplement (160-255) are drawn, code k from the face's character
// U+00k; the control codes get an empty cell and the advance of a space.
#pragma once

#include <string>

#include "text.h"

constexpr int sheetSide = 256;
constexpr int cellSide = sheetSide / 16;
constexpr int baselineRow = 11;  // leaves 2 rows above the tallest ink, 2 below
constexpr int maxInkRows = 14;

// Writes the three font files into `dir`; false (with a message) when a glyph
// does not fit its window or a file cannot be written.
bool writeFontDir(const std::string& dir, const Typeface& face);

// Writes `dir`/LICENSE from a Debian copyright file: the copyright lines and the
// licence text of its "Files: *" paragraph, with a line naming what was used.
bool writeFontLicence(const std::string& dir, const std::string& copyrightFile,
                      const std::string& faceName);
