/*
 * Reads a model's action points through one shared scratch array and copies out what the caller
 * asked for. Each reader asserts that the array is empty on entry and empties it before returning.
 */
#include "AgentView/AvUtil.h"

#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelIface.h"

namespace {

TArray<Coord3f> s_actionPoints;

// Sets the count to zero but keeps the allocation, so later reads can reuse it.
void Empty() {
    s_actionPoints.SetCount(s_actionPoints.Alloc(), 0);
}

}  // namespace

int AvGetActionPoint(HModel model, uint32_t id, float out[3]) {
    ASSERTMSG(!s_actionPoints.Count(), "!s_actionPoints.Count()");
    ModelGetActionPoints(model, id, &s_actionPoints, nullptr);
    int found = 0;
    if (s_actionPoints.Count()) {
        out[0] = s_actionPoints[0].x;
        out[1] = s_actionPoints[0].y;
        out[2] = s_actionPoints[0].z;
        found = 1;
    } else {
        out[0] = out[1] = out[2] = 0.0f;
    }
    Empty();
    return found;
}

int AvGetActionPoints(HModel model, uint32_t id, uint32_t count, float* out) {
    ASSERTMSG(!s_actionPoints.Count(), "!s_actionPoints.Count()");
    ModelGetActionPoints(model, id, &s_actionPoints, nullptr);
    int enough = s_actionPoints.Count() >= count ? 1 : 0;
    // With too few points out is left untouched, whereas AvGetActionPoint writes zeros.
    if (enough)
        std::memcpy(out, s_actionPoints.Ptr(), 12 * size_t{count});
    Empty();
    return enough;
}

void AvUtilShutdown() {
    s_actionPoints.Release();
}

void AvAnimateInto(HModel model, float seconds, AvRenderList* out) {
    const uint32_t first = out->Count();
    ModelAnimate(model, seconds, out, 0);
    // Entries before first were in the list already and keep their handles; only the new ones are
    // duplicated.
    for (uint32_t i = first; i < out->Count(); ++i)
        (*out)[i] = HandleDuplicate((*out)[i]);
}
