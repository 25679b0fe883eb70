// The overlays of a skill image (GmCtlSkImage.h): small frame classes that the image creates
// as children while an overlay is on and destroys when it goes off. Each keeps a record per
// frame and builds its image lists at class start-up. The animated ones (recharge, sweep)
// step one of 16 images every 1/16 s on the update tick; the clock runs a GmClock; the
// pending icon polls the archive once a second and fades out when the file has come.
// Misuse (values out of range, a second record, a missing one) is fatal.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

// Control messages the skill image sends its overlays.
enum : uint32_t {
    GM_CTL_SKILL_EFFECT_MSG_SET_FRACTION = 84,   // recharge: const float*
    GM_CTL_SKILL_EFFECT_MSG_SET_ADRENALINE = 85, // recharge: const float* seconds
    GM_CTL_SKILL_EFFECT_MSG_SET_COLOR = 84,      // duration: const uint32_t* ARGB
    GM_CTL_SKILL_EFFECT_MSG_SET_TIMES = 85,      // duration: const GmCtlSkillTimes*
    GM_CTL_SKILL_EFFECT_MSG_SET_KEY_ACTION = 84, // key glyph: the key action itself
    GM_CTL_SKILL_EFFECT_MSG_SET_CLOCK = 84,      // clock: const GmCtlSkillTimes*
    GM_CTL_SKILL_EFFECT_MSG_GET_FAILED = 84,     // requirements: the failed flag as the result word
    GM_CTL_SKILL_EFFECT_MSG_SET_REQUIREMENTS = 85,  // requirements: const GmCtlSkillRequirements*
};
// The clock notification of the clock overlay when its time has run out.
inline constexpr uint32_t GM_CTL_SKILL_EFFECT_NOTIFY_CLOCK_DONE = 7;

// Seconds remaining of a total.
struct GmCtlSkillTimes {
    float remaining;
    float total;
};
// Combo links: 0..5, 6 none; weapon kinds 0..8, 9 none.
inline constexpr uint32_t GM_CTL_SKILL_COMBO_NONE = 6;
inline constexpr uint32_t SKILL_STIPULATIONS_WEAPON_TYPES = 9;
struct GmCtlSkillRequirements {
    uint32_t providedCombo;
    uint32_t requiredCombo;
    uint32_t requiredWeaponType;
    uint32_t failed;
};

// Adds a model made over the unit square to the frame's content layer, scaled to width x height.
void GmCtlSkImageAddUnitModel(FrameId frameId, HGrModel model, float width, float height, uint32_t layer);

// The six plain marks, each its single image over the child.
uintptr_t GmCtlSkImageEffectMarkAProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmCtlSkImageEffectMarkBProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmCtlSkImageEffectMarkCProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmCtlSkImageEffectActiveProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmCtlSkImageEffectIdleProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmCtlSkImageEffectMarkDProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmCtlSkImageEffectRechargeProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmCtlSkImageEffectDurationProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmCtlSkImageEffectUnusableProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmCtlSkImageEffectKeyGlyphProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create parameter: the icon file id waited for (not 0).
uintptr_t GmCtlSkImageEffectPendingProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmCtlSkImageEffectSweepProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmCtlSkImageEffectClockProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmCtlSkImageEffectRequirementsProc(const FrameMsgHdr* hdr, void* data, void* result);

// What an overlay holds now (tests and diagnostics; fatal for a frame of another class).
struct GmCtlSkRechargeState {
    float fraction;
    uint32_t image;
    float imageTimer;
    float adrenaline;  // seconds left, +infinity without a timer
    float nextBlink;
    bool hidden;
};
const GmCtlSkRechargeState* GmCtlSkImageEffectGetRecharge(FrameId frameId);
// The animation image of the sweep.
uint32_t GmCtlSkImageEffectGetSweepImage(FrameId frameId);
uint32_t GmCtlSkImageEffectGetKeyAction(FrameId frameId);
// The bar of the duration overlay (a progress bar of 10000 steps).
FrameId GmCtlSkImageEffectGetDurationBar(FrameId frameId);
// Elapsed and total seconds of the clock overlay's clock.
void GmCtlSkImageEffectGetClock(FrameId frameId, float* elapsed, float* total);
const GmCtlSkillRequirements* GmCtlSkImageEffectGetRequirements(FrameId frameId);
