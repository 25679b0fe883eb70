// The invitation editor of the guild windows: a name typed and sent as an invitation.
// Its own behaviour is not built yet: the frame stands in its place, keeps its create
// parameter (the invite type itself: 0 alliance, 1 guests, 2 members) and shows nothing.
#pragma once

#include "Engine/Frame/FrApi.h"

uintptr_t GuildInviteEditProc(const FrameMsgHdr* hdr, void* data, void* result);
