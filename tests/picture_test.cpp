// Pictures from any file: loadPicture refuses a header that claims an
// outsized picture before SDL allocates it, and a frame set that fails on a
// frame leaves the file and the reason in SDL's error text.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <string>

#include "picture.h"
#include "sprite_base.h"
#include "test_support.h"
#include "work_dir.h"

namespace {

class PictureTest : public VideoTest {
protected:
    // A real 24-bit w x h BMP, then its header's sides overwritten.
    std::string bmpClaiming(int w, int h, int32_t claimW, int32_t claimH) {
        const std::string path = dir.file("p.bmp");
        writeBmp(path, w, h, [](int, int) { return 0x336699u; });
        std::string bytes = readFile(path);
        for (int i = 0; i < 4; ++i) {
            bytes[18 + i] = char(uint32_t(claimW) >> (8 * i));
            bytes[22 + i] = char(uint32_t(claimH) >> (8 * i));
        }
        return bytes;
    }
    // loadPicture on the bytes; "" and the size when it decodes, else SDL's reason.
    static std::string load(const std::string& bytes, int* w = nullptr) {
        SDL_Surface* s = loadPicture(SDL_RWFromConstMem(bytes.data(), int(bytes.size())));
        if (!s) return SDL_GetError();
        if (w) *w = s->w;
        SDL_FreeSurface(s);
        return "";
    }
};

TEST_F(PictureTest, SidesUpToTheLimitDecode) {
    int w = 0;
    EXPECT_EQ(load(bmpClaiming(3, 2, 3, 2), &w), "");
    EXPECT_EQ(w, 3);
    EXPECT_EQ(load(bmpClaiming(3, 2, 3, -2), &w), "");  // stored top-down
    const std::string wide = bmpClaiming(pictureMaxSide, 1, pictureMaxSide, 1);
    EXPECT_EQ(load(wide, &w), "");
    EXPECT_EQ(w, pictureMaxSide);
}

TEST_F(PictureTest, OutsizedHeadersAreRefusedBeforeDecoding) {
    std::string os2 = std::string("BM") + std::string(8, '\0') + std::string("\x1a\0\0\0", 4) +
                      std::string("\x0c\0\0\0", 4) + std::string("\xff\xff\x01\0\x01\0\x18\0", 8);
    const struct {
        const char* what;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"too wide", bmpClaiming(3, 2, 60000, 2), "the picture claims 60000 x 2 pixels, more than 4096 on a side"},
        {"too high, top-down", bmpClaiming(3, 2, 3, -4097), "the picture claims 3 x 4097 pixels, more than 4096 on a side"},
        {"negative extreme", bmpClaiming(3, 2, 3, INT32_MIN), "the picture claims 3 x 2147483648 pixels, more than 4096 on a side"},
        {"old 12-byte header", os2, "the picture claims 65535 x 1 pixels, more than 4096 on a side"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(load(c.bytes), c.reason);
    }
    // A header too short to judge is left to SDL, which refuses it too.
    EXPECT_NE(load("BM"), "");
    EXPECT_EQ(loadPicture(nullptr), nullptr);
}

TEST_F(PictureTest, AFrameSetThatFailsNamesTheFileAndTheReason) {
    const std::string longName(260, 'n');
    const struct {
        const char* what;
        std::string frameLine;
        std::string errorStart;  // after the set's directory
    } cases[] = {
        {"missing frame", "gone.bmp 10\n", "/gone.bmp: No such file or directory"},
        {"not a picture", "text.bmp 10\n", "/text.bmp: "},
        {"outsized picture", "huge.bmp 10\n", "/huge.bmp: the picture claims 60000 x 2 pixels"},
        {"no file name", "  \n", "/info: its first frame line names no file"},
        {"name too long", longName.substr(0, 250) + "\n", "/info: the frame file name nnnn"},
    };
    const std::string huge = bmpClaiming(3, 2, 60000, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string set = dir.file(std::string("set-") + std::to_string(&c - cases));
        makeDir(set);
        writeBytes(set + "/text.bmp", "not a picture");
        writeBytes(set + "/huge.bmp", huge);
        writeBytes(set + "/info", "FILES: 1\n0 0\n0 0 0 0\n" + c.frameLine);
        CSpriteBase s;
        testing::internal::CaptureStdout();
        EXPECT_EQ(s.init(set.c_str()), -1);
        testing::internal::GetCapturedStdout();
        const std::string error = SDL_GetError();
        EXPECT_EQ(error.substr(0, set.size() + c.errorStart.size()), set + c.errorStart);
    }
}

}  // namespace
