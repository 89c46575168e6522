// main.cpp: assetgen, the generator of the program's data/ tree.
//
// Usage: assetgen FONT_DIR COPYRIGHT_FILE OUT_DIR
//   FONT_DIR        holds DejaVuSansCondensed.ttf and DejaVuSansCondensed-Bold.ttf
//   COPYRIGHT_FILE  the fonts' Debian copyright file (its licence goes with the font)
//   OUT_DIR         the tree to write, normally the repository's data/
//
// The same inputs give the same bytes on every run. Exit status 0 when every
// file was written, 1 otherwise (a line on standard output says why).
#include <cstdio>
#include <string>
#include <vector>

#include "art.h"
#include "fontsheet.h"
#include "output.h"
#include "sound.h"

namespace {

struct FrameLine {
    std::string file;
    int pauseMs;
};

// An "info" file: the count, two header lines (the frame size, then the box the
// frames fill: x, y, width, height), comments saying what the set is, then one
// line per frame with its pause and the colour key.
std::string infoFile(const std::vector<FrameLine>& frames, int w, int h,
                     const std::vector<std::string>& about) {
    std::string s = "FILES: " + std::to_string(frames.size()) + "\n";
    s += std::to_string(w) + " " + std::to_string(h) + "\n";
    s += "0 0 " + std::to_string(w) + " " + std::to_string(h) + "\n";
    for (const std::string& line : about) s += "# " + line + "\n";
    s += "# file, pause in milliseconds, colour key (red green blue)\n";
    for (const FrameLine& f : frames)
        s += f.file + " " + std::to_string(f.pauseMs) + " " + std::to_string(keyR) + " " +
             std::to_string(keyG) + " " + std::to_string(keyB) + "\n";
    return s;
}

bool writeButtons(const std::string& out, const Typeface& label) {
    struct Look {
        const char* dir;
        ButtonKind kind;
        bool selected;
        int slot;
        const char* about;
    };
    const Look looks[] = {
        {"addbutton", ButtonKind::add, false, 0, "Add button, normal look: a plus and the word Add."},
        {"addbuttonS", ButtonKind::add, true, 0, "Add button, selected look: gold rim, brighter face."},
        {"minusbutton", ButtonKind::remove, false, 1, "Remove button, normal look: a minus and the word Remove."},
        {"minusbuttonS", ButtonKind::remove, true, 1, "Remove button, selected look: gold rim, brighter face."},
        {"viewbutton", ButtonKind::view, false, 2, "View button, normal look: an eye and the word View."},
        {"viewbuttonS", ButtonKind::view, true, 2, "View button, selected look: gold rim, brighter face."},
    };
    for (const Look& l : looks) {
        const std::string dir = out + "/gfx/button/" + l.dir;
        const int w = buttonW[l.slot];
        Picture p = paintButton(l.kind, l.selected, w, label);
        if (!writeBmp(dir + "/button.bmp", p, buttonX[l.slot], 0, false, BmpDepth::rgb565)) return false;
        const std::vector<std::string> about = {
            l.about, "One frame, shown as long as the button keeps this look; it is opaque,",
            "so the key colour appears nowhere in it."};
        if (!writeText(dir + "/info", infoFile({{"button.bmp", 0}}, w, buttonH, about))) return false;
    }
    return true;
}

bool writeMascot(const std::string& out, const Picture& background) {
    // A slow bob with a glance at the list at the top of it, and a blink.
    // The scene shows each frame for twice its pause.
    struct Frame { Pose pose; int pauseMs; };
    const Frame frames[] = {
        {{0, false, 0, 0}, 500},  {{1, false, 0, 1}, 110},  {{2, false, 0, 2}, 110},
        {{3, false, 3, 2}, 700},  {{2, false, 3, 1}, 110},  {{1, false, 0, 0}, 110},
        {{0, false, 0, -1}, 600}, {{0, true, 0, -1}, 90},
    };
    std::vector<FrameLine> lines;
    for (size_t i = 0; i < sizeof frames / sizeof frames[0]; ++i) {
        const std::string file = "quorb" + std::to_string(i) + ".bmp";
        Picture p = paintMascot(background, frames[i].pose);
        if (!writeBmp(out + "/quorb/" + file, p, mascotX, mascotY, true, BmpDepth::rgb565)) return false;
        lines.push_back({file, frames[i].pauseMs});
    }
    const std::vector<std::string> about = {
        "Quorb, the mascot: bobs gently, glances at the list, blinks.",
        "All frames share one size; their edges are blended into the background",
        "they stand on, and magenta marks what is not Quorb."};
    return writeText(out + "/quorb/info", infoFile(lines, mascotW, mascotH, about));
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::printf("usage: assetgen FONT_DIR COPYRIGHT_FILE OUT_DIR\n");
        return 1;
    }
    const std::string fonts = argv[1], copyright = argv[2], out = argv[3];
    const std::string regular = fonts + "/DejaVuSansCondensed.ttf";
    const std::string bold = fonts + "/DejaVuSansCondensed-Bold.ttf";

    Typeface sheetFace, legendFace, labelFace, titleFace;
    if (!sheetFace.open(regular, 11) || !legendFace.open(regular, 10) ||
        !labelFace.open(bold, 13) || !titleFace.open(bold, 15))
        return 1;

    const Picture background = paintBackground(legendFace, titleFace);
    bool ok = writeBmp(out + "/bg3.bmp", background, 0, 0, false, BmpDepth::rgb565) &&
              writeBmp(out + "/quorbN.bmp", paintIcon(), 0, 0, false, BmpDepth::rgb888) &&
              writeMascot(out, background) && writeButtons(out, labelFace) &&
              writeFontDir(out + "/font2", sheetFace) &&
              writeFontLicence(out + "/font2", copyright, "DejaVu Sans Condensed") &&
              writeChoip(out + "/sound/choip.wav") && writeBiwoowoo(out + "/sound/biwoowoo.wav");
    return ok ? 0 : 1;
}
