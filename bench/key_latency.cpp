// key_latency: time from a key press to the changed pixels of the real
// window, on the organiser's menu.
//
//   key_latency WINDOW PRESSES
//
// Presses Right and Left in turns through the X server's XTest extension, as
// xdotool does; each moves the menu's highlight to the next button and back.
// From just before each press it reads the button strip (layout.h) from the
// X server until it differs from before. Between presses it waits a random
// 40 to 90 ms, so that presses fall anywhere in the display's refresh; the
// random numbers come from a fixed seed, printed, or from QUORB_SEED.
// Prints the median, fastest and slowest in milliseconds. XTest's library is
// loaded at run time (libXtst.so.6), so only its run-time package is needed.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "layout.h"

namespace {

using FakeKeyFn = int (*)(Display*, unsigned int keycode, Bool press, unsigned long delay);

double nowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The button strip's pixels as the X server holds them; empty on failure.
std::vector<char> strip(Display* d, Window w, int width, int height) {
    XImage* image = XGetImage(d, w, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<char> pixels(image->data, image->data + size_t(image->bytes_per_line) * size_t(height));
    XDestroyImage(image);
    return pixels;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::atoi(argv[2]) < 1) {
        std::fprintf(stderr, "usage: key_latency WINDOW PRESSES\n");
        return 2;
    }
    const Window w = Window(std::strtoul(argv[1], nullptr, 0));
    const int presses = std::atoi(argv[2]);
    const char* seedText = std::getenv("QUORB_SEED");
    const unsigned seed = seedText && *seedText ? unsigned(std::strtoul(seedText, nullptr, 10)) : 20u;

    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    auto fakeKey = xtst ? reinterpret_cast<FakeKeyFn>(dlsym(xtst, "XTestFakeKeyEvent")) : nullptr;
    if (!fakeKey) {
        std::fprintf(stderr, "key_latency: no XTest library (libXtst.so.6): %s\n", dlerror());
        return 1;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "key_latency: cannot open the X display\n");
        return 1;
    }
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) {
        std::fprintf(stderr, "key_latency: no window %lu\n", (unsigned long)w);
        return 1;
    }
    // A scaled window shows the strip scaled alike.
    const int width = a.width, height = std::min(a.height, (buttonY + buttonH) * a.height / windowH);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);

    const unsigned keys[2] = {XKeysymToKeycode(d, XK_Right), XKeysymToKeycode(d, XK_Left)};
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause(40, 90);
    std::vector<double> ms;
    for (int i = 0; i < presses; ++i) {
        usleep(useconds_t(pause(random)) * 1000);
        const std::vector<char> before = strip(d, w, width, height);
        if (before.empty()) break;
        const double t0 = nowMs();
        fakeKey(d, keys[i % 2], True, 0);
        fakeKey(d, keys[i % 2], False, 0);
        XFlush(d);
        double t1 = 0;
        while (nowMs() - t0 < 2000) {
            const std::vector<char> now = strip(d, w, width, height);
            if (now.empty()) break;
            if (now != before) {
                t1 = nowMs();
                break;
            }
            usleep(250);
        }
        if (t1 == 0) {
            std::fprintf(stderr, "key_latency: press %d changed nothing within 2 s\n", i + 1);
            return 1;
        }
        ms.push_back(t1 - t0);
    }
    XCloseDisplay(d);
    if (ms.empty()) return 1;
    std::sort(ms.begin(), ms.end());
    const double median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
    std::printf("%.2f %.2f %.2f %zu %u\n", median, ms.front(), ms.back(), ms.size(), seed);
    return 0;
}
