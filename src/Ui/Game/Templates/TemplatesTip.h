// The tooltip of a saved template in the template list: the template's summary, judged
// against the list's target agent, in a game-styled tip frame that takes no mouse input.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Create parameter (copied by the tooltip).
struct TemplatesTipParam {
    uint32_t templateId;  // not 0
    uint32_t agent;       // 0 none
};

inline constexpr int32_t TEMPLATES_TIP_CHILD_SUMMARY = 0;

uintptr_t TemplatesTipProc(const FrameMsgHdr* hdr, void* data, void* result);
