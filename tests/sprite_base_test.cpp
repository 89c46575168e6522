// sprite_base_test.cpp: info files, the two frame-set loaders and their exits.
#include "sprite_base.h"
#include "test_support.h"

#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Tests CSpriteBase's two frame-set loaders against info files written for each case: a FILES
// count line, a pair line, a four-value line, then frame lines giving a BMP name with an optional
// pause and key colour; header supplies neutral second and third lines. The loaders table runs
// init and initR on the same directory and compares the echoed standard output, where initR adds
// its own line after each name and one at the end. makeSet writes a set, and load captures output
// around the member-pointer call. The death tests cover loadFromResource, getfilesize and initR,
// which end the process instead of returning.
const std::string header = "0 0\n0 0 0 0\n";  // lines 2 and 3 when they do not matter

// The two loaders and what each prints around a frame's name.
struct Loader {
    const char* name;
    // Called as (s.*load)(dir); in the cases below both loaders return 0 on success and -1 on
    // failure.
    int (CSpriteBase::*load)(const char*);
    const char* afterName;  // after each frame's name
    const char* atEnd;      // after the frame lines
};
const Loader loaders[] = {
    {"init", &CSpriteBase::init, "", ""},
    {"initR", &CSpriteBase::initR, "let me guess\n", "hilarity!\n"},
};

// Empty when getcwd fails; tests compare it before and after a load to show the working directory
// comes back.
std::string cwd() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? buf : "";
}

class SpriteBaseTest : public VideoTest {
protected:
    // A sprite directory with its info file and a 4 x 3 picture a.bmp.
    std::string makeSet(const std::string& name, const std::string& info) {
        const std::string d = dir.file(name);
        makeDir(d);
        writeBytes(d + "/info", info);
        // A solid colour; tests that check pixels write their own pictures.
        writeBmp(d + "/a.bmp", 4, 3, [](int, int) { return 0x336699u; });
        return d;
    }

    // Loads with stdout captured; returns the loader's result.
    int load(const Loader& l, CSpriteBase& s, const std::string& d, std::string* out) {
        CaptureStdout();
        // Runs whichever loader l names on s, with the set's directory.
        int r = (s.*l.load)(d.c_str());
        *out = GetCapturedStdout();
        return r;
    }
};

// --- The info file -----------------------------------------------------------

TEST_F(SpriteBaseTest, HeaderIsEchoedAndStored) {
    const std::string d = makeSet("set", "FILES: 2\n3 4\n1 2 3 4\na.bmp 10 -1\na.bmp\n");
    for (const Loader& l : loaders) {
        SCOPED_TRACE(l.name);
        CSpriteBase s;
        std::string out;
        ASSERT_EQ(load(l, s, d, &out), 0);
        // The header echo runs the numbers together: the count, then the pair 3 4 as "34", then
        // the four values as "1234".
        EXPECT_EQ(out, std::string("loading\n2\n34\n1234\n") + "a.bmp\n" + l.afterName + "a.bmp\n" + l.afterName + l.atEnd);
        EXPECT_EQ(s.ready, 1);
        EXPECT_EQ(s.frameCount, 2);
        EXPECT_EQ(s.pairFirst, 3);
        EXPECT_EQ(s.pairSecond, 4);
        // The third line goes to quad1, quad3, quad2, quad4 in that order.
        EXPECT_EQ(s.quad1, 1);
        EXPECT_EQ(s.quad3, 2);
        EXPECT_EQ(s.quad2, 3);
        EXPECT_EQ(s.quad4, 4);
        EXPECT_EQ(s.frameW, 4);
        EXPECT_EQ(s.frameH, 3);
        // Frame 1's line has only a name, so it carries the pause 10 from frame 0's line.
        EXPECT_EQ(s.frames[1].pauseMs, 10);
    }
}

TEST_F(SpriteBaseTest, HeaderLinesWithoutValuesLeaveTheFields) {
    // Not a FILES line, an empty line, a comment: nothing is skipped among
    // the first three lines, and every field keeps its value.
    const std::string d = makeSet("set", "FILS: 2\n\n# 1 2 3 4\na.bmp\n");
    for (const Loader& l : loaders) {
        SCOPED_TRACE(l.name);
        CSpriteBase s;
        s.pairFirst = 5;
        std::string out;
        ASSERT_EQ(load(l, s, d, &out), 0);
        // With no value read the echo shows count 0, the preset pairFirst 5 next to pairSecond 0,
        // and four zeros; with a count of 0 the a.bmp line is never read.
        EXPECT_EQ(out, std::string("loading\n0\n50\n0000\n") + l.atEnd);
        EXPECT_EQ(s.ready, 1);
        // frames is allocated even when the count is zero.
        EXPECT_NE(s.frames, nullptr);
        EXPECT_EQ(s.frameCount, 0);
    }
}

TEST_F(SpriteBaseTest, FrameLinesSkipCarryOverAndKey) {
    std::string info = "FILES: 8\n" + header;
    // Comment lines, empty lines and lines of only CR LF are skipped before the first frame.
    info += "#comment\n\n\r\n";
    // A line starting with a NUL byte is skipped too; the explicit length 11 keeps the NUL inside
    // the string.
    info += std::string("\0 nul line\n", 11);
    info += "a.bmp\n";                          // pause 0, key black
    info += " b.bmp 120 255 0 255\n";           // a leading blank is a frame line
    info += "c.bmp\n";                          // carries 120 and magenta
    info += "d.bmp 30 -1 9 9\n";                // no key
    info += "e.bmp 40 256 0 0\n";               // low eight bits of 256: black
    info += "f.bmp 50 300 10 20\n";             // 300 & 255 = 44
    info += " \t \n";                           // repeats f.bmp with its values
    info += "g.bmp 60 255 0 255 7 8 9 10 11";   // extra values ignored; no line end
    const std::string d = makeSet("set", info);
    // Frames b to g get their own pictures; a.bmp comes from makeSet.
    for (const char* f : {"b", "c", "d", "e", "f", "g"})
        writeBmp(d + "/" + f + ".bmp", 4, 3, [](int, int) { return 0x808080u; });

    struct Frame {
        int pause;
        bool keyed;
        Uint8 r, g, b;
    };
    // Expected pause and key for each frame in file order; the white-space line repeats f.bmp,
    // giving eight frames from seven names.
    const Frame want[8] = {
        {0, true, 0, 0, 0},     {120, true, 255, 0, 255}, {120, true, 255, 0, 255}, {30, false, 0, 0, 0},
        {40, true, 0, 0, 0},    {50, true, 44, 10, 20},   {50, true, 44, 10, 20},   {60, true, 255, 0, 255},
    };
    const char* names[8] = {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp", "f.bmp", "f.bmp", "g.bmp"};
    for (const Loader& l : loaders) {
        SCOPED_TRACE(l.name);
        CSpriteBase s;
        std::string out;
        ASSERT_EQ(load(l, s, d, &out), 0);
        // The header echo for a pair line and four-value line that both read as zeros.
        std::string expected = "loading\n8\n00\n0000\n";
        for (const char* n : names) expected += std::string(n) + "\n" + l.afterName;
        EXPECT_EQ(out, expected + l.atEnd);
        ASSERT_EQ(s.frameCount, 8);
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            SDL_Surface* f = s.frames[i].surface;
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(s.frames[i].pauseMs, want[i].pause);
            // A key of -1 leaves SDL_SRCCOLORKEY unset; otherwise the colorkey must equal the
            // expected RGB mapped into the frame's own format.
            EXPECT_EQ((f->flags & SDL_SRCCOLORKEY) != 0, want[i].keyed);
            if (want[i].keyed) {
                EXPECT_EQ(f->format->colorkey, SDL_MapRGB(f->format, want[i].r, want[i].g, want[i].b));
            }
        }
    }
}

TEST_F(SpriteBaseTest, FrameCountBounds) {
    // Declares and lists one frame more than spriteMaxFrames, so the set must be capped at the
    // maximum.
    std::string atLimit = "FILES: " + std::to_string(spriteMaxFrames + 1) + "\n" + header;
    for (int i = 0; i <= spriteMaxFrames; ++i) atLimit += "a.bmp\n";
    struct Case {
        const char* name;
        std::string info;
        int frameCount;
    };
    // In each case frameCount is the number of frames actually loaded: the count caps reading, a
    // negative count loads none, and a count far past the lines present, or past int, stops at end
    // of file with the one frame there.
    const Case cases[] = {
        {"lines after the count are never read", "FILES: 2\n" + header + "a.bmp\na.bmp\nmissing.bmp\n", 2},
        {"fewer frame lines than the count", "FILES: 3\n" + header + "a.bmp\n\na.bmp\n", 2},
        {"count 0", "FILES: 0\n" + header + "a.bmp\n", 0},
        {"negative count", "FILES: -4\n" + header + "a.bmp\n", 0},
        {"absurd count", "FILES: 2000000000\n" + header + "a.bmp\n", 1},
        {"count beyond int", "FILES: 99999999999999999999\n" + header + "a.bmp\n", 1},
        {"more frames than a set holds", atLimit, spriteMaxFrames},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own directory, so one case's info file never leaks into the next.
        const std::string d = makeSet("set" + std::to_string(n++), c.info);
        for (const Loader& l : loaders) {
            SCOPED_TRACE(std::string(c.name) + " / " + l.name);
            CSpriteBase s;
            std::string out;
            // All of these succeed: too few frame lines is not an error.
            EXPECT_EQ(load(l, s, d, &out), 0);
            EXPECT_EQ(s.ready, 1);
            ASSERT_NE(s.frames, nullptr);
            ASSERT_EQ(s.frameCount, c.frameCount);
            for (int i = 0; i < s.frameCount; ++i) ASSERT_NE(s.frames[i].surface, nullptr) << i;
        }
    }
}

TEST_F(SpriteBaseTest, FrameSizeIsFrameZeros) {
    const std::string d = makeSet("set", "FILES: 2\n" + header + "a.bmp\nbig.bmp\n");
    writeBmp(d + "/big.bmp", 6, 5, [](int, int) { return 0u; });
    for (const Loader& l : loaders) {
        SCOPED_TRACE(l.name);
        CSpriteBase s;
        std::string out;
        ASSERT_EQ(load(l, s, d, &out), 0);
        // frameW and frameH come from frame 0 alone; the larger frame 1 keeps its own 6-pixel
        // width.
        EXPECT_EQ(s.frameW, 4);
        EXPECT_EQ(s.frameH, 3);
        EXPECT_EQ(s.frames[1].surface->w, 6);
    }
}

TEST_F(SpriteBaseTest, InitFailsOnFramesItCannotLoad) {
    struct Case {
        const char* name;
        std::string frameLines;
        int loaded;       // frames that keep their picture
        const char* last; // the last line printed
    };
    const std::string longName(240, 'n');  // fits a line, not a path
    // loaded counts the frames kept before the failure; a first line of white space has no earlier
    // frame to repeat, so nothing is loaded and the last output is the header echo.
    const Case cases[] = {
        {"missing picture", "a.bmp\nnone.bmp\na.bmp\n", 1, "none.bmp"},
        {"not a BMP", "a.bmp\nbad.bmp\n", 1, "bad.bmp"},
        {"first frame line of white space", "  \na.bmp\n", 0, "0000"},
        {"name too long for a path", longName + ".bmp\n", 0, "nnnn.bmp"},
        // The tail of an over-long comment is read as a frame line of its own.
        {"line longer than one read", "#" + std::string(300, 'x') + "\n", 0, "xxxx"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string d = makeSet("set" + std::to_string(n++), "FILES: 3\n" + header + c.frameLines);
        writeBytes(d + "/bad.bmp", "BM this is no picture");
        CSpriteBase s;
        std::string out;
        // Only init is checked here; the death test shows initR ending the process on a missing
        // picture.
        EXPECT_EQ(load(loaders[0], s, d, &out), -1);
        // ready stays 1 once the info file was opened, even when a frame then fails.
        EXPECT_EQ(s.ready, 1);
        ASSERT_EQ(s.frameCount, c.loaded);
        if (c.loaded) {
            EXPECT_NE(s.frames[0].surface, nullptr);
        }
        const std::string tail = std::string(c.last) + "\n";
        // Compares only the tail of the output, with min keeping substr valid when the output is
        // shorter than the expected line.
        EXPECT_EQ(out.substr(out.size() - std::min(out.size(), tail.size())), tail) << out;
    }
}

TEST_F(SpriteBaseTest, MissingInfoFileOrOverlongDirectory) {
    const std::string missing = dir.file("none");
    // A directory name of spritePathMax characters means the joined path with "/info" cannot fit.
    const std::string overlong = dir.path() + "/" + std::string(spritePathMax, 'd');
    for (const Loader& l : loaders) {
        SCOPED_TRACE(l.name);
        CSpriteBase s;
        std::string out;
        EXPECT_EQ(load(l, s, missing, &out), -1);
        // A missing info file prints the error line and then an empty line; SDL's error names the
        // path and the system message.
        EXPECT_EQ(out, "ERROR opening file " + missing + "/info\n\n");
        EXPECT_EQ(std::string(SDL_GetError()), missing + "/info: No such file or directory");
        EXPECT_EQ(s.ready, 0);
        // Neither failure marks the sprite ready or allocates frames.
        EXPECT_EQ(s.frames, nullptr);

        CSpriteBase t;
        EXPECT_EQ(load(l, t, overlong, &out), -1);
        EXPECT_EQ(std::string(SDL_GetError()), overlong + "/info: path too long");
        EXPECT_EQ(t.ready, 0);
        EXPECT_EQ(t.frames, nullptr);
    }
}

TEST_F(SpriteBaseTest, FailedConversionKeepsNoRecordWithoutPicture) {
    const std::string d = makeSet("set", "FILES: 1\n" + header + "a.bmp\n");
    // With video shut down there is no display format to convert to, so the frame fails after its
    // picture is read.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);  // no video mode: nothing converts
    const std::string before = cwd();
    for (const Loader& l : loaders) {
        SCOPED_TRACE(l.name);
        CSpriteBase s;
        std::string out;
        EXPECT_EQ(load(l, s, d, &out), -1);
        EXPECT_EQ(s.ready, 1);
        // The frame that failed conversion is not counted, and the working directory is the same
        // as before, even on this failure.
        EXPECT_EQ(s.frameCount, 0);
        EXPECT_EQ(cwd(), before);
    }
}

// --- initR -------------------------------------------------------------------

TEST_F(SpriteBaseTest, InitRKeepsTheWorkingDirectory) {
    makeSet("one", "FILES: 2\n" + header + "a.bmp\na.bmp\n");
    makeSet("two", "FILES: 1\n" + header + "a.bmp\n");
    const std::string start = cwd();
    // Working inside the scratch directory makes the set names below relative.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const std::string inside = cwd();
    CSpriteBase one, two, three;
    std::string out;
    EXPECT_EQ(load(loaders[1], one, "one", &out), 0);
    EXPECT_EQ(cwd(), inside);
    // Relative paths still resolve as before the call.
    EXPECT_EQ(load(loaders[1], two, "two", &out), 0);
    // init after two initR calls still finds "one" relative to the same directory, showing initR
    // changed back.
    EXPECT_EQ(load(loaders[0], three, "one", &out), 0);
    EXPECT_EQ(cwd(), inside);
    EXPECT_EQ(three.frameCount, 2);
    ASSERT_EQ(chdir(start.c_str()), 0);
}

TEST_F(SpriteBaseTest, BothLoadersReadTheSameBytes) {
    // Pixel values made of CR, LF and ^Z bytes, which a text read would mangle.
    const Uint32 colours[] = {0x0D0A0D, 0x0A0D0A, 0x1A0D0A, 0x0D0D0D};
    // A key of -1, so no pixel turns transparent and every colour can be compared.
    const std::string d = makeSet("set", "FILES: 1\n" + header + "crlf.bmp -1\n");
    // Colours repeat every four pixels along each row and column, so each of the four values
    // appears in every row.
    writeBmp(d + "/crlf.bmp", 5, 3, [&](int x, int y) { return colours[(x + y) % 4]; });
    CSpriteBase plain, memory;
    std::string out;
    ASSERT_EQ(load(loaders[0], plain, d, &out), 0);
    ASSERT_EQ(load(loaders[1], memory, d, &out), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(pixelRGB(plain.frames[0].surface, x, y), colours[(x + y) % 4]) << x << ", " << y;
            EXPECT_EQ(pixelRGB(memory.frames[0].surface, x, y), colours[(x + y) % 4]) << x << ", " << y;
        }
}

TEST_F(SpriteBaseTest, KeyedFramesBlitExactlyAsTheirPictures) {
    // Transparent runs of many lengths between opaque ones: what run-length
    // encoding, where SDL offers it, must reproduce pixel for pixel.
    auto colour = [](int x, int y) {
        // Two in five pixels are magenta, the key; the rest are one of four opaque multiples of
        // 0x102030.
        return (x * 7 + y * 3) % 5 < 2 ? 0xFF00FFu : 0x102030u * Uint32(1 + (x + y) % 4);
    };
    // A background that differs at every pixel, so a pixel wrongly drawn or wrongly left
    // transparent is caught.
    auto ground = [](int x, int y) { return Uint32(x * 20) << 16 | Uint32(y * 30) << 8 | 0x55; };
    const int w = 9, h = 5, ox = 2, oy = 1;
    const std::string d = makeSet("set", "FILES: 1\n" + header + "k.bmp 0 255 0 255\n");
    writeBmp(d + "/k.bmp", w, h, colour);
    // A 32-bit software target of 12 x 8, larger than the 9 x 5 frame placed at (2, 1), so the
    // pixels around it must stay as they were.
    SDL_Surface* target = SDL_CreateRGBSurface(SDL_SWSURFACE, 12, 8, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    ASSERT_NE(target, nullptr);
    for (const Loader& l : loaders) {
        SCOPED_TRACE(l.name);
        CSpriteBase s;
        std::string out;
        ASSERT_EQ(load(l, s, d, &out), 0);
        // The first blit may encode the frame; the second draws from the encoding.
        for (int pass = 1; pass <= 2; ++pass) {
            SCOPED_TRACE(pass);
            for (int y = 0; y < target->h; ++y)
                for (int x = 0; x < target->w; ++x) putRGB(target, x, y, ground(x, y));
            SDL_Rect at{ox, oy, 0, 0};
            SDL_BlitSurface(s.frames[0].surface, nullptr, target, &at);
            int wrong = 0;
            for (int y = 0; y < target->h; ++y)
                for (int x = 0; x < target->w; ++x) {
                    const bool inside = x >= ox && x < ox + w && y >= oy && y < oy + h;
                    // Outside the frame the expected source is treated as key, so only the
                    // background may show there.
                    const Uint32 c = inside ? colour(x - ox, y - oy) : 0xFF00FFu;
                    const Uint32 want = c == 0xFF00FFu ? ground(x, y) : c;
                    // Reports only the first three wrong pixels, keeping output short; the count
                    // still fails the test.
                    if (pixelRGB(target, x, y) != want && ++wrong <= 3)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
                }
            EXPECT_EQ(wrong, 0);
        }
        // The frame's own pixels read back unchanged.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) EXPECT_EQ(pixelRGB(s.frames[0].surface, x, y), colour(x, y)) << x << ", " << y;
    }
    SDL_FreeSurface(target);
}

// --- Exits of the through-memory reader ----------------------------------------

// Sends what the child prints to standard output along with standard error,
// where the death test reads it, unbuffered so that the two keep their order.
void stdoutToStderr() {
    // Flushing before the switch keeps buffered output from being written again through the new
    // descriptor.
    std::fflush(stdout);
    // Descriptor 1 becomes a copy of 2, so printf output reaches the stream the death test
    // matches.
    dup2(2, 1);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

using SpriteBaseDeathTest = SpriteBaseTest;

TEST_F(SpriteBaseDeathTest, LoadFromResourceEndsTheProgram) {
    const std::string d = makeSet("set", "FILES: 2\n" + header + "a.bmp\nnone.bmp\n");
    writeBytes(d + "/bad.bmp", "BM this is no picture");
    CSpriteBase s;
    // Flushing before the death tests keeps the parent's buffered output from being repeated by
    // the forked child.
    std::fflush(stdout);
    EXPECT_EXIT(s.loadFromResource(dir.file("nodir").c_str(), "a.bmp"), testing::ExitedWithCode(1),
                "^opendir failure: No such file or directory");
    EXPECT_EXIT(s.loadFromResource(d.c_str(), "none.bmp"), testing::ExitedWithCode(1),
                "^Error opening resource file: No such file or directory");
    // Where the expected text comes through standard output, the comma operator first redirects it
    // to standard error.
    EXPECT_EXIT((stdoutToStderr(), s.loadFromResource(d.c_str(), "bad.bmp")), testing::ExitedWithCode(1),
                "^Unable to load bitmap: .+\n$");
    EXPECT_EXIT((stdoutToStderr(), s.getfilesize(dir.file("nope").c_str())), testing::ExitedWithCode(1),
                "^getfilesize:  Couldn't get filesize of '" + dir.file("nope") + "'\\.$");
    // initR stops at the first frame file it cannot read, after its name.
    EXPECT_EXIT((stdoutToStderr(), s.initR(d.c_str())), testing::ExitedWithCode(1),
                "a\\.bmp\nlet me guess\nnone\\.bmp\nError opening resource file: No such file");
}

#ifdef __linux__
// Only the size of the address space the child may use; 0 when unknown.
rlim_t addressSpaceInUse() {
    // statm's first field is the program's total size in pages, turned into bytes with the page
    // size; 0 if the file or number cannot be read.
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long pages = 0;
    int got = std::fscanf(f, "%lu", &pages);
    std::fclose(f);
    return got == 1 ? rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) : 0;
}

TEST_F(SpriteBaseDeathTest, LoadFromResourceWithoutMemory) {
    // A sparse 1.5 GiB file, and a child allowed 256 MiB more than it has.
    const std::string d = makeSet("set", "FILES: 1\n" + header + "a.bmp\n");
    const std::string big = d + "/big.bmp";
    int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate to 1536 MiB gives a sparse file: a large size with almost no disk used.
    ASSERT_EQ(ftruncate(fd, off_t(1536) << 20), 0);
    close(fd);
    CSpriteBase s;
    std::fflush(stdout);
    // The child caps its address space at its current size plus 256 MiB, too little to hold the
    // 1.5 GiB file, so loadFromResource must hit its allocation failure and exit with status 1.
    EXPECT_EXIT(
        {
            stdoutToStderr();
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = addressSpaceInUse() + (rlim_t(256) << 20);
            setrlimit(RLIMIT_AS, &limit);
            s.loadFromResource(d.c_str(), "big.bmp");
        },
        testing::ExitedWithCode(1), "^Unable to LOOOOOAAAAAAAD!\n$");
}
#endif

}  // namespace
