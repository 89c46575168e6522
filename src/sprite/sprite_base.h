// sprite_base.h: frame sets, the pictures of one animation.
//
// A frame set is loaded once from a sprite directory: a text file "info" and
// one BMP file per frame. The info file reads
//   FILES: <count>
//   <a> <b>                    stored and echoed, used by nothing else
//   <q1> <q3> <q2> <q4>        likewise (note the order of the fields)
//   <file> [pause [red [green [blue]]]]   one line per frame
// Frame lines starting with '#', CR, LF or NUL are skipped. A value missing
// from the end of a frame line keeps the previous line's value (all start at
// 0); a negative red means no colour key, otherwise the low eight bits of
// red, green and blue name the transparent colour. A line of white space
// alone repeats the previous frame line.
//
// Ownership: the frame set owns its array and its pictures for the life of
// the program; it is never reloaded or released. Capacity: spriteMaxFrames.
//
// Bad input: a missing info file or a path that does not fit its buffer gives
// -1 with nothing allocated, and the info file's path and the reason in
// SDL_GetError(). Once the header is read `ready` is 1 and
// `frameCount` always ends as the number of frames that hold a picture (0 or
// more): a missing or undecodable picture, an over-long name, or a first frame
// line without a name give -1; fewer frame lines than the count give 0 with
// the lower count; after any -1, SDL_GetError()
// starts with the file concerned (the frame, or the info file for a bad frame
// line) and gives the reason. initR ends the program instead when a frame
// file cannot be found, read or decoded (the messages are listed at
// loadFromResource). Pictures are decoded through loadPicture (picture.h),
// which refuses a header that claims an outsized picture.
//
// Both loaders need a video mode: frames are converted to the display format.
#pragma once

#include <SDL.h>

// Size of the buffers "dir/info" and "dir/file" are formed in.
constexpr int spritePathMax = 256;
// Size of the buffer one line of an info file is read into; a longer line is
// read on as lines of its own.
constexpr int spriteLineMax = 255;
// Most frames one set holds; a larger count in an info file loads this many.
constexpr int spriteMaxFrames = 4096;

struct AnimFrame {
    SDL_Surface* surface = nullptr;  // display format, with the frame's colour key (run-length encoded)
    int pauseMs = 0;                 // time on show before the next frame, ms
};

class CSpriteBase {
public:
    AnimFrame* frames = nullptr;  // frameCount records, frame k at index k
    int ready = 0;                // 1 once a loader has read the header
    int frameCount = 0;           // frames that hold a picture
    int frameW = 0;               // size of frame 0, pixels
    int frameH = 0;
    int pairFirst = 0;            // the info file's second line
    int pairSecond = 0;
    int quad1 = 0;                // the third line's values 1, 3, 2 and 4
    int quad2 = 0;
    int quad3 = 0;
    int quad4 = 0;

    // Loads the set in `dir` (no trailing separator), decoding each frame
    // from its file. 0 on success, -1 on failure (see above).
    int init(const char* dir);
    // Loads the set in `dir`, reading each frame file whole into memory from
    // inside the directory. 0 on success; -1 when the info file does not
    // open, a path does not fit, or a frame cannot be converted. The working
    // directory is the starting one again whenever it returns.
    int initR(const char* dir);
    // Changes into `dir` and returns `file` (relative to it) decoded and in
    // the display format; null when that conversion fails. Leaves `dir` as
    // the working directory. Ends the program with status 1 when the
    // directory does not open ("opendir failure" on stderr), the file does
    // not open ("Error opening resource file" on stderr), the memory block
    // cannot be had ("Unable to LOOOOOAAAAAAAD!") or the bytes are no BMP
    // ("Unable to load bitmap: <reason>").
    SDL_Surface* loadFromResource(const char* dir, const char* file);
    // The file's size in bytes; ends the program with status 1 when its
    // status cannot be read.
    int getfilesize(const char* file);
};
