/*
 * Extends the standard check button with two pictures, so that its face follows its checked state.
 * The checked state can change by message from code or by a click, and both paths end in ShowFace;
 * a new path would have to call it too. The pictures are one image list shared by the buttons of
 * this class, made at class initialization and closed at class shutdown.
 */
#include "Ui/Game/Party/PtAgentCommanderBtn.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Text/TextApi.h"
#include "Ui/UiArt.h"

namespace {

constexpr uint32_t BUTTON_STYLES = 0x300 | CTL_BTN_STYLE_CHECK;
constexpr int32_t CHILD_COMMANDER = 1;
// The coded text that shows a number.
constexpr uint32_t TEXT_NUMBER = 4;
// The button's two faces (unchecked, checked), 20 x 20 each in a 64 x 32 art file.
constexpr uint32_t ART_FACES = 229442;
constexpr uint32_t FACE_FORMAT = 17, FACE_TEXTURE_OP = 7, FACE_LAYER_FLAGS = 18;
constexpr uint32_t IMAGE_UNCHECKED = 0, IMAGE_CHECKED = 1;

// Owned by the class, not by a button: the buttons are merely handed the handle.
HFrameImageList s_imageList;

// The index travels in the data pointer itself, not behind it.
void ShowFace(FrameId button, bool checked) {
    const uintptr_t image = checked ? IMAGE_CHECKED : IMAGE_UNCHECKED;
    FrameSendMsg(button, CTL_BTN_MSG_SET_IMAGE_INDEX, reinterpret_cast<void*>(image), nullptr);
}

}  // namespace

uintptr_t PtAgentCommanderBtnProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlBtnProc;
            return 0;
        case FRAME_MSG_CLASS_INIT:
            ASSERTMSG(!s_imageList, "!s_imageList");
            s_imageList = FrameImageListCreateFromArt(FACE_FORMAT, FACE_TEXTURE_OP, FACE_LAYER_FLAGS, Coord2u{20, 20},
                                                      Coord2u{64, 32}, UiArtName(ART_FACES), 2);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_imageList);
            s_imageList = nullptr;
            return 0;
        case FRAME_MSG_CREATE: {
            // The base procedure runs first so that the button is set up before it receives the
            // image list and its first face.
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            FrameSendMsg(hdr->frameId, CTL_BTN_MSG_SET_IMAGE_LIST, s_imageList, nullptr);
            ShowFace(hdr->frameId, false);
            return answer;
        }
        case CTL_BTN_MSG_SET_CHECKED: {
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            // The flag is the pointer value: null unchecks, anything else checks.
            ShowFace(hdr->frameId, data != nullptr);
            return answer;
        }
        case FRAME_MSG_NOTIFY: {
            // A click that checks or unchecks the button turns its face too.
            const auto* notify = static_cast<const FrameNotifyMsg*>(data);
            // Other notifications leave the face as it is and just pass on to the base.
            if (notify && (notify->notifyId == CTL_BTN_NOTIFY_CHECKED || notify->notifyId == CTL_BTN_NOTIFY_UNCHECKED))
                ShowFace(hdr->frameId, notify->notifyId == CTL_BTN_NOTIFY_CHECKED);
            return FrameCallBaseProc(hdr, data, result);
        }
        // Answered without the base, so the number text cannot make the button wider than its 20
        // by 20 face.
        case FRAME_MSG_MEASURE:
            *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{PT_COMMANDER_BTN_SIZE, PT_COMMANDER_BTN_SIZE};
            return 0;
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

FrameId PtAgentCommanderBtnCreate(FrameId row) {
    return FrameCreate(row, BUTTON_STYLES, CHILD_COMMANDER, PtAgentCommanderBtnProc, nullptr, nullptr);
}

// Changes the text alone; the checked state and the face stay as they are.
void PtAgentCommanderBtnSetNumber(FrameId button, uint32_t number) {
    FrameSendMsg(button, CTL_BTN_MSG_SET_CODED_TEXT,
                 const_cast<char16_t*>(TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, number, TEXT_PARAM_END)), nullptr);
}
