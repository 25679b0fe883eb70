/*
 * Ages a list of map overlays and drives their visibility, scale and alpha from per-class timings.
 * Each decal carries flags for the steps it still has to run; the update applies a step while its
 * flag is set and clears the flag once the step's end has passed. Whoever adds to the shared list
 * hands over the overlay, which is closed here on expiry or at shutdown.
 */
#include "AgentView/AvDecal.h"

#include <algorithm>
#include <cmath>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Map/MapOverlay.h"

namespace {

constexpr uint32_t kTextureFlags = 32;

AvDecalClass s_decalClass[AV_DECAL_CLASSES] = {
    {0.0f, 180.0f, 0.0f, 0.0f, 0.0f, 1.0f, 160.0f, 180.0f, 1.0f, 1.0f, {0xFF, 0xFF, 0xFF, 0xFF}, nullptr, nullptr},
    {0.0f, 30.0f, 0.0f, 0.0f, 0.0f, 0.0f, 20.0f, 30.0f, 1.0f, 1.0f, {0x00, 0x00, 0x00, 0x80}, nullptr, nullptr},
};
TArray<AvDecal> s_decals{16};

// The share of an interval passed at age.
float Progress(float age, float start, float end) {
    // Needs end to differ from start. The update meets this by testing the end first: with equal
    // times, an age past the start is also past the end, so this is not reached.
    return (age - start) * MathFastRecip(end - start);
}

uint8_t Alpha(float value) {
    // The clamp comes before the cast because a float outside the range of uint8_t has no defined
    // conversion. The cast drops the fraction, so 127.5 becomes 127.
    return uint8_t(std::clamp(value, 0.0f, 255.0f));
}

}  // namespace

void AvDecalInit() {
    for (AvDecalClass& c : s_decalClass)
        if (c.textureFile)
            c.texture = GrTextureCreateFromFile(c.textureFile, kTextureFlags);
}

void AvDecalUpdate(float dt) {
    // The index advances only when the decal stays, because a removal puts another one at i.
    for (uint32_t i = 0; i < s_decals.Count();) {
        AvDecal& d = s_decals[i];
        ASSERTMSG(d.decalClass < AV_DECAL_CLASSES, "ptr->decalClass < arrsize(s_decalClass)");
        const AvDecalClass& c = s_decalClass[d.decalClass];
        d.age += dt;
        if (d.flags & AV_DECAL_GROWTH) {
            if (d.age > c.growthEnd) {
                MapOverlaySetScale(d.overlay, c.endScale);
                d.flags &= ~AV_DECAL_GROWTH;
            } else if (d.age > c.growthStart) {
                const float t = Progress(d.age, c.growthStart, c.growthEnd);
                MapOverlaySetScale(d.overlay, c.startScale + t * (c.endScale - c.startScale));
            }
        }
        if (d.flags & AV_DECAL_FADE_IN) {
            // Past the end the exact class alpha is set, so a long frame that skips the whole ramp
            // still finishes it. The second class has both fade-in times at 0 and goes straight to
            // 0x80 on its first aged update.
            if (d.age > c.fadeInEnd) {
                MapOverlaySetAlpha(d.overlay, c.colour[3]);
                d.flags &= ~AV_DECAL_FADE_IN;
            } else if (d.age > c.fadeInStart) {
                MapOverlaySetAlpha(d.overlay, Alpha(std::round(float(c.colour[3]) * Progress(d.age, c.fadeInStart, c.fadeInEnd))));
            }
        }
        if (d.flags & AV_DECAL_FADE_OUT) {
            if (d.age > c.fadeOutEnd) {
                MapOverlayHide(d.overlay);
                d.flags &= ~AV_DECAL_FADE_OUT;
            } else if (d.age > c.fadeOutStart) {
                // For the first class, fading from 160 to 180, age 170 gives t = 0.5 and about
                // half of its alpha of 255.
                const float t = Progress(d.age, c.fadeOutStart, c.fadeOutEnd);
                MapOverlaySetAlpha(d.overlay, Alpha(float(c.colour[3]) * (1.0f - t)));
            }
        }
        if ((d.flags & AV_DECAL_REVEAL) && d.age > c.revealTime) {
            MapOverlayShow(d.overlay);
            d.flags &= ~AV_DECAL_REVEAL;
        }
        // Checked last, and independent of the flags: a decal is dropped at the end of its
        // lifetime even if some steps never ran.
        if (d.age > c.lifetime) {
            HandleCloseSafe(d.overlay);
            // The last takes its place and is examined next.
            const uint32_t last = s_decals.Count() - 1;
            if (i != last)
                s_decals[i] = s_decals[last];
            s_decals.SetCount(s_decals.Alloc(), last);
            continue;
        }
        ++i;
    }
}

void AvDecalShutdown() {
    // The overlays are closed while the list still holds their handles; releasing it first would
    // lose them.
    for (AvDecal& d : s_decals)
        HandleCloseSafe(d.overlay);
    s_decals.Release();
    for (AvDecalClass& c : s_decalClass) {
        HandleCloseSafe(c.texture);
        c.texture = nullptr;
    }
}

TArray<AvDecal>& AvDecalGetList() {
    return s_decals;
}

const AvDecalClass& AvDecalGetClass(uint32_t decalClass) {
    ASSERTMSG(decalClass < AV_DECAL_CLASSES, "ptr->decalClass < arrsize(s_decalClass)");
    return s_decalClass[decalClass];
}
