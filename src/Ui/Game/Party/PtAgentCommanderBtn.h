// The numbered commander button of a hero or pet row of the own player: a check button
// whose checked state stands for the HUD's commander panel of that agent being open.
#pragma once

#include "Engine/Frame/FrApi.h"

// The button's side length.
inline constexpr float PT_COMMANDER_BTN_SIZE = 20;

uintptr_t PtAgentCommanderBtnProc(const FrameMsgHdr* hdr, void* data, void* result);
// Creates the button as child 1 of a row.
FrameId PtAgentCommanderBtnCreate(FrameId row);
// Sets the commander number shown on the button.
void PtAgentCommanderBtnSetNumber(FrameId button, uint32_t number);
