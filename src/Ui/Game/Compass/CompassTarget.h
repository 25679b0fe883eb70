// The compass's moving content: a dot for every nearby agent (seven passes over the agent
// views, three of them dimmed), a ring around the current target, an arrow for the viewed
// character while the compass is locked north-up, and the active quest's marker, spinning
// inside the disc or pulsing on its rim when the quest lies farther away, with the burst
// effect each time it is set.
// Policies: one tick draws at most COMPASS_TARGET_MAX_DOTS dots (16-bit indices); more are
// logged and dropped. An agent without a character view draws white.
#pragma once

#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/FrApi.h"

#include <cstdint>
#include <vector>

struct CompassTarget;

inline constexpr uint32_t COMPASS_TARGET_MAX_DOTS = 16383;
inline constexpr uint32_t COMPASS_DOT_ART = 50465, COMPASS_RING_ART = 50466, COMPASS_QUEST_ART = 111829;
inline constexpr uint32_t COMPASS_ARROW_ART = 23867, COMPASS_ARROW_OBSERVE_ART = 158487;
inline constexpr uint32_t COMPASS_QUEST_SOUND = 122702;
inline constexpr int32_t COMPASS_CHILD_QUEST_EFFECT = 0;
inline constexpr float COMPASS_QUEST_EFFECT_SIZE = 65;

// A dot as drawn: its centre, colour and the left texture coordinate of its half.
struct CompassDot {
    uint32_t agent;
    Coord2f at;
    uint32_t color;
    float u0;
};
// What the layer shows after an update.
struct CompassTargetView {
    std::vector<CompassDot> dots;
    bool ringShown;
    Coord2f ringAt;
    float ringScale;
    bool arrowShown;
    Coord2f arrowAt;
    bool questShown;
    bool questOnRim;  // the pointer half on the rim
    Coord2f questAt;
    float questPulse;
    uint32_t questAlpha;
    float questSpin;
};

// The layer of the compass frame over rect; takes the active quest's marker when there is one.
CompassTarget* CompassTargetCreate(FrameId compass, const FrameRect& rect);
void CompassTargetPlace(CompassTarget* target, const FrameRect& rect);
// Dots and ring to content layer 4, quest marker and arrow to 8.
void CompassTargetAddContent(CompassTarget* target, FrameId frameId);
// Shows the quest marker at a position; with effect the burst restarts and its sound plays.
void CompassTargetShowQuest(CompassTarget* target, uint32_t questId, Coord2f position, bool effect);
void CompassTargetHideQuest(CompassTarget* target);
// The quest shown, or its last id (0xFFFFFFFF before any).
uint32_t CompassTargetGetQuest(const CompassTarget* target);
void CompassTargetUpdate(CompassTarget* target, Coord2f centre, Coord2f rotation, Coord2f viewDir, float elapsed);
const CompassTargetView& CompassTargetGetView(const CompassTarget* target);
void CompassTargetDestroy(CompassTarget* target);
