/*
 * Routes a dialog's child notifications, sizes and places its parts, and keeps its confirm button
 * in step with a typed name. The functions hold no state of their own: the caller passes the frame
 * and the expected name on each call, and children are looked up by code. A change in the edit box
 * runs the comparison anew and hands its result to FrameEnable. A click on either button notifies
 * the dialog's parent first and destroys the dialog last.
 */
#include "Ui/Game/GmNameConfirm.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/FrText.h"
#include "Net/GameLib/GmName.h"

#include <algorithm>

namespace {

constexpr uint32_t TYPED_CHARS = 64;
constexpr uint32_t PLACE_PROMPT = 276, PLACE_EDIT = 304, PLACE_BUTTON = 137;
constexpr float TEXT_WIDTH = 300, BUTTON_WIDTH = 120, MIN_WIDTH = 240;

}  // namespace

bool GmNameConfirmMatches(FrameId edit, const char16_t* name) {
    // The zero fill leaves an empty string to compare if the edit box writes nothing.
    char16_t typed[TYPED_CHARS] = {};
    CtlEditGetText(edit, TYPED_CHARS, typed);
    // Only the typed side is canonicalised, so name must already be canonical: typed "iron  sword"
    // becomes "Iron Sword" and can match that name, but not "iron sword".
    GmNameCanonicalize(typed);
    return std::u16string_view(typed) == std::u16string_view(name);
}

void GmNameConfirmOnChildNotify(FrameId dialog, const FrameNotifyMsg& notify, const char16_t* name) {
    switch (notify.childCode) {
        case GM_NAME_CONFIRM_CHILD_EDIT:
            if (notify.notifyId == CTL_EDIT_NOTIFY_CHANGED)
                FrameEnable(FrameGetChild(dialog, GM_NAME_CONFIRM_CHILD_CONFIRM),
                            GmNameConfirmMatches(notify.frameId, name));
            break;
        case GM_NAME_CONFIRM_CHILD_CONFIRM:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                // The cast only fits the parameter type: the parent gets the caller's own pointer
                // and must not write through it.
                FrameNotifyParent(dialog, GM_NAME_CONFIRM_NOTIFY_CONFIRMED, const_cast<char16_t*>(name), nullptr);
                FrameDestroy(dialog);
            }
            break;
        case GM_NAME_CONFIRM_CHILD_CANCEL:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                FrameNotifyParent(dialog, GM_NAME_CONFIRM_NOTIFY_CANCELLED, nullptr, nullptr);
                FrameDestroy(dialog);
            }
            break;
        default: break;
    }
}

void GmNameConfirmMeasure(FrameId dialog, const FrameMeasureMsg& measure) {
    Coord2f prompt{}, edit{}, confirm{}, cancel{};
    FrameMeasure(&prompt, FrameGetChild(dialog, GM_NAME_CONFIRM_CHILD_PROMPT), Coord2f{TEXT_WIDTH, 0});
    FrameMeasure(&edit, FrameGetChild(dialog, GM_NAME_CONFIRM_CHILD_EDIT), Coord2f{TEXT_WIDTH, 0});
    FrameMeasure(&confirm, FrameGetChild(dialog, GM_NAME_CONFIRM_CHILD_CONFIRM), Coord2f{BUTTON_WIDTH, 0});
    FrameMeasure(&cancel, FrameGetChild(dialog, GM_NAME_CONFIRM_CHILD_CANCEL), Coord2f{BUTTON_WIDTH, 0});
    const float line = FrameGetFontHeight(dialog);
    // The two buttons count side by side: 120 + 120 gives 240, while a prompt 300 wide makes the
    // dialog 300.
    const float width = std::max({MIN_WIDTH, prompt.x, edit.x, confirm.x + cancel.x});
    *measure.size = Coord2f{width, prompt.y + edit.y + std::max(confirm.y, cancel.y) + 2 * line};
}

void GmNameConfirmLayout(FrameId dialog, const FrameLayoutMsg& layout) {
    FrameRect margins{0, 0, layout.width, layout.height};
    const float line = FrameGetFontHeight(dialog);
    FramePlaceInMargins(FrameGetChild(dialog, GM_NAME_CONFIRM_CHILD_PROMPT), PLACE_PROMPT, &margins, nullptr);
    FrameMarginsShrink(line, FRAME_MARGINS_TOP, &margins);
    FramePlaceInMargins(FrameGetChild(dialog, GM_NAME_CONFIRM_CHILD_EDIT), PLACE_EDIT, &margins, nullptr);
    FrameMarginsShrink(line, FRAME_MARGINS_TOP, &margins);
    // Both placements draw on the same margins, so this order decides which button gets its place
    // first.
    for (int32_t code : {GM_NAME_CONFIRM_CHILD_CANCEL, GM_NAME_CONFIRM_CHILD_CONFIRM}) {
        FrameMarginsParams params{FrameMarginsParams::INPUT_FIXED_WIDTH, BUTTON_WIDTH, 0, 0, 0, 0, 0};
        FramePlaceInMargins(FrameGetChild(dialog, code), PLACE_BUTTON, &margins, &params);
    }
}
