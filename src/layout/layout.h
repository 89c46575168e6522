// layout.h: the window's geometry, the sound format, and the keyboard state
// machine's states and buttons, named once.
//
// The program, the asset generator, the mock-up tool and the tests all read
// these values; a picture drawn for one place and a sprite put at another
// cannot drift apart. Header only, no SDL: the generator is built without it.
// The page size belongs to the diary (diaryPageRows in diary.h).
#pragma once

// --- Window ---------------------------------------------------------------------
constexpr int windowW = 390;     // pixels
constexpr int windowH = 370;     // pixels
constexpr int windowDepth = 16;  // bits per pixel

// --- Sound ----------------------------------------------------------------------
constexpr int audioRate = 22050;         // samples per second
constexpr int audioFormatS16LSB = 0x8010;  // SDL's AUDIO_S16LSB: signed 16-bit little-endian
constexpr int audioChannels = 2;         // stereo
constexpr int audioChunk = 4096;         // sample frames per mixer chunk

// --- Places on the window (top-left corners, pixels) --------------------------------
// The three buttons along the top, each in a normal and a selected look.
constexpr int buttonY = 0;
constexpr int buttonH = 48;
constexpr int buttonX[3] = {0, 125, 250};  // add, remove, view
constexpr int buttonW[3] = {125, 125, 140};
// The mascot and its speed factor (each frame stays up twice its pause).
constexpr int mascotX = 11, mascotY = 100;
constexpr int mascotW = 160, mascotH = 222;
constexpr float mascotSpeed = 2.0f;
// Every text line is this far below the one before.
constexpr int lineH = 16;
// The three typing prompts while an entry is typed.
constexpr int promptX = 10, promptY = 100;
// The list page, or one entry in full, in the panel on the right.
constexpr int listX = 190, listY = 60;
// The key legend the background carries along the bottom (its baseline).
constexpr int legendBaseline = windowH - 12;

// --- Keyboard state machine ------------------------------------------------------------
// States, kept as plain ints where the program stores them (`state`).
constexpr int stateMenu = 1;        // Left and Right move the highlight
constexpr int stateTyping = 2;      // a new entry, field by field
constexpr int stateRemoving = 3;    // choosing the entry to remove
constexpr int stateChoosing = 4;    // choosing the entry to view
constexpr int stateViewing = 6;     // one entry in full
// Buttons, as `selected` holds them.
constexpr int buttonAdd = 1;
constexpr int buttonRemove = 2;
constexpr int buttonView = 3;
