// Floating texts: short-lived texts that rise from an agent and fade (CAtFloat), and the
// model floaters (CAtModelFloat, AtModelFloat.h) that draw a model and animate its size,
// opacity and rise along curves. A new floater moves sideways, alternating left and right,
// until it covers none of the floaters already in the air; floaters take no part in the
// stacking of plates. A floater ends by itself when its rise is done.
// Create parameter of a floating text: an AvUiFloatText.
#pragma once

#include <cstdint>

#include "Base/Rtl/List.h"
#include "Ui/Game/AgentText/AtBase.h"

class CAtFloat;

// A floater's entry in the list of floaters in the air.
struct AtFloatNode {
    TLink link;
    CAtFloat* owner = nullptr;
};

// The motion of a floating text: rise limit (units), speed (units per second), and where
// the fade-in ends and the fade-out starts (fractions of the rise).
struct AtFloatProfile {
    float riseLimit, speed, fadeInEnd, fadeOutStart;
};
inline constexpr AtFloatProfile AT_FLOAT_PROFILES[2] = {{50, 40, 0.05f, 0.5f}, {50, 25, 0.25f, 0.75f}};

inline constexpr int32_t AT_FLOAT_CHILD_TEXT = 2;

class CAtFloat : public CAtBase {
public:
    explicit CAtFloat(FrameId frame);
    ~CAtFloat() override;

    virtual void OnRenderStart(float dt);
    virtual void OnCreate(const void* createParam);
    virtual void OnMeasure(const FrameMeasureMsg& measure);
    // Moves sideways off the floaters in the air, then gap further when it had to move.
    void Separate(float gap);
    // Joins the floaters in the air: ticks, the list, no mouse.
    void Launch();

    uint32_t m_colour = 0;
    uint32_t m_profile = 0;
    AtFloatNode m_node;
};

// Empties the list of floaters in the air and clears the side flag.
void AtFloatListInit();
// The floaters in the air, newest first.
CAtFloat* AtFloatListHead();
CAtFloat* AtFloatListNext(const CAtFloat* floater);
// The frame procedure of floating texts (and the base of the model floaters').
uintptr_t AtFloatProc(const FrameMsgHdr* hdr, void* data, void* result);
