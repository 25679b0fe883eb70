// The error frames: the plain, two-button, restart and re-authentication dialogs, and the
// operations they take from the rest of the interface.
#include "Ui/UiError.h"

#include "Base/Os/OsPatch.h"
#include "Base/Rtl/Log.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Net/Cli/GcApi.h"
#include "Ui/Account/ActDlgAuth.h"
#include "Ui/Controls/GmMsgBox.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/UiApi.h"
#include "Ui/UiErrorInt.h"
#include "Ui/UiUrl.h"

namespace {

// Shows a failed request as a message box inside an error frame that ends itself once the user
// answers. The show functions turn a code or result record into a coded text, and UiErrorShowText
// picks the frame procedure by code. On its create message the procedure builds the box as child
// 0; the box's answer returns as a child notification, passes through Answer and ends in Finish,
// which may notify the parent and destroys the frame. The operations table is looked up at each
// use, so a replacement also reaches frames already open.
const UiErrorOps kDefaultOps = {
    UiGetTerritoryText, GcApiGetAccountRegion, MissionCliGetRejoinAddress, OsPatchRestart, EvtRequestQuit, UiOpenUrlId,
    ActDlgAuthProc,
};
// Borrowed, not owned: a table given to UiErrorSetOps must outlive its use here.
const UiErrorOps* s_uiErrorOps = &kDefaultOps;

// Error frame styles.
constexpr uint32_t kFrameStyle = 160;
constexpr uint32_t kFrameStyleAuth = 128;
// 8352 is 160 + 8192, the plain frame style with UI_ERROR_STYLE_SECOND, so code 227 gets the wide
// message box.
constexpr uint32_t kFrameStyleCode227 = 8352;
constexpr uint32_t kAuthDialogStyle = 48;

// Message box styles of the plain dialog, by the error frame's wide and second bits.
constexpr uint32_t kPlainStyle = DLG_MSG_STYLE_STAY_OPEN | DLG_MSG_STYLE_ICON_0 | DLG_MSG_STYLE_BTN_OK;  // 0x188000
constexpr uint32_t kPlainStyleNoIcon = DLG_MSG_STYLE_STAY_OPEN | DLG_MSG_STYLE_BTN_OK;                  // 0x108000
// The two-button and restart dialogs.
constexpr uint32_t kChoiceStyle = 299008;

// Web links of the help topics 1..9 of the dialog texts.
constexpr uint32_t kHelpLinks[9] = {17, 8, 37, 13, 14, 16, 18, 11, 12};

// A cancelText of 0 leaves the second button's text alone, as the plain dialog needs with its
// single button.
void SetButtons(FrameId dialog, uint32_t okText, uint32_t cancelText) {
    FrameSendMsg(dialog, DLG_MSG_MSG_SET_BTN5_TEXT, const_cast<char16_t*>(TextEncodeId(okText)), nullptr);
    if (cancelText)
        FrameSendMsg(dialog, DLG_MSG_MSG_SET_BTN2_TEXT, const_cast<char16_t*>(TextEncodeId(cancelText)), nullptr);
}

// The box gets child code 0, which Answer and the focus handling rely on to find it. The text goes
// through as the create parameter.
FrameId CreateDialog(FrameId self, uint32_t styles, const void* text, FrameProc proc = GmMsgBoxProc) {
    const FrameId dialog = FrameCreate(self, styles, 0, proc, const_cast<void*>(text), nullptr);
    FrameAddClass(dialog, UiCtlDlgProc, 0);
    return dialog;
}

// Notifies the owner (0: nothing) and ends the error frame.
void Finish(FrameId self, uint32_t notifyId) {
    // The parent is notified first, while the frame that sends the notification still exists.
    // Callers return at once afterwards and do not pass the message on to the base procedure.
    if (notifyId)
        FrameNotifyParent(self, notifyId, nullptr, nullptr);
    FrameDestroy(self);
}

// The answer of the error frame's dialog (child 0), or null.
const FrameNotifyMsg* Answer(const FrameMsgHdr* hdr, void* data) {
    if (hdr->msgId != FRAME_MSG_CHILD_NOTIFY)
        return nullptr;
    // data is a notification only for this message, so the cast has to follow the check above.
    const auto* n = static_cast<const FrameNotifyMsg*>(data);
    // Answers that arrive while the frame is being destroyed are dropped, which keeps Finish from
    // running a second time.
    return n->childCode == 0 && !FrameIsDestroying(hdr->frameId) ? n : nullptr;
}

}  // namespace

const UiErrorOps& UiErrorOpsGet() {
    return *s_uiErrorOps;
}

// Null restores the defaults, so the pointer in use is never null.
void UiErrorSetOps(const UiErrorOps* ops) {
    s_uiErrorOps = ops ? ops : &kDefaultOps;
}

uintptr_t UiErrorFrameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The frame's wide bit only takes the icon away; it is the second bit that makes the
            // message box wide.
            uint32_t style = (hdr->styles & UI_ERROR_STYLE_WIDE) ? kPlainStyleNoIcon : kPlainStyle;
            if (hdr->styles & UI_ERROR_STYLE_SECOND)
                style |= DLG_MSG_STYLE_WIDE;
            // On creation data points at the create parameter, here the coded text given to
            // FrameCreate, hence the extra dereference.
            SetButtons(CreateDialog(self, style, *static_cast<void**>(data)), UI_ERROR_TEXT_OK, 0);
            return 0;
        }
        case FRAME_MSG_POPUP_ACTIVE:
            // Focus given to the frame moves on to its message box; the base procedure still sees
            // the message.
            if (FrameId dialog = FrameGetChild(self, 0))
                FrameSetFocus(dialog);
            break;
        default:
            if (const FrameNotifyMsg* n = Answer(hdr, data)) {
                if (n->notifyId == DLG_MSG_NOTIFY_OK) {
                    Finish(self, 7);
                    return 0;
                }
                if (n->notifyId == DLG_MSG_NOTIFY_ANCHOR) {
                    // The anchor's data field carries the topic number itself, not a pointer.
                    // Topic 3 opens kHelpLinks[2], link 37; numbers outside 1..9 do nothing. The
                    // dialog stays open either way.
                    const auto topic = reinterpret_cast<uintptr_t>(n->data);
                    if (topic >= 1 && topic <= 9)
                        UiErrorOpsGet().openUrlId(kHelpLinks[topic - 1]);
                    return 0;
                }
            }
            break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t UiErrorTwoButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        SetButtons(CreateDialog(self, kChoiceStyle, *static_cast<void**>(data)), UI_ERROR_TEXT_OK,
                   UI_ERROR_TEXT_CANCEL);
        return 0;
    }
    if (const FrameNotifyMsg* n = Answer(hdr, data)) {
        if (n->notifyId == DLG_MSG_NOTIFY_OK || n->notifyId == DLG_MSG_NOTIFY_CANCEL) {
            // The parent hears 8 for OK and 7 for cancel. The plain dialog's only button also
            // reports 7, so 7 alone does not tell the two dialogs apart.
            Finish(self, n->notifyId == DLG_MSG_NOTIFY_OK ? 8 : 7);
            return 0;
        }
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t UiErrorRestartProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        SetButtons(CreateDialog(self, kChoiceStyle, *static_cast<void**>(data)), UI_ERROR_TEXT_RESTART,
                   UI_ERROR_TEXT_CANCEL);
        return 0;
    }
    if (const FrameNotifyMsg* n = Answer(hdr, data)) {
        if (n->notifyId == DLG_MSG_NOTIFY_OK) {
            // The client quits only if the new one started; otherwise it keeps running. The frame
            // closes in both cases without notifying the parent.
            if (UiErrorOpsGet().restart())
                UiErrorOpsGet().requestQuit();
            Finish(self, 0);
            return 0;
        }
        if (n->notifyId == DLG_MSG_NOTIFY_CANCEL) {
            Finish(self, 7);
            return 0;
        }
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t UiErrorAuthProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        CreateDialog(self, kAuthDialogStyle, nullptr, UiErrorOpsGet().authDlgProc);
        return 0;
    }
    if (const FrameNotifyMsg* n = Answer(hdr, data)) {
        if (n->notifyId == 7 || n->notifyId == 8) {
            // The codes swap on the way up: the inner dialog's 7 reaches the parent as 8, and its
            // 8 as 7.
            Finish(self, n->notifyId == 7 ? 8 : 7);
            return 0;
        }
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Shows the text as given, without the code suffix. With both flags the style is 160 + 4096 + 8192
// = 12448.
FrameId UiErrorCreateDialog(FrameId parent, int32_t childCode, const char16_t* codedText, bool wide, bool second) {
    const uint32_t styles = kFrameStyle | (wide ? UI_ERROR_STYLE_WIDE : 0) | (second ? UI_ERROR_STYLE_SECOND : 0);
    return FrameCreate(parent, styles, childCode, UiErrorFrameProc, const_cast<char16_t*>(codedText), nullptr);
}

FrameId UiErrorShowAuthDialog(FrameId parent, int32_t childCode) {
    return FrameCreate(parent, kFrameStyleAuth, childCode, UiErrorAuthProc, nullptr, nullptr);
}

// Code 14 is handled before the suffix because its dialog takes no text. The code may be a
// combined one such as 1751001, which matches no special case and gets the plain dialog.
FrameId UiErrorShowText(FrameId parent, int32_t childCode, const char16_t* text, uint32_t code) {
    if (code == 14)
        return UiErrorShowAuthDialog(parent, childCode);
    auto* shown = const_cast<char16_t*>(UiErrorAddCodeSuffix(text, code));
    if (code == 58)
        return FrameCreate(parent, kFrameStyle, childCode, UiErrorRestartProc, shown, nullptr);
    if (code == 104)
        return FrameCreate(parent, kFrameStyle, childCode, UiErrorTwoButtonProc, shown, nullptr);
    return FrameCreate(parent, code == 227 ? kFrameStyleCode227 : kFrameStyle, childCode, UiErrorFrameProc, shown,
                       nullptr);
}

FrameId UiErrorShowNetResult(FrameId parent, int32_t childCode, uint32_t eventId, const void* record, uint32_t bytes) {
    uint32_t shownCode = 0;
    const char16_t* text = UiErrorGetText(eventId, record, bytes, &shownCode);
    return UiErrorShowText(parent, childCode, text, shownCode);
}

FrameId UiErrorShowCode(FrameId parent, int32_t childCode, uint32_t code) {
    return UiErrorShowText(parent, childCode, UiErrorCodeText(code), code);
}

// Codes 25, 29 and 31 use the same texts as a failed event 37 or 203, but take the name from the
// caller instead of a record. A null name becomes an empty one.
FrameId UiErrorShowCreateResult(FrameId parent, int32_t childCode, uint32_t code, const char16_t* name) {
    const char16_t* text = nullptr;
    if (code == 25 || code == 29 || code == 31)
        text = TextEncode(code == 25 ? 1273 : code == 29 ? 1274 : 1275, TEXT_PARAM_LIT1, name ? name : u"",
                          TEXT_PARAM_END);
    else
        text = UiErrorCodeText(code);
    return UiErrorShowText(parent, childCode, text, code);
}
