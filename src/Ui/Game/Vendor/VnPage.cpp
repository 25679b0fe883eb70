/*
 * Gives trading pages their common steps for transaction answers and layout. A page passes an
 * answer to VnPageTakeResult and, if that returns true, on to VnPageShowResult. The layout
 * functions work on the caller's margins and shrink them, so the order of the calls decides who
 * gets which space.
 */
#include "Ui/Game/Vendor/VnPage.h"

#include <algorithm>

#include "Char/Cli/ChCliList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/Game/Vendor/VnFrame.h"

namespace {

// The flags the interface plays its own sounds with (not placed in the world).
constexpr uint32_t SOUND_FLAGS = 0x2042;
constexpr float BUTTON_MIN_WIDTH = 100, GAP = 4;

}  // namespace

bool VnPageTakeResult(uint32_t msgId, const void* data, uint32_t service, uint32_t* flags, uint32_t issuedBit) {
    // The first word of the record is read as the service for both messages. The bit is cleared
    // after all tests have passed, so an answer meant for another page leaves the flags as they
    // were.
    if (!data || *static_cast<const uint32_t*>(data) != service || !(*flags & issuedBit))
        return false;
    if (msgId != UI_MSG_CHAR_TRANSACTION_FAILED && msgId != UI_MSG_CHAR_TRANSACTION_DONE)
        return false;
    *flags &= ~issuedBit;
    return true;
}

void VnPageShowResult(FrameId page, uint32_t msgId, const void* data, int32_t errorChild, uint32_t soundFileId) {
    if (msgId == UI_MSG_CHAR_TRANSACTION_FAILED) {
        // The data is not tested for null here; VnPageTakeResult has done that for an answer it
        // took.
        const auto& failed = *static_cast<const CharUiTransactionFailed*>(data);
        VnShowTransactionError(page, errorChild, TextEncodeId(VnTransactionErrorText(failed.service, failed.error)), true);
        return;
    }
    VnPagePlaySound(soundFileId);
}

void VnPagePlaySound(uint32_t soundFileId) {
    const GmViewOps* ops = GmViewGetOps();
    // Without view operations or a sound function the call does nothing.
    if (ops && ops->playSound)
        ops->playSound(soundFileId, SOUND_FLAGS);
}

bool VnPageRelayoutOnChildRect(FrameId page, const FrameNotifyMsg& notify) {
    if (notify.notifyId != FRAME_NOTIFY_RECT)
        return false;
    FrameInvalidateLayout(page);
    return true;
}

void VnPageLayoutTop(FrameId help, FrameId goldText, FrameId gold, FrameRect* margins) {
    FramePlaceInMargins(help, FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT, margins,
                        nullptr);
    FrameMarginsShrink(GAP, FRAME_MARGINS_TOP, margins);
    // A page without a gold frame gets the help text and the gap alone.
    if (!gold)
        return;
    // The label is placed in a copy, so it takes no height from the margins and the amount lands
    // on the same line.
    FrameRect line = *margins;
    FramePlaceInMargins(goldText, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT, &line, nullptr);
    FramePlaceInMargins(gold, FRAME_MARGINS_TOP | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_HEIGHT, margins, nullptr);
    FrameMarginsShrink(GAP, FRAME_MARGINS_TOP, margins);
}

void VnPageLayoutButtons(FrameId exit, FrameId action, FrameRect* margins) {
    FrameMarginsParams button{FrameMarginsParams::INPUT_MIN_WIDTH, BUTTON_MIN_WIDTH, 0, 0, 0, 0, 0};
    // The same method as for the gold line: the exit button uses a copy and the action button
    // takes the height for both.
    FrameRect row = *margins;
    FramePlaceInMargins(exit, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_LEFT, &row, &button);
    FramePlaceInMargins(action, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_HEIGHT, margins,
                        &button);
    FrameMarginsShrink(GAP, FRAME_MARGINS_BOTTOM, margins);
}

void VnPageSplitColumns(FrameRect* margins, FrameRect* left) {
    // Margins from 0 to 100 give 0 to 48 and 52 to 100. From 0 to 2 the middle is 1, and the
    // limits turn -1 into 0 and 3 into 2.
    const float middle = (margins->x0 + margins->x1) / 2;
    *left = *margins;
    left->x1 = std::max(middle - 2, margins->x0);
    margins->x0 = std::min(middle + 2, margins->x1);
}
