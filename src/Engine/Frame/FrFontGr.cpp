// The renderer's font module as the frame fonts' operations.
#include "Engine/Frame/FrFont.h"

#include "Engine/Gr/GrFont.h"

namespace {

// Adapts the renderer's font calls to the FrFontOps table, wrapping those whose arguments or
// results have another shape and listing the rest directly.
HGrFont Create(Coord2u cellDims) {
    return GrFontCreate(0, cellDims);
}

uint32_t Measure(HGrFont font, const char16_t* text, uint32_t length, float maxWidth, float height, uint32_t effects,
                 float* width) {
    uint32_t chars = 0;
    GrFontMeasureText(font, text, length, maxWidth, height, effects, &chars, width);
    return chars;
}

HGrModel Build(HGrFont font, const char16_t* text, uint32_t count, float height, Coord2f origin,
               const FrameRect& rect, uint32_t color, uint32_t effects) {
    // Point and rectangle are unpacked into plain float arrays, the clip as left and top edges
    // before right and bottom.
    const float at[2] = {origin.x, origin.y};
    const float clip[4] = {rect.x0, rect.y0, rect.x1, rect.y1};
    return GrFontBuildModel(font, text, count, height, at, clip, color, effects);
}

// Filled by position, so the entries must keep the member order of FrFontOps.
const FrFontOps kRendererOps{Create, GrFontCreateDefault, GrFontAddRange, GrFontGetMetrics, Measure, Build};

}  // namespace

const FrFontOps* FrFontRendererOps() {
    return &kRendererOps;
}
