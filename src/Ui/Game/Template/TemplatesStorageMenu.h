// The equipment control's template storage menu. For now a body that keeps the agent and
// the option it is given and draws nothing; the template folders bring its menu.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t TEMPLATES_STORAGE_MSG_SET_AGENT = 84;   // data: the agent id
inline constexpr uint32_t TEMPLATES_STORAGE_MSG_SET_OPTION = 85;  // data: the option
inline constexpr uint32_t TEMPLATES_STORAGE_MSG_GET_AGENT = 86;   // result: uint32_t* the agent id

uintptr_t TemplatesStorageMenuProc(const FrameMsgHdr* hdr, void* data, void* result);
