// sprite_base.cpp: the info file and the two frame-set loaders.
//
// Sections: reading the info file | init | initR and its file reading
#include "sprite_base.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <dirent.h>     // opendir: the sprite directory must exist before we enter it
#include <fcntl.h>      // open
#include <sys/stat.h>   // stat: the frame file's size
#include <unistd.h>     // fchdir, chdir, read, lseek, close

#include "picture.h"   // every frame is decoded through its size check
#include "say.h"       // every line the program prints goes through it

#ifndef O_BINARY
#define O_BINARY 0      // only Windows translates line ends; elsewhere bytes are bytes
#endif

// Pause, red, green, blue; initR's frame lines may carry five more, unused.
static const int frameValues = 4;
static const int frameValuesR = 9;

// ============================================================================
// Reading the info file
// ============================================================================

// One line of at most spriteLineMax - 1 characters; false at the end of the file.
static bool readLine(FILE* f, char (&line)[spriteLineMax]) {
    line[0] = '\0';
    return std::fgets(line, spriteLineMax, f) != nullptr;
}

// Lines that never count as a frame: comments and empty lines.
static bool skippedLine(const char* line) {
    return line[0] == '#' || line[0] == '\r' || line[0] == '\n' || line[0] == '\0';
}

// Reads up to `count` integers from p the way successive "%d" conversions
// do, stopping at the first that is not there; values beyond the int range
// saturate. Leaves out[] untouched past the ones read; returns how many.
static int scanInts(const char* p, int* out, int count) {
    int got = 0;
    while (got < count) {
        while (std::isspace(static_cast<unsigned char>(*p))) ++p;
        bool negative = false;
        if (*p == '+' || *p == '-') negative = (*p++ == '-');
        if (!std::isdigit(static_cast<unsigned char>(*p))) break;
        long long v = 0;
        for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
            if (v <= INT_MAX) v = v * 10 + (*p - '0');
        if (negative) v = -v;
        out[got++] = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
    }
    return got;
}

// A frame line: the file name, then up to `count` integers into values[].
// A line without a name keeps the previous name and values. False when the
// name does not fit its buffer.
static bool scanFrameLine(const char* line, char (&name)[spriteLineMax], int* values, int count) {
    const char* p = line;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    const char* start = p;
    while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
    const size_t len = size_t(p - start);
    if (len == 0) return true;
    if (len >= sizeof name) return false;
    std::memcpy(name, start, len);
    name[len] = '\0';
    scanInts(p, values, count);
    return true;
}

// Opens dir/info, reads and echoes its three header lines and allocates the
// frame array. Null, with ready still 0, when the file does not open.
static FILE* openInfo(CSpriteBase& set, const char* dir) {
    char path[spritePathMax];
    int n = std::snprintf(path, sizeof path, "%s/info", dir);
    if (n < 0 || n >= int(sizeof path)) {
        sayOnNewLine("ERROR path too long: %s/info\n\n", dir);
        SDL_SetError("%s/info: path too long", dir);
        return nullptr;
    }
    FILE* f = std::fopen(path, "r");
    if (!f) {
        const int err = errno;
        sayOnNewLine("ERROR opening file %s\n\n", path);
        SDL_SetError("%s: %s", path, std::strerror(err));
        return nullptr;
    }

    // A header line that is missing or lacks its values leaves the fields.
    char line[spriteLineMax];
    readLine(f, line);
    sayContinuing("loading\n");
    if (std::strncmp(line, "FILES:", 6) == 0) scanInts(line + 6, &set.frameCount, 1);
    sayContinuing("%d\n", set.frameCount);

    readLine(f, line);
    int pair[2] = {set.pairFirst, set.pairSecond};
    scanInts(line, pair, 2);
    set.pairFirst = pair[0];
    set.pairSecond = pair[1];
    sayContinuing("%d%d\n", set.pairFirst, set.pairSecond);

    readLine(f, line);
    int quad[4] = {set.quad1, set.quad3, set.quad2, set.quad4};
    scanInts(line, quad, 4);
    set.quad1 = quad[0];
    set.quad3 = quad[1];
    set.quad2 = quad[2];
    set.quad4 = quad[3];
    sayContinuing("%d%d%d%d\n", set.quad1, set.quad3, set.quad2, set.quad4);

    // Never fewer than one record, so a ready set always has an array; never
    // more than the limit, whatever the file claims.
    int records = set.frameCount < 1 ? 1 : set.frameCount > spriteMaxFrames ? spriteMaxFrames : set.frameCount;
    set.frames = new (std::nothrow) AnimFrame[records]();
    if (!set.frames) {
        sayOnNewLine("ERROR no memory for the %d frames of %s\n\n", records, dir);
        std::fclose(f);
        return nullptr;
    }
    set.ready = 1;
    return f;
}

// How many frame lines the loop may load.
static int frameLimit(const CSpriteBase& set) {
    if (set.frameCount < 1) return 0;
    return set.frameCount > spriteMaxFrames ? spriteMaxFrames : set.frameCount;
}

// Ends a load: from here on the count is the frames that hold a picture.
static int finish(CSpriteBase& set, FILE* info, int loaded, int result) {
    std::fclose(info);
    set.frameCount = loaded;
    return result;
}

static void setColourKey(SDL_Surface* pic, int red, int green, int blue) {
    if (red < 0) return;
    Uint32 key = SDL_MapRGB(pic->format, Uint8(red & 255), Uint8(green & 255), Uint8(blue & 255));
    SDL_SetColorKey(pic, SDL_SRCCOLORKEY, key);
}

// Records a loaded frame; frame 0 gives the set its size. A keyed frame is
// kept run-length encoded: SDL 1.2 then copies its opaque runs and skips the
// transparent ones instead of testing every pixel against the key, with the
// same result. (SDL 1.2 on SDL 2, sdl12-compat, ignores the request.)
static void keepFrame(CSpriteBase& set, int i, SDL_Surface* surface, int pauseMs) {
    if (surface->flags & SDL_SRCCOLORKEY)
        SDL_SetColorKey(surface, SDL_SRCCOLORKEY | SDL_RLEACCEL, surface->format->colorkey);
    set.frames[i].surface = surface;
    set.frames[i].pauseMs = pauseMs;
    if (set.frameW == 0) set.frameW = surface->w;
    if (set.frameH == 0) set.frameH = surface->h;
}

// Puts the reason a frame did not load into SDL's error text, starting with
// the file it concerns, so that whoever reports the failure can name it.
static void frameError(const std::string& file, const std::string& reason) {
    SDL_SetError("%s", (file + ": " + reason).c_str());
}

// The same with SDL's own reason, which the new text replaces.
static void frameErrorFromSDL(const std::string& file) { frameError(file, std::string(SDL_GetError())); }

// Keys a decoded picture as its frame line says, keeps its display-format
// copy as frame i and frees the picture. False, with `path` named in SDL's
// error text, when the conversion fails.
static bool addFrame(CSpriteBase& set, int i, SDL_Surface* pic, const int* values, const std::string& path) {
    setColourKey(pic, values[1], values[2], values[3]);
    SDL_Surface* shown = SDL_DisplayFormat(pic);  // carries the colour key over
    SDL_FreeSurface(pic);
    if (!shown) {
        frameErrorFromSDL(path);
        return false;
    }
    keepFrame(set, i, shown, values[0]);
    return true;
}

// A frame line that could not be taken: no file name before any other, or
// a name too long for the path buffer.
static void frameLineError(const char* dir, const char* name) {
    const std::string info = std::string(dir) + "/info";
    if (name[0] == '\0')
        frameError(info, "its first frame line names no file");
    else
        frameError(info, "the frame file name " + std::string(name).substr(0, 40) + "... is too long for a path of " +
                             std::to_string(spritePathMax - 1) + " characters");
}

// ============================================================================
// init
// ============================================================================

int CSpriteBase::init(const char* dir) {
    if (!dir) return -1;
    FILE* info = openInfo(*this, dir);
    if (!info) return -1;

    const int limit = frameLimit(*this);
    int values[frameValues] = {0, 0, 0, 0};  // pause, red, green, blue
    char name[spriteLineMax] = "";
    char line[spriteLineMax];
    int i = 0;
    while (i < limit && readLine(info, line)) {
        if (skippedLine(line)) continue;
        if (!scanFrameLine(line, name, values, frameValues) || name[0] == '\0') {
            frameLineError(dir, name);
            return finish(*this, info, i, -1);
        }

        char path[spritePathMax];
        int n = std::snprintf(path, sizeof path, "%s/%s", dir, name);
        sayContinuing("%s\n", name);
        if (n < 0 || n >= int(sizeof path)) {
            frameLineError(dir, name);
            return finish(*this, info, i, -1);
        }

        SDL_RWops* rw = SDL_RWFromFile(path, "rb");
        if (!rw) {
            frameError(path, std::strerror(errno));
            return finish(*this, info, i, -1);
        }
        SDL_Surface* pic = loadPicture(rw);
        if (!pic) {
            frameErrorFromSDL(path);
            return finish(*this, info, i, -1);
        }
        if (!addFrame(*this, i, pic, values, path)) return finish(*this, info, i, -1);
        ++i;
    }
    return finish(*this, info, i, 0);
}

// ============================================================================
// initR and its file reading
// ============================================================================

#ifdef O_PATH
// Needs no read permission on the folder, only the right to enter it.
static const int folderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
static const int folderFlags = O_RDONLY | O_DIRECTORY;
#endif

// The directory initR started in, held open: the way back is that folder
// itself, whatever its path is by then (renamed, another folder moved into
// its place) and however long.
class StartFolder {
public:
    StartFolder() : fd_(open(".", folderFlags)) {}
    ~StartFolder() {
        if (fd_ >= 0) close(fd_);
    }
    StartFolder(const StartFolder&) = delete;
    StartFolder& operator=(const StartFolder&) = delete;
    bool held() const { return fd_ >= 0; }
    // Back there. Without it every later relative path of the program would
    // be wrong, so failing here ends the program.
    void returnTo() const {
        if (fchdir(fd_) != 0) {
            sayOnNewLine("Unable to return to the working directory: %s\n", std::strerror(errno));
            std::exit(1);
        }
    }

private:
    int fd_;
};

int CSpriteBase::initR(const char* dir) {
    if (!dir) return -1;
    const StartFolder start;
    if (!start.held()) {
        sayOnNewLine("ERROR reading the working directory: %s\n\n", std::strerror(errno));
        return -1;
    }
    FILE* info = openInfo(*this, dir);
    if (!info) return -1;

    const int limit = frameLimit(*this);
    int values[frameValuesR] = {};  // pause, red, green, blue, then ignored ones
    char name[spriteLineMax] = "";
    char line[spriteLineMax];
    int i = 0;
    while (i < limit && readLine(info, line)) {
        if (skippedLine(line)) continue;
        if (!scanFrameLine(line, name, values, frameValuesR) || name[0] == '\0') {
            frameLineError(dir, name);
            return finish(*this, info, i, -1);
        }
        sayContinuing("%s\n", name);

        SDL_Surface* pic = loadFromResource(dir, name);
        start.returnTo();
        const std::string path = std::string(dir) + "/" + name;
        if (!pic) {
            frameErrorFromSDL(path);
            return finish(*this, info, i, -1);
        }
        sayContinuing("let me guess\n");
        if (!addFrame(*this, i, pic, values, path)) return finish(*this, info, i, -1);
        ++i;
    }
    // Intended output: the through-memory loader's closing line.
    sayContinuing("hilarity!\n");
    return finish(*this, info, i, 0);
}

SDL_Surface* CSpriteBase::loadFromResource(const char* dir, const char* file) {
    DIR* d = opendir(dir);
    if (!d) {
        std::perror("opendir failure");
        std::exit(1);
    }
    closedir(d);
    if (chdir(dir) != 0) {
        std::perror("chdir failure");
        std::exit(1);
    }

    // Raw bytes: a BMP may hold any byte, CR and LF included.
    int fd = open(file, O_RDONLY | O_BINARY);
    if (fd < 0) {
        std::perror("Error opening resource file");
        std::exit(1);
    }
    lseek(fd, 0, SEEK_SET);
    const int size = getfilesize(file);
    unsigned char* block = static_cast<unsigned char*>(std::malloc(size > 0 ? size_t(size) : 1));
    if (!block) {
        sayOnNewLine("Unable to LOOOOOAAAAAAAD!\n");
        std::exit(1);
    }
    // read() may stop short; a file that shrank simply decodes what was read.
    size_t got = 0;
    while (got < size_t(size)) {
        ssize_t n = read(fd, block + got, size_t(size) - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fd);

    SDL_RWops* rw = SDL_RWFromMem(block, int(got));
    SDL_Surface* pic = loadPicture(rw);  // the picture copies the pixels
    std::free(block);
    if (!pic) {
        sayOnNewLine("Unable to load bitmap: %s\n", SDL_GetError());
        std::exit(1);
    }
    SDL_Surface* shown = SDL_DisplayFormat(pic);
    SDL_FreeSurface(pic);
    return shown;
}

int CSpriteBase::getfilesize(const char* file) {
    struct stat st;
    if (stat(file, &st) != 0) {
        sayOnNewLine("getfilesize:  Couldn't get filesize of '%s'.", file);
        std::exit(1);
    }
    return st.st_size > INT_MAX ? INT_MAX : int(st.st_size);
}
