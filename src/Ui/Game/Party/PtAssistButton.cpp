/*
 * Draws a small picture button whose look depends on two bits held in the frame's user data: the
 * side of the row it sits on and whether it belongs to the latest caller. The messages that set a
 * bit go through Show, which stores the state and asks for a redraw; drawing then reads the bits
 * back to pick the image and to place the key text. The text is set on creation and again when
 * keys are remapped, but whether it appears is decided at draw time.
 */
#include "Ui/Game/Party/PtAssistButton.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Text/TextApi.h"
#include "Ui/UiArt.h"

namespace {

constexpr uint32_t ART_ASSIST = 93156;
constexpr uint32_t LIST_FORMAT = 2, LIST_TEXTURE_OP = 7, LIST_LAYER_FLAGS = 18;
// The state bits are independent, so a setter must keep the other one.
constexpr uint32_t STATE_LATEST = 0x1;
constexpr uint32_t STATE_RIGHT = 0x2;
constexpr uint32_t TEXT_NO_KEY = 1;
constexpr float WIDTH = 32, HEIGHT = 16;
// Where the key text goes: left of the mark on a left button, right of it on a right one.
constexpr float TEXT_LEFT[2][2] = {{0, 18}, {12, 32}};
constexpr float TEXT_TOP = 13;
constexpr uint32_t TEXT_COLOR = 0xFFFFFFFF;
constexpr float FLASH_SETTING = 0.5f;
constexpr uint32_t BUTTON_MSG_SETTING = 91;
constexpr float HOVER_GROWTH = 0.1f;

// Shared by the buttons of the class from class initialization to class shutdown.
HFrameImageList s_iconImageList;

// Swaps the two state bits into an image index 0 to 3. Latest on the left is state 1 and gives
// image 2, not latest on the right is state 2 and gives 1, both bits give 3.
uint32_t Image(uint32_t state) {
    return ((state & STATE_LATEST) << 1) | ((state & STATE_RIGHT) >> 1);
}

void Show(FrameId button, uint32_t state) {
    FrameSetUserData(button, state);
    FrameInvalidate(button);
}

// The mark grows by a tenth on every side while the mouse is over it.
FrameRect MarkRect(FrameRect rect, bool hovered) {
    ASSERTMSG(MathRectIsValid(Rect2f{rect.x0, rect.y0, rect.x1, rect.y1}), "MathRectIsValid(rect)");
    if (hovered) {
        // A 32 by 16 mark gains 3.2 on the left and right and 1.6 above and below, so it is drawn
        // at 38.4 by 19.2.
        const float dx = (rect.x1 - rect.x0) * HOVER_GROWTH, dy = (rect.y1 - rect.y0) * HOVER_GROWTH;
        rect = FrameRect{rect.x0 - dx, rect.y0 - dy, rect.x1 + dx, rect.y1 + dy};
    }
    return rect;
}

// The name of the first key bound to the assist action, else text 1, as coded text.
const char16_t* KeyText() {
    // The index starts at 0 and the enumeration is asked once, so further keys bound to the action
    // are not looked at, even when the first has no name.
    uint32_t index = 0, osKey = 0;
    if (FrameEnumRemappedKeys(PT_ASSIST_KEY_ACTION, &index, &osKey))
        if (const char16_t* name = ConstKeyGetName(osKey))
            return name;
    return TextEncodeId(TEXT_NO_KEY);
}

}  // namespace

// A null text counts as length 0. Lengths 1 and 2 pass; a name of three characters is left out.
bool PtAssistShowsKeyText(bool latest, const char16_t* keyText) {
    const uint32_t length = keyText ? StrLen(keyText) : 0;
    return latest && length >= 1 && length <= 2;
}

uintptr_t PtAssistButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlBtnProc;
            return 0;
        case FRAME_MSG_CLASS_INIT:
            ASSERTMSG(!s_iconImageList, "!s_iconImageList");
            s_iconImageList = FrameImageListCreateFromArt(LIST_FORMAT, LIST_TEXTURE_OP, LIST_LAYER_FLAGS,
                                                          Coord2u{32, 16}, Coord2u{64, 32}, UiArtName(ART_ASSIST), 4);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_iconImageList);
            s_iconImageList = nullptr;
            return 0;
        case FRAME_MSG_CREATE: {
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            float setting = FLASH_SETTING;
            FrameSendMsg(self, BUTTON_MSG_SETTING, &setting, nullptr);
            FrameSendMsg(self, CTL_BTN_MSG_SET_CODED_TEXT, const_cast<char16_t*>(KeyText()), nullptr);
            // A new button starts on the left side and not as the latest caller's, which also sets
            // the user data the other messages read.
            Show(self, 0);
            return answer;
        }
        case FRAME_MSG_KEY_REMAP_CHANGED:
            FrameSendMsg(self, CTL_BTN_MSG_SET_CODED_TEXT, const_cast<char16_t*>(KeyText()), nullptr);
            return FrameCallBaseProc(hdr, data, result);
        case PT_ASSIST_MSG_GET_SIDE:
            ASSERTMSG(result, "isRight");
            *static_cast<uintptr_t*>(result) = (FrameGetUserData(self) & STATE_RIGHT) ? 1 : 0;
            return 0;
        case PT_ASSIST_MSG_SET_SIDE: {
            const uint32_t state = FrameGetUserData(self);
            // The pointer value is the flag: null clears the bit, anything else sets it.
            Show(self, data ? state | STATE_RIGHT : state & ~STATE_RIGHT);
            return 0;
        }
        case PT_ASSIST_MSG_SET_LATEST: {
            const uint32_t state = FrameGetUserData(self);
            Show(self, data ? state | STATE_LATEST : state & ~STATE_LATEST);
            return 0;
        }
        case PT_ASSIST_MSG_GET_IMAGE: *static_cast<uintptr_t*>(result) = Image(FrameGetUserData(self)); return 0;
        case CTL_BTN_MSG_DRAW_TEXT: {
            auto* text = static_cast<FrameTextMsg*>(data);
            const uint32_t state = FrameGetUserData(self);
            // Returning without the base call is what leaves the text undrawn.
            if (!text || !PtAssistShowsKeyText(state & STATE_LATEST, text->text))
                return 0;
            const bool right = (state & STATE_RIGHT) != 0;
            // The rectangle runs left, top, right, bottom, so 0 and 2 take the horizontal pair: 12
            // to 32 on a right button, 0 to 18 on a left one.
            text->rect[0] = TEXT_LEFT[right][0];
            text->rect[2] = TEXT_LEFT[right][1];
            text->rect[1] = 0;
            text->rect[3] = TEXT_TOP;
            text->color = TEXT_COLOR;
            return FrameCallBaseProc(hdr, data, result);
        }
        case FRAME_MSG_ADD_ELEMENT: {
            const auto& add = *static_cast<const FrameAddElementMsg*>(data);
            // Element kind 0 is drawn here in place of the base's version; other kinds stay with
            // the base.
            if (add.kind != 0)
                return FrameCallBaseProc(hdr, data, result);
            if (s_iconImageList)
                FrameAddContentImage(self, MarkRect(add.rect, FrameIsHovered(self)), s_iconImageList,
                                     Image(FrameGetUserData(self)), add.layer, add.outModel);
            return 0;
        }
        case FRAME_MSG_MOUSE_HOVER:
            if (data)  // entering
                FrameActivatePopup(self);
            // Needed on leaving as well as on entering, because the size of the mark depends on
            // the hover state.
            FrameInvalidate(self);
            return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_MEASURE: *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{WIDTH, HEIGHT}; return 0;
        default: return FrameCallBaseProc(hdr, data, result);
    }
}
