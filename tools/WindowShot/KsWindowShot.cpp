// Test helper: waits for a mapped top-level window of an X class and compares what it
// shows with a golden PNG image, grabbing it again until it matches, the window goes away
// or the time runs out. The golden image may be smaller than the window by a whole
// factor: the grab is averaged down to its size in square blocks. Blocks that touch the
// given rectangles (window pixels; content that changes from run to run, such as
// progress) are left out; a block matches when no channel differs by more than
// TOLERANCE, the image when at most MISMATCH_PERMILLE of the compared blocks do not.
// The last grab is written to the output PNG at the golden image's scale (a quarter of
// the window's when there is no golden image: that output is a new golden image).
// Usage: KsWindowShot <class> <timeout ms> <golden.png> <out.png> [x0 y0 x1 y1]...
// Status 0 on a match, 1 when none came (the reason on standard error), 2 on bad use.
#include "XWindow/XFindWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int TOLERANCE = 24;
constexpr long MISMATCH_PERMILLE = 5;

// The window may go away between two requests: its errors only end the grabbing.
bool s_xError = false;
int OnXError(Display*, XErrorEvent*) {
    s_xError = true;
    return 0;
}

struct Rect {
    int x0, y0, x1, y1;
};

// The window's pixels as RGB; false when it is gone or not viewable.
bool Grab(Display* d, Window w, int* width, int* height, std::vector<unsigned char>* rgb) {
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(d, w, &attrs) || s_xError || attrs.map_state != IsViewable)
        return false;
    XImage* image = XGetImage(d, w, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
    if (!image || s_xError) {
        if (image)
            XDestroyImage(image);
        return false;
    }
    *width = attrs.width;
    *height = attrs.height;
    rgb->resize(static_cast<size_t>(attrs.width) * attrs.height * 3);
    for (int y = 0; y < attrs.height; ++y)
        for (int x = 0; x < attrs.width; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            unsigned char* out = &(*rgb)[(static_cast<size_t>(y) * attrs.width + x) * 3];
            out[0] = static_cast<unsigned char>((p & image->red_mask) >> __builtin_ctzl(image->red_mask));
            out[1] = static_cast<unsigned char>((p & image->green_mask) >> __builtin_ctzl(image->green_mask));
            out[2] = static_cast<unsigned char>((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
        }
    XDestroyImage(image);
    return true;
}

// The grab averaged down by factor in both directions.
std::vector<unsigned char> Shrink(const std::vector<unsigned char>& rgb, int w, int h, int factor) {
    const int sw = w / factor, sh = h / factor;
    std::vector<unsigned char> out(static_cast<size_t>(sw) * sh * 3);
    for (int by = 0; by < sh; ++by)
        for (int bx = 0; bx < sw; ++bx)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int y = by * factor; y < (by + 1) * factor; ++y)
                    for (int x = bx * factor; x < (bx + 1) * factor; ++x)
                        sum += rgb[(static_cast<size_t>(y) * w + x) * 3 + c];
                out[(static_cast<size_t>(by) * sw + bx) * 3 + c] =
                    static_cast<unsigned char>(sum / (factor * factor));
            }
    return out;
}

// Mismatching blocks per thousand compared in a grab already at the golden's scale.
long Mismatch(const std::vector<unsigned char>& shot, const unsigned char* golden, int gw, int gh, int factor,
              const std::vector<Rect>& ignored) {
    long compared = 0, off = 0;
    for (int y = 0; y < gh; ++y)
        for (int x = 0; x < gw; ++x) {
            bool skip = false;
            for (const Rect& r : ignored)
                skip |= x * factor < r.x1 && (x + 1) * factor > r.x0 && y * factor < r.y1 && (y + 1) * factor > r.y0;
            if (skip)
                continue;
            ++compared;
            const size_t at = (static_cast<size_t>(y) * gw + x) * 3;
            for (int c = 0; c < 3; ++c)
                if (std::abs(shot[at + c] - golden[at + c]) > TOLERANCE) {
                    ++off;
                    break;
                }
        }
    return compared ? off * 1000 / compared : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || (argc - 5) % 4)
        return 2;
    std::vector<Rect> ignored;
    for (int i = 5; i < argc; i += 4)
        ignored.push_back({atoi(argv[i]), atoi(argv[i + 1]), atoi(argv[i + 2]), atoi(argv[i + 3])});
    int gw = 0, gh = 0, channels = 0;
    unsigned char* golden = stbi_load(argv[3], &gw, &gh, &channels, 3);
    if (!golden)
        fprintf(stderr, "KsWindowShot: cannot read %s\n", argv[3]);
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return 2;
    XSetErrorHandler(OnXError);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(atoi(argv[2]));
    Window window = 0;
    while (!(window = XFindWindowByClass(d, DefaultRootWindow(d), argv[1]))) {
        if (std::chrono::steady_clock::now() > deadline) {
            fprintf(stderr, "KsWindowShot: no window of class %s\n", argv[1]);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<unsigned char> shot, last;
    int w = 0, h = 0, factor = 4;
    long best = -1;
    bool matched = false, sizeOk = true;
    while (!matched && sizeOk && std::chrono::steady_clock::now() < deadline && Grab(d, window, &w, &h, &shot)) {
        if (golden) {
            factor = gw ? w / gw : 0;
            sizeOk = factor > 0 && gw * factor == w && gh * factor == h;
        }
        if (!sizeOk)
            break;
        last = Shrink(shot, w, h, factor);
        const long mismatch = golden ? Mismatch(last, golden, gw, gh, factor, ignored) : -1;
        if (mismatch >= 0 && (best < 0 || mismatch < best))
            best = mismatch;
        matched = mismatch >= 0 && mismatch <= MISMATCH_PERMILLE;
        if (!matched)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XCloseDisplay(d);
    if (!last.empty())
        stbi_write_png(argv[4], w / factor, h / factor, 3, last.data(), w / factor * 3);
    stbi_image_free(golden);
    if (matched)
        return 0;
    fprintf(stderr, "KsWindowShot: the window (%dx%d, last grab in %s) does not match %s (%dx%d): best %ld per thousand blocks differ\n",
            w, h, argv[4], argv[3], gw, gh, best);
    return 1;
}
