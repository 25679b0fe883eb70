// What the OpenGL ES 3 back end tells about the display and the adapter: the X server's
// display modes (RandR; the screen's own size when the server has no RandR), the current
// mode's refresh rate, and the PCI ids of the first DRM render node (0 when unknown); and
// the full-screen display mode and gamma, set on the RandR CRTC that drives the screen.
// The mode and ramps the screen had before the first change are kept and put back when
// the game leaves full screen (gamma 1.0 for the ramps) or the device ends, so the desktop
// never keeps the game's mode or gamma.
#include "Base/Os/Linux/OsX11.h"
#include "Base/Rtl/Log.h"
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

// The screen's own mode while the game's full-screen mode is set (crtc 0: none kept).
struct SavedMode {
    RRCrtc crtc = 0;
    RRMode mode = 0;
    int x = 0, y = 0;
    Rotation rotation = RR_Rotate_0;
    std::vector<RROutput> outputs;
} s_savedMode;

// RandR 1.2 or later: CRTCs with their modes and gamma ramps.
bool HasRandrCrtcs(Display* display) {
    int eventBase, errorBase, major = 0, minor = 0;
    return display && XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor) &&
           (major > 1 || (major == 1 && minor >= 2));
}

// Calls visit(display, crtc, ramp size) for each CRTC with a gamma ramp of two or more
// entries until it returns true; whether there was any such CRTC.
template <typename Visit>
bool ForEachGammaCrtc(Display* display, Visit visit) {
    if (!HasRandrCrtcs(display))
        return false;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (!resources)
        return false;
    bool any = false;
    for (int i = 0; i < resources->ncrtc; ++i) {
        const int size = XRRGetCrtcGammaSize(display, resources->crtcs[i]);
        if (size < 2)
            continue;
        any = true;
        if (visit(display, resources->crtcs[i], size))
            break;
    }
    XRRFreeScreenResources(resources);
    return any;
}

uint32_t ModeRate(const XRRModeInfo& mode) {
    const double lines = static_cast<double>(mode.hTotal) * mode.vTotal;
    return lines > 0 ? static_cast<uint32_t>(std::lround(static_cast<double>(mode.dotClock) / lines)) : 0;
}

const XRRModeInfo* FindMode(const XRRScreenResources* resources, RRMode id) {
    for (int i = 0; i < resources->nmode; ++i)
        if (resources->modes[i].id == id)
            return &resources->modes[i];
    return nullptr;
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
        *refreshRate = ModeRate(mode);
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

bool GlDisplaySetMode(uint32_t width, uint32_t height, uint32_t refreshRate) {
    Display* display = OsX11Display();
    if (!HasRandrCrtcs(display))
        return false;
    const Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (!resources)
        return false;
    // The first CRTC that shows an output is the screen the game covers.
    XRRCrtcInfo* crtc = nullptr;
    RRCrtc crtcId = 0;
    for (int i = 0; i < resources->ncrtc && !crtc; ++i) {
        XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
        if (info && info->mode && info->noutput > 0) {
            crtc = info;
            crtcId = resources->crtcs[i];
        } else if (info) {
            XRRFreeCrtcInfo(info);
        }
    }
    RRMode best = 0;
    if (crtc)
        if (XRROutputInfo* output = XRRGetOutputInfo(display, resources, crtc->outputs[0])) {
            // The output's mode of that size whose rate is nearest the one asked for.
            uint32_t bestDistance = UINT32_MAX;
            for (int m = 0; m < output->nmode; ++m) {
                const XRRModeInfo* mode = FindMode(resources, output->modes[m]);
                if (!mode || mode->width != width || mode->height != height)
                    continue;
                const uint32_t rate = ModeRate(*mode);
                const uint32_t distance = rate > refreshRate ? rate - refreshRate : refreshRate - rate;
                if (distance < bestDistance) {
                    bestDistance = distance;
                    best = mode->id;
                }
            }
            XRRFreeOutputInfo(output);
        }
    // The screen keeps its size: a mode beyond it would need the desktop resized too.
    const int screen = DefaultScreen(display);
    const bool fits = width <= static_cast<uint32_t>(DisplayWidth(display, screen)) &&
                      height <= static_cast<uint32_t>(DisplayHeight(display, screen));
    bool set = false;
    if (!best || !fits) {
        LogMsgAnsi(LOG_TYPE_DEBUG, "no display mode %ux%u the screen can take: the window covers it alone", width, height);
    } else {
        if (!s_savedMode.crtc)
            s_savedMode = {crtcId, crtc->mode, crtc->x, crtc->y, crtc->rotation,
                           std::vector<RROutput>(crtc->outputs, crtc->outputs + crtc->noutput)};
        set = best == crtc->mode || XRRSetCrtcConfig(display, resources, crtcId, CurrentTime, crtc->x, crtc->y, best,
                                                     crtc->rotation, crtc->outputs, crtc->noutput) == RRSetConfigSuccess;
    }
    if (crtc)
        XRRFreeCrtcInfo(crtc);
    XRRFreeScreenResources(resources);
    XFlush(display);
    return set;
}

void GlDisplayRestoreMode() {
    Display* display = OsX11Display();
    if (!s_savedMode.crtc || !display) {
        s_savedMode = {};
        return;
    }
    if (XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display))) {
        XRRSetCrtcConfig(display, resources, s_savedMode.crtc, CurrentTime, s_savedMode.x, s_savedMode.y,
                         s_savedMode.mode, s_savedMode.rotation, s_savedMode.outputs.data(),
                         static_cast<int>(s_savedMode.outputs.size()));
        XRRFreeScreenResources(resources);
    }
    s_savedMode = {};
    XFlush(display);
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
    return ForEachGammaCrtc(OsX11Display(), [](Display*, RRCrtc, int) { return true; });
}

bool GlDisplaySetGamma(double gamma) {
    if (gamma == 1.0) {
        GlDisplayRestoreGamma();
        return true;
    }
    Display* display = OsX11Display();
    const bool set = ForEachGammaCrtc(display, [gamma](Display* display, RRCrtc crtc, int size) {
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
        return false;
    });
    if (set)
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
