// The alliance page of the guild window: the alliance's guilds by role, its invitations and actions.
// Its own behaviour is not built yet: the frame stands in its place, keeps its create
// parameter (none) and shows nothing.
#pragma once

#include "Engine/Frame/FrApi.h"

uintptr_t GuildAllianceProc(const FrameMsgHdr* hdr, void* data, void* result);
