// What the OpenGL ES 3 back end tells about the display and the adapter: the X server's
// display modes (RandR; the screen's own size when the server has no RandR), the current
// mode's refresh rate, and the PCI ids of the first DRM render node (0 when unknown).
#include "Base/Os/Linux/OsX11.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/Gles3/GlInt.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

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
