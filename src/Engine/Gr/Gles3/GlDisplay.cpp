// What the OpenGL ES 3 back end tells about the display and the adapter: the X server's
// display modes (RandR; the screen's own size when the server has no RandR), the current
// mode's refresh rate, and the PCI ids of the first DRM render node (0 when unknown); and
// the full-screen gamma, set as RandR CRTC gamma ramps. The ramps the screen had before
// the first change are kept and put back when gamma returns to 1.0 or the device ends, so
// the desktop never keeps the game's gamma.
#include "Base/Os/Linux/OsX11.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/Gles3/GlDisplay.h"
#include "Engine/Gr/Gles3/GlInt.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// A PCI id file of a render node ("0x8086"); 0 when absent or unreadable.
uint32_t ReadPciId(uint32_t node, const char* name) {
    char path[96];
    snprintf(path, sizeof(path), "/sys/class/drm/renderD%u/device/%s", node, name);
    FILE* file = fopen(path, "r");
    if (!file)
        return 0;
    char text[32] = {};
    const bool read = fgets(text, sizeof(text), file) != nullptr;
    fclose(file);
    return read ? static_cast<uint32_t>(strtoul(text, nullptr, 16)) : 0;
}

// The screen's own ramps, per CRTC, while the game's gamma is set.
struct SavedRamp {
    RRCrtc crtc;
    XRRCrtcGamma* ramp;
};
std::vector<SavedRamp> s_savedRamps;

// RandR 1.2 or later: CRTCs and their gamma ramps.
bool HasCrtcGamma(Display* display) {
    int eventBase, errorBase, major = 0, minor = 0;
    return display && XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor) &&
           (major > 1 || (major == 1 && minor >= 2));
}

}  // namespace

bool GlDisplayGetMode(uint32_t index, uint32_t* width, uint32_t* height, uint32_t* colorBits, uint32_t* refreshRate) {
    Display* display = OsX11Display();
    if (!display)
        return false;
    const int screen = DefaultScreen(display);
    const uint32_t depth = static_cast<uint32_t>(DefaultDepth(display, screen));
    int eventBase, errorBase;
    XRRScreenResources* resources = nullptr;
    if (XRRQueryExtension(display, &eventBase, &errorBase))
        resources = XRRGetScreenResourcesCurrent(display, RootWindow(display, screen));
    if (!resources || resources->nmode == 0) {
        if (resources)
            XRRFreeScreenResources(resources);
        if (index != 0)
            return false;
        *width = static_cast<uint32_t>(DisplayWidth(display, screen));
        *height = static_cast<uint32_t>(DisplayHeight(display, screen));
        *colorBits = depth;
        *refreshRate = 0;
        return true;
    }
    const bool found = index < static_cast<uint32_t>(resources->nmode);
    if (found) {
        const XRRModeInfo& mode = resources->modes[index];
        *width = mode.width;
        *height = mode.height;
        *colorBits = depth;
        const double lines = static_cast<double>(mode.hTotal) * mode.vTotal;
        *refreshRate = lines > 0 ? static_cast<uint32_t>(std::lround(static_cast<double>(mode.dotClock) / lines)) : 0;
    }
    XRRFreeScreenResources(resources);
    return found;
}

uint32_t GlDisplayGetRefresh() {
    Display* display = OsX11Display();
    int eventBase, errorBase;
    if (!display || !XRRQueryExtension(display, &eventBase, &errorBase))
        return 0;
    XRRScreenConfiguration* config = XRRGetScreenInfo(display, DefaultRootWindow(display));
    if (!config)
        return 0;
    const short rate = XRRConfigCurrentRate(config);
    XRRFreeScreenConfigInfo(config);
    return rate > 0 ? static_cast<uint32_t>(rate) : 0;
}

void GlDisplayGetAdapterIds(uint32_t* vendor, uint32_t* device) {
    *vendor = *device = 0;
    // Render nodes are numbered from 128.
    for (uint32_t node = 128; node < 192 && !*vendor; ++node) {
        *vendor = ReadPciId(node, "vendor");
        *device = *vendor ? ReadPciId(node, "device") : 0;
    }
}

bool GlDisplayCanSetGamma() {
    Display* display = OsX11Display();
    if (!HasCrtcGamma(display))
        return false;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (!resources)
        return false;
    bool can = false;
    for (int i = 0; i < resources->ncrtc && !can; ++i)
        can = XRRGetCrtcGammaSize(display, resources->crtcs[i]) >= 2;
    XRRFreeScreenResources(resources);
    return can;
}

bool GlDisplaySetGamma(double gamma) {
    if (gamma == 1.0) {
        GlDisplayRestoreGamma();
        return true;
    }
    Display* display = OsX11Display();
    if (!HasCrtcGamma(display))
        return false;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (!resources)
        return false;
    bool set = false;
    for (int i = 0; i < resources->ncrtc; ++i) {
        const RRCrtc crtc = resources->crtcs[i];
        const int size = XRRGetCrtcGammaSize(display, crtc);
        if (size < 2)
            continue;
        bool saved = false;
        for (const SavedRamp& kept : s_savedRamps)
            saved = saved || kept.crtc == crtc;
        if (!saved)
            if (XRRCrtcGamma* original = XRRGetCrtcGamma(display, crtc))
                s_savedRamps.push_back({crtc, original});
        XRRCrtcGamma* ramp = XRRAllocGamma(size);
        for (int e = 0; e < size; ++e) {
            const double level = std::pow(static_cast<double>(e) / (size - 1), 1.0 / gamma);
            ramp->red[e] = ramp->green[e] = ramp->blue[e] = static_cast<unsigned short>(std::floor(65535.0 * level));
        }
        XRRSetCrtcGamma(display, crtc, ramp);
        XRRFreeGamma(ramp);
        set = true;
    }
    XRRFreeScreenResources(resources);
    XFlush(display);
    return set;
}

void GlDisplayRestoreGamma() {
    Display* display = OsX11Display();
    for (const SavedRamp& kept : s_savedRamps) {
        if (display)
            XRRSetCrtcGamma(display, kept.crtc, kept.ramp);
        XRRFreeGamma(kept.ramp);
    }
    s_savedRamps.clear();
    if (display)
        XFlush(display);
}
