// The assist button beside a player row: it shows that the player called a target and
// selects that target when pressed. For now a plain button of the row (the row shows,
// hides and answers it); its own look (latest-caller mark, sides) comes with it.
#pragma once

#include "Engine/Frame/FrApi.h"

enum : uint32_t {
    PT_ASSIST_MSG_GET_SIDE = 95,      // result: uintptr_t, 1 right of the row
    PT_ASSIST_MSG_SET_SIDE = 96,      // data: 1 right of the row
    PT_ASSIST_MSG_SET_LATEST = 97,    // data: 1 for the latest caller
};

uintptr_t PtAssistButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
