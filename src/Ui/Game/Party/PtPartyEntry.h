// A party entry row of the party roster: another party that invited the own party
// (incoming style) or that the own party invited. It shows the party's leader and, from
// two members on, the member count; the roster's selection and targeting any of that
// party's players in the world select it, and a click also targets the party's leader.
// From two members on, its tooltip lists every member with professions and level, heroes
// under their owners, henchmen last.
// Create parameter: the party id.
#pragma once

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t PT_PARTY_ENTRY_STYLE_INCOMING = 0x8000;
enum : int32_t {
    PT_PARTY_ENTRY_CHILD_NAME = 0,
    PT_PARTY_ENTRY_CHILD_SELECTION = 1,
    PT_PARTY_ENTRY_CHILD_COUNT = 2,
};

uintptr_t PtPartyEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
// The tooltip's coded text for a party (scratch buffer, valid until the next call).
const char16_t* PtPartyEntryTipText(uint32_t partyId);
