/*
 * Runs layout and measure through the same Place walk: OnLayout passes null for occupied,
 * OnMeasure passes a running size, and the two helpers branch on that pointer. A Place override
 * must therefore hand occupied on unchanged.
 */
#include "Ui/Controls/UiCtlMargins.h"

#include <algorithm>

namespace {

constexpr float UNBOUNDED = 1e6f;

}  // namespace

void UiCtlMarginsPut(FrameId child, uint32_t flags, FrameRect* margins, Coord2f* occupied,
                     FrameMarginsParams* params) {
    if (occupied)
        FrameMeasureInMargins(child, flags, margins, occupied, params);
    else
        FramePlaceInMargins(child, flags, margins, params);
}

void UiCtlMarginsGap(float amount, FrameRect* margins, Coord2f* occupied) {
    if (occupied)
        FrameMarginsReserve(amount, FRAME_MARGINS_TOP, margins, occupied);
    else
        FrameMarginsShrink(amount, FRAME_MARGINS_TOP, margins);
}

void CUiCtlMarginsInstance::OnLayout(void* data) {
    const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
    FrameRect margins{0, 0, layout.width, layout.height};
    Place(&margins, nullptr);
}

void CUiCtlMarginsInstance::OnMeasure(void* data) {
    const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
    // A width of 0 or less means no limit and becomes 1e6. With m_maxWidth at 300, an offered 500
    // or an unlimited width is measured at 300.
    float width = measure.width > 0 ? measure.width : UNBOUNDED;
    if (m_maxWidth > 0)
        width = std::min(width, m_maxWidth);
    FrameRect margins{0, 0, width, measure.height > 0 ? measure.height : UNBOUNDED};
    Coord2f occupied{0, 0};
    Place(&margins, &occupied);
    if (m_maxWidth > 0)
        occupied.x = std::min(occupied.x, m_maxWidth);
    *measure.size = occupied;
}
