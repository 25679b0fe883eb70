/*
 * Builds two message box dialogs from one shared helper: each dialog procedure hands it the button
 * styles and texts, which it applies at class creation and at creation, leaving the other messages
 * to the base procedure.
 */
#include "Ui/UiNotice.h"

#include <initializer_list>
#include <utility>

#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/GmMsgBox.h"

namespace {

constexpr uint32_t TEXT_OK = 23, TEXT_YES = 25, TEXT_NO = 26;
constexpr uint32_t NOTICE_STYLES = DLG_MSG_STYLE_BTN_OK;
constexpr uint32_t QUESTION_STYLES = DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO;

void SetButton(FrameId box, uint32_t msgId, uint32_t text) {
    FrameSendMsg(box, msgId, const_cast<char16_t*>(TextEncodeId(text)), nullptr);
}

// The message box under a dialog with these button styles and texts.
uintptr_t Box(const FrameMsgHdr* hdr, void* data, void* result, uint32_t styles,
              std::initializer_list<std::pair<uint32_t, uint32_t>> buttons) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            // Naming the game message box as base procedure here is what lets FrameCallBaseProc
            // reach it later; the styles are or-ed in, so those already present stay.
            auto& msg = *static_cast<FrameClassCreateMsg*>(data);
            *msg.baseProc = GmMsgBoxProc;
            *msg.styles |= styles;
            return 0;
        }
        case FRAME_MSG_CREATE: {
            // The base procedure handles the creation first, because the button texts are messages
            // to the box it sets up. Its return value is kept and handed back after them.
            const uintptr_t created = FrameCallBaseProc(hdr, data, result);
            for (const auto& [msgId, text] : buttons)
                SetButton(hdr->frameId, msgId, text);
            return created;
        }
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

}  // namespace

uintptr_t UiNoticeDialogProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return Box(hdr, data, result, NOTICE_STYLES, {{DLG_MSG_MSG_SET_BTN5_TEXT, TEXT_OK}});
}

uintptr_t UiQuestionDialogProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return Box(hdr, data, result, QUESTION_STYLES,
               {{DLG_MSG_MSG_SET_BTN6_TEXT, TEXT_YES}, {DLG_MSG_MSG_SET_BTN4_TEXT, TEXT_NO}});
}
