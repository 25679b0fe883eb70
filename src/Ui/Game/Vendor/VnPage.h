// What the merchant's trading pages share: taking the answer to their own transaction and
// showing it (the error dialog, or the completion sound), and the frame of their layout
// (help and gold on top, exit and action buttons at the bottom).
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Whether a transaction answer (UI_MSG_CHAR_TRANSACTION_FAILED or _DONE) is the page's: of
// its service and while its issued bit is set, which it clears then.
bool VnPageTakeResult(uint32_t msgId, const void* data, uint32_t service, uint32_t* flags, uint32_t issuedBit);
// A taken answer: a failure replaces the page's error dialog (child errorChild) with the
// error's text; a success plays the page's sound.
void VnPageShowResult(FrameId page, uint32_t msgId, const void* data, int32_t errorChild, uint32_t soundFileId);
// Plays a page's completion sound (an archive file id).
void VnPagePlaySound(uint32_t soundFileId);

// A page places its children by their measures, and a text that arrives from its string
// file after that changes its measure: on a child's rectangle update (FRAME_NOTIFY_RECT) the
// page is laid out again. True when the notification was that.
bool VnPageRelayoutOnChildRect(FrameId page, const FrameNotifyMsg& notify);
// Places the help text across the top, then the gold label and amount on one line.
void VnPageLayoutTop(FrameId help, FrameId goldText, FrameId gold, FrameRect* margins);
// Places the exit button at the bottom left and the action button at the bottom right.
void VnPageLayoutButtons(FrameId exit, FrameId action, FrameRect* margins);
// Splits the margins into two columns 4 apart: left gets the left one, margins keep the right
// one (a page narrower than the gap gets two empty columns, not inverted ones).
void VnPageSplitColumns(FrameRect* margins, FrameRect* left);
