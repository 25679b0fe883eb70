// An invitation list of the guild windows: the invitations received of one kind.
// Its own behaviour is not built yet: the frame stands in its place, keeps its create
// parameter (the kind itself: 0 alliance, 1 guest, 2 membership) and shows nothing.
#pragma once

#include "Engine/Frame/FrApi.h"

uintptr_t GuildInvitationListProc(const FrameMsgHdr* hdr, void* data, void* result);
