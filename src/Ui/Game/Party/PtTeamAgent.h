// The team agent row of a party roster (pets and other allied agents): the agent's member
// bar and, while the agent is a pet, its commander button numbered after the active
// heroes. A row whose agent becomes a pet tells the roster, which moves it to the pets.
// Create parameter: the UI message that announced the agent ({party, pointer to agent id}).
#pragma once

#include "Engine/Frame/FrApi.h"

uintptr_t PtTeamAgentProc(const FrameMsgHdr* hdr, void* data, void* result);
