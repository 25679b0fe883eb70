// The skill capture, skill placement and skill tome windows, floating dialogs of the game
// view. Capture offers the skills of defeated bosses (one may be taken, or none); placement
// asks which hot key a newly learnt skill replaces; the tome teaches one skill of its
// profession. Every choice goes to the server through the character or item client;
// nothing changes locally.
// Policies: offers the server makes that the dialogs cannot show (a capture without bosses,
// a tome without item or of no profession) are refused by the game view before a dialog
// opens, with a log line.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

// The list entry flags of a skill the character already owns (shown greyed, with its note).
inline constexpr uint32_t SK_DIALOG_FLAGS_OWNED = 3;

// Children of the capture dialog.
enum : int32_t {
    SK_CAPTURE_CHILD_OK = 0,
    SK_CAPTURE_CHILD_CANCEL = 1,
    SK_CAPTURE_CHILD_BOSSES = 2,
    SK_CAPTURE_CHILD_LIST = 3,
    SK_CAPTURE_CHILD_PROMPT = 4,
    SK_CAPTURE_CHILD_STATUS = 5,
};
// Children of the placement dialog (the hot-key icons are 9..16, by form name "SkillIcon1".."8").
enum : int32_t {
    SK_PLACE_CHILD_TITLE = 0,
    SK_PLACE_CHILD_LEARNED = 1,
    SK_PLACE_CHILD_CARD = 2,
    SK_PLACE_CHILD_NO_ROOM = 3,
    SK_PLACE_CHILD_LATER = 4,
    SK_PLACE_CHILD_EQUIP = 5,
    SK_PLACE_CHILD_CANCEL = 6,
    SK_PLACE_CHILD_BORDER = 7,
    SK_PLACE_CHILD_NEW_SKILL = 8,
    SK_PLACE_CHILD_ICON_FIRST = 9,
};
// Children of the tome dialog.
enum : int32_t {
    SK_TOME_CHILD_OK = 0,
    SK_TOME_CHILD_CANCEL = 1,
    SK_TOME_CHILD_LIST = 2,
    SK_TOME_CHILD_TEXT = 3,
};

uintptr_t SkillCaptureProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t SkillPlaceProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t SkillTomeProc(const FrameMsgHdr* hdr, void* data, void* result);
// The placement dialog's hot-key icons (a class over the skill image).
uintptr_t GmSkPlaceIconProc(const FrameMsgHdr* hdr, void* data, void* result);

// Whether the game view may open the dialog for a server's record (CharUiListsView of the
// capture offer, UiMsgItemWords of the tome); false is logged.
bool SkillCaptureOfferIsValid(const void* offer);
bool SkillTomeRecordIsValid(const void* record);
