// The name page of character creation: a label over the name-entry control for character
// names. Every change plays the page's sound and tells the creation context whether the
// name is valid. Create parameter: the creation context.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t { CR_NAME_CHILD_LABEL = 0, CR_NAME_CHILD_CREATOR = 1 };
enum : uint32_t {
    CR_NAME_MSG_GET_NAME = 84,    // data: UiNameCreatorText*
    CR_NAME_MSG_DROP_FOCUS = 85,
};

uintptr_t CrNameProc(const FrameMsgHdr* hdr, void* data, void* result);
