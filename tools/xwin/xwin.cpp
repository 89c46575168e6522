// xwin: small X11 helper for the window tests, the benchmarks and the
// scripted sessions of `make run` and `make screenshots`.
//
//   xwin find TITLE [SECONDS]     print the id of the first window named TITLE
//   xwin close WINDOW             send the window manager's close request
//                                 (WM_DELETE_WINDOW), as a close button does
//   xwin shot WINDOW FILE.png     save the window's pixels as a PNG
//   xwin pixel WINDOW X Y         print the pixel at (X, Y) as "R G B"
//   xwin count WINDOW X Y W H R G B TOLERANCE
//                                 print how many pixels of the rectangle lie
//                                 within TOLERANCE of colour (R, G, B) in each
//                                 channel (the rectangle is cut to the window)
//
// Exit status 0 on success, 1 on failure with a line on standard error.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "png_writer.h"

namespace {

// Windows come and go while the tree is walked (a program that has just
// ended, a window being mapped); a request on one that is gone must not end
// the helper. Failed requests simply return nothing.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

Display* openDisplay() {
    XSetErrorHandler(ignoreXError);
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "xwin: cannot open display %s\n", std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(unset)");
        std::exit(1);
    }
    return d;
}

Window findByName(Display* d, Window w, const char* title) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        bool match = std::strcmp(name, title) == 0;
        XFree(name);
        if (match) return w;
    }
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) found = findByName(d, kids[i], title);
    if (kids) XFree(kids);
    return found;
}

int cmdFind(const char* title, double seconds) {
    Display* d = openDisplay();
    for (double waited = 0; waited <= seconds; waited += 0.05) {
        Window w = findByName(d, DefaultRootWindow(d), title);
        if (w) {
            std::printf("%lu\n", (unsigned long)w);
            return 0;
        }
        usleep(50000);
    }
    std::fprintf(stderr, "xwin: no window named \"%s\"\n", title);
    return 1;
}

int cmdClose(Window w) {
    Display* d = openDisplay();
    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
}

XImage* grab(Display* d, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return nullptr;
    return XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
}

void rgbAt(XImage* img, int x, int y, uint8_t out[3]) {
    unsigned long p = XGetPixel(img, x, y);
    auto channel = [p](unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) { mask >>= 1; ++shift; }
        unsigned long v = (p >> shift) & mask;
        return uint8_t(mask ? v * 255 / mask : 0);
    };
    out[0] = channel(img->red_mask);
    out[1] = channel(img->green_mask);
    out[2] = channel(img->blue_mask);
}

int cmdShot(Window w, const char* path) {
    Display* d = openDisplay();
    XImage* img = grab(d, w);
    if (!img) {
        std::fprintf(stderr, "xwin: cannot read window %lu\n", (unsigned long)w);
        return 1;
    }
    std::vector<uint8_t> rgb(size_t(img->width) * img->height * 3);
    for (int y = 0; y < img->height; ++y)
        for (int x = 0; x < img->width; ++x) rgbAt(img, x, y, &rgb[(size_t(y) * img->width + x) * 3]);
    bool ok = png::writeRgb(path, img->width, img->height, rgb);
    XDestroyImage(img);
    if (!ok) {
        std::fprintf(stderr, "xwin: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

int cmdPixel(Window w, int x, int y) {
    Display* d = openDisplay();
    XImage* img = grab(d, w);
    if (!img || x < 0 || y < 0 || x >= img->width || y >= img->height) {
        std::fprintf(stderr, "xwin: no pixel %d,%d in window %lu\n", x, y, (unsigned long)w);
        return 1;
    }
    uint8_t c[3];
    rgbAt(img, x, y, c);
    std::printf("%d %d %d\n", c[0], c[1], c[2]);
    XDestroyImage(img);
    return 0;
}

int cmdCount(Window w, const int* v) {
    Display* d = openDisplay();
    XImage* img = grab(d, w);
    if (!img) {
        std::fprintf(stderr, "xwin: cannot read window %lu\n", (unsigned long)w);
        return 1;
    }
    long n = 0;
    for (int y = std::max(0, v[1]); y < std::min(img->height, v[1] + v[3]); ++y)
        for (int x = std::max(0, v[0]); x < std::min(img->width, v[0] + v[2]); ++x) {
            uint8_t c[3];
            rgbAt(img, x, y, c);
            if (std::abs(c[0] - v[4]) <= v[7] && std::abs(c[1] - v[5]) <= v[7] &&
                std::abs(c[2] - v[6]) <= v[7])
                ++n;
        }
    std::printf("%ld\n", n);
    XDestroyImage(img);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "find" && argc >= 3) return cmdFind(argv[2], argc > 3 ? std::atof(argv[3]) : 10.0);
    if (cmd == "close" && argc == 3) return cmdClose(std::strtoul(argv[2], nullptr, 0));
    if (cmd == "shot" && argc == 4) return cmdShot(std::strtoul(argv[2], nullptr, 0), argv[3]);
    if (cmd == "pixel" && argc == 5)
        return cmdPixel(std::strtoul(argv[2], nullptr, 0), std::atoi(argv[3]), std::atoi(argv[4]));
    if (cmd == "count" && argc == 11) {
        int v[8];
        for (int i = 0; i < 8; ++i) v[i] = std::atoi(argv[3 + i]);
        return cmdCount(std::strtoul(argv[2], nullptr, 0), v);
    }
    std::fprintf(stderr, "usage: xwin find TITLE [SECONDS] | close WINDOW | shot WINDOW FILE.png | pixel WINDOW X Y | count WINDOW X Y W H R G B TOLERANCE\n");
    return 1;
}
