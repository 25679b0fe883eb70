// The gamepad key glyph over an agent that can be used: an image of an image list held
// above the agent's head and kept on the screen's border while the agent is off screen
// (an edge marker). Made by the game view only while the gamepad is the active input.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrImgList.h"

// Create parameter.
struct AtImageCreate {
    uint32_t agent;
    HFrameImageList imageList;
    uint32_t index;
    float offsetX, offsetY;
    float width, height;
};

uintptr_t AtImageProc(const FrameMsgHdr* hdr, void* data, void* result);
