// A window instance whose children stand one above another: one routine places them (or,
// while measuring, only adds their heights up), so its measure and its layout agree.
#pragma once

#include "Engine/Frame/FrApi.h"
#include "Ui/Controls/UiCtlInstance.h"

class CUiCtlStacked : public CUiCtlInstance {
protected:
    // Places the children in width x height, or only measures them when measureOnly;
    // answers the height they take.
    virtual float Stack(float width, float height, bool measureOnly) = 0;

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        Stack(layout.width, layout.height, false);
    }
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        *measure.size = Coord2f{measure.width, Stack(measure.width, measure.height, true)};
    }
};
