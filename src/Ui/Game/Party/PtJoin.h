// The join panel of the formation panel: the invitations other parties sent to the own
// party, and for the leader an Accept and a Decline button for the selected one. After a
// click both buttons stay disabled until the selection or the leader changes, so that one
// invitation is not answered twice.
#pragma once

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    PT_JOIN_CHILD_VIEW = 0,
    PT_JOIN_CHILD_ACCEPT = 1,
    PT_JOIN_CHILD_DECLINE = 2,
};

uintptr_t PtJoinProc(const FrameMsgHdr* hdr, void* data, void* result);
