// The status page of the guild window: the message of the day and the guild's history.
// Its own behaviour is not built yet: the frame stands in its place, keeps its create
// parameter (none) and shows nothing.
#pragma once

#include "Engine/Frame/FrApi.h"

uintptr_t GuildStatusProc(const FrameMsgHdr* hdr, void* data, void* result);
