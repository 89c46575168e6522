// fixture_data.h: a small data tree the program can start with, written by
// the tests themselves: every glyph a solid block, every button a flat colour.
#pragma once

#include <SDL.h>

#include <string>

// A button's two looks, as drawn by the fixture tree.
extern const Uint8 fixtureNormal[3];    // a button's normal look
extern const Uint8 fixtureSelected[3];  // a button's selected look
// Every glyph's advance in the fixture font.
constexpr int fixtureAdvance = 6;

// Writes data/ under the working directory: a black background, a flat
// green mascot, flat buttons and a font of solid 16 x 16 cells. No sounds.
void writeFixtureDataTree();
// Adds the two sound effects: short silent WAVs.
void writeFixtureSounds();
