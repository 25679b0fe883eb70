// Windows whose layout and measure are one walk over their children: the walk places each
// child in the margins, or, when asked for the occupied size, only measures what each
// would take, so that the two can never disagree.
#pragma once

#include "Engine/Frame/FrApi.h"
#include "Ui/Controls/UiCtlInstance.h"

// Places child in the margins, or measures it into *occupied when occupied is given.
void UiCtlMarginsPut(FrameId child, uint32_t flags, FrameRect* margins, Coord2f* occupied,
                     FrameMarginsParams* params = nullptr);
// Takes amount from the top of the margins (and counts it as occupied when measuring).
void UiCtlMarginsGap(float amount, FrameRect* margins, Coord2f* occupied);

class CUiCtlMarginsInstance : public CUiCtlInstance {
public:
    // The walk; occupied is null while laying out.
    virtual void Place(FrameRect* margins, Coord2f* occupied) = 0;
    void OnLayout(void* data) override;
    void OnMeasure(void* data) override;

    float m_maxWidth = 0;  // the measured width's limit; 0: none
};
