/*
 * Adds modes to the output of the screen's first active CRTC, removes them again, and reads back
 * which mode that CRTC runs in. The constructor, the destructor and the reader share one static
 * connection and find the CRTC through WithActiveCrtc. The constructor remembers the CRTC's mode
 * and the ids it created; the destructor needs both, since the server refuses to destroy a mode
 * that is still in use.
 */
#include "Support/XDisplayModes.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace {

// The test's own connection, closed with the process.
Display* OwnDisplay() {
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

// CRTCs and outputs came with RandR 1.2: versions 1.2 and 2.0 pass, 1.1 does not. A null display,
// from a failed open, gives false before any RandR call.
bool HasCrtcs(Display* display) {
    int event, error, major = 0, minor = 0;
    return display && XRRQueryExtension(display, &event, &error) && XRRQueryVersion(display, &major, &minor) &&
           (major > 1 || (major == 1 && minor >= 2));
}

// Calls visit(resources, crtc id, crtc) with the first CRTC that shows an output.
template <typename Visit>
void WithActiveCrtc(Display* display, Visit visit) {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (!resources)
        return;
    for (int i = 0; i < resources->ncrtc; ++i) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
        // Kept in a flag because the CRTC's structure is freed before the loop decides whether to
        // stop.
        const bool active = crtc && crtc->mode && crtc->noutput > 0;
        if (active)
            visit(resources, resources->crtcs[i], crtc);
        if (crtc)
            XRRFreeCrtcInfo(crtc);
        if (active)
            break;
    }
    XRRFreeScreenResources(resources);
}

}  // namespace

TestDisplayModes::TestDisplayModes(const std::vector<TestDisplayMode>& modes) {
    Display* display = OwnDisplay();
    if (!HasCrtcs(display))
        return;
    WithActiveCrtc(display, [&](XRRScreenResources*, RRCrtc, XRRCrtcInfo* crtc) {
        m_ownMode = crtc->mode;
        for (const TestDisplayMode& mode : modes) {
            // Blanking as a monitor's would have; the dot clock gives the rate.
            XRRModeInfo info{};
            char name[32];
            snprintf(name, sizeof name, "%ux%u_%u", mode.width, mode.height, mode.rate);
            info.width = mode.width;
            info.height = mode.height;
            info.hSyncStart = mode.width + 16;
            info.hSyncEnd = mode.width + 96;
            info.hTotal = mode.width + 160;
            info.vSyncStart = mode.height + 3;
            info.vSyncEnd = mode.height + 9;
            info.vTotal = mode.height + 30;
            // 800 x 600 at 60 gives 960 * 630 * 60 = 36288000; TestCurrentDisplayMode divides by
            // the same totals to get 60 back.
            info.dotClock = static_cast<unsigned long>(info.hTotal) * info.vTotal * mode.rate;
            info.name = name;
            info.nameLength = static_cast<unsigned>(strlen(name));
            const RRMode id = XRRCreateMode(display, DefaultRootWindow(display), &info);
            XRRAddOutputMode(display, crtc->outputs[0], id);
            m_added.push_back(id);
        }
        m_ok = true;
    });
    // Sends the requests and waits for the server, so that other connections find the modes as
    // soon as the constructor returns.
    XSync(display, False);
}

TestDisplayModes::~TestDisplayModes() {
    Display* display = OwnDisplay();
    if (!m_ok)
        return;
    WithActiveCrtc(display, [&](XRRScreenResources* resources, RRCrtc id, XRRCrtcInfo* crtc) {
        // A test may have switched modes; its own mode must be back before the added ones are
        // deleted.
        if (crtc->mode != m_ownMode)
            XRRSetCrtcConfig(display, resources, id, CurrentTime, crtc->x, crtc->y, m_ownMode, crtc->rotation,
                             crtc->outputs, crtc->noutput);
        for (unsigned long mode : m_added) {
            XRRDeleteOutputMode(display, crtc->outputs[0], mode);
            XRRDestroyMode(display, mode);
        }
    });
    XSync(display, False);
}

TestDisplayMode TestCurrentDisplayMode() {
    Display* display = OwnDisplay();
    TestDisplayMode current;
    if (!HasCrtcs(display))
        return current;
    WithActiveCrtc(display, [&](XRRScreenResources* resources, RRCrtc, XRRCrtcInfo* crtc) {
        for (int i = 0; i < resources->nmode; ++i) {
            const XRRModeInfo& mode = resources->modes[i];
            // The CRTC holds just the mode's id; size and clock are in the resources' list.
            if (mode.id != crtc->mode)
                continue;
            const double lines = static_cast<double>(mode.hTotal) * mode.vTotal;
            current = {mode.width, mode.height,
                       lines > 0 ? static_cast<uint32_t>(std::lround(static_cast<double>(mode.dotClock) / lines)) : 0};
        }
    });
    return current;
}
