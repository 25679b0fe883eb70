// The mercenary roster: the account's eight mercenary slots (heroes made from one of the
// account's characters). The player picks a slot, sees it on a doll, makes the current
// character the mercenary of an empty slot with a chosen chatter level, or releases a
// slot's mercenary after typing its name.
// Policies: the slots' states come from the hero pool of the character module and change
// only through its answers; the current character can be the mercenary of one slot only.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// The floating dialog's procedure (no create parameter).
uintptr_t GmMercenaryRosterProc(const FrameMsgHdr* hdr, void* data, void* result);
// The slot picker: a row of slot heads (the stylist's heads).
uintptr_t GmMercenaryPickerProc(const FrameMsgHdr* hdr, void* data, void* result);
// The doll of the selected slot.
uintptr_t GmMercenaryPreviewProc(const FrameMsgHdr* hdr, void* data, void* result);
// The release confirmation (create parameter: the mercenary's name); confirms only when
// the typed name, canonicalised, is the mercenary's.
uintptr_t GmMercenaryConfirmProc(const FrameMsgHdr* hdr, void* data, void* result);

enum : int32_t {
    GMMERC_CHILD_RELEASE = 0,
    GMMERC_CHILD_CANCEL = 1,
    GMMERC_CHILD_CREATE = 2,
    GMMERC_CHILD_PREVIEW = 3,
    GMMERC_CHILD_CHATTER_SPINNER = 4,
    GMMERC_CHILD_CHATTER = 5,
    GMMERC_CHILD_INFO = 6,
    GMMERC_CHILD_PICKER = 7,
    GMMERC_CHILD_CONFIRM = 8,
};
inline constexpr uint32_t GMMERC_SLOTS = 8;
inline constexpr uint32_t GMMERC_HERO_FIRST = 28;  // slot i is hero 28 + i
inline constexpr uint32_t GMMERC_CHATTERS = 14;
inline constexpr uint32_t GMMERC_TEXT_OWN_TAKEN = 93733, GMMERC_TEXT_EMPTY = 93734;

// Picker and preview control messages.
enum : uint32_t {
    GMMERC_PICKER_MSG_SELECT = 99,   // the slot
    GMMERC_PICKER_MSG_COUNT = 100,   // the slot count: the heads are made again
    GMMERC_PICKER_MSG_REFRESH = 101,
    GMMERC_PREVIEW_MSG_SLOT = 99,    // the slot (below 8)
};
// Spinner notifications: a step down, a step up.
inline constexpr uint32_t GMMERC_NOTIFY_CHATTER_DOWN = 7, GMMERC_NOTIFY_CHATTER_UP = 8;

// The text of a chatter choice (0..13).
uint32_t GmMercenaryChatterText(uint32_t chatter);
// The choice after a step from chatter, wrapping at both ends.
uint32_t GmMercenaryStepChatter(uint32_t chatter, int32_t step);

// What a roster shows (for its owner's checks).
struct GmMercenaryState {
    uint32_t slot, chatter;
};
bool GmMercenaryGetState(FrameId roster, GmMercenaryState* out);
