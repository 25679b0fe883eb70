// The game view's party window (child CONTROL_PARTY_MAIN): made while the player has a
// party (while observing, while the observed game has a team), destroyed otherwise, and made
// anew when the player's party changes. While observing, its overview button spawns more
// party frames (CONTROL_PARTY_SPAWNED), one per team at most.
#pragma once

#include "Engine/Frame/FrApi.h"

// Show 0 destroys the window; show 1 activates an existing one or creates it (only while
// there is a party to show).
void GmViewPartyShow(FrameId view, bool show);
// The party window's key: outside observer mode shown or destroyed in a game map (only
// raised elsewhere); in observer mode hidden and shown with the spawned party frames, the
// choice kept in preference flag 36.
void GmViewPartyToggle(FrameId view);
// The party window's notifications and the party question's answer (dialog
// "PartyContextMenu"): true when the notification was one of theirs.
bool GmViewPartyNotify(FrameId view, const FrameNotifyMsg& notify);
