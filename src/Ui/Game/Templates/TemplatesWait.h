// The frame the template list shows over itself while the account client has not listed
// the type's templates yet: an empty game-styled tip frame.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t TEMPLATES_WAIT_TYPES = 1;

// Create parameter.
struct TemplatesWaitParam {
    uint32_t type;      // below ACCOUNT_TEMPLATE_TYPES
    uint32_t waitType;  // below TEMPLATES_WAIT_TYPES
};

uintptr_t TemplatesWaitProc(const FrameMsgHdr* hdr, void* data, void* result);
