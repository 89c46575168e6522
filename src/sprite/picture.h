// picture.h: decoding a BMP picture that may come from anywhere.
//
// SDL decodes whatever size a BMP header claims: a file of a few bytes that
// claims 60000 x 60000 pixels makes it allocate and clear 14 GB before it
// finds the pixels missing. Every picture of the program (background, icon,
// frames) goes through loadPicture, which refuses such a header first.
#pragma once

#include <SDL.h>

// Largest width or height of a picture, in pixels: far above anything the
// 390 x 370 window shows, small enough that one picture stays below 64 MB.
constexpr int pictureMaxSide = 4096;

// Decodes the BMP picture at the current position of `rw`, like
// SDL_LoadBMP_RW(rw, 1), and closes `rw` in every case. Null on failure, with
// the reason in SDL_GetError(): SDL's own, or that the header claims more than
// pictureMaxSide pixels on a side. A null `rw` gives null.
SDL_Surface* loadPicture(SDL_RWops* rw);
