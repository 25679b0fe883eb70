// The animated selection frame: a moving border inside a frame marking the selected item.
// It is a band of quads along the inside of the frame whose texture scrolls around it at a
// steady speed; the band is built once in unit coordinates and scaled to the frame when
// painted, so its thickness is a fixed fraction of the frame's size.
// Policies: the scroll follows the elapsed time the frame system hands each timer message,
// so a long pause advances the pattern by that time (modulo one turn) and nothing else.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrModel.h"

struct HandleRec;
using HGrModel = HandleRec*;

// Frame style of the slow and thin look.
inline constexpr uint32_t UI_ANIM_SELECTION_STYLE_THIN = 0x1000;
inline constexpr float UI_ANIM_SELECTION_SPEED_THIN = 0.2f, UI_ANIM_SELECTION_THICKNESS_THIN = 4.0f / 77;
inline constexpr float UI_ANIM_SELECTION_SPEED = 0.5f, UI_ANIM_SELECTION_THICKNESS = 10.0f / 77;
inline constexpr uint32_t UI_ANIM_SELECTION_ART = 164397;
inline constexpr float UI_ANIM_SELECTION_TICK = 0.01666f;
inline constexpr uint32_t UI_ANIM_SELECTION_LAYER = 9;

uintptr_t UiCtlAnimSelectionProc(const FrameMsgHdr* hdr, void* data, void* result);

// The phase after elapsed seconds at speed: (phase + speed x elapsed) modulo 1.
float UiCtlAnimSelectionAdvance(float phase, float speed, float elapsed);
// One band around the inside of the unit square: the outer ring then the inner ring, five
// vertices each (the start repeated), u 0, 0.25, 0.5, 0.75, 1 going around, v from v0 at the
// outer edge to v1 at the inner one.
void UiCtlAnimSelectionBand(float thickness, float v0, float v1, FrModelVertex out[10]);
// The frame's phase and its model (0 and null for a frame that is not one).
float UiCtlAnimSelectionGetPhase(FrameId frameId);
HGrModel UiCtlAnimSelectionGetModel(FrameId frameId);
