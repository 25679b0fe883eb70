// The minion window: the own party's team agents that the party roster leaves out, those
// whose monster class has flag 0x100 (list 1) and those with flag 0x4000 (list 2, also when
// both flags are set), in two collapsible groups whose headers hide while their list is
// empty. The dialog follows its content's size.
#pragma once

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    PT_MINION_CHILD_LIST_1 = 1,
    PT_MINION_CHILD_LIST_2 = 2,
    PT_MINION_CHILD_HEADER_1 = 4,
    PT_MINION_CHILD_HEADER_2 = 5,
};
enum : uint32_t {
    PT_MINION_MSG_GET_SELECTION = 85,  // result: PtSelection
    PT_MINION_MSG_GET_CHANGED = 86,    // result: uintptr_t, read and cleared
};

// The floating dialog's content (form "PartyMinions"): a scroll view over the list control.
uintptr_t PartyMinionsProc(const FrameMsgHdr* hdr, void* data, void* result);
// The list control (create parameter: pointer to the party index word).
uintptr_t PtMinionRosterProc(const FrameMsgHdr* hdr, void* data, void* result);
